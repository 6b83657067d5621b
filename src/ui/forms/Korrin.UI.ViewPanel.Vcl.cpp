// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"

#include "ui/controls/ControlEvents.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.SpinEdit.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>

#include <algorithm>

namespace {

// Keeps a panel's selected state in step with the focus, and finds a control to focus when the
// panel is selected without a usable one. FocusChanged compares the old and new focus holders and
// calls SetSelected, which may bring enclosing tab sheets forward and focus the default control
// before the handler runs. That default comes from CollectInputControls, sorted by position within
// the window. The ViewPanels helpers classify controls and look for group boxes and grids by
// walking the widget tree.
QPoint AbsolutePosition(const QWidget *AControl)
{
    QPoint position;
    for (const QWidget *up = AControl; up != nullptr && !up->isWindow(); up = up->parentWidget()) {
        position += up->pos();
    }
    return position;
}

bool CanFocus(const QWidget *AControl)
{
    // isVisibleTo asks whether the control would show once its window does, so a control in a
    // window not yet shown can still qualify.
    return AControl->isEnabled() && AControl->isVisibleTo(AControl->window()) && AControl->focusPolicy() != Qt::NoFocus;
}

void CollectInputControls(const QWidget *AParent, QList<QWidget *> &AFound)
{
    if (const auto *pages = qobject_cast<const TKorrinPageControl *>(AParent); pages != nullptr) {
        // The page itself is tested here because the recursive call looks only at its children.
        // Other pages are skipped, as their controls are out of sight.
        if (QWidget *active = pages->currentWidget()) {
            if (ViewPanels::IsInputControl(active) && CanFocus(active)) {
                AFound.append(active);
            }
            CollectInputControls(active, AFound);
            return;
        }
    }
    for (QWidget *child : AParent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // A dialog or popup may have this widget as its parent, yet it is a window of its own.
        if (child->isWindow()) {
            continue;
        }
        if (ViewPanels::IsInputControl(child)) {
            // A disabled or hidden input control is left out together with everything inside it.
            if (CanFocus(child)) {
                AFound.append(child);
            }
            // An input control's inner parts are not controls of their own.
            continue;
        }
        CollectInputControls(child, AFound);
    }
}

// Depth first: a grid nested in an earlier child wins over one that is a later direct child.
QTableView *FirstGrid(QWidget *AContainer)
{
    for (QWidget *child : AContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (auto *grid = qobject_cast<QTableView *>(child)) {
            return grid;
        }
        if (QTableView *grid = FirstGrid(child)) {
            return grid;
        }
    }
    return nullptr;
}

} // namespace

bool ViewPanels::IsInputControl(const QWidget *AControl)
{
    if (AControl == nullptr) {
        return false;
    }
    if (const auto *radio = qobject_cast<const TKorrinRadioButton *>(AControl)) {
        // An unchecked radio button does not count, so the focus goes to the chosen option of a
        // group.
        return radio->isChecked();
    }
    return qobject_cast<const TKorrinEdit *>(AControl) != nullptr ||
           qobject_cast<const QsciScintilla *>(AControl) != nullptr ||
           qobject_cast<const TKorrinComboBox *>(AControl) != nullptr ||
           qobject_cast<const QCheckBox *>(AControl) != nullptr ||
           qobject_cast<const TKorrinToggleSwitch *>(AControl) != nullptr ||
           qobject_cast<const TKorrinSpinEdit *>(AControl) != nullptr ||
           qobject_cast<const TKorrinButton *>(AControl) != nullptr ||
           qobject_cast<const QTableView *>(AControl) != nullptr;
}

// The search starts at the parent, so a group box passed in is not its own answer, and it ends at
// the nearest view panel, so boxes around that panel are not reported.
QWidget *ViewPanels::FindParentGroupBox(const QWidget *AControl)
{
    for (QWidget *up = AControl != nullptr ? AControl->parentWidget() : nullptr; up != nullptr;
         up = up->parentWidget()) {
        if (qobject_cast<TViewPanel *>(up) != nullptr) {
            return nullptr;
        }
        if (qobject_cast<QGroupBox *>(up) != nullptr) {
            return up;
        }
    }
    return nullptr;
}

bool ViewPanels::HasSeveralGrids(const QWidget *AControl)
{
    if (AControl == nullptr) {
        return false;
    }
    const QWidget *container = AControl;
    for (const QWidget *up = AControl; up != nullptr; up = up->parentWidget()) {
        container = up;
        if (qobject_cast<const TViewPanel *>(up) != nullptr) {
            break;
        }
    }
    int grids = 0;
    // findChildren searches at every depth, so hidden grids and those in nested view panels count
    // too.
    for (const QTableView *grid : container->findChildren<QTableView *>()) {
        (void)grid;
        if (++grids == 2) {
            return true;
        }
    }
    return false;
}

void ViewPanels::FocusFirstGrid(QWidget *AContainer)
{
    if (AContainer == nullptr) {
        return;
    }
    // Only the first grid is tried; when it cannot take the focus, the focus stays where it was.
    if (QTableView *grid = FirstGrid(AContainer); grid != nullptr && CanFocus(grid)) {
        grid->setFocus(Qt::OtherFocusReason);
    }
}

TViewPanel::TViewPanel(QWidget *AParent) : TKorrinPanel(AParent)
{
    setAutoFillBackground(true);
    connect(qApp, &QApplication::focusChanged, this, &TViewPanel::FocusChanged);
    // Screens present now are watched here, later ones through screenAdded. With the panel as
    // context object, Qt drops these connections when the panel is destroyed.
    for (QScreen *screen : QGuiApplication::screens()) {
        WatchScreen(screen);
    }
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *AScreen) {
        WatchScreen(AScreen);
        DisplayChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { DisplayChanged(); });
}

TViewPanel::~TViewPanel()
{
    // Children that hold the focus go after this part of the panel, and the
    // focus change their end causes must not reach it.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        disconnect(application, &QApplication::focusChanged, this, &TViewPanel::FocusChanged);
    }
}

void TViewPanel::WatchScreen(QScreen *AScreen)
{
    connect(AScreen, &QScreen::geometryChanged, this, [this] { DisplayChanged(); });
    connect(AScreen, &QScreen::logicalDotsPerInchChanged, this, [this] { DisplayChanged(); });
}

// The panel counts as inside itself, and null gives false. The walk does not stop at windows, so a
// control in a dialog parented within the panel counts as well.
bool TViewPanel::ContainsControl(const QWidget *AControl) const
{
    for (const QWidget *up = AControl; up != nullptr; up = up->parentWidget()) {
        if (up == this) {
            return true;
        }
    }
    return false;
}

void TViewPanel::FocusChanged(QWidget *AOld, QWidget *ANow)
{
    // Focus leaving for another window (or none) is no exit within the form.
    if (ANow == nullptr || ANow->window() != window()) {
        return;
    }
    // A null AOld counts as outside. Moves between two controls of the panel change nothing.
    const bool wasInside = ContainsControl(AOld);
    const bool isInside = ContainsControl(ANow);
    if (isInside && !wasInside) {
        SetSelected(true);
    } else if (wasInside && !isInside) {
        SetSelected(false);
    }
}

void TViewPanel::SetSelected(bool AValue)
{
    if (AValue == FSelected) {
        return;
    }
    // Set before the focus moves below: setFocus can lead back here through FocusChanged, and that
    // nested call must find the state unchanged, or the handler would run twice.
    FSelected = AValue;
    if (AValue) {
        // The window's own focus widget is known even while the window is inactive.
        QWidget *active = window()->focusWidget();
        // The inner edit of a combo box or spin edit stands for its container.
        if (active != nullptr && active->parentWidget() != nullptr &&
            (qobject_cast<QComboBox *>(active->parentWidget()) != nullptr ||
             qobject_cast<QAbstractSpinBox *>(active->parentWidget()) != nullptr)) {
            active = active->parentWidget();
        }
        // A line the user clicked into (a cell of a grid's filter row) keeps the focus too.
        const bool typedInto = qobject_cast<QLineEdit *>(active) != nullptr && active->isEnabled();
        if (active == nullptr || !(ViewPanels::IsInputControl(active) || typedInto) || !ContainsControl(active)) {
            // Walks outward through every enclosing sheet, so nested page controls are switched as
            // well. This comes before the focus request because CanFocus refuses a control on a
            // hidden page.
            for (QWidget *up = parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (auto *sheet = qobject_cast<TKorrinTabSheet *>(up)) {
                    if (TKorrinPageControl *pages = sheet->PageControl()) {
                        pages->SetActivePage(sheet);
                    }
                }
            }
            if (QWidget *focus = GetDefaultFocusControl(); focus != nullptr && CanFocus(focus)) {
                focus->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    ControlEvents::Guarded(this, "OnSelectedChange", [this] { FOnSelectedChange(this); });
}

QWidget *TViewPanel::GetDefaultFocusControl() const
{
    QList<QWidget *> found;
    CollectInputControls(this, found);
    if (found.isEmpty()) {
        return nullptr;
    }
    // Top decides before left: a control at x 200, y 10 precedes one at x 10, y 12. Controls at
    // the same position keep the order in which they were collected.
    std::stable_sort(found.begin(), found.end(), [](const QWidget *A, const QWidget *B) {
        const QPoint a = AbsolutePosition(A);
        const QPoint b = AbsolutePosition(B);
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    return found.constFirst();
}

void TViewPanel::DoOnShow()
{
    ControlEvents::Guarded(this, "OnShow", [this] { FOnShow(this); });
}

void TViewPanel::showEvent(QShowEvent *AEvent)
{
    TKorrinPanel::showEvent(AEvent);
    // Show events come each time the panel is shown again, so an OnShow handler must stand
    // repeated calls.
    DoOnShow();
}
