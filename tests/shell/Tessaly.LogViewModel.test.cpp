// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.LogViewModel.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/KnownSecrets.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Every row of the log, its fields by name.
struct TLogRow {
    // The text fields hold what the log table stores, so the tests can search them for remains of
    // a key.
    QString SQL, ErrorMessage, Stack, Alias;
    std::int64_t ID = 0;
    // Only the presence of the TotalTime and ErrorCode fields is kept, not their values. A null
    // field gives false, which is how the tests tell a failed statement from one that ran.
    bool HasTime = false, HasCode = false;
};

// Reads the table from the first row to the last. Entries may still be waiting in the view model,
// so Flush has to come first or the newest ones would be absent. A table that is not active gives
// an empty list.
QList<TLogRow> ReadLog(TTessalyLogViewModel &ALog)
{
    ALog.Flush();
    QList<TLogRow> rows;
    TDLMemDataSet &table = *ALog.Table();
    if (!table.Active()) {
        return rows;
    }
    // The walk moves the table's own cursor, so each reading must start again at the first row.
    // Tests that read a field of log.Table() afterwards depend on where this loop leaves that
    // cursor.
    table.First();
    while (!table.Eof()) {
        TLogRow row;
        row.ID = table.FieldByName(QStringLiteral("ID"))->AsLargeInt();
        row.SQL = table.FieldByName(QStringLiteral("SQL"))->AsString();
        row.ErrorMessage = table.FieldByName(QStringLiteral("ErrorMessage"))->AsString();
        row.Stack = table.FieldByName(QStringLiteral("Stack"))->AsString();
        row.Alias = table.FieldByName(QStringLiteral("Alias"))->AsString();
        row.HasTime = !table.FieldByName(QStringLiteral("TotalTime"))->IsNull();
        row.HasCode = !table.FieldByName(QStringLiteral("ErrorCode"))->IsNull();
        rows.append(row);
        table.Next();
    }
    return rows;
}

// Numbers the statements from 0 on every call, so the last text is one below the count: 5000
// entries end with "select 4999".
void AddPlain(TTessalyLogViewModel &ALog, int ACount)
{
    for (int i = 0; i < ACount; ++i) {
        ALog.Add(nullptr, QStringLiteral("select %1").arg(i), 1, -1, 0, QString());
    }
}

} // namespace

// Fixture for the tests that need a real SQLite connection. The temporary folder gives each test
// its own database files, and RunOnWorker supplies a connection that lives entirely on another
// thread.
class TTessalyLogViewModelTest : public SQLiteLibraryTest {
protected:
    // Creates a database on a worker thread, lets AHook wire it to the log there,
    // runs ASQL on it and waits until the worker has ended.
    void RunOnWorker(const QString &AFileName, const QString &AAlias,
                     const std::function<void(TDLSQLiteDatabase &)> &AHook, const QString &ASQL)
    {
        // Set by the worker and polled by the main thread, hence atomic. The lambda takes
        // everything by reference, which holds because the thread is joined before this method
        // returns.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            // The connection is created, used and destroyed inside the worker, so no other thread
            // touches it.
            TDLSQLiteDatabase database;
            database.SetFileName(FFolder.FilePath(AFileName));
            if (!AAlias.isEmpty()) {
                database.SetAliasName(AAlias);
            }
            database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            // The hook goes in after the database is created, so whatever creation runs does not
            // reach the log through it and ASQL supplies the first logged statement.
            AHook(database);
            database.Execute(ASQL);
            database.SetConnected(false);
            done = true;
        });
        // qWaitFor keeps the main thread's event loop running, so calls queued by the worker can
        // be handled while it works. The check is EXPECT and not ASSERT because an early return
        // would destroy a joinable std::thread, which ends the program.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
        worker.join();
        // Handles what the worker queued after the last round of the wait above.
        QCoreApplication::processEvents();
    }

    TempFolder FFolder;
};

TEST_P(TTessalyLogViewModelTest, LogsStatementsWithoutTheirKeys)
{
    TTessalyLogViewModel log;
    TDLSQLiteDatabase database;
    database.SetFileName(FFolder.FilePath(QStringLiteral("a.db")));
    database.SetAliasName(QStringLiteral("first"));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    // Hooked after CreateDatabase, which is why the "create table" below is expected under ID 1.
    log.HookDatabase(&database);

    database.Execute(QStringLiteral("create table t(a)"));
    EXPECT_ANY_THROW(database.Execute(QStringLiteral("select a from nowhere")));
    try {
        database.Execute(QStringLiteral("PRAGMA key = 'Sesame4711'"));
    } catch (...) {
    }
    try {
        database.Execute(
            QStringLiteral("ATTACH '%1' AS other KEY 'Sesame4712'").arg(FFolder.FilePath(QStringLiteral("b.db"))));
    } catch (...) {
    }
    // Goes straight to Add without a connection, so masking cannot depend on the statement having
    // come through a hooked database.
    log.Add(nullptr, QStringLiteral("pragma rekey='Sesame4713'"), 7, -1, 5, QString());

    const QList<TLogRow> rows = ReadLog(log);
    // Five statements were given and at least four rows are required, which leaves room for one
    // that produced no row.
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows.at(0).ID, 1);
    EXPECT_EQ(rows.at(0).Alias, QStringLiteral("first"));
    EXPECT_TRUE(rows.at(0).SQL.contains(QStringLiteral("create table t(a)")));
    EXPECT_TRUE(rows.at(0).HasTime);
    EXPECT_FALSE(rows.at(0).HasCode);
    bool sawFailure = false;
    for (const TLogRow &row : rows) {
        SCOPED_TRACE(row.SQL.toStdString());
        // The three keys share the beginning "Sesame47", so one search through the joined texts
        // finds any of them in any of the three fields.
        EXPECT_FALSE((row.SQL + row.ErrorMessage + row.Stack).contains(QStringLiteral("Sesame47")));
        if (row.SQL.contains(QStringLiteral("nowhere"))) {
            sawFailure = true;
            // A failed statement carries an error code and no time, the reverse of the successful
            // first row.
            EXPECT_TRUE(row.HasCode);
            EXPECT_FALSE(row.HasTime);
            EXPECT_TRUE(row.ErrorMessage.contains(QStringLiteral("no such table"))) << row.ErrorMessage.toStdString();
            EXPECT_FALSE(row.Stack.isEmpty());
        }
    }
    EXPECT_TRUE(sawFailure);

    log.UnhookDatabase(&database);
    // Unhooking must leave all three callbacks empty; one left behind would still point at the log
    // after its end.
    EXPECT_FALSE(database.OnProfile);
    EXPECT_FALSE(database.OnProfileText);
    EXPECT_FALSE(database.OnPrepareError);
}

// The library's syntax errors quote the word near the fault, which in a key
// pragma or ATTACH ... KEY that does not parse is a word of the key.
TEST_P(TTessalyLogViewModelTest, MasksTheErrorsOfKeyStatementsThatDoNotParse)
{
    TTessalyLogViewModel log;
    TDLSQLiteDatabase database;
    database.SetFileName(FFolder.FilePath(QStringLiteral("k.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    log.HookDatabase(&database);
    const QString other = FFolder.FilePath(QStringLiteral("other.db"));
    // Each key is several unquoted words, so the statements cannot be parsed. They vary in letter
    // case, schema prefix and the optional word "database", since masking has to recognise each of
    // these forms.
    const QStringList statements{
        QStringLiteral("PRAGMA key = open sesame plz"),
        QStringLiteral("pragma main.rekey = Open Sesame4741 plz"),
        QStringLiteral("ATTACH '%1' AS o KEY open sesame plz").arg(other),
        QStringLiteral("attach database '%1' as o key Sesame4742 Sesame4743").arg(other),
    };
    for (const QString &statement : statements) {
        EXPECT_ANY_THROW(database.Execute(statement)) << statement.toStdString();
    }
    // Hands in a ready-made message that quotes a word of the key, once with a connection and once
    // without, so both ways through Add are covered.
    log.Add(&database, statements.at(0), 1, 1, -1, QStringLiteral("near \"sesame\": syntax error"));
    log.Add(nullptr, statements.at(2), 1, 1, -1, QStringLiteral("near \"sesame\": syntax error"));

    const QList<TLogRow> rows = ReadLog(log);
    int failures = 0;
    for (const TLogRow &row : rows) {
        SCOPED_TRACE(row.SQL.toStdString() + " / " + row.ErrorMessage.toStdString());
        if (!row.HasCode) {
            continue;
        }
        ++failures;
        // The kind of error must survive the masking; just the quoted word of the key may go.
        EXPECT_TRUE(row.ErrorMessage.contains(QStringLiteral("syntax error")));
        for (const QString &text : {row.SQL, row.ErrorMessage, row.Stack}) {
            // Ignoring case covers both "sesame" and the "Sesame47.." words with one search.
            EXPECT_FALSE(text.contains(QStringLiteral("sesame"), Qt::CaseInsensitive));
            EXPECT_FALSE(text.contains(QStringLiteral("plz")));
        }
    }
    // Four statements that failed in Execute plus the two added directly make six. The count also
    // proves that the loop above did check the failing rows.
    EXPECT_EQ(failures, statements.size() + 2);
    log.UnhookDatabase(&database);
}

// Statements wait for the batch as the library's text and are masked only when
// written: no key may reach the table in clear, not even one whose connection
// forgot it in between, and the kept text stays bounded.
TEST_P(TTessalyLogViewModelTest, MasksAndBoundsWaitingStatementsWhenWritten)
{
    TTessalyLogViewModel log;
    TDLSQLiteDatabase database;
    database.SetFileName(FFolder.FilePath(QStringLiteral("m.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    log.HookDatabase(&database);
    const QString other = FFolder.FilePath(QStringLiteral("other.db"));
    // One Execute with two statements: the key is written as hex digits, which is why the rows are
    // searched for the digits as well.
    database.Execute(QStringLiteral("pragma hexkey = '53657361'; select 1"));
    try {
        database.Execute(QStringLiteral("attach 'file:%1?key=Sesame4721' as o2").arg(other));
    } catch (...) {
    }
    {
        // A key known while its statement runs, forgotten before the batch is written.
        TKnownSecrets known;
        known.Add("Sesame4722");
        // The literal will be masked, so the column name "v" is what identifies this row later.
        database.Execute(QStringLiteral("select 'Sesame4722' as v"));
    }
    const qsizetype rawLimit = TTessalyLogViewModel::MaxRawSQLBytes;
    // Both texts are longer than a row may hold, and the second also passes the limit for waiting
    // text by more than 100 bytes. The letters are ASCII, so characters and bytes are equal in
    // number.
    for (const qsizetype length : {qsizetype(3000), rawLimit + 100}) {
        database.Execute(QStringLiteral("select '%1' as long").arg(QString(length, u'y')));
    }
    EXPECT_EQ(log.HandlerErrors(), 0);

    const QList<TLogRow> rows = ReadLog(log);
    int longRows = 0;
    bool sawForgotten = false;
    for (const TLogRow &row : rows) {
        SCOPED_TRACE(row.SQL.left(80).toStdString());
        EXPECT_FALSE(row.SQL.contains(QStringLiteral("Sesame47")));
        EXPECT_FALSE(row.SQL.contains(QStringLiteral("53657361")));
        if (row.SQL.contains(QStringLiteral("as v"))) {
            sawForgotten = true;
            EXPECT_TRUE(row.SQL.contains(QStringLiteral("***")));
        }
        if (row.SQL.contains(QStringLiteral("yyyy"))) {
            ++longRows;
            // Either length ends at the same size: the limit plus three characters, whether or not
            // the text was already cut while waiting.
            EXPECT_EQ(row.SQL.size(), TTessalyLogViewModel::MaxSQLChars + 3);
        }
    }
    EXPECT_TRUE(sawForgotten);
    EXPECT_EQ(longRows, 2);
    log.UnhookDatabase(&database);
}

// A script longer than the cap: only the newest statements wait, and the
// table holds what the cap allows, the last statement last.
TEST_P(TTessalyLogViewModelTest, ScriptLongerThanTheCapKeepsTheNewest)
{
    TTessalyLogViewModel log;
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.SetConnected(true);
    // Runs before the hook, so it takes no ID and the first insert becomes number 1.
    database.Execute(QStringLiteral("create table t(a)"));
    log.HookDatabase(&database);
    constexpr int Count = 25000;
    QString script;
    for (int i = 1; i <= Count; ++i) {
        script += QStringLiteral("insert into t values (%1);\n").arg(i);
    }
    database.Execute(script);
    // A long script may let the event loop through, and a quiet moment then
    // writes what waits; never more than the table can hold waits.
    EXPECT_LE(log.PendingCount(), TTessalyLogViewModel::RowCap - 1);
    const QList<TLogRow> rows = ReadLog(log);
    // IDs count what was logged, not what was kept: dropped statements use up their numbers too.
    EXPECT_EQ(log.LastID(), Count);
    ASSERT_EQ(rows.size(), 15000);
    // 25000 - 14999 = 10001, so IDs 10001 to 25000 make up the 15000 rows.
    EXPECT_EQ(rows.first().ID, Count - 14999);
    EXPECT_EQ(rows.last().SQL.trimmed(), QStringLiteral("insert into t values (%1);").arg(Count));
    EXPECT_EQ(log.PendingCount(), 0);
    // The slots are used again by the next batch.
    database.Execute(QStringLiteral("insert into t values (0)"));
    const QList<TLogRow> next = ReadLog(log);
    EXPECT_EQ(next.last().SQL, QStringLiteral("insert into t values (0)"));
    // Flushing does not restart the numbering, so the next statement gets 25001.
    EXPECT_EQ(next.last().ID, Count + 1);
    log.UnhookDatabase(&database);
}

// Uses the QString callback from another thread: DatabaseOnProfile is called on the worker while
// the main thread owns the log.
TEST_P(TTessalyLogViewModelTest, LogsAWorkersConnection)
{
    TTessalyLogViewModel log;
    // The view model's own bookkeeping of hooked connections is the main thread's.
    RunOnWorker(
        QStringLiteral("w.db"), QString(),
        [&log](TDLSQLiteDatabase &ADatabase) {
            ADatabase.OnProfile = [&log](TDLSQLiteDatabase *ASender, const QString &ASQL, quint64 ATime) {
                log.DatabaseOnProfile(ASender, ASQL, ATime);
            };
        },
        QStringLiteral("create table w(a); insert into w values (1)"));
    const QList<TLogRow> rows = ReadLog(log);
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows.at(0).SQL.contains(QStringLiteral("create table w")));
}

// Same path as above, but through the callback that receives the library's text as a char pointer,
// with an alias and a key to mask.
TEST_P(TTessalyLogViewModelTest, LogsAWorkersStatementsFromTheLibrarysText)
{
    TTessalyLogViewModel log;
    RunOnWorker(
        QStringLiteral("wt.db"), QStringLiteral("worker"),
        [&log](TDLSQLiteDatabase &ADatabase) {
            ADatabase.OnProfileText = [&log](TDLSQLiteDatabase *ASender, const char *ASQL, quint64 ATime) {
                log.DatabaseProfileText(ASender, ASQL, ATime);
            };
        },
        QStringLiteral("create table w(a); insert into w values (1); pragma key = 'Sesame4731'"));
    const QList<TLogRow> rows = ReadLog(log);
    ASSERT_GE(rows.size(), 3);
    EXPECT_TRUE(rows.at(0).SQL.contains(QStringLiteral("create table w")));
    // The worker's database no longer exists at this point, so the alias has to come from the
    // log's own row.
    EXPECT_EQ(rows.at(0).Alias, QStringLiteral("worker"));
    EXPECT_TRUE(rows.at(0).HasTime);
    for (const TLogRow &row : rows) {
        EXPECT_FALSE(row.SQL.contains(QStringLiteral("Sesame47"))) << row.SQL.toStdString();
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TTessalyLogViewModelTest);

TEST(TTessalyLogViewModel, CapKeepsTheNewestHalf)
{
    TTessalyLogViewModel log;
    AddPlain(log, 15000);
    // Flushing between the two batches puts 15000 rows in the table first. The next 5000 bring the
    // total to 20000, and the table is then cut to its newest 10000, IDs 10001 to 20000.
    log.Flush();
    AddPlain(log, 5000);
    const QList<TLogRow> rows = ReadLog(log);
    ASSERT_EQ(rows.size(), 10000);
    EXPECT_EQ(rows.first().ID, 10001);
    EXPECT_EQ(rows.last().ID, 20000);
    EXPECT_EQ(rows.last().SQL, QStringLiteral("select 4999"));

    // Clearing also resets the numbering, so the next entry is ID 1 again and, having no
    // predecessor, shows a zero delta.
    log.Clear(nullptr);
    AddPlain(log, 1);
    const QList<TLogRow> after = ReadLog(log);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().ID, 1);
    EXPECT_EQ(log.Table()->FieldByName(QStringLiteral("Delta"))->DisplayText(), QStringLiteral("00:00:00.000"));
}

TEST(TTessalyLogViewModel, MillionWorkerStatementsStayBounded)
{
    TTessalyLogViewModel log;
    constexpr int Count = 1000000;
    std::atomic<bool> done{false};
    std::atomic<qsizetype> mostPending{0};
    std::thread worker([&] {
        for (int i = 1; i <= Count; ++i) {
            log.Add(nullptr, QStringLiteral("insert into t values (%1)").arg(i), 2, -1, 0, QString());
        }
        done = true;
    });
    // The main thread keeps taking batches while the worker adds.
    while (!done.load()) {
        // Running events is what lets the queued hand-overs take the waiting entries. The backlog
        // is sampled right after, and its highest value is kept for the check below.
        QCoreApplication::processEvents();
        mostPending = std::max(mostPending.load(), log.PendingCount());
    }
    worker.join();
    QCoreApplication::processEvents();
    const auto *token = log.AliveToken().get();
    // How many hand-overs are queued in all depends on how fast the main thread
    // drains them; what holds is one waiting at a time and a bounded backlog.
    EXPECT_LE(token->MostWaiting(), 1);
    EXPECT_LT(mostPending.load(), TTessalyLogViewModel::RowCap);
    const QList<TLogRow> rows = ReadLog(log);
    EXPECT_EQ(log.LastID(), Count);
    ASSERT_EQ(rows.size(), 10000);
    // 1000000 - 9999 = 990001, the oldest of the 10000 rows left.
    EXPECT_EQ(rows.first().ID, Count - 9999);
    EXPECT_EQ(rows.last().SQL, QStringLiteral("insert into t values (%1)").arg(Count));
}

TEST(TTessalyLogViewModel, AWorkersStatementsQueueOneHandOverUntilItRuns)
{
    TTessalyLogViewModel log;
    constexpr int Count = 100000;
    // The main thread does not run its events meanwhile: every statement after
    // the first joins the hand-over already queued.
    std::thread worker([&] {
        for (int i = 1; i <= Count; ++i) {
            log.Add(nullptr, QStringLiteral("select %1").arg(i), 2, -1, 0, QString());
        }
    });
    // Joining without running events keeps the first hand-over in the queue for the whole run, so
    // 100000 calls to Add must still show one queued call.
    worker.join();
    const auto *token = log.AliveToken().get();
    EXPECT_EQ(token->QueuedCalls(), 1);
    EXPECT_LE(log.PendingCount(), TTessalyLogViewModel::RowCap);
    QCoreApplication::processEvents();
    const QList<TLogRow> rows = ReadLog(log);
    EXPECT_EQ(log.LastID(), Count);
    // How many rows remain is left open; what counts is that the newest statement arrived and that
    // the numbering reached 100000.
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().SQL, QStringLiteral("select %1").arg(Count));
}

TEST(TTessalyLogViewModel, QueuedEntriesOfAGoneLogAreDropped)
{
    // Held by pointer so that the log can be destroyed while the worker's hand-over is still
    // queued. The shared token outlives it and tells the queued call that the log is gone.
    auto log = std::make_unique<TTessalyLogViewModel>();
    std::thread worker([&] { AddPlain(*log, 100); });
    worker.join();
    const std::shared_ptr<TLogAliveToken> token = log->AliveToken();
    log.reset();
    EXPECT_FALSE(token->IsAlive());
    // Delivers the hand-over queued for the destroyed log. There is nothing left to compare; the
    // test passes if the call does not touch the log.
    QCoreApplication::processEvents();
}

TEST(TTessalyLogViewModel, KeepsStatementTextBounded)
{
    TTessalyLogViewModel log;
    log.Add(nullptr, QString(50000, u'x'), 1, -1, 0, QString());
    const QList<TLogRow> rows = ReadLog(log);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().SQL.size(), TTessalyLogViewModel::MaxSQLChars + 3);
    // The grid shows a shorter text than the table stores: 300 characters of the same row.
    EXPECT_EQ(log.Table()->FieldByName(QStringLiteral("SQL"))->DisplayText().size(), 300);
}

TEST(TTessalyLogViewModel, DisplayTexts)
{
    // Deltas are fractions of a day: 2.0 / 24 is two hours and 1.5 / 86400 is one and a half
    // seconds. The day part appears just when it is needed.
    EXPECT_EQ(TTessalyLogViewModel::DeltaText(1 + 2.0 / 24), QStringLiteral("1 days 02:00:00.000"));
    EXPECT_EQ(TTessalyLogViewModel::DeltaText(1.5 / 86400), QStringLiteral("00:00:01.500"));
    QStringList lines;
    for (int i = 0; i < 14; ++i) {
        lines << QStringLiteral("  frame%1 module func%1 [0x%1]  ").arg(i);
    }
    const QString stack = lines.join(u'\n');
    // Fourteen frames give eleven parts in the long form, while the short form stops after six
    // frames and adds dots. In these samples a frame keeps its last two words, so "a b c" becomes
    // "b c".
    EXPECT_EQ(TTessalyLogViewModel::StackDisplayText(stack, false).split(u'|').size(), 11);
    EXPECT_EQ(TTessalyLogViewModel::StackDisplayText(stack, false).section(u'|', 0, 0), QStringLiteral("func0 [0x0]"));
    EXPECT_EQ(TTessalyLogViewModel::StackDisplayText(stack, true),
              QStringLiteral("func0 [0x0]|func1 [0x1]|func2 [0x2]|func3 [0x3]|func4 [0x4]|func5 [0x5]|..."));
    EXPECT_EQ(TTessalyLogViewModel::StackDisplayText(QStringLiteral("a b c"), true), QStringLiteral("b c"));
}
