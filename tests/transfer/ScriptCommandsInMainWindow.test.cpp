// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL script commands in the real main window, offscreen: the selected
// table of one database exports as a script file, and the script runs into
// another database, with the file dialogs and the question answered by the
// scripted dialog services.
#include "transfer/Tessaly.DataMigration.h"

#include "TransferWindowTesting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTreeWidget>

namespace {

class TScriptCommandsInMainWindow : public TTransferWindowTest {};

} // namespace

TEST_F(TScriptCommandsInMainWindow, ExportsTheSelectedTableAsAScriptAndRunsItIntoAnotherDatabase)
{
    OpenWindow();
    QWidget *window = Window();

    TDLSQLiteMetadata *source =
        Open(QStringLiteral("src"), QStringLiteral("create table [odd */ name](a, b blob);"
                                                   "insert into [odd */ name](rowid, a, b) values (7, 'x;y', x'00ff'),"
                                                   " (9, null, 2.5);"));
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    TMetadataBaseItem *table = source->FindTable(QStringLiteral("main"), QStringLiteral("odd */ name"));
    ASSERT_NE(table, nullptr);
    // The table clicked in the schema tree, which hands the window's selection to the model.
    Settle();
    QTreeWidget *tree = FForm->findChild<TTessalyMainViewPanel *>()->TreeView();
    const QList<QTreeWidgetItem *> nodes =
        tree->findItems(QStringLiteral("odd */ name"), Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_FALSE(nodes.isEmpty());
    tree->setCurrentItem(nodes.first());
    Settle();

    const QString script = FFolder.FilePath(QStringLiteral("export.sql"));
    FDialogs.AnswerFile(script);
    Trigger("acExportSQLScript");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("/* Table structure [odd * / name] */")) << text.toStdString();
    EXPECT_TRUE(text.contains("VALUES(7, 'x;y', X'00FF');")) << text.toStdString();

    FModel->MetadataList()->SetCurrentItem(target);
    Pump();
    FDialogs.AnswerFile(script);
    FDialogs.AnswerOption(0);
    Trigger("acRunSQLScript");
    QStringList rows;
    target->Database()->GetValues(
        QStringLiteral("select rowid || ':' || quote(a) || ':' || quote(b) from [odd */ name] order by rowid"), rows);
    EXPECT_EQ(rows, QStringList({QStringLiteral("7:'x;y':X'00FF'"), QStringLiteral("9:NULL:2.5")}));
    EXPECT_FALSE(target->Database()->InTransaction());
    // The tree shows the new table under the database it ran into.
    Settle();
    EXPECT_EQ(tree->findItems(QStringLiteral("odd */ name"), Qt::MatchStartsWith | Qt::MatchRecursive).size(), 2);

    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage shot = window->grab().toImage();
    shot.save(folder + QStringLiteral("/ScriptCommandsInMainWindow.png"));
    ASSERT_FALSE(shot.isNull());
    // The window is painted: its frame and its client area differ somewhere.
    EXPECT_NE(shot.pixel(5, shot.height() - 5), shot.pixel(shot.width() / 2, shot.height() / 2));
}
