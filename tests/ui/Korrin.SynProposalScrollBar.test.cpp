// SPDX-License-Identifier: GPL-3.0-or-later
// The completion lists' scroll bar: the class the lists create, the native
// one and the skinned one, set and read in the lists' terms.
#include "ui/controls/Korrin.SynProposalScrollBar.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(TSynProposalScrollBar, TheInstalledClassIsTheOneListsCreate)
{
    QWidget parent;
    auto native = TSynProposalScrollBar::Create(&parent);
    EXPECT_EQ(qobject_cast<TKorrinProposalScrollBar *>(native.get()), nullptr);
    // The native bar draws with a style of its own, whatever the application wears.
    EXPECT_NE(native->Bar()->style(), QApplication::style());
    SynProposalScrollBar::Install();
    auto skinned = TSynProposalScrollBar::Create(&parent);
    EXPECT_NE(qobject_cast<TKorrinProposalScrollBar *>(skinned.get()), nullptr);
    EXPECT_EQ(skinned->Bar()->style(), QApplication::style());
    SynProposalScrollBar::Uninstall();
    EXPECT_EQ(qobject_cast<TKorrinProposalScrollBar *>(TSynProposalScrollBar::Create(&parent).get()), nullptr);

    // Set and read in the list's terms; the events tell the list.
    int changes = 0;
    int scrolls = 0;
    struct TSink : QObject {
        int *Changes;
        int *Scrolls;
        void Change(QObject *) { ++*Changes; }
        void Scroll(QObject *) { ++*Scrolls; }
    } sink;
    sink.Changes = &changes;
    sink.Scrolls = &scrolls;
    skinned->SetOnChange(TKorrinNotifyEvent(&sink, &TSink::Change));
    skinned->SetOnScroll(TKorrinNotifyEvent(&sink, &TSink::Scroll));
    skinned->SetKind(TScrollBarKind::sbVertical);
    skinned->SetMax(40);
    skinned->SetPageSize(12);
    skinned->SetLeft(100);
    skinned->SetTop(1);
    skinned->SetHeight(200);
    skinned->SetPosition(7);
    EXPECT_EQ(skinned->Position(), 7);
    EXPECT_EQ(skinned->Max(), 40);
    EXPECT_EQ(skinned->Bar()->geometry(), QRect(100, 1, skinned->Width(), 200));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(scrolls, 0);
    skinned->Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(skinned->Position(), 8);
    EXPECT_EQ(scrolls, 1);
    // A bar whose list went first stays with its parent; one whose parent went first answers nothing.
    QPointer<QScrollBar> bar = skinned->Bar();
    skinned.reset();
    EXPECT_FALSE(bar.isNull());
    auto owner = std::make_unique<QWidget>();
    auto orphan = TSynProposalScrollBar::Create(owner.get());
    owner.reset();
    EXPECT_EQ(orphan->Bar(), nullptr);
    EXPECT_EQ(orphan->Position(), 0);
    orphan->SetPosition(3);
    EXPECT_EQ(orphan->Width(), 0);
}
