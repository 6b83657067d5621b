// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the document views and the main window: a file path shortened
// to a pixel width, the result-status label of a grid, a window's bar
// manager, control margins, and a grid's sort order handed to its SQL
// dataset. Main thread.
#pragma once

#include <QString>

class QFont;
class QLabel;
class QPaintDevice;
class QWidget;
class TBarManager;
class TDataSet;
class TKorrinDBGridDX;

namespace ViewTools {

// AFileName cut to AMaxWidth pixels of AFont, as measured on ADevice (the
// screen when nil): the file name is kept whole, the leading folders give way
// to ".../", and a leading drive ("C:") stays.
QString ShortenFileName(const QString &AFileName, int AMaxWidth, const QFont &AFont,
                        const QPaintDevice *ADevice = nullptr);

// The status words of a grid's result ("editable · fast scrolling") and the
// explanations of each, joined by an empty line.
struct TResultStatus {
    QString Text;
    QString Hint;
};
TResultStatus ResultStatus(TDataSet *ADataSet);
// Shows the status of ADataSet on ALabel, the explanations as its hint;
// nothing for a nil label.
void UpdateResultStatusLabel(QLabel *ALabel, TDataSet *ADataSet);

// The bar manager of the window AView sits in, or of the application's main
// window when AView sits in none (or is nil); nil when that window has none.
TBarManager *FindBarManager(QWidget *AView);

// Turns on the control's align-with-margins and sets its four margins; a
// negative one raises ERangeError.
void SetMargins(QWidget *AControl, int ALeft, int ATop, int ARight, int ABottom);

// When the grid shows an SQL dataset, the dataset takes the grid's sort
// order as its order clause; rows held in memory are sorted where they are;
// either way the grid's selection is cleared.
void ApplyGridOrderToDataSet(TKorrinDBGridDX *AGrid);

} // namespace ViewTools
