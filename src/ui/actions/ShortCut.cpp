// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/ShortCut.h"

#include <array>
#include <utility>

namespace {

// Converts between 16-bit shortcut codes and Qt key sequences. ToKeySequence splits a code into
// its low byte, which KeyOfCode turns into a Qt key, and its modifier bits; FromKeySequence goes
// the other way through CodeOfKey. Letters, main-row digits and function keys are computed, the
// other keys looked up in KeyPairs, which serves both directions. A key without a counterpart
// gives an empty sequence or scNone.
constexpr TShortCut KeyMask = 0x00FF;

// One row of the two-way table. Keypad tells apart codes that share a Qt key: Key_Minus is 0xBD on
// the main keys and 0x6D on the keypad.
struct TKeyPair {
    std::uint8_t Code;
    Qt::Key Key;
    bool Keypad;
};

// Keys whose code is not their Qt key's number. Letters and digits share theirs.
constexpr std::array<TKeyPair, 42> KeyPairs{{
    {ShortCut::vkBack, Qt::Key_Backspace, false},
    {ShortCut::vkTab, Qt::Key_Tab, false},
    {ShortCut::vkReturn, Qt::Key_Return, false},
    {0x13, Qt::Key_Pause, false},
    {ShortCut::vkEscape, Qt::Key_Escape, false},
    {ShortCut::vkSpace, Qt::Key_Space, false},
    {0x21, Qt::Key_PageUp, false},
    {0x22, Qt::Key_PageDown, false},
    {0x23, Qt::Key_End, false},
    {0x24, Qt::Key_Home, false},
    {0x25, Qt::Key_Left, false},
    {0x26, Qt::Key_Up, false},
    {0x27, Qt::Key_Right, false},
    {0x28, Qt::Key_Down, false},
    {ShortCut::vkInsert, Qt::Key_Insert, false},
    {ShortCut::vkDelete, Qt::Key_Delete, false},
    {0x60, Qt::Key_0, true},
    {0x61, Qt::Key_1, true},
    {0x62, Qt::Key_2, true},
    {0x63, Qt::Key_3, true},
    {0x64, Qt::Key_4, true},
    {0x65, Qt::Key_5, true},
    {0x66, Qt::Key_6, true},
    {0x67, Qt::Key_7, true},
    {0x68, Qt::Key_8, true},
    {0x69, Qt::Key_9, true},
    {0x6A, Qt::Key_Asterisk, true},
    {ShortCut::vkAdd, Qt::Key_Plus, true},
    {ShortCut::vkSubtract, Qt::Key_Minus, true},
    {0x6E, Qt::Key_Period, true},
    {0x6F, Qt::Key_Slash, true},
    {0xBA, Qt::Key_Semicolon, false},
    {0xBB, Qt::Key_Equal, false},
    {0xBC, Qt::Key_Comma, false},
    {0xBD, Qt::Key_Minus, false},
    {0xBE, Qt::Key_Period, false},
    {0xBF, Qt::Key_Slash, false},
    {0xC0, Qt::Key_QuoteLeft, false},
    {0xDB, Qt::Key_BracketLeft, false},
    {0xDC, Qt::Key_Backslash, false},
    {0xDD, Qt::Key_BracketRight, false},
    {0xDE, Qt::Key_Apostrophe, false},
}};

// F1 to F24, so codes 0x70 to 0x87; F5, for example, is 0x70 + 4 = 0x74.
constexpr int FunctionKeys = 24;

// The Qt key of a code, with whether it is on the keypad; Key_unknown when none.
std::pair<Qt::Key, bool> KeyOfCode(std::uint8_t ACode)
{
    if ((ACode >= 'A' && ACode <= 'Z') || (ACode >= '0' && ACode <= '9')) {
        return {Qt::Key(ACode), false};
    }
    if (ACode >= ShortCut::vkF1 && ACode < ShortCut::vkF1 + FunctionKeys) {
        return {Qt::Key(Qt::Key_F1 + (ACode - ShortCut::vkF1)), false};
    }
    for (const TKeyPair &pair : KeyPairs) {
        if (pair.Code == ACode) {
            return {pair.Key, pair.Keypad};
        }
    }
    return {Qt::Key_unknown, false};
}

// The inverse of KeyOfCode; 0 means no code, which is free for this because no table row uses it.
std::uint8_t CodeOfKey(Qt::Key AKey, bool AKeypad)
{
    // Keypad digits must not return here: Key_5 from the keypad is 0x65 in the table, while the
    // main-row 5 is 0x35.
    if ((AKey >= Qt::Key_A && AKey <= Qt::Key_Z) || (!AKeypad && AKey >= Qt::Key_0 && AKey <= Qt::Key_9)) {
        return std::uint8_t(AKey);
    }
    if (AKey >= Qt::Key_F1 && AKey < Qt::Key_F1 + FunctionKeys) {
        return std::uint8_t(ShortCut::vkF1 + (AKey - Qt::Key_F1));
    }
    // Both Enter keys share one code, so a shortcut made with the keypad's Enter converts back to
    // Key_Return.
    if (AKey == Qt::Key_Enter) {
        return ShortCut::vkReturn;
    }
    // A keypad key takes its keypad code; other keys the ordinary one.
    for (const TKeyPair &pair : KeyPairs) {
        if (pair.Key == AKey && pair.Keypad == AKeypad) {
            return pair.Code;
        }
    }
    // Second pass without regard to the keypad, for keys listed in one form only: a Key_Plus from
    // the main keys gets vkAdd, and an arrow key carrying the keypad modifier gets its ordinary
    // code. It must follow the exact pass, or a keypad minus would depend on row order.
    for (const TKeyPair &pair : KeyPairs) {
        if (pair.Key == AKey) {
            return pair.Code;
        }
    }
    return 0;
}

} // namespace

namespace ShortCut {

QKeySequence ToKeySequence(TShortCut AShortCut)
{
    // Example: 0x4053 has the low byte 0x53, 'S', and the bit scCtrl, and so becomes Ctrl+S.
    const auto [key, keypad] = KeyOfCode(std::uint8_t(AShortCut & KeyMask));
    if (key == Qt::Key_unknown) {
        return {};
    }
    Qt::KeyboardModifiers modifiers;
    if ((AShortCut & scShift) != 0) {
        modifiers |= Qt::ShiftModifier;
    }
    if ((AShortCut & scCtrl) != 0) {
        modifiers |= Qt::ControlModifier;
    }
    if ((AShortCut & scAlt) != 0) {
        modifiers |= Qt::AltModifier;
    }
    if (keypad) {
        modifiers |= Qt::KeypadModifier;
    }
    return QKeySequence(QKeyCombination(modifiers, key));
}

TShortCut FromKeySequence(const QKeySequence &ASequence)
{
    if (ASequence.isEmpty()) {
        return scNone;
    }
    // Later chords of a sequence such as Ctrl+K, Ctrl+C are dropped, as a code holds a single key.
    const QKeyCombination combination = ASequence[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers.testFlag(Qt::MetaModifier)) {
        return scNone;
    }
    // The keypad modifier has no bit of its own in the result; it survives only through the choice
    // of key code.
    const std::uint8_t code = CodeOfKey(combination.key(), modifiers.testFlag(Qt::KeypadModifier));
    if (code == 0) {
        return scNone;
    }
    TShortCut result = code;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        result |= scShift;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        result |= scCtrl;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        result |= scAlt;
    }
    return result;
}

} // namespace ShortCut
