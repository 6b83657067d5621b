// SPDX-License-Identifier: GPL-3.0-or-later
// Rewriting stored CREATE texts: the whole-word search, the move of an added
// column before the table constraints, the quoting restore's walk over a text
// before and after a rename, and (asked of SQLite, once per library) the text
// SQLite keeps of a CREATE TABLE and the one ADD COLUMN leaves.
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "schema/ChangeScriptFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Checks the functions that rewrite or predict stored CREATE texts. The first three tests run
// tables of cases through pure text functions and need no database. The last one runs real
// statements and compares the predictions with what SQLite stored. In the rewriting tests an empty
// expected text stands for a refusal, where the function returns false and leaves the result
// empty. In the name search, letter case is ignored, while digits, underscore, $ and non-ASCII
// letters count as part of a word.
TEST(TSQLGenRewrite, FindsANameOnlyAsAWholeWord)
{
    // The accented letter and the a after it are separate literals because a hex escape takes in
    // all hex digits that follow, and a is one. In the a_1 = a_ row the first hit is part of a
    // longer word, so the search must go on to the second.
    const struct {
        const char *Text;
        const char *Name;
        bool Found;
    } cases[] = {
        {"a > 0", "a", true},
        {"A + 1", "a", true},
        {"x.a", "a", true},
        {"\"a\" IS NULL", "a", true},
        {"ab > 0", "a", false},
        {"ba", "a", false},
        {"$a", "a", false},
        {"\xc3\xa9"
         "a",
         "a", false},
        {"a_1 = a_", "a_", true},
        {"", "a", false},
        {"a", "", false},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(std::string(item.Text) + " / " + item.Name);
        EXPECT_EQ(MentionsIdentifier(QString::fromUtf8(item.Text), QString::fromUtf8(item.Name)), item.Found);
    }
}

TEST(TSQLGenRewrite, PutsAnAddedColumnOnItsOwnLineBeforeTheTableConstraints)
{
    PrepareSchemaTests();
    // The new line takes over the line ending and indent of its neighbours, and the column text is
    // trimmed. In the second row the commas inside NUMERIC(10, 2) and IN (1, 2) must not be taken
    // for the end of a definition. The other rows are refused: definitions sharing a line, a
    // statement that is not CREATE TABLE, or a blank column.
    const struct {
        const char *Create;
        const char *Column;
        const char *Expected; // empty: no move
    } cases[] = {
        {"CREATE TABLE t(\r\n  a INTEGER,\r\n  b TEXT,\r\n  PRIMARY KEY (a)\r\n)", "c TEXT",
         "CREATE TABLE t(\r\n  a INTEGER,\r\n  b TEXT,\r\n  c TEXT,\r\n  PRIMARY KEY (a)\r\n)"},
        {"CREATE TABLE t(\n\ta,\n\tb NUMERIC(10, 2) CHECK (b IN (1, 2))\n)", " c DEFAULT 'x' ",
         "CREATE TABLE t(\n\ta,\n\tb NUMERIC(10, 2) CHECK (b IN (1, 2)),\n\tc DEFAULT 'x'\n)"},
        {"CREATE TABLE t(\n  a, b,\n  CONSTRAINT u UNIQUE (a), CHECK (b > 0))", "c",
         ""}, // the last definition does not start its line
        {"CREATE TABLE t(a, b)", "c", ""},
        {"CREATE INDEX i ON t(\n  a\n)", "c", ""},
        {"CREATE TABLE t(\n  a\n)", " ", ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Create);
        QString result;
        const bool moved =
            InsertColumnDefBeforeConstraints(QString::fromUtf8(item.Create), QString::fromUtf8(item.Column), result);
        // Looks at the first character of the expected text, which is the terminating zero when
        // that text is empty.
        EXPECT_EQ(moved, *item.Expected != 0);
        EXPECT_EQ(result, QString::fromUtf8(item.Expected));
    }
}

TEST(TSQLGenRewrite, RestoresTheConfiguredQuotingOnlyWhereTheRenameWroteIt)
{
    PrepareSchemaTests();
    // Before and After are walked together, so a name is requoted only where Before had the old
    // one. In the third row tab.a became tab."b" and turns into tab.[b], while the alias "b" was
    // already there and keeps its quotes. Any other difference between the texts, such as a turned
    // into b in the fourth row, makes the whole restore fail.
    const struct {
        const char *Name;
        const char *Quotes;
        int Quoting;
        const char *Before;
        const char *After;
        const char *OldName;
        const char *NewName;
        const char *Expected; // empty: nothing restored
    } cases[] = {
        {"brackets", "[]", 0, "CREATE VIEW v AS SELECT a FROM t", "CREATE VIEW v AS SELECT a FROM \"u\"", "t", "u",
         "CREATE VIEW v AS SELECT a FROM [u]"},
        {"the old name quoted", "[]", 0, "CREATE VIEW v AS SELECT a FROM [T] JOIN \"t\" AS x",
         "CREATE VIEW v AS SELECT a FROM \"u\" JOIN \"u\" AS x", "t", "u",
         "CREATE VIEW v AS SELECT a FROM [u] JOIN [u] AS x"},
        {"a string literal and a name already there", "[]", 0,
         "CREATE VIEW v AS SELECT 'a' AS \"b\", tab.a, ab FROM tab WHERE a > 0",
         "CREATE VIEW v AS SELECT 'a' AS \"b\", tab.\"b\", ab FROM tab WHERE \"b\" > 0", "a", "b",
         "CREATE VIEW v AS SELECT 'a' AS \"b\", tab.[b], ab FROM tab WHERE [b] > 0"},
        {"texts that differ elsewhere", "[]", 0, "CREATE VIEW v AS SELECT a FROM t",
         "CREATE VIEW v AS SELECT b FROM \"u\"", "t", "u", ""},
        {"the same text", "[]", 0, "CREATE VIEW v AS SELECT 1", "CREATE VIEW v AS SELECT 1", "t", "u", ""},
        {"double quotes configured", "\"\"", 0, "CREATE VIEW v AS SELECT a FROM t",
         "CREATE VIEW v AS SELECT a FROM \"u\"", "t", "u", ""},
        {"quoted only where needed", "[]", 2, "CREATE VIEW v AS SELECT a FROM t",
         "CREATE VIEW v AS SELECT a FROM \"u\"", "t", "u", "CREATE VIEW v AS SELECT a FROM u"},
        {"a keyword stays quoted", "[]", 2, "CREATE VIEW v AS SELECT a FROM t",
         "CREATE VIEW v AS SELECT \"current_date\" FROM t", "a", "current_date",
         "CREATE VIEW v AS SELECT [current_date] FROM t"},
        {"a-b in back-quotes", "``", 2, "CREATE VIEW v AS SELECT a FROM t", "CREATE VIEW v AS SELECT \"a-b\" FROM t",
         "a", "a-b", "CREATE VIEW v AS SELECT `a-b` FROM t"},
        {"an old name with a bracket", "[]", 0, "CREATE VIEW v AS SELECT a FROM [t]]]",
         "CREATE VIEW v AS SELECT a FROM \"u\"", "t]", "u", ""},
        {"a new name with a double quote", "[]", 0, "CREATE VIEW v AS SELECT a FROM t",
         "CREATE VIEW v AS SELECT a FROM \"u\"\"\"", "t", "u\"", ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        // Held until the end of the iteration, so that the quotes and the mode of this row are in
        // force while RestoreNameQuoting runs.
        TQuotingScope quoting(QString::fromLatin1(item.Quotes), item.Quoting);
        QString result;
        const bool restored =
            RestoreNameQuoting(QString::fromUtf8(item.Before), QString::fromUtf8(item.After),
                               QString::fromUtf8(item.OldName), QString::fromUtf8(item.NewName), result);
        EXPECT_EQ(restored, *item.Expected != 0);
        EXPECT_EQ(result, QString::fromUtf8(item.Expected));
    }
}

// Adds nothing to the base fixture, but gives these tests a suite name of their own, which the
// instantiation at the end needs.
class TStoredCreateTextTest : public TChangeScriptTest {};

// The texts the ALTER path and the restore predict must be the ones SQLite keeps.
TEST_P(TStoredCreateTextTest, PredictsTheTextsSQLiteKeeps)
{
    // Commas and a closing bracket inside strings and nested parentheses try the parsing. The
    // non-ASCII name has a character of four UTF-8 bytes but two QString units, so positions
    // counted in one do not fit the other.
    const struct {
        const char *Create;
        const char *Column;
    } cases[] = {
        {"CREATE TABLE t(a INTEGER, b TEXT)", "c TEXT DEFAULT 'x'"},
        {"CREATE TABLE \"main\".t (\r\n  a INTEGER,\r\n  b TEXT,\r\n  PRIMARY KEY (a)\r\n) -- tail", "[c] TEXT"},
        {"CREATE TEMP TABLE IF NOT EXISTS t(a, b, CONSTRAINT u UNIQUE (a), CHECK (b > 0))", "\"c d\" INTEGER  "},
        {"CREATE TABLE t(a NUMERIC(10, 2) DEFAULT (1), b TEXT CHECK (b IN ('x', ')')), UNIQUE (a, b))", "c"},
        {"CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT) WITHOUT ROWID", "c TEXT"},
        {"CREATE TABLE t(a INTEGER PRIMARY KEY, \"\xc3\xa4\xf0\x9f\x98\x80\" TEXT) STRICT", "c TEXT"},
    };
    // Reads both catalogs, because the TEMP case is listed in temp and the others in main.
    const QString stored = QStringLiteral("SELECT sql FROM (SELECT sql, name FROM temp.sqlite_master UNION ALL "
                                          "SELECT sql, name FROM main.sqlite_master) WHERE name = 't'");
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Create);
        const QString create = QString::fromUtf8(item.Create);
        FDatabase.Execute(create);
        const QString kept = Value(stored);
        // SQLite does not keep TEMP, IF NOT EXISTS or the schema name in front of the table, so
        // the prediction cannot simply return its input.
        EXPECT_EQ(StoredCreateTableSQL(create), kept);
        const QString column = QString::fromUtf8(item.Column);
        FDatabase.Execute(QStringLiteral("ALTER TABLE t ADD COLUMN ") + column);
        // Starts from the kept text, not from the statement as typed, since ADD COLUMN edits what
        // is stored.
        EXPECT_EQ(AddedColumnStoredSQL(kept, column), Value(stored));
        // The next case creates t again. If the old table stayed, a plain CREATE would fail.
        FDatabase.Execute(QStringLiteral("DROP TABLE t"));
    }
}

// A TEST_P body runs only through an instantiation, so without this line nothing would be compared
// with SQLite.
INSTANTIATE_SQLITE_LIBRARY_TEST(TStoredCreateTextTest);
