// SPDX-License-Identifier: GPL-3.0-or-later
// Schema object commands of the main window: new objects through the Design
// tab, rename, reindex, STRICT conversion, emptying, deleting, and copying
// tables and views between open databases or through SQL script files. Every
// name reaches SQL through the identifier quoting of the catalog's raw names;
// names that come back from the clipboard are only looked up in a schema model.
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/window/Tessaly.DataTransferWizard.Intf.h"
#include "shell/tools/Tessaly.Tools.h"

#include "schema/Korrin.SQLite3.DDLCache.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"
#include "ui/Korrin.Localization.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/dialogs/Korrin.Dialogs.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/WaitCursor.h"

#include <QFileInfo>

#include <functional>

namespace {

// A table, virtual table or view as the commands see it: enough to name it in
// SQL after the schema model has let the object go.
struct TSchemaObject {
    enum class TKind { Table, VirtualTable, View };
    TKind Kind = TKind::Table;
    // Borrowed from the schema model, not owned here. It serves to find the owning metadata and to
    // hand the item to a service; once statements change the schema, work from the two names
    // instead.
    QObject *Object = nullptr;
    QString Schema, Name;
    // The tables a table's foreign keys point at (schema keys, see TDDLItem::KeyOf).
    QStringList Parents;

    QString SQLName() const { return Identifiers::MakeRawObjectName(Schema, Name); }
    QString DisplayName() const { return MetadataNames::RawObjectNameIfNeeded(Schema, Name); }
    QString Key() const { return TDDLItem::KeyOf(Schema, Name); }
};

// AWithParents: read the foreign keys too (a table read lazily loads its lists).
bool ReadSchemaObject(QObject *AObject, TSchemaObject &AResult, bool AWithParents = false)
{
    // Callers reuse one variable over a whole loop, so everything is cleared first; otherwise the
    // Parents of one table would stay on the next object. A null AObject fails each cast below and
    // gives false, which is how selected items deleted in the meantime drop out.
    AResult = {};
    AResult.Object = AObject;
    // Tested before the general table cast: an object that passes both must come out as
    // VirtualTable, or ReindexTable and EmptyTable would accept it as a plain table.
    if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(AObject)) {
        AResult.Kind = TSchemaObject::TKind::VirtualTable;
        AResult.Schema = virtualTable->SchemaName();
        AResult.Name = virtualTable->TableName();
        return true;
    }
    if (auto *table = qobject_cast<TBaseTableInfo *>(AObject)) {
        AResult.Kind = TSchemaObject::TKind::Table;
        AResult.Schema = table->SchemaName();
        AResult.Name = table->TableName();
        // Parents stays empty for a table of another class and for callers that did not ask, so an
        // empty list does not prove that a table has no foreign keys.
        auto *sqliteTable = qobject_cast<TSQLiteTableInfo *>(table);
        if (sqliteTable && AWithParents) {
            for (const TSQLiteForeignKeyInfo *key : sqliteTable->ForeignKeys()) {
                // A foreign key's parent lives in the child's own schema.
                AResult.Parents.append(TDDLItem::KeyOf(AResult.Schema, key->ParentTableName()));
            }
        }
        return true;
    }
    if (auto *view = qobject_cast<TBaseViewInfo *>(AObject)) {
        AResult.Kind = TSchemaObject::TKind::View;
        AResult.Schema = view->SchemaName();
        AResult.Name = view->ViewName();
        return true;
    }
    return false;
}

bool Confirm(const QString &APrompt)
{
    return GetOptionDialog()->GetOption(Localize(QStringLiteral("Confirm")), APrompt,
                                        {Localize(QStringLiteral("Yes")), Localize(QStringLiteral("No"))}, 0, 1) == 0;
}

void Inform(const QString &AText)
{
    GetOptionDialog()->GetOption(Localize(QStringLiteral("Information")), AText, {Localize(QStringLiteral("OK"))}, 0,
                                 0);
}

// Runs AWork inside the savepoint ASavepoint: all of it or nothing. On a
// failure a transaction that was open before goes back to the savepoint;
// otherwise the transaction the savepoint began is rolled back. The failure
// then reaches the caller.
void InSavepoint(TDLSQLiteDatabase &ADatabase, const QString &ASavepoint, const std::function<void()> &AWork)
{
    // Must be read before the savepoint is set: SQLite begins a transaction for a savepoint issued
    // outside one, and the answer would then be true in both cases.
    const bool wasInTransaction = ADatabase.InTransaction();
    ADatabase.Execute(QStringLiteral("savepoint ") + ASavepoint);
    try {
        AWork();
        // The release stays inside the try because releasing the outermost savepoint commits, and
        // a commit can fail too, for example on a deferred foreign key. Such a failure is then
        // undone like one from AWork.
        ADatabase.Execute(QStringLiteral("release savepoint ") + ASavepoint);
    } catch (...) {
        // The library may have ended the transaction itself (ROLLBACK in a trigger).
        if (ADatabase.InTransaction()) {
            try {
                if (wasInTransaction) {
                    // "rollback to" undoes the work but keeps the savepoint on the stack, so it
                    // has to be released as well. Changes made earlier in the outer transaction
                    // stay pending.
                    ADatabase.Execute(QStringLiteral("rollback to savepoint ") + ASavepoint);
                    ADatabase.Execute(QStringLiteral("release savepoint ") + ASavepoint);
                } else {
                    ADatabase.Rollback();
                }
            } catch (const std::exception &) {
                // The first failure is the one to report.
            }
        }
        // Stands outside the inner try, so it rethrows the failure of AWork or of the release, not
        // one raised while rolling back.
        throw;
    }
}

TDLSQLiteDatabase *ConnectedDatabase(const TDLSQLiteMetadata *AMetadata)
{
    // Folds three cases, no metadata, no database and a closed connection, into one null, so that
    // a command needs a single test before it runs SQL.
    TDLSQLiteDatabase *database = AMetadata ? AMetadata->Database() : nullptr;
    return database && database->Connected() ? database : nullptr;
}

} // namespace

// Finds AName in the table below and returns its handler bound to this object. The event is empty
// when the name is unknown or the service it needs is not available. That answer holds only for
// the moment of the call, so the handlers look their service up again.
TKorrinNotifyEvent TTessalyMainViewModel::ObjectCommandFor(const QString &AName)
{
    using THandler = void (TTessalyMainViewModel::*)(QObject *);
    // The service a command cannot work without.
    enum class TNeeds { Nothing, DesignTabs, StrictWizard, CopyService, ScriptService, TransferWizard, OdbcImport };
    struct TCommand {
        const char *Name;
        THandler Handler;
        TNeeds Needs;
    };
    static const TCommand commands[] = {
        {"acNewTable", &TTessalyMainViewModel::NewTable, TNeeds::DesignTabs},
        {"acNewView", &TTessalyMainViewModel::NewView, TNeeds::DesignTabs},
        {"acNewVirtualTable", &TTessalyMainViewModel::NewVirtualTable, TNeeds::DesignTabs},
        {"acRenameTable", &TTessalyMainViewModel::RenameTable, TNeeds::Nothing},
        {"acReindexTable", &TTessalyMainViewModel::ReindexTable, TNeeds::Nothing},
        {"acConvertToStrict", &TTessalyMainViewModel::ConvertToStrict, TNeeds::StrictWizard},
        {"acEmptyTable", &TTessalyMainViewModel::EmptyTable, TNeeds::Nothing},
        {"acDeleteItem", &TTessalyMainViewModel::DeleteItem, TNeeds::Nothing},
        {"acDeleteItem_Menu", &TTessalyMainViewModel::DeleteItem, TNeeds::Nothing},
        {"acCopyItem", &TTessalyMainViewModel::CopyItem, TNeeds::Nothing},
        {"acPasteItem", &TTessalyMainViewModel::PasteItem, TNeeds::CopyService},
        {"acExportSQLScript", &TTessalyMainViewModel::ExportSQLScript, TNeeds::ScriptService},
        {"acRunSQLScript", &TTessalyMainViewModel::RunSQLScript, TNeeds::ScriptService},
        {"acImportODBC", &TTessalyMainViewModel::ImportODBC, TNeeds::OdbcImport},
        {"acDataTransferWizard", &TTessalyMainViewModel::DataTransferWizard, TNeeds::TransferWizard},
    };
    for (const TCommand &command : commands) {
        if (AName != QLatin1String(command.Name)) {
            continue;
        }
        bool available = true;
        switch (command.Needs) {
        case TNeeds::Nothing:
            break;
        case TNeeds::DesignTabs: {
            const auto factory = TryGetService<IObjectTabFactory>();
            available = factory && factory->Makes(IObjectTabFactory::TTab::Design);
            break;
        }
        case TNeeds::StrictWizard:
            available = TryGetService<IStrictWizard>() != nullptr;
            break;
        case TNeeds::CopyService:
            available = TryGetService<IObjectCopyService>() != nullptr;
            break;
        case TNeeds::ScriptService:
            available = TryGetService<IScriptTransferService>() != nullptr;
            break;
        case TNeeds::TransferWizard:
            available = TryGetService<IDataTransferWizard>() != nullptr;
            break;
        case TNeeds::OdbcImport:
            available = TryGetService<IOdbcImportService>() != nullptr;
            break;
        }
        return available ? TKorrinNotifyEvent(this, command.Handler) : TKorrinNotifyEvent();
    }
    return {};
}

// --- New objects ----------------------------------------------------------------

void TTessalyMainViewModel::NewTable(QObject *)
{
    NewDesignObject(&TSQLiteTableInfo::staticMetaObject);
}

void TTessalyMainViewModel::NewView(QObject *)
{
    NewDesignObject(&TSQLiteViewInfo::staticMetaObject);
}

void TTessalyMainViewModel::NewVirtualTable(QObject *)
{
    NewDesignObject(&TSQLiteVirtualTableInfo::staticMetaObject);
}

// Shows the Design tab set up for a new object of AClass. An open Design tab is reused; otherwise
// the factory makes one, and if that yields no usable tab the method returns with nothing changed.
void TTessalyMainViewModel::NewDesignObject(const QMetaObject *AClass)
{
    IDesignTabViewModel *design = DesignTab();
    if (!design) {
        auto factory = TryGetService<IObjectTabFactory>();
        // The unique_ptr owns the tab until it is added to the list, so if the cast below finds no
        // design interface, the return frees it.
        std::unique_ptr<TViewModel> made =
            factory ? factory->CreateTab(IObjectTabFactory::TTab::Design, this) : nullptr;
        design = dynamic_cast<IDesignTabViewModel *>(made.get());
        if (!design) {
            return;
        }
        FViewModels->Add(made.release());
    }
    // A reused tab may still hold an existing object. Clearing it and setting the class come
    // before ResetTab, so that the reset starts from a new object of AClass and not from the old
    // source.
    design->SetSourceObject(nullptr);
    design->SetSourceClass(AClass);
    design->ResetTab();
    FViewModels->SetSelected(dynamic_cast<TViewModel *>(design));
}

// --- Rename, reindex, STRICT ------------------------------------------------------

void TTessalyMainViewModel::RenameTable(QObject *)
{
    // Renames the current table or virtual table and selects it under its new name. Views are
    // turned away because SQLite's "alter table" does not rename them. A failing statement throws
    // to the caller before the selection is touched.
    TSchemaObject table;
    if (!ReadSchemaObject(FCurrentObject.data(), table) || table.Kind == TSchemaObject::TKind::View) {
        return;
    }
    TDLSQLiteMetadata *metadata = FMetadataList->GetMetadataOfItem(table.Object);
    TDLSQLiteDatabase *database = ConnectedDatabase(metadata);
    if (!database) {
        return;
    }
    const QString schema = SchemaOrMain(table.Schema);
    QString newName = table.Name;
    InputQuery(Localize(QStringLiteral("Rename Table")) + QLatin1Char(' ') + table.DisplayName(),
               Localize(QStringLiteral("New name")) + QStringLiteral(": "), newName, table.Name);
    if (newName.isEmpty()) {
        // A cleared field means no name, not a table called "".
        newName = table.Name;
    }

    // Three outcomes: "orders" to "sales" differs beyond case and takes one statement; "orders" to
    // "Orders" compares equal here and takes the branch below; "orders" to "orders" runs nothing.
    // The new name is quoted alone, because "rename to" accepts no schema in front of it.
    if (newName.compare(table.Name, Qt::CaseInsensitive) != 0) {
        database->Execute(QStringLiteral("alter table ") + table.SQLName() + QStringLiteral(" rename to ") +
                          QuoteIdentifierAlways(newName));
    } else if (newName != table.Name) {
        // SQLite sees a name that differs only in letter case as taken: go through a free name.
        QString temporary;
        TMetadataBaseItem *taken = nullptr;
        for (int i = 0;; ++i) {
            temporary = QStringLiteral("_tessaly_temp_table_%1").arg(i);
            if (!metadata->FindObject(Identifiers::MakeRawObjectName(schema, temporary), taken)) {
                break;
            }
        }
        // Both renames or neither: if the second failed alone, the table would be left under its
        // temporary name.
        InSavepoint(*database, QStringLiteral("tessaly_rename_table"), [&] {
            database->Execute(QStringLiteral("alter table ") + table.SQLName() + QStringLiteral(" rename to ") +
                              QuoteIdentifierAlways(temporary));
            database->Execute(QStringLiteral("alter table ") + Identifiers::MakeRawObjectName(schema, temporary) +
                              QStringLiteral(" rename to ") + QuoteIdentifierAlways(newName));
        });
    }
    // Looked up by name rather than through table.Object, which was read before the rename. If the
    // model does not find the name, the selection stays as it is.
    TMetadataBaseItem *renamed = nullptr;
    if (metadata->FindObject(Identifiers::MakeRawObjectNameIfNeeded(schema, newName), renamed) && renamed) {
        FMetadataList->SetCurrentItem(renamed);
    }
}

void TTessalyMainViewModel::ReindexTable(QObject *)
{
    // Copies the plain tables of the selection before running anything. Views and virtual tables
    // are passed over, and with none left no message appears.
    QList<TSchemaObject> tables;
    TSchemaObject object;
    for (const QPointer<QObject> &item : FSelection) {
        if (ReadSchemaObject(item.data(), object) && object.Kind == TSchemaObject::TKind::Table) {
            tables.append(object);
        }
    }
    if (tables.isEmpty()) {
        return;
    }
    {
        TWaitCursorScope wait;
        for (const TSchemaObject &table : tables) {
            // Each table on its own database: a selection may span several.
            if (TDLSQLiteDatabase *database = ConnectedDatabase(FMetadataList->GetMetadataOfItem(table.Object))) {
                // Each statement stands on its own, with no savepoint around the loop. If one
                // fails, the tables before it stay reindexed, the later ones are not reached and
                // the closing message is not shown.
                database->Execute(QStringLiteral("reindex ") + table.SQLName());
            }
        }
    }
    Inform(Localize(QStringLiteral("Reindex completed OK")));
}

void TTessalyMainViewModel::ConvertToStrict(QObject *)
{
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    if (!ConnectedDatabase(metadata)) {
        return;
    }
    QStringList names;
    for (const QPointer<QObject> &item : FSelection) {
        auto *table = qobject_cast<TSQLiteTableInfo *>(item.data());
        // Left out are virtual tables, shadow tables (they belong to a virtual table's module),
        // tables that are STRICT already, and tables of another database, whose names would be
        // looked up in the wrong place.
        if (table && !qobject_cast<TSQLiteVirtualTableInfo *>(item.data()) && !table->IsShadow() && !table->Strict() &&
            FMetadataList->GetMetadataOfItem(table) == metadata) {
            names.append(table->FullTableName());
        }
    }
    if (names.isEmpty()) {
        return;
    }
    auto wizard = TryGetService<IStrictWizard>();
    if (wizard && wizard->Convert(metadata, names)) {
        metadata->Refresh();
    }
}

// --- Empty and delete --------------------------------------------------------------

void TTessalyMainViewModel::EmptyTable(QObject *)
{
    TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
    TDLSQLiteDatabase *database = ConnectedDatabase(metadata);
    if (!database) {
        return;
    }
    // Tables of another database would be emptied here under the same name.
    QList<TSchemaObject> tables;
    TSchemaObject object;
    for (const QPointer<QObject> &item : FSelection) {
        if (ReadSchemaObject(item.data(), object) && object.Kind == TSchemaObject::TKind::Table &&
            FMetadataList->GetMetadataOfItem(object.Object) == metadata) {
            tables.append(object);
        }
    }
    if (tables.isEmpty()) {
        return;
    }
    // Counts the tables that passed the filter, not the selection: one table picked together with
    // two views is still asked about by name.
    const QString prompt =
        tables.size() == 1
            ? Localize(QStringLiteral("Delete all records in table %1?")).arg(tables.first().DisplayName())
            : Localize(QStringLiteral("Delete all records in selected tables?"));
    if (!Confirm(prompt)) {
        return;
    }
    // One failing table, say with rows that a foreign key still points at, brings back the rows of
    // the tables emptied before it.
    InSavepoint(*database, QStringLiteral("tessaly_empty_tables"), [&] {
        for (const TSchemaObject &table : tables) {
            database->Execute(QStringLiteral("delete from ") + table.SQLName());
        }
    });
}

void TTessalyMainViewModel::DeleteItem(QObject *)
{
    // Sorts the selected objects of the current database into three groups, asks once, then drops
    // them in an order that foreign keys allow, inside one savepoint.
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    TDLSQLiteDatabase *database = ConnectedDatabase(metadata);
    if (!database || FSelection.isEmpty()) {
        return;
    }
    TChangeNotificationsOff quiet(*database);

    TSchemaObject object;
    // Walks backwards because removeAt shifts the items behind it. This trims the selection
    // itself, not a copy, so entries that are no table or view, or are deleted already, stay out
    // of it even when the user then declines.
    for (qsizetype i = FSelection.size() - 1; i >= 0; --i) {
        if (!ReadSchemaObject(FSelection.at(i).data(), object)) {
            FSelection.removeAt(i);
        }
    }
    // Copies: the schema model may read itself again while objects go. Objects
    // of another database never reach this connection's DROP.
    QList<TSchemaObject> views, virtualTables, tables;
    for (const QPointer<QObject> &item : FSelection) {
        // The foreign keys are read now, while the objects still exist; the drop loop below works
        // from these copies.
        if (ReadSchemaObject(item.data(), object, true) &&
            FMetadataList->GetMetadataOfItem(object.Object) == metadata) {
            switch (object.Kind) {
            case TSchemaObject::TKind::View:
                views.append(object);
                break;
            case TSchemaObject::TKind::VirtualTable:
                virtualTables.append(object);
                break;
            case TSchemaObject::TKind::Table:
                tables.append(object);
                break;
            }
        }
    }
    const qsizetype count = views.size() + virtualTables.size() + tables.size();
    if (count == 0) {
        return;
    }
    QString prompt = Localize(QStringLiteral("Delete selected objects?"));
    if (count == 1) {
        prompt = views.isEmpty() ? Localize(QStringLiteral("Delete Table %1?"))
                                 : Localize(QStringLiteral("Delete View %1?"));
        const TSchemaObject &only = !views.isEmpty()           ? views.first()
                                    : !virtualTables.isEmpty() ? virtualTables.first()
                                                               : tables.first();
        prompt = prompt.arg(only.DisplayName());
    }
    if (!Confirm(prompt)) {
        return;
    }

    InSavepoint(*database, QStringLiteral("tessaly_delete_objects"), [&] {
        // Views go first, so that none of the selected ones outlives a table it reads.
        for (qsizetype i = views.size() - 1; i >= 0; --i) {
            database->Execute(QStringLiteral("drop view ") + views.at(i).SQLName());
        }
        for (qsizetype i = virtualTables.size() - 1; i >= 0; --i) {
            database->Execute(QStringLiteral("drop table ") + virtualTables.at(i).SQLName());
        }
        // Children before parents: each pass drops the tables no other remaining table points at.
        bool dropped = true;
        // Repeats until nothing is left or a pass drops nothing. Say Orders points at Customers
        // and the list is [Orders, Customers]: the first pass starts at the end, finds Customers
        // referenced and keeps it, then drops Orders; the second pass drops Customers.
        while (!tables.isEmpty() && dropped) {
            dropped = false;
            for (qsizetype i = tables.size() - 1; i >= 0; --i) {
                const QString key = tables.at(i).Key();
                bool referenced = false;
                for (qsizetype j = 0; j < tables.size() && !referenced; ++j) {
                    // The test j != i lets a table that refers to itself go. The keys on both
                    // sides come from TDDLItem::KeyOf, so they compare directly.
                    referenced = j != i && tables.at(j).Parents.contains(key);
                }
                if (!referenced) {
                    database->Execute(QStringLiteral("drop table ") + tables.at(i).SQLName());
                    tables.removeAt(i);
                    dropped = true;
                }
            }
        }
        // Reached when foreign keys form a circle: A points at B and B at A, so neither is ever
        // free. Throwing makes InSavepoint bring back the views and tables already dropped.
        if (!tables.isEmpty()) {
            throw ECustomException(Localize(QStringLiteral("Could not delete all the selected objects.")));
        }
    });
}

// --- Copy and paste -------------------------------------------------------------------

void TTessalyMainViewModel::CopyItem(QObject *)
{
    // Puts the alias of one database and the names of its selected objects on the clipboard; no
    // rows and no SQL go there. PasteItem finds the objects again by those names.
    TClipObjects clip;
    QStringList names;
    TDLSQLiteMetadata *source = nullptr;
    TSchemaObject object;
    for (const QPointer<QObject> &item : FSelection) {
        if (!ReadSchemaObject(item.data(), object)) {
            continue;
        }
        TDLSQLiteMetadata *owner = FMetadataList->GetMetadataOfItem(object.Object);
        if (!owner) {
            continue;
        }
        // The first object with an owner fixes the source, and the first one from a different
        // database ends the collection. With a and b from one database, x from another and then c
        // from the first, only a and b are copied.
        if (!source) {
            source = owner;
        } else if (owner != source) {
            break;
        }
        names.append(object.DisplayName());
    }
    if (names.isEmpty()) {
        return;
    }
    clip.SetDatabaseAlias(source->AliasName());
    clip.SetItems(names);
    clip.CopyToClipboard();
}

void TTessalyMainViewModel::PasteItem(QObject *)
{
    const std::unique_ptr<TClipObjects> clip = TClipObjects::FromClipboard();
    if (!clip || clip->Items().isEmpty()) {
        return;
    }
    // An alias that no open database bears any more ends the paste here.
    TDLSQLiteMetadata *source = FMetadataList->FindAlias(clip->DatabaseAlias());
    if (!source) {
        return;
    }
    QList<QObject *> objects;
    for (const QString &name : clip->Items()) {
        TMetadataBaseItem *object = nullptr;
        // An object dropped or renamed since the copy is left out, and the others still go ahead.
        if (source->FindObject(name, object) && object) {
            objects.append(object);
        }
    }
    if (!objects.isEmpty()) {
        CopyObjects(objects, FMetadataList->CurrentMetadata(), source);
    }
}

void TTessalyMainViewModel::CopyObjects(const QList<QObject *> &AObjects, TDLSQLiteMetadata *ATarget,
                                        TDLSQLiteMetadata *ASource)
{
    TDLSQLiteDatabase *target = ConnectedDatabase(ATarget);
    if (!target || !ConnectedDatabase(ASource)) {
        return;
    }
    QList<TMetadataBaseItem *> objects;
    TSchemaObject object;
    for (QObject *item : AObjects) {
        // The owner test keeps out items of a third database. The static_cast rests on
        // ReadSchemaObject, which has accepted the item as one of the schema classes.
        if (ReadSchemaObject(item, object) && FMetadataList->GetMetadataOfItem(item) == ASource) {
            objects.append(static_cast<TMetadataBaseItem *>(item));
        }
    }
    if (objects.isEmpty()) {
        return;
    }
    // Throws instead of returning, because there are objects to copy at this point and the user
    // would otherwise see no reaction.
    auto service = TryGetService<IObjectCopyService>();
    if (!service) {
        throw ECustomException(Localize(QStringLiteral("Copying objects between databases is not available.")));
    }
    if (!Confirm(Localize(QStringLiteral("Copy selected objects from %1 to %2?"))
                     .arg(QuoteIdentifierAlways(ASource->AliasName()), QuoteIdentifierAlways(ATarget->AliasName())))) {
        return;
    }
    TWaitCursorScope wait;
    service->CopyObjects(target, ASource, objects, IObjectCopyService::TOptions());
}

// --- SQL scripts -----------------------------------------------------------------------

namespace {

// The script file the user picks: saved to (asking before overwriting) or read from.
QString AskScriptFile(TTessalySettings *ASettings, bool ASave)
{
    // Returns an empty string when there is no dialog service or the user cancels; the callers
    // take either as a reason to stop.
    auto dialog = TryGetService<IOpenDialog>();
    if (!dialog) {
        return QString();
    }
    const QString folderKey = QString::fromLatin1(Tools::SQLScriptFolderKey);
    dialog->SetIsSaveDialog(ASave);
    dialog->SetDefaultExt(QStringLiteral("sql"));
    dialog->SetFilter(QString::fromLatin1(Tools::SQLScriptFilter));
    dialog->SetInitialDir(ASettings->GetValues(folderKey));
    dialog->SetOptions(dialog->GetOptions() | (ASave ? OpenDialogs::ofOverwritePrompt | OpenDialogs::ofPathMustExist
                                                     : OpenDialogs::ofFileMustExist));
    if (!dialog->Execute()) {
        return QString();
    }
    const QString fileName = dialog->GetFileName();
    ASettings->SetValues(folderKey, QFileInfo(fileName).absolutePath());
    return fileName;
}

} // namespace

void TTessalyMainViewModel::ExportSQLScript(QObject *)
{
    // Writes the selected objects of one database to a script file the user picks. The first
    // object with an owner fixes the database. Unlike CopyItem, the loop goes on past objects of
    // other databases: a, x from elsewhere, then b gives a and b.
    auto service = TryGetService<IScriptTransferService>();
    TDLSQLiteMetadata *source = nullptr;
    QList<TMetadataBaseItem *> objects;
    TSchemaObject object;
    for (const QPointer<QObject> &item : FSelection) {
        if (!ReadSchemaObject(item.data(), object)) {
            continue;
        }
        TDLSQLiteMetadata *owner = FMetadataList->GetMetadataOfItem(object.Object);
        if (owner && (!source || owner == source)) {
            source = owner;
            objects.append(static_cast<TMetadataBaseItem *>(object.Object));
        }
    }
    // Tested before the dialog opens, so nobody picks a file for an export that cannot run.
    if (!service || objects.isEmpty() || !ConnectedDatabase(source)) {
        return;
    }
    const QString fileName = AskScriptFile(FSettings, true);
    if (fileName.isEmpty()) {
        return;
    }
    TWaitCursorScope wait;
    service->ExportScript(source, objects, fileName);
}

void TTessalyMainViewModel::RunSQLScript(QObject *)
{
    auto service = TryGetService<IScriptTransferService>();
    TDLSQLiteMetadata *target = FMetadataList->CurrentMetadata();
    TDLSQLiteDatabase *database = ConnectedDatabase(target);
    if (!service || !database) {
        return;
    }
    const QString fileName = AskScriptFile(FSettings, false);
    if (fileName.isEmpty()) {
        return;
    }
    if (!Confirm(Localize(QStringLiteral("Run the SQL script %1 in %2?"))
                     .arg(QFileInfo(fileName).fileName(), QuoteIdentifierAlways(target->AliasName())))) {
        return;
    }
    {
        TWaitCursorScope wait;
        service->RunScript(database, fileName);
    }
    // The script may have created or dropped objects, so the model is read again. If RunScript
    // throws, this line is not reached.
    target->Refresh();
}

// --- Data transfer wizard --------------------------------------------------------------

void TTessalyMainViewModel::DataTransferWizard(QObject *)
{
    TDLSQLiteMetadata *current = FMetadataList->CurrentMetadata();
    auto wizard = TryGetService<IDataTransferWizard>();
    if (!wizard || !ConnectedDatabase(current)) {
        return;
    }
    // The objects selected in the tree start ticked.
    QStringList selected;
    TSchemaObject object;
    for (const QPointer<QObject> &item : FSelection) {
        if (ReadSchemaObject(item.data(), object) && FMetadataList->GetMetadataOfItem(object.Object) == current) {
            selected.append(object.DisplayName());
        }
    }
    // The wizard gets its inputs before Execute starts it. get() only lends the list;
    // FMetadataList keeps owning it.
    wizard->SetSettings(FSettings);
    wizard->SetMetadataList(FMetadataList.get());
    wizard->SetSelectedObjects(selected);
    wizard->Execute();
}

void TTessalyMainViewModel::ImportODBC(QObject *)
{
    auto service = TryGetService<IOdbcImportService>();
    TDLSQLiteMetadata *target = FMetadataList->CurrentMetadata();
    TDLSQLiteDatabase *database = ConnectedDatabase(target);
    // Evaluated from left to right: the import starts only with a service and an open connection,
    // and the refresh follows only when it returns true.
    if (service && database && service->ImportTables(database)) {
        target->Refresh();
    }
}
