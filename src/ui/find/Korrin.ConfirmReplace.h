// SPDX-License-Identifier: GPL-3.0-or-later
// The question asked before each replacement of an editor's replace run,
// placed beside the match so that it does not cover it. Made on the run's
// first question and freed when the run ends; at most one exists. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>
#include <QRect>

#include <functional>

namespace ConfirmReplace {

// The question for AText, cut with "..." so that it is at most
// (screen width x 8 - 640) / 10 pixels wide in the measure AWidth gives.
QString Question(const QString &AText, int AScreenWidth, const std::function<int(const QString &)> &AWidth);
// Top-left of a dialog of ASize beside the match from (AX, AY1) to AY2 in the
// editor's rectangle AEditor (screen coordinates).
QPoint Place(const QSize &ASize, const QRect &AEditor, int AX, int AY1, int AY2);

} // namespace ConfirmReplace

class TConfirmReplaceDialog : public TViewForm {
    Q_OBJECT
public:
    explicit TConfirmReplaceDialog(QWidget *AOwner = nullptr);
    ~TConfirmReplaceDialog() override;

    // The one that exists, or null.
    static TConfirmReplaceDialog *Instance();

    void PrepareShow(const QRect &AEditorRect, int AX, int AY1, int AY2, const QString &AReplaceText);
    QString Question() const { return FLabel->Caption(); }

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    QRect FEditorRect;
    int FX = 0;
    int FY1 = 0;
    int FY2 = 0;
    QPointer<TKorrinLabel> FLabel;
    QPointer<QLabel> FImage;
    QList<QPointer<TKorrinButton>> FButtons;
};
