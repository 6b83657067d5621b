// SPDX-License-Identifier: GPL-3.0-or-later
// The main thread's busy state while a long statement runs on it and pumps the
// event loop: calls queued through the scheduler of delayed calls (and its
// timers) wait until the statement ends, user input reaches only the objects
// allowed during the run (the Stop action) and Escape, closing a window waits,
// and a second statement on the same connection fails; a modal window shown
// meanwhile (a question from inside the work) takes input as always. It also knows whether a
// paint is on the stack: then nothing pumps the loop, since a paint started
// from inside a paint ends the window's painting under the outer one.
// Long work that reports to a progress form (TOperation) pumps through that
// form, which shows the work and decides when the loop runs; a Stop there
// stops the work. Connections and views share the one instance; main thread.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <set>
#include <vector>

class QEvent;

// Raised when a statement is started on a connection that is already running
// one, as from the statement's own callbacks.
class EConnectionBusy : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EConnectionBusy"; }
};

// The form that shows long main-thread work: it decides when the loop is
// pumped (through TMainThreadBusy::DispatchPending) and whether the user
// stopped the work. Implemented by the views' progress panel.
class IOperationProgress {
public:
    virtual ~IOperationProgress() = default;
    virtual void BeginOperation() = 0;
    // Called from inside the work, as often as it likes.
    virtual void Report(const QString &AText) = 0;
    virtual void EndOperation() = 0;
    virtual bool Cancelled() const = 0;
};

class TMainThreadBusy : public QObject {
    Q_OBJECT
public:
    // Marks the main thread busy with a statement of AConnection while it lives.
    class TScope {
    public:
        explicit TScope(const void *AConnection);
        ~TScope();
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

    private:
        const void *FConnection;
    };

    // Marks a paint on the stack while it lives (a widget's paint event, the
    // window's backing-store update).
    class TPaintScope {
    public:
        TPaintScope();
        ~TPaintScope();
        TPaintScope(const TPaintScope &) = delete;
        TPaintScope &operator=(const TPaintScope &) = delete;
    };

    // One operation reported to AProgress (null: none) while it lives: the
    // pumps of the statements it runs go through that form. Operations nest;
    // the innermost one is reported.
    class TOperation {
    public:
        TOperation(IOperationProgress *AProgress, const QString &AText);
        ~TOperation();
        TOperation(const TOperation &) = delete;
        TOperation &operator=(const TOperation &) = delete;

    private:
        IOperationProgress *FProgress;
    };

    static TMainThreadBusy &Instance();

    bool IsBusy() const { return !FConnections.empty(); }
    bool IsBusy(const void *AConnection) const { return FConnections.count(AConnection) > 0; }
    // Runs ACall after the busy state ends (in the order deferred), or queues it
    // at once when the thread is not busy.
    void Defer(std::function<void()> ACall);
    // Input to AObject and its children still arrives while busy. With
    // AClosing it closes at once too: for a window that runs nothing itself and
    // may be shown from inside the statement's pump (a message box), where a
    // close kept for later would wait on the statement its own loop holds up.
    void AllowDuringBusy(QObject *AObject, bool AClosing = false);
    void DisallowDuringBusy(QObject *AObject);
    // Tells whether a key event is Escape; set by the user-interface layer.
    void SetEscapeTest(std::function<bool(QEvent *)> ATest);
    // Called by long work every so often: reports to the innermost operation's
    // form, which pumps when it sees fit; without one, pumps at once. Does
    // nothing while a paint is on the stack.
    void PumpEvents();
    // Lets the pending events of the main thread through the busy filter now;
    // the progress form's own pump. Nothing while a paint is on the stack.
    void DispatchPending();
    // Whether the user stopped the innermost operation: the work ends itself.
    bool StopRequested() const;
    // A form being destroyed is reported to no more.
    void ForgetProgress(IOperationProgress *AProgress);
    // Whether a paint is on the stack: what would paint again at once (a
    // synchronous repaint, a pump, a load that pumps) must wait for the loop.
    bool Painting() const { return FPaintDepth > 0; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TMainThreadBusy() = default;
    void Enter(const void *AConnection);
    void Leave(const void *AConnection);
    // Queues ACall to the main thread; at its turn it runs, or waits again when busy.
    void PostDeferred(std::function<void()> ACall);
    bool IsAllowed(QObject *AObject) const;
    static bool Contains(const std::vector<QPointer<QObject>> &AList, QObject *AObject);

    std::multiset<const void *> FConnections;
    std::deque<std::function<void()>> FDeferred;
    std::vector<QPointer<QObject>> FAllowed;
    // Of FAllowed, those whose closing is not kept for later.
    std::vector<QPointer<QObject>> FClosable;
    std::vector<QPointer<QObject>> FCloseRequests;
    // Modal windows shown while busy (a question asked from inside the work):
    // they take input and close at once, else nothing could ever answer them.
    std::vector<QPointer<QObject>> FShownWhileBusy;
    std::function<bool(QEvent *)> FEscapeTest;
    struct TReported {
        IOperationProgress *Progress;
        QString Text;
    };
    std::vector<TReported> FOperations;
    int FPaintDepth = 0;
};
