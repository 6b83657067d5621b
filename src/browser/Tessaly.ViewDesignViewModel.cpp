// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.ViewDesignViewModel.h"

#include "schema/Korrin.SQLite3.Editor.View.h"
#include "schema/Korrin.SQLite3.Metadata.h"

// Plugs a view editor into the shared object designer, which hands it the stored view and the
// edited copy through the setters below.
TTessalyViewDesignViewModel::TTessalyViewDesignViewModel(QObject *AParent)
    : TTessalyObjectDesignViewModel(std::make_unique<TSQLiteViewEditor>(), AParent)
{
}

const QMetaObject *TTessalyViewDesignViewModel::SourceClass() const
{
    return &TSQLiteViewInfo::staticMetaObject;
}

void TTessalyViewDesignViewModel::SetEditorSource(QObject *AValue)
{
    // The cast holds because the constructor passes a TSQLiteViewEditor; an object of another
    // class reaches it as null.
    static_cast<TSQLiteViewEditor &>(Editor()).SetSourceViewInfo(qobject_cast<TSQLiteViewInfo *>(AValue));
}

void TTessalyViewDesignViewModel::SetEditorTarget(QObject *AValue)
{
    static_cast<TSQLiteViewEditor &>(Editor()).SetDestViewInfo(qobject_cast<TSQLiteViewInfo *>(AValue));
}
