// SPDX-License-Identifier: GPL-3.0-or-later
// A generated differential test of the grammar parser against the loaded
// SQLite library: statements from a seed corpus are mutated token by token
// (deleted, doubled, swapped, replaced, inserted, spliced from another seed)
// with fixed seeds, and every mutant must get SQLite's own verdict. Every
// statement the grammar accepts must print to SQL that SQLite accepts and
// that prints the same again.
#include "sql/Korrin.SQLite3.BaseParser.h"

#include "SQLiteOracle.h"
#include "support/SQLiteLibraryTest.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace {

// Statements from each rule of SQLite's grammar and from each form where the
// grammar and SQLite once disagreed.
const char *const Seeds[] = {
    "SELECT DISTINCT a, b AS x, t.* FROM t WHERE a > 1 AND b IS NOT NULL GROUP BY a HAVING count(*) > 1 "
    "ORDER BY a COLLATE nocase DESC NULLS LAST LIMIT 5 OFFSET 2",
    "SELECT a FROM t1 NATURAL LEFT JOIN t2 CROSS JOIN u INNER JOIN p ON p.id = t1.id LEFT OUTER JOIN v USING (a)",
    "SELECT 1 UNION ALL SELECT 2 INTERSECT VALUES (3) EXCEPT SELECT 4 ORDER BY 1 LIMIT 1",
    "VALUES (1, 'x'), (2, x'00')",
    "WITH RECURSIVE c(n) AS MATERIALIZED (SELECT 1 UNION ALL SELECT n + 1 FROM c LIMIT 5) SELECT n FROM c",
    "SELECT CASE WHEN a THEN 1 ELSE 2 END, CAST(b AS VARCHAR(10)), x NOT BETWEEN 1 AND 2, y LIKE 'a%' ESCAPE '!' "
    "FROM t",
    "SELECT sum(a) FILTER (WHERE a > 0) OVER w, rank() OVER (PARTITION BY b ORDER BY c ROWS BETWEEN 1 PRECEDING AND "
    "CURRENT ROW) FROM t WINDOW w AS (ORDER BY a)",
    "SELECT group_concat(a ORDER BY b DESC), count(ORDER BY a), count(DISTINCT a), count(*) FROM t",
    "SELECT a FROM t WHERE a IN (1, 2) AND b IN (SELECT b FROM u) AND EXISTS (SELECT 1) AND c IN t1",
    "SELECT -1, +2.5e3, 0x1F, 1_000, 'it''s', x'0A', NULL, TRUE, false.false, ?, ?2, :a, @b, $c FROM t",
    "SELECT a -> '$.x', b ->> 'y', a || b, a << 2, ~a, a % 3 FROM t",
    "SELECT * FROM (SELECT 1 AS a) s JOIN json_each('[1]') AS e ON 1, main.t AS m INDEXED BY i",
    "INSERT OR REPLACE INTO main.t AS x (a, b) VALUES (1, 2) ON CONFLICT (a COLLATE nocase DESC NULLS LAST) "
    "WHERE a > 0 DO UPDATE SET b = excluded.b WHERE b < 10 ON CONFLICT DO NOTHING RETURNING *, a AS z",
    "INSERT INTO t DEFAULT VALUES RETURNING t.*",
    "REPLACE INTO t SELECT * FROM u WHERE 1 ON CONFLICT DO NOTHING",
    "UPDATE OR IGNORE t AS x SET (a, b) = (1, 2), c = 3 FROM u WHERE x.id = u.a RETURNING a",
    "UPDATE t SET a = 1 WHERE b ORDER BY a LIMIT 1 OFFSET 2",
    "DELETE FROM main.t INDEXED BY i WHERE a = 1 RETURNING *",
    "DELETE FROM t WHERE a ORDER BY b LIMIT 10",
    "CREATE TABLE IF NOT EXISTS main.nt (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'x' "
    "COLLATE nocase UNIQUE ON CONFLICT IGNORE, p REFERENCES p (id) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, "
    "q INT DEFERRABLE INITIALLY DEFERRED, c INT CHECK (c > 0) DEFAULT -45.8e22, d AS (c * 2) STORED, "
    "e CONSTRAINT dangling, CONSTRAINT u UNIQUE (name, c DESC), FOREIGN KEY (q) REFERENCES p, CHECK (c < 9), "
    "CONSTRAINT lone) STRICT, WITHOUT ROWID",
    "CREATE TEMP TABLE nt (a DEFAULT -'x', b DEFAULT +NULL, c DEFAULT (1 + 2), d DEFAULT abc, e DEFAULT 0x1F, "
    "f VARCHAR(10, 2))",
    "CREATE TABLE nt AS SELECT 1 AS a",
    "CREATE UNIQUE INDEX IF NOT EXISTS main.ni ON t (a COLLATE nocase COLLATE binary DESC, lower(b), c + 1) "
    "WHERE a > 0",
    "CREATE TEMP VIEW nv (a, b) AS SELECT 1, 2",
    "CREATE TRIGGER temp.r1 AFTER INSERT ON main.t FOR EACH ROW WHEN new.a > 0 BEGIN "
    "INSERT INTO log VALUES (new.a); UPDATE log SET a = 1 WHERE a = 2; DELETE FROM log WHERE a; "
    "SELECT RAISE(ABORT, 'msg'); END",
    "CREATE TRIGGER r2 BEFORE UPDATE OF a, b ON t BEGIN UPDATE log AS x SET a = 1 FROM u; "
    "WITH c AS (SELECT 1) SELECT * FROM c; REPLACE INTO log SELECT 1 ON CONFLICT DO NOTHING; END",
    "CREATE VIRTUAL TABLE nv USING fts5(a, b, tokenize = 'porter')",
    "ALTER TABLE t RENAME COLUMN a TO b",
    "ALTER TABLE main.t ADD COLUMN nq INT NOT NULL DEFAULT 0",
    "DROP TABLE IF EXISTS main.t",
    "DROP TRIGGER main.r",
    "ATTACH DATABASE 'f.db' AS aux KEY 'secret'",
    "ATTACH 'x' || '.db' AS $nm",
    "DETACH DATABASE ?",
    "BEGIN IMMEDIATE TRANSACTION tx",
    "COMMIT TRANSACTION tx",
    "ROLLBACK TRANSACTION tx TO SAVEPOINT sp",
    "SAVEPOINT sp; RELEASE SAVEPOINT sp",
    "PRAGMA main.cache_size = -2000",
    "PRAGMA table_info(t)",
    "REINDEX main.i",
    "VACUUM main INTO 'copy.db'",
    "ANALYZE main.t",
    "EXPLAIN QUERY PLAN SELECT 1",
    "SELECT a AS key, b action, c \"select\", [from] FROM t AS abort WHERE rowid > 0 AND _rowid_ = oid",
    "SELECT * FROM t LEFT JOIN u ON t.a = u.a WHERE u.b IS NULL ORDER BY 1 NULLS FIRST",
    "SELECT a, (SELECT max(b) FROM u), EXISTS (SELECT 1 FROM u WHERE u.a = t.a) FROM t GROUP BY a HAVING sum(b) > 0",
    "WITH a(x) AS NOT MATERIALIZED (VALUES (1)), b AS (SELECT x FROM a) SELECT * FROM a, b",
    "INSERT INTO u (a) SELECT a FROM t WHERE true ON CONFLICT (a) DO UPDATE SET (b, a) = (excluded.b, 1)",
    "UPDATE t SET a = CASE a WHEN 1 THEN 2 END, b = b || 'x' WHERE a IN (SELECT a FROM u) RETURNING a AS z, *",
    "DELETE FROM t WHERE a NOT IN (1, 2) AND b NOT LIKE 'x' AND c IS NOT DISTINCT FROM d",
    "SELECT sum(a) OVER (w ORDER BY b RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE TIES) FROM t "
    "WINDOW w AS (PARTITION BY c)",
    "CREATE VIEW IF NOT EXISTS nv2 AS WITH c AS (SELECT 1 AS a) SELECT a FROM c",
    "CREATE TRIGGER r3 INSTEAD OF DELETE ON v BEGIN DELETE FROM t WHERE a = old.a; END",
    "CREATE TABLE nt2 (a INTEGER PRIMARY KEY DESC ON CONFLICT REPLACE, b TEXT CONSTRAINT nn NOT NULL ON CONFLICT FAIL "
    "COLLATE rtrim, c BLOB GENERATED ALWAYS AS (a || b) VIRTUAL, CHECK (a > 0) ON CONFLICT ABORT)",
    "ALTER TABLE t RENAME TO t_new",
    "ALTER TABLE t DROP COLUMN d",
    "PRAGMA foreign_keys = ON",
    "SELECT 'a' || 'b', x'', -0x7F, .5, 5., 1e-3, ?1 + :x * @y - $z FROM t WHERE 'lit' = 'lit'",
    "SELECT t.*, u.b FROM t, u USING (a)",
    "SELECT CAST(a AS INTEGER) + CAST(b AS REAL(5)) FROM t LIMIT 1, 2",
    "EXPLAIN SELECT a FROM t WHERE a BETWEEN 1 AND 2 AND b NOT BETWEEN 3 AND 4",
    "CREATE INDEX IF NOT EXISTS ix ON t (a ASC, b COLLATE nocase DESC) WHERE c IS NOT NULL",
    "SELECT count(DISTINCT a) FILTER (WHERE b) AS n FROM t WHERE a ISNULL OR b NOTNULL OR c NOT NULL",
    "INSERT INTO t (a, b) VALUES (1, 2), (3, 4) RETURNING rowid",
    "SELECT a FROM t ORDER BY a COLLATE nocase COLLATE binary, b ASC NULLS FIRST",
    "SELECT a FROM t WHERE a = 1 UNION SELECT b FROM u EXCEPT SELECT c FROM t ORDER BY 1 DESC LIMIT 2 OFFSET 1",
};

// Tokens the mutations put in: keywords of every family, punctuation, and
// literals well- and malformed.
const char *const Vocabulary[] = {
    "SELECT",
    "FROM",
    "WHERE",
    "AND",
    "OR",
    "NOT",
    "NULL",
    "IS",
    "IN",
    "LIKE",
    "BETWEEN",
    "CASE",
    "WHEN",
    "THEN",
    "END",
    "AS",
    "ON",
    "USING",
    "JOIN",
    "NATURAL",
    "LEFT",
    "OUTER",
    "INNER",
    "CROSS",
    "FULL",
    "RIGHT",
    "ORDER",
    "BY",
    "LIMIT",
    "OFFSET",
    "GROUP",
    "HAVING",
    "WINDOW",
    "OVER",
    "FILTER",
    "UNION",
    "ALL",
    "VALUES",
    "DISTINCT",
    "COLLATE",
    "ASC",
    "DESC",
    "NULLS",
    "FIRST",
    "LAST",
    "WITH",
    "RECURSIVE",
    "INSERT",
    "INTO",
    "DEFAULT",
    "UPDATE",
    "SET",
    "DELETE",
    "RETURNING",
    "CONFLICT",
    "DO",
    "NOTHING",
    "INDEXED",
    "CREATE",
    "TABLE",
    "TEMP",
    "INDEX",
    "TRIGGER",
    "VIEW",
    "PRIMARY",
    "KEY",
    "UNIQUE",
    "CHECK",
    "CONSTRAINT",
    "REFERENCES",
    "DEFERRABLE",
    "INITIALLY",
    "DEFERRED",
    "TRANSACTION",
    "TO",
    "RAISE",
    "CAST",
    "TRUE",
    "FALSE",
    "ROWID",
    "EXISTS",
    "ESCAPE",
    "MATCH",
    "REGEXP",
    "GLOB",
    "ISNULL",
    "NOTNULL",
    "CURRENT_TIME",
    "(",
    ")",
    ",",
    ".",
    ";",
    "*",
    "=",
    "==",
    "<>",
    "!=",
    "<",
    ">=",
    "+",
    "-",
    "/",
    "%",
    "||",
    "->",
    "&",
    "|",
    "~",
    "1",
    "0",
    "2.5",
    "1e3",
    "'s'",
    "x'0a'",
    "?",
    "?1",
    ":v",
    "@v",
    "$v",
    "#1",
    "#v",
    "a",
    "b",
    "t",
    "u",
    "main",
    "x'abc'",
    "123abc",
    "0x",
    "1_0",
    "0x1g",
    "[q]",
    "\"q\"",
    "`q`",
    "KEY",
    "ACTION",
    "ABORT",
    "RENAME",
    "ROWS",
    "RANGE",
    "GROUPS",
    "EXCLUDE",
    "OTHERS",
    "TIES",
    "CURRENT",
    "MATERIALIZED",
    "GENERATED",
    "ALWAYS",
    "STORED",
    "STRICT",
    "WITHOUT",
    "INSTEAD",
    "REPLACE",
    "PRAGMA",
    "IF",
    "PLAN",
    "QUERY",
    "EXPLAIN",
    "PARTITION",
    "PRECEDING",
    "FOLLOWING",
    "UNBOUNDED",
    "ROW",
    "EACH",
    "OF",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT",
    "RELEASE",
    "ATTACH",
    "DETACH",
    "DATABASE",
    "ANALYZE",
    "REINDEX",
    "VACUUM",
    "ALTER",
    "ADD",
    "COLUMN",
    "DROP",
    "EXCEPT",
    "INTERSECT",
    "ISNULL",
    "NOTNULL",
    "EXCLUSIVE",
    "TEMPORARY",
    "VIRTUAL",
    "STATEMENT",
    "FOR",
    "AFTER",
    "BEFORE",
    "FAIL",
    "IGNORE",
    "RESTRICT",
    "CASCADE",
    "NO",
    "FOREIGN",
    "'it''s'",
    "1.5e-3",
    "0x7F",
    ".5",
    "-",
    "<<",
    ">>",
    "->>",
    "==",
    "<=",
};

// A token of a seed: its text as written.
QStringList Tokens(const QString &AText)
{
    QStringList tokens;
    // The scanner runs without a parser behind it, as only the token texts are wanted.
    TSQLiteBaseParserScanner scanner(nullptr);
    scanner.Reset(AText);
    for (;;) {
        TSymbolPosition symbol;
        if (scanner.Get(symbol) == syEOF) {
            return tokens;
        }
        tokens.append(scanner.TokenText(symbol).toString());
    }
}

// Mutants of the seeds, the same on every run.
QStringList Mutants(int ACount)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing mutant comes up
    // again on the next run. Changing the seed, the order of the calls to pick, or the size of a
    // table changes the mutants that follow.
    std::mt19937 random(20261214);
    // Gives an index from 0 to ASize - 1. The size must not be zero, as the remainder would then
    // divide by zero. A plain remainder is used because the standard distributions may give other
    // numbers with another library.
    auto pick = [&random](qsizetype ASize) { return qsizetype(random() % quint32(ASize)); };
    std::vector<QStringList> seeds;
    for (const char *seed : Seeds) {
        seeds.push_back(Tokens(QString::fromUtf8(seed)));
    }
    const qsizetype vocabulary = qsizetype(std::size(Vocabulary));
    QStringList mutants;
    // The unchanged seeds come first, so each one is checked as it stands, joined with single
    // spaces. They go in even if ACount is smaller than their number.
    for (const QStringList &seed : seeds) {
        mutants.append(seed.join(u' '));
    }
    while (mutants.size() < ACount) {
        // This is a copy, so the mutations below leave the seed intact for later rounds.
        QStringList tokens = seeds[size_t(pick(qsizetype(seeds.size())))];
        // Mostly one mutation, so that many mutants stay valid SQL.
        const int steps = pick(4) == 0 ? 2 : 1;
        // One mutant in four gets a second mutation. The emptiness test covers a first step that
        // deleted the sole token, which would leave pick with a size of zero.
        for (int step = 0; step < steps && !tokens.isEmpty(); ++step) {
            const qsizetype at = pick(tokens.size());
            // The six kinds are about equally likely: 0 to 4 have their own case and 5 falls to
            // the splice in the default branch.
            switch (pick(6)) {
            case 0:
                tokens.removeAt(at);
                break;
            case 1:
                tokens.insert(at, tokens[at]);
                break;
            case 2:
                // The last token has no right neighbour; the step then changes nothing, so a
                // mutant can equal its seed.
                if (at + 1 < tokens.size()) {
                    tokens.swapItemsAt(at, at + 1);
                }
                break;
            case 3:
                tokens[at] = QString::fromUtf8(Vocabulary[pick(vocabulary)]);
                break;
            case 4:
                // The new token goes before the one at this position, so an insertion does not
                // append to the end of the statement.
                tokens.insert(at, QString::fromUtf8(Vocabulary[pick(vocabulary)]));
                break;
            default: {
                // The other seed may turn out to be the same one, in which case the statement
                // repeats a piece of itself.
                const QStringList &other = seeds[size_t(pick(qsizetype(seeds.size())))];
                const qsizetype from = pick(other.size());
                // One to four tokens are taken, but no more than remain. With 10 tokens, a start
                // at 8 and a drawn length of 4, the result is min(2, 4) = 2.
                const qsizetype length = qMin(other.size() - from, 1 + pick(4));
                for (qsizetype i = 0; i < length; ++i) {
                    // Adding i to the position keeps the spliced tokens in their order; inserting
                    // each at the same place would reverse them.
                    tokens.insert(at + i, other[from + i]);
                }
                break;
            }
            }
        }
        mutants.append(tokens.join(u' '));
    }
    return mutants;
}

// Where the grammar and SQLite knowingly differ, by the form of the text.
struct TKnownDifference {
    // A case-insensitive regular expression searched for anywhere in the statement. It may count
    // on single spaces between tokens, as in FOR EACH STATEMENT, because Mutants joins them that
    // way.
    const char *Pattern;
    // Must not be empty: the test takes an empty reason to mean that no known difference applies.
    const char *Reason;
};

// A match excuses just a differing verdict; where both sides accept, the printed form is still
// checked. A pattern that is too wide hides real disagreements, so each should stay as narrow as
// its reason.
const TKnownDifference KnownDifferences[] = {
    {R"(\bWITH\b[^;]*\)\s*WITH\b)", "the grammar lets a WITH statement be the main statement of another"},
    {R"(\bFOR EACH STATEMENT\b)", "FOR EACH STATEMENT is part of the grammar; SQLite has row triggers only"},
    {R"(^\s*;|;\s*;)", "an empty statement is an error of the statement list, which SQLite skips"},
    {R"(\b(LIKE|GLOB|MATCH|REGEXP)\b.*(\b(AND|OR|NOT|IS|ISNULL|NOTNULL|IN|BETWEEN|LIKE|GLOB)\b|[=<>!]).*\bESCAPE\b)",
     "operator precedence is not modelled: ESCAPE finds its LIKE across other operators"},
    {R"(\bBETWEEN\b.*\b(OR|NOT|IS|ISNULL|NOTNULL|IN|LIKE|GLOB|BETWEEN)\b.*\bAND\b)",
     "operator precedence is not modelled: the lower bound of BETWEEN may hold operators of lower rank"},
};

QString KnownDifference(const QString &ASQL)
{
    // The first matching entry gives the reason. The expressions are compiled anew on each call,
    // which is bearable because the test asks only after the two verdicts have differed.
    for (const TKnownDifference &known : KnownDifferences) {
        if (QRegularExpression(QString::fromUtf8(known.Pattern), QRegularExpression::CaseInsensitiveOption)
                .match(ASQL)
                .hasMatch()) {
            return QString::fromUtf8(known.Reason);
        }
    }
    return QString();
}

class TGrammarMutationOracle : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        // The base class goes first, before the driver is used to open the database.
        SQLiteLibraryTest::SetUp();
        ASSERT_EQ(Driver().sqlite3_open_v2(":memory:", &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // These are names the seeds refer to. Without them many statements would stop at a missing
        // table, get an unknown verdict and drop out of the comparison.
        ASSERT_EQ(Driver().sqlite3_exec(FDb,
                                        "CREATE TABLE t (a, b, c, d, x, y, z, id, name, q, v);"
                                        "CREATE TABLE t1 (id, a, b); CREATE TABLE t2 (id, a, x); "
                                        "CREATE TABLE u (a, b); CREATE TABLE p (id, n, x, y); CREATE TABLE log (a);"
                                        "CREATE INDEX i ON t (a); CREATE UNIQUE INDEX ua ON u (a);"
                                        "CREATE VIEW v AS SELECT 1 AS a;",
                                        nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }

    // If SetUp failed before opening the database, FDb is still null, and sqlite3_close accepts
    // null as a no-op.
    void TearDown() override { Driver().sqlite3_close(FDb); }

    // Unknown is kept apart from Refuses because an error about names or schema says nothing of
    // the grammar. The test leaves such mutants out.
    enum class TVerdict { Accepts, Refuses, Unknown };

    // SQLite's verdict: each statement is prepared, and run when it creates
    // something, inside a savepoint that is rolled back. SQLite stops reading
    // at its first error: after a missing table or a duplicate column the
    // rest of the text was never read, and the verdict is unknown.
    TVerdict Verdict(const QString &ASQL, QString &AMessage)
    {
        // Outside a transaction a savepoint opens one, so whatever the CREATE statements of a
        // mutant make can be undone and the next mutant meets the same schema.
        Driver().sqlite3_exec(FDb, "SAVEPOINT mutant", nullptr, nullptr, nullptr);
        // The bytes need a variable of their own: p, end and the tail set by SQLite all point into
        // this buffer throughout the loop.
        const QByteArray utf8 = ASQL.toUtf8();
        const char *p = utf8.constData();
        const char *end = p + utf8.size();
        TVerdict verdict = TVerdict::Accepts;
        while (p < end) {
            sqlite3_stmt *stmt = nullptr;
            const char *tail = nullptr;
            // Each call compiles one statement and sets tail to the text after it. For "SAVEPOINT
            // sp; RELEASE SAVEPOINT sp" the loop runs twice.
            if (Driver().sqlite3_prepare_v2(FDb, p, int(end - p), &stmt, &tail) != SQLITE_OK) {
                // The message has to be copied before the rollback at the end, as that call on the
                // same connection replaces it. When the text is accepted, AMessage is left
                // untouched.
                AMessage = QString::fromUtf8(Driver().sqlite3_errmsg(FDb));
                verdict = IsSyntaxRefusal(AMessage) ? TVerdict::Refuses : TVerdict::Unknown;
                break;
            }
            // SQLite reports success with a null statement when it finds nothing to compile, as
            // for a lone semicolon.
            if (stmt) {
                // A statement after a semicolon starts with the space that followed it, hence the
                // trim before the test for CREATE.
                if (QString::fromUtf8(Driver().sqlite3_sql(stmt))
                        .trimmed()
                        .startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive)) {
                    // Running it lets later statements of the same text use the new object. The
                    // result is not looked at, so a failure while running does not change the
                    // verdict. Other statements are merely prepared, so a COMMIT or DROP in a
                    // mutant has no effect on the database.
                    Driver().sqlite3_step(stmt);
                }
                // Finalizing matters beyond memory: sqlite3_close refuses to close a connection
                // that still has open statements.
                Driver().sqlite3_finalize(stmt);
            }
            // Without progress in the text the loop would prepare the same bytes forever.
            if (tail == nullptr || tail <= p) {
                break;
            }
            p = tail;
        }
        // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then
        // removes it. Without the second step the savepoints would pile up from mutant to mutant.
        Driver().sqlite3_exec(FDb, "ROLLBACK TO mutant; RELEASE mutant", nullptr, nullptr, nullptr);
        return verdict;
    }

    // The program of a query or data change, one line per instruction; empty
    // for other statements, whose programs hold their own text.
    QStringList Program(QString ASQL)
    {
        ASQL = ASQL.trimmed();
        // One closing semicolon is dropped so that a printed statement with a terminator and a
        // source without one are treated alike.
        if (ASQL.endsWith(u';')) {
            ASQL.chop(1);
        }
        static const QRegularExpression Query(
            QStringLiteral("^\\s*(SELECT|VALUES|WITH|INSERT|REPLACE|UPDATE|DELETE)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList lines;
        // A semicolon that remains is taken for a list of statements, of which EXPLAIN would cover
        // just the first. The test looks at plain characters, so a semicolon inside a string
        // literal also skips the comparison.
        if (!Query.match(ASQL).hasMatch() || ASQL.contains(u';')) {
            return lines;
        }
        sqlite3_stmt *stmt = nullptr;
        if (Driver().sqlite3_prepare_v2(FDb, ("EXPLAIN " + ASQL).toUtf8().constData(), -1, &stmt, nullptr) !=
            SQLITE_OK) {
            // The error text stands in for the program, so two statements that fail with the same
            // message compare as equal. A failed prepare leaves stmt null, with nothing to
            // finalize.
            return {QString::fromUtf8(Driver().sqlite3_errmsg(FDb))};
        }
        while (Driver().sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            // EXPLAIN gives the columns addr, opcode, p1 to p5 and comment. Columns 1 to 6 are the
            // opcode and its operands; the address merely repeats the row's place and the comment
            // does not affect execution.
            for (int i = 1; i < 7; ++i) {
                // The text belongs to SQLite and lasts only until the next step, so it is copied
                // here. A NULL operand becomes an empty part of the line.
                row.append(QString::fromUtf8(reinterpret_cast<const char *>(Driver().sqlite3_column_text(stmt, i))));
            }
            lines.append(row.join(u'|'));
        }
        Driver().sqlite3_finalize(stmt);
        return lines;
    }

    // One in-memory connection serves all mutants of a test, which is why Verdict has to leave the
    // schema as it found it.
    sqlite3 *FDb = nullptr;
};

// Parses the text and prints it back from the parsed statements. A refusal gives an empty string;
// AAccepted carries the parser's own verdict, so callers need not infer it from the text.
QString Printed(const QString &ASQL, bool *AAccepted = nullptr)
{
    // A new parser for each text keeps errors and statements of one mutant out of the next.
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ASQL);
    parser.Execute();
    if (AAccepted) {
        *AAccepted = parser.Successful();
    }
    return parser.Successful() ? parser.SQLList().Text() : QString();
}

TEST_P(TGrammarMutationOracle, MutantsGetSQLiteVerdictAndPrintStably)
{
    const QStringList mutants = Mutants(20000);
    // Differences are collected instead of asserted one by one, so a single run shows how far a
    // grammar change reaches. The final message lists the first 60 and gives the full number.
    QStringList differences;
    int compared = 0;
    int accepted = 0;
    for (const QString &sql : mutants) {
        QString message;
        const TVerdict verdict = Verdict(sql, message);
        if (verdict == TVerdict::Unknown) {
            continue;
        }
        ++compared;
        const bool sqlite = verdict == TVerdict::Accepts;
        bool grammar = false;
        const QString printed = Printed(sql, &grammar);
        // This counts what the grammar accepts, not SQLite; both bounds on it below guard against
        // a parser that takes or refuses nearly everything.
        accepted += grammar ? 1 : 0;
        // KnownDifference is asked about the mutant as written, not about its printed form.
        if (sqlite != grammar && KnownDifference(sql).isEmpty()) {
            differences.append(QStringLiteral("%1 (SQLite %2, grammar %3) %4")
                                   .arg(sql, sqlite ? QStringLiteral("accepts") : QStringLiteral("refuses"),
                                        grammar ? QStringLiteral("accepts") : QStringLiteral("refuses"), message));
        }
        // The printing checks need a statement both sides accept: a refused one has no printed
        // form or no program to compare with.
        if (!grammar || !sqlite) {
            continue;
        }
        QString printedMessage;
        // Here an unknown verdict counts as a difference too: the source was accepted against the
        // same schema, so its printed form must not run into a missing name.
        if (Verdict(printed, printedMessage) != TVerdict::Accepts) {
            differences.append(
                QStringLiteral("%1 prints as %2, which SQLite does not take: %3").arg(sql, printed, printedMessage));
        }
        // Equal programs show that printing kept the meaning, which acceptance alone does not:
        // lost parentheses could still give valid SQL. For statements that Program leaves out,
        // both lists are empty and the check passes.
        if (Program(printed) != Program(sql)) {
            differences.append(QStringLiteral("%1 prints as %2, which compiles to another program").arg(sql, printed));
        }
        // Printing must settle after one pass. If the grammar refuses its own output, the second
        // text is empty and is reported as a difference as well.
        const QString again = Printed(printed);
        if (again != printed) {
            differences.append(QStringLiteral("%1 prints as %2, then as %3").arg(sql, printed, again));
        }
    }
    // The mutants reach both verdicts in numbers.
    EXPECT_GT(compared, mutants.size() / 2);
    // With 15000 compared mutants the grammar must accept more than 600 and fewer than 13500.
    // Outside this range the mutations would hardly exercise one of the two verdicts, and an empty
    // list of differences would mean little.
    EXPECT_GT(accepted, compared / 25);
    EXPECT_LT(accepted, compared * 9 / 10);
    EXPECT_TRUE(differences.isEmpty()) << differences.size() << " differences:\n"
                                       << differences.mid(0, 60).join(u'\n').toStdString();
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TGrammarMutationOracle);

} // namespace
