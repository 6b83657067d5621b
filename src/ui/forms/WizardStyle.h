// SPDX-License-Identifier: GPL-3.0-or-later
// The common look of the program's wizards: a QWizard in the modern style
// whose pages can be left out of the flow (nextId skips a hidden page), whose
// page titles use one header font, and whose buttons share one width. The
// STRICT conversion and data transfer wizards build on it; main thread.
#pragma once

#include <QFont>
#include <QHash>
#include <QWizard>

class QWidget;

// A wizard whose page order is the order of the page ids, minus hidden pages.
class TKorrinWizard : public QWizard {
    Q_OBJECT
public:
    explicit TKorrinWizard(QWidget *AParent = nullptr);

    // The page with the title shown in the header font; answers its id.
    int AddPage(QWizardPage *APage, const QString &ATitle, const QString &ASubTitle = QString());
    // A hidden page is skipped going forward; the current page stays where it is.
    void SetPageVisible(int AId, bool AVisible);
    bool IsPageVisible(int AId) const;
    int nextId() const override;

    const QFont &HeaderFont() const { return FHeaderFont; }
    void SetHeaderFont(const QFont &AFont);
    // The plain title a page was added with, or was given since.
    QString PageTitle(int AId) const;
    void SetPageTitle(int AId, const QString &ATitle);

private:
    void ShowTitle(int AId);

    QFont FHeaderFont;
    QHash<int, QString> FTitles;
    QHash<int, bool> FHidden;
};

namespace WizardStyle {

// The form's caption becomes the wizard's window title and, when the form is
// a window around the wizard, the form's own caption is cleared. A form with
// an icon gives it to the wizard's header as its glyph (at the small icon
// size); a host form then shows a transparent icon, so the glyph is not shown
// twice. A form without an icon keeps it and gives no glyph.
void InitWizardTitle(QWidget &AForm, QWizard &AWizard);
// Page titles in a copy of AFont at 4/3 of its point size, rounded.
void InitWizardHeaderFont(TKorrinWizard &AWizard, const QFont &AFont);
// Back, Next, Finish and Cancel as wide as the widest caption plus three
// times the width of "R", and at least 75 pixels scaled to the screen.
void FitWizardButtons(QWizard &AWizard);

} // namespace WizardStyle
