// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every window: TKorrinForm remembers its size, position and
// state between runs under a placement key, keeps a minimum client size that
// follows the layout metrics, fits into the work area of its monitor, shows
// modally with a modal result, and answers Enter and Escape with its default
// and cancel buttons. TFormPlacement gives the same placement memory to
// windows of other bases. Placements live in the settings (IPlacementSettings).
// Also the layout helpers of code-built dialogs. Main thread.
//
// Placement of a TKorrinForm:
//   not read   no key yet, or no store registered; nothing applied.
//   read       the first RestorePlacement with a key reads the store once and
//              caches the text; a later save changes the store, not the cache.
//   applied    the cached text was applied (PlacementApplied); it is applied
//              again each time RestorePlacement runs (name, key, showing).
// RestorePlacement runs on setting PersistPlacement, PlacementKey or the
// name, and before the form shows; SavePlacement when it closes.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/forms/WindowPlacement.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QEventLoop;

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;
constexpr int mrAll = 12;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;

// Where a form opens when no placement says otherwise.
enum class TPosition { poDesigned, poDefaultPosOnly, poScreenCenter, poOwnerFormCenter };

class TKorrinForm : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool PersistPlacement READ PersistPlacement WRITE SetPersistPlacement)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(TCloseEvent OnClose READ OnClose WRITE SetOnClose)
    Q_PROPERTY(TCloseQueryEvent OnCloseQuery READ OnCloseQuery WRITE SetOnCloseQuery)
public:
    // A window of its own; AOwner (a widget of the owning window) frees it
    // and is the window it centres on.
    explicit TKorrinForm(QWidget *AOwner = nullptr);
    ~TKorrinForm() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &AValue) { setObjectName(AValue); }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &AValue) { setWindowTitle(AValue); }
    bool PersistPlacement() const { return FPersistPlacement; }
    void SetPersistPlacement(bool AValue);
    // The key in the placement store; empty: the form's name, unless that is
    // "ViewForm" (in any letter case), which has no key.
    QString PlacementKey() const;
    void SetPlacementKey(const QString &AValue);
    bool PlacementApplied() const { return FPlacementApplied; }
    // Sets the key and turns persisting on, then restores.
    void PersistPlacementAs(const QString &AKey);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition AValue) { FPosition = AValue; }

    // The minimum client area; a part of zero or less sets no minimum.
    QSize MinimumClientSize() const { return FMinimumClientSize; }
    void SetMinimumClientSize(const QSize &AValue);
    // What ApplyMinimumClientSize applies; descendants may compute one.
    virtual QSize GetMinimumClientSize() const { return FMinimumClientSize; }
    void ApplyMinimumClientSize();

    // Outer size (with the window frame) and client size.
    int Width() const { return frameGeometry().width(); }
    int Height() const { return frameGeometry().height(); }
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }

    int ModalResult() const { return FModalResult; }
    // A result other than mrNone closes a form shown modally.
    void SetModalResult(int AValue);
    // Shows the form modally until it closes; answers its modal result
    // (mrCancel when it was closed without one).
    int ShowModal();
    bool IsModal() const { return FModalLoop != nullptr; }

    TCloseEvent OnClose() const { return FOnClose; }
    void SetOnClose(const TCloseEvent &AValue) { FOnClose = AValue; }
    TCloseQueryEvent OnCloseQuery() const { return FOnCloseQuery; }
    void SetOnCloseQuery(const TCloseQueryEvent &AValue) { FOnCloseQuery = AValue; }

    void RestorePlacement();
    void SavePlacement();

    void setVisible(bool AVisible) override;

protected:
    bool event(QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void LoadPlacement();
    void UxGuideChanged(QObject *ASender, const QString &APropertyName);
    void PlaceByPosition();

    bool FPersistPlacement = false;
    QString FPlacementKey;
    bool FPlacementApplied = false;
    bool FRestored = false;
    QString FPlacementValue;
    TPosition FPosition = TPosition::poDefaultPosOnly;
    QSize FMinimumClientSize;
    // Shown before the window manager framed it: fitted again once the frame is known.
    bool FFitWhenFramed = false;
    int FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
    TCloseEvent FOnClose;
    TCloseQueryEvent FOnCloseQuery;
};

// Placement memory for a window of another base. Owned by whoever made it;
// the window must outlive it or be gone (it is tracked).
class TFormPlacement {
public:
    TFormPlacement(QWidget *AForm, const QString &AKey);

    bool Applied() const { return FApplied; }
    // Applies the stored placement; a window with a fixed size keeps its size.
    void Restore();
    void Save();

private:
    QPointer<QWidget> FForm;
    QString FKey;
    QString FValue;
    bool FRead = false;
    bool FApplied = false;
};

namespace FormPlacement {

using TMonitorSource = std::function<QList<WindowPlacement::TMonitor>()>;

// The monitors of the screens, the primary one first; what a replaced source
// answers instead (a desktop with a panel, for tests).
QList<WindowPlacement::TMonitor> Monitors();
// Replaces the source of Monitors (an empty one restores the screens'); returns the one before.
TMonitorSource SetMonitorSource(TMonitorSource ASource);

} // namespace FormPlacement

// The placement text of a window (its current restored bounds and state).
QString GetPlacementText(const QWidget *AForm);
// Applies placement text (see WindowPlacement::PlaceWindow); text that does
// not decode is ignored (false).
bool ApplyPlacementText(QWidget *AForm, const QString &AText, bool AKeepSize);
// The work area of the monitor nearest to the window.
QRect GetFormWorkArea(const QWidget *AForm);
// Makes a window in normal state fit the work area of its monitor.
void FitFormIntoWorkArea(QWidget *AForm);
// Sets the window's minimum size so its client area keeps at least ASize.
void SetFormMinimumClientSize(QWidget *AForm, const QSize &ASize);

// Layout of code-built dialogs: sizes with the outer margins.
int ControlOuterWidth(const QWidget *AControl);
int ControlOuterHeight(const QWidget *AControl);
int ContainerHeightOverhead(const QWidget *AContainer, const QWidget *AInner);
int RadioButtonOptimalWidth(const QWidget *AButton, const QString &ACaption, int AGlyphWidth, int AExtra);
