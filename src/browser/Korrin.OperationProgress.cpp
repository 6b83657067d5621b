// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Korrin.OperationProgress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {

bool IsEscapeKey(QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    return (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
           static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape;
}

quint32 SystemTicks()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return quint32(clock.elapsed());
}

} // namespace

TKorrinOperationProgress::TKorrinOperationProgress(QWidget *AParent) : QWidget(AParent), FTicks(&SystemTicks)
{
    setObjectName(QStringLiteral("OperationProgress"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("OperationProgressText"));
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(FLabel, 1);
    FStopButton = new QPushButton(QStringLiteral("Stop"), this);
    FStopButton->setObjectName(QStringLiteral("OperationProgressStop"));
    FStopButton->setFixedWidth(80);
    FStopButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FStopButton);
    connect(FStopButton, &QPushButton::clicked, this, [this] { Stop(); });
    FHoldTimer = new QTimer(this);
    FHoldTimer->setInterval(HoldMs);
    FHoldTimer->setSingleShot(true);
    connect(FHoldTimer, &QTimer::timeout, this, [this] { HoldTimeout(); });
    setFixedWidth(PanelWidth);
    hide();
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    // The Stop button is the one control that takes clicks while the work runs.
    busy.AllowDuringBusy(FStopButton);
    // Escape gets past the busy filter to this panel's own.
    busy.SetEscapeTest(&IsEscapeKey);
}

TKorrinOperationProgress::~TKorrinOperationProgress()
{
    WatchEscape(false);
    TMainThreadBusy::Instance().ForgetProgress(this);
    TMainThreadBusy::Instance().DisallowDuringBusy(FStopButton);
    if (FCursorSet) {
        QApplication::restoreOverrideCursor();
    }
}

quint32 TKorrinOperationProgress::Now() const
{
    return FTicks();
}

void TKorrinOperationProgress::BeginOperation()
{
    if (FDepth++ > 0) {
        return;
    }
    FHoldTimer->stop();
    const quint32 now = Now();
    // Unsigned differences: a wrap of the counter is no error.
    if (!FRevealed && (!FEverEnded || now - FEndTick > quint32(QuietGapMs))) {
        FBusyTime = 0;
    }
    // Whatever began since, an operation begins stopped only while the Stop is young.
    FCancelled = FStopEver && now - FStopTick < quint32(StopCarryMs);
    FStartTick = now;
    // Counted from the start: work shorter than PumpMs ends without a pass of the loop, which would
    // paint the window and cost a short open more than the open itself.
    FLastPump = now;
    if (FRevealed) {
        WatchEscape(true);
    }
}

void TKorrinOperationProgress::Report(const QString &AText)
{
    if (!Active()) {
        return;
    }
    const quint32 now = Now();
    const quint32 busy = now - FStartTick + FBusyTime;
    bool paint = FRevealed && now - FLastPaint >= quint32(RepaintMs);
    if (!FRevealed && busy >= quint32(FDelay)) {
        Reveal();
        paint = true;
    }
    if (paint) {
        FLastPaint = now;
        if (!FCancelled) {
            ShowText(busy >= quint32(SecondsFromMs) ? QStringLiteral("%1  %2s").arg(AText).arg(busy / 1000) : AText);
        }
    }
    if (now - FLastPump >= quint32(PumpMs)) {
        FLastPump = now;
        // Busy while it pumps, whatever the work holds: input reaches only Stop and
        // Escape, and deferred calls (a grid's queued rows) wait for the work's end.
        const TMainThreadBusy::TScope busy(nullptr);
        TMainThreadBusy::Instance().DispatchPending();
    }
}

void TKorrinOperationProgress::EndOperation()
{
    if (FDepth == 0 || --FDepth > 0) {
        return;
    }
    const quint32 now = Now();
    FEndTick = now;
    FEverEnded = true;
    FBusyTime += now - FStartTick;
    WatchEscape(false);
    if (FCancelled || !FRevealed) {
        HidePanel();
    } else {
        FHoldTimer->start();
    }
}

void TKorrinOperationProgress::Stop()
{
    if (FCancelled) {
        return;
    }
    FCancelled = true;
    FStopTick = Now();
    FStopEver = true;
    ShowText(QStringLiteral("Stopping..."));
    FOnCancelled(this);
}

void TKorrinOperationProgress::ShowText(const QString &AText)
{
    if (FLabel->text() == AText) {
        return;
    }
    FLabel->setText(AText);
    if (isVisible() && !TMainThreadBusy::Instance().Painting()) {
        FLabel->repaint();
    }
}

void TKorrinOperationProgress::Reveal()
{
    FFocused = QApplication::focusWidget();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FCursorSet = true;
    QWidget *parent = parentWidget();
    if (parent && (!parent->layout() || parent->layout()->indexOf(this) < 0)) {
        // Not in a button bar: it floats at the parent's bottom-right corner.
        const int height = sizeHint().height();
        setGeometry(parent->width() - PanelWidth - 2, parent->height() - height - 2, PanelWidth, height);
        setAutoFillBackground(true);
    }
    FRevealed = true;
    show();
    raise();
    WatchEscape(true);
    if (!TMainThreadBusy::Instance().Painting()) {
        repaint();
    }
}

void TKorrinOperationProgress::HidePanel()
{
    FHoldTimer->stop();
    FCancelled = false;
    WatchEscape(false);
    if (FRevealed) {
        if (FCursorSet) {
            FCursorSet = false;
            const QCursor *cursor = QApplication::overrideCursor();
            if (cursor && cursor->shape() == Qt::WaitCursor) {
                QApplication::restoreOverrideCursor();
            }
        }
        FRevealed = false;
    }
    hide();
    if (FFocused) {
        FFocused->setFocus();
    }
    FFocused = nullptr;
}

void TKorrinOperationProgress::HoldTimeout()
{
    if (!Active()) {
        HidePanel();
    }
}

void TKorrinOperationProgress::WatchEscape(bool AOn)
{
    if (AOn == FWatchingEscape) {
        return;
    }
    FWatchingEscape = AOn;
    if (AOn) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool TKorrinOperationProgress::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() != QEvent::KeyPress || !Active() || FCancelled ||
        static_cast<QKeyEvent *>(AEvent)->key() != Qt::Key_Escape) {
        return false;
    }
    // Escape in the window that shows the panel, not in another one. The window
    // system hands a key to the native window before its focus widget.
    auto *widget = qobject_cast<QWidget *>(AWatched);
    const bool here = widget != nullptr
                          ? widget->window() == window()
                          : AWatched->isWindowType() && AWatched == static_cast<QObject *>(window()->windowHandle());
    if (!here) {
        return false;
    }
    Stop();
    return true;
}
