// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// With an empty override stack, QGuiApplication returns null, so the arrow stands in and a shape
// check fails instead of crashing.
Qt::CursorShape Shown()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
}

} // namespace

TEST(WaitCursor, NestedCallsRestoreOnlyAtTheOutermostEnd)
{
    ASSERT_NE(qobject_cast<QGuiApplication *>(QCoreApplication::instance()), nullptr);
    // The I-beam put underneath shows that the outermost end brings back the earlier override,
    // rather than clearing every override.
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
    BeginWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    BeginWaitCursor();
    EXPECT_EQ(WaitCursor::Depth(), 2);
    EndWaitCursor();
    EXPECT_EQ(Shown(), Qt::WaitCursor);
    EndWaitCursor();
    EXPECT_EQ(Shown(), Qt::IBeamCursor);
    EXPECT_EQ(WaitCursor::Depth(), 0);
    // An extra end changes nothing.
    EndWaitCursor();
    EXPECT_EQ(Shown(), Qt::IBeamCursor);
    EXPECT_EQ(WaitCursor::Depth(), 0);
    QGuiApplication::restoreOverrideCursor();
    // Null here proves that the I-beam was the last override left on the stack.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(WaitCursor, AScopeEndsItsBeginOnEveryWayOut)
{
    try {
        const TWaitCursorScope wait;
        EXPECT_EQ(Shown(), Qt::WaitCursor);
        // Stack unwinding destroys the scope before the handler runs, which must bring the depth
        // back to 0.
        throw std::runtime_error("long work failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(WaitCursor::Depth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
