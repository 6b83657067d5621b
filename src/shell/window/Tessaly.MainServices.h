// SPDX-License-Identifier: GPL-3.0-or-later
// What the main view model needs of the libraries above the shell (SQL and
// data editing, the schema browser and object tabs, maintenance) and of the
// update check: small interfaces those libraries serve through the service
// registry. The shell never includes them; while nothing serves one, what
// needs it is absent and its commands stay disabled. Main thread.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class IKeyValueSettings;
class QFont;
class QObject;
class QWidget;
class TDataSet;
class TField;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TMetadataBaseItem;
class TMetadataList;
class TViewModel;

// A SQL tab's view model (a TViewModel that also implements this).
class ISQLTabViewModel {
public:
    virtual ~ISQLTabViewModel() = default;
    virtual QString SQL() const = 0;
    // Marks the tab unsaved.
    virtual void SetSQL(const QString &AValue) = 0;
    virtual QString FileName() const = 0;
    virtual bool Saved() const = 0;
    // The tab's result query; nil before the first run.
    virtual TDataSet *Query() const = 0;
    virtual void Open(const QString &AFileName) = 0;
    // Raises when the file cannot be written.
    virtual void Save() = 0;
    virtual void SaveAs(const QString &AFileName) = 0;
    // May ask "Save SQL script?"; false keeps the tab.
    virtual bool CanClose() = 0;
    virtual void FormatSQL() = 0;
    virtual void ExecuteSQL() = 0;
    virtual void ExecuteSQLCurrentLine() = 0;
    virtual void ExecuteSQLCurrentStatement() = 0;
    virtual void ExplainQueryPlan() = 0;
    virtual void ShowSQLResults() = 0;
    virtual QString SelectedText() const = 0;
    virtual QString CurrentLine() const = 0;
    // The selection, else the statement under the caret; a tab that knows no
    // caret gives its selection or whole text.
    virtual QString CurrentStatement() { return SelectedText(); }
};

// The Data tab's view model: its table, posted or asked about at closing.
class IDataTabViewModel {
public:
    virtual ~IDataTabViewModel() = default;
    virtual TDataSet *Table() const = 0;
};

// The Design tab's view model.
class IDesignTabViewModel {
public:
    virtual ~IDesignTabViewModel() = default;
    virtual QObject *SourceObject() const = 0;
    virtual void SetSourceObject(QObject *AValue) = 0;
    virtual void SetSourceClass(const QMetaObject *AValue) = 0;
    virtual void ResetTab() = 0;
    virtual void RefreshChangeScript() = 0;
    // The shown design has unapplied edits: a pending change, asked about at closing.
    virtual bool Modified() const = 0;
    // The database the shown design changes; nil when none is known.
    virtual TDLSQLiteMetadata *DesignedDatabase() const = 0;
    // Applies the shown design as its Apply does; raises why when it is
    // refused or fails (nothing is applied then).
    virtual void ApplyChanges() = 0;
    // Drops the shown design's unapplied edits, as its Cancel does.
    virtual void CancelChanges() = 0;
};

// Makes the SQL tabs (SQL and data editing).
class ISQLTabFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{5B1F0A8E-3C21-4E0B-9A55-0C7A2E6B9D14}";
    // The view model implements ISQLTabViewModel.
    virtual std::unique_ptr<TViewModel> CreateSQLTab(QObject *AMainViewModel) = 0;
    // Whether the window can show the tabs it makes. A tab the user cannot see
    // never runs anything: until it can be shown, the main view model makes
    // none, restores none and keeps the SQL commands disabled.
    virtual bool TabsShown() const { return true; }
};

// A query builder tab's view model (a TViewModel that also implements this).
class IQueryBuilderTabViewModel {
public:
    virtual ~IQueryBuilderTabViewModel() = default;
    // The SQL built from the tab's diagram.
    virtual QString SQL() const = 0;
    // The statement becomes the tab's diagram. False with AError when the builder
    // cannot show it; the diagram is then unchanged.
    virtual bool LoadSQL(const QString &ASQL, QString &AError) = 0;
};

// Makes the query builder tabs (SQL and data editing).
class IQueryBuilderTabFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{8C41E2B7-5D09-4F3A-B6E8-2A7D90C15F43}";
    // The view model implements IQueryBuilderTabViewModel.
    virtual std::unique_ptr<TViewModel> CreateQueryBuilderTab(QObject *AMainViewModel) = 0;
};

// Makes the fixed object tabs (schema browser and object tabs).
class IObjectTabFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{C8E2D3F1-6B7A-4C59-8E0D-2A41B7F39C62}";
    // Schema (the database's text report) and Log (the SQL log) come after the SQL tab.
    enum class TTab { Data, DDL, Design, Schema, Log };
    // Data implements IDataTabViewModel, Design IDesignTabViewModel; nil for a tab it does not make.
    virtual std::unique_ptr<TViewModel> CreateTab(TTab ATab, QObject *AMainViewModel) = 0;
    // Whether CreateTab makes that tab: the commands of the others stay disabled.
    virtual bool Makes(TTab) const { return true; }
};

// Makes the database-properties tab (maintenance).
class IDbPropertiesTabFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{0E94B6A2-71C3-4D8F-B2E5-93F0C1A7D458}";
    virtual std::unique_ptr<TViewModel> CreateDbPropertiesTab(QObject *AMainViewModel) = 0;
};

// The process-wide SQL completion list: its name providers and switches.
class ICompletionList : public virtual IInterface {
public:
    static constexpr const char *IID = "{9A3D7C05-2E8B-4F16-A0D4-6B51E8C27F93}";
    using TNames = std::function<void(QStringList &ANames)>;
    using TFieldNames = std::function<void(const QString &ATableName, QStringList &ANames)>;
    struct TProviders {
        TNames Databases, Savepoints, Collations, Functions, Pragmas, TableNames, ViewNames, IndexNames, TriggerNames;
        TFieldNames FieldNames;
        // The result columns of a query the user is writing (a subquery or a
        // WITH table); the query is prepared, never run.
        TFieldNames QueryFieldNames;
    };
    // Empty providers clear them.
    virtual void SetProviders(const TProviders &AProviders) = 0;
    virtual void SetEnabled(bool AValue) = 0;
    // Whether the list opens by itself after a pause in typing.
    virtual void SetAutoInvoke(bool AValue) = 0;
    virtual void SetTimerInterval(int AValue) = 0;
    virtual void SetTemplatesEnabled(bool AValue) = 0;
    virtual void SetTemplates(const QString &AValue) = 0;
};

// The search in the current grid's data.
class IDataSearch {
public:
    virtual ~IDataSearch() = default;
    virtual bool HasSearchText() const = 0;
    virtual void ShowSearchDialog(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) = 0;
    // From the cursor when the grid, dataset and field are those of the last
    // match, else from the first (last) row.
    virtual void SearchNext(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) = 0;
    virtual void SearchPrev(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) = 0;
};

class IDataSearchFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{4F7B2C19-D0E6-4A83-B5C1-7E92A6F30D8B}";
    virtual std::unique_ptr<IDataSearch> CreateDataSearch() = 0;
};

// Makes the schema tree's model over the open databases. The model publishes
// ShowObjectDetails, GroupObjectsByType, GroupObjectsByAttached,
// ShowRecordCounts, ShowSystemTables and ShowShadowTables, which the main
// view model keeps in step with the settings.
class ISchemaTreeFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{B62E90D4-8A1F-4C37-9D05-F3A7C2E16B49}";
    virtual std::unique_ptr<QObject> CreateTreeAdapter(TMetadataList *AMetadataList) = 0;
};

// The check for a newer version of the program.
class IUpdateCheck : public virtual IInterface {
public:
    static constexpr const char *IID = "{E1C7A593-4B2D-4F80-86E3-0D9B5F72A1C6}";
    // Silent: nothing is shown unless a newer version exists.
    virtual void CheckForUpdates(bool ASilent) = 0;
};

// ---- Schema object commands

// Copies tables and views, structure and rows, from one open database into
// another (the data transfer library).
class IObjectCopyService : public virtual IInterface {
public:
    static constexpr const char *IID = "{7D2A41C6-95E3-4B08-A1F7-C3E58B902D6A}";
    struct TOptions {
        bool EmptyDestination = false;
        bool DropDestination = false;
        bool IncludeDBProperties = false;
        bool UseTransaction = true;
        bool PreserveRowID = true;
    };
    // AObjects belong to ASource; raises on failure (the target keeps what
    // it had when UseTransaction is on).
    virtual void CopyObjects(TDLSQLiteDatabase *ATarget, TDLSQLiteMetadata *ASource,
                             const QList<TMetadataBaseItem *> &AObjects, const TOptions &AOptions) = 0;
};

// SQL scripts (transfer): the export of objects with their rows as a script,
// and the run of a script file into a database. Both raise on failure; an
// export replaces its file only when the script is whole, a run with a
// transaction leaves the database as it was when it fails.
class IScriptTransferService : public virtual IInterface {
public:
    static constexpr const char *IID = "{5B0E2C71-3F9A-4D8E-B6A4-92C1D7E0F3A5}";
    virtual void ExportScript(TDLSQLiteMetadata *ASource, const QList<TMetadataBaseItem *> &AObjects,
                              const QString &AFileName) = 0;
    virtual void RunScript(TDLSQLiteDatabase *ATarget, const QString &AFileName) = 0;
};

// The import of tables of an ODBC data source (transfer): asks for the data
// source (its password, when it wants one, at connect time only) and the
// tables, then creates and fills them in ATarget. False when the user
// cancelled; raises on failure, leaving ATarget as it was.
class IOdbcImportService : public virtual IInterface {
public:
    static constexpr const char *IID = "{8E4B2D17-6A3C-4F95-B0D1-5C7E9A2F4B68}";
    virtual bool ImportTables(TDLSQLiteDatabase *ATarget) = 0;
};

// The conversion of tables to STRICT (maintenance): a wizard that shows the
// chosen tables, rebuilds them and reports whether it changed any.
class IStrictWizard : public virtual IInterface {
public:
    static constexpr const char *IID = "{3C9E5F27-0B84-4D6A-9E12-A7F40C8B5D31}";
    // ATableNames: tables of AMetadata as its FindObject takes them (quoted
    // where needed, qualified outside "main"). True when a table was converted.
    virtual bool Convert(TDLSQLiteMetadata *AMetadata, const QStringList &ATableNames) = 0;
};

// The check of a database and of everything attached to it (maintenance): a
// modal dialog with its log, results, progress and Stop.
class IDatabaseCheck : public virtual IInterface {
public:
    static constexpr const char *IID = "{5E8C1A47-2B93-4F6D-A0E5-7C3D9B14F862}";
    // Returns when the dialog has closed; the check may have run on ADatabase itself.
    virtual void CheckDatabase(TDLSQLiteDatabase *ADatabase) = 0;
};

// The copies and rescues of a database file (maintenance): modal dialogs.
class IDatabaseFileTools : public virtual IInterface {
public:
    static constexpr const char *IID = "{8B2E4C19-6D37-4A85-B0F2-1E9C7A53D604}";
    // Whether a file is a database open in the program, or a companion of one.
    using TIsOpenFile = std::function<bool(const QString &AFileName)>;
    // The file a command copies or rescues, and what the window does around it.
    struct TFileJob {
        // The open database whose file it is; nil for a file no connection of
        // the program holds (one that would not open), named by FileName.
        TDLSQLiteDatabase *Database = nullptr;
        QString FileName;
        TIsOpenFile IsOpenFile;
        // Settles the user's open transactions and unsaved edits of the
        // database before its file is read (false when the user cancelled): a
        // copy holds what the user chose, never what a later commit changes.
        std::function<bool()> Settle;
        // In place: closes every connection of the program to the file (false
        // when the user keeps them), and opens them again.
        std::function<bool()> BeforeSwap;
        std::function<void()> AfterSwap;
    };
    // The online backup of AJob's database (main); its file dialog starts in
    // AInitialDir. Answers the file the dialog named when it closed.
    virtual QString Backup(const TFileJob &AJob, const QString &AInitialDir, const QString &AFilter,
                           const QString &ADefaultExt) = 0;
    // The repair of AJob's file into a new file or in place.
    virtual void Repair(const TFileJob &AJob) = 0;
    // The recovery of AJob's file page by page, as Repair.
    virtual void Recover(const TFileJob &AJob) = 0;
};

// The maintenance statements on a database as a whole (maintenance), by the
// names the Database tab's view model publishes: "Vacuum", "VacuumInto",
// "Reindex", "Analyze", "Optimize", "IncrementalVacuum", "CheckpointPassive",
// "CheckpointFull", "CheckpointRestart", "CheckpointTruncate".
class IDatabaseCommands : public virtual IInterface {
public:
    static constexpr const char *IID = "{4D7A0C93-1E5B-4F28-9B61-C3E8F02A7D15}";
    struct TContext {
        TDLSQLiteMetadata *Metadata = nullptr;
        // The schema ANALYZE and the pragma commands name; main when empty.
        QString Schema;
        // The file dialogs' filter; where "LastDatabaseFolder" is kept.
        QString DatabaseFileFilter;
        IKeyValueSettings *Settings = nullptr;
        // Whether a file is a database open in the program, or a companion of one.
        std::function<bool(const QString &AFileName)> IsOpenFile;
        // Settles the user's pending work on the database before a copy of its file is read; false when cancelled.
        std::function<bool()> Settle;
    };
    // Whether the command can run now (auto_vacuum and journal_mode decide two of them).
    virtual bool CanRun(const QString &ACommand, const TContext &AContext) = 0;
    // Raises what the command raises.
    virtual void Run(const QString &ACommand, const TContext &AContext) = 0;
};

// ---- Editing, grid, SQL-tab and transaction commands

// The cell value editors, the record editor and the value inspector (data
// editing), each run modally on the current field or dataset.
class ICellEditors : public virtual IInterface {
public:
    static constexpr const char *IID = "{A4C2E817-5B3D-4F96-8E01-D7B93C6A25F4}";
    enum class TEditorKind { ekRecord, ekText, ekJson, ekNumber, ekInspector, ekImage, ekHex };
    // Whether the library has that editor; the command of a missing one stays disabled.
    virtual bool HasEditor(TEditorKind AKind) = 0;
    virtual void EditRecord(TDataSet *ADataSet) = 0;
    virtual void EditText(TField *AField) = 0;
    // False when the value is not JSON; else AStorage is the form the value is
    // stored in, which EditJson keeps.
    virtual bool CanEditJson(TField *AField, int &AStorage) = 0;
    virtual void EditJson(TField *AField, int AStorage) = 0;
    virtual bool IsNumericField(TField *AField) = 0;
    virtual void EditNumber(TField *AField) = 0;
    virtual void Inspect(TField *AField, TDLSQLiteDatabase *ADatabase) = 0;
    virtual void EditImage(TField *AField) = 0;
    virtual void EditBlob(TField *AField) = 0;
};

// The "Generate Random Data" form (data editing), shown modally.
class IRandomDataGenerator : public virtual IInterface {
public:
    static constexpr const char *IID = "{6E0F3B29-C8A4-4D71-9B5E-12F7A08D3C6B}";
    // ATableName is quoted part by part, schema-qualified where the dataset is.
    // ARecordCount comes in as the last count used and goes out as the form's;
    // true when the form changed the table's data.
    virtual bool GenerateRandomData(const QFont &AFont, const QString &ATableName, TDLSQLiteDatabase *ADatabase,
                                    int &ARecordCount) = 0;
};

// ---- View, tools, help and extension commands

// The DDL tab's and the database-properties tab's view models also implement
// these, so that the View commands find them among the open view models.
class IDDLTabViewModel {
public:
    virtual ~IDDLTabViewModel() = default;
};

class IDbPropertiesTabViewModel {
public:
    virtual ~IDbPropertiesTabViewModel() = default;
};

// How an extension library is loaded: into the current database's connection,
// remembered for its file when LoadWithDatabase, or (Auto) into every connection.
struct TExtensionOptions {
    QString FileName;
    // Empty: the library's default entry point.
    QString EntryPoint;
    bool Auto = false;
    bool LoadWithDatabase = false;
};

// The loading dialog (maintenance and extensions library).
class IExtensionOptionsDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{A4C2E816-3F7D-4B95-8E21-6D0B93F5C7A2}";
    // Edits AOptions; a preset file without entry point gets the one its name
    // suggests. False when cancelled.
    virtual bool EditExtensionOptions(TExtensionOptions &AOptions) = 0;
};

// The catalogue of downloadable extensions.
class IExtensionCatalog : public virtual IInterface {
public:
    static constexpr const char *IID = "{2E97B0D3-C615-4A48-9F7E-1B8A4D06E35C}";
    // Shows the catalogue, refreshed from ARefreshUrl; true when closed with
    // OK on a file, which AFileName and AEntryPoint then name.
    virtual bool BrowseExtensions(const QString &ARefreshUrl, QString &AFileName, QString &AEntryPoint) = 0;
};

// Makes the Extensions tab (maintenance), shown among the tabs from the start.
class IExtensionsTabFactory : public virtual IInterface {
public:
    static constexpr const char *IID = "{6B1F3E2A-8C47-4D09-9A5E-2F7C1B83D4E6}";
    virtual std::unique_ptr<TViewModel> CreateExtensionsTab(QObject *AMainViewModel) = 0;
};

// An open Extensions view model (a TViewModel that also implements this).
class IExtensionsViewModel {
public:
    virtual ~IExtensionsViewModel() = default;
    // Reads the remembered per-database extensions again.
    virtual void RefreshProfiles() = 0;
};

// ---- Opening, attaching, closing and remembering databases
