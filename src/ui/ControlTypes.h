// SPDX-License-Identifier: GPL-3.0-or-later
// Enumerations that the controls publish: the horizontal alignment of text,
// its vertical layout, and the kinds of buttons. Stored and bound by name.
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

} // namespace ControlTypes

using ControlTypes::TAlignment;
using ControlTypes::TButtonKind;
using ControlTypes::TTextLayout;
