// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Memo.h"

#include "ui/controls/ControlEvents.h"

// Sets up an editor as a plain text edit with no margins, and passes text changes on to OnChange
// through a guarded call. A new font also goes into Scintilla's default style.
TKorrinMemo::TKorrinMemo(QWidget *AParent) : TSynMemoDX(AParent)
{
    setTabWidth(2);
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setWrapMode(QsciScintilla::WrapWord);
    connect(this, &QsciScintilla::textChanged, this,
            [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
}

void TKorrinMemo::SetFont(const QFont &AValue)
{
    setFont(AValue);
    SendScintilla(SCI_STYLESETFONT, STYLE_DEFAULT, AValue.family().toUtf8().constData());
    SendScintilla(SCI_STYLESETSIZE, STYLE_DEFAULT, AValue.pointSize());
    // Copies the default style over the others, colours included, so the theme has to go on again
    // afterwards.
    SendScintilla(SCI_STYLECLEARALL);
    ApplyTheme();
}
