// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips of the statement model through real SQLite: schema SQL parsed into
// the model and printed back must build the same catalog as the original text.
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "sql/Korrin.SQLite3.BaseParser.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// Parses a schema script into the statement model, prints it again under several format settings,
// and builds one database from the original text and one from each printed text. The two must have
// equal catalogs and must also act alike once rows are inserted and the trigger has fired. The
// original database is shared by the variants, so its rows are cleared at the end of each pass. A
// parse failure in Reprint is recorded without stopping, and the caller still gets whatever text
// the model prints.
QString Reprint(const QString &ASQL, const TSQLFormatSettings &ASettings)
{
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ASQL);
    parser.Execute();
    EXPECT_TRUE(parser.Successful()) << parser.ListStream().toStdString();
    return parser.SQLList().Text(ASettings);
}

// The first set keeps the defaults and the other two each change different options, so the variant
// that fails points to the options behind it.
std::vector<TSQLFormatSettings> SettingsVariants()
{
    TSQLFormatSettings upper;
    TSQLFormatSettings lower;
    lower.KeywordCase = 1;
    lower.FunctionCase = 1;
    lower.IndentWidth = 4;
    TSQLFormatSettings needed;
    needed.IdentifierQuoting = 2;
    return {upper, lower, needed};
}

// Collects constructs that printing can easily damage: names that need quoting, doubled quotes,
// literals that span lines, named windows and a trigger body with its own semicolons. Order
// matters, since an index or trigger needs its table to exist. The last two statements need a
// library with FTS5 and R-Tree.
const char *const Schema = R"sql(
CREATE TABLE parent (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE COLLATE NOCASE,
  "odd name" VARCHAR(10, 2) DEFAULT 'it''s', amount REAL DEFAULT -1.5 CHECK (amount > -10 AND amount < 1e6),
  flag BOOLEAN DEFAULT TRUE, created TEXT DEFAULT CURRENT_TIMESTAMP, expr_default INT DEFAULT (1 + 2));
CREATE TABLE child (a INTEGER, b TEXT, parent_id INTEGER REFERENCES parent (id) ON DELETE CASCADE,
  total INT GENERATED ALWAYS AS (a * 2) STORED, half INT AS (a / 2),
  CONSTRAINT pk PRIMARY KEY (a DESC, b) ON CONFLICT REPLACE,
  CONSTRAINT fk FOREIGN KEY (b) REFERENCES parent (code) ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED,
  UNIQUE (b, parent_id), CHECK (a <> 0)) WITHOUT ROWID;
CREATE TABLE strict_t (k INTEGER PRIMARY KEY, v ANY NOT NULL ON CONFLICT IGNORE) STRICT;
CREATE TABLE [select] ([from] TEXT, "where" INT);
CREATE INDEX child_b ON child (b COLLATE NOCASE DESC);
CREATE UNIQUE INDEX IF NOT EXISTS parent_expr ON parent (lower(code), amount) WHERE amount IS NOT NULL AND flag;
CREATE INDEX a_rather_long_index_name_that_goes_past_the_line_width ON parent (created);
CREATE VIEW v (x, y) AS SELECT p.id, 'line1
line2' FROM parent AS p LEFT JOIN child c ON c.parent_id = p.id WHERE p.amount BETWEEN 1 AND 2 OR p.flag
  GROUP BY p.id HAVING count(*) >= 0 ORDER BY 1 DESC LIMIT 10 OFFSET 0;
CREATE VIEW ranked AS SELECT code, row_number() OVER win AS n, count(*) OVER (win ROWS 1 PRECEDING) AS c
  FROM parent WINDOW win AS (ORDER BY code DESC);
CREATE TABLE log (msg TEXT);
CREATE TRIGGER tr AFTER UPDATE OF amount ON parent FOR EACH ROW WHEN new.amount > 0 BEGIN
  INSERT INTO log (msg) VALUES ('changed
  twice');
  UPDATE log SET msg = upper(msg) WHERE rowid = last_insert_rowid();
  DELETE FROM log WHERE msg IS NULL;
END;
CREATE VIRTUAL TABLE docs USING fts5 (title, body, tokenize = 'porter');
CREATE VIRTUAL TABLE boxes USING rtree (id, minx, maxx);
)sql";

} // namespace

class TSQLClassesRoundTrip : public SQLiteLibraryTest {};

TEST_P(TSQLClassesRoundTrip, PrintedSchemaBuildsTheSameCatalog)
{
    TempFolder folder;
    TTestDatabase original(Driver(), folder.FilePath("original.db"));
    ASSERT_EQ(original.Exec(Schema), QString());
    const QStringList expected = original.Catalog();
    // Two empty catalogs would compare equal, so the test first demands a catalog of real size.
    ASSERT_GT(expected.size(), 40);

    int variant = 0;
    for (const TSQLFormatSettings &settings : SettingsVariants()) {
        // Each variant starts again from Schema, not from the previous printout, so one variant's
        // error cannot carry over to the next.
        const QString printed = Reprint(Schema, settings);
        SCOPED_TRACE(printed.toStdString());
        // The counter gives each variant a new file (copy0.db, copy1.db, copy2.db), as the CREATE
        // statements would fail on tables left by an earlier one.
        TTestDatabase copy(Driver(), folder.FilePath(QStringLiteral("copy%1.db").arg(variant++)));
        ASSERT_EQ(copy.Exec(printed), QString());
        EXPECT_EQ(copy.Catalog(), expected);
        // The multi-line literals of the view and the trigger body compare as before.
        const QString fire = QStringLiteral("INSERT INTO parent (code, amount) VALUES ('c', 1); "
                                            "UPDATE parent SET amount = 1.5;");
        // The insert does not fire the trigger, which waits for an update of amount. The update to
        // 1.5 does: it logs the two-line text and turns it to upper case. The same amount lies
        // between 1 and 2, so the row also appears in view v.
        ASSERT_EQ(original.Exec(fire), QString());
        ASSERT_EQ(copy.Exec(fire), QString());
        EXPECT_EQ(copy.Rows("SELECT y FROM v"), original.Rows("SELECT y FROM v"));
        EXPECT_EQ(copy.Rows("SELECT msg FROM log"), original.Rows("SELECT msg FROM log"));
        // A named window is found by its written form: OVER and WINDOW must print it alike.
        EXPECT_EQ(copy.Rows("SELECT * FROM ranked"), QStringList{QStringLiteral("c|1|1")});
        // Checking against fixed text as well catches a line break that both databases might have
        // changed in the same way.
        EXPECT_EQ(copy.Rows("SELECT y FROM v").value(0), QStringLiteral("line1\nline2"));
        // Without this the next variant's insert would break the UNIQUE rule on code.
        // AUTOINCREMENT still goes on counting in the original while a new copy starts at 1, which
        // is why the checks above compare y and msg but not the id in x.
        ASSERT_EQ(original.Exec("DELETE FROM parent; DELETE FROM log;"), QString());
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLClassesRoundTrip);
