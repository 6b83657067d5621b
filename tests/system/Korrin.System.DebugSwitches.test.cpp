// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.DebugSwitches.h"

#include "system/Tessaly.Folders.h"

#include "TempAppFolders.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <thread>

#include <unistd.h>

namespace {

// The fault the crash guard must report: a write to address 0, volatile so the
// optimiser keeps it once inlined. Left unchecked so that, in a build that checks
// undefined behaviour, the signal reaches the guard instead of the checker.
__attribute__((no_sanitize("undefined"))) void WriteThroughNull()
{
    // Two things are volatile here: the pointer, so the compiler cannot rely on its being null,
    // and the target, so the store itself is kept.
    volatile int *volatile nothing = nullptr;
    *nothing = 42;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the tests and not as an error of its own.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own data folder, diagnostics folder and switches.
class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Folders are redirected into the temporary one before anything else, so the tests write
        // no settings or logs among the user's own.
        const TFolderEnvironment env = InstallTempAppFolders(FTemp);
        // The lookup happens when the function is called, so a test can change FEnv.Values and
        // call InitDiagnostics again with the same setup.
        FSetup.GetEnv = [this](const char *AName) { return FEnv.value(AName); };
        // A fixed start time and process id give a predictable file name:
        // 2024-05-01_093000_p99999912.log.
        FSetup.StartTime = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0));
        // Linux hands out no process id above 4194304, so names with this number, or the similar
        // ones used below, cannot belong to a running process.
        FSetup.ProcessId = 99999912;
        FSetup.ExecutablePath = env.ExecutablePath;
        // The guard stays off in the test process itself; the crash tests arm it only in the child
        // that is meant to die.
        FSetup.ArmCrashGuard = false;
        FSetup.ArmHeapProbe = false;
    }
    void TearDown() override
    {
        // Logging ends before the folders are reset, and both happen while the temporary folder
        // still exists, as members are destroyed after TearDown.
        DoneDiagnostics();
        InitTessalyFolders();
    }
    // Replaces the whole debug.ini. The new level counts for the running diagnostics only after
    // another InitDiagnostics, while GetStoredDiagnosticLevel sees it at once.
    void WriteLevel(const QByteArray &AIni)
    {
        QDir().mkpath(FTemp.FilePath(QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Settings")));
        FTemp.WriteFile(QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Settings/debug.ini"), AIni);
    }

    TempFolder FTemp;
    struct {
        std::map<std::string, QString> Values;
        QString value(const char *AName) const
        {
            // The map's key is a std::string, so names are compared by their text and not by the
            // pointer passed in. A name without an entry gives a null string.
            auto it = Values.find(AName);
            return it == Values.end() ? QString() : it->second;
        }
    } FEnv;
    TDiagnosticsSetup FSetup;
};

} // namespace

TEST_F(Diagnostics, StoredLevelFallsBackToLogging)
{
    struct Case {
        const char *ini;
        TDiagnosticLevel level;
    };
    // Only 0 and 2 in the right section give another level than logging here. A number out of
    // range, text, a level in another section or no file at all ends at the default.
    const Case cases[] = {
        {nullptr, TDiagnosticLevel::dlLogging},
        {"[Debug]\nLevel=0\n", TDiagnosticLevel::dlOff},
        {"[Debug]\nLevel=2\n", TDiagnosticLevel::dlDeep},
        {"[Debug]\nLevel=7\n", TDiagnosticLevel::dlLogging},
        {"[Debug]\nLevel=-1\n", TDiagnosticLevel::dlLogging},
        {"[Debug]\nLevel=abc\n", TDiagnosticLevel::dlLogging},
        {"[Other]\nLevel=0\n", TDiagnosticLevel::dlLogging},
        // A byte-order mark before "[Debug]" used to hide the section: the level read as 1.
        {"\xEF\xBB\xBF[Debug]\r\nLevel=0\r\n", TDiagnosticLevel::dlOff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        // Deleted before each case, so that the one without text really finds no file.
        QFile::remove(
            FTemp.FilePath(QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Settings/debug.ini")));
        if (c.ini) {
            WriteLevel(c.ini);
        }
        EXPECT_EQ(GetStoredDiagnosticLevel(), c.level);
    }
    // The file of the last case, with its byte-order mark, is still in place when the new level is
    // stored and read back.
    ASSERT_TRUE(SetStoredDiagnosticLevel(TDiagnosticLevel::dlDeep));
    EXPECT_EQ(GetStoredDiagnosticLevel(), TDiagnosticLevel::dlDeep);
}

TEST_F(Diagnostics, SwitchesRaiseTheLevelWithoutTouchingTheEnvironment)
{
    struct Case {
        const char *stored;
        const char *queueGuard;
        const char *heapProbe;
        TDiagnosticLevel level;
        const char *queueGuardInForce;
    };
    // A switch can raise the stored level but not lower it: with 0 stored, a queue guard of "1"
    // gives logging and a heap probe of "64" gives deep. Once the level is not off, the queue
    // guard reads "1" unless a value such as "5000" was set.
    const Case cases[] = {
        {"0", "", "", TDiagnosticLevel::dlOff, ""},          {"0", "1", "", TDiagnosticLevel::dlLogging, "1"},
        {"2", "5000", "", TDiagnosticLevel::dlDeep, "5000"}, {"1", "", "", TDiagnosticLevel::dlLogging, "1"},
        {"0", "", "64", TDiagnosticLevel::dlDeep, "1"},
    };
    const QByteArray envBefore = qgetenv("KORRIN_QUEUE_GUARD");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + "/" + c.queueGuard + "/" + c.heapProbe);
        WriteLevel(QByteArray("[Debug]\nLevel=") + c.stored + "\n");
        // Both names are set in every case, if need be to an empty string, which has to count as
        // not set.
        FEnv.Values["KORRIN_QUEUE_GUARD"] = QString::fromLatin1(c.queueGuard);
        FEnv.Values["KORRIN_HEAP_PROBE"] = QString::fromLatin1(c.heapProbe);
        // Called again without DoneDiagnostics in between, so each call must replace the level and
        // switches of the case before.
        InitDiagnostics(FSetup);
        EXPECT_EQ(GetDiagnosticLevel(), c.level);
        EXPECT_EQ(DebugSwitches::GetDiagnosticSwitch("KORRIN_QUEUE_GUARD"), QString::fromLatin1(c.queueGuardInForce));
    }
    EXPECT_EQ(qgetenv("KORRIN_QUEUE_GUARD"), envBefore);
}

TEST_F(Diagnostics, RunLogIsNamedFromStartTimeAndPid)
{
    InitDiagnostics(FSetup);
    const QString folder =
        FTemp.FilePath(QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Diagnostics/"));
    EXPECT_EQ(DebugSwitches::GetDiagnosticsFolder(), folder);
    EXPECT_EQ(GetLogFileName(), folder + QStringLiteral("2024-05-01_093000_p99999912.log"));
    EXPECT_EQ(DebugSwitches::GetCrashReportFileName(),
              folder + QStringLiteral("2024-05-01_093000_p99999912.bugreport.txt"));

    // The folder is given without a final slash; the file name below shows that one is added.
    FEnv.Values["KORRIN_DIAG_DIR"] = FTemp.FilePath(QStringLiteral("elsewhere"));
    InitDiagnostics(FSetup);
    EXPECT_EQ(GetLogFileName(), FTemp.FilePath(QStringLiteral("elsewhere/2024-05-01_093000_p99999912.log")));
    // A run that writes nothing leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(GetLogFileName()));
    WriteDiagnosticsLine(QStringLiteral("first"));
    // Unlike WriteDiagnosticsLine this adds no line end, so the expected content stops right after
    // the text. The log is UTF-8: the last letter takes the two bytes C3 BC.
    WriteDiagnostics(QStringLiteral("second ü"));
    EXPECT_EQ(ReadAll(GetLogFileName()), QByteArray("first\r\nsecond \xc3\xbc"));
    DoneDiagnostics();
    // After DoneDiagnostics a line is dropped quietly, and the file keeps its earlier content.
    WriteDiagnosticsLine(QStringLiteral("after the end"));
    EXPECT_EQ(ReadAll(FTemp.FilePath(QStringLiteral("elsewhere/2024-05-01_093000_p99999912.log"))),
              QByteArray("first\r\nsecond \xc3\xbc"));
}

TEST_F(Diagnostics, FolderFallbackIsLogged)
{
    TFolderEnvironment env;
    // Only the account's home is filled in, so the data folder has to be derived from it, as
    // .local/share below that home.
    env.AccountHome = FTemp.FilePath(QStringLiteral("account"));
    InitTessalyFolders(env);
    InitDiagnostics(FSetup);
    EXPECT_TRUE(GetLogFileName().startsWith(env.AccountHome + QStringLiteral("/.local/share/") + TessalyAppDirName() +
                                            QStringLiteral("Diagnostics/")));
    // The fallback is decided in InitTessalyFolders, before there is a log, so InitDiagnostics has
    // to write the message afterwards.
    EXPECT_TRUE(ReadAll(GetLogFileName()).contains("user data folder falls back to " + env.AccountHome.toUtf8()));
}

TEST_F(Diagnostics, RecognisesOnlyOwnFileNames)
{
    // An own name consists of date, time, the letter p with digits, and one of three endings. The
    // .trim file counts as well.
    const char *own[] = {"2024-05-01_093000_p4711.log", "2024-05-01_093000_p4711.bugreport.txt",
                         "2024-05-01_093000_p4711.log.trim"};
    // File names compare exactly: another letter case is another file, never ours to purge.
    const char *foreign[] = {"notes.txt",
                             "2024-05-01_093000_p4711.LOG",
                             "2024-05-01_093000_P4711.log",
                             "0024-05-01_093000_p4711.log",
                             "2024-05-01_093000_4711.log",
                             "2024-05-01_093000_p4711.log.bak",
                             "x2024-05-01_093000_p4711.log",
                             "2024-05-01_p4711.log",
                             "2024-05-01_093000_p.log"};
    for (const char *name : own) {
        EXPECT_TRUE(DebugSwitches::IsOwnDiagnosticsFile(QString::fromLatin1(name))) << name;
    }
    // Apart from notes.txt, each of these breaks the pattern in one place, such as a year starting
    // with 0, a missing time or no digits after the p.
    for (const char *name : foreign) {
        EXPECT_FALSE(DebugSwitches::IsOwnDiagnosticsFile(QString::fromLatin1(name))) << name;
    }
}

// The folder KORRIN_DIAG_DIR names may hold anything: only our own, finished
// logs are deleted or trimmed.
TEST_F(Diagnostics, PurgeKeepsTenLogsAndTrimsOnlyOwnFinishedOnes)
{
    TempFolder diag;
    FEnv.Values["KORRIN_DIAG_DIR"] = diag.Path();
    const QByteArray line = QByteArray(99, 'x') + "\r\n";
    // A line has 101 bytes. 3145728 / 101 gives 31145, and one more makes 31146 lines or 3145746
    // bytes, just over 3 MiB and still made of whole lines.
    const QByteArray big = line.repeated(3 * 1048576 / line.size() + 1);
    // The parent process is running during the test, so this log counts as in use. It is the
    // oldest and also big, yet it must be neither deleted nor trimmed.
    const QString live = QStringLiteral("2023-12-31_000000_p%1.log").arg(::getppid());
    diag.WriteFile(live, big);
    QStringList logs;
    for (int i = 1; i <= 12; ++i) {
        QString stem = QStringLiteral("2024-05-01_0930%1_p%2").arg(i, 2, 10, QLatin1Char('0')).arg(99999900 + i);
        logs.append(stem + QStringLiteral(".log"));
        // Two logs are oversized: number 5 belongs to a finished run and has to be trimmed, number
        // 12 is this run's own and has to stay whole.
        diag.WriteFile(logs.last(), i == 5 || i == 12 ? big : line);
        diag.WriteFile(stem + QStringLiteral(".bugreport.txt"), "report");
    }
    const char *foreign[] = {"notes.txt", "2024-05-01_0930_p1.log", "2024-05-01_093001_p99999901.log.bak", "app.log"};
    for (const char *name : foreign) {
        diag.WriteFile(QString::fromLatin1(name), big);
    }
    // Second 12 together with process id 99999912 makes the twelfth log the one of this run.
    FSetup.StartTime = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 12));
    InitDiagnostics(FSetup);
    ASSERT_EQ(QFileInfo(GetLogFileName()).fileName(), logs.last());

    PurgeDiagnostics();

    // Of the twelve numbered logs the two oldest go, and their crash reports with them. The
    // parent's log does not use up one of the ten places, so numbers 3 to 12 all stay.
    EXPECT_FALSE(QFileInfo::exists(diag.FilePath(logs[0])));
    EXPECT_FALSE(QFileInfo::exists(diag.FilePath(logs[1])));
    EXPECT_FALSE(QFileInfo::exists(diag.FilePath(QStringLiteral("2024-05-01_093001_p99999901.bugreport.txt"))));
    EXPECT_FALSE(QFileInfo::exists(diag.FilePath(QStringLiteral("2024-05-01_093002_p99999902.bugreport.txt"))));
    for (int i = 2; i < 12; ++i) {
        EXPECT_TRUE(QFileInfo::exists(diag.FilePath(logs[i]))) << logs[i].toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(diag.FilePath(QStringLiteral("2024-05-01_093003_p99999903.bugreport.txt"))));
    EXPECT_EQ(QFileInfo(diag.FilePath(live)).size(), big.size());
    EXPECT_EQ(QFileInfo(diag.FilePath(logs.last())).size(), big.size());
    for (const char *name : foreign) {
        EXPECT_EQ(QFileInfo(diag.FilePath(QString::fromLatin1(name))).size(), big.size()) << name;
    }

    // Index 4 is log number 5, the big one of a finished run.
    const QByteArray trimmed = ReadAll(diag.FilePath(logs[4]));
    const QByteArray header = "=== earlier entries removed on ";
    ASSERT_TRUE(trimmed.startsWith(header));
    // A blank line separates the header from the entries that were kept; the 4 added below skips
    // its two line ends.
    qsizetype end = trimmed.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    EXPECT_TRUE(trimmed.left(end).endsWith(": the log had reached " + QByteArray::number(big.size()) + " bytes ==="));
    const QByteArray kept = trimmed.mid(end + 4);
    // At most 256 KiB remain, which is room for 2595 whole lines of 101 bytes.
    EXPECT_LE(kept.size(), 262144);
    // A size divisible by the line length, together with a whole line at the start, shows that the
    // cut was made between lines and not inside one.
    EXPECT_EQ(kept.size() % line.size(), 0);
    EXPECT_TRUE(kept.startsWith(line));
    // The intermediate file must not be left behind once the trimmed log is in place.
    EXPECT_FALSE(QFileInfo::exists(diag.FilePath(logs[4] + QStringLiteral(".trim"))));
}

TEST_F(Diagnostics, ClearDeletesOwnFilesButThisRunsAndLiveOnes)
{
    TempFolder diag;
    FEnv.Values["KORRIN_DIAG_DIR"] = diag.Path();
    const QString live = QStringLiteral("2023-12-31_000000_p%1.log").arg(::getppid());
    diag.WriteFile(live, "live");
    diag.WriteFile(QStringLiteral("2024-01-01_000000_p99999901.log"), "old");
    diag.WriteFile(QStringLiteral("2024-01-01_000000_p99999901.bugreport.txt"), "old");
    diag.WriteFile(QStringLiteral("notes.txt"), "mine");
    InitDiagnostics(FSetup);
    // The log is created by its first line, so without this there would be no file of this run to
    // spare.
    WriteDiagnosticsLine(QStringLiteral("x"));
    ClearDiagnostics();
    QStringList left = QDir(diag.Path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left,
              QStringList({live, QStringLiteral("2024-05-01_093000_p99999912.log"), QStringLiteral("notes.txt")}));

    // With logging off this run's log is not in use and goes too.
    WriteLevel("[Debug]\nLevel=0\n");
    // Starting again at level 0 gives this run the same log name but no logging, so only the
    // parent's log is still protected.
    InitDiagnostics(FSetup);
    ASSERT_FALSE(IsLoggingEnabled());
    ClearDiagnostics();
    left = QDir(diag.Path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({live, QStringLiteral("notes.txt")}));
}

TEST_F(Diagnostics, SizeTextCountsOwnFiles)
{
    TempFolder diag;
    FEnv.Values["KORRIN_DIAG_DIR"] = diag.Path();
    FSetup.StartTime = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0));
    InitDiagnostics(FSetup);
    // Makes sure the count starts from zero, whether or not InitDiagnostics has written something.
    QFile::remove(GetLogFileName());
    EXPECT_EQ(GetDiagnosticsSizeText(), QStringLiteral("Nothing yet"));
    diag.WriteFile(QStringLiteral("2024-01-01_000000_p99999901.log"), QByteArray(1000, 'x'));
    EXPECT_EQ(GetDiagnosticsSizeText(), QStringLiteral("1000 bytes in 1 file"));
    diag.WriteFile(QStringLiteral("2024-01-01_000000_p99999901.bugreport.txt"), QByteArray(536, 'x'));
    // This file is not ours, so its 5000000 bytes must not be counted: 1000 + 536 = 1536 bytes,
    // which is 1.5 KB in two files.
    diag.WriteFile(QStringLiteral("foreign.txt"), QByteArray(5000000, 'x'));
    // The expected number is formatted by QLocale too, so the test does not depend on the decimal
    // sign of the machine.
    EXPECT_EQ(GetDiagnosticsSizeText(), QLocale().toString(1.5, 'f', 1) + QStringLiteral(" KB in 2 files"));
    diag.WriteFile(QStringLiteral("2024-01-02_000000_p99999901.log"), QByteArray(2 * 1048576, 'x'));
    // 1536 + 2097152 = 2098688 bytes, about 2.001 MB, shown with one decimal as 2.0.
    EXPECT_EQ(GetDiagnosticsSizeText(), QLocale().toString(2.0, 'f', 1) + QStringLiteral(" MB in 3 files"));
}

TEST_F(Diagnostics, WatchdogStartsFromTheInstalledFolderAtDeepLevel)
{
    const QString out = FTemp.FilePath(QStringLiteral("watchdog.out"));
    // A shell script takes the watchdog's place and records its arguments. It writes to a .tmp
    // file and renames it, so the loop below cannot find a half-written result.
    const QString script = FTemp.WriteFile(QStringLiteral("bin/TessalyWatchdog"),
                                           "#!/bin/sh\necho \"$@\" > '" + out.toUtf8() + ".tmp' && mv '" +
                                               out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No level is stored, so it is this switch that raises the level to deep, which the next check
    // requires.
    FEnv.Values["KORRIN_HEAP_PROBE"] = QStringLiteral("1");
    InitDiagnostics(FSetup);
    ASSERT_TRUE(IsDeepDiagnostics());
    StartWatchdog();
    QElapsedTimer waited;
    waited.start();
    // The script runs as a separate process, so its result is polled for. If nothing appears
    // within 30 seconds, the comparison below fails on an empty text.
    while (!QFileInfo::exists(out) && waited.elapsed() < 30000) {
        QThread::msleep(5);
    }
    // The first argument is the real process id of the application, not the made-up one in FSetup;
    // the second is the path of the log.
    EXPECT_EQ(ReadAll(out).trimmed(),
              (QString::number(QCoreApplication::applicationPid()) + QLatin1Char(' ') + GetLogFileName()).toUtf8());
}

// The crash guard reports in a child process that then dies of the signal.
class CrashGuard : public Diagnostics, public ::testing::WithParamInterface<bool> {};

TEST_P(CrashGuard, ReportsAndReRaisesFatalSignal)
{
    // In this style the child is forked on the spot and shares the folders and file names set up
    // so far. The "threadsafe" style would run the test again from its start, with other temporary
    // folders, and the report would not be where the parent looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    const bool overflow = GetParam();
    TempFolder diag;
    FEnv.Values["KORRIN_DIAG_DIR"] = diag.Path();
    // The parent starts diagnostics without the guard, just to learn the file names that the child
    // will write to.
    InitDiagnostics(FSetup);
    const QString report = DebugSwitches::GetCrashReportFileName();
    EXPECT_EXIT(
        {
            InitDiagnostics([this] {
                // The guard is armed in a copy, so FSetup keeps it switched off.
                TDiagnosticsSetup setup = FSetup;
                setup.ArmCrashGuard = true;
                return setup;
            }());
            if (overflow) {
                struct Recurse {
                    static int Down(int ADepth)
                    {
                        // Every call uses at least 4 KiB of stack, so a stack of 8 MiB is
                        // exhausted after roughly 2000 calls, long before the counter could
                        // overflow.
                        volatile char frame[4096];
                        frame[0] = static_cast<char>(ADepth);
                        // The depth starts at 0 and only grows, so this is not reached; it merely
                        // gives the recursion a formal end.
                        if (ADepth < 0) {
                            return 0;
                        }
                        // Reading the frame after the inner call keeps it alive across that call,
                        // so the compiler cannot turn the recursion into a loop.
                        return Down(ADepth + 1) + frame[0];
                    }
                };
                // Does not return: the process dies here, so the write through null belongs to the
                // other case.
                Recurse::Down(0);
            }
            WriteThroughNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const QByteArray text = ReadAll(report);
    // The address of a stack overflow differs from run to run, so only its prefix is compared. The
    // null write must report exactly address zero.
    EXPECT_TRUE(text.contains(overflow ? "STACK OVERFLOW (SIGSEGV) at 0x"
                                       : "SEGMENTATION FAULT (SIGSEGV) at 0x0000000000000000"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("  frames:\r\n"));
    EXPECT_TRUE(text.contains("(the addresses above are return addresses inside the program)"));
    const QByteArray log = ReadAll(GetLogFileName());
    // The child appended to the same log as the parent, so the parent can read the guard's lines
    // here.
    EXPECT_TRUE(log.contains("crash guard armed: stack guarantee 65536 bytes")) << log.toStdString();
    EXPECT_TRUE(log.contains("unhandled exception: SIGSEGV \"")) << log.toStdString();
    EXPECT_TRUE(log.contains("\" -- see " + report.toUtf8() + "\r\n"));
}

// False stands for the write through null, true for the endless recursion.
INSTANTIATE_TEST_SUITE_P(Faults, CrashGuard, ::testing::Values(false, true));

// Regression: a second thread faulting while the first wrote the report
// re-raised at once and could end the process before the report was whole.
TEST_F(Diagnostics, CrashGuardWritesOneWholeReportWhenTwoThreadsFault)
{
    // Forked in place for the same reason as in the test above: the parent must find the child's
    // report under the name it already knows.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFolder diag;
    FEnv.Values["KORRIN_DIAG_DIR"] = diag.Path();
    InitDiagnostics(FSetup);
    const QString report = DebugSwitches::GetCrashReportFileName();
    EXPECT_EXIT(
        {
            InitDiagnostics([this] {
                TDiagnosticsSetup setup = FSetup;
                setup.ArmCrashGuard = true;
                return setup;
            }());
            std::atomic<int> ready{0};
            auto fault = [&ready] {
                // Each thread reports itself and then spins until the other has done so too.
                // Spinning without a sleep lets both fault at nearly the same moment.
                ++ready;
                while (ready.load() < 2) {
                }
                WriteThroughNull();
            };
            std::thread first(fault);
            std::thread second(fault);
            first.join();
            second.join();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const QByteArray text = ReadAll(report);
    // Exactly one heading means that the second thread neither added a report of its own nor
    // overwrote the first with a partial one.
    EXPECT_EQ(text.count("SEGMENTATION FAULT (SIGSEGV)"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("(the addresses above are return addresses inside the program)")) << text.toStdString();
    // The run log must name the crash once as well, although two threads received the signal.
    EXPECT_EQ(ReadAll(GetLogFileName()).count("unhandled exception: SIGSEGV"), 1);
}
