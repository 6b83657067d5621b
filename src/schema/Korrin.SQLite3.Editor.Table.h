// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the edits a designer made to a copy of a table into the change that
// applies them: the lightest plan SQLite can run (a rename, index and trigger
// changes, a few ALTER TABLE statements, or a rebuild through a temporary copy
// that keeps the rows), the mapping of old columns onto new ones, warnings
// about the views, triggers and foreign keys of other tables that use columns
// the change drops or renames, and the second plan that puts the configured
// name quoting back where a rename made SQLite write double quotes. The table
// designer owns one per design tab; the STRICT conversion uses one for its
// rebuild. Main thread.
#pragma once

#include "schema/Korrin.SQLite3.Editor.Base.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include <QPointer>

#include <memory>

class TDLSQLiteDatabase;
class TSQLiteDependencyMap;
struct TSQLiteUsage;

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

    // Which source column (or the row id) feeds which destination column, as
    // the destination columns stand now.
    TColumnMappings &ColumnMapping() const;
    TTableChanges Changes() const;
    bool ScriptRebuildsTable() const { return FScriptRebuildsTable; }

    void GetSQL(QStringList &ASQL) override;
    TChangePlan GetPlan() override;
    // The quoting restore of the last plan built, to apply right after that
    // plan as a change of its own; empty when nothing needs restoring. It
    // writes only where the texts differ by the renamed name alone, and is
    // skipped as a whole when a view or trigger would read or write otherwise.
    TChangePlan GetPostApplyPlan();
    void GetPostApplySQL(QStringList &ASQL);
    // One line a view, trigger or foreign key of another table that uses a
    // column the change drops or renames, each ended by CR LF.
    QString DependencyWarnings();
    // The edited table as the change leaves it: the expressions it kept from
    // the stored table (CHECKs, generated columns, the expressions and WHERE
    // of indexes the user did not touch), which name the columns as they were,
    // name them as the change's renames leave them, as the library's RENAME
    // COLUMN carries them; what the user wrote names them as they are now.
    // What the design's checks ask the library about. Nil when that is the
    // edited table as it stands (no column renamed), or there is none.
    std::unique_ptr<TSQLiteTableInfo> AppliedDesign() const;

    // The last rename the plan performs: unquoted old and new names, and
    // whether it is the table's own.
    const QString &RenamedFrom() const { return FRenamedFrom; }
    const QString &RenamedTo() const { return FRenamedTo; }
    bool RenamedIsTable() const { return FRenamedIsTable; }

    // The definition of the one column a plan adds by ALTER TABLE, empty otherwise.
    const QString &AddedColumnDef() const { return FAddedColumnDef; }
    // The schema rows read before the last plan's rename (keys "schema", U+0001,
    // type, U+0001, name; texts their CREATE statements); empty without one.
    const QStringList &PreImageKeys() const { return FPreImageKeys; }
    const QStringList &PreImageTexts() const { return FPreImageTexts; }

    // Process-wide, set by the application from its settings: with trmRebuild
    // a structural change is never tried as ALTER TABLE statements.
    static TTableRestructureMode TableRestructureMode();
    static void SetTableRestructureMode(TTableRestructureMode AValue);
    // Process-wide, off at start: the pre-image is read and the quoting restore built.
    static bool RestoreQuotingStyle();
    static void SetRestoreQuotingStyle(bool AValue);

protected:
    void DoRefresh() override;

private:
    void BuildColumnMapping();
    void SyncColumnMapping() const;
    // Why the mapping cannot be copied (two pairs feed one column); empty when it can.
    QString SharedDestinationRefusal() const;
    void DestFieldRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName);
    void DestFieldDeleted(QObject *ASender, const QString &AFieldName);
    // A new table's foreign keys to itself follow the name it is given.
    void DestPropertyChanged(QObject *ASender, const QString &APropertyName);
    void UnhookDest();

    // The schema a table lives in: temp for a temporary one.
    static QString SchemaOf(const TBaseTableInfo &ATable);
    TDLSQLiteDatabase *Database() const;
    TDLSQLiteMetadata *Metadata() const;
    void AddRenamePlan(TChangePlan &APlan);
    void AddIndexAndTriggerPlan(TChangePlan &APlan, TTableChanges AChanges);
    void AddRebuildPlan(TChangePlan &APlan);
    // What the apply checks of the table the plan changes: the schema rows the
    // plan was computed from, and where the columns go.
    void DescribeChangedTable(TChangePlan &APlan) const;
    // The full-text tables whose content is the table, built again from it
    // and checked after a structural change: the rows the index was made
    // from may read otherwise now (a new type, new row ids). One that would
    // no longer find its table or a column it reads is left alone and warned
    // about (ContentWarnings), one line each.
    void AddContentRebuilds(TChangePlan &APlan);
    QStringList ContentWarnings() const;

    // The ALTER TABLE path (.Alter.cpp): appends its plan and answers true, or
    // appends nothing and answers false.
    bool TryAlterTable(TChangePlan &APlan);
    // After a lone ADD COLUMN: the stored text rewritten so that the new
    // column stands on its own line after the last one, guarded by the text
    // the ADD COLUMN leaves. Nothing when the layout needs no move.
    void AddColumnMove(TChangePlan &APlan, const QString &AAddColumnSQL);
    // Whether SQLite will drop the column when the statement runs.
    bool CanDropColumn(const QString &AColumn);
    // Whether a view or trigger of the table's schema or of temp uses the
    // column; true when that cannot be told.
    bool ColumnHasUsers(const QString &AColumn);

    // The quoting restore (.Quoting.cpp).
    void CapturePreImage();
    void ReadSchemaImage(TDLSQLiteDatabase &ADatabase, QStringList &AKeys, QStringList &ATexts) const;
    // The pre-image row of a key (letter case of ASCII names ignored), or -1.
    int PreImageIndex(const QString &AKey) const;
    void AddQuotingComment(TChangePlan &APlan) const;
    // The reason a move between schemas cannot be made; empty when it can.
    QString MoveRefusal() const;
    // The source columns the change drops.
    QStringList DroppedColumns() const;
    // The views and triggers of the table's schema and of temp that use a
    // column of the source table (AKnown off when the library cannot tell),
    // each once.
    QList<TSQLiteUsage> UsersOfColumn(const QString &AColumn, bool &AKnown);
    // The views and triggers the warnings name, which the change may leave broken.
    void WarnedObjects(QStringList &AViews, QStringList &ATriggers);
    TSQLiteDependencyMap *DependencyMap();
    TSQLiteDependencyMap *TempDependencyMap();

    QPointer<TSQLiteTableInfo> FSourceTableInfo;
    QPointer<TSQLiteTableInfo> FDestTableInfo;
    std::unique_ptr<TColumnMappings> FColumnMapping;
    QString FRenamedFrom;
    QString FRenamedTo;
    bool FRenamedIsTable = false;
    QString FAddedColumnDef;
    QStringList FPreImageKeys;
    QStringList FPreImageTexts;
    // The schema model the pre-image was read from: a renamed source table
    // leaves the model when the change is applied, the restore still reads it.
    QPointer<TDLSQLiteMetadata> FPreImageMetadata;
    // A rebuild's temporary name, under which the table's own row was created
    // before the renames that gave it its name; empty otherwise.
    QString FRebuiltFrom;
    bool FScriptRebuildsTable = false;
    // The dependency maps of the source table's schema and of temp, with the
    // schema versions they were built at.
    std::unique_ptr<TSQLiteDependencyMap> FDependencyMap;
    QString FDependencyMapVersion;
    std::unique_ptr<TSQLiteDependencyMap> FTempDependencyMap;
    QString FTempDependencyMapVersion;
    QMetaObject::Connection FSourceWatch;
    QMetaObject::Connection FDestWatch;
    // The destination table's name as last seen.
    QString FDestName;
};
