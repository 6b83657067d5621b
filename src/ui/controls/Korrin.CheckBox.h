// SPDX-License-Identifier: GPL-3.0-or-later
// The check box of code-built forms, drawn on its parent's background, with
// the published Caption, Checked and OnClick. Owned by its parent widget;
// main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QCheckBox>

class TKorrinCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(TKorrinNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    explicit TKorrinCheckBox(QWidget *AParent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &AValue) { setText(AValue); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool AValue) { setChecked(AValue); }
    // Fired by a click of the user, not by SetChecked.
    TKorrinNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TKorrinNotifyEvent &AValue) { FOnClick = AValue; }

private:
    TKorrinNotifyEvent FOnClick;
};
