// SPDX-License-Identifier: GPL-3.0-or-later
// The description of a string property shown read-only beside a command
// button; OnExecute gets the edited object and may change the property.
// Only added explicitly. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

class TCommandProperty : public TStringProperty {
    Q_OBJECT
    Q_PROPERTY(TKorrinNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
public:
    Q_INVOKABLE explicit TCommandProperty(QObject *AParent = nullptr) : TStringProperty(AParent) {}

    static bool HandlesProperty(const QMetaProperty &) { return false; }

    TKorrinNotifyEvent OnExecute() const { return FOnExecute; }
    void SetOnExecute(const TKorrinNotifyEvent &AValue) { FOnExecute = AValue; }

private:
    TKorrinNotifyEvent FOnExecute;
};
