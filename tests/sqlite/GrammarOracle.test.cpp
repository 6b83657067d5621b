// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar parser against SQLite itself: it must accept exactly the SQL that
// sqlite3_prepare_v2 accepts syntactically (a missing table or function is not a
// syntax error), except for the reviewed differences listed below; what it prints
// must compile to the same program, and printed DDL must build the same catalog.
#include "sql/Korrin.SQLite3.BaseParser.h"

#include "SQLiteOracle.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

namespace {

// Statements covering each rule of the grammar, SQLite's own edge cases and
// forms it refuses.
const char *const Corpus[] = {
    // Statement lists and EXPLAIN.
    "SELECT 1; SELECT 2;",
    "select 1 select 2",
    "EXPLAIN SELECT 1",
    "EXPLAIN QUERY PLAN SELECT 1",
    "EXPLAIN EXPLAIN SELECT 1",
    "SELECT 1;;",
    ";SELECT 1",
    "",
    "-- only a comment",
    "SELECT 1 /* open comment",
    // Scanner.
    "SELECT a!=b FROM t",
    "SELECT a ! b FROM t",
    "SELECT 1_000, 0x1F, 0X1f, 1e5, 1.5E-3, .5, 1., x'0A1b', X''",
    "SELECT 1__0",
    "SELECT 1_",
    "SELECT 1e",
    "SELECT 1a",
    "SELECT 0x",
    "SELECT x'0G'",
    "SELECT x'0A1'",
    "SELECT ?, ?12, :name, $name, $a::b, @x, :1, $1, @1",
    "SELECT $a(xy)",
    "SELECT $a(x y)",
    "SELECT :",
    "SELECT 'it''s', 'a\nb'",
    "SELECT a--comment\n, b/*x*/FROM t",
    "SELECT a ->> 'x', a -> 'y' FROM t",
    "SELECT a - > b FROM t",
    "SELECT \"a\"\"b\", `a``b`, [a\"b] FROM t",
    "SELECT ] FROM t",
    "SELECT 'open",
    "SELECT \"open",
    "SELECT [open",
    "SELECT a$b, _x, \xc3\xa9t\xc3\xa9 FROM t",
    "SELECT a|b, a||b, a<<b, a>>b, a<=b, a>=b, a<>b, a==b, a=b, a<b, a>b, a&b, ~a, a%b, a/b, a*b, a+b, a-b FROM t",
    "SELECT 1 # 2",
    "SELECT a ^ b FROM t",
    "SELECT a \\ b FROM t",
    // Names.
    "CREATE TABLE key (action, rowid, [select], \"from\", `where`, 'quoted')",
    "CREATE TABLE select (a)",
    "CREATE TABLE nt (a, b, c); SELECT t.a, main.t.b FROM main.t",
    "SELECT a AS from FROM t",
    "SELECT a x, b AS y, c 'z' FROM t",
    "SELECT a AS 'it''s', b 'x''y', 'it''s'.a FROM t AS 'it''s'",
    "CREATE TABLE 'it''s' ('a''b' INT); PRAGMA nosuch = 'a''b'",
    "SELECT a DISTINCT FROM t",
    "SELECT a NULL FROM t",
    "SELECT a INDEXED FROM t",
    "SELECT a OFFSET FROM t",
    "SELECT a FROM t OFFSET",
    "SELECT a window FROM t",
    "SELECT a FROM t window",
    "SELECT with FROM t",
    "SELECT a NOT DISTINCT FROM b FROM t",
    "SELECT sum(a) OVER (w), sum(a) OVER (w ROWS 1 PRECEDING) FROM t WINDOW w AS (PARTITION BY c), x AS (w ORDER BY a)",
    "SELECT sum(a) OVER (\"w\"), sum(a) OVER 'w' FROM t WINDOW \"w\" AS (), 'w' AS ()",
    "SELECT sum(a) OVER (rows) FROM t WINDOW rows AS ()",
    "SELECT sum(a) OVER range, sum(a) OVER (current) FROM t WINDOW range AS (), current AS ()",
    "SELECT sum(a) OVER (partition) FROM t WINDOW partition AS ()",
    "SELECT sum(a) OVER (groups ROWS 1 PRECEDING) FROM t WINDOW groups AS ()",
    "SELECT sum(a) FILTER (WHERE 1) OVER (w) FROM t WINDOW w AS (), w2 AS (w) ORDER BY a",
    "SELECT key, action, abort, rowid, true, false, plan, query, do, nulls, first, last, if, replace FROM t",
    "SELECT a FROM t AS key, u AS action WHERE key.a = action.a",
    "CREATE TABLE nt (key, action, if, do, true, false, rowid, strict, stored, temp, view, virtual, without)",
    "SELECT cast, raise FROM t",
    "SELECT t.cast, t.raise, t.select FROM t",
    "CREATE TABLE nt (k, a INT GENERATED ALWAYS NOT NULL, b BLOB GENERATED AS (1), c GENERATED ALWAYS t AS (2))",
    "SELECT a FROM t ORDER BY a COLLATE left",
    "SELECT * FROM json_each(DISTINCT '[1]')",
    "CREATE INDEX i ON t (CURRENT_TIME(a))",
    "SELECT sum(a) OVER, count(*) FILTER, b over FROM t",
    "SELECT a FROM t window w AS (ORDER BY a)",
    "CREATE TABLE nt (a, CONSTRAINT INT)",
    // Expressions.
    "SELECT NOT NOT - ~ x FROM t",
    "SELECT x NOT NULL, x ISNULL, x NOTNULL, x IS NULL, x IS NOT NULL FROM t",
    "SELECT x IS NOT DISTINCT FROM y, x IS DISTINCT FROM y FROM t",
    "SELECT x NOT BETWEEN 1 AND 2 AND y = 1 FROM t",
    "SELECT x BETWEEN a + 1 AND b - 1 FROM t",
    "SELECT x LIKE 'a%' ESCAPE '\\', x NOT GLOB 'a*', x REGEXP 'a', x MATCH 'b' FROM t",
    "SELECT CAST(x AS VARCHAR(10)), CAST(x AS UNSIGNED BIG INT), CAST(x AS DECIMAL(10, 2)) FROM t",
    "SELECT CASE WHEN a THEN 1 ELSE 2 END, CASE x WHEN 1 THEN 2 END FROM t",
    "SELECT CASE END",
    "SELECT count(DISTINCT a), count(*), count(), group_concat(a, ',') FROM t",
    "SELECT sum(x) FILTER (WHERE x > 0) OVER w FROM t WINDOW w AS (ORDER BY x)",
    "SELECT sum(x) OVER (PARTITION BY y ORDER BY z ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES) "
    "FROM t",
    "SELECT sum(x) OVER (ORDER BY z RANGE BETWEEN 1 PRECEDING AND 2 FOLLOWING EXCLUDE NO OTHERS) FROM t",
    "SELECT sum(x) OVER (ORDER BY z GROUPS CURRENT ROW EXCLUDE CURRENT ROW) FROM t",
    "SELECT sum(x) OVER (w ROWS UNBOUNDED PRECEDING EXCLUDE GROUP) FROM t WINDOW w AS (PARTITION BY y)",
    "SELECT sum(x) OVER (ROWS UNBOUNDED) FROM t",
    "SELECT sum(x) OVER (ROWS UNBOUNDED FOLLOWING) FROM t",
    "SELECT sum(x) OVER (ROWS BETWEEN CURRENT ROW AND UNBOUNDED PRECEDING) FROM t",
    "SELECT sum(x) OVER (ROWS BETWEEN UNBOUNDED FOLLOWING AND CURRENT ROW) FROM t",
    "SELECT sum(x) OVER (ROWS BETWEEN 1 FOLLOWING AND UNBOUNDED FOLLOWING) FROM t",
    "SELECT x IN (), x IN t, x IN main.t, x IN (SELECT 1), x IN (1, 2), x NOT IN json_each('[1]') FROM t",
    "SELECT EXISTS (SELECT 1), NOT EXISTS (SELECT 1), (SELECT 1), (1, 2) = (3, 4)",
    "SELECT a COLLATE nocase = b, a = b COLLATE nocase FROM t",
    "SELECT x IN (1, 2) = y, x ISNULL = 0, x NOT NULL <> 1, x IS NULL = 1, CAST(x AS) FROM t",
    "SELECT CURRENT_TIME, CURRENT_DATE, CURRENT_TIMESTAMP, NULL, TRUE, FALSE, x IS TRUE, x IS NOT FALSE FROM t",
    "SELECT -1, +1, - - 1, 1 + + 2",
    "SELECT a.b.c.d FROM t",
    "SELECT (1 FROM t",
    "SELECT 1 +",
    "SELECT a NOT x FROM t",
    "SELECT t.* FROM t",
    "SELECT main.t.* FROM t",
    "SELECT RAISE(IGNORE)",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT RAISE(ABORT, 'msg'), RAISE(ROLLBACK, 'x' || 'y'), "
    "RAISE(FAIL, 'z'); END",
    "SELECT RAISE(STOP)",
    "SELECT f(x) OVER () FROM t",
    "SELECT group_concat(a ORDER BY b DESC) FROM t",
    "SELECT a FROM t WHERE a = ?1 AND b = :b AND c = @c AND d = $d",
    "SELECT replace(a, 'x', 'y'), like(a, b), glob(a, b), if(a, 1, 2), iif(a, 1, 2), date('now'), key(1) FROM t",
    "SELECT rowid, _rowid_, oid, printf('%d', 1), json_extract(x, '$.a'), x -> '$[0]' FROM t",
    "UPDATE t SET a = a || 'x' WHERE rowid IN (SELECT rowid FROM t LIMIT 1)",
    "SELECT DISTINCT * FROM t ORDER BY 1 LIMIT -1 OFFSET ?",
    "SELECT 1 WHERE 1 = 1 COLLATE binary AND 'a' < 'b' COLLATE nocase",
    "SELECT a FROM t WHERE b GLOB ? OR c NOT LIKE ? ESCAPE '!' OR d NOT REGEXP 'x'",
    "SELECT (SELECT max(a) FROM t) + (SELECT min(a) FROM t), (VALUES (1))",
    "SELECT a FROM t WHERE (a, b) IN (SELECT a, b FROM u) AND (a, b) > (1, 2)",
    "SELECT total(a), avg(DISTINCT b), count(ALL c) FROM t",
    "SELECT a FROM t LIMIT 1 OFFSET 2 LIMIT 3",
    "SELECT a, FROM t",
    "SELECT a FROM t,",
    "SELECT a FROM t WHERE a IN (1,)",
    "SELECT f(a,) FROM t",
    "SELECT 'f'(a) FROM t",
    // SELECT.
    "SELECT DISTINCT a FROM t1 LEFT OUTER JOIN t2 USING (id) WHERE b > 1 GROUP BY a HAVING count(*) > 1 "
    "WINDOW w AS (PARTITION BY a) ORDER BY a COLLATE nocase DESC NULLS LAST LIMIT 10 OFFSET 5",
    "SELECT a FROM t LIMIT 5, 10",
    "SELECT ALL a FROM t",
    "SELECT a FROM t HAVING a > 1",
    "SELECT FROM t",
    "SELECT a FROM t WHERE",
    "SELECT a FROM (SELECT 1) AS s, (t1 JOIN t2) j, json_each('[]') AS e, main.json_each('[]') m",
    "SELECT a FROM t INDEXED BY i, u NOT INDEXED, v AS x NOT INDEXED",
    "SELECT a FROM t1 NATURAL JOIN t2 CROSS JOIN t3 INNER JOIN t4 ON 1 LEFT JOIN t5 RIGHT JOIN t6 ON 1 "
    "FULL OUTER JOIN t7 ON 1 JOIN t8 USING (a, b), t9",
    "SELECT a FROM t1 NATURAL FOO JOIN t2",
    "SELECT a FROM ((SELECT 1) AS x JOIN t)",
    "SELECT a FROM ()",
    "VALUES (1, 2), (3, 4)",
    "VALUES (1, 2), (3)",
    "SELECT 1 UNION ALL SELECT 2 UNION SELECT 3 INTERSECT SELECT 4 EXCEPT SELECT 5 ORDER BY 1 LIMIT 1",
    "SELECT 1 UNION VALUES (2)",
    "WITH RECURSIVE c(n) AS MATERIALIZED (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT * FROM c",
    "WITH c AS NOT MATERIALIZED (SELECT 1), d AS (SELECT 2) SELECT * FROM c, d",
    "WITH c AS (SELECT 1) DELETE FROM t",
    "WITH c AS (SELECT 1) UPDATE t SET a = 1",
    "WITH c AS (SELECT 1) INSERT INTO t SELECT * FROM c",
    "WITH c AS (SELECT 1) WITH d AS (SELECT 2) SELECT 1",
    "WITH c AS (SELECT 1) VALUES (1)",
    "WITH c AS (SELECT 1) PRAGMA x",
    "SELECT a FROM t ORDER BY a NULLS MIDDLE",
    // CREATE TABLE.
    "CREATE TABLE nt (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'x' COLLATE nocase, "
    "CONSTRAINT fk FOREIGN KEY (name) REFERENCES p (n) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED) STRICT, "
    "WITHOUT ROWID",
    "CREATE TABLE nt (a, b, PRIMARY KEY (a, b) UNIQUE (b) CHECK (a > 0))",
    "CREATE TABLE nt (a VARCHAR(10, 2), b UNSIGNED BIG INT, c DEFAULT (1 + 2), d DEFAULT TRUE, e DEFAULT -1, "
    "f DEFAULT +1.5, g DEFAULT x'00', h DEFAULT CURRENT_TIMESTAMP, i DEFAULT NULL, j DEFAULT abc)",
    "CREATE TABLE nt (a AS (b * 2) STORED, b GENERATED ALWAYS AS (1) VIRTUAL, c INT CONSTRAINT g AS (3))",
    "CREATE TABLE nt (a PRIMARY KEY DESC ON CONFLICT REPLACE, b UNIQUE ON CONFLICT IGNORE, c NOT NULL ON CONFLICT "
    "FAIL, d NULL, e CHECK (e > 0), f REFERENCES p ON UPDATE SET NULL ON DELETE SET DEFAULT MATCH full, g "
    "REFERENCES p (x) ON DELETE RESTRICT ON UPDATE NO ACTION NOT DEFERRABLE INITIALLY IMMEDIATE)",
    "CREATE TABLE nt (a, PRIMARY KEY (a AUTOINCREMENT))",
    "CREATE TABLE nt (a, CONSTRAINT u UNIQUE (a COLLATE nocase DESC) ON CONFLICT ABORT, CHECK (a) ON CONFLICT "
    "ROLLBACK, FOREIGN KEY (a) REFERENCES p)",
    "CREATE TABLE nt (a, PRIMARY KEY (a), b)",
    "CREATE TABLE IF NOT EXISTS main.nt AS SELECT 1 AS a",
    "CREATE TEMP TABLE nt (a); CREATE TEMPORARY TABLE nu (b)",
    "CREATE TABLE nt (a INT) STRICT, FOO",
    "CREATE TABLE nt",
    "CREATE TABLE nt ()",
    "CREATE TABLE nt (a DEFAULT)",
    "CREATE TABLE nt (a DEFAULT ('x' || 'y'))",
    "CREATE TABLE nt (a DEFAULT ('x' COLLATE nocase), b DEFAULT (1) COLLATE binary)",
    "CREATE TABLE nt (a DEFAULT -'x')",
    "CREATE TABLE \"a\nb\" ([c\nd], `e\nf`)",
    "CREATE TABLE \"a\r\nb\" (\"c\rd\" INT, 'e\r\nf')",
    "CREATE TABLE [a[b] (c)",
    "SELECT a FROM t ORDER BY a COLLATE nocase COLLATE binary",
    "CREATE INDEX i ON t (a COLLATE nocase COLLATE binary)",
    "SELECT a FROM t WHERE a LIKE b AND c ESCAPE d",
    "SELECT a FROM t WHERE a BETWEEN 1 OR 2 AND 3",
    "CREATE TABLE nt (a TEXT COLLATE binary PRIMARY KEY, b \"long type name\"(1) NOT NULL)",
    "CREATE TABLE nt (a INT, b INT, FOREIGN KEY (a, b) REFERENCES p (x, y) ON DELETE CASCADE ON UPDATE CASCADE)",
    "CREATE TABLE nt (a INT ON CONFLICT ROLLBACK)",
    "CREATE TABLE nt (a NOT NULL ON CONFLICT STOP)",
    // Other CREATE statements.
    "CREATE UNIQUE INDEX IF NOT EXISTS main.i ON t (a COLLATE nocase DESC, lower(b), c + 1 ASC) WHERE a > 0",
    "CREATE INDEX i ON t (a) WHERE",
    "CREATE TEMP INDEX i ON t (a)",
    "CREATE TEMP VIEW nv (a, b) AS SELECT 1, 2",
    "CREATE VIEW IF NOT EXISTS main.nv AS WITH c AS (SELECT 1) SELECT * FROM c",
    "CREATE VIEW nv AS VALUES (1)",
    "CREATE TRIGGER tr AFTER UPDATE OF a, b ON t FOR EACH ROW WHEN new.a > 0 BEGIN UPDATE t SET c = 1; "
    "INSERT INTO log VALUES (1); DELETE FROM log WHERE 0; REPLACE INTO log VALUES (2); SELECT 1; END",
    "CREATE TEMP TRIGGER tr BEFORE DELETE ON main.t BEGIN SELECT 1; END",
    "CREATE TRIGGER IF NOT EXISTS main.tr INSTEAD OF INSERT ON v BEGIN INSERT INTO t VALUES (new.a); END",
    "CREATE TRIGGER tr DELETE ON t BEGIN SELECT 1; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1 END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1;",
    "CREATE TRIGGER tr AFTER INSERT ON t FOR EACH STATEMENT BEGIN SELECT 1; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN WITH c AS (SELECT 1) SELECT * FROM c; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE t SET a = 1 FROM u WHERE t.b = u.b RETURNING *; END",
    "CREATE VIRTUAL TABLE nv USING fts5(a, b, tokenize = 'porter')",
    "CREATE VIRTUAL TABLE IF NOT EXISTS main.r USING rtree(id, x0, x1)",
    "CREATE VIRTUAL TABLE nv USING m(a (b, c), 'd' e)",
    "CREATE VIRTUAL TABLE nv USING m()",
    "CREATE VIRTUAL TABLE nv USING m",
    "CREATE FOO",
    // ALTER and DROP.
    "ALTER TABLE t RENAME COLUMN a TO b",
    "ALTER TABLE main.t RENAME a TO b",
    "ALTER TABLE t RENAME TO u",
    "ALTER TABLE t ADD COLUMN q INT DEFAULT 0",
    "ALTER TABLE t ADD q",
    "ALTER TABLE t DROP COLUMN c",
    "ALTER TABLE t DROP c",
    "ALTER TABLE t ADD CONSTRAINT c CHECK (a > 0)",
    "ALTER TABLE t DROP CONSTRAINT c",
    "ALTER TABLE t ALTER COLUMN a SET NOT NULL",
    "ALTER TABLE t ALTER COLUMN a DROP NOT NULL",
    "ALTER TABLE t FOO",
    "DROP TABLE IF EXISTS main.t",
    "DROP INDEX i; DROP VIEW IF EXISTS v; DROP TRIGGER main.tr",
    "DROP SCHEMA x",
    // INSERT, UPDATE, DELETE.
    "INSERT OR REPLACE INTO main.t AS x (a, b) VALUES (1, 2) ON CONFLICT (a) WHERE a > 0 DO UPDATE SET "
    "b = excluded.b WHERE b < 10 ON CONFLICT DO NOTHING RETURNING *",
    "INSERT INTO t DEFAULT VALUES",
    "INSERT INTO t SELECT * FROM u",
    "INSERT INTO t SELECT * FROM u WHERE 1 ON CONFLICT DO NOTHING",
    "INSERT INTO t SELECT * FROM u ON CONFLICT DO NOTHING",
    "INSERT INTO t WITH c AS (SELECT 1) SELECT * FROM c",
    "REPLACE INTO t VALUES (1)",
    "INSERT OR IGNORE INTO t (a) VALUES (1) RETURNING a AS x, b y, *",
    "INSERT OR STOP INTO t VALUES (1)",
    "INSERT INTO t VALUES (1) ON CONFLICT DO SOMETHING",
    "INSERT t VALUES (1)",
    "UPDATE OR IGNORE t SET (a, b) = (1, 2), c = 3 FROM u WHERE t.id = u.id RETURNING a AS x",
    "UPDATE main.t AS x INDEXED BY i SET a = 1",
    "UPDATE t NOT INDEXED SET a = 1 WHERE b",
    "UPDATE OR STOP t SET a = 1",
    "UPDATE t SET a",
    "DELETE FROM t INDEXED BY i WHERE a = 1",
    "DELETE FROM t WHERE a = 1 RETURNING *",
    "DELETE t",
    // Other statements.
    "ATTACH 'file.db' AS aux",
    "ATTACH DATABASE 'file.db' AS aux KEY 'secret'",
    "ATTACH 'file.db' AS aux KEY x'0102'",
    "ATTACH ? AS aux KEY ?",
    "ATTACH 'f' AS a KEY ?12",
    "ATTACH 'f' AS a KEY :1",
    "ATTACH 'f' AS a KEY $1",
    "ATTACH 'f' AS a KEY @1",
    "ATTACH 'f' AS a KEY",
    "DETACH aux",
    "DETACH DATABASE aux",
    "BEGIN",
    "BEGIN DEFERRED",
    "BEGIN IMMEDIATE TRANSACTION",
    "BEGIN EXCLUSIVE",
    "COMMIT",
    "COMMIT TRANSACTION",
    "END",
    "END TRANSACTION",
    "ROLLBACK",
    "ROLLBACK TRANSACTION TO SAVEPOINT sp",
    "ROLLBACK TO sp",
    "SAVEPOINT sp",
    "RELEASE sp",
    "RELEASE SAVEPOINT sp",
    "PRAGMA main.cache_size = -2000",
    "PRAGMA table_info(t)",
    "PRAGMA journal_mode = WAL",
    "PRAGMA foreign_keys = ON",
    "PRAGMA synchronous = FULL",
    "PRAGMA cache_size = +10",
    "PRAGMA encoding = 'UTF-8'",
    "PRAGMA optimize",
    "PRAGMA x = (",
    "PRAGMA x = ;",
    "REINDEX",
    "REINDEX main.i",
    "REINDEX nocase",
    "VACUUM",
    "VACUUM main",
    "VACUUM INTO 'copy.db'",
    "VACUUM main INTO 'copy.db'",
    "ANALYZE",
    "ANALYZE t",
    "ANALYZE main.t",
    "ANALYZE main.",
    // Forms where the grammar and SQLite once disagreed.
    "SELECT x'abc'",
    "SELECT 123abc",
    "CREATE TABLE nt (c INT DEFAULT 0X0PRIMARY KEY)",
    "SELECT 0x1g, 0x1_F FROM t",
    "SELECT #1",
    "SELECT #a",
    "SELECT 1 /*",
    "SELECT 1 /**",
    "SELECT 'a\x1a' || 'b'",
    "SELECT 1\x1a",
    "SELECT false.false, true.a, t.true FROM t",
    "SELECT true(1)",
    "UPDATE t SET a = 1 ORDER BY a LIMIT 1",
    "DELETE FROM t WHERE a LIMIT 1 OFFSET 2",
    "DELETE FROM t RETURNING a ORDER BY a LIMIT 1",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO main.log VALUES (1); END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE main.log SET a = 1; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM main.log; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE log INDEXED BY i SET a = 1; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM log NOT INDEXED; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN UPDATE log AS x SET a = 1; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log AS x VALUES (1); END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM log LIMIT 1; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log DEFAULT VALUES; END",
    "CREATE TRIGGER tr AFTER INSERT ON t BEGIN WITH c AS (SELECT 1) INSERT INTO log SELECT * FROM c; END",
    "SELECT * FROM (WITH c AS (SELECT 1) DELETE FROM t)",
    "CREATE TRIGGER temp.r1 AFTER INSERT ON main.t BEGIN SELECT 1; END",
    "CREATE TEMP TRIGGER r1 AFTER INSERT ON t BEGIN UPDATE main.log SET a = 1; DELETE FROM main.log; END",
    "SELECT (1, SELECT 2)",
    "SELECT sum(a) OVER (), b FROM t () OVER",
    "SELECT a FROM t1 NATURAL JOIN t2 ON 1",
    "SELECT a FROM t1 NATURAL JOIN t2 USING (id)",
    "SELECT 1 UNION VALUES (1) ORDER BY 1",
    "VALUES (1) LIMIT 1",
    "VALUES (1) UNION SELECT 1 ORDER BY 1",
    "DETACH ?",
    "DETACH 123",
    "ATTACH 'x' AS $nm",
    "ATTACH DATABASE '' AS NULL",
    "ATTACH ('x') AS ('y' || 'z')",
    "BEGIN TRANSACTION 'name'",
    "COMMIT TRANSACTION name",
    "ROLLBACK TRANSACTION 'name' TO sp",
    "CREATE TABLE nt (a REFERENCES p NOT NULL DEFERRABLE INITIALLY DEFERRED, b NOT DEFERRABLE)",
    "SELECT count(ORDER BY a), count(DISTINCT ORDER BY a) FROM t",
    "INSERT INTO t (a) VALUES (1) ON CONFLICT (a DESC NULLS LAST) DO NOTHING",
    "DELETE FROM t RETURNING t.*",
    "SELECT a FROM t1 LEFT NATURAL JOIN t2, t1 x OUTER LEFT JOIN t2 y, t1 z CROSS NATURAL JOIN t2 w",
    "SELECT a FROM t1 OUTER JOIN t2",
    "SELECT a FROM t1 LEFT INNER JOIN t2",
    "CREATE TABLE nt (a CONSTRAINT c, b, CONSTRAINT d CONSTRAINT e CHECK (b))",
    "CREATE TABLE nt (a DEFAULT -45.8e22, b DEFAULT +x'00', c DEFAULT -NULL, d DEFAULT -CURRENT_TIME)",
};

// Where the grammar and a library knowingly differ; Library nullptr means both.
struct TAllowed {
    // The text is compared in full with the corpus entry, so an edit to spacing or case in one
    // place has to be made in the other too. Otherwise the entry stops matching and the difference
    // is reported as new.
    const char *SQL;
    // Compared by content with Library().Name, so a difference found in one library alone can be
    // listed without excusing the others.
    const char *Library;
    // Written for the reader: IsAllowed matches on SQL and Library and does not look at the
    // reason.
    const char *Reason;
};

// The list works in both directions. An entry excuses a disagreement, but AcceptsWhatSQLiteAccepts
// also fails when a listed text no longer disagrees, so an entry has to go once the grammar and
// SQLite give the same answer. Entries take effect through the corpus loop, so a text listed here
// must also stand in Corpus.
const TAllowed Allowed[] = {
    {"SELECT 1;;", nullptr, "an empty statement after \";\" is an error of the statement list (error 200)"},
    {";SELECT 1", nullptr, "a script may not begin with \";\" (error 232)"},
    {"", nullptr, "an empty text holds no statement (error 232); SQLite prepares nothing"},
    {"-- only a comment", nullptr, "a text of comments only holds no statement (error 232)"},
    {"WITH c AS (SELECT 1) WITH d AS (SELECT 2) SELECT 1", nullptr,
     "the grammar lets a WITH statement be the main statement of another"},
    {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH STATEMENT BEGIN SELECT 1; END", nullptr,
     "FOR EACH STATEMENT is part of the grammar; SQLite has row triggers only"},
    {"CREATE TABLE [a[b] (c)", nullptr, "the name test refuses \"[\" inside a bracketed name"},
    {"SELECT a FROM t WHERE a LIKE b AND c ESCAPE d", nullptr,
     "operator precedence is not modelled: ESCAPE finds its LIKE across AND"},
    {"SELECT a FROM t WHERE a BETWEEN 1 OR 2 AND 3", nullptr,
     "operator precedence is not modelled: the lower bound of BETWEEN may hold OR"},
};

// Looks the text up by exact equality in a linear scan. The caller passes the name of the library
// now under test, and the answer says whether a disagreement is expected, not which side accepts
// the text.
bool IsAllowed(const QString &ASQL, const char *ALibrary)
{
    for (const TAllowed &allowed : Allowed) {
        // With Library nullptr the second test succeeds before qstrcmp is reached, so the entry
        // holds for any library name. With a name set, both the text and the name must match.
        if (ASQL == QString::fromUtf8(allowed.SQL) &&
            (allowed.Library == nullptr || qstrcmp(allowed.Library, ALibrary) == 0)) {
            return true;
        }
    }
    return false;
}

// Parses with a new parser on each call, so no state or error from one corpus text reaches the
// next. Nothing is printed or run here; the verdict is Successful() after the whole text has been
// read.
bool GrammarAccepts(const QString &ASQL)
{
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ASQL);
    parser.Execute();
    return parser.Successful();
}

// Parses the text and prints it back with the default format settings. A refused text gives an
// empty string, which the callers use as the sign of failure: the corpus test skips such texts and
// the program test asserts against them.
QString Printed(const QString &ASQL)
{
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ASQL);
    parser.Execute();
    // Success is checked first so that a statement list left from a failed parse is not mistaken
    // for a printed result.
    return parser.Successful() ? parser.SQLList().Text() : QString();
}

// Fixture for the tests that need a real SQLite. Its calls go through Driver(), so the same test
// body runs against whichever library the parameter selects. Connections come from OpenMemory and
// stay open until TearDown; a test uses the handles but must not close them, or they would be
// closed twice.
class TGrammarOracle : public SQLiteLibraryTest {
protected:
    // Runs after each test, also when an ASSERT left the body early, so connections are released
    // on failure too. sqlite3_close refuses a connection that still has unfinalized statements,
    // which is why the helpers below finalize what they prepare before they return.
    void TearDown() override
    {
        for (sqlite3 *db : FOpen) {
            Driver().sqlite3_close(db);
        }
    }

    // Every ":memory:" connection is a separate, empty database. Two calls therefore give two
    // databases that share nothing, which the tests rely on when they build an original and a
    // printed schema under the same names.
    sqlite3 *OpenMemory()
    {
        sqlite3 *db = nullptr;
        EXPECT_EQ(Driver().sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // The handle is recorded whatever the open returned: SQLite usually hands out a connection
        // even when opening fails, and that one has to be closed as well.
        FOpen.push_back(db);
        return db;
    }

    // Runs a whole script and expects it to succeed. sqlite3_exec stops at the first failing
    // statement, and the failure is recorded with EXPECT, so the test goes on with a partly built
    // database; later mismatches in the same test may just follow from the first message.
    void Exec(sqlite3 *ADB, const QString &ASQL)
    {
        char *message = nullptr;
        // The UTF-8 temporary lives to the end of this full expression, so the pointer stays valid
        // for the whole run of the script.
        const int rc = Driver().sqlite3_exec(ADB, ASQL.toUtf8().constData(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << ASQL.toStdString() << ": " << (message ? message : "");
        // The message was allocated by SQLite and must be freed by the same library. On success it
        // is still null, which sqlite3_free accepts.
        Driver().sqlite3_free(message);
    }

    // Runs one query and returns a string per row, with the columns joined by "|": a row holding 1
    // and 'a' becomes "1|a". Row order is the query's own, so callers that compare two databases
    // add ORDER BY where the order matters.
    QStringList Column(sqlite3 *ADB, const QString &ASQL)
    {
        QStringList result;
        sqlite3_stmt *stmt = nullptr;
        // The length -1 means the text is read up to its terminating zero. The tail is not asked
        // for, so if the text held several statements just the first would be compiled and run.
        if (Driver().sqlite3_prepare_v2(ADB, ASQL.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            // A failed prepare leaves the statement null, so there is nothing to finalize on this
            // path. The failure is recorded and the caller gets an empty list.
            ADD_FAILURE() << ASQL.toStdString() << ": " << Driver().sqlite3_errmsg(ADB);
            return result;
        }
        while (Driver().sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < Driver().sqlite3_column_count(stmt); ++i) {
                // The text belongs to SQLite and may be gone after the next step or finalize, so
                // it is copied into a QString at once. A NULL value gives a null pointer and ends
                // up as empty text, the same as ''. Queries that must tell the two apart select
                // quote(column), which writes NULL as the word NULL and '' as two quotes.
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(Driver().sqlite3_column_text(stmt, i))));
            }
            result.append(row.join(QLatin1Char('|')));
        }
        // Without this the connection would still have a live statement and could not be closed in
        // TearDown.
        Driver().sqlite3_finalize(stmt);
        return result;
    }

    // Whether SQLite takes the text syntactically: each statement is prepared
    // on an empty database and, when it creates something, run, so later statements see
    // what earlier ones create; any error but a syntax error means accepted.
    bool SQLiteAccepts(const QString &ASQL, QString *AMessage = nullptr)
    {
        // Each text gets its own database, so a table nt or trigger tr created by one corpus entry
        // cannot make the next one fail with "already exists".
        sqlite3 *db = OpenMemory();
        // SQLite stops at the first error, even one of a missing table met
        // half-way: the tables the corpus names exist.
        Exec(db, QStringLiteral("CREATE TABLE t (a, b, c, d, x, y, z, id, name, note, v);"
                                "CREATE TABLE t1 (id, a, b); CREATE TABLE t2 (id, a, x); CREATE TABLE u (a, b);"
                                "CREATE TABLE p (id, n, x, y); CREATE TABLE log (a);"
                                "CREATE VIEW v AS SELECT 1 AS a;"));
        // The buffer must outlive the loop: p, end and the tail returned by SQLite all point into
        // it.
        const QByteArray utf8 = ASQL.toUtf8();
        const char *p = utf8.constData();
        const char *end = p + utf8.size();
        // An empty text never enters the loop and counts as accepted. The grammar refuses it,
        // which is why "" is on the list of allowed differences.
        while (p < end) {
            sqlite3_stmt *stmt = nullptr;
            const char *tail = nullptr;
            // Compiles one statement and sets the tail to where SQLite stopped reading. For
            // "SELECT 1; SELECT 2;" the first pass leaves the tail after the first semicolon, the
            // second pass starts there and reaches the end, and the loop stops.
            const int rc = Driver().sqlite3_prepare_v2(db, p, int(end - p), &stmt, &tail);
            if (rc != SQLITE_OK) {
                // Read at once, because the message belongs to the connection and a later call on
                // it may replace it.
                const QString message = QString::fromUtf8(Driver().sqlite3_errmsg(db));
                // Also handed out for errors that do not count as syntax errors, so the report can
                // show what SQLite said about an accepted text. When several statements fail, the
                // last message is the one kept.
                if (AMessage) {
                    *AMessage = message;
                }
                // This decides the verdict: one syntax error refuses the whole text. For other
                // errors, such as an unknown column, the loop carries on with the rest, since a
                // later statement may still be malformed.
                if (IsSyntaxRefusal(message)) {
                    return false;
                }
            } else if (stmt) {
                // Only CREATE statements run: a recursive query may never end,
                // and ATTACH or VACUUM INTO would write files.
                if (QString::fromUtf8(Driver().sqlite3_sql(stmt))
                        .trimmed()
                        .startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)) {
                    // The result is ignored on purpose of the comparison: the statement has
                    // already compiled, so an error raised while running it says nothing about its
                    // syntax. One step is enough for a CREATE, which returns no rows.
                    Driver().sqlite3_step(stmt);
                }
                // Reached for any compiled statement, run or not. Text made of blanks or comments
                // compiles to a null statement with SQLITE_OK and skips this branch, so it counts
                // as accepted.
                Driver().sqlite3_finalize(stmt);
            }
            // The loop must move forward on each pass. If SQLite reports no tail, or one that has
            // not advanced past p, the same text would be compiled again without end.
            if (tail == nullptr || tail <= p) {
                break;
            }
            p = tail;
        }
        // Reaching the end means no statement was refused for its syntax; the text may still have
        // met other errors on the way.
        return true;
    }

    // The program of a query: one line per instruction.
    QStringList Program(sqlite3 *ADB, const QString &ASQL) { return Column(ADB, QStringLiteral("EXPLAIN ") + ASQL); }

    // Describes the schema by what SQLite understood of it rather than by its stored text, so a
    // different layout or letter case of keywords in printed DDL does not count as a difference.
    // It covers columns, foreign keys and index columns. CHECK expressions, views, triggers and
    // the WHERE of a partial index do not appear in it and need a check of their own.
    QStringList Catalog(sqlite3 *ADB)
    {
        QStringList result;
        // Sorted by name so that two databases list their tables in the same order. Shadow tables
        // made by FTS5 or R*Tree have type 'table' as well and are included.
        for (const QString &table : Column(ADB, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                               "ORDER BY name"))) {
            // table_xinfo rather than table_info, because it also lists generated columns and the
            // hidden columns of virtual tables. The row holds the default as source text, so the
            // spelling of a DEFAULT expression is part of the comparison.
            result += Column(ADB, QStringLiteral("PRAGMA table_xinfo(\"%1\")").arg(table));
            result += Column(ADB, QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(table));
            for (const QString &index : Column(ADB, QStringLiteral("SELECT name FROM pragma_index_list('%1') "
                                                                   "ORDER BY name")
                                                        .arg(table))) {
                // Gives the sort direction and collation of each index column, so a lost DESC or
                // COLLATE shows up. An indexed expression appears as a column without a name; its
                // text is not shown.
                result += Column(ADB, QStringLiteral("PRAGMA index_xinfo(\"%1\")").arg(index));
            }
        }
        return result;
    }

    // Owns the connections opened by the current test. GoogleTest creates a new fixture object for
    // each test, so the list starts empty.
    std::vector<sqlite3 *> FOpen;
};

TEST_P(TGrammarOracle, AcceptsWhatSQLiteAccepts)
{
    // Mismatches are gathered rather than reported one by one, so a single run shows the full list
    // of differences for this library.
    QStringList differences;
    for (const char *text : Corpus) {
        const QString sql = QString::fromUtf8(text);
        QString message;
        const bool sqlite = SQLiteAccepts(sql, &message);
        const bool grammar = GrammarAccepts(sql);
        const bool allowed = IsAllowed(sql, Library().Name);
        // Reports a text when disagreement and expectation do not match. For ";SELECT 1" SQLite
        // accepts and the grammar refuses, so the left side is true, allowed is true, and nothing
        // is reported. If the grammar began to accept it, the left side would turn false and the
        // stale entry would be reported.
        if ((sqlite != grammar) != allowed) {
            // The five values go in through one arg() call, which replaces the markers in a single
            // pass. With chained calls, a "%" followed by a digit inside the SQL or the message
            // could be taken for a marker.
            differences.append(QStringLiteral("%1 (SQLite %2, grammar %3%4) %5")
                                   .arg(sql, sqlite ? QStringLiteral("accepts") : QStringLiteral("refuses"),
                                        grammar ? QStringLiteral("accepts") : QStringLiteral("refuses"),
                                        allowed ? QStringLiteral(", listed as a difference") : QString(), message));
        }
    }
    EXPECT_TRUE(differences.isEmpty()) << differences.join(QLatin1Char('\n')).toStdString();
}

// A plain TEST, since it needs no SQLite library and so runs once instead of once per library.
// Printing must reach a fixed point after one round: the first print may change the layout of the
// corpus text, but parsing and printing that result must not change it again.
TEST(TGrammarCorpus, PrintsBackToTheSameText)
{
    for (const char *text : Corpus) {
        const QString printed = Printed(QString::fromUtf8(text));
        // Refused texts print as empty and are skipped here; whether the refusal is right is the
        // concern of AcceptsWhatSQLiteAccepts.
        if (!printed.isEmpty()) {
            // This also proves that the grammar accepts its own output: if the printed text were
            // refused, the second call would return an empty string, which cannot equal the
            // non-empty first one.
            EXPECT_EQ(Printed(printed).toStdString(), printed.toStdString()) << text;
        }
    }
}

// The schemas SQLite stores for databases with triggers, views, FTS5, R*Tree,
// STRICT and WITHOUT ROWID tables, generated columns and partial indexes.
TEST_P(TGrammarOracle, ParsesTheSchemasSQLiteStores)
{
    sqlite3 *db = OpenMemory();
    // SQLite is the judge of the input: Exec fails the test if the library does not take this
    // script, so a parser failure below concerns SQL that SQLite has already accepted and stored.
    Exec(db, QStringLiteral(
                 "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
                 "CREATE TABLE child (id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER REFERENCES parent (id) "
                 "  ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, qty INT CHECK (qty >= 0) DEFAULT 1,"
                 "  price REAL, total REAL GENERATED ALWAYS AS (qty * price) STORED, label TEXT AS (upper(name)),"
                 "  name TEXT, CONSTRAINT uq UNIQUE (parent_id, name) ON CONFLICT REPLACE);"
                 "CREATE TABLE kv (k TEXT PRIMARY KEY, v ANY) STRICT, WITHOUT ROWID;"
                 "CREATE INDEX child_qty ON child (qty DESC, lower(name) COLLATE nocase) WHERE qty > 0;"
                 "CREATE VIEW totals (parent, total) AS WITH s AS MATERIALIZED (SELECT parent_id, sum(total) t "
                 "  FROM child GROUP BY parent_id) SELECT p.name, s.t FROM parent p LEFT JOIN s ON s.parent_id = p.id;"
                 "CREATE VIEW ranked AS SELECT name, rank() OVER (PARTITION BY parent_id ORDER BY qty DESC "
                 "  ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) r FROM child;"
                 "CREATE TRIGGER child_ins AFTER INSERT ON child FOR EACH ROW WHEN new.qty > 100 BEGIN "
                 "  INSERT INTO kv (k, v) VALUES ('big', new.id) ON CONFLICT (k) DO UPDATE SET v = excluded.v;"
                 "  UPDATE parent SET name = name WHERE id = new.parent_id; DELETE FROM kv WHERE k = 'old';"
                 "  SELECT RAISE(IGNORE) WHERE new.qty > 1000; END;"
                 "CREATE TRIGGER totals_ins INSTEAD OF INSERT ON totals BEGIN INSERT INTO parent (name) "
                 "  VALUES (new.parent); END;"
                 "CREATE VIRTUAL TABLE docs USING fts5(title, body, tokenize = 'porter unicode61');"
                 "CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX, minY, maxY);"
                 "CREATE TABLE \"odd \"\"name\"\"\" ([a b] INT, `c``d` TEXT);"));
    // Automatic indexes have no SQL of their own and are stored with NULL, which would otherwise
    // arrive here as empty text and be refused by the grammar.
    const QStringList schema = Column(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL"));
    // The script itself creates eleven objects. The rest are the shadow tables of FTS5 and R*Tree
    // and the sqlite_sequence table that AUTOINCREMENT brings, so a floor of 15 makes sure that
    // such generated SQL is tested too. It is an ASSERT because a short or empty list would let
    // the loop pass without checking much.
    ASSERT_GE(schema.size(), 15);
    for (const QString &sql : schema) {
        SCOPED_TRACE(sql.toStdString());
        TSQLiteBaseParser parser;
        parser.SetSourceStream(sql);
        parser.Execute();
        EXPECT_TRUE(parser.Successful()) << parser.ListStream().toStdString();
        // SQLite stores each object as one statement. A trigger body contains semicolons, so a
        // count above one would mean the parser had split it in the middle.
        EXPECT_EQ(parser.SQLList().Count(), 1);
        const QString printed = parser.SQLList().Text();
        // The same fixed-point check as for the corpus, here on text in the form SQLite stores.
        EXPECT_EQ(Printed(printed), printed);
    }
}

// A dump as SQLite's shell writes it: rows as INSERT statements whose values
// are SQLite's own literals, between the transaction statements.
TEST_P(TGrammarOracle, ParsesADumpOfStoredValues)
{
    sqlite3 *db = OpenMemory();
    // The rows hold the edges of each type: the smallest and largest 64-bit integers, very large
    // and very small reals, empty and NULL values, strings with quotes and line breaks, and a blob
    // of zero bytes.
    Exec(db, QStringLiteral("CREATE TABLE \"v a\" (i INTEGER, r REAL, s TEXT, b BLOB);"
                            "INSERT INTO \"v a\" VALUES (-9223372036854775808, 1e308, 'it''s\n\"x\"', x'00ff'),"
                            "  (9223372036854775807, -0.5, '', x''), (NULL, 1.5e-300, '\xe2\x82\xac', NULL),"
                            "  (0, 2.0, char(9, 13, 10), zeroblob(3));"));
    QString dump = QStringLiteral("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
    // The stored SQL has no closing semicolon, so one is added to make it a statement of the
    // script.
    dump += Column(db, QStringLiteral("SELECT sql || ';' FROM sqlite_master")).join(QLatin1Char('\n'));
    dump += QLatin1Char('\n');
    // quote() makes SQLite write the literals itself: strings with doubled quotes, blobs as X'..'
    // and NULL as a bare word. The parser is thus tested on the library's own spelling, including
    // real line breaks inside strings.
    dump += Column(db, QStringLiteral("SELECT 'INSERT INTO \"v a\" VALUES(' || quote(i) || ',' || quote(r) || ',' "
                                      "|| quote(s) || ',' || quote(b) || ');' FROM \"v a\""))
                .join(QLatin1Char('\n'));
    dump += QStringLiteral("\nCOMMIT;\n");
    TSQLiteBaseParser parser;
    parser.SetSourceStream(dump);
    parser.Execute();
    EXPECT_TRUE(parser.Successful()) << dump.toStdString() << parser.ListStream().toStdString();
    EXPECT_EQ(parser.SQLList().Count(), 8);
    // The printed rows insert the same values.
    sqlite3 *copy = OpenMemory();
    Exec(copy, parser.SQLList().Text());
    // Comparing through quote() keeps the type visible: the number 1 and the string '1' differ, as
    // do NULL and ''. Ordering by rowid compares the rows in the order they were inserted.
    const QString rows = QStringLiteral("SELECT quote(i), quote(r), quote(s), quote(b) FROM \"v a\" ORDER BY rowid");
    EXPECT_EQ(Column(copy, rows), Column(db, rows));
}

TEST_P(TGrammarOracle, PrintedQueriesCompileToTheSameProgram)
{
    sqlite3 *db = OpenMemory();
    // Both versions of a query are compiled against this one database. Programs contain root page
    // numbers and a schema version, so compiling them in two different databases could show
    // differences that have nothing to do with the printed text.
    Exec(db, QStringLiteral("CREATE TABLE t1 (id INTEGER PRIMARY KEY, a, b, c TEXT);"
                            "CREATE TABLE t2 (id INTEGER PRIMARY KEY, t1_id, x);"
                            "CREATE INDEX t2_t1 ON t2 (t1_id);"));
    // Chosen so that a printing mistake changes the program: mixed AND and OR, BETWEEN, window
    // frames, compound selects, COLLATE, upserts and row assignments. EXPLAIN lists a program
    // without running it, so the INSERT, UPDATE and DELETE here leave the tables untouched.
    const char *const queries[] = {
        "SELECT a, b + 1 AS n, c FROM t1 WHERE a > 1 AND b BETWEEN 2 AND 3 OR c LIKE 'x%' ORDER BY a DESC LIMIT 5 "
        "OFFSET 2",
        "SELECT t1.a, count(*) FROM t1 LEFT JOIN t2 ON t2.t1_id = t1.id GROUP BY t1.a HAVING count(*) > 1",
        "SELECT * FROM t1 WHERE id IN (SELECT t1_id FROM t2 WHERE x IS NOT NULL) AND NOT EXISTS (SELECT 1 FROM t2)",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) SELECT sum(i) FROM n",
        "SELECT a, sum(b) OVER (PARTITION BY c ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM t1",
        "SELECT CASE WHEN a IS NULL THEN 'none' WHEN a < 0 THEN 'neg' ELSE CAST(a AS TEXT) END FROM t1",
        "SELECT a FROM t1 UNION SELECT x FROM t2 EXCEPT SELECT 3 ORDER BY 1",
        "SELECT c COLLATE nocase = 'x', -a, ~b, a || c, a -> '$.k', b ->> '$.k' FROM t1 ORDER BY c COLLATE nocase",
        "SELECT * FROM t1 NATURAL JOIN t2 CROSS JOIN (SELECT 1 AS z) s",
        "SELECT value FROM json_each('[1,2]') AS e WHERE e.value > 1",
        "INSERT INTO t1 (a, b) VALUES (1, 2), (3, 4) ON CONFLICT (id) DO UPDATE SET a = excluded.a RETURNING id",
        "UPDATE t1 SET (a, b) = (1, 2), c = 'x' FROM t2 WHERE t2.t1_id = t1.id",
        "DELETE FROM t1 WHERE a = 1 RETURNING *",
    };
    for (const char *text : queries) {
        const QString sql = QString::fromUtf8(text);
        SCOPED_TRACE(text);
        const QString printed = Printed(sql);
        // Stops at the first query the grammar refuses, since an empty text has nothing to
        // compare.
        ASSERT_FALSE(printed.isEmpty());
        // chopped(2) cuts the last two characters of the printed script, its ending after the
        // single statement. This depends on the printer closing a script with exactly two
        // characters; if that changes, the cut has to change too, here and in
        // StringsStayStringsUnderEveryIdentifierQuoting.
        EXPECT_EQ(Program(db, printed.chopped(2)), Program(db, sql)) << printed.toStdString();
    }
}

TEST_P(TGrammarOracle, PrintedDDLBuildsTheSameCatalog)
{
    // Table c holds most column and table constraints at once, including a foreign key with both
    // actions and one without parent columns, so an option dropped in printing shows up in the
    // catalog.
    const QString ddl = QStringLiteral(
        "CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
        "CREATE TABLE c (id INTEGER PRIMARY KEY AUTOINCREMENT, pid INTEGER REFERENCES p (id) ON DELETE CASCADE "
        "  ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED, qty INT NOT NULL DEFAULT 1 CHECK (qty >= 0),"
        "  price REAL DEFAULT (1.5 * 2), total REAL GENERATED ALWAYS AS (qty * price) STORED,"
        "  note VARCHAR(10, 2) DEFAULT 'x', CONSTRAINT u UNIQUE (pid, note DESC), FOREIGN KEY (qty) REFERENCES p);"
        "CREATE TABLE kv (k TEXT, v ANY, PRIMARY KEY (k, v)) STRICT, WITHOUT ROWID;"
        "CREATE UNIQUE INDEX c_qty ON c (qty DESC, lower(note) COLLATE nocase) WHERE qty > 0;"
        "CREATE INDEX c_pid ON c (pid);");
    // The original script and the printed one create the same names, so each needs its own
    // database.
    sqlite3 *original = OpenMemory();
    Exec(original, ddl);
    sqlite3 *printed = OpenMemory();
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ddl);
    parser.Execute();
    ASSERT_TRUE(parser.Successful()) << parser.ListStream().toStdString();
    // Exec also checks that SQLite accepts the printed script; a refusal is recorded there before
    // the catalogs are compared.
    Exec(printed, parser.SQLList().Text());
    // Equal catalogs mean the same columns, defaults, foreign keys and indexes. The stored SQL
    // itself is not compared, as its layout may differ.
    EXPECT_EQ(Catalog(printed), Catalog(original));
}

// Regression: module arguments were rebuilt from their tokens with a blank
// between each two, so +label (an auxiliary column of an R*Tree) printed as
// + label and the printed table had other columns.
TEST_P(TGrammarOracle, PrintedVirtualTablesGetTheSameArguments)
{
    // The R*Tree has two auxiliary columns, one with a type and one without. The FTS5 arguments
    // mix a column option, values with and without blanks around "=", and a quoted value that
    // contains a blank.
    const QString ddl = QStringLiteral("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1, +label TEXT, +n);"
                                       "CREATE VIRTUAL TABLE f USING fts5(a, b UNINDEXED, prefix='2 3', "
                                       "tokenize = 'porter ascii', detail=column);");
    sqlite3 *original = OpenMemory();
    Exec(original, ddl);
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ddl);
    parser.Execute();
    ASSERT_TRUE(parser.Successful()) << parser.ListStream().toStdString();
    sqlite3 *printed = OpenMemory();
    // The modules parse their own arguments when the table is created, so running the printed text
    // tests the arguments as the module reads them.
    Exec(printed, parser.SQLList().Text());
    // The printed text is added to the message because the catalog alone would show wrong columns
    // without the argument that caused them.
    EXPECT_EQ(Catalog(printed), Catalog(original)) << parser.SQLList().Text().toStdString();
    // The shadow tables are created by the modules, not by the printed script, so their SQL can be
    // compared as text. In LIKE, "_" stands for any one character: 'r_%' matches names such as
    // r_node but not r itself, whose SQL is the printed text and may differ in layout.
    const QString options = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'f_config' OR name LIKE 'r_%' "
                                           "ORDER BY name");
    EXPECT_EQ(Column(printed, options), Column(original, options));
}

// Regression: a string in an expression was read as a quoted name, so printing
// with names quoted only where needed turned 'y' into the column y and '!' into [!].
TEST_P(TGrammarOracle, StringsStayStringsUnderEveryIdentifierQuoting)
{
    // The columns y and z share their names with strings used in the queries. If 'y' were printed
    // as a name, the statement would still compile and just read the column, so an error code
    // would not reveal it; the compared program does.
    const QString schema = QStringLiteral("CREATE TABLE t1 (id INTEGER PRIMARY KEY, a, b, c TEXT, y, z);");
    // Strings stand next to names in places where the two are easily confused: after IN, in CASE,
    // as an alias after AS, and as quoted parts of a dotted name. The first kind must stay
    // strings, while 't1'.'a' is a column reference.
    const char *const queries[] = {
        "SELECT 'a' || '!' FROM t1",
        "SELECT a FROM t1 WHERE c = 'y' AND 'select' <> c OR 'z' = y",
        "SELECT CASE 'a' WHEN c THEN 'b b' ELSE 'a]' END, count('x'), 'y' AS 'z' FROM t1 GROUP BY 'g' ORDER BY 'f'",
        "SELECT 't1'.'a', 'y' FROM t1 WHERE 'main'.'t1'.'c' IN ('y', 'z', '[b')",
        "UPDATE t1 SET c = 'y' WHERE c IN ('a', 'b') RETURNING 'z'",
        "INSERT INTO t1 (c) VALUES ('y'), ('z') ON CONFLICT DO UPDATE SET c = 'a'",
    };
    // CHECK and generated expressions do not show in Catalog, so their strings are tested by
    // behaviour instead, through the rows inserted below.
    const QString ddl = QStringLiteral("CREATE TABLE s ('q' TEXT DEFAULT 'z', r CHECK (r IN ('a', 'b')), "
                                       "g AS ('x' || q), CHECK (q <> 'y'));"
                                       "CREATE INDEX si ON s ('q', r || 'y');");
    // Which rows the checks let in, with their defaults and generated values.
    auto outcome = [this](sqlite3 *ADB) {
        QStringList result;
        // With the original table the first, third and fifth rows go in and the other two are
        // refused: 'y' breaks q <> 'y', and 'r' is not in ('a', 'b'). The first row passes
        // although r is NULL, because a CHECK fails on false and not on NULL. If a string had
        // become a name, these results or the stored values would change.
        for (const char *row : {"DEFAULT VALUES", "(q, r) VALUES ('y', 'a')", "(q, r) VALUES ('x', 'b')",
                                "(q, r) VALUES ('x', 'r')", "(r) VALUES ('a')"}) {
            const QString sql = QStringLiteral("INSERT INTO s %1").arg(QString::fromUtf8(row));
            // Called directly instead of through Exec, because a refused row is an expected result
            // here and must not fail the test.
            const int rc = Driver().sqlite3_exec(ADB, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
            result.append(QString::number(rc));
        }
        // The result holds five return codes followed by the stored rows. For the original the
        // rows are 'z'|NULL|'xz', then 'x'|'b'|'xx', then 'z'|'a'|'xz', which shows the default
        // 'z' and the generated 'x' || q.
        return result + Column(ADB, QStringLiteral("SELECT quote(q), quote(r), quote(g) FROM s ORDER BY rowid"));
    };
    sqlite3 *original = OpenMemory();
    Exec(original, schema + ddl);
    // Taken once, before the loop: outcome inserts rows, so a second call on the same database
    // would return the rows of both calls.
    const QStringList expected = outcome(original);
    // Repeats all checks for the three quoting settings 0, 1 and 2, as the choice of when and how
    // to quote names must not affect strings.
    for (int quoting = 0; quoting <= 2; ++quoting) {
        SCOPED_TRACE(quoting);
        TSQLFormatSettings settings;
        settings.IdentifierQuoting = quoting;
        for (const char *text : queries) {
            SCOPED_TRACE(text);
            TSQLiteBaseParser parser;
            parser.SetSourceStream(QString::fromUtf8(text));
            parser.Execute();
            ASSERT_TRUE(parser.Successful()) << parser.ListStream().toStdString();
            const QString printed = parser.SQLList().Text(settings);
            // Joined with line breaks so that a failure shows the two programs as text, one
            // instruction per line. The queries are explained against the original database in
            // both cases, for the same root pages and schema version.
            EXPECT_EQ(Program(original, printed.chopped(2)).join(u'\n').toStdString(),
                      Program(original, QString::fromUtf8(text)).join(u'\n').toStdString())
                << printed.toStdString();
        }
        // The DDL is parsed once per setting and printed with it; the parser in the loop above is
        // a separate object whose scope has ended.
        TSQLiteBaseParser parser;
        parser.SetSourceStream(ddl);
        parser.Execute();
        ASSERT_TRUE(parser.Successful()) << parser.ListStream().toStdString();
        // A new database per setting keeps the rows and tables of the previous setting out of this
        // one.
        sqlite3 *printed = OpenMemory();
        // The schema goes in unprinted and first, as it did for the original, so both databases
        // hold the same set of tables and Catalog can be compared as a whole.
        Exec(printed, schema + parser.SQLList().Text(settings));
        EXPECT_EQ(Catalog(printed), Catalog(original)) << parser.SQLList().Text(settings).toStdString();
        // Covers what the catalog cannot show: whether the CHECK constraints, the default and the
        // generated column still work on the same strings.
        EXPECT_EQ(outcome(printed), expected) << parser.SQLList().Text(settings).toStdString();
    }
}

// Supplies the libraries as parameters for the TEST_P cases above. Without an instantiation
// GoogleTest has no parameter values and does not run them.
INSTANTIATE_SQLITE_LIBRARY_TEST(TGrammarOracle);

} // namespace
