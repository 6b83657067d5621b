// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard shortcuts as the actions store them: one 16-bit code, a key code
// in the low byte (the classic virtual-key numbers: 'A' to 'Z', '0' to '9',
// F1 = 0x70, Del = 0x2E...) and modifier bits above it. The one conversion to
// and from QKeySequence is here; the bars use it to show and act on them.
#pragma once

#include <QKeySequence>

#include <cstdint>

using TShortCut = std::uint16_t;

namespace ShortCut {

constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// Key codes of the keys that have no letter of their own.
constexpr std::uint8_t vkBack = 0x08;
constexpr std::uint8_t vkTab = 0x09;
constexpr std::uint8_t vkReturn = 0x0D;
constexpr std::uint8_t vkEscape = 0x1B;
constexpr std::uint8_t vkSpace = 0x20;
constexpr std::uint8_t vkInsert = 0x2D;
constexpr std::uint8_t vkDelete = 0x2E;
constexpr std::uint8_t vkF1 = 0x70;
constexpr std::uint8_t vkAdd = 0x6B;
constexpr std::uint8_t vkSubtract = 0x6D;

// A key code with modifiers, e.g. Make('S', scCtrl).
constexpr TShortCut Make(std::uint8_t AKey, TShortCut AModifiers = scNone)
{
    return TShortCut(AKey | AModifiers);
}

// The key sequence of a code; empty for 0 and for a key code with no Qt key.
QKeySequence ToKeySequence(TShortCut AShortCut);
// The code of the first key of a sequence; 0 when it is empty or its key or
// a modifier (Meta) has no code.
TShortCut FromKeySequence(const QKeySequence &ASequence);

} // namespace ShortCut
