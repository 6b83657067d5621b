// SPDX-License-Identifier: GPL-3.0-or-later
// The push button of every code-built dialog: a caption with an accelerator,
// a modal result it gives its window when clicked, default and cancel flags
// (Enter and Escape), and a width that can follow its caption (AutoWidth).
// Owned by its parent widget; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/ControlTypes.h"

#include <QPushButton>

class TKorrinButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool AutoWidth READ AutoWidth WRITE SetAutoWidth)
    Q_PROPERTY(bool CommandButton READ CommandButton WRITE SetCommandButton)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
    Q_PROPERTY(ControlTypes::TButtonKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(TKorrinNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    explicit TKorrinButton(QWidget *AParent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &AValue);
    bool AutoWidth() const { return FAutoWidth; }
    // On: the width follows GetOptimalWidth from now on.
    void SetAutoWidth(bool AValue);
    // A command button is at least the layout metrics' command-button width.
    bool CommandButton() const { return FCommandButton; }
    void SetCommandButton(bool AValue);
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int AValue) { FModalResult = AValue; }
    bool Default() const { return isDefault(); }
    void SetDefault(bool AValue) { setDefault(AValue); }
    bool Cancel() const { return FCancel; }
    void SetCancel(bool AValue) { FCancel = AValue; }
    TButtonKind Kind() const { return FKind; }
    void SetKind(TButtonKind AValue);
    TKorrinNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TKorrinNotifyEvent &AValue) { FOnClick = AValue; }

    // The caption's width plus room for the frame (and a drop-down part).
    int GetOptimalWidth() const;
    void AdjustWidth();

    // The caption as measured: each "&" dropped and the character after it
    // kept ("&&" gives "&"), a trailing "&" shown as "_", nothing as a blank.
    static QString MeasuredCaption(const QString &ACaption);

protected:
    void changeEvent(QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;

private:
    void Clicked();
    void FollowCaption();

    bool FAutoWidth = false;
    bool FCommandButton = true;
    int FModalResult = 0;
    bool FCancel = false;
    TButtonKind FKind = TButtonKind::bkStandard;
    TKorrinNotifyEvent FOnClick;
};
