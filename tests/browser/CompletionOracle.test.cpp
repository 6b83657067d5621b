// SPDX-License-Identifier: GPL-3.0-or-later
// The completion against SQLite itself, on each library: the first item for
// the word being typed, inserted with a short continuation, gives SQL that
// prepares, or that fails only after the inserted text. The names come from a
// real database as the main view model reads them, attached databases,
// keyword-named tables and columns, WITH tables and subqueries included.
#include "browser/Tessaly.CompletionProposal.h"

#include "browser/CompletionText.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

namespace {

// Lets SQLite judge the completion: each case completes the word at a caret, adds a continuation
// and prepares the result. SetUp builds a main database with an attached one and gives the
// proposal providers that query it on demand. For each case the text passes through the statement
// scanner, the current input is cut from the part before the caret, and the first matching item
// replaces that input. Statements are prepared but never stepped, so cases such as DROP TABLE
// leave the schema intact for those that follow.
class TCompletionOracle : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        const QString aux = FFolder.FilePath(QStringLiteral("aux.db"));
        {
            // The inner block ends this object before the file is attached to the main database.
            TDLSQLiteDatabase attached;
            attached.SetFileName(aux);
            attached.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
            attached.Execute(QStringLiteral("create table moons (planet_id integer, name text);"));
        }
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("main.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        // The schema mixes plain names with ones that need quoting: order and select are keywords,
        // while "my table" and "my col" contain a blank.
        FDatabase.Execute(QStringLiteral("create table planets (id integer primary key, name text, radius real);"
                                         "create index ix_name on planets (name);"
                                         "create table [order] (id integer, [select] text);"
                                         "create table [my table] ([my col] text);"
                                         "create view big_planets as select * from planets where radius > 10;"
                                         "create trigger tr_log after insert on planets begin select 1; end;"));
        FDatabase.Attach(aux, QStringLiteral("aux"), {});

        // As the main view model answers for its current database.
        TDLSQLiteDatabase *db = &FDatabase;
        // The lambdas keep a pointer to FDatabase and run when the list is filled, so the database
        // must stay alive as long as the proposal can be asked.
        TCompletionProposal::TProviders providers;
        providers.Databases = [db](QStringList &ANames) { db->GetDatabaseNames(ANames); };
        providers.Collations = [db](QStringList &ANames) { db->GetCollationNames(ANames); };
        providers.Functions = [db](QStringList &ANames) { db->GetFunctionNames(QString(), ANames); };
        providers.Pragmas = [db](QStringList &ANames) { db->GetPragmaNames(QString(), ANames); };
        providers.TableNames = [db](QStringList &ANames) { db->GetTableNames(ANames, false); };
        providers.ViewNames = [db](QStringList &ANames) { db->GetViewNames(ANames); };
        providers.IndexNames = [db](QStringList &ANames) { db->GetIndexNames(ANames, false); };
        providers.TriggerNames = [db](QStringList &ANames) { db->GetTriggerNames(ANames); };
        providers.FieldNames = [db](const QString &ATable, QStringList &ANames) {
            db->GetFieldNamesFromTable(ATable, ANames);
        };
        // Serves columns that belong to no stored table. In the case with "SELECT id AS pid", the
        // name pid exists only in the subquery's result.
        providers.QueryFieldNames = [db](const QString &AQuery, QStringList &ANames) {
            db->GetFieldNamesFromSQL(AQuery, ANames);
        };
        FProposal.SetProviders(providers);
    }

    // Members are destroyed in reverse order: the proposal with its pointer to the database, then
    // the database, and last the folder that holds its files.
    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    TCompletionProposal FProposal;
};

} // namespace

TEST_P(TCompletionOracle, TheFirstItemWithAContinuationPreparesInSQLite)
{
    // The "|" in Text marks the caret. A null Inserted accepts whatever item comes first and
    // leaves the verdict to SQLite. Continuation follows the inserted text and turns it into a
    // statement that can be prepared; it is empty where nothing more is needed.
    const struct {
        const char *Text;
        const char *Inserted;
        const char *Continuation;
    } cases[] = {
        {"|", "ALTER TABLE", " planets RENAME TO p2"},
        {"sel|", "SELECT", " 1"},
        {"SELECT * FROM |", "aux", ".moons"},
        {"SELECT * FROM main.|", "[my table]", ""},
        {"SELECT * FROM aux.|", "moons", ""},
        // A table named by a keyword is inserted quoted.
        {"SELECT * FROM ord|", "[order]", ""},
        {"SELECT * FROM planets |", "CROSS", " JOIN aux.moons"},
        {"SELECT p.| FROM planets p", "id", ""},
        {"SELECT o.sel| FROM [order] o", "[select]", ""},
        {"SELECT t.| FROM [my table] t", "[my col]", ""},
        {"SELECT * FROM planets p JOIN aux.moons m ON m.| = p.id", "name", ""},
        {"WITH c AS (SELECT id, name FROM planets) SELECT c.n| FROM c", "name", ""},
        {"SELECT s.| FROM (SELECT id AS pid FROM planets) s", "pid", ""},
        {"INSERT OR |", "REPLACE", " INTO planets VALUES (1, 'a', 2)"},
        {"INSERT INTO planets (|", "id", ") VALUES (1)"},
        {"UPDATE planets SET |", "id", " = 1"},
        {"DELETE |", "FROM", " planets"},
        {"DELETE FROM planets |", "INDEXED BY", " ix_name"},
        {"ALTER TABLE planets |", "ADD COLUMN", " moon_count INTEGER"},
        {"CREATE |", "INDEX", " ix2 ON planets (radius)"},
        {"CREATE TABLE moons2 (pid |", "AUTOINC", ")"},
        {"CREATE TABLE moons2 (pid INTEGER REFERENCES planets(|", "id", "))"},
        {"CREATE TRIGGER tr2 |", "AFTER", " INSERT ON planets BEGIN SELECT 1; END"},
        {"CREATE INDEX ix3 ON planets (name COLLATE |", nullptr, ")"},
        {"DROP TABLE IF EXISTS |", "aux", ".moons"},
        {"DROP INDEX IF EXISTS |", "aux", ".x"},
        {"DROP INDEX main.|", "ix_name", ""},
        {"PRAGMA |", nullptr, ""},
        {"EXPLAIN |", "QUERY PLAN", " SELECT 1"},
        {"BEGIN |", "TRANSACTION", ""},
        {"SELECT count(*) FILTER (|", "WHERE", " id > 1) FROM planets"},
        {"SELECT * FROM planets ORDER |", "BY", " id"},
        {"SELECT * FROM planets LIMIT 10 |", "OFFSET", " 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const QString text = QString::fromUtf8(c.Text);
        const qsizetype caret = text.indexOf(u'|');
        const QString before = text.left(caret);
        const QString after = text.mid(caret + 1);
        // The scanner works on lines, so the caret's offset in the text is converted to a line and
        // an index within it.
        CompletionText::TTextDocument document(QString(text).remove(caret, 1));
        int line = 0;
        int index = 0;
        document.LineIndexOf(int(caret), line, index);
        CompletionText::TStatementScanner scanner;
        const CompletionText::TStatementText statement = scanner.StatementAround(document, line, index);
        // The word typed so far, which the chosen item replaces: "sel" for "SELECT o.sel|", and
        // empty right after a blank or a dot.
        const QString input = CompletionText::CurrentInput(statement.Before);
        // The text after the caret is passed as well, because an alias may be declared there, as
        // in "SELECT p.| FROM planets p".
        const TCompletionItems items = FProposal.Fill(statement.Before, statement.After, input);
        // The list can hold items that do not fit the input, so the first match counts, not the
        // first item. Matching ignores case and quoting: "sel" finds both SELECT and [select].
        const auto first = std::find_if(items.cbegin(), items.cend(), [&](const TCompletionItem &AItem) {
            return CompletionProposal::Matches(AItem, input);
        });
        // A case without a match ends the whole test, so the cases after it do not run.
        ASSERT_NE(first, items.cend());
        if (c.Inserted != nullptr) {
            EXPECT_EQ(first->Insert, QString::fromUtf8(c.Inserted));
        }
        // For "SELECT * FROM ord|", before has 17 characters and input 3, so 14 are kept and
        // "[order]" brings head to 21.
        const QString head = before.left(before.size() - input.size()) + first->Insert;
        const QByteArray sql = (head + QString::fromUtf8(c.Continuation) + after).toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const int rc =
            Driver().sqlite3_prepare_v2(FDatabase.Handle(), sql.constData(), int(sql.size()), &stmt, nullptr);
        // The offset and the message describe the connection's latest error, so both are read
        // before another call on it can replace them. The message is copied into a QString because
        // SQLite owns the original buffer.
        const int offset = rc == SQLITE_OK ? -1 : Driver().sqlite3_error_offset(FDatabase.Handle());
        const QString message =
            rc == SQLITE_OK ? QString() : QString::fromUtf8(Driver().sqlite3_errmsg(FDatabase.Handle()));
        // After a failed prepare stmt is null, and finalizing null does nothing.
        Driver().sqlite3_finalize(stmt);
        // SQLite counts the offset in UTF-8 bytes, so head is measured in bytes too. With a head
        // of 21 bytes, an error at 21 or later blames only what follows the insertion and passes.
        // An error without a position gives -1 and fails the case.
        EXPECT_TRUE(rc == SQLITE_OK || offset >= int(head.toUtf8().size()))
            << sql.constData() << ": " << message.toStdString() << " at " << offset;
    }
}

// Runs the parameterized test once for each SQLite library.
INSTANTIATE_SQLITE_LIBRARY_TEST(TCompletionOracle);
