// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.Profiler.h"

#include "system/Tessaly.Folders.h"

#include "MemoryLogger.h"
#include "TempAppFolders.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The clock of the call tests, moved by hand so that durations are exact. SetUp puts it back to 0.
qint64 GTicks = 0;

qint64 ManualTicks()
{
    return GTicks;
}

using TCsv = std::vector<std::vector<QString>>;

// A strict RFC 4180 reader: records end with CR LF (the last may end the
// text), a field is either plain (no quote, comma or line break) or wholly
// quoted with quotes doubled inside. Anything else is an error.
std::optional<TCsv> ReadStrictCsv(const QString &AText)
{
    TCsv records;
    std::vector<QString> fields;
    QString field;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    // Each turn reads one field and then looks at what follows it: a comma leads to the next
    // field, CR LF closes the record, and the end of the text ends the loop.
    while (i < n) {
        if (AText[i] == QLatin1Char('"')) {
            for (++i;; ++i) {
                // The text ended inside a quoted field.
                if (i >= n) {
                    return std::nullopt;
                }
                if (AText[i] == QLatin1Char('"')) {
                    // Two quotes in a row stand for one, so "a""b" reads as a"b. A single quote
                    // closes the field.
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    // Steps past the closing quote. Anything but a comma, CR LF or the end is then
                    // refused further down, as in "a"b.
                    ++i;
                    break;
                }
                field += AText[i];
            }
        } else {
            for (; i < n && AText[i] != QLatin1Char(',') && AText[i] != QLatin1Char('\r') &&
                   AText[i] != QLatin1Char('\n');
                 ++i) {
                if (AText[i] == QLatin1Char('"')) {
                    return std::nullopt;
                }
                field += AText[i];
            }
        }
        fields.push_back(field);
        field.clear();
        if (i >= n) {
            break;
        }
        if (AText[i] == QLatin1Char(',')) {
            ++i;
            // A comma at the very end still announces a field, which is empty: a, holds two
            // fields.
            if (i >= n) {
                fields.push_back(QString());
            }
            continue;
        }
        // A lone CR or LF is refused too.
        if (AText[i] != QLatin1Char('\r') || i + 1 >= n || AText[i + 1] != QLatin1Char('\n')) {
            return std::nullopt;
        }
        i += 2;
        records.push_back(fields);
        fields.clear();
    }
    // Picks up a last record without a line end. After a final CR LF the list is empty and no
    // extra record appears.
    if (!fields.empty()) {
        records.push_back(fields);
    }
    return records;
}

// Ticks are milliseconds: the profiler runs on a manual counter at 1000 per second.
class CallProfiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTicks = 0;
        TLogging::SetActive(false, true);
        TLogging::RegisterLogger(FSink);
        // BeginProc returns null while profiling is off, so the tests depend on this switch.
        Profiling::SwitchProfiling(true);
    }
    void TearDown() override
    {
        // Switch, logger and logging state are global and would otherwise carry over into later
        // tests.
        Profiling::SwitchProfiling(false);
        TLogging::UnregisterLogger(FSink);
        TLogging::SetActive(false, false);
    }
    // Entries are keyed by name, a space and the parameters, so "A x" finds the calls of A with x.
    // Gives null when no such call was recorded.
    const TProfilerEntry *Entry(const char *ATitle) const
    {
        return static_cast<const TProfilerEntry *>(FProfiler->LogData().GetFirst(QString::fromUtf8(ATitle)));
    }
    // Starts a call at AFrom and leaves the clock at ATo. The call stays open until the returned
    // pointer is released, and it ends at whatever the clock shows by then.
    std::shared_ptr<IFunctionCall> Call(const QString &AName, const QString &AParams, qint64 AFrom, qint64 ATo)
    {
        GTicks = AFrom;
        auto call = FProfiler->BeginProc(AName, AParams);
        GTicks = ATo;
        return call;
    }

    std::shared_ptr<TMemoryLogger> FSink = std::make_shared<TMemoryLogger>();
    // At 1000 ticks per second, one tick appears in the report as 1000 μs.
    std::shared_ptr<TProfiler> FProfiler = std::make_shared<TProfiler>(ManualTicks, 1000);
};

// Each test gets its own data folder and program folder.
class ProfilerStart : public ::testing::Test {
protected:
    void SetUp() override { InstallTempAppFolders(FTemp); }
    void TearDown() override
    {
        // Runs even when an assertion ended the test early, so no installed profiler reaches the
        // next test. After a normal run DoneProfiler has already been called and finds nothing
        // left to release.
        DoneProfiler();
        InitTessalyFolders();
    }
    QString Executable() const { return FTemp.FilePath(QStringLiteral("bin/tessaly")); }
    // Ends with a slash, since the tests append file names directly.
    QString ReportFolder() const
    {
        return FTemp.FilePath(QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Profiling/"));
    }
    void WriteSwitch(const QByteArray &AIni) { FTemp.WriteFile(QStringLiteral("bin/tessaly.ini"), AIni); }

    TempFolder FTemp;
    // A fixed start makes the report's name predictable.
    const QDateTime FStart = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0));
};

} // namespace

TEST_F(CallProfiler, ANestedCallCountsInTheOuterTotalButNotInItsOwnTime)
{
    {
        // A runs from 0 to 100 and B inside it from 10 to 40. A therefore has 100 ticks in total
        // and 70 of its own, B has 30 of each.
        auto outer = Call(QStringLiteral("A"), QStringLiteral("x"), 0, 10);
        auto inner = Call(QStringLiteral("B"), QStringLiteral("y"), 10, 40);
        EXPECT_EQ(FProfiler->OpenCalls(), 2);
        inner.reset();
        // The outer call is released at the closing brace and ends at 100.
        GTicks = 100;
    }
    // Same name and parameters, so these 10 ticks are added to the existing entry.
    auto again = Call(QStringLiteral("A"), QStringLiteral("x"), 100, 110);
    again.reset();

    ASSERT_TRUE(Entry("A x"));
    EXPECT_EQ(Entry("A x")->FCalls, 2);
    EXPECT_EQ(Entry("A x")->FTime, 70 + 10);
    EXPECT_EQ(Entry("A x")->FTotalTime, 100 + 10);
    ASSERT_TRUE(Entry("B y"));
    EXPECT_EQ(Entry("B y")->FCalls, 1);
    EXPECT_EQ(Entry("B y")->FTime, 30);
    EXPECT_EQ(Entry("B y")->FTotalTime, 30);
    EXPECT_EQ(FProfiler->OpenCalls(), 0);
    EXPECT_EQ(FSink->Taken(),
              QStringList({QStringLiteral("B exit|y"), QStringLiteral("A exit|x"), QStringLiteral("A exit|x")}));
}

TEST_F(CallProfiler, AnOuterCallReleasedFirstIsLoggedWithBothTitles)
{
    auto outer = Call(QStringLiteral("A"), QStringLiteral("1"), 0, 5);
    auto inner = Call(QStringLiteral("B"), QStringLiteral("2"), 5, 8);
    // Released out of order on purpose: B is still on top of the stack.
    outer.reset();
    EXPECT_TRUE(FSink->Taken().contains(QStringLiteral("Expected \"A 1\", found \"B 2\" on stack")));
    // The call that is gone leaves the stack: the inner call's end used to add
    // its time to it.
    EXPECT_EQ(FProfiler->OpenCalls(), 1);
    inner.reset();
    EXPECT_EQ(FProfiler->OpenCalls(), 0);
    // The mismatched call is dropped without an entry, while B is still measured from 5 to 8.
    EXPECT_EQ(Entry("A 1"), nullptr);
    ASSERT_TRUE(Entry("B 2"));
    EXPECT_EQ(Entry("B 2")->FTime, 3);
}

TEST_F(CallProfiler, MeasuresNothingOffTheMainThreadOrWhileSwitchedOff)
{
    // Starts as a non-null pointer, so the null seen below must have come from BeginProc on the
    // worker thread.
    std::shared_ptr<IFunctionCall> fromWorker = std::make_shared<IFunctionCall>();
    std::thread worker([&] { fromWorker = FProfiler->BeginProc(QStringLiteral("W"), QString()); });
    worker.join();
    EXPECT_EQ(fromWorker, nullptr);
    Profiling::SwitchProfiling(false);
    EXPECT_EQ(FProfiler->BeginProc(QStringLiteral("Off"), QString()), nullptr);
    EXPECT_EQ(FProfiler->LogData().Count(), 0);
    EXPECT_TRUE(FProfiler->ReportLines().isEmpty());
    // With nothing recorded there is no report to write, and the answer is false.
    EXPECT_FALSE(FProfiler->WriteReport());
}

TEST_F(CallProfiler, TheReportReadsBackAsStrictCsvInAnyLocale)
{
    const QLocale locale;
    // German writes a decimal comma, which would split or quote the number fields if the report
    // followed the locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const QString quoted = QStringLiteral("say \"hi\", then");
    const QString micro = QStringLiteral("μ-step");
    // Releasing the returned pointer at once ends the call, here after 3 ticks and in the next
    // line after 4.
    Call(quoted, QStringLiteral("a,b"), 0, 3).reset();
    Call(quoted, QStringLiteral("a,b"), 3, 7).reset();
    {
        // Open from 7 to 10 with the inner call taking 8 to 9: 3 ticks in total, 2 of its own.
        auto outer = Call(micro, QStringLiteral("line 1\r\nline 2"), 7, 8);
        Call(QStringLiteral("inner"), QString(), 8, 9).reset();
        GTicks = 10;
    }
    TempFolder temp;
    FProfiler->SetFolder(temp.Path());
    FProfiler->SetFileName(QStringLiteral("report.csv"));
    const bool written = FProfiler->WriteReport();
    // Both locales are restored before the first assertion, because a failing ASSERT leaves the
    // function and the German settings would stay.
    QLocale::setDefault(locale);
    std::setlocale(LC_NUMERIC, numeric.c_str());
    ASSERT_TRUE(written);

    QFile file(temp.FilePath(QStringLiteral("report.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<TCsv> csv = ReadStrictCsv(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(csv.has_value());
    // The header and one record for each of the three titles.
    ASSERT_EQ(csv->size(), 4u);
    EXPECT_EQ((*csv)[0], (std::vector<QString>{QStringLiteral("Procedure"), QStringLiteral("Calls"),
                                               QStringLiteral("Counter"), QStringLiteral("Time(μs)"),
                                               QStringLiteral("Time/Call(μs)"), QStringLiteral("Percent"),
                                               QStringLiteral("TotalTime(μs)"), QStringLiteral("OwnPercent")}));
    // Keyed by title, so the check does not depend on the order of the rows.
    std::map<QString, std::vector<QString>> rows;
    for (size_t i = 1; i < csv->size(); ++i) {
        ASSERT_EQ((*csv)[i].size(), 8u);
        rows[(*csv)[i][0]] = std::vector<QString>((*csv)[i].begin() + 1, (*csv)[i].end());
    }
    // Own ticks 7, 2 and 1 of 10 in all.
    using TRow = std::vector<QString>;
    // 7 ticks are 7000 μs, or 3500 for each of the two calls.
    EXPECT_EQ(rows[quoted + QStringLiteral(" a,b")],
              (TRow{"2", "7", "7000.00", "3500.00", "70.00", "7000.00", "100.00"}));
    // OwnPercent is own time over total time: 2 of 3 ticks, 66.67.
    EXPECT_EQ(rows[micro + QStringLiteral(" line 1\r\nline 2")],
              (TRow{"1", "2", "2000.00", "2000.00", "20.00", "3000.00", "66.67"}));
    // The separating space stays in the title even when the parameters are empty.
    EXPECT_EQ(rows[QStringLiteral("inner ")], (TRow{"1", "1", "1000.00", "1000.00", "10.00", "1000.00", "100.00"}));
}

TEST_F(ProfilerStart, FollowsTheSwitchBesideTheProgram)
{
    struct Case {
        const char *ini;
        bool on;
    };
    // Profiling needs the Enabled key in the right section. The last row adds a byte order mark,
    // another letter case, spaces around the equals sign and the word true in place of 1.
    const Case cases[] = {
        {nullptr, false},
        {"[Profiler]\nEnabled=0\n", false},
        {"[Other]\nEnabled=1\n", false},
        {"[Profiler]\r\nEnabled=1\r\n", true},
        {"\xEF\xBB\xBF[profiler]\nenabled = true\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        // Removes the file of the row before, so that its setting cannot decide this one.
        QFile::remove(FTemp.FilePath(QStringLiteral("bin/tessaly.ini")));
        if (c.ini) {
            WriteSwitch(c.ini);
        }
        InitProfiler(Executable(), FStart);
        auto profiler = std::dynamic_pointer_cast<TProfiler>(Profiler());
        EXPECT_EQ(profiler != nullptr, c.on);
        EXPECT_EQ(Profiling::IsProfilingOn(), c.on);
        if (profiler) {
            EXPECT_EQ(profiler->Folder(), ReportFolder());
            EXPECT_TRUE(QFileInfo(ReportFolder()).isDir());
            EXPECT_EQ(profiler->FileName(), QStringLiteral("2024-05-01_093000.csv"));
        }
        // This second reference would otherwise keep the profiler alive past DoneProfiler.
        profiler.reset();
        DoneProfiler();
        EXPECT_EQ(Profiler(), nullptr);
        EXPECT_FALSE(Profiling::IsProfilingOn());
        // Nothing was measured, so nothing was written.
        EXPECT_TRUE(QDir(ReportFolder()).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(ProfilerStart, WritesTheReportWhenReleasedAndPurgesOldOnes)
{
    QDir().mkpath(ReportFolder());
    // The real time is needed here, because the ages below are set as file times relative to it.
    const QDateTime now = QDateTime::currentDateTime();
    struct Old {
        const char *name;
        int ageDays;
        bool kept;
    };
    // The limit lies between 6 and 8 days and goes by modification time: the second name carries
    // an old date too, yet the file is kept. A file with another ending stays at any age.
    const Old files[] = {
        {"2024-01-01_000000.csv", 8, false},
        {"2024-01-02_000000.csv", 6, true},
        {"notes.txt", 30, true},
        // Another letter case is another file: not a report of ours.
        {"2024-01-01_000000.CSV", 8, true},
    };
    for (const Old &old : files) {
        QFile file(ReportFolder() + QLatin1String(old.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Written out before the time is set, since a later write would move the modification time
        // forward again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(now.addDays(-old.ageDays), QFileDevice::FileModificationTime));
    }
    WriteSwitch("[Profiler]\nEnabled=1\n");
    InitProfiler(Executable(), now);
    for (const Old &old : files) {
        EXPECT_EQ(QFileInfo::exists(ReportFolder() + QLatin1String(old.name)), old.kept) << old.name;
    }
    // One finished call is enough for DoneProfiler to have something to write.
    Profiler()->BeginProc(QStringLiteral("Work"), QStringLiteral("1")).reset();
    DoneProfiler();
    // The name comes from the start time given to InitProfiler, not from the time of writing.
    QFile report(ReportFolder() + now.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QStringLiteral(".csv"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.startsWith("Procedure,Calls,"));
    // The title is quoted although it holds no comma, and the 1 after it is the number of calls.
    EXPECT_TRUE(text.contains("\r\n\"Work 1\",1,"));
}
