// SPDX-License-Identifier: GPL-3.0-or-later
// The one-line text edit of code-built forms and the shared colour rule of
// the edit family: clWindow is the palette's base colour, any other colour
// replaces it. Owned by its parent widget; main thread.
#pragma once

#include "system/PropertyTypes.h"
#include "ui/binding/EventProperties.h"
#include "ui/controls/ControlTypes.h"

#include <QLineEdit>

namespace KorrinEdits {

// Puts AColor on the widget's base (content) role; clWindow gives the
// inherited palette back.
void ApplyContentColor(QWidget &AWidget, TColor AColor);

} // namespace KorrinEdits

class TKorrinEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(ControlTypes::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinEdit(QWidget *AParent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString &AValue) { setText(AValue); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    TBorderStyle BorderStyle() const { return hasFrame() ? TBorderStyle::bsSingle : TBorderStyle::bsNone; }
    void SetBorderStyle(TBorderStyle AValue) { setFrame(AValue != TBorderStyle::bsNone); }
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);
    // Fired by every change of the text, typed or set.
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

private:
    TColor FColor;
    TKorrinNotifyEvent FOnChange;
};
