// SPDX-License-Identifier: GPL-3.0-or-later
// The view editor on a real database, once per library.
#include "schema/Korrin.SQLite3.Editor.View.h"

#include "schema/ChangeScriptFixture.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Runs the view editor against a live database: a test builds a schema, takes the view from the
// model, clones it as the editable destination and gives both to the editor. GetPlan then compares
// source and clone, so edits to the clone after SetDestViewInfo still count. Plans are checked as
// text and by applying them. The editor is handed a bare pointer to the clone, which the test owns
// and keeps alive while it asks for plans.
class TSQLiteViewEditorTest : public TChangeScriptTest {
protected:
    TSQLiteViewInfo *View(const QString &AName)
    {
        return static_cast<TSQLiteViewInfo *>(FModel.FindView(QStringLiteral("main"), AName));
    }
};

TEST_P(TSQLiteViewEditorTest, DropsAndCreatesTheViewWithItsTriggers)
{
    Setup(QStringLiteral("CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 2);"
                         "CREATE VIEW v AS SELECT a FROM t;"
                         "CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN INSERT INTO t(a) VALUES (new.a); END;"
                         "CREATE VIEW vv AS SELECT a FROM v;"));
    std::unique_ptr<TSQLiteViewInfo> dest = CloneObject(View(QStringLiteral("v")));
    TSQLiteViewEditor editor;
    editor.SetSourceViewInfo(View(QStringLiteral("v")));
    editor.SetDestViewInfo(dest.get());
    // The clone still equals its source, so the plan holds no statements at all, not even the
    // savepoint pair.
    EXPECT_TRUE(editor.GetPlan().IsEmpty());

    dest->SetAsClause(QStringLiteral("SELECT a, b FROM t"));
    const TChangePlan plan = editor.GetPlan();
    // SQLite drops a view's triggers along with the view, so v_ins has to be created again after
    // it. The view vv is not touched: it only names v and is resolved when it is used.
    EXPECT_EQ(plan.Statements(),
              (QStringList{"SAVEPOINT \"tessaly_apply_design_transaction\";\r\n",
                           "DROP VIEW IF EXISTS \"main\".\"v\";\r\n", GetCreateViewSQL(*dest) + QStringLiteral(";\r\n"),
                           GetViewCreateTriggerSQL(*dest, *dest->Triggers().First()) + QStringLiteral(";\r\n"),
                           "-- every view and trigger must still compile\r\n",
                           "RELEASE \"tessaly_apply_design_transaction\";\r\n"}));
    EXPECT_EQ(Apply(plan), QString());
    EXPECT_EQ(Value(QStringLiteral("SELECT a || b FROM v")), QStringLiteral("12"));
    // Goes through the recreated INSTEAD OF trigger into t, and vv then reads both rows through
    // the new v.
    FDatabase.Execute(QStringLiteral("INSERT INTO v(a) VALUES (5)"));
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(a) FROM vv")), QStringLiteral("1,5"));

    // A new view: no DROP.
    auto fresh = std::make_unique<TSQLiteViewInfo>();
    fresh->SetViewName(QStringLiteral("w"));
    fresh->SetAsClause(QStringLiteral("SELECT b FROM t"));
    editor.SetSourceViewInfo(nullptr);
    editor.SetDestViewInfo(fresh.get());
    EXPECT_EQ(editor.GetPlan().Statements(), (QStringList{"SAVEPOINT \"tessaly_apply_design_transaction\";\r\n",
                                                          GetCreateViewSQL(*fresh) + QStringLiteral(";\r\n"),
                                                          "RELEASE \"tessaly_apply_design_transaction\";\r\n"}));
}

TEST_P(TSQLiteViewEditorTest, AChangeThatBreaksAnotherViewChangesNothing)
{
    Setup(QStringLiteral(
        "CREATE TABLE t(a, b); CREATE VIEW v AS SELECT a, b FROM t; CREATE VIEW vv AS SELECT b FROM v;"));
    std::unique_ptr<TSQLiteViewInfo> dest = CloneObject(View(QStringLiteral("v")));
    TSQLiteViewEditor editor;
    editor.SetSourceViewInfo(View(QStringLiteral("v")));
    editor.SetDestViewInfo(dest.get());
    dest->SetAsClause(QStringLiteral("SELECT a FROM t"));
    const QStringList schema = SchemaRows();
    // The new v lacks column b, which vv selects, so the script must fail and roll back its own
    // DROP.
    const QString error = Apply(editor.GetPlan());
    EXPECT_TRUE(error.contains(QLatin1String("view vv: no such column: b"))) << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteViewEditorTest);
