// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the edits a designer made to a copy of a table into the change that
// applies them: the lightest plan SQLite can run (a rename, index and trigger
// changes, or a rebuild through a temporary copy that keeps the rows), the
// mapping of old columns onto new ones, and warnings about the views, triggers
// and foreign keys of other tables that use columns the change drops or
// renames. The table designer owns one per design tab; the STRICT conversion
// uses one for its rebuild. Main thread.
#pragma once

#include "schema/Korrin.SQLite3.Editor.Base.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include <QPointer>

#include <memory>

class TDLSQLiteDatabase;
class TSQLiteDependencyMap;

enum class TTableRestructureMode { trmAlterTable, trmRebuild };

// What differs between the stored and the edited table.
enum class TTableChange { tcNew = 1, tcRename = 2, tcIndexes = 4, tcTriggers = 8, tcStructure = 16 };
using TTableChanges = int;

class TSQLiteTableEditor : public TSQLiteBaseEditor {
    Q_OBJECT
    Q_PROPERTY(TSQLiteTableInfo *SourceTableInfo READ SourceTableInfo WRITE SetSourceTableInfo)
    Q_PROPERTY(TSQLiteTableInfo *DestTableInfo READ DestTableInfo WRITE SetDestTableInfo)
    Q_PROPERTY(bool ScriptRebuildsTable READ ScriptRebuildsTable)
public:
    Q_INVOKABLE explicit TSQLiteTableEditor(QObject *AParent = nullptr);
    ~TSQLiteTableEditor() override;

    // The table as stored (nil for a new table) and the edited copy; neither is owned.
    TSQLiteTableInfo *SourceTableInfo() const { return FSourceTableInfo; }
    void SetSourceTableInfo(TSQLiteTableInfo *AValue);
    TSQLiteTableInfo *DestTableInfo() const { return FDestTableInfo; }
    void SetDestTableInfo(TSQLiteTableInfo *AValue);

    // Which source column (or the row id) feeds which destination column.
    TColumnMappings &ColumnMapping() const { return *FColumnMapping; }
    TTableChanges Changes() const;
    bool ScriptRebuildsTable() const { return FScriptRebuildsTable; }

    void GetSQL(QStringList &ASQL) override;
    TChangePlan GetPlan() override;
    // One line a view, trigger or foreign key of another table that uses a
    // column the change drops or renames, each ended by CR LF.
    QString DependencyWarnings();

    // The last rename the plan performs: unquoted old and new names, and
    // whether it is the table's own.
    const QString &RenamedFrom() const { return FRenamedFrom; }
    const QString &RenamedTo() const { return FRenamedTo; }
    bool RenamedIsTable() const { return FRenamedIsTable; }

    // Process-wide, set by the application from its settings: with trmRebuild
    // a structural change is never tried as ALTER TABLE statements. Every
    // structural change rebuilds until that path is part of the editor.
    static TTableRestructureMode TableRestructureMode();
    static void SetTableRestructureMode(TTableRestructureMode AValue);

protected:
    void DoRefresh() override;

private:
    void BuildColumnMapping();
    void DestFieldRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName);
    void DestFieldDeleted(QObject *ASender, const QString &AFieldName);
    void UnhookDest();

    TDLSQLiteDatabase *Database() const;
    TDLSQLiteMetadata *Metadata() const;
    void AddRenamePlan(TChangePlan &APlan);
    void AddIndexAndTriggerPlan(TChangePlan &APlan, TTableChanges AChanges);
    void AddRebuildPlan(TChangePlan &APlan);
    // The reason a move between schemas cannot be made; empty when it can.
    QString MoveRefusal() const;
    // The views and triggers the warnings name, which the rebuild may leave broken.
    QStringList WarnedObjects();
    TSQLiteDependencyMap *DependencyMap();

    QPointer<TSQLiteTableInfo> FSourceTableInfo;
    QPointer<TSQLiteTableInfo> FDestTableInfo;
    std::unique_ptr<TColumnMappings> FColumnMapping;
    QString FRenamedFrom;
    QString FRenamedTo;
    bool FRenamedIsTable = false;
    bool FScriptRebuildsTable = false;
    std::unique_ptr<TSQLiteDependencyMap> FDependencyMap;
    bool FDependencyMapTried = false;
    QMetaObject::Connection FSourceWatch;
    QMetaObject::Connection FDestWatch;
};
