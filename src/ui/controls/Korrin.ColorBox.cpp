// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ColorBox.h"

#include "ui/controls/ControlEvents.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {

// Fills a combo box with colour swatches and keeps FSelected, the colour number, in step with the
// current row. Row 0 is a command rather than a colour; the other rows carry their colour number
// as item data, by which IndexOfColor finds them. A pick from the list arrives through
// currentIndexChanged, while a colour set by code or chosen in the dialog goes through
// SetSelected. FSelecting mutes the first path while the second moves the row, so one change gives
// one OnChange.
constexpr int CustomIndex = 0;

struct TNamedColor {
    TColor Color;
    const char *Name;
};

using ColorTools::RGBColor;

// Standard and extended colours, the system colours, None and Default, in list order.
const TNamedColor NamedColors[] = {
    {clBlack, "Black"},
    {RGBColor(128, 0, 0), "Maroon"},
    {clGreen, "Green"},
    {clOlive, "Olive"},
    {clNavy, "Navy"},
    {clPurple, "Purple"},
    {RGBColor(0, 128, 128), "Teal"},
    {clGray, "Gray"},
    {clSilver, "Silver"},
    {clRed, "Red"},
    {clLime, "Lime"},
    {clYellow, "Yellow"},
    {RGBColor(0, 0, 255), "Blue"},
    {clFuchsia, "Fuchsia"},
    {clAqua, "Aqua"},
    {clWhite, "White"},
    {RGBColor(192, 220, 192), "Money Green"},
    {RGBColor(166, 202, 240), "Sky Blue"},
    {RGBColor(255, 251, 240), "Cream"},
    {RGBColor(160, 160, 164), "Medium Gray"},
    {clWindow, "Window"},
    {clWindowText, "Window Text"},
    {clWindowFrame, "Window Frame"},
    {clBtnFace, "Button Face"},
    {clBtnShadow, "Button Shadow"},
    {clBtnText, "Button Text"},
    {clGrayText, "Gray Text"},
    {clHighlight, "Highlight"},
    {clHighlightText, "Highlight Text"},
    {clNone, "None"},
    {TKorrinColorBox::clDefault, "Default"},
};

QIcon Swatch(TColor AColor, int ASize)
{
    QPixmap pixmap(ASize, ASize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    // None and Default have no colour to show, so their swatch is an empty frame.
    if (AColor == clNone || AColor == TKorrinColorBox::clDefault) {
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setBrush(ColorTools::ToQColor(AColor));
    }
    // The outline extends one pixel past the given size, so ASize - 1 keeps the right and bottom
    // edges inside the pixmap.
    painter.drawRect(0, 0, ASize - 1, ASize - 1);
    return QIcon(pixmap);
}

QString HexName(TColor AColor)
{
    return ColorTools::ToQColor(AColor).name().toUpper();
}

} // namespace

TKorrinColorBox::TKorrinColorBox(QWidget *AParent) : QComboBox(AParent), FSelected(clBlack)
{
    setEditable(false);
    setMaxVisibleItems(16);
    addItem(QStringLiteral("Custom..."));
    for (const TNamedColor &named : NamedColors) {
        AddColor(named.Color, QString::fromLatin1(named.Name));
    }
    // Done before the signals are connected, so the initial selection fires no OnChange.
    setCurrentIndex(IndexOfColor(FSelected));
    connect(this, &QComboBox::activated, this, &TKorrinColorBox::ActivatedIndex);
    connect(this, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        // Skips moves made by SetSelected or a cancelled dialog, the "Custom..." row, and -1 for
        // no row. FSelected therefore still holds the previous colour when ActivatedIndex opens
        // the dialog.
        if (FSelecting || AIndex == CustomIndex || AIndex < 0) {
            return;
        }
        const TColor color{itemData(AIndex).toInt()};
        if (!(color == FSelected)) {
            FSelected = color;
            ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
        }
    });
}

QString TKorrinColorBox::ColorName(TColor AColor)
{
    for (const TNamedColor &named : NamedColors) {
        if (named.Color == AColor) {
            return QString::fromLatin1(named.Name);
        }
    }
    return QString();
}

void TKorrinColorBox::SetSelected(TColor AValue)
{
    int index = IndexOfColor(AValue);
    if (index < 0) {
        // Inserting above the current row shifts its index, which would otherwise be reported as a
        // change. The newest custom colour lands in row 1: 1, 2, 3 as red, green, blue appears
        // there as "#010203".
        const QSignalBlocker quiet(this);
        insertItem(CustomIndex + 1, Swatch(AValue, iconSize().height()), HexName(AValue), AValue.Value);
        index = CustomIndex + 1;
    }
    // Compared before FSelected is overwritten; selecting the same colour again still moves the
    // row but fires nothing.
    const bool changed = !(AValue == FSelected);
    FSelected = AValue;
    FSelecting = true;
    setCurrentIndex(index);
    FSelecting = false;
    if (changed) {
        ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
    }
}

void TKorrinColorBox::ActivatedIndex(int AIndex)
{
    // Qt emits activated only for a choice by the user, so setCurrentIndex never opens the dialog.
    if (AIndex != CustomIndex) {
        return;
    }
    const QColor chosen = QColorDialog::getColor(ColorTools::ToQColor(FSelected), this);
    if (chosen.isValid()) {
        SetSelected(ColorTools::FromQColor(chosen));
    } else {
        // A cancelled dialog leaves "Custom..." current, so the row of the unchanged colour is put
        // back.
        FSelecting = true;
        setCurrentIndex(IndexOfColor(FSelected));
        FSelecting = false;
    }
}

void TKorrinColorBox::AddColor(TColor AColor, const QString &AName)
{
    addItem(Swatch(AColor, iconSize().height()), AName, AColor.Value);
}

int TKorrinColorBox::IndexOfColor(TColor AColor) const
{
    // Starts below "Custom...", whose missing item data reads as 0 and would match a colour
    // numbered 0.
    for (int i = CustomIndex + 1; i < count(); ++i) {
        if (itemData(i).toInt() == AColor.Value) {
            return i;
        }
    }
    return -1;
}
