// SPDX-License-Identifier: GPL-3.0-or-later
// The description of a string-list property that holds names picked from a
// list (columns of an index, fields to search): only added explicitly, its
// names come from OnGetItems. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TFieldListProperty : public TProperty {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFieldListProperty(QObject *AParent = nullptr) : TProperty(AParent) {}

    static bool HandlesProperty(const QMetaProperty &) { return false; }
};
