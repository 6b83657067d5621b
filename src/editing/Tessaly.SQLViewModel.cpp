// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.SQLViewModel.h"

#include "editing/Tessaly.SQLScript.h"

#include "shell/settings/Tessaly.BaseSettings.h"
#include "shell/tools/Tessaly.GridTools.h"
#include "shell/tools/Tessaly.Tools.h"
#include "ui/dialogs/Korrin.Dialogs.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "sqlite/DataSetFieldRebuild.h"
#include "sqlite/Korrin.SQLite3.BusyAnswer.h"
#include "sqlite/Korrin.SQLite3.DatabaseSupport.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Types.h"
#include "sqlite/SQLiteStatement.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "dataset/DataParams.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Services.h"
#include "system/MainThreadBusy.h"
#include "system/Tessaly.BaseSettings.Intf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int SQLiteInterrupt = 9;
// How often the loop gets through while a run is prepared.
constexpr int PreparePumpMs = 10;
// A script from this many characters on is cut for long enough to be seen.
constexpr qsizetype LongScriptChars = 64 * 1024;
const QString Untitled = QStringLiteral("<Untitled>");

std::function<TTessalySQLViewModel::TActiveForm(const TTessalySQLViewModel &)> &ActiveFormProbe()
{
    static std::function<TTessalySQLViewModel::TActiveForm(const TTessalySQLViewModel &)> probe;
    return probe;
}

bool IsEscapePress(QEvent *AEvent)
{
    return AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape;
}

bool IsEscapeKey(QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    return (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
           static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape;
}

// Escape stops the statement its tab runs.
class TStopKeyFilter : public QObject {
public:
    explicit TStopKeyFilter(TTessalySQLViewModel &AModel) : FModel(AModel)
    {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            app->installEventFilter(this);
        }
    }
    ~TStopKeyFilter() override
    {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            app->removeEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        // Only while the script is cut or a statement steps: the parameter prompt
        // and the error box of the run take their own Escape.
        const TMainThreadBusy &busy = TMainThreadBusy::Instance();
        if (IsEscapePress(AEvent) && (busy.IsBusy(FModel.DataSet()->Database()) || busy.IsBusy(&FModel))) {
            FModel.QueryAborted(nullptr);
            return true;
        }
        return false;
    }

private:
    TTessalySQLViewModel &FModel;
};

// Work the user did not ask for (the automatic refresh) while it lives: the
// first key the busy window would refuse stops it through AStop, and every key
// is held and then posted, once the work has ended, to the widget it was
// typed into, in the order typed; a key press posted so goes through the
// window's shortcuts first, as the user's own does. Main thread.
class TYieldToKeys {
public:
    explicit TYieldToKeys(std::function<void()> AStop) : FStop(std::move(AStop))
    {
        TMainThreadBusy::Instance().SetEscapeTest([this](QEvent *AEvent) { return Hold(AEvent); });
    }
    ~TYieldToKeys()
    {
        TMainThreadBusy::Instance().SetEscapeTest(&IsEscapeKey);
        for (THeld &held : FHeld) {
            if (held.Receiver) {
                QCoreApplication::postEvent(held.Receiver, held.Event.release());
            }
        }
    }
    TYieldToKeys(const TYieldToKeys &) = delete;
    TYieldToKeys &operator=(const TYieldToKeys &) = delete;

private:
    // The busy window's test of a key it refuses: false keeps it from the widget.
    bool Hold(QEvent *AEvent)
    {
        if (!FStopped) {
            FStopped = true;
            FStop();
        }
        if (AEvent->type() == QEvent::ShortcutOverride) {
            // Taken for now: the key comes on as a press, held below, whose
            // replay tries the shortcuts.
            AEvent->accept();
        } else if (QWidget *focus = QApplication::focusWidget()) {
            FHeld.push_back({focus, std::unique_ptr<QEvent>(AEvent->clone())});
        }
        return false;
    }

    struct THeld {
        QPointer<QWidget> Receiver;
        std::unique_ptr<QEvent> Event;
    };
    std::function<void()> FStop;
    std::vector<THeld> FHeld;
    bool FStopped = false;
};

} // namespace

// The life of one run: started and stopped events, the running flag, Escape.
class TTessalySQLViewModel::TRun {
public:
    explicit TRun(TTessalySQLViewModel &AModel) : FModel(AModel), FStopKeys(AModel)
    {
        FModel.FRunning = true;
        FModel.FQueryAborted = false;
        FModel.FOnQueryStarted(&FModel);
    }
    ~TRun()
    {
        FModel.FRunning = false;
        // A result shown is watched for other connections' changes.
        FModel.FWatch->Wake();
        FModel.FOnQueryStopped(&FModel);
    }
    TRun(const TRun &) = delete;
    TRun &operator=(const TRun &) = delete;

private:
    TTessalySQLViewModel &FModel;
    TStopKeyFilter FStopKeys;
};

TTessalyBaseSettings *TTessalySQLViewModel::BaseSettings()
{
    return dynamic_cast<TTessalyBaseSettings *>(TryGetService<ITessalyBaseSettings>().get());
}

bool TTessalySQLViewModel::AutoRefreshData()
{
    TTessalyBaseSettings *settings = BaseSettings();
    return settings && settings->AutoRefreshData();
}

TTessalySQLViewModel::TTessalySQLViewModel(QObject *AMainViewModel)
    : FMainViewModel(AMainViewModel), FQuery(std::make_unique<TDLQuery>()), FAsync(CreateAsync())
{
    SetTitle(QStringLiteral("SQL"));
    FQuery->SetKeysetPaging(true);
    UpdateCaption();
    FWatch =
        std::make_unique<TRepeatWhileWork>(*FAsync, TThreadBoolFunction(this, &TTessalySQLViewModel::WatchTick), 100);
    if (auto *main = dynamic_cast<TNotifyPropertyChanged *>(AMainViewModel)) {
        main->AddObserver({this, &TTessalySQLViewModel::MainViewModelChanged});
        FollowCurrentMetadata();
    }
}

TTessalySQLViewModel::~TTessalySQLViewModel()
{
    if (auto *main = dynamic_cast<TNotifyPropertyChanged *>(FMainViewModel.data())) {
        main->RemoveObserver({this, &TTessalySQLViewModel::MainViewModelChanged});
    }
    FAsync->SetActive(false);
    FWatch.reset();
    FAsync.reset();
}

bool TTessalySQLViewModel::WatchTick()
{
    if (Selected() && !FRunning) {
        try {
            if (FRefreshWaiting && ActiveForm() == TActiveForm::afMain) {
                RefreshResult();
            } else {
                CheckAutoRefresh();
            }
        } catch (...) {
            // The watch goes on; a failed check is tried again at the next tick.
            return true;
        }
    }
    return FRefreshWaiting || QueryBrowsing();
}

void TTessalySQLViewModel::MainViewModelChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName == u"CurrentMetadata") {
        FollowCurrentMetadata();
    }
}

// The tab works on the database current in the main window.
void TTessalySQLViewModel::FollowCurrentMetadata()
{
    if (FMainViewModel) {
        SetMetadata(qobject_cast<TDLSQLiteMetadata *>(FMainViewModel->property("CurrentMetadata").value<QObject *>()));
    }
}

TDataSet *TTessalySQLViewModel::Query() const
{
    return FQuery.get();
}

// --- properties ------------------------------------------------------------------

void TTessalySQLViewModel::SetSQL(const QString &AValue)
{
    if (FSQL == AValue) {
        return;
    }
    FSQL = AValue;
    NotifyPropertyChanged(QStringLiteral("SQL"));
    SetSaved(FFileName.trimmed().isEmpty() && FSQL.trimmed().isEmpty());
    if (FSelectedSQL.isEmpty()) {
        SetSelectedSQL(FSQL);
    }
    UpdateCaption();
}

void TTessalySQLViewModel::SetSelectedSQL(const QString &AValue)
{
    Change(FSelectedSQL, AValue, "SelectedSQL");
}

void TTessalySQLViewModel::SetCurrentSQLLine(const QString &AValue)
{
    Change(FCurrentSQLLine, AValue, "CurrentSQLLine");
}

void TTessalySQLViewModel::SetMetadata(TDLSQLiteMetadata *AValue)
{
    if (FMetadata == AValue) {
        return;
    }
    FMetadata = AValue;
    if (AValue && AValue->Database() && AValue->Database()->Connected()) {
        try {
            NoteDatabaseState(*AValue->Database());
        } catch (const std::exception &) {
            // Unknown state: the first check re-runs the result.
            FLastSchemaVersion.clear();
        }
    }
    NotifyPropertyChanged(QStringLiteral("Metadata"));
    ClearStatus();
}

void TTessalySQLViewModel::SetShowImages(bool AValue)
{
    if (FShowImages == AValue) {
        return;
    }
    FShowImages = AValue;
    NotifyPropertyChanged(QStringLiteral("ShowImages"));
    if (QueryBrowsing()) {
        try {
            RefreshResult();
        } catch (const std::exception &) {
            FQuery->Close();
        }
    }
}

void TTessalySQLViewModel::SetNumTimeType(StorageSettings::TNumTimeType AValue)
{
    if (Change(FNumTimeType, AValue, "NumTimeType") && QueryBrowsing()) {
        ScheduleRefresh();
    }
}

void TTessalySQLViewModel::SetBooleanValues(const QString &AValue)
{
    if (Change(FBooleanValues, AValue, "BooleanValues") && QueryBrowsing()) {
        ScheduleRefresh();
    }
}

void TTessalySQLViewModel::SetMaxBlobSize(int AValue)
{
    if (Change(FMaxBlobSize, AValue, "MaxBlobSize") && QueryBrowsing()) {
        ScheduleRefresh();
    }
}

void TTessalySQLViewModel::SetFileName(const QString &AValue)
{
    if (Change(FFileName, AValue, "FileName")) {
        UpdateCaption();
    }
}

void TTessalySQLViewModel::SetFileNameCaption(const QString &AValue)
{
    Change(FFileNameCaption, AValue, "FileNameCaption");
}

void TTessalySQLViewModel::SetFileNameHint(const QString &AValue)
{
    Change(FFileNameHint, AValue, "FileNameHint");
}

void TTessalySQLViewModel::SetSaved(bool AValue)
{
    if (Change(FSaved, AValue, "Saved")) {
        UpdateCaption();
    }
}

void TTessalySQLViewModel::SetQueryStatus(const QString &AValue)
{
    Change(FQueryStatus, AValue, "QueryStatus");
}

void TTessalySQLViewModel::SetRecordNumberStatus(const QString &AValue)
{
    Change(FRecordNumberStatus, AValue, "RecordNumberStatus");
}

void TTessalySQLViewModel::SetRowsAffectedStatus(const QString &AValue)
{
    Change(FRowsAffectedStatus, AValue, "RowsAffectedStatus");
}

void TTessalySQLViewModel::SetShowRecordNumbers(bool AValue)
{
    if (FShowRecordNumbers == AValue) {
        return;
    }
    FShowRecordNumbers = AValue;
    NotifyPropertyChanged(QStringLiteral("ShowRecordNumbers"));
    if (QueryBrowsing()) {
        RefreshResult();
    }
}

bool TTessalySQLViewModel::ShowRecordCount() const
{
    return FQuery->RecordCounting();
}

void TTessalySQLViewModel::SetShowRecordCount(bool AValue)
{
    if (FQuery->RecordCounting() != AValue) {
        FQuery->SetRecordCounting(AValue);
        NotifyPropertyChanged(QStringLiteral("ShowRecordCount"));
    }
}

void TTessalySQLViewModel::SetEncoding(std::unique_ptr<TEncoding> AValue)
{
    FEncoding = std::move(AValue);
}

void TTessalySQLViewModel::SetSelected(bool AValue)
{
    TViewModel::SetSelected(AValue);
    ClearStatus();
}

void TTessalySQLViewModel::ClearStatus()
{
    SetQueryStatus(QString());
    SetRecordNumberStatus(QString());
    SetRowsAffectedStatus(QString());
}

void TTessalySQLViewModel::UpdateCaption()
{
    QString caption = FFileName.isEmpty() ? Untitled : QFileInfo(FFileName).fileName();
    QString hint = FFileName;
    if (!FSaved) {
        caption.prepend(u'*');
        if (!hint.isEmpty()) {
            hint.prepend(u'*');
        }
    }
    SetFileNameCaption(caption);
    SetFileNameHint(hint);
    SetTitle(caption);
}

// --- commands --------------------------------------------------------------------

void TTessalySQLViewModel::FetchSQL() const
{
    if (FFetching || !FOnFetchSQL.IsAssigned()) {
        return;
    }
    FFetching = true;
    const struct TReset {
        bool &Flag;
        ~TReset() { Flag = false; }
    } reset{FFetching};
    FOnFetchSQL(const_cast<TTessalySQLViewModel *>(this));
}

void TTessalySQLViewModel::ExecuteSQL()
{
    Execute(SelectedSQL());
}

void TTessalySQLViewModel::ExecuteSQLCurrentLine()
{
    Execute(CurrentSQLLine());
}

void TTessalySQLViewModel::ExecuteSQLCurrentStatement()
{
    Execute(GetCurrentSQLStatement());
}

QString TTessalySQLViewModel::CurrentStatement()
{
    // SelectedSQL is the whole text when nothing is selected.
    const QString selected = SelectedSQL();
    if (selected != SQL() && !selected.trimmed().isEmpty()) {
        return selected;
    }
    const QString statement = GetCurrentSQLStatement();
    return statement.trimmed().isEmpty() ? selected : statement;
}

QString TTessalySQLViewModel::GetCurrentSQLStatement()
{
    QString statement;
    FOnGetCurrentSQLStatement(this, statement);
    return statement;
}

void TTessalySQLViewModel::ExplainQueryPlan()
{
    FOnExplainQueryPlan(this);
}

void TTessalySQLViewModel::ShowSQLResults()
{
    FOnShowSQLResults(this);
}

void TTessalySQLViewModel::FormatSQL()
{
    SetSQL(FormatSQLScript(SQL()));
}

void TTessalySQLViewModel::QueryAborted(QObject *)
{
    FQueryAborted = true;
    if ((FRunning || FRefreshing) && FQuery->Database()) {
        FQuery->Database()->Interrupt();
    }
}

void TTessalySQLViewModel::TypeMappingsChanged(QObject *)
{
    if (QueryBrowsing()) {
        ScheduleRefresh();
    }
}

void TTessalySQLViewModel::DropFile(QObject *, const QString &AFileName)
{
    Open(AFileName);
}

// --- running ---------------------------------------------------------------------

void TTessalySQLViewModel::Execute(const QString &AText)
{
    if (FRunning) {
        return;
    }
    TRun run(*this);
    const bool blank = std::all_of(AText.cbegin(), AText.cend(), [](QChar AChar) { return AChar.isSpace(); });
    if (blank || !FMetadata || !FMetadata->Database()) {
        return;
    }
    TDLSQLiteMetadata &metadata = *FMetadata;
    TDLSQLiteDatabase &database = *metadata.Database();
    metadata.BeginUpdate();
    SetQueryStatus(QStringLiteral("Executing query..."));
    FTimer.Start();
    const qint64 before = database.GetTotalChanges();
    bool interrupted = false;
    bool resultOpened = false;
    const std::function<void()> finish = [&] {
        // The result's own flag is that of the last result read, which a run without one keeps.
        ShowQueryTime(interrupted || FQueryAborted || (resultOpened && FQuery->Aborted()), FTimer.Total());
        const qint64 after = database.GetTotalChanges();
        const qint64 difference = after - before;
        SetRowsAffectedStatus((difference == 1 ? QStringLiteral("%1 row affected, %2 total")
                                               : QStringLiteral("%1 rows affected, %2 total"))
                                  .arg(difference)
                                  .arg(after));
        if (resultOpened && FQuery->Active()) {
            try {
                NoteDatabaseState(database);
            } catch (const std::exception &) {
                FLastSchemaVersion.clear();
            }
        }
        metadata.EndUpdate();
    };
    // Whatever way the run ends, the result's read ends with it.
    const auto endResultStructure = qScopeGuard([this] { FResultStructure.reset(); });
    // The statuses and the end of the metadata update also come when an error
    // leaves the run; then the error in flight is the one reported.
    struct TFinish {
        const std::function<void()> &Finish;
        bool Done = false;
        void Run()
        {
            Done = true;
            Finish();
        }
        ~TFinish()
        {
            if (!Done) {
                try {
                    Finish();
                } catch (...) {
                }
            }
        }
    } finishing{finish};
    FQuery->SetDatabase(&database);
    QStringList items;
    qsizetype resultItem = -1;
    TParams runParams;
    bool stop = false;
    int current = -1;
    // The whole script is one run of the connection: between its statements,
    // however short each is, the window repaints and Stop gets through.
    const TDLSQLiteDatabase::TStepRunScope steps(database);
    auto *progress = dynamic_cast<IOperationProgress *>(FOperationProgress.data());
    // A Stop on the panel (or one just before the run) ends the script there.
    const auto stopped = [&] {
        FQueryAborted = FQueryAborted || (progress && progress->Cancelled());
        return FQueryAborted;
    };
    try {
        // Ends before an error is shown: the panel hides, the error box takes the input.
        std::optional<TMainThreadBusy::TOperation> operation;
        if (progress) {
            operation.emplace(progress, QStringLiteral("Executing query..."));
        }
        // Begun before the script is cut: a long one takes a while, and the panel and Stop are there from the start.
        PrepareRun(AText, database, stopped, items, resultItem);
        for (qsizetype i = 0; i < items.size() && !stopped() && !stop; ++i) {
            current = int(i);
            // Anything after the result runs with nothing held.
            FResultStructure.reset();
            if (SQLScript::IsSQLStatement(items[i])) {
                ExecuteStatement(items[i], runParams, stop, i == resultItem);
                resultOpened = resultOpened || i == resultItem;
            } else {
                SQLScript::ExecuteExtendedStatement(items[i], runParams);
            }
        }
        // A result whose reading was stopped keeps the rows read so far.
        stopped();
    } catch (const ESQLiteException &error) {
        FResultStructure.reset();
        ReportErrorPosition(error, AText, current, items);
        interrupted = error.GetParam(QStringLiteral("ErrorCode")).toInt() == SQLiteInterrupt;
        if (!interrupted && !FQueryAborted) {
            ShowError(error.Message());
        }
    } catch (const ESQLUserError &error) {
        FResultStructure.reset();
        ShowError(error.Message());
    }
    finishing.Run();
}

void TTessalySQLViewModel::PrepareRun(const QString &AText, TDLSQLiteDatabase &ADatabase,
                                      const std::function<bool()> &AStopped, QStringList &AItems, qsizetype &AResult)
{
    // Busy as while a statement steps: input reaches only Stop and Escape, deferred calls wait.
    const TMainThreadBusy::TScope busy(this);
    TMainThreadBusy &loop = TMainThreadBusy::Instance();
    // A long script takes a while to cut: the window shows at once that its run began.
    if (AText.size() >= LongScriptChars) {
        loop.PumpEvents();
        if (AStopped()) {
            return;
        }
    }
    // A script of many statements takes long to cut: it is cut beside the loop,
    // which keeps the window painted and Stop within reach meanwhile. A short one
    // is cut here: a thread of its own would cost more than the cutting, and on a
    // busy machine wait for a core.
    SQLScript::TRunItems run;
    if (AText.size() < LongScriptChars) {
        run = SQLScript::RunItems(AText);
    } else {
        std::future<SQLScript::TRunItems> cutting =
            std::async(std::launch::async, [AText] { return SQLScript::RunItems(AText); });
        while (cutting.wait_for(std::chrono::milliseconds(PreparePumpMs)) != std::future_status::ready) {
            loop.PumpEvents();
        }
        run = cutting.get();
    }
    AItems = std::move(run.Items);
    // Only the last item that returns rows is the result: asked from the end, one by one.
    QElapsedTimer sincePump;
    sincePump.start();
    for (auto it = run.RowCandidates.crbegin(); it != run.RowCandidates.crend() && AResult < 0; ++it) {
        if (AStopped()) {
            return;
        }
        try {
            if (ADatabase.HasSQLCursor(AItems.at(*it))) {
                AResult = *it;
            }
        } catch (const ESQLiteException &) {
            // It may prepare only once the statements before it ran: not the result.
        }
        if (sincePump.elapsed() >= PreparePumpMs) {
            loop.PumpEvents();
            sincePump.restart();
        }
    }
}

void TTessalySQLViewModel::ExecuteStatement(const QString &AItem, const TParams &ARunParams, bool &AStop,
                                            bool AIsResult)
{
    TDLSQLiteDatabase &database = *FQuery->Database();
    // A result's parameters, fields, open and the run's end are answered under one
    // reading of the schema versions; no read is held while a parameter is asked for.
    if (AIsResult && !FResultStructure) {
        FResultStructure.emplace(&database);
    }
    TParams params;
    database.CreateParams(AItem, params);
    for (int i = 0; i < params.Count(); ++i) {
        TParam &param = params.Items(i);
        for (const TParam &given : ARunParams) {
            if (given.Name() == param.Name()) {
                param.SetDataType(given.DataType());
                param.SetValue(given.Value());
            }
        }
    }
    // Parsed only when a value is missing: a long script's statements mostly have none.
    std::optional<bool> explain;
    for (int i = 0; i < params.Count(); ++i) {
        TParam &param = params.Items(i);
        if (param.Bound()) {
            continue;
        }
        if (!explain) {
            explain = TSQLiteParser::GetParser(AItem)->IsExplainSQL();
        }
        if (*explain) {
            // A plan needs no values: the parameter stays NULL.
            param.SetValue(Variant::Null());
            continue;
        }
        const QString name = param.Name();
        const QString cached = FParamCache.value(name);
        QString value = cached;
        FResultStructure.reset();
        FTimer.Pause();
        const bool accepted = InputQuery(QStringLiteral("Missing parameter value"),
                                         QStringLiteral("Please enter the value for ") + name + QStringLiteral(":"),
                                         value, cached, true, false, true);
        FTimer.Resume();
        if (!accepted) {
            AStop = true;
            return;
        }
        SQLScript::SetParamFromText(value, param);
        FParamCache.insert(name, value);
    }
    if (AIsResult) {
        if (!FResultStructure) {
            FResultStructure.emplace(&database);
        }
        // The grid sees the old result replaced by the new one, not a close and an open.
        TDisabledControlsScope controls(*FQuery);
        FQuery->SetFilterText(QString());
        FQuery->SetFiltered(false);
        FQuery->SetSQL(AItem);
        FQuery->SetParams(params);
        OpenResultDataSet();
    } else {
        database.Execute(AItem, &params);
    }
}

void TTessalySQLViewModel::ReportErrorPosition(const std::exception &AError, const QString &AExecutedSQL, int AItem,
                                               const QStringList &AItems)
{
    const auto *error = dynamic_cast<const ESQLiteException *>(&AError);
    if (!FOnSQLErrorPosition.IsAssigned() || !error || error->ErrorOffset() < 1 || AItem < 0) {
        return;
    }
    // The items are found in order, blanks matching any blanks; three misses in a row end the search.
    int start = 1;
    int misses = 0;
    int found = 0;
    for (int k = 0; k <= AItem && misses < 3; ++k) {
        int mapped = 0, matchStart = 0, matchEnd = 0;
        if (PosIgnoringWhitespace(AExecutedSQL, AItems.at(k), start, mapped, matchStart, matchEnd, 0)) {
            misses = 0;
            start = matchEnd + 1;
            if (k == AItem) {
                found = matchStart;
            }
        } else {
            ++misses;
        }
    }
    if (found < 1) {
        return;
    }
    // The offset counts from the failing statement's own start, which an item of
    // several statements holds further in.
    const QString &item = AItems.at(AItem);
    const QString statement = error->GetParam(QStringLiteral("SQL"));
    const qsizetype within = statement.isEmpty() ? 0 : item.indexOf(statement.trimmed());
    int mapped = 0, matchStart = 0, matchEnd = 0;
    const int offsetInItem = int(std::max<qsizetype>(within, 0)) + error->ErrorOffset() - 1;
    int position = found + offsetInItem;
    if (PosIgnoringWhitespace(AExecutedSQL, item, found, mapped, matchStart, matchEnd, offsetInItem) && mapped > 0) {
        position = mapped;
    }
    FOnSQLErrorPosition(this, AExecutedSQL, position, error->ErrorLength());
}

void TTessalySQLViewModel::ShowError(const QString &AMessage)
{
    FTimer.Pause();
    if (auto dialog = TryGetService<IOptionDialog>()) {
        dialog->GetOption(QStringLiteral("Error"), AMessage, {QStringLiteral("OK")}, 0, 0);
    }
    FTimer.Resume();
}

void TTessalySQLViewModel::ShowQueryTime(bool AAborted, qint64 AMs)
{
    SetQueryStatus((AAborted ? QStringLiteral("Query aborted after ") : QStringLiteral("Query executed in ")) +
                   MillisecondsToStr(AMs));
}

void TTessalySQLViewModel::OpenResultDataSet()
{
    CreateDataSetFields(FQuery.get(), nullptr, QString(), FShowRecordNumbers);
}

// --- automatic re-run ------------------------------------------------------------

TTessalySQLViewModel::TActiveForm TTessalySQLViewModel::ActiveForm() const
{
    if (ActiveFormProbe()) {
        return ActiveFormProbe()(*this);
    }
    QWidget *active = QApplication::activeWindow();
    if (!active) {
        return TActiveForm::afNone;
    }
    if (active->objectName() == u"Settings_Editor") {
        return TActiveForm::afSettings;
    }
    auto *main = qobject_cast<TViewModel *>(FMainViewModel.data());
    auto *mainView = main ? qobject_cast<QWidget *>(main->ViewContainer()) : nullptr;
    return mainView && mainView->window() == active ? TActiveForm::afMain : TActiveForm::afOther;
}

void TTessalySQLViewModel::SetActiveFormProbe(std::function<TActiveForm(const TTessalySQLViewModel &)> AProbe)
{
    ActiveFormProbe() = std::move(AProbe);
}

bool TTessalySQLViewModel::QueryBrowsing() const
{
    return FQuery->Active() && FQuery->State() == TDataSetState::dsBrowse;
}

void TTessalySQLViewModel::NoteDatabaseState(TDLSQLiteDatabase &ADatabase)
{
    FLastSchemaVersion = ADatabase.GetSchemaVersionSignature();
    FLastDataVersion = ADatabase.GetDataVersion();
    FLastChanges = ADatabase.GetTotalChanges();
    FLastRollbacks = ADatabase.RollbackCount();
}

bool TTessalySQLViewModel::DatabaseStateMoved(TDLSQLiteDatabase &ADatabase)
{
    return ADatabase.GetSchemaVersionSignature() != FLastSchemaVersion ||
           ADatabase.GetDataVersion() != FLastDataVersion || ADatabase.GetTotalChanges() != FLastChanges ||
           ADatabase.RollbackCount() != FLastRollbacks;
}

// One statement that returns rows and writes nothing: a re-run must never change
// the database (a checkpoint or a pragma that sets a value returns rows too).
bool TTessalySQLViewModel::ResultRereadable()
{
    TDLSQLiteDatabase *database = FQuery->Database();
    const QString sql = FQuery->SQLText().trimmed();
    if (!database || !database->Connected() || sql.isEmpty()) {
        return false;
    }
    QStringList statements;
    SplitSQLStatements(sql, statements);
    if (statements.size() >= 2) {
        return false;
    }
    // Prepared first: a data change (RETURNING) whose table went must not raise here.
    TStatementGuard statement(database->SQLite3Driver());
    if (database->PrepareStatement(sql, statement.Ref()) != 0 || !statement.Get()) {
        return false;
    }
    return !database->StatementWrites(statement.Get(), sql) && database->HasSQLCursor(sql);
}

void TTessalySQLViewModel::CheckAutoRefresh(bool AAsked)
{
    // A result the user stopped stays as it was left until the user runs it again;
    // writes undone by a rollback are shown undone, with the automatic refresh off too.
    TDLSQLiteDatabase *database = FQuery->Database();
    const bool rolledBack = database && database->Connected() && database->RollbackCount() != FLastRollbacks;
    if (ActiveForm() != TActiveForm::afMain || !(AutoRefreshData() || rolledBack) || FRefreshPending ||
        !QueryBrowsing() || FQueryAborted || FQuery->Aborted() || !database || !database->Connected()) {
        return;
    }
    // Own writes show in the connection's counters; another program's only in the file.
    const bool ownWrites = rolledBack || database->GetTotalChanges() != FLastChanges;
    if (!ownWrites && !AAsked && !FFileGate.Due(*database)) {
        return;
    }
    FFileGate.Read(*database);
    const TQuietStatements quiet(*database);
    if (!ResultRereadable()) {
        return;
    }
    try {
        const TBusyWaitOff noWait(*FQuery->Database());
        if (!DatabaseStateMoved(*FQuery->Database())) {
            return;
        }
    } catch (const ESQLiteException &error) {
        // Another program holds the file: its change is seen at the next check.
        if (!IsBusyAnswer(error)) {
            throw;
        }
        return;
    }
    if (!IsGridEditorActive()) {
        ScheduleRefresh();
    }
}

void TTessalySQLViewModel::MetadataChange(QObject *ASender)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(ASender);
    if (FRefreshPending || !FQuery->Active() || !metadata || metadata->Database() != FQuery->Database() ||
        !QueryBrowsing()) {
        return;
    }
    CheckAutoRefresh(true);
}

void TTessalySQLViewModel::ScheduleRefresh()
{
    FRefreshPending = true;
    FAsync->DoLater(TThreadProcedure(this, &TTessalySQLViewModel::RefreshResult), TTaskOption::toIfNotQueued);
}

void TTessalySQLViewModel::RefreshResult()
{
    const TActiveForm active = ActiveForm();
    if (active != TActiveForm::afMain && active != TActiveForm::afSettings) {
        // Kept pending: the watch runs it once the main window is active again.
        FRefreshWaiting = FRefreshPending;
        FWatch->Wake();
        return;
    }
    FRefreshWaiting = false;
    if (FRefreshing || FRunning || FQuery->IsLoading()) {
        ScheduleRefresh();
        return;
    }
    TDLSQLiteDatabase *database = FQuery->Database();
    if (!database) {
        FRefreshPending = false;
        return;
    }
    QString schemaVersion, dataVersion;
    if (database->Connected()) {
        try {
            const TBusyWaitOff noWait(*database);
            schemaVersion = database->GetSchemaVersionSignature();
            dataVersion = database->GetDataVersion();
        } catch (const ESQLiteException &error) {
            // Another program holds the file: the watch brings the refresh back, without a word.
            if (!IsBusyAnswer(error)) {
                throw;
            }
            FRefreshWaiting = FRefreshPending;
            FWatch->Wake();
            return;
        }
    }
    FRefreshing = true;
    struct TDone {
        TTessalySQLViewModel &Model;
        ~TDone()
        {
            Model.FRefreshing = false;
            Model.FRefreshPending = false;
        }
    } done{*this};
    qint64 changes = 0;
    qint64 rollbacks = 0;
    if (database->Connected()) {
        changes = database->GetTotalChanges();
        rollbacks = database->RollbackCount();
    }
    TDisabledControlsScope controls(*FQuery);
    TBookmark bookmark = FQuery->Active() ? FQuery->GetBookmark() : TBookmark();
    // Nobody asked for it: the user's first key stops it, and every key arrives once it ended.
    const TYieldToKeys yielding([this] { QueryAborted(nullptr); });
    try {
        if (FQuery->Active() && ResultRereadable()) {
            FQuery->SetKeepOrderClause(true);
            FQuery->Close();
            OpenResultDataSet();
        } else {
            FQuery->Close();
        }
    } catch (const std::exception &) {
        FQuery->Close();
    }
    if (FQuery->Active() && !bookmark.isEmpty() && FQuery->BookmarkValid(bookmark)) {
        FQuery->GotoBookmark(bookmark);
    }
    FLastSchemaVersion = schemaVersion;
    FLastDataVersion = dataVersion;
    FLastChanges = changes;
    FLastRollbacks = rollbacks;
}

// --- registration ----------------------------------------------------------------

namespace {

class TSQLTabFactory : public ISQLTabFactory {
public:
    std::unique_ptr<TViewModel> CreateSQLTab(QObject *AMainViewModel) override
    {
        return std::make_unique<TTessalySQLViewModel>(AMainViewModel);
    }
    // The tab's view comes with its own registration: until it is there, the window could not show a tab.
    bool TabsShown() const override
    {
        return TViewFactory::GetViewFactoryClass(&TTessalySQLViewModel::staticMetaObject) != nullptr;
    }
};

class TSQLTabFactoryService : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TSQLTabFactory>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TSQLTabFactory, ISQLTabFactory>(QStringLiteral("TSQLTabFactory"));
    }
};

} // namespace

namespace SQLViewModel {

void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TSQLTabFactoryService>());
    TMainThreadBusy::Instance().SetEscapeTest(&IsEscapeKey);
}

} // namespace SQLViewModel
