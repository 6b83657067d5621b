// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.RadioButton.h"

#include <QApplication>
#include <QGroupBox>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Checks how a view panel's selection and the keyboard focus drive each other: focus entering a
// panel selects it and deselects the one it left, while selecting a panel in code moves the focus
// in and brings the tab pages around it forward. TSelectionLog turns the panels' events into "on"
// and "off" entries and a count of shows. The fixture shows and activates a window with two
// panels, then empties the logs once both are unselected. The other tests build windows of their
// own, for tab pages, radio buttons, and group boxes with grids.
class TSelectionLog : public QObject {
public:
    void SelectedChange(QObject *ASender)
    {
        // The event carries no state, so it is read from the sender, which must be a TViewPanel
        // because the cast is used unchecked.
        Changes.append(qobject_cast<TViewPanel *>(ASender)->Selected() ? QStringLiteral("on") : QStringLiteral("off"));
    }
    void Shown(QObject *) { ++Shows; }
    QStringList Changes;
    int Shows = 0;
};

// Two view panels side by side, each with a label, an edit at the bottom and
// a button above it, so the button is the default focus control.
class TViewPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&Window);
        for (int i = 0; i < 2; ++i) {
            auto *panel = new TViewPanel(&Window);
            auto *inner = new QVBoxLayout(panel);
            auto *label = new TKorrinLabel(panel);
            label->SetCaption(QStringLiteral("Name"));
            // Lets the label take the focus, so a test can put it inside the panel on something
            // that is not an input control.
            label->setFocusPolicy(Qt::StrongFocus);
            auto *button = new TKorrinButton(panel);
            button->SetCaption(QStringLiteral("Go"));
            auto *edit = new TKorrinEdit(panel);
            // The order of adding sets the positions from top to bottom: label, button, edit. The
            // default focus control depends on it.
            inner->addWidget(label);
            inner->addWidget(button);
            inner->addWidget(edit);
            layout->addWidget(panel);
            Panels[i] = panel;
            Labels[i] = label;
            Buttons[i] = button;
            Edits[i] = edit;
            // A log for each panel, so a change can be told to belong to one or the other.
            panel->SetOnSelectedChange(TKorrinNotifyEvent(&Log[i], &TSelectionLog::SelectedChange));
        }
        Window.resize(300, 300);
        Window.show();
        QApplication::setActiveWindow(&Window);
        // Lets pending show and activation events run now, so that a late focus change does not
        // end up in the cleared logs.
        QCoreApplication::processEvents();
        // Whatever took the first focus, both panels start unselected.
        if (QWidget *focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        Panels[0]->SetSelected(false);
        Panels[1]->SetSelected(false);
        // Deselecting above may itself have logged an "off", so the logs are emptied last.
        Log[0].Changes.clear();
        Log[1].Changes.clear();
    }

    QWidget Window;
    // The widgets are children of Window, which deletes them; the arrays only point to them.
    TViewPanel *Panels[2]{};
    TKorrinLabel *Labels[2]{};
    TKorrinButton *Buttons[2]{};
    TKorrinEdit *Edits[2]{};
    TSelectionLog Log[2];
};

} // namespace

TEST_F(TViewPanelTest, SelectionFollowsTheFocusBetweenPanels)
{
    Edits[0]->setFocus();
    EXPECT_TRUE(Panels[0]->Selected());
    EXPECT_FALSE(Panels[1]->Selected());
    Edits[1]->setFocus();
    EXPECT_FALSE(Panels[0]->Selected());
    EXPECT_TRUE(Panels[1]->Selected());
    Buttons[1]->setFocus();
    EXPECT_TRUE(Panels[1]->Selected()) << "moving inside a panel keeps it selected";
    EXPECT_EQ(Log[0].Changes, (QStringList{QStringLiteral("on"), QStringLiteral("off")}));
    // Had the move from edit to button dropped the selection for a moment, this log would read
    // "on", "off", "on".
    EXPECT_EQ(Log[1].Changes, (QStringList{QStringLiteral("on")}));
    EXPECT_TRUE(Edits[1]->hasFocus() || Buttons[1]->hasFocus());
}

TEST_F(TViewPanelTest, SelectingMovesTheFocusOnlyWhenItIsNotOnAnInputInside)
{
    EXPECT_EQ(Panels[0]->GetDefaultFocusControl(), Buttons[0]) << "the topmost input control";
    // Already in an edit of the panel: the focus stays.
    Edits[1]->setFocus();
    EXPECT_TRUE(Panels[1]->Selected());
    EXPECT_TRUE(Edits[1]->hasFocus());

    // From a label-like control the default focus control takes the focus.
    Labels[0]->setFocus();
    // Focus on the label selects the panel, and selecting it passes the focus on to the button,
    // the topmost input control.
    EXPECT_TRUE(Panels[0]->Selected());
    EXPECT_FALSE(Panels[1]->Selected());
    EXPECT_TRUE(Buttons[0]->hasFocus());

    // Selected in code while the focus is outside: its default focus control.
    Panels[1]->SetSelected(true);
    EXPECT_TRUE(Buttons[1]->hasFocus());
    EXPECT_FALSE(Panels[0]->Selected()) << "the focus left the other panel";
}

TEST(TViewPanel, SelectingBringsEveryEnclosingTabSheetToTheFront)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *outer = new TKorrinPageControl(&window);
    layout->addWidget(outer);
    // The first page added to each control is the one in front, so the panel, on the second page
    // of both, starts out hidden twice over.
    outer->AddTab(QStringLiteral("First"));
    TKorrinTabSheet *outerSheet = outer->AddTab(QStringLiteral("Second"));
    auto *outerLayout = new QVBoxLayout(outerSheet);
    auto *inner = new TKorrinPageControl(outerSheet);
    outerLayout->addWidget(inner);
    inner->AddTab(QStringLiteral("A"));
    TKorrinTabSheet *innerSheet = inner->AddTab(QStringLiteral("B"));
    auto *innerLayout = new QVBoxLayout(innerSheet);
    auto *panel = new TViewPanel(innerSheet);
    innerLayout->addWidget(panel);
    auto *panelLayout = new QVBoxLayout(panel);
    auto *edit = new TKorrinEdit(panel);
    panelLayout->addWidget(edit);
    TSelectionLog log;
    panel->SetOnShow(TKorrinNotifyEvent(&log, &TSelectionLog::Shown));
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(outer->TabIndex(), 0);
    EXPECT_EQ(log.Shows, 0) << "hidden behind another page";
    // Both page controls have to switch. Qt gives a widget the focus only once it is visible, so
    // the edit's focus below depends on that too.
    panel->SetSelected(true);
    EXPECT_EQ(outer->ActivePage(), outerSheet);
    EXPECT_EQ(inner->ActivePage(), innerSheet);
    EXPECT_TRUE(edit->hasFocus());
    // Two pages came forward, but the panel became visible once, so one event is expected.
    EXPECT_EQ(log.Shows, 1) << "becoming visible fires OnShow";
}

TEST(TViewPanel, ARadioButtonIsAnInputControlOnlyWhileChecked)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new TViewPanel(&window);
    layout->addWidget(panel);
    auto *inner = new QVBoxLayout(panel);
    auto *radio = new TKorrinRadioButton(panel);
    radio->SetCaption(QStringLiteral("Tables"));
    auto *edit = new TKorrinEdit(panel);
    inner->addWidget(radio);
    inner->addWidget(edit);
    window.show();
    EXPECT_FALSE(ViewPanels::IsInputControl(radio));
    EXPECT_EQ(panel->GetDefaultFocusControl(), edit) << "the unchecked radio button above is passed over";
    // Nothing else changes, so the default focus control moves from the edit to the radio button
    // above it by this flag alone.
    radio->SetChecked(true);
    EXPECT_TRUE(ViewPanels::IsInputControl(radio));
    EXPECT_EQ(panel->GetDefaultFocusControl(), radio);
}

TEST(TViewPanel, GroupBoxesAndGridsAreFoundAroundAControl)
{
    QWidget window;
    auto *panel = new TViewPanel(&window);
    auto *group = new QGroupBox(panel);
    auto *edit = new TKorrinEdit(group);
    auto *grid = new QTableView(group);
    EXPECT_EQ(ViewPanels::FindParentGroupBox(edit), group);
    // The search starts at the parent, not at the control itself; otherwise the group box would be
    // returned as its own.
    EXPECT_EQ(ViewPanels::FindParentGroupBox(group), nullptr) << "the panel ends the search";
    EXPECT_TRUE(panel->ContainsControl(edit));
    EXPECT_FALSE(panel->ContainsControl(&window));
    EXPECT_FALSE(ViewPanels::HasSeveralGrids(edit));
    new QTableView(panel);
    // The second grid sits directly on the panel, outside the edit's group box, so the count has
    // to cover the whole panel and not just the group.
    EXPECT_TRUE(ViewPanels::HasSeveralGrids(edit));
    window.show();
    ViewPanels::FocusFirstGrid(panel);
    QApplication::setActiveWindow(&window);
    // The call above ran before the window was activated; the focus is checked after this one.
    ViewPanels::FocusFirstGrid(panel);
    // The group box was created before the second grid, so its own grid is reached first although
    // it lies one level deeper.
    EXPECT_TRUE(grid->hasFocus()) << "depth first, in child order";
}
