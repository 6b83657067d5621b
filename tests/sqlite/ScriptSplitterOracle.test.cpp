// SPDX-License-Identifier: GPL-3.0-or-later
// The script splitter against SQLite itself: the statements it yields must end
// where sqlite3_prepare_v2 ends them when it walks the script by its tail
// pointer, and its idea of a finished script must be sqlite3_complete's.
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using TinyParser::TSQLStatementRange;
using TinyParser::TSQLStatementRanges;

namespace {

// A stretch of the script in UTF-16 units: [Start, End).
struct TRegion {
    int Start;
    int End;
};

struct TOracleCase {
    const char *Script;
    // The character scan applies: the script holds no CREATE TRIGGER.
    bool Fast;
};

const TOracleCase OracleCases[] = {
    {"SELECT 1; SELECT 2", true},
    {"SELECT 'a;b', \"c;d\" FROM (SELECT 1 AS \"c;d\"); SELECT [e;f] FROM (SELECT 1 AS [e;f]);"
     "SELECT `g;h` FROM (SELECT 1 AS `g;h`);",
     true},
    {"SELECT 1 /* x; */;-- y;\nSELECT `a--b` FROM (SELECT 1 AS `a--b`);\n", true},
    // The ";" after the tab or a lone CR is inside the comment: one DELETE with its WHERE.
    {"DELETE FROM t -- note\t; x\nWHERE id = 5;", true},
    {"DELETE FROM t -- note\r; x\nWHERE id = 5;", true},
    {"INSERT INTO t VALUES (1, 'it''s; fine'); DELETE FROM t WHERE note = 'x' /* ; */ AND id = 1;", true},
    {"SELECT '\xC3\xA9;\xC3\xBC', '\xF0\x9F\x98\x80'; SELECT 2 -- \xC3\x9F;\n;", true},
    {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN UPDATE b SET x = CASE WHEN new.v > 0 THEN 'p;' ELSE 'n' END; "
     "DELETE FROM c; END; SELECT 3;",
     false},
    {"CREATE TEMP TRIGGER tr BEFORE DELETE ON a BEGIN SELECT CASE WHEN CASE 1 WHEN 1 THEN 0 END THEN 'x;' "
     "ELSE 'y' END; END;\nINSERT INTO a VALUES (1, 2);",
     false},
    {"CREATE TRIGGER \"t;r\" AFTER UPDATE OF v ON a FOR EACH ROW WHEN new.v <> ';' BEGIN INSERT INTO b VALUES "
     "(CASE new.v WHEN 1 THEN 'end;' END); -- END;\n END;/* tail; */",
     false},
    {"CREATE TABLE u(x); -- TRIGGER\nSELECT 1;", true},
    // Regression: E and a sign without a digit were taken as an exponent, which
    // left "-x;" outside the comment and ended the statement at its ";".
    {"SELECT 1; SELECT 6E--x;\n2;", true},
    {"SELECT 1; SELECT 1e+--y;\n3;", true},
    {"-- x\nSELECT 1;;\n", true},
    {"SELECT 1; -- done", true},
    // Unterminated tails.
    {"SELECT 1; SELECT 'a;b", true},
    {"SELECT 1; SELECT [a;b", true},
    {"SELECT 1; SELECT `a;b", true},
    {"SELECT 1; /* a; b", true},
    {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1;", false},
    {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1; END", false},
};

class TScriptSplitterOracle : public SQLiteLibraryTest {
protected:
    sqlite3 *Open(const QString &AName)
    {
        sqlite3 *db = nullptr;
        const int rc = Driver().sqlite3_open_v2(FFolder.FilePath(AName).toUtf8().constData(), &db,
                                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        EXPECT_EQ(rc, SQLITE_OK);
        // Throwaway files: no need to wait for the disk.
        Driver().sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;", nullptr, nullptr, nullptr);
        return db;
    }

    // The statements SQLite finds, walking the script by the tail pointer and
    // running each so the next sees its tables. A failing statement (the
    // unterminated tail) takes the rest of the script.
    QList<TRegion> SQLiteStatements(sqlite3 *ADB, const QString &AScript)
    {
        Driver().sqlite3_exec(ADB,
                              "CREATE TABLE t(id, note); CREATE TABLE a(id, v); CREATE TABLE b(x);"
                              "CREATE TABLE c(id);",
                              nullptr, nullptr, nullptr);
        const QByteArray utf8 = AScript.toUtf8();
        const char *begin = utf8.constData();
        const char *end = begin + utf8.size();
        auto position = [begin](const char *APointer) {
            return int(QString::fromUtf8(begin, APointer - begin).size());
        };
        QList<TRegion> regions;
        const char *p = begin;
        while (p < end) {
            sqlite3_stmt *stmt = nullptr;
            const char *tail = nullptr;
            if (Driver().sqlite3_prepare_v2(ADB, p, int(end - p), &stmt, &tail) != SQLITE_OK) {
                regions.append({position(p), int(AScript.size())});
                break;
            }
            if (stmt == nullptr) {
                if (tail == nullptr || tail <= p) {
                    break;
                }
                p = tail;
                continue;
            }
            while (Driver().sqlite3_step(stmt) == SQLITE_ROW) {
            }
            Driver().sqlite3_finalize(stmt);
            regions.append({position(p), position(tail)});
            p = tail;
        }
        return regions;
    }

    // Nothing SQLite would run: blanks, comments and empty statements.
    bool HoldsNoStatement(sqlite3 *ADB, const QString &AText)
    {
        if (AText.trimmed().isEmpty()) {
            return true;
        }
        const QByteArray utf8 = AText.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const int rc = Driver().sqlite3_prepare_v2(ADB, utf8.constData(), int(utf8.size()), &stmt, nullptr);
        Driver().sqlite3_finalize(stmt);
        return rc == SQLITE_OK && stmt == nullptr;
    }

    void ExpectSameStatements(sqlite3 *ABlankDB, const QString &AScript, const QList<TRegion> &AExpected,
                              const TSQLStatementRanges &ARanges)
    {
        QList<TRegion> items;
        for (const TSQLStatementRange &range : ARanges) {
            if (!HoldsNoStatement(ABlankDB, AScript.mid(range.Start, range.Length))) {
                items.append({range.Start, range.Start + range.Length});
            }
        }
        ASSERT_EQ(items.size(), AExpected.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            const TRegion &item = items[i];
            const TRegion &statement = AExpected[i];
            // The item lies inside SQLite's statement, and what it leaves out is blank.
            ASSERT_LE(statement.Start, item.Start);
            ASSERT_LE(item.End, statement.End);
            EXPECT_TRUE(HoldsNoStatement(ABlankDB, AScript.mid(statement.Start, item.Start - statement.Start)));
            EXPECT_TRUE(HoldsNoStatement(ABlankDB, AScript.mid(item.End, statement.End - item.End)));
        }
    }

    TempFolder FFolder;
};

} // namespace

TEST_P(TScriptSplitterOracle, StatementsEndWhereSQLiteEndsThem)
{
    sqlite3 *blank = Open(QStringLiteral("blank.db"));
    int n = 0;
    for (const TOracleCase &c : OracleCases) {
        const QString script = QString::fromUtf8(c.Script);
        SCOPED_TRACE(c.Script);
        sqlite3 *db = Open(QStringLiteral("script%1.db").arg(++n));
        const QList<TRegion> statements = SQLiteStatements(db, script);
        Driver().sqlite3_close(db);
        {
            SCOPED_TRACE("token strategy");
            ExpectSameStatements(blank, script, statements, TinyParser::SplitRangesWithTriggers(script));
        }
        if (c.Fast) {
            SCOPED_TRACE("fast strategy");
            ExpectSameStatements(blank, script, statements, TinyParser::SplitRangesFast(script));
        }
    }
    Driver().sqlite3_close(blank);
}

TEST_P(TScriptSplitterOracle, CompletenessIsSQLiteComplete)
{
    for (const TOracleCase &c : OracleCases) {
        SCOPED_TRACE(c.Script);
        const QString script = QString::fromUtf8(c.Script);
        const bool complete = Driver().sqlite3_complete(c.Script) != 0;
        EXPECT_EQ(TinyParser::IsComplete(TinyParser::SplitRangesWithTriggers(script)), complete);
        if (c.Fast) {
            EXPECT_EQ(TinyParser::IsComplete(TinyParser::SplitRangesFast(script)), complete);
        }
        EXPECT_EQ(TinyParser::IsCompleteSQL(script), complete);
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TScriptSplitterOracle);
