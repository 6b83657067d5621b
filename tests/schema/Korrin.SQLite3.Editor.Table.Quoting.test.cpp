// SPDX-License-Identifier: GPL-3.0-or-later
// The quoting restore after renames on a real database, once per library: a
// change that renames is applied, then the plan that puts the configured
// quoting back, and every view must show the rows it showed before while the
// stored texts lose the double quotes SQLite wrote.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/ChangeScriptFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using TEdit = std::function<void(TSQLiteTableInfo &)>;

// v_literal holds the texts 'a' and 't' beside a column a and a table t, so a restore that
// replaced names without telling them from literals would change its rows. Its WHERE drops row 2,
// where a is 'a', and row 3, where the comparison with NULL is not true, which leaves one row:
// a|one|t.
const char *const Setup = R"sql(
CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, n INTEGER);
CREATE TABLE child(id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id));
CREATE VIEW v_cols AS SELECT id, a FROM t;
CREATE VIEW v_literal AS SELECT 'a' AS label, a, 't' AS tab FROM t WHERE a <> 'a';
CREATE TABLE log(x);
CREATE TRIGGER t_upd AFTER UPDATE OF a ON t BEGIN INSERT INTO log VALUES (new.a); END;
INSERT INTO t VALUES (1, 'one', 10), (2, 'a', 20), (3, NULL, 30);
INSERT INTO child VALUES (1, 1), (2, 3);
)sql";

// Looks the column up by its old name, so it works once per copy. Only the table info changes; the
// database follows when the plan is applied.
void RenameColumn(TSQLiteTableInfo &ATable, const char *ANewName)
{
    ATable.FieldByName(QStringLiteral("a"))->SetFieldName(QString::fromUtf8(ANewName));
}

} // namespace

class TQuotingRestoreTest : public TChangeScriptTest {
protected:
    void SetUp() override
    {
        TChangeScriptTest::SetUp();
        // The setting is static and so shared by every editor, which is why TearDown has to switch
        // it off again for the tests that follow.
        TSQLiteTableEditor::SetRestoreQuotingStyle(true);
    }
    void TearDown() override
    {
        TSQLiteTableEditor::SetRestoreQuotingStyle(false);
        TChangeScriptTest::TearDown();
    }

    // Every row of a view, each as one text.
    QStringList Rows(const QString &AView)
    {
        QStringList rows;
        const IRecordSetPtr records = FDatabase.GetRecordSet(QStringLiteral("SELECT * FROM ") + AView);
        for (const QStringList &record : records->GetRecs()) {
            rows << record.join(u'|');
        }
        // The view has no ORDER BY, so sorting keeps row order out of the comparison. Column names
        // are not part of the result: v_cols may head its column b instead of a and still compare
        // equal.
        rows.sort();
        return rows;
    }

    QString StoredTexts()
    {
        // Indexes that SQLite makes by itself have a NULL sql and are left out.
        return Values(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"))
            .join(QStringLiteral("\n"));
    }
};

TEST_P(TQuotingRestoreTest, PutsTheQuotingBackWithoutChangingWhatAnyViewShows)
{
    const struct {
        const char *Name;
        const char *Quotes;
        // With 0 even the plain name b is expected in brackets; with 2 it is expected bare, while
        // current_date and a-b still get quotes.
        int Quoting;
        TEdit Edit;
        // What SQLite wrote, and what the restore writes in its place (empty: no restore).
        const char *Written;
        const char *Restored;
    } cases[] = {
        {"brackets", "[]", 0, [](TSQLiteTableInfo &ATable) { RenameColumn(ATable, "b"); }, "\"b\"", "[b]"},
        {"double quotes", "\"\"", 0, [](TSQLiteTableInfo &ATable) { RenameColumn(ATable, "b"); }, "\"b\"", ""},
        // v_literal's 'a' and 't' stay literals.
        {"a string-literal name", "[]", 0, [](TSQLiteTableInfo &ATable) { RenameColumn(ATable, "t"); }, "\"t\"", "[t]"},
        {"a keyword name", "[]", 2, [](TSQLiteTableInfo &ATable) { RenameColumn(ATable, "current_date"); },
         "\"current_date\"", "[current_date]"},
        {"a-b", "``", 2, [](TSQLiteTableInfo &ATable) { RenameColumn(ATable, "a-b"); }, "\"a-b\"", "`a-b`"},
        {"a plain name unquoted", "[]", 2, [](TSQLiteTableInfo &ATable) { RenameColumn(ATable, "b"); }, "\"b\"", " b "},
        {"the table", "[]", 0, [](TSQLiteTableInfo &ATable) { ATable.SetTableName(QStringLiteral("u")); }, "\"u\"",
         "[u]"},
        // A rebuild makes the table under a temporary name and renames it.
        {"a rebuilt table", "[]", 0, [](TSQLiteTableInfo &ATable) { ATable.Fields().Exchange(1, 2); }, "\"t\"", "[t]"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        TQuotingScope quoting(QString::fromLatin1(item.Quotes), item.Quoting);
        // Every case starts from new tables. Both t and u are dropped because the case that
        // renames the table leaves u behind, and child goes before the table it refers to.
        FDatabase.Execute(QStringLiteral("DROP VIEW IF EXISTS v_cols; DROP VIEW IF EXISTS v_literal;"
                                         "DROP TABLE IF EXISTS child; DROP TABLE IF EXISTS log;"
                                         "DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS u;"));
        // The qualified ::Setup is the SQL text above; inside the test the plain name finds the
        // fixture's method.
        TChangeScriptTest::Setup(QString::fromUtf8(::Setup));
        const QStringList cols = Rows(QStringLiteral("v_cols"));
        const QStringList literal = Rows(QStringLiteral("v_literal"));

        std::unique_ptr<TSQLiteTableInfo> dest = Copy(QStringLiteral("t"));
        TSQLiteTableEditor editor;
        editor.SetSourceTableInfo(Table(QStringLiteral("t")));
        editor.SetDestTableInfo(dest.get());
        // The edit comes after the editor has been given both tables, which still match at that
        // point.
        item.Edit(*dest);
        const TChangePlan plan = editor.GetPlan();
        EXPECT_FALSE(editor.PreImageKeys().isEmpty());
        EXPECT_TRUE(plan.Statements().last().startsWith(QLatin1String("-- Renaming a table or a column")));
        ASSERT_EQ(Apply(plan), QString());
        // Shows that the double-quoted name really was stored; without this, the later check that
        // it is gone could pass for nothing.
        EXPECT_TRUE(StoredTexts().contains(QLatin1String(item.Written)));

        // Asked for only after the change has been applied, since it works on the texts SQLite has
        // stored by then.
        const TChangePlan restore = editor.GetPostApplyPlan();
        // A first character of 0 means an empty Restored: with double quotes configured, SQLite's
        // own text already fits and the plan must be empty.
        EXPECT_EQ(restore.IsEmpty(), *item.Restored == 0);
        ChangePlan::TApplyResult result;
        EXPECT_EQ(Apply(restore, &result), QString());
        EXPECT_EQ(result.Skipped, QString());
        if (*item.Restored) {
            SCOPED_TRACE(StoredTexts().toStdString());
            EXPECT_FALSE(StoredTexts().contains(QLatin1String(item.Written)));
            // The spaces in " b " matter: a bare b would already be found in "label" and "tab",
            // whereas " b " needs the column itself, as in "SELECT id, b FROM t".
            EXPECT_TRUE(StoredTexts().contains(QLatin1String(item.Restored)));
        }
        EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(Value(QStringLiteral("PRAGMA writable_schema")), QStringLiteral("0"));
        EXPECT_EQ(Rows(QStringLiteral("v_cols")), cols);
        EXPECT_EQ(Rows(QStringLiteral("v_literal")), literal);
        // Checked apart from the rows, so that the literal must also keep its single quotes in the
        // stored text.
        EXPECT_TRUE(StoredTexts().contains(QLatin1String("SELECT 'a' AS label")));
    }
}

TEST_P(TQuotingRestoreTest, LeavesRowsAloneThatChangedSinceTheRename)
{
    TQuotingScope quoting(QStringLiteral("[]"), 0);
    TChangeScriptTest::Setup(QString::fromUtf8(::Setup));
    std::unique_ptr<TSQLiteTableInfo> dest = Copy(QStringLiteral("t"));
    TSQLiteTableEditor editor;
    editor.SetSourceTableInfo(Table(QStringLiteral("t")));
    editor.SetDestTableInfo(dest.get());
    RenameColumn(*dest, "b");
    ASSERT_EQ(Apply(editor.GetPlan()), QString());
    // A view changed elsewhere after the rename keeps its text; the others are restored.
    FDatabase.Execute(QStringLiteral("DROP VIEW v_cols; CREATE VIEW v_cols AS SELECT id, \"b\", n FROM t"));
    const TChangePlan restore = editor.GetPostApplyPlan();
    QStringList script;
    editor.GetPostApplySQL(script);
    EXPECT_EQ(script.first(), QStringLiteral("SAVEPOINT \"tessaly_restore_quoting_transaction\";\r\n"));
    EXPECT_EQ(Apply(restore), QString());
    // The "b" here was typed by the new view's author, not written by the rename, so it stays in
    // double quotes although brackets are configured.
    EXPECT_EQ(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'v_cols'")),
              QStringLiteral("CREATE VIEW v_cols AS SELECT id, \"b\", n FROM t"));
    // One changed view must not stop the restore of the rest.
    EXPECT_TRUE(
        Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'v_literal'")).contains(QLatin1String("[b]")));

    // A plan built again forgets the rename: nothing left to restore.
    editor.GetPlan();
    // The restore depends on what the latest GetPlan recorded, so building a plan between Apply
    // and GetPostApplyPlan loses it.
    EXPECT_TRUE(editor.GetPostApplyPlan().IsEmpty());
}

// TEST_P only registers a pattern; without this line neither test would run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TQuotingRestoreTest);
