// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar of the editor forms: a row of text panels of given widths
// (the last may stretch), a single-panel mode, and a text colour that follows
// the active skin so the panels stay readable on dark and light bars. Owned by
// its form; main thread.
#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStatusBar>

class TKorrinStatusBar : public QStatusBar {
    Q_OBJECT
    Q_PROPERTY(bool SimplePanel READ SimplePanel WRITE SetSimplePanel)
    Q_PROPERTY(QString SimpleText READ SimpleText WRITE SetSimpleText)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
public:
    explicit TKorrinStatusBar(QWidget *AOwner = nullptr);

    // Appends a panel AWidth pixels wide; a width below 0 takes the room left.
    QLabel *AddPanel(int AWidth);
    int PanelCount() const { return int(FPanels.size()); }
    QLabel *Panel(int AIndex) const { return FPanels.value(AIndex); }
    QString PanelText(int AIndex) const;
    void SetPanelText(int AIndex, const QString &AText);
    void ClearPanels();

    // True when the bar has exactly one panel; setting it keeps (or adds) one.
    bool SimplePanel() const { return FPanels.size() == 1; }
    void SetSimplePanel(bool AValue);
    // The single panel's text; empty, and not written, with any other count.
    QString SimpleText() const { return SimplePanel() ? PanelText(0) : QString(); }
    void SetSimpleText(const QString &AValue);
    bool ParentFont() const { return !testAttribute(Qt::WA_SetFont); }
    void SetParentFont(bool AValue);

    // The colour the panels' text is drawn in now.
    QColor TextColor() const { return FTextColor; }

protected:
    void changeEvent(QEvent *AEvent) override;

private:
    void ApplyTextColor();

    QList<QLabel *> FPanels;
    QColor FTextColor;
    bool FApplyingTextColor = false;
};

namespace StatusBars {

// The status bar's text colour: the skin's status-bar element text colour,
// else white or black against that element's colour, else against the skin's
// content colour (white for the "Sharp" skin); without a skin, the palette's
// window text.
QColor TextColorFor(const QPalette &APalette);

} // namespace StatusBars
