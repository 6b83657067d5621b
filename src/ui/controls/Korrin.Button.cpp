// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Button.h"

#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "system/UnhandledErrors.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

// A push button that can size itself to its caption and hands its modal result to its form when
// clicked. Changes of caption, kind, command-button flag or font, and each showing, go through
// FollowCaption, which resizes only while AutoWidth is on.
TKorrinButton::TKorrinButton(QWidget *AParent) : QPushButton(AParent)
{
    // Qt makes buttons in a dialog auto-default, so Enter would press whichever has the focus;
    // with this off, the Default property decides.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &TKorrinButton::Clicked);
}

void TKorrinButton::SetCaption(const QString &AValue)
{
    if (text() != AValue) {
        setText(AValue);
        FollowCaption();
    }
}

void TKorrinButton::SetAutoWidth(bool AValue)
{
    FAutoWidth = AValue;
    FollowCaption();
}

void TKorrinButton::SetCommandButton(bool AValue)
{
    if (FCommandButton != AValue) {
        FCommandButton = AValue;
        FollowCaption();
    }
}

void TKorrinButton::SetKind(TButtonKind AValue)
{
    if (FKind != AValue) {
        FKind = AValue;
        FollowCaption();
    }
}

// Mirrors how the accelerator mark is drawn, so that it takes no width: "Save && &Exit" is
// measured as "Save & Exit".
QString TKorrinButton::MeasuredCaption(const QString &ACaption)
{
    QString text;
    for (qsizetype i = 0; i < ACaption.size(); ++i) {
        if (ACaption[i] != QLatin1Char('&')) {
            text.append(ACaption[i]);
        } else if (i + 1 < ACaption.size()) {
            text.append(ACaption[++i]);
        } else {
            text.append(QLatin1Char('_'));
        }
    }
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

int TKorrinButton::GetOptimalWidth() const
{
    const QFontMetrics metrics(font());
    const int r = metrics.horizontalAdvance(QLatin1Char('R'));
    int width = metrics.horizontalAdvance(MeasuredCaption(text())) + 3 * r + 14;
    if (FKind != TButtonKind::bkStandard) {
        width += 2 * r;
    }
    // The guide's width is a minimum applied after all additions. With a caption of 40 and an "R"
    // of 8, the width is 40 + 24 + 14 = 78, or 94 with a drop-down part; a guide width of 85
    // raises the first and leaves the second. Without a guide the measured width stands.
    if (FCommandButton) {
        if (const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>()) {
            width = std::max(width, guide->GetCommandButtonWidth());
        }
    }
    return width;
}

void TKorrinButton::AdjustWidth()
{
    resize(GetOptimalWidth(), height());
}

void TKorrinButton::FollowCaption()
{
    if (FAutoWidth) {
        AdjustWidth();
    }
}

void TKorrinButton::changeEvent(QEvent *AEvent)
{
    QPushButton::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        FollowCaption();
    }
}

void TKorrinButton::showEvent(QShowEvent *AEvent)
{
    QPushButton::showEvent(AEvent);
    // Measures again, since the font or the guide's width may have changed since the last setter
    // ran.
    FollowCaption();
}

void TKorrinButton::Clicked()
{
    try {
        // The result is set before OnClick runs, so a handler can still replace it. Zero means no
        // result, and a window that is not a TKorrinForm is left alone.
        if (FModalResult != 0) {
            if (auto *form = qobject_cast<TKorrinForm *>(window())) {
                form->SetModalResult(FModalResult);
            }
        }
        FOnClick(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("click of ") + objectName());
    }
}
