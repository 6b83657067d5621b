// SPDX-License-Identifier: GPL-3.0-or-later
// The schema tree of a database with 10,000 tables (TESSALY_TREE_BENCH_TABLES)
// against SQLite's own reading of the same schema on a fresh connection (every
// schema row plus table_xinfo of every table), measured in the same run. The
// subject opens the database in the list of open databases with the tree's model
// following it and fills a tree control node by node from that model (texts and
// icon names), as the main window does. "ratio_median" is the subject over
// SQLite's reading (goal: at most 1.5); "model_ratio_median" is the subject over
// the schema model's own build (the list opening the database with no tree), the
// share of the tree itself. "in the main window" does the same with the program's
// own window: the subject opens the file as the File menu does and stops once the
// window's tree holds its tables.
// The second benchmark counts the rows of a 10,000,000-row table
// (TESSALY_COUNT_BENCH_ROWS) through the tree's record counter while a 10 ms
// timer beats on the main thread: "longest_gap_ms" is the longest gap between
// two beats while the count runs (goal: at most 50), "idle_gap_ms" the same
// over as long a time with nothing counted, and "gap_ratio" the first over the second;
// "longest_gap_cpu_ms" is the main thread's CPU time within the longest gap,
// which a loaded machine's waits for a core do not lengthen, "longest_gap_wait_ms"
// its time waiting for a core there, "most_gap_cpu_ms" the most CPU time any one
// gap held (goal: at most 50), and "idle_gap_cpu_ms" and "idle_most_gap_cpu_ms" the same of
// the idle spell's gaps.
// The third counts the 10,000 tables of the first in the main window, whose
// tree shows every count, with the same beat: "longest_gap_ms" from switching
// counts on until the tree shows the last table's count (goal: at most 50 of
// wall time on a quiet machine, of CPU time within the gap on a loaded one),
// against "idle_gap_ms" and with the CPU and wait figures as before.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "browser/Tessaly.RecordCounter.h"
#include "browser/Tessaly.SchemaBrowser.h"
#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"
#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Tessaly.DbCache.h"
#include "system/PropertyTypes.h"
#include "system/Tessaly.Folders.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Async.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

int EnvNumber(const char *AName, int ADefault)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(AName, &ok);
    return ok && value > 0 ? value : ADefault;
}

void MakeDatabase(const QString &AFileName, const QString &AScript)
{
    TDLSQLiteDatabase database;
    database.SetFileName(AFileName);
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    database.Execute(AScript);
}

// SQLite's own reading of the schema on a fresh connection: the schema rows, then
// table_xinfo of every table.
void ReadWithSQLite(const QString &AFileName)
{
    TSQLite3Driver &driver = Driver();
    sqlite3 *db = nullptr;
    driver.sqlite3_open_v2(AFileName.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto query = [&](const QByteArray &ASQL, const std::function<void(sqlite3_stmt *)> &ARow) {
        sqlite3_stmt *statement = nullptr;
        driver.sqlite3_prepare_v2(db, ASQL.constData(), -1, &statement, nullptr);
        while (statement != nullptr && driver.sqlite3_step(statement) == SQLITE_ROW) {
            ARow(statement);
        }
        driver.sqlite3_finalize(statement);
    };
    const auto text = [&](sqlite3_stmt *AStatement, int AColumn) {
        return QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(AStatement, AColumn)));
    };
    QStringList tables;
    query("SELECT type, name FROM sqlite_schema", [&](sqlite3_stmt *AStatement) {
        if (text(AStatement, 0) == QLatin1String("table")) {
            tables << text(AStatement, 1);
        }
    });
    for (const QString &table : tables) {
        query("PRAGMA table_xinfo(\"" + table.toUtf8() + "\")", [&](sqlite3_stmt *AStatement) {
            benchmark::DoNotOptimize(text(AStatement, 1));
            benchmark::DoNotOptimize(text(AStatement, 2));
        });
    }
    driver.sqlite3_close(db);
}

// The subject against SQLite's reading (ratio_*) and against the schema model's
// build (model_ratio_*), the three sides' order turning from round to round
// (printed with S the subject, R SQLite's reading, M the model's build).
void MeasureAgainstSQLite(benchmark::State &AState, const BenchRatio::TSide &ASubject, const QString &AFileName,
                          const BenchRatio::TSide &AModel, int ARounds)
{
    const BenchRatio::TSide sqlite{{}, [&] { ReadWithSQLite(AFileName); }};
    std::vector<double> subject;
    std::vector<double> reference;
    std::vector<double> model;
    std::vector<double> ratios;
    std::vector<double> modelRatios;
    BenchRatio::TOrder order;
    for (auto _ : AState) {
        double iteration = 0;
        for (int round = 0; round < ARounds; ++round) {
            const BenchRatio::TSide *sides[] = {&ASubject, &sqlite, &AModel};
            std::rotate(std::begin(sides), std::begin(sides) + round % 3, std::end(sides));
            double times[3] = {};
            std::string letters;
            for (const BenchRatio::TSide *side : sides) {
                const int at = side == &ASubject ? 0 : side == &sqlite ? 1 : 2;
                letters += "SRM"[at];
                times[at] = BenchRatio::TimeSide(*side);
            }
            order.AddRound(letters);
            subject.push_back(times[0]);
            reference.push_back(times[1]);
            model.push_back(times[2]);
            ratios.push_back(times[0] / times[1]);
            modelRatios.push_back(times[0] / times[2]);
            iteration += times[0];
        }
        AState.SetIterationTime(iteration);
    }
    order.Label(AState);
    AState.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    AState.counters["ratio_median"] = BenchRatio::Median(ratios);
    AState.counters["model_ratio_min"] = *std::min_element(modelRatios.begin(), modelRatios.end());
    AState.counters["model_ratio_median"] = BenchRatio::Median(modelRatios);
    AState.counters["subject_ms"] = BenchRatio::Median(subject) * 1000;
    AState.counters["sqlite_ms"] = BenchRatio::Median(reference) * 1000;
    AState.counters["model_ms"] = BenchRatio::Median(model) * 1000;
    AState.counters["rounds"] = double(ratios.size());
}

// As the main window builds a subtree: detached, then put into the tree at once.
QTreeWidgetItem *MakeSubtree(const ITreeViewAdapter &AAdapter, QObject *AObject)
{
    auto *node = new QTreeWidgetItem();
    node->setText(0, AAdapter.GetText(AObject));
    node->setData(0, Qt::UserRole, AAdapter.GetName(AObject));
    node->setData(0, Qt::UserRole + 1, AAdapter.GetIconName(AObject));
    const int count = AAdapter.GetItemCount(AObject);
    for (int i = 0; i < count; ++i) {
        node->addChild(MakeSubtree(AAdapter, AAdapter.GetItem(AObject, i)));
    }
    return node;
}

void MeasureTree(benchmark::State &AState)
{
    const int tables = EnvNumber("TESSALY_TREE_BENCH_TABLES", 10000);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("tables.db"));
    QString script = QStringLiteral("begin;");
    for (int i = 0; i < tables; ++i) {
        script += QStringLiteral("create table t%1(id integer primary key, name text not null, price real, "
                                 "note text);")
                      .arg(i);
    }
    MakeDatabase(fileName, script + QStringLiteral("commit;"));
    TMetadataList list;
    TTreeViewAdapterSQLiteMetadata adapter;
    // Counts come a second later on workers: they are left out of the rounds.
    adapter.SetGroupObjectsByType(true);
    QTreeWidget tree;
    const BenchRatio::TSide subject{[&] { adapter.SetMetadataList(&list); },
                                    [&] {
                                        list.OpenDatabase(fileName, QStringLiteral("tables"), false, {});
                                        tree.clear();
                                        QObject *root = adapter.GetRoot();
                                        for (int i = 0; i < adapter.GetItemCount(root); ++i) {
                                            tree.addTopLevelItem(MakeSubtree(adapter, adapter.GetItem(root, i)));
                                        }
                                    },
                                    [&] {
                                        tree.clear();
                                        list.CloseAllDatabases();
                                        adapter.SetMetadataList(nullptr);
                                    }};
    TMetadataList modelList;
    const BenchRatio::TSide model{{},
                                  [&] { modelList.OpenDatabase(fileName, QStringLiteral("tables"), false, {}); },
                                  [&] { modelList.CloseAllDatabases(); }};
    MeasureAgainstSQLite(AState, subject, fileName, model, 9);
    AState.counters["tables"] = tables;
}

QString MakeTablesDatabase(const TBenchFolder &AFolder, int ATables)
{
    const QString fileName = AFolder.FilePath(QStringLiteral("tables.db"));
    QString script = QStringLiteral("begin;");
    for (int i = 0; i < ATables; ++i) {
        script += QStringLiteral("create table t%1(id integer primary key, name text not null, price real, "
                                 "note text);")
                      .arg(i);
    }
    MakeDatabase(fileName, script + QStringLiteral("commit;"));
    return fileName;
}

// What the main window needs, as the program registers it at start.
void RegisterWindowServices()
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
}

void DoneWindowServices()
{
    TViewFactory::DoneViewFactories();
    DoneObjectEditor();
    DoneActionBinding();
    DonePropertyBinding();
    ClearPropertyConverters();
    ClearServiceFactories();
}

void MeasureWindowTree(benchmark::State &AState)
{
    const int tables = EnvNumber("TESSALY_TREE_BENCH_TABLES", 10000);
    TBenchFolder folder;
    const QString fileName = MakeTablesDatabase(folder, tables);
    RegisterWindowServices();
    TTessalySettings settings;
    settings.SetSQLiteLibrary(QString::fromUtf8(BenchPaths::BundledSQLite()));
    settings.SetCheckUpdateDays(0);
    settings.SetRememberOpenDatabases(false);
    settings.SetGroupObjectsByType(true);
    // Counts come a second later on workers: they are left out of the rounds.
    settings.SetShowRecordCounts(false);
    {
        // Closing the window frees the model and the window later, as in the program.
        QPointer<TTessalyMainViewModel> model = new TTessalyMainViewModel(&settings, nullptr, nullptr);
        QPointer<QObject> form = TViewFactory::CreateView(model).release();
        auto *window = qobject_cast<QWidget *>(form.data());
        window->resize(900, 600);
        window->show();
        QCoreApplication::processEvents();
        QTreeWidget *tree = window->findChild<TTessalyMainViewPanel *>()->TreeView();
        const auto pump = [] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };
        TMetadataList list;
        const auto filled = [&] {
            return tree->topLevelItemCount() == 1 && tree->topLevelItem(0)->childCount() > 0 &&
                   tree->topLevelItem(0)->child(0)->childCount() == tables;
        };
        const BenchRatio::TSide subject{{},
                                        [&] {
                                            model->OpenDatabaseFile(fileName, QStringLiteral("tables"), {}, false);
                                            // Until the tree holds the tables: what follows it is not the fill.
                                            for (int turn = 0; turn < 1000 && !filled(); ++turn) {
                                                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                                            }
                                            if (!filled()) {
                                                AState.SkipWithError("the tree does not show the tables");
                                            }
                                        },
                                        [&] {
                                            pump();
                                            model->MetadataList()->CloseAllDatabases();
                                            pump();
                                        }};
        const BenchRatio::TSide reference{{},
                                          [&] { list.OpenDatabase(fileName, QStringLiteral("tables"), false, {}); },
                                          [&] { list.CloseAllDatabases(); }};
        MeasureAgainstSQLite(AState, subject, fileName, reference, 9);
        AState.counters["tables"] = tables;
        window->close();
        pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::unique_ptr<QObject>(model.data()).reset();
        std::unique_ptr<QObject>(form.data()).reset();
    }
    DoneWindowServices();
}

// The calling thread's time on a core and waiting for one, in ms, from its
// schedstat: CPU time stands still while the thread waits or is not scheduled,
// so on a loaded machine it shows the work a gap holds, and the wait shows the load.
struct TThreadTimes {
    double Cpu = 0;
    double Waiting = 0;
};

TThreadTimes ThreadTimes()
{
    TThreadTimes times;
    if (FILE *file = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        const bool read = std::fscanf(file, "%llu %llu", &running, &waiting) == 2;
        std::fclose(file);
        if (read) {
            times.Cpu = double(running) / 1e6;
            times.Waiting = double(waiting) / 1e6;
            return times;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    times.Cpu = double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    return times;
}

struct TGaps {
    // The longest wall-clock gap between two beats.
    double Longest = 0;
    // The main thread's CPU time within that gap, and its time waiting for a core there.
    double LongestCpu = 0;
    double LongestWaiting = 0;
    // The most main-thread CPU time spent between any two beats.
    double MostCpu = 0;
};

// The longest gaps between two beats of a 10 ms timer while AUntil is false.
TGaps LongestGap(const std::function<bool()> &AUntil, qint64 AMaxMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    TThreadTimes lastTimes = ThreadTimes();
    TGaps gaps;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const TThreadTimes times = ThreadTimes();
        const double cpu = times.Cpu - lastTimes.Cpu;
        if (double(now - last) > gaps.Longest) {
            gaps.Longest = double(now - last);
            gaps.LongestCpu = cpu;
            gaps.LongestWaiting = times.Waiting - lastTimes.Waiting;
        }
        gaps.MostCpu = std::max(gaps.MostCpu, cpu);
        last = now;
        lastTimes = times;
    });
    beat.start();
    // Waits for events (the beat brings one every 10 ms): processEvents with a
    // time limit never waits, and its spin would be the main thread's own load.
    while (!AUntil() && clock.elapsed() < AMaxMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return gaps;
}

// The figures of the counted runs against as long a spell of nothing counted: the longest gap of all runs
// with the CPU and the wait for a core within it, and the most CPU any one gap held.
void ReportGaps(benchmark::State &AState, const std::vector<TGaps> &ABusy, const std::vector<TGaps> &AIdle)
{
    const auto longest = [](const std::vector<TGaps> &AGaps) {
        TGaps result;
        for (const TGaps &gaps : AGaps) {
            if (gaps.Longest > result.Longest) {
                result.Longest = gaps.Longest;
                result.LongestCpu = gaps.LongestCpu;
                result.LongestWaiting = gaps.LongestWaiting;
            }
            result.MostCpu = std::max(result.MostCpu, gaps.MostCpu);
        }
        return result;
    };
    const TGaps busy = longest(ABusy);
    const TGaps quiet = longest(AIdle);
    AState.counters["longest_gap_ms"] = busy.Longest;
    AState.counters["idle_gap_ms"] = quiet.Longest;
    AState.counters["gap_ratio"] = quiet.Longest > 0 ? busy.Longest / quiet.Longest : 0;
    AState.counters["longest_gap_cpu_ms"] = busy.LongestCpu;
    AState.counters["longest_gap_wait_ms"] = busy.LongestWaiting;
    AState.counters["most_gap_cpu_ms"] = busy.MostCpu;
    AState.counters["idle_gap_cpu_ms"] = quiet.LongestCpu;
    AState.counters["idle_most_gap_cpu_ms"] = quiet.MostCpu;
}

void MeasureCountGap(benchmark::State &AState)
{
    const int rows = EnvNumber("TESSALY_COUNT_BENCH_ROWS", 10000000);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("big.db"));
    MakeDatabase(fileName, QStringLiteral("create table big(x integer);"
                                          "with recursive c(x) as (select 1 union all select x + 1 from c "
                                          "where x < %1) insert into big select x from c;")
                               .arg(rows));
    std::vector<TGaps> busy;
    std::vector<TGaps> idle;
    std::vector<double> countMs;
    for (auto _ : AState) {
        TMetadataList list;
        TTreeViewAdapterSQLiteMetadata adapter;
        adapter.SetMetadataList(&list);
        list.OpenDatabase(fileName, QStringLiteral("big"), false, {});
        QElapsedTimer counted;
        counted.start();
        adapter.SetShowRecordCounts(true);
        const TGaps gap = LongestGap(
            [&] { return adapter.CachedCount(QStringLiteral("big"), QStringLiteral("big")) == rows; }, 60000);
        const qint64 took = counted.elapsed();
        busy.push_back(gap);
        countMs.push_back(double(took));
        adapter.SetShowRecordCounts(false);
        idle.push_back(LongestGap([] { return false; }, took));
        AState.SetIterationTime(double(took) / 1000);
    }
    ReportGaps(AState, busy, idle);
    AState.counters["count_ms"] = BenchRatio::Median(countMs);
}

// Every table node of the window's tree shows a count.
bool TreeShowsEveryCount(const QTreeWidget &ATree, int ATables)
{
    if (ATree.topLevelItemCount() != 1) {
        return false;
    }
    const QTreeWidgetItem *group = ATree.topLevelItem(0)->child(0);
    if (group == nullptr || group->childCount() != ATables || !group->child(ATables - 1)->text(0).endsWith(u')')) {
        return false;
    }
    for (int i = 0; i < ATables; ++i) {
        if (!group->child(i)->text(0).endsWith(u')')) {
            return false;
        }
    }
    return true;
}

void MeasureWindowCountGap(benchmark::State &AState)
{
    const int tables = EnvNumber("TESSALY_TREE_BENCH_TABLES", 10000);
    TBenchFolder folder;
    const QString fileName = MakeTablesDatabase(folder, tables);
    RegisterWindowServices();
    TTessalySettings settings;
    settings.SetSQLiteLibrary(QString::fromUtf8(BenchPaths::BundledSQLite()));
    settings.SetCheckUpdateDays(0);
    settings.SetRememberOpenDatabases(false);
    settings.SetGroupObjectsByType(true);
    settings.SetShowRecordCounts(false);
    std::vector<TGaps> busy;
    std::vector<TGaps> idle;
    std::vector<double> countMs;
    {
        QPointer<TTessalyMainViewModel> model = new TTessalyMainViewModel(&settings, nullptr, nullptr);
        QPointer<QObject> form = TViewFactory::CreateView(model).release();
        auto *window = qobject_cast<QWidget *>(form.data());
        window->resize(900, 600);
        window->show();
        QCoreApplication::processEvents();
        QTreeWidget *tree = window->findChild<TTessalyMainViewPanel *>()->TreeView();
        model->OpenDatabaseFile(fileName, QStringLiteral("tables"), {}, false);
        // The first table's group open, as a user looking at the counts has it.
        LongestGap([&] { return tree->topLevelItemCount() == 1; }, 60000);
        tree->topLevelItem(0)->setExpanded(true);
        tree->topLevelItem(0)->child(0)->setExpanded(true);
        for (auto _ : AState) {
            QElapsedTimer counted;
            counted.start();
            settings.SetShowRecordCounts(true);
            const TGaps gap = LongestGap([&] { return TreeShowsEveryCount(*tree, tables); }, 120000);
            const qint64 took = counted.elapsed();
            if (!TreeShowsEveryCount(*tree, tables)) {
                AState.SkipWithError("the tree does not show every count");
                break;
            }
            busy.push_back(gap);
            countMs.push_back(double(took));
            settings.SetShowRecordCounts(false);
            idle.push_back(LongestGap([] { return false; }, took));
            AState.SetIterationTime(double(took) / 1000);
        }
        model->MetadataList()->CloseAllDatabases();
        window->close();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::unique_ptr<QObject>(model.data()).reset();
        std::unique_ptr<QObject>(form.data()).reset();
    }
    DoneWindowServices();
    if (!busy.empty()) {
        ReportGaps(AState, busy, idle);
        AState.counters["count_ms"] = BenchRatio::Median(countMs);
        AState.counters["tables"] = tables;
    }
}

} // namespace

BENCHMARK(MeasureTree)
    ->Name("schema tree of many tables")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MeasureWindowTree)
    ->Name("schema tree of many tables in the main window")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MeasureWindowCountGap)
    ->Name("main thread while many tables are counted in the main window")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MeasureCountGap)
    ->Name("main thread while a large table is counted")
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
                             {"schema tree of many tables", "schema tree of many tables in the main window",
                              "main thread while many tables are counted in the main window",
                              "main thread while a large table is counted"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
