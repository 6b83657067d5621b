// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.FormPlacement.h"

#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.UI.FormPlacement.Intf.h"
#include "system/UnhandledErrors.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <utility>

using namespace WindowPlacement;

namespace {

// Keeps windows where the user left them, fits them on the screen and runs forms modally. A
// placement is stored as one "key=text" line in the settings; GetPlacementText makes the text and
// ApplyPlacementText puts it back on a window. TKorrinForm does this itself, restoring as it is
// shown or gets its key and saving when a close is accepted, while TFormPlacement serves other
// widgets through explicit Restore and Save calls. ShowModal waits in a nested event loop until
// the form is hidden or destroyed; FModalResult carries the answer and FModalLoop tells the other
// methods that a loop is running.
const QString ViewFormName = QStringLiteral("ViewForm");

// The value stored under the key (keys ignoring case); empty without a store.
QString ReadPlacement(const QString &AKey, bool &AStoreFound)
{
    const std::shared_ptr<IPlacementSettings> settings = GetPlacementSettings();
    // Tells "no store yet" from "nothing stored": LoadPlacement tries again later in the first
    // case and settles in the second.
    AStoreFound = settings != nullptr;
    if (!settings) {
        return {};
    }
    // The equals sign belongs to the prefix, so the key "Main" does not match a line
    // "MainForm=...".
    const QString prefix = AKey + QLatin1Char('=');
    for (const QString &line : settings->Placements()) {
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            return line.mid(prefix.size());
        }
    }
    return {};
}

void WritePlacement(const QString &AKey, const QString &AValue)
{
    const std::shared_ptr<IPlacementSettings> settings = GetPlacementSettings();
    if (!settings) {
        return;
    }
    QStringList lines = settings->Placements();
    const QString prefix = AKey + QLatin1Char('=');
    const QString line = prefix + AValue;
    bool replaced = false;
    // The first matching line is replaced, the same one ReadPlacement finds, and the other lines
    // keep their content and order.
    for (QString &existing : lines) {
        if (existing.startsWith(prefix, Qt::CaseInsensitive)) {
            existing = line;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        lines.append(line);
    }
    settings->SetPlacements(lines);
}

// The frame's share of a window: outer bounds minus client bounds.
QMargins FrameMargins(const QWidget *AForm)
{
    // With the frame at (100, 100) and the client at (104, 130), the left margin is 4 and the top
    // one 30. Before the window is framed both rectangles are equal and the margins are zero.
    const QRect frame = AForm->frameGeometry();
    const QRect client = AForm->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The frame once the window manager has framed the window; before, a title
// bar and borders as the style draws them, so a restored window leaves room for them.
QMargins FrameOrEstimate(const QWidget *AForm)
{
    const QMargins frame = FrameMargins(AForm);
    // A zero frame is believed for a frameless or visible window; for a hidden one it may just
    // mean "not framed yet", so the estimate below is used.
    if (!frame.isNull() || (AForm->windowFlags() & Qt::FramelessWindowHint) || AForm->isVisible()) {
        return frame;
    }
    const int border = std::max(1, AForm->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, AForm));
    const int title = std::max(AForm->fontMetrics().height() + 8,
                               AForm->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, AForm));
    // A border of 4 and a title of 30 give a top margin of 34 and 4 on the other sides.
    return QMargins(border, title + border, border, border);
}

QRect OuterBounds(const QWidget *AForm)
{
    return AForm->frameGeometry();
}

void SetOuterBounds(QWidget *AForm, const QRect &ABounds)
{
    // setGeometry takes the client rectangle, so the frame is taken off the outer bounds first.
    AForm->setGeometry(ABounds - FrameMargins(AForm));
}

std::optional<QRect> MainFormBounds(const QWidget *AForm)
{
    const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>();
    QWidget *mainForm = guide ? guide->GetMainForm() : nullptr;
    // The main window restoring itself goes by its stored bounds alone.
    if (mainForm == nullptr || mainForm == AForm) {
        return std::nullopt;
    }
    return mainForm->geometry();
}

bool IsFixedSize(const QWidget *AForm)
{
    // Equal limits mean the user cannot resize the window; TFormPlacement then asks for the
    // current size to be kept.
    return AForm->minimumSize() == AForm->maximumSize();
}

} // namespace

namespace FormPlacement {

namespace {

TMonitorSource &MonitorSource()
{
    // A local static is built on first use, so code running during static initialisation elsewhere
    // can already set a source.
    static TMonitorSource source;
    return source;
}

} // namespace

TMonitorSource SetMonitorSource(TMonitorSource ASource)
{
    // Hands back the source before, so a caller can restore it later; an empty source means Qt's
    // own screens.
    return std::exchange(MonitorSource(), std::move(ASource));
}

QList<TMonitor> Monitors()
{
    if (MonitorSource()) {
        return MonitorSource()();
    }
    QList<TMonitor> monitors;
    // Without a GUI application there are no screens to ask, so callers must cope with an empty
    // list.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        return monitors;
    }
    // Qt lists the primary screen first, and PlaceByPosition counts on that when it takes the
    // first monitor.
    for (QScreen *screen : QGuiApplication::screens()) {
        monitors.append({screen->geometry(), screen->availableGeometry()});
    }
    return monitors;
}

} // namespace FormPlacement

QString GetPlacementText(const QWidget *AForm)
{
    TWindowPlacement placement;
    const Qt::WindowStates state = AForm->windowState();
    if (state & Qt::WindowMinimized) {
        placement.ShowCmd = swMinimized;
        // Restoring from the minimised state would maximise again.
        placement.Flags = (state & Qt::WindowMaximized) ? 2 : 0;
    } else if (state & Qt::WindowMaximized) {
        placement.ShowCmd = swMaximized;
    }
    // The normal geometry is stored even for a maximised or minimised window, so the size to
    // return to is not lost.
    placement.SetNormalRect(AForm->normalGeometry());
    return PlacementToText(placement);
}

bool ApplyPlacementText(QWidget *AForm, const QString &AText, bool AKeepSize)
{
    // False means the window was left untouched, for an empty text as for an unreadable one.
    if (AText.isEmpty()) {
        return false;
    }
    TWindowPlacement placement;
    try {
        placement = TextToPlacement(AText);
    } catch (const ECustomException &) {
        // A damaged or hand-edited value leaves the window where it is.
        return false;
    }
    const QList<TMonitor> monitors = FormPlacement::Monitors();
    const TPlacedWindow placed = PlaceRestoredWindow(placement, AKeepSize, AForm->size(), monitors,
                                                     MainFormBounds(AForm), FrameOrEstimate(AForm));
    if (placed.Maximized) {
        QRect before = placed.Normal;
        // Maximising happens on the monitor the window is on.
        if (placed.MaximizeOn && !placed.MaximizeOn->intersects(placed.Normal)) {
            before = *placed.MaximizeOn;
        }
        AForm->setGeometry(before);
        AForm->setWindowState((AForm->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else {
        // The state is cleared first, so the geometry is set on a normal window.
        AForm->setWindowState(AForm->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        AForm->setGeometry(placed.Normal);
    }
    return true;
}

QRect GetFormWorkArea(const QWidget *AForm)
{
    const QList<TMonitor> monitors = FormPlacement::Monitors();
    const int nearest = NearestMonitor(OuterBounds(AForm), monitors);
    // A negative index means no monitor was found; the primary screen, if there is one, then
    // stands in.
    if (nearest >= 0) {
        return monitors[nearest].WorkArea;
    }
    QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    return screen != nullptr ? QRect(QPoint(0, 0), screen->availableGeometry().size()) : QRect();
}

void FitFormIntoWorkArea(QWidget *AForm)
{
    // A child widget is placed by its parent, and a minimised, maximised or full-screen window by
    // its state, so none of them is moved here.
    if (AForm == nullptr || !AForm->isWindow() ||
        (AForm->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
        return;
    }
    const QRect workArea = GetFormWorkArea(AForm);
    // GetFormWorkArea answers an empty rectangle when no screen is known; fitting into that would
    // squash the window.
    if (workArea.isEmpty()) {
        return;
    }
    const QRect bounds = OuterBounds(AForm);
    const QRect fitted = FitIntoWorkArea(bounds, workArea);
    if (fitted != bounds) {
        SetOuterBounds(AForm, fitted);
    }
}

void SetFormMinimumClientSize(QWidget *AForm, const QSize &ASize)
{
    // One positive dimension is enough to go on; the other may be left without a minimum.
    if (AForm == nullptr || (ASize.width() <= 0 && ASize.height() <= 0)) {
        return;
    }
    const QSize outer = OuterBounds(AForm).size();
    const QSize client = AForm->size();
    const QSize minimum = MinimumWindowSize(ASize, outer, client, GetFormWorkArea(AForm));
    // Qt's minimum is of the client area: the frame's share comes off.
    if (minimum.width() > 0) {
        // With an outer width of 816 around a client of 800, a minimum of 616 for the window
        // becomes 600 for the client.
        AForm->setMinimumWidth(std::max(0, minimum.width() - (outer.width() - client.width())));
    }
    if (minimum.height() > 0) {
        AForm->setMinimumHeight(std::max(0, minimum.height() - (outer.height() - client.height())));
    }
}

TKorrinForm::TKorrinForm(QWidget *AOwner) : QMainWindow(AOwner, Qt::Window)
{
    if (const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>()) {
        guide->AddObserver(TPropertyChangedEvent(this, &TKorrinForm::UxGuideChanged));
    }
    // The object name can serve as the key, so a form named after construction gets its placement
    // at that moment.
    connect(this, &QObject::objectNameChanged, this, [this] { RestorePlacement(); });
}

TKorrinForm::~TKorrinForm()
{
    if (const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>()) {
        guide->RemoveObserver(TPropertyChangedEvent(this, &TKorrinForm::UxGuideChanged));
    }
    // Once this destructor is done, hiding the window no longer reaches this class's hideEvent, so
    // the loop must be told here. ShowModal then finds the form gone and answers mrCancel.
    if (FModalLoop != nullptr) {
        FModalLoop->quit();
    }
}

void TKorrinForm::SetPersistPlacement(bool AValue)
{
    if (FPersistPlacement != AValue) {
        FPersistPlacement = AValue;
        RestorePlacement();
    }
}

QString TKorrinForm::PlacementKey() const
{
    if (!FPlacementKey.isEmpty()) {
        return FPlacementKey;
    }
    // The name "ViewForm", in any letter case, counts as no key, so forms bearing it do not share
    // one stored line.
    return objectName().compare(ViewFormName, Qt::CaseInsensitive) == 0 ? QString() : objectName();
}

void TKorrinForm::SetPlacementKey(const QString &AValue)
{
    if (FPlacementKey != AValue) {
        FPlacementKey = AValue;
        RestorePlacement();
    }
}

void TKorrinForm::PersistPlacementAs(const QString &AKey)
{
    // Both fields are set before the single restore. Turning persistence on first could read the
    // value under the object name, and FRestored would then keep that value for good.
    FPlacementKey = AKey;
    FPersistPlacement = true;
    RestorePlacement();
}

void TKorrinForm::SetMinimumClientSize(const QSize &AValue)
{
    FMinimumClientSize = AValue;
    // A hidden form just remembers the size; setVisible applies it on showing.
    if (isVisible()) {
        ApplyMinimumClientSize();
        FitFormIntoWorkArea(this);
    }
}

void TKorrinForm::ApplyMinimumClientSize()
{
    SetFormMinimumClientSize(this, GetMinimumClientSize());
}

void TKorrinForm::RestorePlacement()
{
    if (FPersistPlacement && !PlacementKey().isEmpty()) {
        LoadPlacement();
    }
}

void TKorrinForm::LoadPlacement()
{
    // The store is read once and later calls apply the same text again. Without a store FRestored
    // stays false, so the next call asks anew.
    if (!FRestored) {
        bool storeFound = false;
        const QString value = ReadPlacement(PlacementKey(), storeFound);
        if (!storeFound) {
            return;
        }
        FRestored = true;
        FPlacementValue = value;
        if (FPlacementValue.isEmpty()) {
            // Nothing saved yet: the form opens centred on its owner.
            FPosition = TPosition::poOwnerFormCenter;
        }
    }
    if (!FPlacementValue.isEmpty()) {
        // PlaceByPosition acts on the two centring positions, so this value keeps it from moving
        // the restored window.
        FPosition = TPosition::poDefaultPosOnly;
        // The call stands left of the ||, so it runs even when the flag is already true, and a
        // later failure does not clear the flag.
        FPlacementApplied = ApplyPlacementText(this, FPlacementValue, false) || FPlacementApplied;
    }
}

void TKorrinForm::SavePlacement()
{
    const QString key = PlacementKey();
    if (!key.isEmpty()) {
        WritePlacement(key, GetPlacementText(this));
    }
}

void TKorrinForm::PlaceByPosition()
{
    QRect around;
    // Centring on the owner needs a parent; without one the form goes to the middle of the first
    // monitor.
    if (FPosition == TPosition::poOwnerFormCenter && parentWidget() != nullptr) {
        around = OuterBounds(parentWidget()->window());
    } else if (FPosition == TPosition::poOwnerFormCenter || FPosition == TPosition::poScreenCenter) {
        // The monitor's middle, panels or not.
        const QList<TMonitor> monitors = FormPlacement::Monitors();
        around = monitors.isEmpty() ? QRect() : monitors.first().Bounds;
    }
    if (around.isEmpty()) {
        return;
    }
    QRect bounds = OuterBounds(this);
    bounds.moveCenter(around.center());
    SetOuterBounds(this, bounds);
}

void TKorrinForm::setVisible(bool AVisible)
{
    if (AVisible && !isVisible()) {
        // Each step builds on the one before: the restored bounds, then centring, then the minimum
        // size, which may enlarge the window, and last the fit into the work area. All of it
        // happens while the window is still hidden, so the user sees no jump.
        RestorePlacement();
        if (!(windowState() & Qt::WindowMaximized)) {
            PlaceByPosition();
        }
        ApplyMinimumClientSize();
        FitFormIntoWorkArea(this);
    }
    QMainWindow::setVisible(AVisible);
    if (AVisible) {
        FitFormIntoWorkArea(this);
        // A window manager frames the window after it shows; its title bar would push the bottom off the screen.
        FFitWhenFramed = frameGeometry() == geometry() && !(windowFlags() & Qt::FramelessWindowHint);
    } else {
        FFitWhenFramed = false;
    }
}

bool TKorrinForm::event(QEvent *AEvent)
{
    const bool result = QMainWindow::event(AEvent);
    // A window manager that keeps the client where it was asked to be sends no
    // move when it frames it: the frame is looked at again as the window comes up.
    const QEvent::Type type = AEvent->type();
    const bool framing = type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate ||
                         type == QEvent::UpdateRequest || type == QEvent::Paint;
    if (FFitWhenFramed && framing && frameGeometry() != geometry()) {
        // Cleared before fitting, because the move made by the fit sends events that come back
        // through here.
        FFitWhenFramed = false;
        FitFormIntoWorkArea(this);
    }
    return result;
}

void TKorrinForm::SetModalResult(int AValue)
{
    FModalResult = AValue;
    if (AValue != mrNone && FModalLoop != nullptr) {
        // Closing waits for the current event, so a click handler that
        // follows may still take the result back.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because, between the posting and this call, a handler may have set
                // mrNone or the modal loop may have ended.
                if (FModalResult != mrNone && FModalLoop != nullptr) {
                    close();
                }
            },
            Qt::QueuedConnection);
    }
}

int TKorrinForm::ShowModal()
{
    // A form can be shown more than once; the answer of the last time must not carry over.
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    FModalLoop = &loop;
    // A handler may delete the form while the loop runs; after that no member may be touched.
    QPointer<TKorrinForm> alive(this);
    show();
    // If the form was hidden again while being shown, its quit came before exec and would be lost,
    // so the loop is not entered.
    if (isVisible()) {
        loop.exec(QEventLoop::DialogExec);
    }
    if (!alive) {
        return mrCancel;
    }
    // The loop is a local variable, so the pointer must be cleared before returning.
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TKorrinForm::closeEvent(QCloseEvent *AEvent)
{
    bool canClose = true;
    TCloseAction action = TCloseAction::caHide;
    try {
        // The query comes first and can veto the close; just when it agrees is FOnClose asked what
        // closing should mean.
        FOnCloseQuery(this, canClose);
        if (canClose) {
            FOnClose(this, action);
        }
    } catch (...) {
        // A handler's failure keeps the window open; the event loop must not see it.
        HandleApplicationException(QStringLiteral("closing ") + objectName());
        canClose = false;
    }
    if (!canClose || action == TCloseAction::caNone) {
        // A refused close also drops the button's result, so a modal form stays open as if nothing
        // had been pressed.
        FModalResult = mrNone;
        AEvent->ignore();
        return;
    }
    if (action == TCloseAction::caMinimize) {
        AEvent->ignore();
        showMinimized();
        return;
    }
    if (FPersistPlacement) {
        // Saved before the close is accepted, while the window still has its place on the screen.
        SavePlacement();
    }
    // Closed without a button, as from the title bar, a modal form answers mrCancel. The loop
    // itself ends in hideEvent, once the accepted close hides the window.
    if (FModalLoop != nullptr && FModalResult == mrNone) {
        FModalResult = mrCancel;
    }
    AEvent->accept();
    if (action == TCloseAction::caFree) {
        // Deletion is deferred, as this object is still in the middle of handling its close event.
        deleteLater();
    }
}

void TKorrinForm::hideEvent(QHideEvent *AEvent)
{
    QMainWindow::hideEvent(AEvent);
    if (FModalLoop != nullptr) {
        FModalLoop->quit();
    }
}

void TKorrinForm::keyPressEvent(QKeyEvent *AEvent)
{
    // The keypad's Enter carries the keypad modifier, so that one is let through; with Ctrl, Alt
    // or Shift the key is left to the base class.
    if (AEvent->modifiers() & ~Qt::KeypadModifier) {
        QMainWindow::keyPressEvent(AEvent);
        return;
    }
    const auto usable = [this](QPushButton *AButton) {
        // findChildren also reaches into dialogs owned by this form, so a button must belong to
        // this very window.
        return AButton != nullptr && AButton->window() == this && AButton->isVisibleTo(this) && AButton->isEnabled();
    };
    QPushButton *target = nullptr;
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        // On Enter, a focused button goes before the default one, so the user gets the button the
        // focus shows.
        target = qobject_cast<QPushButton *>(focusWidget());
        if (!usable(target)) {
            target = nullptr;
            for (QPushButton *button : findChildren<QPushButton *>()) {
                if (button->isDefault() && usable(button)) {
                    target = button;
                    break;
                }
            }
        }
    } else if (AEvent->key() == Qt::Key_Escape) {
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->property("Cancel").toBool() && usable(button)) {
                target = button;
                break;
            }
        }
    }
    // With no button to press, the key goes on to the base class as usual.
    if (target == nullptr) {
        QMainWindow::keyPressEvent(AEvent);
        return;
    }
    target->click();
}

void TKorrinForm::UxGuideChanged(QObject *, const QString &)
{
    // A hidden form needs nothing now: setVisible takes both steps when it is shown.
    if (isVisible()) {
        ApplyMinimumClientSize();
        FitFormIntoWorkArea(this);
    }
}

TFormPlacement::TFormPlacement(QWidget *AForm, const QString &AKey) : FForm(AForm), FKey(AKey) {}

void TFormPlacement::Restore()
{
    if (FKey.isEmpty() || !FForm) {
        return;
    }
    // The value is read on the first call and kept, so a later Restore applies that same text and
    // not what Save has written since.
    if (!FRead) {
        FRead = true;
        bool storeFound = false;
        FValue = ReadPlacement(FKey, storeFound);
    }
    if (FValue.isEmpty()) {
        return;
    }
    FApplied = ApplyPlacementText(FForm, FValue, IsFixedSize(FForm)) || FApplied;
    FitFormIntoWorkArea(FForm);
}

void TFormPlacement::Save()
{
    if (!FKey.isEmpty() && FForm) {
        WritePlacement(FKey, GetPlacementText(FForm));
    }
}

int ControlOuterWidth(const QWidget *AControl)
{
    const QMargins margins = UxGuide::ControlMargins(AControl);
    // A control 75 wide with margins of 3 on either side takes 81.
    return margins.left() + AControl->width() + margins.right();
}

int ControlOuterHeight(const QWidget *AControl)
{
    const QMargins margins = UxGuide::ControlMargins(AControl);
    return margins.top() + AControl->height() + margins.bottom();
}

int ContainerHeightOverhead(const QWidget *AContainer, const QWidget *AInner)
{
    // What the container needs beyond its inner widget: 120 around 90 gives 30, to be added to a
    // wanted inner height.
    return AContainer->height() - AInner->height();
}

int RadioButtonOptimalWidth(const QWidget *AButton, const QString &ACaption, int AGlyphWidth, int AExtra)
{
    const QFontMetrics metrics(AButton->font());
    const QMargins margins = UxGuide::ControlMargins(AButton);
    // One letter's width is added in the button's own font, so that share grows with the font. A
    // caption of 60, a glyph of 16, an "R" of 8, an extra of 4 and margins of 3 and 3 make 94.
    return metrics.horizontalAdvance(ACaption) + AGlyphWidth + metrics.horizontalAdvance(QLatin1Char('R')) + AExtra +
           margins.left() + margins.right();
}
