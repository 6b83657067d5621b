// SPDX-License-Identifier: GPL-3.0-or-later
// The description of string and identifier properties: its MultiLine setting
// makes the string editor give way to the memo editor. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TStringProperty : public TProperty {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TStringProperty(QObject *AParent = nullptr) : TProperty(AParent) {}

    // QString and TIdentString properties.
    static bool HandlesProperty(const QMetaProperty &AProperty);
    // The MultiLine setting is "True".
    bool MultiLine() const { return IsTrue(QStringLiteral("MultiLine")); }
};
