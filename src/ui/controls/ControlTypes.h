// SPDX-License-Identifier: GPL-3.0-or-later
// Enumerations that the controls publish: the horizontal alignment of text,
// its vertical layout, the kinds of buttons, borders, combo-box styles, the
// sides a control aligns to and how splitters resize. Stored and bound by name.
#pragma once

#include <QObject>

namespace ControlTypes {
Q_NAMESPACE

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
Q_ENUM_NS(TAlignment)

enum class TTextLayout { tlTop, tlCenter, tlBottom };
Q_ENUM_NS(TTextLayout)

// A plain push button, or one with a drop-down part.
enum class TButtonKind { bkStandard, bkDropDown, bkDropDownButton };
Q_ENUM_NS(TButtonKind)

enum class TBorderStyle { bsNone, bsSingle };
Q_ENUM_NS(TBorderStyle)

// csDropDown, csSimple and csOwnerDrawVariable edit their text;
// csDropDownList and csOwnerDrawFixed offer a fixed list.
enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
Q_ENUM_NS(TComboBoxStyle)

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
Q_ENUM_NS(TAlign)

// rsUpdate resizes live; the others draw a line until the mouse is released.
enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
Q_ENUM_NS(TResizeStyle)

} // namespace ControlTypes

using ControlTypes::TAlign;
using ControlTypes::TAlignment;
using ControlTypes::TBorderStyle;
using ControlTypes::TButtonKind;
using ControlTypes::TComboBoxStyle;
using ControlTypes::TResizeStyle;
using ControlTypes::TTextLayout;
