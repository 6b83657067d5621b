// SPDX-License-Identifier: GPL-3.0-or-later
// The Design tab's model in the real main window: the tree's selection picks
// the designer, and a sheet the object editor builds from the designers' view
// models edits the table and applies the change through the designer.
#include "DesignWindowTest.h"

#include "browser/Tessaly.DesignViewModel.h"
#include "browser/Tessaly.LastChangeScript.h"

#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include <QTest>

namespace {

using BrowserTests::Pump;

using TDesignInMainWindowTest = BrowserTests::TDesignWindowTest;

TEST_F(TDesignInMainWindowTest, TheTreeSelectionPicksTheDesignerWhoseSheetAppliesTheChange)
{
    const QString file =
        MakeFile(QStringLiteral("design.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                                                             "INSERT INTO t VALUES (1, 'one'), (2, 'two');"
                                                             "CREATE VIEW v AS SELECT a FROM t;"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TTessalyDesignViewModel *tab = DesignTab();
    ASSERT_NE(tab, nullptr);
    TTessalyTableDesignViewModel *designer = tab->TableDesignViewModel();

    Select(QStringLiteral("t"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->VisibleDesigner() == designer && designer->Source();
    }));
    auto *table = static_cast<TSQLiteTableInfo *>(designer->Source());
    EXPECT_EQ(table->TableName(), QStringLiteral("t"));
    EXPECT_EQ(designer->CurrentMetadata(), qobject_cast<TDLSQLiteMetadata *>(table->Owner()));

    // The sheet of the table's class, as the object editor builds it from the
    // registered view model, feeding the designer its working copy.
    QWidget container;
    TObjectEditorHelper *sheet =
        ObjectEditorClass().MakeObjectView(&TSQLiteTableInfo::staticMetaObject, &container, nullptr);
    EXPECT_EQ(sheet->Pages(),
              (QStringList{"General", "Columns", "Primary Key", "Indexes", "Triggers", "Foreign Keys",
                           "Unique Constraints", "Check Constraints", "Change Script", "Last Change Script"}));
    sheet->SetCustomApplyChanges(true);
    sheet->SetOnApplyChanges(TApplyChangesEvent(static_cast<TTessalyObjectDesignViewModel *>(designer),
                                                &TTessalyObjectDesignViewModel::EditorApply));
    sheet->SetSource(table);
    designer->SetTarget(sheet->Buffer());
    static_cast<TSQLiteTableInfo *>(sheet->Buffer())->AddSQLiteField(QStringLiteral("n"), QStringLiteral("TEXT"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->Modified() && FModel->DesignModified();
    }));
    sheet->Apply(nullptr);
    Pump();

    TDLSQLiteDatabase *database = qobject_cast<TDLSQLiteMetadata *>(table->Owner())->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(a || quote(n)) FROM t")),
              QStringLiteral("oneNULL,twoNULL"));
    EXPECT_TRUE(FindLastChangeScript(QStringLiteral("design"), QStringLiteral("t"))
                    .endsWith(QString::fromLatin1(LastChangeScripts::NoErrorsComment)));

    // A view hides the table designer.
    Select(QStringLiteral("v"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->VisibleDesigner() == tab->ViewDesignViewModel();
    }));
    EXPECT_FALSE(designer->Visible());
    EXPECT_FALSE(tab->Modified());
}

} // namespace
