// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped from the desktop: one event with the local files in the drop's
// order, other drags left to the widget, acceptance switched off and on, and
// a target that goes away.
#include "editing/Korrin.UI.DragDrop.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Plays desktop drags by sending Qt drag events straight to a widget and checks what TDragDrop
// reports. FileDrag makes the payload, DragAndDrop sends it, and the log counts the callbacks and
// keeps the arguments of the latest one. One test follows the reports of a single target, the
// other moves the drop between two targets and destroys one.
class TDropLog : public QObject {
public:
    void Dropped(QObject *ASender, const QPoint &APos, const QStringList &AFiles)
    {
        ++Calls;
        Sender = ASender;
        Pos = APos;
        Files = AFiles;
    }
    int Calls = 0;
    QObject *Sender = nullptr;
    QPoint Pos;
    QStringList Files;
};

// Enters and drops AData on AWidget as a drag from outside would; answers whether the drop was taken.
bool DragAndDrop(QWidget *AWidget, const QMimeData &AData, const QPoint &AAt)
{
    QDragEnterEvent enter(AAt, Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &enter);
    // Qt sends a drop only to a widget that accepted the enter event, so a refusal ends the drag
    // here.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(AAt), Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &drop);
    return drop.isAccepted();
}

// The caller owns the result. An entry with "://" in it is taken as a finished URL, the others as
// paths of local files.
QMimeData *FileDrag(const QStringList &AFiles)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &file : AFiles) {
        urls.append(file.contains(QLatin1String("://")) ? QUrl(file) : QUrl::fromLocalFile(file));
    }
    data->setUrls(urls);
    return data;
}

} // namespace

TEST(TDragDrop, ReportsTheLocalFilesOfOneDropInItsOrder)
{
    QPlainTextEdit target;
    target.resize(200, 100);
    QStringList copy;
    TDropLog log;
    // Declared after the edit, the list and the log, so it is destroyed before the objects it was
    // given pointers to.
    TDragDrop drop;
    drop.SetDropTarget(&target);
    drop.SetTargetStrings(&copy);
    drop.SetOnDrop(TDropEvent(&log, &TDropLog::Dropped));
    drop.SetAcceptDrag(true);

    // The web address has to be left out, and c before a shows that the files are not sorted.
    const std::unique_ptr<QMimeData> files(
        FileDrag({QStringLiteral("/tmp/c.txt"), QStringLiteral("https://example.org/x"), QStringLiteral("/tmp/a.txt"),
                  QStringLiteral("/tmp/b.txt")}));
    ASSERT_TRUE(DragAndDrop(target.viewport(), *files, QPoint(12, 7)));
    EXPECT_EQ(log.Calls, 1);
    EXPECT_EQ(log.Sender, &drop);
    EXPECT_EQ(log.Pos, QPoint(12, 7));
    const QStringList expected = {"/tmp/c.txt", "/tmp/a.txt", "/tmp/b.txt"};
    EXPECT_EQ(log.Files, expected);
    EXPECT_EQ(drop.Files(), expected);
    EXPECT_EQ(copy, expected);

    // Text dragged in stays the widget's business.
    QMimeData text;
    text.setText(QStringLiteral("words"));
    DragAndDrop(target.viewport(), text, QPoint(5, 5));
    EXPECT_EQ(log.Calls, 1);

    drop.SetAcceptDrag(false);
    // The answer is not checked, since the edit may take the drag itself. Only the call count has
    // to stay at 1.
    DragAndDrop(target.viewport(), *files, QPoint(5, 5));
    EXPECT_EQ(log.Calls, 1);
    drop.SetAcceptDrag(true);
    ASSERT_TRUE(DragAndDrop(target.viewport(), *files, QPoint(5, 5)));
    EXPECT_EQ(log.Calls, 2);
}

TEST(TDragDrop, FollowsItsTargetAndForgetsOneThatGoes)
{
    auto first = std::make_unique<QWidget>();
    QWidget second;
    TDropLog log;
    TDragDrop drop;
    drop.SetOnDrop(TDropEvent(&log, &TDropLog::Dropped));
    drop.SetAcceptDrag(true);
    drop.SetDropTarget(first.get());
    EXPECT_TRUE(first->acceptDrops());
    drop.SetDropTarget(&second);
    EXPECT_FALSE(first->acceptDrops()) << "the old target is given back as it was";
    const std::unique_ptr<QMimeData> files(FileDrag({QStringLiteral("/tmp/one.txt")}));
    EXPECT_FALSE(DragAndDrop(first.get(), *files, QPoint(1, 1)));
    EXPECT_TRUE(DragAndDrop(&second, *files, QPoint(1, 1)));
    EXPECT_EQ(log.Calls, 1);

    drop.SetDropTarget(first.get());
    // Destroys the widget while it is the current target. The pointer must read null, and
    // switching acceptance afterwards must work without a target.
    first.reset();
    EXPECT_EQ(drop.DropTarget(), nullptr);
    drop.SetAcceptDrag(false);
    drop.SetAcceptDrag(true);
}
