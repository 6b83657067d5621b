// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window with the schema browser's services, offscreen, over the
// program's settings: what the window tests of the browser share (opening the
// window, triggering its commands, finding tree nodes and the Data tab).
#pragma once

#include "browser/Tessaly.SchemaBrowser.h"
#include "BrowserTesting.h"

#include "browser/Tessaly.DataViewModel.h"
#include "shell/MainViewModelTestTools.h"
#include "shell/MainWindowFixture.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

namespace BrowserTests {

inline QString ScreenshotPath(const QString &AName)
{
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + AName + QStringLiteral(".png");
}

class TBrowserWindowTest : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetShowRecordCounts(true);
        FSettings.SetGroupObjectsByType(true);
        FSettings.SetShowObjectDetails(true);
        FSettings.SetAutoRefreshData(true);
    }
    void RegisterServices() override
    {
        SchemaBrowser::SetScheduler(&FScheduler);
        SchemaBrowser::RegisterServices();
    }
    void DoneServices() override { SchemaBrowser::SetScheduler(nullptr); }
    QTreeWidget *Tree() const { return Panel()->TreeView(); }
    void Trigger(const char *AAction)
    {
        TBarAction *action = Action(AAction);
        ASSERT_NE(action, nullptr) << AAction;
        action->trigger();
        Pump();
    }
    // The node under the top one reached through the texts of APath (counts left out).
    QTreeWidgetItem *Node(const QStringList &APath) const
    {
        QTreeWidgetItem *node = nullptr;
        for (const QString &text : APath) {
            QTreeWidgetItem *found = nullptr;
            const int count = node ? node->childCount() : Tree()->topLevelItemCount();
            for (int i = 0; i < count && found == nullptr; ++i) {
                QTreeWidgetItem *child = node ? node->child(i) : Tree()->topLevelItem(i);
                if (child->text(0) == text || child->text(0).startsWith(text + QStringLiteral(" ("))) {
                    found = child;
                }
            }
            if (found == nullptr) {
                return nullptr;
            }
            node = found;
        }
        return node;
    }
    void Advance(qint64 AMs) { BrowserTests::Advance(*FClock, FScheduler, AMs); }
    // A database file in the test's folder made by AScript.
    QString MakeFile(const QString &AName, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AName);
        MakeDatabase(fileName, AScript);
        return fileName;
    }
    // Makes the tree node of that name (with or without its count) current.
    void Select(const QString &AName)
    {
        for (QTreeWidgetItem *item : Tree()->findItems(AName, Qt::MatchStartsWith | Qt::MatchRecursive)) {
            if (item->text(0) == AName || item->text(0).startsWith(AName + QStringLiteral(" ("))) {
                Tree()->setCurrentItem(item);
            }
        }
        Pump();
    }
    TTessalyDataViewModel *DataTab() const { return FindViewModel<TTessalyDataViewModel>(); }
    // Opens AFileName from the File menu and shows the table at the tree's APath
    // in the Data tab, its rows read and the window active.
    void ShowTableData(const QString &AFileName, const QStringList &APath)
    {
        FDialogs.AnswerFile(AFileName);
        Trigger("acFileOpen");
        QTreeWidgetItem *table = Node(APath);
        ASSERT_NE(table, nullptr) << APath.join(u'/').toStdString();
        Tree()->setCurrentItem(table);
        Pump();
        // The tab opens its rows after the selection settles; a slow build gets there later.
        ASSERT_TRUE(QTest::qWaitFor([this] { return DataTab() != nullptr && DataTab()->DataSet()->Active(); }, 60000));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    }
    // The window's grid that shows the Data tab's rows.
    TKorrinDBGrid *DataGrid() const
    {
        TTessalyDataViewModel *tab = DataTab();
        TKorrinDBGrid *grid = nullptr;
        for (TKorrinDBGrid *candidate : Window()->findChildren<TKorrinDBGrid *>()) {
            if (tab != nullptr && candidate->DataSource() != nullptr &&
                candidate->DataSource()->DataSet() == tab->DataSet()) {
                grid = candidate;
            }
        }
        return grid;
    }
    // Focuses AGrid on row ARow's cell of AColumn.
    void FocusCell(TKorrinDBGrid &AGrid, int ARow, const QString &AColumn)
    {
        QAbstractItemModel *model = AGrid.View()->model();
        int column = -1;
        for (int i = 0; i < model->columnCount(); ++i) {
            if (model->headerData(i, Qt::Horizontal).toString() == AColumn) {
                column = i;
            }
        }
        ASSERT_GE(column, 0) << AColumn.toStdString();
        AGrid.View()->setFocus();
        AGrid.View()->setCurrentIndex(model->index(ARow, column));
        Pump();
    }
};

} // namespace BrowserTests
