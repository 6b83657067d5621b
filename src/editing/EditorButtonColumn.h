// SPDX-License-Identifier: GPL-3.0-or-later
// The column of command buttons beside a cell editor's value (Load, Save, …,
// OK, Cancel): one width for all, the widest caption's but at least the
// guide's, Cancel answering Escape, room below. Main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Panel.h"

#include <QList>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

struct TEditorButtonRow {
    const char *Name;
    const char *Caption;
    const char *Hint;
    int Result;
    // Unassigned for a button that only closes with its result.
    TKorrinNotifyEvent OnClick;
};

class TEditorButtonColumn {
public:
    // Makes the panel "pnlButtons" on AParent with one button per row, in order,
    // and the stretch below them; the button named "btnCancel" answers Escape.
    TEditorButtonColumn(QWidget *AParent, std::initializer_list<TEditorButtonRow> ARows);

    TKorrinPanel *Panel() const { return FPanel; }
    // For controls the form adds below the stretch.
    QVBoxLayout *Layout() const { return FLayout; }
    const QList<TKorrinButton *> &Buttons() const { return FButtons; }
    // Widens the column for a control the form added.
    void Widen(int AWidth) { FWidth = std::max(FWidth, AWidth); }
    // Gives every button the column's width, fixes the panel's, and chains the
    // buttons in tab order.
    void Finish();

private:
    TKorrinPanel *FPanel;
    QVBoxLayout *FLayout;
    QList<TKorrinButton *> FButtons;
    int FWidth = 0;
    int FMarginHorz = 0;
};
