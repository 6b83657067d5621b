// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/MainThreadBusy.h"

#include "system/ThreadIdentity.h"
#include "system/UnhandledErrors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

namespace {

// Keeps the main thread responsive while a statement runs on it, without letting the user start
// something else. Scopes enter and leave the busy state; while at least one is open, an
// application-wide event filter refuses user input and holds back window closing, except for
// allowed objects and modal windows shown meanwhile. Long work calls PumpEvents, which reports to
// the innermost operation's form or dispatches events directly. Calls and close requests held back
// are queued to the event loop when the last scope ends.
bool IsUserInput(QEvent::Type AType)
{
    switch (AType) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool IsKey(QEvent::Type AType)
{
    return AType == QEvent::KeyPress || AType == QEvent::KeyRelease || AType == QEvent::ShortcutOverride;
}

} // namespace

TMainThreadBusy::TScope::TScope(const void *AConnection) : FConnection(AConnection)
{
    // If Enter throws, the scope was never constructed and its destructor does not run, so Leave
    // is not called for a refused statement.
    Instance().Enter(AConnection);
}

TMainThreadBusy::TScope::~TScope()
{
    Instance().Leave(FConnection);
}

TMainThreadBusy::TPaintScope::TPaintScope()
{
    // A counter rather than a flag, because paint scopes can nest.
    ++Instance().FPaintDepth;
}

TMainThreadBusy::TPaintScope::~TPaintScope()
{
    --Instance().FPaintDepth;
}

TMainThreadBusy::TOperation::TOperation(IOperationProgress *AProgress, const QString &AText) : FProgress(AProgress)
{
    Q_ASSERT_X(ThreadIdentity::IsMainThread(), "TMainThreadBusy", "operations belong to the main thread");
    // Pushed before BeginOperation, so events pumped from there already report to this operation.
    Instance().FOperations.push_back({AProgress, AText});
    if (FProgress) {
        FProgress->BeginOperation();
    }
}

TMainThreadBusy::TOperation::~TOperation()
{
    std::vector<TReported> &operations = Instance().FOperations;
    Q_ASSERT_X(!operations.empty(), "TMainThreadBusy", "an operation ended that never began");
    // A form forgotten meanwhile is no longer on the stack.
    const bool known = !operations.empty() && operations.back().Progress == FProgress;
    if (!operations.empty()) {
        // Operations must end in the reverse order of their start, since the top entry is removed
        // whichever operation it belongs to. A forgotten form has left a null entry, which differs
        // from FProgress, so EndOperation is not called on it.
        operations.pop_back();
    }
    if (known && FProgress) {
        FProgress->EndOperation();
    }
}

TMainThreadBusy &TMainThreadBusy::Instance()
{
    static TMainThreadBusy instance;
    return instance;
}

void TMainThreadBusy::Enter(const void *AConnection)
{
    Q_ASSERT_X(ThreadIdentity::IsMainThread(), "TMainThreadBusy", "busy state belongs to the main thread");
    // A null connection skips this check. The throw comes before any change, so a refused
    // statement leaves the busy state as it was.
    if (AConnection && IsBusy(AConnection)) {
        throw EConnectionBusy(QStringLiteral("A statement is still running on this connection: it cannot start "
                                             "another one from inside its own callbacks"));
    }
    // Only the outermost scope installs the filter; with scopes A and B nested, A installs it and
    // the end of A removes it.
    if (FConnections.empty()) {
        if (QCoreApplication *app = QCoreApplication::instance()) {
            app->installEventFilter(this);
        }
    }
    FConnections.insert(AConnection);
}

void TMainThreadBusy::Leave(const void *AConnection)
{
    auto it = FConnections.find(AConnection);
    Q_ASSERT_X(it != FConnections.end(), "TMainThreadBusy", "leaving a busy state never entered");
    // The assertion is gone in release builds, where an unmatched Leave erases nothing.
    if (it != FConnections.end()) {
        FConnections.erase(it);
    }
    // An outer statement is still running, so deferred calls and close requests go on waiting.
    if (!FConnections.empty()) {
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    FShownWhileBusy.clear();
    // Queued, not run here: the statement's caller finishes first.
    std::deque<std::function<void()>> deferred;
    deferred.swap(FDeferred);
    for (auto &call : deferred) {
        PostDeferred(std::move(call));
    }
    std::vector<QPointer<QObject>> closing;
    closing.swap(FCloseRequests);
    for (const QPointer<QObject> &window : closing) {
        // The window may have been destroyed since it asked to close; its QPointer is null then.
        if (window) {
            QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        }
    }
}

void TMainThreadBusy::Defer(std::function<void()> ACall)
{
    if (IsBusy()) {
        FDeferred.push_back(std::move(ACall));
    } else {
        // Queued even when idle, so the call does not run inside Defer in either case.
        PostDeferred(std::move(ACall));
    }
}

void TMainThreadBusy::PostDeferred(std::function<void()> ACall)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application there is no loop to run the call, and it is dropped.
    if (!app) {
        return;
    }
    // Another statement may start before the call's turn comes and pump the
    // loop: then the call waits for that one too.
    QMetaObject::invokeMethod(
        app,
        [this, call = std::move(ACall)]() mutable {
            if (IsBusy()) {
                FDeferred.push_back(std::move(call));
            } else {
                UnhandledErrors::RunGuarded("a deferred call", call);
            }
        },
        Qt::QueuedConnection);
}

void TMainThreadBusy::AllowDuringBusy(QObject *AObject, bool AClosing)
{
    // Removing the old entries first keeps the object listed once and lets a second call with
    // AClosing false withdraw the permission to close.
    DisallowDuringBusy(AObject);
    FAllowed.emplace_back(AObject);
    if (AClosing) {
        FClosable.emplace_back(AObject);
    }
}

void TMainThreadBusy::DisallowDuringBusy(QObject *AObject)
{
    // Entries of objects already destroyed are swept out along with the one asked for.
    const auto gone = [AObject](const QPointer<QObject> &AEntry) { return !AEntry || AEntry == AObject; };
    std::erase_if(FAllowed, gone);
    std::erase_if(FClosable, gone);
}

void TMainThreadBusy::SetEscapeTest(std::function<bool(QEvent *)> ATest)
{
    FEscapeTest = std::move(ATest);
}

void TMainThreadBusy::PumpEvents()
{
    // Dispatching events from inside a paint could start another paint within it.
    if (Painting()) {
        return;
    }
    // Only the innermost operation reports. If its form is null or was forgotten, events are
    // dispatched directly, even when an outer operation has a form.
    if (!FOperations.empty() && FOperations.back().Progress) {
        // Copied: the report pumps, and a nested operation may come and go meanwhile.
        const TReported current = FOperations.back();
        current.Progress->Report(current.Text);
        return;
    }
    DispatchPending();
}

void TMainThreadBusy::DispatchPending()
{
    if (Painting()) {
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TMainThreadBusy::StopRequested() const
{
    // The innermost operation alone decides; a cancelled outer one does not count while another
    // runs inside it.
    return !FOperations.empty() && FOperations.back().Progress && FOperations.back().Progress->Cancelled();
}

void TMainThreadBusy::ForgetProgress(IOperationProgress *AProgress)
{
    for (TReported &operation : FOperations) {
        if (operation.Progress == AProgress) {
            // The entry is blanked, not removed, because the operation's destructor still pops
            // one. The loop goes through the whole stack, as one form may serve several nested
            // operations.
            operation.Progress = nullptr;
        }
    }
}

bool TMainThreadBusy::Contains(const std::vector<QPointer<QObject>> &AList, QObject *AObject)
{
    // Walks up the parents, so listing a panel covers the buttons inside it.
    for (QObject *object = AObject; object; object = object->parent()) {
        for (const QPointer<QObject> &allowed : AList) {
            if (allowed == object) {
                return true;
            }
        }
    }
    return false;
}

bool TMainThreadBusy::IsAllowed(QObject *AObject) const
{
    return Contains(FAllowed, AObject);
}

bool TMainThreadBusy::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (!IsBusy()) {
        return false;
    }
    const QEvent::Type type = AEvent->type();
    // A modal window that appears during the statement has to be answered, so it is noted before
    // the checks below and its input and closing pass. A child of a noted window is already
    // covered and not added.
    if (type == QEvent::Show && AWatched->isWidgetType() && AWatched->property("modal").toBool() &&
        !Contains(FShownWhileBusy, AWatched)) {
        FShownWhileBusy.emplace_back(AWatched);
    }
    const bool shownWhileBusy = Contains(FShownWhileBusy, AWatched);
    if (type == QEvent::Close && !Contains(FClosable, AWatched) && !shownWhileBusy) {
        // The window closes once the statement has ended.
        AEvent->ignore();
        FCloseRequests.emplace_back(AWatched);
        // Returning true keeps the close event from the window, which stays open until Leave
        // queues its close call.
        return true;
    }
    // Events that are not user input, such as paints and timers, pass, so the windows keep
    // drawing.
    if (!IsUserInput(type) || IsAllowed(AWatched) || shownWhileBusy) {
        return false;
    }
    // A click or key from the window system reaches the native window first and
    // is handed on to its widget, where this filter decides; refused here, it
    // would never reach the panel's Stop either.
    if (AWatched->isWindowType()) {
        return false;
    }
    // The test sees only key events, and a key it accepts goes through even to an object that is
    // not allowed. With no test set, such keys are refused.
    if (IsKey(type) && FEscapeTest && FEscapeTest(AEvent)) {
        return false;
    }
    return true;
}
