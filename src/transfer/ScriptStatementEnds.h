// SPDX-License-Identifier: GPL-3.0-or-later
// Where the statements of an SQL script end, as SQLite's sqlite3_complete
// tells, found in one pass: the script import reads its text a block at a
// time, and a statement may hold any number of semicolons (in literals, in a
// trigger's body), so the state of the statement-end machine is kept from one
// semicolon to the next and from one block to the next instead of asking
// sqlite3_complete again from the statement's start. Main thread, one run.
#pragma once

#include <QByteArray>

#include <cstdint>

class TScriptStatementEnds {
public:
    // Scans AText from where the last call stopped to its end (AText is the
    // text given before, perhaps with more appended and a prefix dropped, see
    // Drop) and returns the end (just past the semicolon) of the next complete
    // statement, or -1 when the text holds none. Stops at a NUL byte, which
    // SQLite's reader takes for the end of the text: NulAt then says where.
    qsizetype NextEnd(const QByteArray &AText);
    // The caller dropped the first ACount bytes of the text, all scanned.
    void Drop(qsizetype ACount);
    // The NUL met, as a position in the current text, or -1.
    qsizetype NulAt() const { return FNulAt; }
    // Line and column (1-based, in characters) of the next byte to scan: at
    // the NUL once one is met.
    std::int64_t Line() const { return FLine; }
    std::int64_t Column() const { return FColumn + 1; }

private:
    // The token being read when the text ran out, or none.
    enum class TLex {
        lxNone,
        lxQuoted,
        lxBracket,
        lxLineComment,
        lxBlockComment,
        lxBlockCommentStar,
        lxWord,
        lxDash,
        lxSlash
    };
    enum TToken { tkSemi, tkSpace, tkOther, tkExplain, tkCreate, tkTemp, tkTrigger, tkEnd };

    // Moves the statement machine by one token; true when a statement ended.
    bool Apply(TToken AToken);
    TToken WordToken() const;

    qsizetype FAt = 0;
    qsizetype FNulAt = -1;
    // The statement machine's state, as sqlite3_complete numbers them (0: nothing yet).
    std::uint8_t FState = 0;
    TLex FLex = TLex::lxNone;
    char FQuote = 0;
    // The word being read, lower case, as far as a keyword can run.
    char FWord[10] = {};
    int FWordLength = 0;
    std::int64_t FLine = 1;
    std::int64_t FColumn = 0;
};
