// SPDX-License-Identifier: GPL-3.0-or-later
// The change of a view: the view dropped and created again from the edited
// copy, with its INSTEAD OF triggers, inside the design savepoint; views and
// triggers that used the view must still compile afterwards. The view
// designer owns one per design tab; main thread.
#pragma once

#include "schema/Korrin.SQLite3.Editor.Base.h"

#include <QPointer>

class TSQLiteViewInfo;

class TSQLiteViewEditor : public TSQLiteBaseEditor {
    Q_OBJECT
    Q_PROPERTY(TSQLiteViewInfo *SourceViewInfo READ SourceViewInfo WRITE SetSourceViewInfo)
    Q_PROPERTY(TSQLiteViewInfo *DestViewInfo READ DestViewInfo WRITE SetDestViewInfo)
public:
    Q_INVOKABLE explicit TSQLiteViewEditor(QObject *AParent = nullptr);
    ~TSQLiteViewEditor() override;

    // The view as stored (nil for a new view) and the edited copy; neither is owned.
    TSQLiteViewInfo *SourceViewInfo() const { return FSourceViewInfo; }
    void SetSourceViewInfo(TSQLiteViewInfo *AValue);
    TSQLiteViewInfo *DestViewInfo() const { return FDestViewInfo; }
    void SetDestViewInfo(TSQLiteViewInfo *AValue);

    void GetSQL(QStringList &ASQL) override;
    TChangePlan GetPlan() override;

protected:
    void DoRefresh() override;

private:
    QPointer<TSQLiteViewInfo> FSourceViewInfo;
    QPointer<TSQLiteViewInfo> FDestViewInfo;
    QMetaObject::Connection FSourceWatch;
    QMetaObject::Connection FDestWatch;
};
