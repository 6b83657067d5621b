// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/ScriptStatementEnds.h"

#include <cstring>

namespace {

// The machine sqlite3_complete runs over the tokens of a statement: 0 nothing
// yet, 1 a statement just ended, 2 an ordinary statement, 3 after EXPLAIN,
// 4 after CREATE (and TEMP), 5 in a trigger's body, 6 after a semicolon there,
// 7 after its END. Only a semicolon that reaches state 1 ends a statement.
constexpr std::uint8_t Transitions[8][8] = {
    // semi, space, other, explain, create, temp, trigger, end
    {1, 0, 2, 3, 4, 2, 2, 2}, {1, 1, 2, 3, 4, 2, 2, 2}, {1, 2, 2, 2, 2, 2, 2, 2}, {1, 3, 3, 2, 4, 2, 2, 2},
    {1, 4, 2, 2, 2, 4, 5, 2}, {6, 5, 5, 5, 5, 5, 5, 5}, {6, 6, 5, 5, 5, 5, 5, 7}, {1, 7, 5, 5, 5, 5, 5, 5},
};

// SQLite's identifier characters: letters, digits, '_', '$' and every byte of a multi-byte character.
bool IsWordChar(unsigned char AChar)
{
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= 'A' && AChar <= 'Z') || (AChar >= '0' && AChar <= '9') ||
           AChar == '_' || AChar == '$' || AChar >= 0x80;
}

} // namespace

// Takes one step through the table: the row is the state so far, the column the token. "create
// trigger" goes from 0 to 4 to 5, a semicolon in the body then gives 6, "end" gives 7, and the
// semicolon after that gives 1, so only the last one ends the statement.
bool TScriptStatementEnds::Apply(TToken AToken)
{
    // The token is used directly as the column, so the order of TToken's enumerators has to match
    // the columns of Transitions.
    FState = Transitions[FState][AToken];
    if (FState != 1) {
        return false;
    }
    // The next statement starts afresh, as sqlite3_complete from its first byte would.
    FState = 0;
    return true;
}

// The longest keyword, "temporary", has 9 letters and FWord holds 10 bytes. A word cut off at 10
// therefore equals none of them and counts as tkOther.
TScriptStatementEnds::TToken TScriptStatementEnds::WordToken() const
{
    const auto is = [this](const char *AKeyword) {
        // FWord has no terminating zero and may hold leftovers of an earlier, longer word, so the
        // length is compared before the bytes.
        return FWordLength == int(std::strlen(AKeyword)) && std::memcmp(FWord, AKeyword, size_t(FWordLength)) == 0;
    };
    if (is("create")) {
        return tkCreate;
    }
    if (is("trigger")) {
        return tkTrigger;
    }
    if (is("temp") || is("temporary")) {
        return tkTemp;
    }
    if (is("end")) {
        return tkEnd;
    }
    if (is("explain")) {
        return tkExplain;
    }
    return tkOther;
}

// Reads byte by byte and feeds whole tokens to Apply. FAt, FLex, FWord and FState outlive the
// call, so a token or statement cut by the end of a block goes on with the next one. Call it again
// for each further statement until it returns -1.
qsizetype TScriptStatementEnds::NextEnd(const QByteArray &AText)
{
    // A NUL stays final: FAt is left on it, so Line and Column keep naming its place.
    if (FNulAt >= 0) {
        return -1;
    }
    const qsizetype size = AText.size();
    const char *text = AText.constData();
    while (FAt < size) {
        const char c = text[FAt];
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            FNulAt = FAt;
            return -1;
        }
        bool ended = false;
        // A token ended only by the byte after it hands that byte on.
        bool again = true;
        // In "a;" the semicolon ends the word and is then read again as a token of its own. The
        // lxNone case never asks for another round, so a byte is handled at most twice.
        while (again) {
            again = false;
            switch (FLex) {
            case TLex::lxNone:
                switch (c) {
                case ';':
                    // Only a semicolon can lead to state 1 from the states that are kept, so the
                    // other calls of Apply need not look at the result.
                    ended = Apply(tkSemi);
                    break;
                case ' ':
                case '\r':
                case '\t':
                case '\n':
                case '\f':
                    Apply(tkSpace);
                    break;
                case '/':
                    FLex = TLex::lxSlash;
                    break;
                case '-':
                    FLex = TLex::lxDash;
                    break;
                case '[':
                    FLex = TLex::lxBracket;
                    break;
                case '`':
                case '"':
                case '\'':
                    FLex = TLex::lxQuoted;
                    FQuote = c;
                    break;
                default:
                    if (IsWordChar(byte)) {
                        FLex = TLex::lxWord;
                        FWordLength = 0;
                        // Only ASCII letters are lowered; the bytes of multi-byte characters are
                        // stored as they are.
                        FWord[FWordLength++] = char(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
                    } else {
                        Apply(tkOther);
                    }
                    break;
                }
                break;
            case TLex::lxSlash:
                if (c == '*') {
                    FLex = TLex::lxBlockComment;
                } else {
                    FLex = TLex::lxNone;
                    Apply(tkOther);
                    again = true;
                }
                break;
            case TLex::lxDash:
                if (c == '-') {
                    FLex = TLex::lxLineComment;
                } else {
                    FLex = TLex::lxNone;
                    Apply(tkOther);
                    again = true;
                }
                break;
            case TLex::lxLineComment:
                if (c == '\n') {
                    FLex = TLex::lxNone;
                    // A comment counts as white space, so one between "create" and "trigger"
                    // leaves the machine in state 4.
                    Apply(tkSpace);
                }
                break;
            case TLex::lxBlockComment:
                if (c == '*') {
                    FLex = TLex::lxBlockCommentStar;
                }
                break;
            case TLex::lxBlockCommentStar:
                if (c == '/') {
                    FLex = TLex::lxNone;
                    Apply(tkSpace);
                } else if (c != '*') {
                    FLex = TLex::lxBlockComment;
                }
                break;
            case TLex::lxBracket:
                if (c == ']') {
                    FLex = TLex::lxNone;
                    Apply(tkOther);
                }
                break;
            case TLex::lxQuoted:
                // A doubled quote needs no case of its own: 'it''s' reads as two literals side by
                // side, and a second tkOther leaves the state where the first one put it.
                if (c == FQuote) {
                    FLex = TLex::lxNone;
                    Apply(tkOther);
                }
                break;
            case TLex::lxWord:
                if (IsWordChar(byte)) {
                    // Longer than any keyword: an ordinary word, whatever follows.
                    if (FWordLength < int(sizeof FWord)) {
                        FWord[FWordLength] = char(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
                    }
                    ++FWordLength;
                    if (FWordLength > int(sizeof FWord)) {
                        // The length stays at the buffer's size however long the word grows, so it
                        // cannot overflow.
                        FWordLength = int(sizeof FWord);
                    }
                } else {
                    FLex = TLex::lxNone;
                    Apply(WordToken());
                    again = true;
                }
                break;
            }
        }
        ++FAt;
        if (c == '\n') {
            ++FLine;
            FColumn = 0;
        } else if ((byte & 0xC0) != 0x80) {
            ++FColumn;
        }
        // Returning only after the counters have moved makes Line and Column name the first byte
        // behind the semicolon.
        if (ended) {
            return FAt;
        }
    }
    return -1;
}

void TScriptStatementEnds::Drop(qsizetype ACount)
{
    // Only positions in the text move back; line and column go on counting from the start of the
    // script. ACount must not exceed FAt, or the next scan would begin before the text.
    FAt -= ACount;
    if (FNulAt >= 0) {
        FNulAt -= ACount;
    }
}
