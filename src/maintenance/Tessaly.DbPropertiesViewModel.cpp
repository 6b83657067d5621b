// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.DbPropertiesViewModel.h"

#include "maintenance/Tessaly.DbMaintenanceCommands.h"

#include "editing/Tessaly.MemoView.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Capabilities.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/ApplicationErrors.h"
#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.UI.Progress.h"
#include "system/TextFormat.h"

#include <QMap>

namespace {

void AddColumns(TObjectViewModel &AModel, std::initializer_list<std::pair<const char *, const char *>> AColumns)
{
    for (const auto &[property, title] : AColumns) {
        AModel.Add<TProperty>(
            QString::fromLatin1(property),
            PropertySettings::WriteCommaText({QStringLiteral("ColumnTitle=") + Localize(QString::fromUtf8(title))}));
    }
}

QString StatusText(TDLSQLiteDatabase &ADatabase, const QString &AAlias)
{
    switch (ADatabase.Status()) {
    case TDatabaseStatus::dsConnected:
        return Localize(QStringLiteral("Connected")) + QStringLiteral(" (") +
               (ADatabase.GetDatabaseReadOnly(AAlias) ? Localize(QStringLiteral("read-only"))
                                                      : Localize(QStringLiteral("read-write"))) +
               u')';
    case TDatabaseStatus::dsDisconnected:
        return Localize(QStringLiteral("Disconnected"));
    case TDatabaseStatus::dsUnavailable:
        return Localize(QStringLiteral("Unavailable"));
    case TDatabaseStatus::dsAccessError:
        return Localize(QStringLiteral("Access Error"));
    }
    return {};
}

QString KindText(TSQLiteRoutineKind AKind)
{
    switch (AKind) {
    case TSQLiteRoutineKind::rkScalar:
        return QStringLiteral("Scalar");
    case TSQLiteRoutineKind::rkAggregate:
        return QStringLiteral("Aggregate");
    case TSQLiteRoutineKind::rkWindow:
        return QStringLiteral("Window");
    default:
        return {};
    }
}

QString PendingKey(bool ALibrary, const QString &ADatabase, const QString &AName)
{
    // Library and connection values are the connection's, whatever schema was selected.
    return (ALibrary ? QString() : ADatabase.toLower()) + u'/' + AName.toLower();
}

// Controls of a dataset held still for a scope, let go on every way out.
class TControlsScope {
public:
    explicit TControlsScope(std::initializer_list<TDataSet *> ADataSets) : FDataSets(ADataSets)
    {
        for (TDataSet *dataSet : FDataSets) {
            dataSet->DisableControls();
        }
    }
    ~TControlsScope()
    {
        for (TDataSet *dataSet : FDataSets) {
            dataSet->EnableControls();
        }
    }
    TControlsScope(const TControlsScope &) = delete;
    TControlsScope &operator=(const TControlsScope &) = delete;

private:
    std::vector<TDataSet *> FDataSets;
};

} // namespace

TDbListItemViewModel::TDbListItemViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    AddColumns(*this, {{"Database", "Database"},
                       {"Status", "Status"},
                       {"FileName", "File Name"},
                       {"FileSize", "File Size"},
                       {"Tables", "Tables"},
                       {"Views", "Views"},
                       {"Indexes", "Indexes"},
                       {"Triggers", "Triggers"}});
}

TPragmaPropertyViewModel::TPragmaPropertyViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    AddColumns(*this, {{"Name", "Name"}, {"Value", "Value"}, {"Modified", "Modified"}});
}

TSQLiteRoutineItemViewModel::TSQLiteRoutineItemViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    AddColumns(*this, {{"Kind", "Type"},
                       {"Name", "Name"},
                       {"Arguments", "Args"},
                       {"Encoding", "Encoding"},
                       {"BuiltIn", "Built in"},
                       {"Deterministic", "Deterministic"},
                       {"DirectOnly", "Direct only"}});
}

TSQLiteNameItemViewModel::TSQLiteNameItemViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    AddColumns(*this, {{"Name", "Name"}});
}

TTessalyDbPropertiesViewModel::TTessalyDbPropertiesViewModel(QObject *AParent)
    : TTessalyDbPropertiesViewModel(static_cast<TKorrinRepeatScheduler *>(nullptr))
{
    setParent(AParent);
}

TTessalyDbPropertiesViewModel::TTessalyDbPropertiesViewModel(TKorrinRepeatScheduler *AScheduler)
    : FAsync(CreateAsync(AScheduler)), FTextViewer(&TfrmMemoView::ViewText),
      FCommands(std::make_unique<TDbMaintenanceCommands>()),
      FDbList(std::make_unique<TKorrinObjectList<TDbListItem>>()),
      FDbPropertiesList(std::make_unique<TKorrinObjectList<TPragmaProperty>>()),
      FLibPropertiesList(std::make_unique<TKorrinObjectList<TPragmaProperty>>()),
      FFunctionsList(std::make_unique<TKorrinObjectList<TSQLiteRoutineItem>>()),
      FCollationsList(std::make_unique<TKorrinObjectList<TSQLiteNameItem>>()),
      FModulesList(std::make_unique<TKorrinObjectList<TSQLiteNameItem>>()),
      FDbDataSet(std::make_unique<TDLObjectDataSet>()), FDbPropertiesDataSet(std::make_unique<TDLObjectDataSet>()),
      FLibPropertiesDataSet(std::make_unique<TDLObjectDataSet>()),
      FFunctionsDataSet(std::make_unique<TDLObjectDataSet>()), FCollationsDataSet(std::make_unique<TDLObjectDataSet>()),
      FModulesDataSet(std::make_unique<TDLObjectDataSet>())
{
    SetTitle(Localize(QStringLiteral("Database")));
    FDbDataSet->SetList(FDbList.get());
    FDbPropertiesDataSet->SetList(FDbPropertiesList.get());
    FLibPropertiesDataSet->SetList(FLibPropertiesList.get());
    FFunctionsDataSet->SetList(FFunctionsList.get());
    FCollationsDataSet->SetList(FCollationsList.get());
    FModulesDataSet->SetList(FModulesList.get());
    for (TDLObjectDataSet *dataSet : {FFunctionsDataSet.get(), FCollationsDataSet.get(), FModulesDataSet.get()}) {
        dataSet->SetReadOnly(true);
    }
    FDbDataSet->AfterScroll = [this](TDataSet *) { QueueRefreshProperties(); };
    FCommands->SetScheduler(AScheduler);
    FCommands->SetBeforeRepair([this] { return RaiseBeforeRepair(); });
    FCommands->SetAfterRepair([this] { FAfterRepair(this); });
    FCommands->SetSettle([this] {
        if (!FBeforeFileCopy.IsAssigned()) {
            return true;
        }
        try {
            FBeforeFileCopy(this);
        } catch (const EAbort &) {
            return false;
        }
        return true;
    });
}

bool TTessalyDbPropertiesViewModel::RaiseBeforeRepair()
{
    // Renaming an open file succeeds here: with nobody to close the connections the swap is refused.
    if (!FBeforeRepair.IsAssigned()) {
        return false;
    }
    try {
        FBeforeRepair(this);
    } catch (const EAbort &) {
        return false;
    }
    return true;
}

TTessalyDbPropertiesViewModel::~TTessalyDbPropertiesViewModel()
{
    // Queued refreshes of a view model that is going never run.
    FDestroying = true;
    FAsync->SetActive(false);
    FAsync->StopAllTasks();
    SetMetadataList(nullptr);
    FDbDataSet->AfterScroll = nullptr;
    for (auto *dataSet : {FDbDataSet.get(), FDbPropertiesDataSet.get(), FLibPropertiesDataSet.get(),
                          FFunctionsDataSet.get(), FCollationsDataSet.get(), FModulesDataSet.get()}) {
        dataSet->Close();
    }
}

TDLSQLiteDatabaseExt *TTessalyDbPropertiesViewModel::Connection() const
{
    return FMetadata ? qobject_cast<TDLSQLiteDatabaseExt *>(FMetadata->Database()) : nullptr;
}

void TTessalyDbPropertiesViewModel::SetMetadata(TDLSQLiteMetadata *AValue)
{
    if (FMetadata == AValue) {
        return;
    }
    FMetadata = AValue;
    TDLSQLiteDatabase *shown = FMetadata ? FMetadata->Database() : nullptr;
    if (!FPending.empty() && FPendingConnection != shown) {
        SettlePendingOf(FPendingConnection.data());
    }
    SetHasDatabase(shown && shown->Connected());
    NotifyPropertyChanged(QStringLiteral("Metadata"));
    QueueRefreshDatabases();
    if (RoutinesOpen()) {
        QueueRefreshRoutines();
    }
}

void TTessalyDbPropertiesViewModel::SetMetadataList(TMetadataList *AValue)
{
    if (FMetadataList == AValue) {
        return;
    }
    if (FMetadataList) {
        FMetadataList->ChangeObservers.RemoveObject(this);
        FMetadataList->AfterExecuteObservers.RemoveObject(this);
        FMetadataList->Notifier().RemoveObserver(
            TPropertyChangedEvent(this, &TTessalyDbPropertiesViewModel::MetadataListChanged));
    }
    FMetadataList = AValue;
    FCommands->SetIsOpenFile([list = QPointer<TMetadataList>(AValue)](const QString &AFileName) {
        return list && list->IsOpenDatabaseFile(AFileName);
    });
    if (FMetadataList) {
        FMetadataList->ChangeObservers.Add({this, &TTessalyDbPropertiesViewModel::MetadataChange});
        FMetadataList->AfterExecuteObservers.Add({this, &TTessalyDbPropertiesViewModel::AfterExecuteSQL});
        FMetadataList->Notifier().AddObserver(
            TPropertyChangedEvent(this, &TTessalyDbPropertiesViewModel::MetadataListChanged));
        SetMetadata(FMetadataList->CurrentMetadata());
    }
}

void TTessalyDbPropertiesViewModel::MetadataListChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName == QLatin1String("CurrentMetadata") && FMetadataList) {
        SetMetadata(FMetadataList->CurrentMetadata());
    }
}

void TTessalyDbPropertiesViewModel::SetModified(bool AValue)
{
    if (FModified != AValue) {
        FModified = AValue;
        NotifyPropertyChanged(QStringLiteral("Modified"));
    }
}

void TTessalyDbPropertiesViewModel::SetCanIncrementalVacuum(bool AValue)
{
    if (FCanIncrementalVacuum != AValue) {
        FCanIncrementalVacuum = AValue;
        NotifyPropertyChanged(QStringLiteral("CanIncrementalVacuum"));
    }
}

void TTessalyDbPropertiesViewModel::SetHasDatabase(bool AValue)
{
    if (FHasDatabase != AValue) {
        FHasDatabase = AValue;
        NotifyPropertyChanged(QStringLiteral("HasDatabase"));
    }
}

void TTessalyDbPropertiesViewModel::SetCanCheckpoint(bool AValue)
{
    if (FCanCheckpoint != AValue) {
        FCanCheckpoint = AValue;
        NotifyPropertyChanged(QStringLiteral("CanCheckpoint"));
    }
}

bool TTessalyDbPropertiesViewModel::IsGuardedPragma(const QString &AName)
{
    // Writing either can make the file unreadable: the schema cookie and raw writes to the schema table.
    return AName.compare(QLatin1String("schema_version"), Qt::CaseInsensitive) == 0 ||
           AName.compare(QLatin1String("writable_schema"), Qt::CaseInsensitive) == 0;
}

// --- Queued refreshes: dropped when they fail, coalesced while pending.

void TTessalyDbPropertiesViewModel::QueueRefreshDatabases()
{
    if (!FDestroying) {
        FAsync->DoLater(TThreadMethod(this, &TTessalyDbPropertiesViewModel::QueuedRefreshDatabases),
                        TTaskOption::toIfNotQueued);
    }
}

void TTessalyDbPropertiesViewModel::QueueRefreshProperties()
{
    if (!FDestroying) {
        FAsync->DoLater(TThreadMethod(this, &TTessalyDbPropertiesViewModel::QueuedRefreshProperties),
                        TTaskOption::toIfNotQueued);
    }
}

void TTessalyDbPropertiesViewModel::QueueRefreshRoutines()
{
    if (!FDestroying) {
        FAsync->DoLater(TThreadMethod(this, &TTessalyDbPropertiesViewModel::QueuedRefreshRoutines),
                        TTaskOption::toIfNotQueued);
    }
}

void TTessalyDbPropertiesViewModel::QueuedRefreshDatabases()
{
    try {
        RefreshDatabases();
    } catch (const std::exception &) {
        // Dropped: the next change or Refresh tries again.
    }
}

void TTessalyDbPropertiesViewModel::QueuedRefreshProperties()
{
    try {
        RefreshProperties();
    } catch (const std::exception &) {
    }
}

void TTessalyDbPropertiesViewModel::QueuedRefreshRoutines()
{
    try {
        RefreshRoutines();
    } catch (const std::exception &) {
    }
}

// --- The database list

void TTessalyDbPropertiesViewModel::RefreshDatabases()
{
    GetProgress()->DoProgress(Localize(QStringLiteral("Refresh database properties")), 0, 0);
    {
        TControlsScope controls({FDbDataSet.get()});
        FDbDataSet->Close();
        FDbList->Clear();
        TDLSQLiteDatabaseExt *database = Connection();
        SetHasDatabase(database && database->Connected());
        if (database && database->Connected()) {
            FSchemaVersion = database->GetSchemaVersionSignature();
            for (const QString &pair : database->GetDatabases()) {
                const qsizetype equals = pair.indexOf(u'=');
                auto item = std::make_unique<TDbListItem>();
                item->FDatabase = pair.left(equals);
                item->FFileName = equals < 0 ? QString() : pair.mid(equals + 1);
                item->FStatus = StatusText(*database, item->FDatabase);
                item->FFileSize = item->FFileName.isEmpty()
                                      ? 0
                                      : std::max<std::int64_t>(0, FileTools::GetFileSize64(item->FFileName));
                item->FTables = CountSchemaObjects(item->FDatabase, QStringLiteral("table"));
                item->FViews = CountSchemaObjects(item->FDatabase, QStringLiteral("view"));
                item->FIndexes = CountSchemaObjects(item->FDatabase, QStringLiteral("index"));
                item->FTriggers = CountSchemaObjects(item->FDatabase, QStringLiteral("trigger"));
                FDbList->Add(item.release());
            }
        } else {
            FSchemaVersion.clear();
        }
        FDbDataSet->ApplyViewModel(nullptr);
        FDbDataSet->Open();
    }
    // An empty list fires no scroll: the property lists still follow.
    QueueRefreshProperties();
    GetProgress()->DoProgress(Localize(QStringLiteral("Finished refreshing database properties")), 0, 0);
}

int TTessalyDbPropertiesViewModel::CountSchemaObjects(const QString &ADatabase, const QString &AType)
{
    const QString table = ADatabase.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0
                              ? QStringLiteral("sqlite_temp_master")
                              : QuoteIdentifierAlways(ADatabase) + QStringLiteral(".sqlite_master");
    try {
        bool isNumber = false;
        const int count = Connection()
                              ->GetStringValue(QStringLiteral("select count(*) from ") + table +
                                               QStringLiteral(" where [type] = '") + AType + u'\'')
                              .toInt(&isNumber);
        return isNumber ? count : 0;
    } catch (const std::exception &) {
        ApplicationErrors::ShowError(std::current_exception());
        return 0;
    }
}

QString TTessalyDbPropertiesViewModel::SelectedDatabase() const
{
    if (FDbDataSet->Active() && FDbDataSet->RecordCount() > 0) {
        const QString name = FDbDataSet->FieldByName(QStringLiteral("Database"))->AsString();
        if (!name.isEmpty()) {
            return name;
        }
    }
    return QStringLiteral("main");
}

QString TTessalyDbPropertiesViewModel::PragmaStatement(const QString &APragma) const
{
    return QStringLiteral("pragma ") + QuoteIdentifier(SelectedDatabase()) + u'.' + APragma;
}

// --- The pragma lists

void TTessalyDbPropertiesViewModel::RefreshProperties()
{
    const int dbRecNo = FDbPropertiesDataSet->Active() ? FDbPropertiesDataSet->RecNo() : 0;
    const int libRecNo = FLibPropertiesDataSet->Active() ? FLibPropertiesDataSet->RecNo() : 0;
    TControlsScope controls({FDbPropertiesDataSet.get(), FLibPropertiesDataSet.get()});
    FDbPropertiesDataSet->Close();
    FLibPropertiesDataSet->Close();
    FDbPropertiesList->Clear();
    FLibPropertiesList->Clear();
    QString autoVacuum;
    QString journalMode;
    TDLSQLiteDatabaseExt *database = Connection();
    if (database && database->Connected()) {
        const QString schema = SelectedDatabase();
        const bool pendingHere = FPendingConnection == database;
        TSQLitePragmaOptions &pragmas = database->Pragmas();
        for (int i = 0; i < pragmas.Count(); ++i) {
            TSQLitePragmaOption *pragma = pragmas.Items(i);
            const bool library = pragma->PragmaCategory() != TPragmaCategory::pcDatabase;
            auto item = std::make_unique<TPragmaProperty>();
            item->FName = pragma->Name();
            item->FValue = pragma->GetValue(schema);
            if (item->FName.compare(QLatin1String("auto_vacuum"), Qt::CaseInsensitive) == 0) {
                autoVacuum = item->FValue;
            } else if (item->FName.compare(QLatin1String("journal_mode"), Qt::CaseInsensitive) == 0) {
                journalMode = item->FValue;
            }
            if (pendingHere) {
                const QString key = PendingKey(library, schema, item->FName);
                for (const TPendingEdit &edit : FPending) {
                    if (PendingKey(edit.Library, edit.Database, edit.Name) == key) {
                        item->FValue = edit.Value;
                        item->FModified = true;
                    }
                }
            }
            (library ? FLibPropertiesList : FDbPropertiesList)->Add(item.release());
        }
    }
    SetCanIncrementalVacuum(autoVacuum.compare(QLatin1String("incremental"), Qt::CaseInsensitive) == 0);
    SetCanCheckpoint(journalMode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0);
    for (auto [dataSet, recNo] :
         {std::pair{FDbPropertiesDataSet.get(), dbRecNo}, {FLibPropertiesDataSet.get(), libRecNo}}) {
        dataSet->ApplyViewModel(nullptr);
        dataSet->Open();
        if (recNo > 0 && recNo <= dataSet->RecordCount()) {
            dataSet->SetRecNo(recNo);
        }
    }
}

void TTessalyDbPropertiesViewModel::EditDbProperties(QObject *)
{
    EditProperty(*FDbPropertiesDataSet, false);
}

void TTessalyDbPropertiesViewModel::EditLibProperties(QObject *)
{
    EditProperty(*FLibPropertiesDataSet, true);
}

void TTessalyDbPropertiesViewModel::EditProperty(TDLObjectDataSet &ADataSet, bool ALibrary)
{
    TDLSQLiteDatabaseExt *database = Connection();
    if (!database || database->Status() != TDatabaseStatus::dsConnected || !ADataSet.Active() ||
        ADataSet.RecordCount() == 0) {
        return;
    }
    const QString name = ADataSet.FieldByName(QStringLiteral("Name"))->AsString();
    const QString value = ADataSet.FieldByName(QStringLiteral("Value"))->AsString();
    TSQLitePragmaOption *pragma = database->GetPragmaByName(name);
    if (pragma && pragma->Writable() && !IsGuardedPragma(name)) {
        QString text = value;
        GetService<ITextInputDialog>()->ShowTextInput(Localize(QStringLiteral("Modify")) + u' ' + name, name + u':',
                                                      pragma->Values(), text);
        if (text == value) {
            return;
        }
        // One pending edit per pragma and database: a second edit replaces the first.
        const QString schema = SelectedDatabase();
        const QString key = PendingKey(ALibrary, schema, name);
        std::erase_if(FPending, [&](const TPendingEdit &AEdit) {
            return PendingKey(AEdit.Library, AEdit.Database, AEdit.Name) == key;
        });
        FPending.push_back({ALibrary, schema, name, text});
        FPendingConnection = database;
        auto *item = qobject_cast<TPragmaProperty *>(ADataSet.Current());
        Q_ASSERT(item && "a pragma row stands for a pragma item");
        item->FValue = text;
        item->FModified = true;
        ADataSet.RefreshObject(item);
        SetModified(true);
        return;
    }
    QString shown = value;
    if (pragma && pragma->PragmaType() == TPragmaType::ptList) {
        shown.replace(QStringLiteral(", "), QStringLiteral("\n"));
    }
    if (FTextViewer) {
        FTextViewer(name, shown);
    }
}

void TTessalyDbPropertiesViewModel::WritePending(TDLSQLiteDatabase &ADatabase)
{
    while (!FPending.empty()) {
        const TPendingEdit edit = FPending.front();
        TSQLitePragmaOption *pragma = ADatabase.GetPragmaByName(edit.Name);
        if (!pragma || IsGuardedPragma(edit.Name)) {
            throw ADatabase.CreateError(
                TextFormat::Format(Localize(QStringLiteral("Pragma %s is read-only")), {edit.Name}), false);
        }
        // SetValue writes a literal made from the pragma's own type, never the text as typed.
        pragma->SetValue(edit.Database, edit.Value);
        FPending.erase(FPending.begin());
    }
}

void TTessalyDbPropertiesViewModel::Apply(QObject *)
{
    TDLSQLiteDatabaseExt *database = Connection();
    if (database && database->Connected() && FPendingConnection == database) {
        WritePending(*database);
    }
    RefreshProperties();
    if (FPending.empty()) {
        FPendingConnection = nullptr;
        SetModified(false);
    }
}

void TTessalyDbPropertiesViewModel::Cancel(QObject *)
{
    FPending.clear();
    FPendingConnection = nullptr;
    RefreshProperties();
    SetModified(false);
}

void TTessalyDbPropertiesViewModel::SettlePendingOf(TDLSQLiteDatabase *APrevious)
{
    if (APrevious && APrevious->Connected()) {
        const QString prompt = TextFormat::Format(
            Localize(QStringLiteral("The changed properties of %s were not applied.\r\n\r\nApply them now?")),
            {APrevious->FileName()});
        const int answer = GetOptionDialog()->GetOption(
            Localize(QStringLiteral("Database properties")), prompt,
            {Localize(QStringLiteral("Apply")), Localize(QStringLiteral("Discard"))}, 0, 1);
        if (answer == 0) {
            try {
                WritePending(*APrevious);
            } catch (const std::exception &) {
                ApplicationErrors::ShowError(std::current_exception());
            }
        }
    }
    FPending.clear();
    FPendingConnection = nullptr;
    SetModified(false);
}

// --- Functions, collations and modules

bool TTessalyDbPropertiesViewModel::RoutinesOpen() const
{
    return FFunctionsDataSet->Active() || FCollationsDataSet->Active() || FModulesDataSet->Active();
}

void TTessalyDbPropertiesViewModel::RefreshRoutines(QObject *)
{
    TDLSQLiteDatabaseExt *database = Connection();
    if (database && !database->Connected()) {
        database = nullptr;
    }
    TControlsScope controls({FFunctionsDataSet.get(), FCollationsDataSet.get(), FModulesDataSet.get()});
    for (TDLObjectDataSet *dataSet : {FFunctionsDataSet.get(), FCollationsDataSet.get(), FModulesDataSet.get()}) {
        dataSet->Close();
    }
    FFunctionsList->Clear();
    FCollationsList->Clear();
    FModulesList->Clear();
    TSQLiteLibraryCapabilities capabilities;
    if (database) {
        capabilities = database->Capabilities();
        TSQLiteRoutineList routines;
        database->GetRoutines(routines);
        // Grouped by kind, ordered by name within a kind.
        QMultiMap<QString, TSQLiteRoutine *> sorted;
        for (int i = 0; i < routines.Count(); ++i) {
            TSQLiteRoutine *routine = routines.Items(i);
            sorted.insert(QString::number(int(routine->Kind)) + u'/' + routine->Name.toLower(), routine);
        }
        for (TSQLiteRoutine *routine : sorted) {
            if (routine->Kind == TSQLiteRoutineKind::rkCollation || routine->Kind == TSQLiteRoutineKind::rkModule) {
                auto item = std::make_unique<TSQLiteNameItem>();
                item->FName = routine->Name;
                (routine->Kind == TSQLiteRoutineKind::rkCollation ? FCollationsList : FModulesList)
                    ->Add(item.release());
                continue;
            }
            auto item = std::make_unique<TSQLiteRoutineItem>();
            item->FKind = KindText(routine->Kind);
            item->FName = routine->Name;
            item->FArguments = routine->ArgCountText();
            item->FEncoding = routine->Encoding;
            item->FBuiltIn = routine->BuiltIn;
            item->FDeterministic = routine->Deterministic();
            item->FDirectOnly = routine->DirectOnly();
            FFunctionsList->Add(item.release());
        }
    }
    FFunctionsDataSet->ApplyViewModel(nullptr);
    const std::pair<const char *, bool> optional[] = {
        {"Arguments", capabilities.Contains(TSQLiteLibraryCapability::lcFunctionListArgCount)},
        {"Encoding", capabilities.Contains(TSQLiteLibraryCapability::lcFunctionListEncoding)},
        {"BuiltIn", capabilities.Contains(TSQLiteLibraryCapability::lcFunctionListBuiltin)},
        {"Deterministic", capabilities.Contains(TSQLiteLibraryCapability::lcFunctionListFlags)},
        {"DirectOnly", capabilities.Contains(TSQLiteLibraryCapability::lcFunctionListFlags)}};
    FFunctionsDataSet->Open();
    for (const auto &[field, visible] : optional) {
        if (TField *column = FFunctionsDataSet->FindField(QString::fromLatin1(field))) {
            column->SetVisible(visible);
        }
    }
    for (TDLObjectDataSet *dataSet : {FCollationsDataSet.get(), FModulesDataSet.get()}) {
        dataSet->ApplyViewModel(nullptr);
        dataSet->Open();
    }
}

// --- Refresh and change tracking

void TTessalyDbPropertiesViewModel::Refresh(QObject *)
{
    // From the menus the refreshed lists come to the front, where they can be seen.
    SetSelected(true);
    if (FMetadata && Connection()) {
        FMetadata->Refresh();
    }
    RefreshDatabases();
    if (RoutinesOpen()) {
        RefreshRoutines();
    }
}

void TTessalyDbPropertiesViewModel::CheckSchemaVersion()
{
    TDLSQLiteDatabaseExt *database = Connection();
    if (database && database->Connected() && database->GetSchemaVersionSignature() != FSchemaVersion) {
        QueueRefreshDatabases();
    }
}

void TTessalyDbPropertiesViewModel::MetadataChange(QObject *ASender)
{
    if (ASender != nullptr && ASender == FMetadata) {
        CheckSchemaVersion();
    }
}

void TTessalyDbPropertiesViewModel::AfterExecuteSQL(QObject *, const QString &ASQL)
{
    const QString sql = ASQL.toLower();
    if (sql.contains(QLatin1String("icu_load_collation")) || sql.contains(QLatin1String("attach")) ||
        sql.contains(QLatin1String("detach"))) {
        CheckSchemaVersion();
    }
}

// --- Maintenance commands

void TTessalyDbPropertiesViewModel::RunCommand(void (TDbMaintenanceCommands::*ACommand)(QObject *), QObject *ASender)
{
    if (!Connection()) {
        return;
    }
    FCommands->SetMetadata(FMetadata);
    FCommands->SetSelectedDatabase(SelectedDatabase());
    // Sizes, free pages and the journal mode may have changed, also when the command failed.
    struct TRefreshAfter {
        TTessalyDbPropertiesViewModel &Model;
        ~TRefreshAfter() { Model.QueueRefreshDatabases(); }
    } refresh{*this};
    ((*FCommands).*ACommand)(ASender);
}

void TTessalyDbPropertiesViewModel::IntegrityCheck(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::IntegrityCheck, ASender);
}

void TTessalyDbPropertiesViewModel::Vacuum(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Vacuum, ASender);
}

void TTessalyDbPropertiesViewModel::VacuumInto(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::VacuumInto, ASender);
}

void TTessalyDbPropertiesViewModel::Reindex(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Reindex, ASender);
}

void TTessalyDbPropertiesViewModel::Analyze(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Analyze, ASender);
}

void TTessalyDbPropertiesViewModel::Optimize(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Optimize, ASender);
}

void TTessalyDbPropertiesViewModel::IncrementalVacuum(QObject *ASender)
{
    if (FCanIncrementalVacuum) {
        RunCommand(&TDbMaintenanceCommands::IncrementalVacuum, ASender);
    }
}

void TTessalyDbPropertiesViewModel::CheckpointPassive(QObject *ASender)
{
    if (FCanCheckpoint) {
        RunCommand(&TDbMaintenanceCommands::CheckpointPassive, ASender);
    }
}

void TTessalyDbPropertiesViewModel::CheckpointFull(QObject *ASender)
{
    if (FCanCheckpoint) {
        RunCommand(&TDbMaintenanceCommands::CheckpointFull, ASender);
    }
}

void TTessalyDbPropertiesViewModel::CheckpointRestart(QObject *ASender)
{
    if (FCanCheckpoint) {
        RunCommand(&TDbMaintenanceCommands::CheckpointRestart, ASender);
    }
}

void TTessalyDbPropertiesViewModel::CheckpointTruncate(QObject *ASender)
{
    if (FCanCheckpoint) {
        RunCommand(&TDbMaintenanceCommands::CheckpointTruncate, ASender);
    }
}

void TTessalyDbPropertiesViewModel::Backup(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Backup, ASender);
}

void TTessalyDbPropertiesViewModel::Repair(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Repair, ASender);
}

void TTessalyDbPropertiesViewModel::Recover(QObject *ASender)
{
    RunCommand(&TDbMaintenanceCommands::Recover, ASender);
}

namespace DbPropertiesViewModel {

void RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TDbListItemViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TPragmaPropertyViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TSQLiteRoutineItemViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TSQLiteNameItemViewModel>();
}

} // namespace DbPropertiesViewModel
