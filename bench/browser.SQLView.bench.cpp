// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL tab in the main window against bare Qt on the same work: one
// character typed at the end of a 10 MB script and painted, against a bare
// QScintilla editor holding the same script (goal: at most 1.5); and
// "SELECT * FROM t" on a table of 10,000,000 rows run until the first screen
// of results is painted, against a bare QTableView over a minimal model that
// reads the same first screen of rows (goal: at most 1.5). Both report the
// main thread's CPU time beside the wall time. The third runs a
// script of 200,000 statements (TESSALY_SQLVIEW_BENCH_STATEMENTS) with F5's
// action while a 10 ms timer beats on the main thread: "longest_gap_ms" is the
// longest time the loop was held from the key press until the run ended, the
// cutting of the script before its first statement included (goal: at most
// 100, so the window repaints and Stop works throughout), against
// "idle_gap_ms", the same beat's longest gap over as long a time with nothing
// running; "gap_ratio" is the first over the second.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "GeneratedScript.h"
#include "LoopBeat.h"
#include "Ratio.h"
#include "Rounds.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "browser/Tessaly.SchemaBrowser.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "sqlite/Tessaly.DbCache.h"
#include "system/PropertyTypes.h"
#include "system/Tessaly.Folders.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/grid/DBGridModel.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The first 10 MB of the generated script (a quick run may ask for less), cut at a line end.
const QString &Script()
{
    static const QString script = [] {
        const qsizetype bytes = BenchRatio::EnvRows("TESSALY_SQLVIEW_BENCH_SCRIPT_KB", 10 * 1024) * 1024;
        const QString &whole = GeneratedScript::Script();
        return whole.left(whole.lastIndexOf(u'\n', bytes) + 1);
    }();
    return script;
}

// A new database file AFileName holding what AScript makes.
void MakeDatabase(const QString &AFileName, const QString &AScript)
{
    TDLSQLiteDatabase database;
    database.SetFileName(AFileName);
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    database.Execute(AScript);
}

void TypeCharacter(QWidget *AEditor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(AEditor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(AEditor, &release);
}

// The main window with its SQL tabs, as the program registers them at start.
class TWindow {
public:
    TWindow()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
        InitActionBinding();
        RegisterVclEventHandlers(ActionBinding());
        RegisterUxGuideService();
        InitObjectEditor();
        TViewFactory::InitViewFactories();
        RegisterMainViewFactory();
        TTessalyMainViewPanel::RegisterPopupServices();
        SchemaBrowser::RegisterServices();
        SQLViewModel::RegisterServices();
        SQLViews::RegisterServices();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(BenchPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        FSettings.SetAutoSaveFiles(false);
        FSettings.SetShowRecordCounts(false);
        FModel = new TTessalyMainViewModel(&FSettings, nullptr, nullptr);
        FForm = TViewFactory::CreateView(FModel).release();
        Window()->resize(1000, 700);
        Window()->show();
        Pump();
        FTab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().first());
        FModel->ViewModels()->SetSelected(FTab);
        Pump();
        FView = qobject_cast<QWidget *>(FTab->ViewContainer())->findChild<TTessalySQLView *>();
    }
    ~TWindow()
    {
        FTab->SetSQL(QString());
        FTab->SetSaved(true);
        Window()->close();
        Pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::unique_ptr<QObject>(FModel.data()).reset();
        std::unique_ptr<QObject>(FForm.data()).reset();
        TViewFactory::DoneViewFactories();
        DoneObjectEditor();
        DoneActionBinding();
        DonePropertyBinding();
        ClearPropertyConverters();
        ClearServiceFactories();
    }
    QWidget *Window() const { return qobject_cast<QWidget *>(FForm.data()); }

    TTessalySettings FSettings;
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
    TTessalySQLViewModel *FTab = nullptr;
    TTessalySQLView *FView = nullptr;
};

void TypingAtTheEndOfALargeScript(benchmark::State &AState)
{
    TWindow window;
    TKorrinSynMemo *editor = window.FView->SynMemo();
    editor->setText(Script());
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor->setFocus();
    editor->grab();
    Pump();

    QsciScintilla bare;
    bare.resize(editor->size());
    bare.setText(Script());
    bare.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    bare.show();
    bare.grab();
    Pump();

    const BenchRatio::TSide subject{{}, [&] {
                                        TypeCharacter(editor);
                                        editor->grab();
                                    }};
    const BenchRatio::TSide reference{{}, [&] {
                                          TypeCharacter(&bare);
                                          bare.grab();
                                      }};
    BenchRatio::Measure(AState, subject, reference, 10, false, BenchRatio::TCpuClock::Thread);
    // The model reads the whole text when it needs it: after the typing, once.
    if (window.FTab->SQL().size() <= Script().size()) {
        AState.SkipWithError("the typed characters did not reach the tab");
    }
    AState.counters["script_mb"] = double(Script().size()) / (1024 * 1024);
}

// The minimal model: the first screen of rows, read by a bare statement.
class TFirstRows : public QAbstractTableModel {
public:
    void Read(TDLSQLiteDatabase &ADatabase, int ARows)
    {
        beginResetModel();
        FRows.clear();
        TSQLite3Driver &driver = BenchRatio::Driver();
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(ADatabase.Handle(), "SELECT * FROM t", -1, &stmt, nullptr);
        FColumns = driver.sqlite3_column_count(stmt);
        while (int(FRows.size()) < ARows && driver.sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < FColumns; ++i) {
                row << QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, i)));
            }
            FRows.push_back(row);
        }
        driver.sqlite3_finalize(stmt);
        endResetModel();
    }
    int rowCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : int(FRows.size()); }
    int columnCount(const QModelIndex &AParent = {}) const override { return AParent.isValid() ? 0 : FColumns; }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        return ARole == Qt::DisplayRole ? QVariant(FRows[AIndex.row()].at(AIndex.column())) : QVariant();
    }

private:
    std::vector<QStringList> FRows;
    int FColumns = 0;
};

// Counts the paints a viewport receives, so both sides can be seen to paint their first screen once.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget *AViewport) : QObject(AViewport) { AViewport->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint) {
            ++Paints;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

// The rows whose top lies inside AView's viewport: the rows its screen shows.
int VisibleRows(const QTableView &AView)
{
    int rows = 0;
    while (rows < AView.model()->rowCount() && AView.rowViewportPosition(rows) < AView.viewport()->height()) {
        ++rows;
    }
    return rows;
}

void FirstScreenOfAHugeTable(benchmark::State &AState)
{
    const qint64 rows = BenchRatio::EnvRows("TESSALY_SQLVIEW_BENCH_ROWS", 10000000);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("huge.db"));
    MakeDatabase(fileName, QStringLiteral("create table t(id integer primary key, name text, price real);"
                                          "with recursive c(x) as (select 1 union all select x + 1 from c where x < %1)"
                                          " insert into t select x, 'item ' || x, x * 0.25 from c;")
                               .arg(rows));
    // The progress panel's clock, declared before the window that reads it.
    QElapsedTimer clock;
    clock.start();
    quint32 apart = 0;
    TWindow window;
    TDLSQLiteMetadata *metadata = window.FModel->OpenDatabaseFile(fileName, QStringLiteral("huge"), {}, false);
    window.FModel->MetadataList()->SetCurrentItem(metadata);
    window.FModel->ViewModels()->SetSelected(window.FTab);
    Pump();
    window.FTab->SetSQL(QStringLiteral("SELECT * FROM t"));
    window.FView->ShowSQLResults(nullptr);
    Pump();
    TSQLiteDBGrid *grid = window.FView->Grid();
    // A user's runs come seconds apart, each its own busy period: the rounds' runs, milliseconds apart, would
    // otherwise add up to one long enough to reveal the progress panel.
    window.FView->Progress()->SetTickCounter([&] { return quint32(clock.elapsed()) + apart; });
    const auto nextRun = [&] { apart += TKorrinOperationProgress::QuietGapMs + 1; };
    // The first run lays the results out; the rounds then run it again, as a user does.
    window.FTab->ExecuteSQL();
    Pump();

    TDLSQLiteDatabase bareDatabase;
    bareDatabase.SetFileName(fileName);
    bareDatabase.SetConnected(true);
    TFirstRows firstRows;
    QTableView table;
    // Its own window, as large as the grid's table, its rows as high: the same rows in view.
    table.verticalHeader()->setMinimumSectionSize(1);
    table.verticalHeader()->setDefaultSectionSize(grid->View()->verticalHeader()->defaultSectionSize());
    table.resize(grid->View()->size());
    table.setModel(&firstRows);
    table.show();
    const int screenRows = VisibleRows(*grid->View());
    firstRows.Read(bareDatabase, screenRows);
    Pump();

    // The counters go on before the sides are built: each side's run checks that it painted its screen.
    const TPaintCounter *gridPaints = new TPaintCounter(grid->View()->viewport());
    const TPaintCounter *barePaints = new TPaintCounter(table.viewport());
    int gridUnpainted = 0;
    int bareUnpainted = 0;
    // Each side's time ends when the loop has sent the events posted up to and including its window's paint;
    // what the loop runs after the paint (timers, work deferred past the paint) runs untimed before the next round.
    const auto paint = [](const TPaintCounter &ACounter, int &AUnpainted) {
        const int before = ACounter.Paints;
        QCoreApplication::sendPostedEvents();
        AUnpainted += ACounter.Paints == before ? 1 : 0;
    };
    int gridRowsLoaded = 0;
    const BenchRatio::TSide subject{nextRun,
                                    [&] {
                                        window.FTab->ExecuteSQL();
                                        paint(*gridPaints, gridUnpainted);
                                    },
                                    [&] {
                                        Pump();
                                        gridRowsLoaded = grid->Model()->rowCount();
                                    }};
    const BenchRatio::TSide reference{{},
                                      [&] {
                                          firstRows.Read(bareDatabase, screenRows);
                                          paint(*barePaints, bareUnpainted);
                                      },
                                      Pump};
    // Once each untimed, so that neither side's first activation or layout counts.
    BenchRatio::TimeSide(subject);
    BenchRatio::TimeSide(reference);
    gridUnpainted = 0;
    bareUnpainted = 0;
    const int gridBefore = gridPaints->Paints;
    const int bareBefore = barePaints->Paints;
    BenchRatio::Measure(AState, subject, reference, 4, false, BenchRatio::TCpuClock::Thread);
    if (!window.FTab->DataSet()->Active()) {
        AState.SkipWithError("the query did not open");
    }
    // Each round paints each side's screen once, within its time; a result small enough to be counted within a
    // round paints the grid again when its count arrives.
    if (gridUnpainted > 0 || bareUnpainted > 0) {
        AState.SkipWithError("a side did not paint its first screen within its time in every round");
    }
    AState.counters["rows"] = double(rows);
    AState.counters["grid_rows_loaded"] = gridRowsLoaded;
    AState.counters["grid_screen_rows"] = screenRows;
    AState.counters["bare_screen_rows"] = VisibleRows(table);
    AState.counters["grid_paints"] = gridPaints->Paints - gridBefore;
    AState.counters["bare_paints"] = barePaints->Paints - bareBefore;
    bareDatabase.SetConnected(false);
    window.FModel->MetadataList()->CloseAllDatabases();
    Pump();
}

void StallWhileALongScriptRuns(benchmark::State &AState)
{
    const qint64 statements = BenchRatio::EnvRows("TESSALY_SQLVIEW_BENCH_STATEMENTS", 200000);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("script.db"));
    MakeDatabase(fileName, QStringLiteral("create table t(id integer primary key, name text)"));
    // No statement returns rows: the result is looked for over the whole script.
    QString script = QStringLiteral("begin;\n");
    for (qint64 i = 0; i < statements; ++i) {
        script += QStringLiteral("insert into t values (%1, 'name %1');\n").arg(i);
    }
    script += QStringLiteral("commit;\n");
    TWindow window;
    TDLSQLiteMetadata *metadata = window.FModel->OpenDatabaseFile(fileName, QStringLiteral("script"), {}, false);
    window.FModel->MetadataList()->SetCurrentItem(metadata);
    window.FModel->ViewModels()->SetSelected(window.FTab);
    window.FView->SynMemo()->setText(script);
    // Handed to the tab as a pause in typing hands it; then F5 is enabled.
    window.FTab->SQL();
    Pump();
    QAction *execute = BarBuilder::ActionListOf(window.Window())->FindAction(QStringLiteral("acExecuteSQL"));
    TDLSQLiteDatabase &database = *metadata->Database();
    std::vector<double> busy;
    std::vector<double> idle;
    std::vector<double> runs;
    for (auto _ : AState) {
        database.Execute(QStringLiteral("delete from t"));
        Pump();
        QElapsedTimer run;
        run.start();
        busy.push_back(LoopBeat::LongestGapDuring([&] { execute->trigger(); }));
        const qint64 took = run.elapsed();
        runs.push_back(double(took));
        AState.SetIterationTime(double(took) / 1000);
        // What the run left queued (the schema's refresh, the statuses) runs before the quiet time.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        idle.push_back(LoopBeat::LongestGapDuring([&] {
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < took) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
        }));
    }
    if (database.QuerySingleValue(QStringLiteral("select count(*) from t")).toLongLong() != statements) {
        AState.SkipWithError("the script did not run whole");
    }
    const double longest = *std::max_element(busy.begin(), busy.end());
    const double quiet = *std::max_element(idle.begin(), idle.end());
    AState.counters["statements"] = double(statements);
    AState.counters["longest_gap_ms"] = longest;
    AState.counters["idle_gap_ms"] = quiet;
    AState.counters["gap_ratio"] = quiet > 0 ? longest / quiet : 0;
    AState.counters["run_ms"] = BenchRatio::Median(runs);
    window.FModel->MetadataList()->CloseAllDatabases();
    Pump();
}

} // namespace

BENCHMARK(TypingAtTheEndOfALargeScript)
    ->Name("typing at the end of a 10 MB script in the SQL tab")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstScreenOfAHugeTable)
    ->Name("first screen of SELECT * FROM t in the SQL tab")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(StallWhileALongScriptRuns)
    ->Name("the loop held while F5 runs a 200,000-statement script")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv,
                             {"typing at the end of a 10 MB script in the SQL tab",
                              "first screen of SELECT * FROM t in the SQL tab",
                              "the loop held while F5 runs a 200,000-statement script"})) {
        return 0;
    }
    if (!BenchRatio::Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
