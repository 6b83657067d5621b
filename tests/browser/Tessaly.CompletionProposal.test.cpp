// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL completion without an editor: the context each statement gives, the
// names it offers and how they are quoted, and the current statement found in
// a script without reading the rest of it.
#include "browser/Tessaly.CompletionProposal.h"

#include "browser/CompletionText.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "support/QtPrinters.h"
#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

namespace {

// The statement around the "|" of AText, the caret's word, as an editor gives them.
struct TCaret {
    CompletionText::TStatementText Statement;
    QString Input;
};

TCaret At(const QString &AText)
{
    const qsizetype caret = AText.indexOf(u'|');
    const QString text = QString(AText).remove(caret, 1);
    CompletionText::TTextDocument document(text);
    int line = 0;
    int index = 0;
    document.LineIndexOf(int(caret), line, index);
    CompletionText::TStatementScanner scanner;
    TCaret result;
    result.Statement = scanner.StatementAround(document, line, index);
    result.Input = CompletionText::CurrentInput(result.Statement.Before);
    return result;
}

// "category display", or "category display -> insert" where they differ.
QStringList Shown(const TCompletionItems &AItems, qsizetype ACount = -1)
{
    QStringList shown;
    for (const TCompletionItem &item : AItems) {
        if (ACount >= 0 && shown.size() == ACount) {
            break;
        }
        QString text = item.Category + u' ' + item.Display;
        if (item.Insert != item.Display) {
            text += QStringLiteral(" -> ") + item.Insert;
        }
        shown.append(text);
    }
    return shown;
}

// Names as the main view model hands them over: main's without schema, the
// others qualified, each quoted only where it is no plain identifier.
class TCompletionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TCompletionProposal::TProviders providers;
        providers.Databases = [](QStringList &ANames) {
            ANames << "main"
                   << "temp"
                   << "aux";
        };
        providers.TableNames = [](QStringList &ANames) {
            ANames << "planets"
                   << "order"
                   << "[my table]"
                   << "aux.moons";
        };
        providers.ViewNames = [](QStringList &ANames) { ANames << "big_planets"; };
        providers.IndexNames = [](QStringList &ANames) { ANames << "ix_name"; };
        providers.TriggerNames = [](QStringList &ANames) { ANames << "tr_log"; };
        providers.FieldNames = [this](const QString &ATable, QStringList &ANames) {
            FAskedTables.append(ATable);
            QString schema;
            QString table;
            SplitObjectName(ATable, schema, table);
            table = UnquoteIdentifier(table);
            if (table == QLatin1String("planets")) {
                ANames << "id"
                       << "name"
                       << "radius";
            } else if (table == QLatin1String("order")) {
                ANames << "id"
                       << "select";
            } else if (table == QLatin1String("my table")) {
                ANames << "my col";
            } else if (table == QLatin1String("moons")) {
                ANames << "planet_id";
            }
        };
        providers.QueryFieldNames = [this](const QString &AQuery, QStringList &ANames) {
            FAskedQueries.append(AQuery);
            ANames << "from_query";
        };
        providers.Functions = [](QStringList &ANames) {
            // The operators come as functions too; offered as calls they gave "->>(".
            ANames << "abs"
                   << "->>"
                   << "count"
                   << "upper";
        };
        providers.Collations = [](QStringList &ANames) {
            ANames << "BINARY"
                   << "NOCASE";
        };
        providers.Pragmas = [](QStringList &ANames) {
            ANames << "foreign_keys"
                   << "count_changes"
                   << "table_info";
        };
        providers.Savepoints = [](QStringList &ANames) { ANames << "sp1"; };
        FProposal.SetProviders(providers);
    }

    TCompletionItems Fill(const QString &AText)
    {
        const TCaret caret = At(AText);
        return FProposal.Fill(caret.Statement.Before, caret.Statement.After, caret.Input);
    }

    TCompletionProposal FProposal;
    QStringList FAskedTables;
    QStringList FAskedQueries;
};

} // namespace

TEST_F(TCompletionTest, EachContextOffersItsWordsAndNames)
{
    const QStringList tablesAndViews = {"table [my table]", "table [order]", "table aux.moons", "table big_planets",
                                        "table planets"};
    const QStringList databases = {"database aux", "database main", "database temp -> [temp]"};
    const QStringList planetColumns = {"field id", "field name", "field radius"};
    const QStringList functions = {"function abs -> abs(", "function count -> count(", "function upper -> upper("};
    const struct {
        const char *Text;
        QStringList First;
    } cases[] = {
        // The start of a statement: the statement kinds.
        {"|", {"command ALTER TABLE", "command ANALYZE", "command ATTACH DATABASE", "command BEGIN"}},
        {"select 1;\n|", {"command ALTER TABLE", "command ANALYZE"}},
        // After FROM: the databases, then the tables and views; a keyword is quoted.
        {"SELECT * FROM |", databases + tablesAndViews},
        // After a database and a dot only its own names, without schema.
        {"SELECT * FROM main.|", {"table [my table]", "table [order]", "table big_planets", "table planets"}},
        {"SELECT * FROM aux.|", {"table moons"}},
        {"SELECT * FROM planets |",
         {"keyword CROSS", "keyword FULL", "keyword INNER", "keyword JOIN", "keyword LEFT", "keyword NATURAL",
          "keyword RIGHT"}},
        // An alias of the FROM list: its table's columns, the functions, "*".
        {"SELECT p.| FROM planets p", planetColumns + functions + QStringList{"field *"}},
        {"SELECT * FROM [order] o WHERE o.|", {"field id", "field select -> [select]"}},
        {"SELECT t.| FROM [my table] t", {"field my col -> [my col]"}},
        {"INSERT OR |", {"command REPLACE", "command ROLLBACK", "keyword ABORT", "keyword FAIL", "keyword IGNORE"}},
        {"INSERT INTO planets (|", planetColumns + functions},
        {"UPDATE planets SET |", planetColumns + functions},
        // The parent table's columns after REFERENCES, and a type after a new column's name.
        {"CREATE TABLE moons2 (pid INTEGER REFERENCES planets(|", planetColumns},
        {"CREATE TABLE moons2 (pid |", {"type AUTOINC", "type BIGINT", "type BINARY"}},
        {"PRAGMA |", {"pragma foreign_keys", "pragma table_info"}},
        {"ROLLBACK TO |", {"savepoint sp1"}},
        {"RELEASE |", {"savepoint sp1", "command SAVEPOINT"}},
        {"CREATE INDEX ix ON planets (name COLLATE |", {"collation BINARY", "collation NOCASE"}},
        {"DROP TABLE IF EXISTS |",
         databases + QStringList{"table [my table]", "table [order]", "table aux.moons", "table planets"}},
        {"DROP INDEX |", databases + QStringList{"table ix_name", "keyword IF EXISTS"}},
        {"DROP TRIGGER |", databases + QStringList{"table tr_log", "keyword IF EXISTS"}},
        {"SELECT * FROM planets ORDER |", {"keyword BY"}},
        {"SELECT * FROM planets LIMIT 10 |", {"keyword OFFSET"}},
        {"EXPLAIN |", {"keyword QUERY PLAN"}},
        {"CREATE |",
         {"keyword INDEX", "keyword TABLE", "keyword TEMP", "keyword TEMPORARY", "keyword TRIGGER", "keyword UNIQUE",
          "keyword VIEW", "keyword VIRTUAL"}},
        {"SELECT count(*) FILTER (|", {"keyword WHERE"}},
        {"WITH |", {"keyword RECURSIVE"}},
        // Nothing fits: everything, the names first.
        {"SELECT * FROM planets WHERE |", databases},
        // The ";" that ends a statement counts only outside strings and comments.
        {"select ';' from planets; /* ; */ SELECT * FROM |", databases + tablesAndViews},
        {"SELECT *\n-- a comment; with a semicolon\nFROM |", databases + tablesAndViews},
        {"SELECT * FROM planets p WHERE name = 'a;b' AND p.|", planetColumns},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Shown(Fill(QString::fromUtf8(c.Text)), c.First.size()), c.First);
    }
}

// A quoted name stopped at its blank: `"my ta` was typed as `ta`, and the
// chosen name replaced only that.
TEST_F(TCompletionTest, TheWordInsideAnOpenQuoteRunsToTheQuote)
{
    const struct {
        const char *Text;
        const char *Input;
        const char *Offered; // a name the list keeps for that input, or nullptr
    } cases[] = {
        {"SELECT * FROM \"my ta|", "\"my ta", "[my table]"},
        {"SELECT * FROM [my ta|", "[my ta", "[my table]"},
        {"SELECT t.[my c| FROM [my table] t", "[my c", "[my col]"},
        {"SELECT * FROM `my |", "`my ", "[my table]"},
        // Quotes closed, or only inside strings and comments, are no open name.
        {"SELECT * FROM [my table] t WHERE t.na|", "na", nullptr},
        {"SELECT 'it''s [open' AS x, \"a b\" FROM pla|", "pla", "planets"},
        {"-- \"open\n/* [also */ SELECT * FROM pl|", "pl", "planets"},
        {"SELECT * FROM \"|", "\"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const TCaret caret = At(QString::fromUtf8(c.Text));
        EXPECT_EQ(caret.Input, QString::fromUtf8(c.Input));
        if (c.Offered) {
            const TCompletionItems items = Fill(QString::fromUtf8(c.Text));
            EXPECT_TRUE(std::any_of(items.cbegin(), items.cend(), [&](const TCompletionItem &AItem) {
                return AItem.Insert == QLatin1String(c.Offered) && CompletionProposal::Matches(AItem, caret.Input);
            }));
        }
    }
}

TEST_F(TCompletionTest, TheStartOfAStatementOffersEveryStatementKind)
{
    const TCompletionItems items = Fill(QStringLiteral("sel|"));
    // 28 kinds; CREATE TABLE, TRIGGER and VIEW also as TEMPORARY. The word being
    // typed takes no part in the context: the list narrows to it later.
    EXPECT_EQ(items.size(), 31);
    EXPECT_TRUE(std::all_of(items.cbegin(), items.cend(), [](const TCompletionItem &AItem) {
        return AItem.Category == QLatin1String("command") && AItem.Group == 5;
    }));
    EXPECT_TRUE(Shown(items).contains(QStringLiteral("command CREATE TEMPORARY VIEW")));
    EXPECT_FALSE(Shown(items).contains(QStringLiteral("command WITH")));
}

TEST_F(TCompletionTest, WithTablesAndSubqueriesGiveTheirOwnColumns)
{
    // A WITH table's column list needs no database.
    EXPECT_EQ(Shown(Fill(QStringLiteral("WITH c(x, [y z]) AS (SELECT 1, 2) SELECT c.| FROM c")), 2),
              (QStringList{"field x", "field y z -> [y z]"}));
    EXPECT_TRUE(FAskedQueries.isEmpty());

    // Otherwise the database is asked for the columns of a query that reads it.
    EXPECT_EQ(Shown(Fill(QStringLiteral("WITH c AS (SELECT id FROM planets) SELECT c.| FROM c")), 1),
              QStringList{"field from_query"});
    EXPECT_EQ(Shown(Fill(QStringLiteral("WITH c AS (SELECT id FROM planets) SELECT w.| FROM c AS w")), 1),
              QStringList{"field from_query"});
    EXPECT_EQ(Shown(Fill(QStringLiteral("SELECT s.| FROM (SELECT id AS pid FROM planets) s")), 1),
              QStringList{"field from_query"});
    EXPECT_EQ(FAskedQueries, (QStringList{"WITH c AS (SELECT id FROM planets) SELECT * FROM [c]",
                                          "WITH c AS (SELECT id FROM planets) SELECT * FROM [c]",
                                          "SELECT * FROM (SELECT id AS pid FROM planets)"}));
    // A table of the database is asked for by its name, qualified when the statement is.
    FAskedTables.clear();
    Fill(QStringLiteral("SELECT m.| FROM aux.moons m"));
    Fill(QStringLiteral("SELECT * FROM aux.moons WHERE aux.moons.|"));
    EXPECT_EQ(FAskedTables, (QStringList{"[aux].[moons]", "[aux].[moons]"}));
}

TEST_F(TCompletionTest, AListThatCannotBeReadIsEmpty)
{
    FProposal.SetEnabled(false);
    EXPECT_TRUE(Fill(QStringLiteral("SELECT * FROM |")).isEmpty());
    FProposal.SetEnabled(true);

    TCompletionProposal::TProviders providers;
    providers.TableNames = [](QStringList &) { throw ECustomException(QStringLiteral("database is locked")); };
    providers.Databases = [](QStringList &ANames) { ANames << "main"; };
    FProposal.SetProviders(providers);
    EXPECT_TRUE(Fill(QStringLiteral("SELECT * FROM |")).isEmpty());
    // A query of the statement that does not prepare yet leaves the rest of the list.
    providers.QueryFieldNames = [](const QString &, QStringList &) {
        throw ECustomException(QStringLiteral("near \"FROM\": syntax error"));
    };
    providers.TableNames = nullptr;
    FProposal.SetProviders(providers);
    EXPECT_EQ(Shown(Fill(QStringLiteral("SELECT s.| FROM (SELECT FROM) s"))), QStringList{"field *"});
}

TEST(CompletionText, TheStatementIsFoundWithoutReadingTheRestOfTheScript)
{
    // A document that counts the lines read.
    class TCountingDocument : public CompletionText::IDocument {
    public:
        explicit TCountingDocument(int ALines) : FLines(ALines) {}
        int LineCount() const override { return FLines; }
        QString Line(int ALine) const override
        {
            ++Reads;
            return ALine == FLines - 1 ? QStringLiteral("SELECT * FROM pla") : QStringLiteral("select 1;\n");
        }
        int RangeAtLineStart(int) const override { return 0; }
        mutable int Reads = 0;

    private:
        int FLines;
    };
    TCountingDocument document(1000000);
    CompletionText::TStatementScanner scanner;
    const CompletionText::TStatementText statement = scanner.StatementAround(document, 999999, 17);
    EXPECT_EQ(statement.Before, QStringLiteral("\nSELECT * FROM pla"));
    EXPECT_EQ(statement.After, QString());
    EXPECT_LE(document.Reads, 3);
}

TEST(CompletionText, BeforeAndAfterTheCaretEndAtSemicolonsOutsideStringsAndComments)
{
    const struct {
        const char *Text;
        const char *Before;
        const char *After;
        const char *Input;
    } cases[] = {
        {"select 1; select x| from t; select 3;", " select x", " from t;", "x"},
        {"select 'a;|b' from t;", "select 'a;", "b' from t;", ""},
        {"/* a;\n b; */ select [c;d].| from t", "/* a;\n b; */ select [c;d].", " from t", ""},
        {"select 1;\nselect 2 -- x; y\n, [ab|", "\nselect 2 -- x; y\n, [ab", "", "[ab"},
        {"select 1;|", "", "", ""},
        {"update t set \"a b|", "update t set \"a b", "", "\"a b"},
        {"update t set \"a|", "update t set \"a", "", "\"a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const TCaret caret = At(QString::fromUtf8(c.Text));
        EXPECT_EQ(caret.Statement.Before, QString::fromUtf8(c.Before));
        EXPECT_EQ(caret.Statement.After, QString::fromUtf8(c.After));
        EXPECT_EQ(caret.Input, QString::fromUtf8(c.Input));
    }
}
