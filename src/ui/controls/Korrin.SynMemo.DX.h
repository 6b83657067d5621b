// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor that follows the look: at creation and after every change
// of style or palette it puts the current editor theme on itself and
// re-colours its highlighter for the new background. The base of the memos
// and the SQL editors. Owned by its parent widget; main thread.
#pragma once

#include <Qsci/qsciscintilla.h>

class TSynMemoDX : public QsciScintilla {
    Q_OBJECT
public:
    explicit TSynMemoDX(QWidget *AParent = nullptr);

    // Applies the current editor theme and the highlighter's colours now.
    void ApplyTheme();
    // Times the theme was applied: what a look change cost.
    int ThemeApplications() const { return FThemeApplications; }

protected:
    void changeEvent(QEvent *AEvent) override;

private:
    bool FApplying = false;
    int FThemeApplications = 0;
};
