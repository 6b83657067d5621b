// SPDX-License-Identifier: GPL-3.0-or-later
// The schema report of fixture files, read against what SQLite's pragmas say
// of the same file, and the Schema tab's model that rebuilds it.
#include "browser/Tessaly.SchemaViewModel.h"
#include "BrowserTesting.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "system/Korrin.UI.Progress.h"

#include <QFileInfo>

namespace {

using BrowserTests::Pump;

// Each statement feeds a part of the report that the tests look up: a table named by a keyword, a
// default holding a quote, named and unnamed constraints, an index with its own collation,
// triggers on a table and on a view, and a column name with a closing bracket. The last statement
// needs an SQLite with FTS5, which also creates ordinary tables of its own beside f.
constexpr const char *Script =
    "CREATE TABLE \"order\"(id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'it''s' COLLATE NOCASE,"
    " code TEXT CONSTRAINT uq UNIQUE ON CONFLICT IGNORE, parent INTEGER,"
    " CONSTRAINT fk FOREIGN KEY (parent) REFERENCES \"order\"(id) ON DELETE CASCADE,"
    " FOREIGN KEY (code) REFERENCES other(c), CONSTRAINT positive CHECK (id > 0));"
    "CREATE UNIQUE INDEX \"order name\" ON \"order\"(name COLLATE BINARY, code);"
    "CREATE TRIGGER trg AFTER INSERT ON \"order\" BEGIN SELECT 1; END;"
    "CREATE TABLE other(c TEXT PRIMARY KEY, \"x]y\" REAL);"
    "CREATE VIEW v AS SELECT id, name FROM \"order\";"
    "CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN SELECT 1; END;"
    "CREATE VIRTUAL TABLE f USING fts5(body);";

class TSchemaReportTest : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        TBrowserTest::SetUp();
        // The expected lines spell names in brackets, as in [order], so the quote characters are
        // set before a test builds any report. The setting is made through a free function, not
        // kept in the fixture.
        SetIdentifierQuoteChars(QStringLiteral("[]"));
    }
};

// The lines of one object's block, from its title to its end line.
QStringList Block(const QStringList &ALines, const QString &ATitle)
{
    // Both searches match whole lines, so a title must be given exactly, with its spacing and
    // quotes. A missing title or end line gives -1 and then an empty list.
    const qsizetype first = ALines.indexOf(ATitle);
    const qsizetype last = ALines.indexOf(ATitle + QStringLiteral(" end"));
    if (first < 0 || last < first) {
        return {};
    }
    // The added one keeps the end line: a title at 12 and an end at 20 give nine lines, and
    // constLast() is the end line.
    return ALines.mid(first, last - first + 1);
}

// Reads a one-column query as a list. The query must call its column v; the values are joined with
// character 1 rather than a comma, so names holding commas or spaces come back whole. NULL values
// are left out by group_concat.
QStringList Column(TDLSQLiteDatabase *ADatabase, const QString &ASQL)
{
    const QString text =
        ADatabase->QuerySingleValue(QStringLiteral("SELECT group_concat(v, char(1)) FROM (%1)").arg(ASQL));
    // Splitting an empty text would give one empty entry, so no rows must be answered apart. A
    // single row holding an empty string gives the empty list too.
    return text.isEmpty() ? QStringList() : text.split(QChar(1));
}

// The expected values are queried from the same open database, so the loop below also covers the
// tables that FTS5 adds; only the finer details of the fixture's own objects are spelled out by
// hand.
TEST_F(TSchemaReportTest, AgreesWithWhatThePragmasSayOfTheFile)
{
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("report"), QString::fromUtf8(Script));
    ASSERT_NE(metadata, nullptr);
    TDLSQLiteDatabase *database = metadata->Database();
    const QString report = SchemaReports::SchemaReport(metadata);
    const QStringList lines = report.split(QStringLiteral("\r\n"));
    const QString rule(60, QLatin1Char('-'));

    // The header's order is fixed, so it is compared as one slice. Virtual tables are also of type
    // 'table' in sqlite_schema and are told apart by their SQL text, since the report counts them
    // on a line of their own.
    EXPECT_EQ(
        lines.mid(0, 8),
        (QStringList{QStringLiteral("Database: [report]"), QStringLiteral("    Connection: read-write"),
                     QStringLiteral("    File name: ") + database->FileName(),
                     QStringLiteral("    File size: %1 bytes").arg(QFileInfo(database->FileName()).size()),
                     QStringLiteral("    Page size: ") + database->QuerySingleValue(QStringLiteral("PRAGMA page_size")),
                     QStringLiteral("    Encoding: ") + database->QuerySingleValue(QStringLiteral("PRAGMA encoding")),
                     QStringLiteral("    Auto vacuum: ") +
                         database->QuerySingleValue(QStringLiteral("PRAGMA auto_vacuum")),
                     QStringLiteral("    Tables: ") +
                         QString::number(database
                                             ->QuerySingleValue(QStringLiteral(
                                                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND sql "
                                                 "NOT LIKE 'CREATE VIRTUAL%'"))
                                             .toInt())}));
    // The schema table the model lists with the tables is none of the file's own.
    EXPECT_FALSE(lines.contains(QStringLiteral("Table [sqlite_master]")));
    EXPECT_EQ(lines.at(8), QStringLiteral("    Views: 1"));
    EXPECT_EQ(lines.at(9), QStringLiteral("    Virtual Tables: 1"));
    EXPECT_EQ(lines.at(10), rule);
    // The rule being the very last entry also shows that no line break follows it; one would leave
    // an empty string at the end of the split.
    EXPECT_EQ(lines.constLast(), rule);

    // Every table of the file: its columns and declared types, indexes, triggers and keys as the pragmas list them.
    for (const QString &table :
         Column(database, QStringLiteral("SELECT name AS v FROM sqlite_schema WHERE type = 'table' AND sql NOT LIKE "
                                         "'CREATE VIRTUAL%' ORDER BY name"))) {
        SCOPED_TRACE(table.toStdString());
        const QStringList block = Block(lines, QStringLiteral("Table ") + QuoteIdentifierAlways(table));
        ASSERT_FALSE(block.isEmpty());
        const QString quotedLiteral =
            QLatin1Char('\'') + QString(table).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        // Names and types are read by two queries, both ordered by cid, so that the same index
        // means the same column in both lists.
        const QStringList names = Column(
            database, QStringLiteral("SELECT name AS v FROM pragma_table_info(%1) ORDER BY cid").arg(quotedLiteral));
        const QStringList types = Column(
            database, QStringLiteral("SELECT type AS v FROM pragma_table_info(%1) ORDER BY cid").arg(quotedLiteral));
        EXPECT_TRUE(block.contains(QStringLiteral("    Fields: %1").arg(names.size())));
        qsizetype at = 0;
        for (int i = 0; i < names.size(); ++i) {
            const QString line =
                QStringLiteral("        ") + QuoteIdentifierAlways(names.at(i)) + QStringLiteral(": ") + types.at(i);
            // The search starts at the last match and the next one must lie strictly after it,
            // which proves the column order. Position 0 is the block's title, so the first column
            // must be found at 1 or later. A missing column gives -1, fails, and leaves the
            // position where it was for the next.
            const qsizetype found = block.indexOf(line, at);
            EXPECT_GT(found, at) << line.toStdString();
            at = std::max(at, found);
        }
        // Origin 'c' keeps the indexes made by CREATE INDEX and drops the automatic ones behind
        // UNIQUE and PRIMARY KEY. For the table order that leaves one, although its uq constraint
        // has an index as well.
        const QStringList indexes = Column(
            database, QStringLiteral("SELECT name AS v FROM pragma_index_list(%1) WHERE origin = 'c' ORDER BY name")
                          .arg(quotedLiteral));
        EXPECT_TRUE(block.contains(QStringLiteral("    Indexes: %1").arg(indexes.size())));
        for (const QString &index : indexes) {
            // The UNIQUE ending is expected of every index because the script's only CREATE INDEX
            // is a unique one; a plain index added there would need its own expectation.
            EXPECT_TRUE(
                block.contains(QStringLiteral("        ") + QuoteIdentifierAlways(index) + QStringLiteral(" UNIQUE")))
                << index.toStdString();
        }
        const QString keys = database->QuerySingleValue(
            QStringLiteral("SELECT count(DISTINCT id) FROM pragma_foreign_key_list(%1)").arg(quotedLiteral));
        EXPECT_TRUE(block.contains(QStringLiteral("        Foreign Keys: ") + keys));
        const QStringList triggers = Column(
            database, QStringLiteral("SELECT name AS v FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = %1")
                          .arg(quotedLiteral));
        EXPECT_TRUE(block.contains(QStringLiteral("    Triggers: %1").arg(triggers.size())));
        EXPECT_EQ(block.constLast(), QStringLiteral("Table ") + QuoteIdentifierAlways(table) + QStringLiteral(" end"));
    }

    // These lines are compared with their indentation but not their order. An unnamed key shows an
    // empty pair of brackets, and the CHECK expression is expected with its identifier quoted,
    // [id] > 0, though the script writes it bare.
    const QStringList order = Block(lines, QStringLiteral("Table [order]"));
    for (const char *line :
         {"            NOT NULL", "            DEFAULT 'it''s'", "            COLLATE 'NOCASE'",
          "            [uq]: UNIQUE ON CONFLICT IGNORE", "        [order name] UNIQUE",
          "            [name]  COLLATE BINARY", "        [trg]", "            Fields: [id]",
          "          [fk] ([parent]) REFERENCES [order]([id]) ON DELETE CASCADE",
          "          [] ([code]) REFERENCES [other]([c])", "            [positive] Expression: '[id] > 0'"}) {
        EXPECT_TRUE(order.contains(QString::fromUtf8(line))) << line;
    }
    // A name that no bracket pair can hold reads back as stored in the other quotes.
    EXPECT_TRUE(Block(lines, QStringLiteral("Table [other]")).contains(QStringLiteral("        \"x]y\": REAL")));
    // The two spaces after View are part of the title; with one, the block would not be found.
    const QStringList view = Block(lines, QStringLiteral("View  [v]"));
    ASSERT_FALSE(view.isEmpty());
    EXPECT_EQ(view.at(1), QStringLiteral("    Fields: 2"));
    // Only the start is compared, so whatever follows the colon for a view's column is left open.
    EXPECT_TRUE(view.at(2).startsWith(QStringLiteral("        [id]: ")));
    EXPECT_TRUE(view.contains(QStringLiteral("        [v_ins]")));
    const QStringList virtualTable = Block(lines, QStringLiteral("Virtual Table [f]"));
    ASSERT_FALSE(virtualTable.isEmpty());
    EXPECT_EQ(virtualTable.at(1), QStringLiteral("    Module Name: [fts5]"));
    EXPECT_TRUE(virtualTable.at(3).startsWith(QStringLiteral("        [body]: ")));
}

// The model is never selected here, so each text comes from asking for it.
TEST_F(TSchemaReportTest, TheTabFollowsTheCurrentDatabaseAndItsRefreshes)
{
    TTessalySchemaViewModel model;
    model.SetMetadataList(FList.get());
    EXPECT_EQ(model.Title(), QStringLiteral("Schema"));
    TDLSQLiteMetadata *first = Open(QStringLiteral("first"), QStringLiteral("CREATE TABLE a(x);"));
    TDLSQLiteMetadata *second = Open(QStringLiteral("second"), QStringLiteral("CREATE TABLE b(y);"));
    // Both switches happen before events are pumped; the report must be that of the last one.
    FList->SetCurrentMetadata(first);
    FList->SetCurrentMetadata(second);
    Pump();
    EXPECT_TRUE(model.Schema().startsWith(QStringLiteral("Database: [second]")));
    EXPECT_EQ(model.Schema(), SchemaReports::SchemaReport(second));

    second->Database()->Execute(QStringLiteral("CREATE TABLE added(z)"));
    second->Refresh();
    // Asked straight after the refresh, without pumping, the model must already give the new table
    // and not the text it handed out before.
    EXPECT_TRUE(model.Schema().contains(QStringLiteral("Table [added]")));
    EXPECT_TRUE(model.ReportError().isEmpty());
}

// Opening or refreshing a database built its report twice, once for the refresh and
// again for the database becoming current: with 10,000 tables the tree waited for the first.
TEST_F(TSchemaReportTest, AnOpenedOrRefreshedDatabaseIsReportedOnce)
{
    // Counts reports by the progress message that goes with building one; other messages that pass
    // through the same progress object are ignored.
    struct TReports : IProgress {
        void DoProgress(const QString &AMessage, int, int) override
        {
            Count += AMessage == QLatin1String("Refreshing schema") ? 1 : 0;
        }
        int Count = 0;
    };
    const auto reports = std::make_shared<TReports>();
    SetProgress(reports);
    TTessalySchemaViewModel model;
    // A selected model builds its report without being asked, which is what could happen twice on
    // an open.
    model.SetSelected(true);
    model.SetMetadataList(FList.get());
    TDLSQLiteMetadata *opened = Open(QStringLiteral("opened"), QStringLiteral("CREATE TABLE a(x);"));
    ASSERT_EQ(FList->CurrentMetadata(), opened);
    Pump();
    EXPECT_EQ(reports->Count, 1);

    opened->Database()->Execute(QStringLiteral("CREATE TABLE added(z)"));
    Pump();
    // The count is taken after the new table's own events are pumped, so the difference at the end
    // belongs to the refresh alone.
    const int before = reports->Count;
    opened->Refresh();
    EXPECT_TRUE(model.Schema().contains(QStringLiteral("Table [added]"))) << "a refresh shows at once";
    Pump();
    // The counter is taken out before the comparison below builds one more report by itself. It
    // also must not stay installed for later tests.
    SetProgress(nullptr);
    EXPECT_EQ(reports->Count, before + 1);
    EXPECT_EQ(model.Schema(), SchemaReports::SchemaReport(opened));
}

// Behind its tab the report of a 10,000-table database was built at every open
// and refresh: it read every table's details and held the main thread for
// half a second. It waits now for the tab to come in front or a reader to ask.
TEST_F(TSchemaReportTest, BehindItsTabTheReportWaitsUntilTheTabComesInFrontOrAReaderAsks)
{
    TTessalySchemaViewModel model;
    model.SetMetadataList(FList.get());
    // Every report made is told, with the text it holds.
    QStringList told;
    // Reads the text during the notification, so the list holds what an observer would see at that
    // moment. It refers to the model and the list and is destroyed before both, so it has to be
    // removed from the model at the end.
    struct TWatch {
        TTessalySchemaViewModel &Model;
        QStringList &Told;
        void Changed(QObject *, const QString &AName)
        {
            if (AName == QLatin1String("Schema")) {
                Told << Model.Schema();
            }
        }
    } watch{model, told};
    model.AddObserver(TPropertyChangedEvent(&watch, &TWatch::Changed));
    TDLSQLiteMetadata *opened = Open(QStringLiteral("opened"), QStringLiteral("CREATE TABLE a(x);"));
    Pump();
    opened->Database()->Execute(QStringLiteral("CREATE TABLE added(z)"));
    opened->Refresh();
    Pump();
    // Neither the open nor the refresh may announce a report while the tab is behind.
    EXPECT_TRUE(told.isEmpty());

    model.SetSelected(true);
    // Coming in front builds at once, with no pumping, and builds one report for both earlier
    // changes. The assertion also guards first() against an empty list.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.first(), SchemaReports::SchemaReport(opened));
    EXPECT_TRUE(told.first().contains(QStringLiteral("Table [added]")));

    model.SetSelected(false);
    opened->Database()->Execute(QStringLiteral("CREATE TABLE later(z)"));
    opened->Refresh();
    Pump();
    EXPECT_EQ(told.size(), 1);
    // The tab is still behind, so this read is what makes the report with the new table.
    EXPECT_TRUE(model.Schema().contains(QStringLiteral("Table [later]")));
    EXPECT_TRUE(model.ReportError().isEmpty());
    // The read announced its report exactly once, although the watcher reads the text again from
    // inside that announcement.
    EXPECT_EQ(told.size(), 2);
    model.RemoveObserver(TPropertyChangedEvent(&watch, &TWatch::Changed));
}

} // namespace
