// SPDX-License-Identifier: GPL-3.0-or-later
// The page control of code-built forms and its tab sheets. While one of the
// program's skins draws, the tabs are clipped by TKorrinRoundedTabPainter so
// that only the corners away from the page are round. Owned by its parent
// widget; main thread.
#pragma once

#include <QPainterPath>
#include <QRect>
#include <QTabWidget>

#include <initializer_list>

class TKorrinTabSheet : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TKorrinTabSheet(QWidget *AParent = nullptr);

    QString Caption() const;
    void SetCaption(const QString &AValue);
    // The page control the sheet is a page of; nil before it is added.
    class TKorrinPageControl *PageControl() const;
    // Stacks AWidgets on ASheet (any sheet a view is bound to) top to bottom, edge to
    // edge; a sheet that has a layout of another kind keeps it and gets none of them.
    static void Fill(QWidget *ASheet, std::initializer_list<QWidget *> AWidgets);

private:
    QString FCaption;
};

class TKorrinPageControl : public QTabWidget {
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)
public:
    explicit TKorrinPageControl(QWidget *AParent = nullptr);

    int TabIndex() const { return currentIndex(); }
    void SetTabIndex(int AValue) { setCurrentIndex(AValue); }
    // A new sheet with that caption, the control's last page.
    Q_INVOKABLE TKorrinTabSheet *AddTab(const QString &ACaption);
    // The sheet shown; nil without pages.
    TKorrinTabSheet *ActivePage() const;
    void SetActivePage(TKorrinTabSheet *APage);

protected:
    bool event(QEvent *AEvent) override;

private:
    // Whether a layout pass would put the tab bar, pages and corners where they are.
    bool LayoutSettled() const;

    QRect FLastPane;
};

// Clips tabs to a rounded rectangle. Process-wide corner radius (0 leaves
// tabs square); main thread.
class TKorrinRoundedTabPainter {
public:
    static int CornerRadius();
    // Returns the previous radius so an installer can put it back.
    static int SetCornerRadius(int AValue);
    // The clip of one tab: the rectangle grown by 2R towards the page (down
    // for tabs on top, up at the bottom, right on the left, left on the
    // right), rounded with a 2R x 2R corner ellipse, R = radius x scale. An
    // empty rectangle or a radius <= 0 gives the rectangle itself.
    static QPainterPath ClipPath(const QRect &ATab, QTabWidget::TabPosition APosition, int ARadius, qreal AScale);
};
