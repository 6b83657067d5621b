// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/QueryModel.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"
#include "dataset/Korrin.Data.Identifier.h"

#include <gtest/gtest.h>

namespace {

// Judges a query model by what its SQL does: statements are imported or composed by hand, built
// again and run on a SQLite database, and the rows or headings are compared with those of the
// original or of hand-written SQL. ImportSQL and FromXml fill a model, and BuildSQL and ToXml
// write it out. The parameterised tests share these tables and a lookup of column names, which an
// import needs. The plain tests at the end open no database. Identifier quoting is process-wide,
// so the fixture sets it around each test.
const char *const FixtureSchema = R"(
CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, city TEXT);
CREATE TABLE orders(id INTEGER PRIMARY KEY, customer_id INTEGER, amount REAL, placed TEXT);
CREATE TABLE "order"(id INTEGER, "a""b" TEXT, "x]y" INTEGER);
CREATE TABLE "[x]"(id INTEGER, note TEXT);
CREATE VIEW big_orders AS SELECT * FROM orders WHERE amount > 100;
INSERT INTO customers VALUES (1, 'Ann', 'Berlin'), (2, 'Bob', 'Paris'), (3, 'Cid', 'Berlin'), (4, 'Dee', NULL);
INSERT INTO orders VALUES (1, 1, 50, '2024-01-01'), (2, 1, 150, '2024-02-01'), (3, 2, 7.5, '2024-03-01'),
  (4, 3, 300, '2024-04-01'), (5, 9, 1, '2024-05-01');
INSERT INTO "order" VALUES (1, 'b', 1), (2, 'zz', 2), (3, 'c', 0);
INSERT INTO "[x]" VALUES (1, 'one'), (2, NULL);
CREATE TABLE t(a INTEGER, b TEXT);
INSERT INTO t VALUES (1, 'x'), (5, 'y'), (2, 'x');
)";

class TQueryModelSQL : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, before Driver() is used to open the database.
        SQLiteLibraryTest::SetUp();
        InstallHelperParser();
        SetIdentifierQuoteChars(QStringLiteral("[]"));
        FDatabase = std::make_unique<TTestDatabase>(Driver(), FFolder.FilePath(QStringLiteral("q.db")));
        // Exec answers with an error text, so an empty string means that the whole script ran.
        ASSERT_EQ(FDatabase->Exec(QString::fromUtf8(FixtureSchema)), QString());
    }
    // A failed ASSERT leaves a test at once, with whatever quote pair it had set. Restoring the
    // pair here keeps that from reaching later tests.
    void TearDown() override { SetIdentifierQuoteChars(QStringLiteral("[]")); }

    // The returned function captures this fixture, so it must not outlive it. It asks SQLite
    // itself for the names, which works for the view big_orders as well as for tables; an empty
    // schema means main.
    TQueryModel::TColumnsOf ColumnsOf() const
    {
        return [this](const QString &ASchema, const QString &ATable) {
            // Doubles single quotes so that a name stays one SQL string: it's becomes 'it''s'.
            auto literal = [](QString AText) { return u'\'' + AText.replace(u'\'', QStringLiteral("''")) + u'\''; };
            // Both values go into one arg call, which fills the places in a single pass. With two
            // chained calls, a table name containing %2 would be filled in again.
            return FDatabase->Rows(
                QStringLiteral("SELECT name FROM pragma_table_info(%1, %2)")
                    .arg(literal(ATable), literal(ASchema.isEmpty() ? QStringLiteral("main") : ASchema)));
        };
    }
    // Without ORDER BY, SQLite may return rows in any order, and two equivalent statements may
    // differ in it. Sorting removes that difference but keeps duplicates, so a join that repeats
    // or loses rows still shows.
    QStringList SortedRows(const QString &ASQL) const
    {
        QStringList rows = FDatabase->Rows(ASQL);
        rows.sort();
        return rows;
    }
    // The rows in the order the query gives them where it orders them, else sorted.
    QStringList RowsAsOrdered(const QString &ASQL, bool AOrdered) const
    {
        return AOrdered ? FDatabase->Rows(ASQL) : SortedRows(ASQL);
    }

    // Declared before the database, so the folder is removed only after the database object inside
    // it has been destroyed.
    TempFolder FFolder;
    std::unique_ptr<TTestDatabase> FDatabase;
};

// SQL -> model -> SQL: the built statement prepares, reads the rows the original
// reads, and reads back into the same statement.
TEST_P(TQueryModelSQL, RoundTripsTheBuilderSubset)
{
    // The list mixes comma joins, JOIN, nested joins, aliases, names that need quoting, grouping
    // and AND/OR conditions. Each entry must be runnable on the fixture tables, because its rows
    // are compared as well as its text.
    const char *const Queries[] = {
        "SELECT id, name FROM customers",
        "SELECT c.name, o.amount FROM customers c JOIN orders o ON c.id = o.customer_id WHERE o.amount > 10 ORDER BY "
        "o.amount DESC",
        "SELECT c.name, o.amount FROM customers AS c, orders AS o WHERE c.id = o.customer_id AND o.amount >= 5",
        "SELECT c.city, COUNT(*) AS n, SUM(o.amount) FROM customers c LEFT JOIN orders o ON o.customer_id = c.id "
        "GROUP BY c.city HAVING COUNT(*) > 1 ORDER BY n",
        "SELECT DISTINCT city FROM customers WHERE city LIKE 'B%' OR city IS NULL",
        "SELECT * FROM \"order\" WHERE \"a\"\"b\" BETWEEN 'a' AND 'z' AND \"x]y\" > 0",
        "SELECT x.* FROM \"[x]\" AS x WHERE note IS NOT NULL",
        "SELECT name, upper(city) AS c FROM main.customers WHERE (id = 1 OR id = 2) AND name <> 'x'",
        "SELECT c.name FROM customers c WHERE c.id IN (SELECT customer_id FROM orders) ORDER BY c.name",
        "SELECT o.id, o.amount FROM big_orders o",
        "SELECT c.name, c2.name FROM customers c JOIN customers c2 ON c.city = c2.city AND c.id <> 0 = 1",
        "SELECT name FROM customers WHERE city = 'Berlin' AND id > 1 OR city = 'Paris'",
        "SELECT city, MAX(id) FROM customers GROUP BY city HAVING MAX(id) > 1 OR COUNT(*) = 1",
        "SELECT name FROM customers WHERE CASE WHEN id > 2 THEN 1 ELSE 0 END = 1 AND id BETWEEN 1 AND 4",
        "SELECT c.name, o.id, x.note FROM customers c JOIN orders o ON o.customer_id = c.id LEFT JOIN \"[x]\" x ON "
        "x.id = o.id",
        "SELECT city, name FROM customers ORDER BY city DESC, name",
        "SELECT c.name, x.note, o.amount FROM customers c, \"[x]\" x LEFT JOIN orders o ON o.customer_id = c.id AND "
        "o.id = x.id",
        // An inner join to the side a left join keeps whole reads as the same diagram.
        "SELECT c.name, o.id, b.amount FROM customers c LEFT JOIN orders o ON o.customer_id = c.id JOIN big_orders b "
        "ON b.customer_id = c.id",
        "SELECT c.name, b.id FROM customers c LEFT JOIN (orders o JOIN big_orders b ON b.id = o.id) ON o.customer_id "
        "= c.id",
        "SELECT c.name, b.id FROM customers c JOIN (orders o JOIN big_orders b ON b.id = o.id) ON o.customer_id = c.id",
    };
    for (const char *query : Queries) {
        SCOPED_TRACE(query);
        const QString original = QString::fromUtf8(query);
        TQueryModel model;
        QString error;
        // The entry to be refused is recognised by its text, so changing that query means changing
        // this test too.
        if (original.contains(QLatin1String("<> 0 = 1"))) {
            // An ON condition other than column equalities is outside the subset.
            EXPECT_FALSE(model.ImportSQL(original, ColumnsOf(), error));
            continue;
        }
        ASSERT_TRUE(model.ImportSQL(original, ColumnsOf(), error)) << error.toStdString();
        const QString built = model.BuildSQL();
        SCOPED_TRACE(built.toStdString());
        // With ORDER BY the exact sequence is compared. A query added here needs a sort without
        // ties between different rows, or the two statements could disagree by chance.
        const bool ordered = original.contains(QLatin1String("ORDER BY"));
        EXPECT_EQ(RowsAsOrdered(built, ordered), RowsAsOrdered(original, ordered));
        // A statement that fails to prepare comes back as a row of text, and two equal failures
        // would pass the comparison above. An empty result passes here, since value(0) is then an
        // empty string.
        EXPECT_FALSE(SortedRows(built).value(0).startsWith(QLatin1String("prepare failed")));
        TQueryModel again;
        ASSERT_TRUE(again.ImportSQL(built, ColumnsOf(), error)) << error.toStdString();
        // The second build is compared with the first, not with the original: the first may change
        // quoting and layout, but from then on the text has to stay the same.
        EXPECT_EQ(again.BuildSQL(), built);
    }
}

// Reprinting the select list turned COUNT(*) into COUNT (*), which renamed the unaliased column.
TEST_P(TQueryModelSQL, RoundTripKeepsTheColumnHeadings)
{
    const char *const Queries[] = {
        "SELECT COUNT(*), max(a)+1 FROM t",
        "SELECT b, count(*), SUM(t.a), upper( b ) FROM t GROUP BY b ORDER BY b",
        "SELECT c.city, COUNT(*) AS n, max(c.id) FROM customers c GROUP BY c.city ORDER BY c.city",
    };
    for (const char *query : Queries) {
        SCOPED_TRACE(query);
        const QString original = QString::fromUtf8(query);
        // SQLite names an unaliased column after its text in the statement, so even a changed
        // space inside an expression shows up in the headings.
        const QStringList headings = FDatabase->Headings(original);
        TQueryModel model;
        QString error;
        ASSERT_TRUE(model.ImportSQL(original, ColumnsOf(), error)) << error.toStdString();
        const QString built = model.BuildSQL();
        SCOPED_TRACE(built.toStdString());
        EXPECT_EQ(FDatabase->Headings(built), headings);
        // Rows can be compared unsorted here: the first query gives a single row and the others
        // order by their group.
        EXPECT_EQ(FDatabase->Rows(built), FDatabase->Rows(original));
        // The view's final reformatting, the layout and a second import keep them too.
        const QString shown = TSQLiteParser::GetParser(built)->PostProcessBuilderOutput(CurrentSQLFormatSettings());
        EXPECT_EQ(FDatabase->Headings(shown), headings) << shown.toStdString();
        TQueryModel restored;
        // The layout has to carry the expression text too; otherwise the restored model would
        // build different headings.
        ASSERT_TRUE(restored.FromXml(model.ToXml(), error)) << error.toStdString();
        EXPECT_EQ(restored.BuildSQL(), built);
        TQueryModel again;
        ASSERT_TRUE(again.ImportSQL(built, ColumnsOf(), error)) << error.toStdString();
        EXPECT_EQ(again.BuildSQL(), built);
    }

    // A row changed in the grid no longer reads as its text: the changed row is written.
    TQueryModel model;
    QString error;
    ASSERT_TRUE(model.ImportSQL(QStringLiteral("SELECT sum(t.a) FROM t"), ColumnsOf(), error));
    model.Columns[0].Aggregate = QStringLiteral("MAX");
    // The column holds 1, 5 and 2. SQL still written from the imported text would give the sum, 8;
    // the changed aggregate gives 5.
    EXPECT_EQ(FDatabase->Rows(model.BuildSQL()), QStringList({QStringLiteral("5")})) << model.BuildSQL().toStdString();
    EXPECT_TRUE(model.BuildSQL().contains(QLatin1String("MAX([t].[a])"))) << model.BuildSQL().toStdString();
    model.SetColumnExpression(model.Columns[0], QStringLiteral("min(a)"));
    // An expression set as a whole keeps its own spelling: the heading is min(a), not a form with
    // the table name and quotes.
    EXPECT_EQ(FDatabase->Headings(model.BuildSQL()), QStringList({QStringLiteral("min(a)")}));
}

TEST_P(TQueryModelSQL, ReadsJoinsAndEqualitiesAsLinks)
{
    TQueryModel model;
    QString error;
    // The equality between columns of two sources becomes a link. The comparison of o.amount with
    // a number has only one source and cannot be one.
    ASSERT_TRUE(model.ImportSQL(QStringLiteral("SELECT c.name FROM customers c, orders o WHERE o.customer_id = c.id "
                                               "AND o.amount > 5"),
                                ColumnsOf(), error));
    ASSERT_EQ(model.Links.size(), 1u);
    // The left end is the side written before the equals sign, not the source that is listed
    // first.
    EXPECT_EQ(model.Links[0].LeftColumn, QStringLiteral("customer_id"));
    EXPECT_EQ(model.Links[0].Kind, TQueryLink::TJoinKind::jkInner);
    EXPECT_TRUE(model.BuildSQL().contains(QLatin1String("INNER JOIN [orders] AS [o] ON [o].[customer_id] = [c].[id]")))
        << model.BuildSQL().toStdString();

    ASSERT_TRUE(model.ImportSQL(QStringLiteral("SELECT * FROM customers c LEFT JOIN orders o ON c.id = o.customer_id"),
                                ColumnsOf(), error));
    ASSERT_EQ(model.Links.size(), 1u);
    EXPECT_EQ(model.Links[0].Kind, TQueryLink::TJoinKind::jkLeft);
    EXPECT_EQ(model.Sources[size_t(model.Links[0].Left)].Table, QStringLiteral("customers"));
    // The side a left link keeps whole comes first, whichever order the sources have.
    std::swap(model.Sources[0], model.Sources[1]);
    // A link names its sources by index. After the swap customers is at 1, so both ends have to be
    // rewritten for the link to keep its direction.
    model.Links[0].Left = 1;
    model.Links[0].Right = 0;
    const QString built = model.BuildSQL();
    // The row count alone would not show a reversed join: keeping orders whole also gives five
    // rows, four matches and the order of customer 9.
    EXPECT_TRUE(built.contains(QLatin1String("FROM   [customers] AS [c]"))) << built.toStdString();
    // Ann has two orders, Bob and Cid one each, and Dee none but still a row: 2 + 1 + 1 + 1 = 5.
    EXPECT_EQ(SortedRows(built).size(), 5);
}

// A source on the optional side of two left links was joined by a RIGHT JOIN that dropped the rows of the first.
TEST_P(TQueryModelSQL, EveryLeftLinkKeepsItsSourceWhole)
{
    TQueryModel model;
    // The optional source is added first, so the builder cannot just start FROM with the first
    // source. AddSource returns the index that the links and columns below use.
    const int orders =
        model.AddSource(QString(), QStringLiteral("orders"), ColumnsOf()(QString(), QStringLiteral("orders")));
    const int customers =
        model.AddSource(QString(), QStringLiteral("customers"), ColumnsOf()(QString(), QStringLiteral("customers")));
    const int notes = model.AddSource(QString(), QStringLiteral("[x]"), ColumnsOf()(QString(), QStringLiteral("[x]")));
    model.AddLink(customers, QStringLiteral("id"), orders, QStringLiteral("customer_id"),
                  TQueryLink::TJoinKind::jkLeft);
    model.AddLink(notes, QStringLiteral("id"), orders, QStringLiteral("id"), TQueryLink::TJoinKind::jkLeft);
    model.SetColumnChecked(customers, QStringLiteral("name"), true);
    model.SetColumnChecked(notes, QStringLiteral("id"), true);
    model.SetColumnChecked(orders, QStringLiteral("amount"), true);
    const QString built = model.BuildSQL();
    SCOPED_TRACE(built.toStdString());
    EXPECT_FALSE(built.contains(QLatin1String("RIGHT"), Qt::CaseInsensitive));
    // Every customer with every note, an order where one matches both.
    EXPECT_EQ(SortedRows(built),
              SortedRows(QStringLiteral("SELECT c.name, x.id, o.amount FROM customers c CROSS JOIN \"[x]\" x "
                                        "LEFT JOIN orders o ON o.customer_id = c.id AND o.id = x.id")));
    // Four customers times two notes are 8 pairs. Only Ann's pairs match an order, note 1 with
    // order 1 and note 2 with order 2; the other six keep an empty amount.
    EXPECT_EQ(SortedRows(built).size(), 8);
    TQueryModel again;
    QString error;
    ASSERT_TRUE(again.ImportSQL(built, ColumnsOf(), error)) << error.toStdString();
    ASSERT_EQ(again.Links.size(), 2u);
    // Both links must come back with orders on the optional side, though SQL can put both
    // conditions into one ON.
    for (const TQueryLink &link : again.Links) {
        EXPECT_EQ(link.Kind, TQueryLink::TJoinKind::jkLeft);
        EXPECT_EQ(again.Sources[size_t(link.Right)].Table, QStringLiteral("orders"));
    }

    // Left links in a circle have no order that keeps each: no SQL, and why.
    model.AddLink(orders, QStringLiteral("id"), customers, QStringLiteral("id"), TQueryLink::TJoinKind::jkLeft);
    // customers keeps itself whole against orders, and orders against customers, so neither can
    // come first. An empty string is the sign that there is no SQL to run.
    EXPECT_EQ(model.BuildSQL(), QString());
    EXPECT_TRUE(model.BuildError().startsWith(QLatin1String("The left joins of the diagram form a circle")))
        << model.BuildError().toStdString();
}

// Faults pinned: an inner link on the optional side of a left link was written
// after the LEFT JOIN, dropping the rows the left link keeps, and an inner link
// into a source that a left link makes optional was folded into that LEFT
// JOIN's ON, where it filters nothing. Each diagram reads the rows of the SQL
// written by hand for what it shows.
TEST_P(TQueryModelSQL, ComposedDiagramsReadTheRowsTheyShow)
{
    using K = TQueryLink::TJoinKind;
    // Links are written with source names, which the lookup below turns into the indices that
    // AddLink takes.
    struct TLink {
        const char *Left;
        const char *LeftColumn;
        const char *Right;
        const char *RightColumn;
        K Kind;
    };
    // In the first case only orders 2 and 4 exceed 100, so Ann and Cid get an amount while Bob and
    // Dee keep a row without one: 4 rows. An inner join written after the left join would leave 2.
    // In the last case 4 customers times 2 notes give 8 rows, and only Ann with note 2 reaches a
    // row of t, through order 2.
    const struct {
        const char *Name;
        std::vector<const char *> Sources;
        std::vector<TLink> Links;
        // "source.column" for each output column.
        std::vector<const char *> Output;
        const char *HandWritten;
        // The expected size of the hand-written result, which guards the comparison against a
        // mistake in that SQL.
        int Rows;
    } cases[] = {
        {"an inner link behind a left link keeps the customers without a big order",
         {"customers", "orders", "big_orders"},
         {{"customers", "id", "orders", "customer_id", K::jkLeft}, {"orders", "id", "big_orders", "id", K::jkInner}},
         {"customers.name", "big_orders.amount"},
         "SELECT c.name, x.amount FROM customers c LEFT JOIN (SELECT o.customer_id, b.amount FROM orders o, big_orders "
         "b "
         "WHERE b.id = o.id) x ON x.customer_id = c.id",
         4},
        {"a source inner-linked to one and optional to another keeps every row of the other",
         {"[x]", "orders", "customers"},
         {{"[x]", "id", "orders", "id", K::jkInner}, {"customers", "id", "orders", "customer_id", K::jkLeft}},
         {"customers.name", "orders.id", "[x].note"},
         "SELECT c.name, y.id, y.note FROM customers c LEFT JOIN (SELECT o.id, o.customer_id, x.note FROM orders o, "
         "\"[x]\" x WHERE x.id = o.id) y ON y.customer_id = c.id",
         5},
        {"a chain of left links",
         {"customers", "orders", "[x]"},
         {{"customers", "id", "orders", "customer_id", K::jkLeft}, {"orders", "id", "[x]", "id", K::jkLeft}},
         {"customers.name", "orders.id", "[x].note"},
         "SELECT c.name, o.id, (SELECT note FROM \"[x]\" WHERE id = o.id) FROM customers c LEFT JOIN orders o ON "
         "o.customer_id = c.id",
         5},
        {"a group of three on the optional side of two left links",
         {"customers", "[x]", "orders", "big_orders", "t"},
         {{"customers", "id", "orders", "customer_id", K::jkLeft},
          {"[x]", "id", "orders", "id", K::jkLeft},
          {"orders", "id", "big_orders", "id", K::jkInner},
          {"big_orders", "id", "t", "a", K::jkInner}},
         {"customers.name", "[x].id", "t.b"},
         "SELECT c.name, x.id, (SELECT t.b FROM orders o, big_orders g, t WHERE o.customer_id = c.id AND o.id = x.id "
         "AND g.id = o.id AND t.a = g.id) FROM customers c, \"[x]\" x",
         8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TQueryModel model;
        // Compares the text, because equal literals need not share an address. A name missing from
        // Sources would give an index past the last source, so each link and output has to use a
        // listed name.
        const auto source = [&](const char *AName) {
            const auto at = std::find_if(c.Sources.begin(), c.Sources.end(), [&](const char *AOther) {
                return QLatin1String(AOther) == QLatin1String(AName);
            });
            return int(at - c.Sources.begin());
        };
        for (const char *name : c.Sources) {
            model.AddSource(QString(), QString::fromUtf8(name), ColumnsOf()(QString(), QString::fromUtf8(name)));
        }
        for (const TLink &link : c.Links) {
            model.AddLink(source(link.Left), QString::fromUtf8(link.LeftColumn), source(link.Right),
                          QString::fromUtf8(link.RightColumn), link.Kind);
        }
        for (const char *output : c.Output) {
            const QString text = QString::fromUtf8(output);
            // Splits at the first dot, so [x].note gives the source [x] and the column note. The
            // temporary bytes live until the end of the whole statement, long enough for the
            // lookup.
            model.SetColumnChecked(source(text.section(u'.', 0, 0).toUtf8().constData()), text.section(u'.', 1), true);
        }
        EXPECT_EQ(model.BuildError(), QString());
        const QString built = model.BuildSQL();
        SCOPED_TRACE(built.toStdString());
        const QStringList expected = SortedRows(QString::fromUtf8(c.HandWritten));
        // Checked before the built SQL is compared, so a wrong reference result is reported as
        // such.
        EXPECT_EQ(expected.size(), c.Rows) << expected.join(u'\n').toStdString();
        EXPECT_EQ(SortedRows(built), expected);
        // The SQL reads back into the same diagram.
        TQueryModel again;
        QString error;
        ASSERT_TRUE(again.ImportSQL(built, ColumnsOf(), error)) << error.toStdString();
        EXPECT_EQ(again.BuildSQL(), built);
    }

    // A left link between two sources inner links join already can keep nothing whole.
    TQueryModel model;
    const int customers =
        model.AddSource(QString(), QStringLiteral("customers"), ColumnsOf()(QString(), QStringLiteral("customers")));
    const int orders =
        model.AddSource(QString(), QStringLiteral("orders"), ColumnsOf()(QString(), QStringLiteral("orders")));
    const int big =
        model.AddSource(QString(), QStringLiteral("big_orders"), ColumnsOf()(QString(), QStringLiteral("big_orders")));
    // With no kind given, AddLink makes an inner link.
    model.AddLink(customers, QStringLiteral("id"), orders, QStringLiteral("customer_id"));
    model.AddLink(orders, QStringLiteral("id"), big, QStringLiteral("id"));
    // customers and big_orders are already tied together through orders. A customer without a big
    // order has been dropped by then, and this link cannot bring it back.
    model.AddLink(customers, QStringLiteral("id"), big, QStringLiteral("customer_id"), K::jkLeft);
    EXPECT_EQ(model.BuildSQL(), QString());
    EXPECT_EQ(model.BuildError(), QStringLiteral("The left link from customers to big_orders cannot keep the rows of "
                                                 "customers whole: inner links join the two already. Make it an inner "
                                                 "join or remove it."));
}

TEST_P(TQueryModelSQL, RefusesWhatIsOutsideTheSubsetAndKeepsTheModel)
{
    // Apart from the misspelt SELEC, these are statements SQLite itself accepts, so the refusal
    // has to come from the limits of the diagram and not from a syntax error.
    const char *const Refused[] = {
        "SELECT 1",
        "SELECT * FROM customers LIMIT 1",
        "SELECT * FROM customers UNION SELECT * FROM customers",
        "SELECT * FROM customers c JOIN orders o USING (id)",
        "SELECT * FROM customers c JOIN orders o ON c.id > o.customer_id",
        "SELECT * FROM (SELECT 1)",
        "SELECT * FROM customers c NATURAL JOIN orders o",
        "SELECT * FROM customers ORDER BY 1",
        "INSERT INTO customers VALUES (9, 'x', 'y')",
        "SELEC name FROM customers",
        "SELECT 1; SELECT 2",
        // The inner join drops the rows the left join keeps, which a diagram cannot show.
        "SELECT * FROM customers c LEFT JOIN orders o ON o.customer_id = c.id JOIN big_orders b ON b.id = o.id",
        "SELECT * FROM customers c LEFT JOIN (orders o LEFT JOIN big_orders b ON b.id = o.id) ON o.customer_id = c.id",
    };
    TQueryModel model;
    QString error;
    // Gives the model known content first; with an empty model, a refused import that cleared
    // everything would go unnoticed.
    ASSERT_TRUE(model.ImportSQL(QStringLiteral("SELECT name FROM customers"), ColumnsOf(), error));
    // The layout text stands for the whole state of the model in the comparisons below.
    const QString before = model.ToXml();
    for (const char *query : Refused) {
        SCOPED_TRACE(query);
        // Cleared for each query, so a message left by the one before cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(model.ImportSQL(QString::fromUtf8(query), ColumnsOf(), error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(model.ToXml(), before);
    }
}

TEST_P(TQueryModelSQL, BuildsTheDiagramComposedByHand)
{
    TQueryModel model;
    const int customers =
        model.AddSource(QString(), QStringLiteral("customers"), ColumnsOf()(QString(), QStringLiteral("customers")));
    const int orders =
        model.AddSource(QString(), QStringLiteral("orders"), ColumnsOf()(QString(), QStringLiteral("orders")));
    const int again =
        model.AddSource(QString(), QStringLiteral("customers"), ColumnsOf()(QString(), QStringLiteral("customers")));
    // A table used twice needs a second name, or its columns would be ambiguous in the SQL.
    EXPECT_EQ(model.Sources[size_t(again)].Alias, QStringLiteral("customers1"));
    // The removed source is the last one, so the indices held in customers and orders stay valid.
    model.RemoveSource(again);
    model.AddLink(customers, QStringLiteral("id"), orders, QStringLiteral("customer_id"));
    model.SetColumnChecked(customers, QStringLiteral("city"), true);
    model.SetColumnChecked(orders, QStringLiteral("amount"), true);
    model.Columns[0].Grouping = true;
    model.Columns[0].SortType = TQueryColumn::TSortType::stDescending;
    model.Columns[1].Aggregate = QStringLiteral("SUM");
    model.Columns[1].Alias = QStringLiteral("total");
    // A condition on an aggregated column can only be tested after grouping, so it has to be
    // written in HAVING and not in WHERE.
    model.Columns[1].Criteria = QStringLiteral("> 100");
    model.SetColumnChecked(customers, QStringLiteral("name"), true);
    model.SetColumnChecked(customers, QStringLiteral("name"), false);
    // Unchecking takes the row out altogether instead of leaving a hidden one behind.
    EXPECT_EQ(model.FindColumn(customers, QStringLiteral("name")), -1);
    const QString built = model.BuildSQL();
    // Berlin has Ann's 50 and 150 and Cid's 300, together 500. Paris has only 7.5 and fails the
    // criterion, and the inner link leaves out both Dee and the order of customer 9.
    EXPECT_EQ(FDatabase->Rows(built), QStringList({QStringLiteral("Berlin|500.0")})) << built.toStdString();
    EXPECT_TRUE(built.contains(QLatin1String("HAVING SUM ([orders].[amount]) > 100"))) << built.toStdString();

    // Names are quoted by the one routine, under the configured pair.
    SetIdentifierQuoteChars(QStringLiteral("\"\""));
    EXPECT_TRUE(model.BuildSQL().contains(QLatin1String("\"customers\".\"city\""))) << model.BuildSQL().toStdString();
    EXPECT_EQ(FDatabase->Rows(model.BuildSQL()), QStringList({QStringLiteral("Berlin|500.0")}));

    // The model's own pair wins over the process-wide one, and an import keeps it.
    SetIdentifierQuoteChars(QStringLiteral("[]"));
    model.QuoteChars = QStringLiteral("``");
    EXPECT_TRUE(model.BuildSQL().contains(QLatin1String("`customers`.`city`"))) << model.BuildSQL().toStdString();
    EXPECT_FALSE(model.BuildSQL().contains(u'['));
    EXPECT_EQ(FDatabase->Rows(model.BuildSQL()), QStringList({QStringLiteral("Berlin|500.0")}));
    QString error;
    // Unquoted, [x] is SQLite's bracket form of the name x, here the alias, while "[x]" is the
    // table whose name contains the brackets. The import has to tell them apart to write `[x]` AS
    // `x`.
    ASSERT_TRUE(model.ImportSQL(QStringLiteral("SELECT [x].id FROM \"[x]\" x"), ColumnsOf(), error));
    EXPECT_TRUE(model.BuildSQL().contains(QLatin1String("`[x]` AS `x`"))) << model.BuildSQL().toStdString();
}

// The TEST_P bodies above run only through this instantiation.
INSTANTIATE_SQLITE_LIBRARY_TEST(TQueryModelSQL);

TEST(QueryModel, SplitsConditionsWhereSQLiteDoes)
{
    using QueryModel::SplitCondition;
    // The AND inside BETWEEN belongs to that operator and the one in the string is text, so five
    // occurrences of the word give three parts.
    EXPECT_EQ(
        SplitCondition(QStringLiteral("a = 1 AND b BETWEEN 1 AND 2 AND c = 'x AND y'"), QStringLiteral("AND")),
        QStringList({QStringLiteral("a = 1"), QStringLiteral("b BETWEEN 1 AND 2"), QStringLiteral("c = 'x AND y'")}));
    // The operator is matched in either case. Parentheses and CASE ... END shield the OR inside
    // them, which leaves a single place to split.
    EXPECT_EQ(SplitCondition(QStringLiteral("(a OR b) or CASE WHEN x OR y THEN 1 END"), QStringLiteral("OR")),
              QStringList({QStringLiteral("(a OR b)"), QStringLiteral("CASE WHEN x OR y THEN 1 END")}));
    // Quoted names that spell an operator stay names, in brackets as well as in double quotes.
    EXPECT_EQ(SplitCondition(QStringLiteral("[and] = 1 and \"or\" = 2"), QStringLiteral("AND")),
              QStringList({QStringLiteral("[and] = 1"), QStringLiteral("\"or\" = 2")}));
}

TEST(QueryModel, RearrangesInLayersAlongTheLinks)
{
    TQueryModel model;
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (const char *name : {"hub", "left", "right", "alone"}) {
        model.AddSource(QString(), QString::fromLatin1(name), three);
    }
    model.AddLink(0, QStringLiteral("a"), 1, QStringLiteral("a"));
    // hub is the right end here and the left end of the link before. Both neighbours must still
    // land one layer away, so the direction of a link does not count.
    model.AddLink(2, QStringLiteral("a"), 0, QStringLiteral("b"));
    // Every source is 100 wide with a gap of 20. The callback gives the height, 80 for left and 50
    // for the others.
    model.Rearrange(
        100, [](const TQuerySource &ASource) { return ASource.Table == u"left" ? 80.0 : 50.0; }, 20);
    const auto at = [&](int AIndex) { return model.Sources[size_t(AIndex)].Position; };
    EXPECT_EQ(at(0), QPointF(10, 10));
    // The next layer starts at 10 + 100 + 20 = 130.
    EXPECT_EQ(at(1), QPointF(130, 10)) << "a linked source one layer on";
    // left ends at 10 + 80 = 90, and the next source of the layer starts 10 below that.
    EXPECT_EQ(at(2), QPointF(130, 100)) << "under the taller one of its layer";
    // The deepest layer ends at 100 + 50 = 150, and the full gap of 20 gives 170.
    EXPECT_EQ(at(3), QPointF(10, 170)) << "an unlinked source starts a group below the deepest layer";
}

TEST(QueryModel, LayoutReadsBackAsItWasWritten)
{
    TQueryModel model;
    model.Distinct = true;
    // The names contain a quote, a closing bracket and XML's special characters, so both the XML
    // escaping and the SQL quoting have to hold.
    const int a = model.AddSource(QStringLiteral("aux"), QStringLiteral("a\"b]"),
                                  {QStringLiteral("id"), QStringLiteral("x<y>&")});
    const int b = model.AddSource(QString(), QStringLiteral("t"), {QStringLiteral("id")});
    model.Sources[size_t(b)].Position = QPointF(312.5, 40);
    model.AddLink(a, QStringLiteral("id"), b, QStringLiteral("id"), TQueryLink::TJoinKind::jkLeft);
    model.SetColumnChecked(a, QStringLiteral("x<y>&"), true);
    TQueryColumn condition;
    // A row that only restricts or sorts: it belongs to no checked column and must not appear in
    // the select list.
    condition.Output = false;
    condition.Expression = QStringLiteral("length(\"x\")");
    // An XML reader turns a raw line break in an attribute into a space, so this value survives
    // only if the break is written in a form that is kept.
    condition.Criteria = QStringLiteral("> 'é\n'");
    // The first alternative is empty on purpose: it has to keep its place, or IS NULL would move
    // forward by one.
    condition.OrCriteria = {QString(), QStringLiteral("IS NULL")};
    condition.SortType = TQueryColumn::TSortType::stDescending;
    condition.SortOrder = 2;
    condition.CriteriaFor = TQueryColumn::TCriteriaFor::cfGroups;
    condition.Aggregate = QStringLiteral("MAX");
    model.Columns.push_back(condition);

    const QString xml = model.ToXml();
    TQueryModel read;
    QString error;
    ASSERT_TRUE(read.FromXml(xml, error)) << error.toStdString();
    EXPECT_EQ(read.ToXml(), xml);
    // Equal XML alone would not reveal a field the writer leaves out, since both texts would lack
    // it. The SQL and the single values below are compared for that reason.
    EXPECT_EQ(read.BuildSQL(), model.BuildSQL());
    EXPECT_EQ(read.Columns[1].Criteria, QStringLiteral("> 'é\n'"));
    EXPECT_EQ(read.Sources[1].Position, QPointF(312.5, 40));

    // Besides broken XML, a wrong root and a high version, the list has references that lead
    // nowhere: a link between sources 0 and 1 with none declared, and a row of source 3 where only
    // source 0 exists.
    const char *const Bad[] = {
        "<notALayout/>",
        "<QueryLayout version=\"1\"><Source table=\"t\"></QueryLayout>",
        "<QueryLayout version=\"1\"><Link left=\"0\" right=\"1\"/></QueryLayout>",
        "<QueryLayout version=\"1\"><Source table=\"t\"/><Row source=\"3\"/></QueryLayout>",
        "<QueryLayout version=\"1\"><Source table=\"\"/></QueryLayout>",
        "<QueryLayout version=\"1\"><Row source=\"-1\" aggregate=\"DROP\"/></QueryLayout>",
        "<QueryLayout version=\"99\"/>",
        "just text",
    };
    for (const char *bad : Bad) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(read.FromXml(QString::fromUtf8(bad), error));
        EXPECT_FALSE(error.isEmpty());
        // A refused layout must leave the model as the last good read made it, even when valid
        // elements come before the fault, as with the row of source 3.
        EXPECT_EQ(read.ToXml(), xml);
    }
}

} // namespace
