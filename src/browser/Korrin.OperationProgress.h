// SPDX-License-Identifier: GPL-3.0-or-later
// The small panel of a status text and a Stop button that long work on the
// main thread reports to: hidden for short work, shown once the work has been
// busy for a while, it pumps the event loop for the work (painting and its
// Stop button only, Escape in its window stopping too) and tells the work
// that the user stopped it. The Data tab's sheet holds one; the SQL tab's model
// reports to the one its view hands it.
#pragma once

#include "ui/binding/EventProperties.h"
#include "system/MainThreadBusy.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// One view's progress panel; owned by its parent widget; main thread.
//
// Hidden -> (busy time >= Delay at a Report) -> revealed -> (end, not
// stopped) -> held HoldMs -> hidden; revealed -> (end after Stop) -> hidden at
// once; an operation beginning during the hold keeps it revealed. Operations
// beginning within QuietGapMs of the last one's end, or while it shows, go on
// with the same busy period; a Stop carries over to operations beginning
// within StopCarryMs after it, so a chain of statements stops as a whole, and
// only to those: each begins stopped or not by the Stop's age alone. The label
// repaints at most every RepaintMs; the work's pending events (paints, the
// Stop button, Escape) get through at a report once the operation has run
// PumpMs, then at most every PumpMs, so the window stays alive before the
// panel shows too, and short work finishes without a pass of the loop.
class TKorrinOperationProgress : public QWidget, public IOperationProgress {
    Q_OBJECT
    Q_PROPERTY(bool Cancelled READ Cancelled)
    Q_PROPERTY(bool Active READ Active)
    Q_PROPERTY(int Delay READ Delay WRITE SetDelay)
    Q_PROPERTY(TKorrinNotifyEvent OnCancelled READ OnCancelled WRITE SetOnCancelled)
public:
    static constexpr int RepaintMs = 250;
    static constexpr int PumpMs = 30;
    static constexpr int SecondsFromMs = 2000;
    static constexpr int HoldMs = 400;
    static constexpr int QuietGapMs = 1000;
    static constexpr int StopCarryMs = 1500;
    static constexpr int PanelWidth = 340;

    explicit TKorrinOperationProgress(QWidget *AParent = nullptr);
    ~TKorrinOperationProgress() override;

    // --- IOperationProgress
    void BeginOperation() override;
    void Report(const QString &AText) override;
    void EndOperation() override;
    bool Cancelled() const override { return FCancelled; }

    bool Active() const { return FDepth > 0; }
    int Delay() const { return FDelay; }
    void SetDelay(int AValue) { FDelay = AValue; }
    TKorrinNotifyEvent OnCancelled() const { return FOnCancelled; }
    void SetOnCancelled(const TKorrinNotifyEvent &AValue) { FOnCancelled = AValue; }
    // The Stop button's click.
    void Stop();
    bool Revealed() const { return FRevealed; }
    QLabel *Label() const { return FLabel; }
    QPushButton *StopButton() const { return FStopButton; }
    // Milliseconds of a counter that may wrap; tests turn it by hand.
    void SetTickCounter(std::function<quint32()> ACounter) { FTicks = std::move(ACounter); }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    quint32 Now() const;
    void Reveal();
    void HidePanel();
    void HoldTimeout();
    void ShowText(const QString &AText);
    void WatchEscape(bool AOn);

    QLabel *FLabel = nullptr;
    QPushButton *FStopButton = nullptr;
    QTimer *FHoldTimer = nullptr;
    std::function<quint32()> FTicks;
    TKorrinNotifyEvent FOnCancelled;
    int FDelay = 200;
    int FDepth = 0;
    quint32 FStartTick = 0;
    quint32 FBusyTime = 0;
    quint32 FEndTick = 0;
    quint32 FLastPaint = 0;
    quint32 FLastPump = 0;
    quint32 FStopTick = 0;
    bool FEverEnded = false;
    bool FRevealed = false;
    bool FCancelled = false;
    bool FStopEver = false;
    bool FCursorSet = false;
    bool FWatchingEscape = false;
    QPointer<QWidget> FFocused;
};
