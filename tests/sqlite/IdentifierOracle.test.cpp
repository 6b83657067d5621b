// SPDX-License-Identifier: GPL-3.0-or-later
// Identifier quoting against SQLite itself: every name the quoting functions
// write must reach the catalog as the raw name, under each quote pair.
#include "dataset/Korrin.Data.Identifier.h"

#include "SQLiteOracle.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

class TIdentifierOracle : public SQLiteLibraryTest {
protected:
    void TearDown() override { SetIdentifierQuoteChars(QStringLiteral("[]")); }
};

} // namespace

// SQLite itself must read every quoted name back as the raw name, under each pair.
TEST_P(TIdentifierOracle, RoundTripsNamesThroughSQLite)
{
    const char *names[] = {"t",      "my table", "[t]",   "a]b",        "a[b",   "a\"b",  "a`b",     "a'b", "a.b",
                           "main.x", "select",   "order", "\"quoted\"", " lead", "Größe", "x]]\"`[", "*",   "1abc"};
    const char *pairs[] = {"[]", "\"\"", "``"};
    for (const char *pair : pairs) {
        SetIdentifierQuoteChars(S(pair));
        SQLiteOracle db(Driver());
        int index = 0;
        for (const char *raw : names) {
            const QString name = S(raw) + QString::number(index++);
            SCOPED_TRACE((S(pair) + S(" ") + name).toStdString());
            const QString quoted = Identifiers::MakeRawObjectName(S("main"), name);
            ASSERT_EQ(db.Exec(S("CREATE TABLE ") + quoted + S(" (") + QuoteIdentifierAlways(name) + S(" INTEGER)")),
                      QString());
            const QStringList rows = db.Rows(S("SELECT name FROM sqlite_schema WHERE name = '") +
                                             QString(name).replace(S("'"), S("''")) + S("'"));
            ASSERT_EQ(rows, QStringList{name});
            EXPECT_EQ(
                db.Rows(S("SELECT name FROM pragma_table_info('") + QString(name).replace(S("'"), S("''")) + S("')")),
                QStringList{name});
            // Splitting the qualified text gives the raw parts again.
            QString schema;
            QString part;
            SplitObjectName(quoted, schema, part);
            EXPECT_EQ(schema, S("main"));
            EXPECT_EQ(part, name);
            // Only-where-needed quoting must still be valid SQL for the same table.
            EXPECT_EQ(
                db.Rows(S("SELECT count(*) FROM ") + MakeObjectNameIfNeeded(S("main"), QuoteIdentifierAlways(name))),
                QStringList{S("0")});
        }
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TIdentifierOracle);
