// SPDX-License-Identifier: GPL-3.0-or-later
// The text label of every code-built dialog: transparent, aligned
// horizontally (Alignment) and vertically (Layout), optionally word-wrapped
// (a path or other word longer than a line breaks where the line ends), with
// tabs expanded; and the one-line label of status texts, which ends a text too
// long for it in an ellipsis. Owned by their parent widget; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/ControlTypes.h"

#include <QFont>
#include <QLabel>

class TKorrinLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(ControlTypes::TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(ControlTypes::TTextLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(TKorrinNotifyEvent OnResize READ OnResize WRITE SetOnResize)
public:
    explicit TKorrinLabel(QWidget *AParent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &AValue) { setText(AValue); }
    TAlignment Alignment() const;
    void SetAlignment(TAlignment AValue);
    // Any vertical alignment but top and bottom reads as centre.
    TTextLayout Layout() const;
    void SetLayout(TTextLayout AValue);
    bool WordWrap() const { return wordWrap(); }
    void SetWordWrap(bool AValue) { setWordWrap(AValue); }
    QFont Font() const { return font(); }
    void SetFont(const QFont &AValue) { setFont(AValue); }
    TKorrinNotifyEvent OnResize() const { return FOnResize; }
    void SetOnResize(const TKorrinNotifyEvent &AValue) { FOnResize = AValue; }

    // The text's size laid out in AWidth pixels as the label draws it: a
    // word-wrapped label breaks at blanks, and inside a word wider than a line.
    QSize TextSize(int AWidth) const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TKorrinNotifyEvent FOnResize;
};

// A status text that changes while the window stands (the status bar's panels,
// a tab's result line): it asks for no more room than an ellipsis, so a long
// text never widens the window or squeezes its neighbours; a text longer than
// the label ends in "…", and the whole text is its tooltip then.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget *AParent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn in the label's width.
    QString ShownText() const;

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
};
