// SPDX-License-Identifier: GPL-3.0-or-later
// The card of the About box and the splash screen: a black-framed white card
// with a header picture, the logo, the title, the version, a notice and a
// slogan picked at random. Sizes and pictures follow the screen's pixels per
// inch. A click anywhere closes it, except on the slogan, which changes the
// first three times. Owned by its form; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPointer>

#include <random>

class TKorrinButton;

namespace HelpAbout {

struct TCardScale {
    int Percent = 100;
    double PictureScale = 1.0;
    QString Logo;
    QString Header;
};

// The step of the resolution table: 0 up to 96 pixels per inch, one more
// every 24, 8 above 264.
int StepOf(int APixelsPerInch);
TCardScale ScaleOf(int AStep);
// A picture of the program's: the registered image, else drawn art of the size
// its name gives ("pngLogo_128x128").
QImage Picture(const QString &AName);

} // namespace HelpAbout

class TTessalyHelpAboutView : public TViewPanel {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(TKorrinNotifyEvent OnClose READ OnClose WRITE SetOnClose)
public:
    // APixelsPerInch: the screen's when 0.
    explicit TTessalyHelpAboutView(QWidget *AParent = nullptr, int APixelsPerInch = 0);

    QString Title() const;
    void SetTitle(const QString &AValue);
    QString Version() const;
    void SetVersion(const QString &AValue);
    TKorrinNotifyEvent OnClose() const { return FOnClose; }
    void SetOnClose(const TKorrinNotifyEvent &AValue) { FOnClose = AValue; }

    // The card's size: the outer panel with its frame.
    QSize CardSize() const { return FCardSize; }
    QString Slogan() const;
    QLabel *LogoLabel() const { return FAboutLogo; }
    QLabel *SloganLabel() const { return FDescriptionLabel; }
    // The About box's way out; the splash hides it.
    QAbstractButton *CloseButton() const;

    // The form's close handler: fires OnClose.
    void ViewClose(QObject *ASender, TCloseAction &AAction);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void PickSlogan();
    void CloseForm();

    QPointer<QWidget> FOuterPanel;
    QPointer<QWidget> FInnerPanel;
    QPointer<QWidget> FCenterPanel;
    QPointer<QWidget> FRightPanel;
    QPointer<QLabel> FAboutLogo;
    QPointer<QLabel> FAboutHeader;
    QPointer<QLabel> FTitleLabel;
    QPointer<QLabel> FVersionLabel;
    QPointer<QLabel> FCopyrightLabel;
    QPointer<QLabel> FDescriptionLabel;
    QPointer<TKorrinButton> FCloseButton;
    TKorrinNotifyEvent FOnClose;
    int FClickCount = 0;
    QSize FCardSize;
    std::mt19937 FRandom;
};
