// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/FileIdentity.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Writes a SQLite database to a QIODevice as an SQL script, in the encoding the options choose.
// RunScript() prepares the shared output state and brackets TransferObjects() with the foreign key
// and transaction statements. Statements pass through ExecuteSQL(), which rewrites or refuses
// those with a carriage return the sqlite3 shell would lose, and rows pass through InsertRecord(),
// which spells each value as a literal. Both end in the one FOutput block, so it must exist before
// anything is written and be flushed at the end. ExportToFile() wraps the run in a QSaveFile, so
// that a failed or aborted export leaves no half-written target.
const char *const LineBreak = "\r\n";

// Strict UTF-8 without NUL: such text survives a trip through a text file and
// any reader that decodes it. Anything else is written by its bytes.
bool PlainUtf8(const unsigned char *AText, int ASize)
{
    // No step here advances i for the loop: each branch moves it past one whole character, so i
    // always stands on a lead byte. Empty text falls through and counts as plain.
    for (int i = 0; i < ASize;) {
        const unsigned char c = AText[i];
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        // The lead byte's high bits give the length and its low bits start the code. For C3 A9 the
        // length is 2 and the code starts at 3; the second byte makes it (3 << 6) | 0x29 = 0xE9. A
        // continuation byte in lead position matches none of the masks and fails.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text is refused without reading past ASize.
        if (i + length > ASize) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((AText[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (AText[i + k] & 0x3F);
        }
        // The smallest code that needs this many bytes. C0 AF decodes to 0x2F, which is below 0x80
        // and so an overlong form: a reader that decodes it would refuse or change it. Surrogates
        // and codes above 0x10FFFF are refused for the same reason.
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Writes two digits per byte straight into the space Room() hands out, so TOut may be TOutput or
// TLine. A size of zero writes nothing and never touches ABytes, which may then be null.
template <class TOut> void AppendHex(TOut &AOut, const unsigned char *ABytes, qsizetype ASize)
{
    static const char digits[] = "0123456789ABCDEF";
    // In pieces that fit the output's block: a blob of any size passes.
    constexpr qsizetype Piece = 64 * 1024;
    while (ASize > 0) {
        const qsizetype count = std::min(ASize, Piece);
        // A full piece of 65536 bytes asks for 131072 characters, well below TOutput::Capacity.
        // Raising Piece above half of that capacity would break the precondition of Room().
        char *out = AOut.Room(2 * count);
        for (qsizetype i = 0; i < count; ++i) {
            *out++ = digits[ABytes[i] >> 4];
            *out++ = digits[ABytes[i] & 0x0F];
        }
        AOut.Commit(2 * count);
        ABytes += count;
        ASize -= count;
    }
}

// AText between single quotes, each quote doubled; ACarriageReturn, unless
// '\0', stands in for every CR.
template <class TOut> void AppendQuoted(TOut &AOut, const char *AText, qsizetype ASize, char ACarriageReturn)
{
    AOut.Append('\'');
    const char *start = AText;
    const char *end = AText + ASize;
    for (;;) {
        // Each pass copies up to and including the next quote, and the second quote is added
        // below. For it's the passes write it' then ' then s, which gives 'it''s' with the outer
        // quotes.
        const char *quote = static_cast<const char *>(memchr(start, '\'', size_t(end - start)));
        const char *stop = quote ? quote + 1 : end;
        if (ACarriageReturn == '\0') {
            AOut.Append(start, stop - start);
        } else {
            for (const char *at = start; at < stop;) {
                const char *cr = static_cast<const char *>(memchr(at, '\r', size_t(stop - at)));
                const char *piece = cr ? cr : stop;
                AOut.Append(at, piece - at);
                if (cr) {
                    AOut.Append(ACarriageReturn);
                }
                at = cr ? cr + 1 : stop;
            }
        }
        if (!quote) {
            break;
        }
        AOut.Append('\'');
        start = stop;
    }
    AOut.Append('\'');
}

// A control character the text does not hold, to stand in for its CRs; '\0' when it holds them all.
char AbsentControlCharacter(const unsigned char *AText, qsizetype ASize)
{
    // One bit per control character found: bits 1 to 31 for the characters of those codes, and bit
    // 32 for 0x7F, which has no place of its own below 0x20. One pass over the text then answers
    // for all candidates.
    std::uint64_t seen = 0;
    for (qsizetype i = 0; i < ASize; ++i) {
        if (AText[i] < 0x20) {
            seen |= std::uint64_t(1) << AText[i];
        } else if (AText[i] == 0x7F) {
            seen |= std::uint64_t(1) << 0x20;
        }
    }
    // Candidates are tried from 1 upwards, with 0x7F last. Tab, line feed and CR are passed over
    // even when absent, since they are the characters a line reader may treat specially.
    for (int c = 1; c <= 0x20; ++c) {
        if (c != '\t' && c != '\n' && c != '\r' && (seen & (std::uint64_t(1) << c)) == 0) {
            return c == 0x20 ? char(0x7F) : char(c);
        }
    }
    return '\0';
}

// The fallback for text that cannot stand between quotes. It costs two characters per byte but
// puts only ASCII in the script, so neither the script's encoding nor a line reader can alter it.
template <class TOut> void AppendCastHex(TOut &AOut, const unsigned char *AText, qsizetype ASize)
{
    AOut.Append("CAST(X'", 7);
    AppendHex(AOut, AText, ASize);
    AOut.Append("' AS TEXT)", 10);
}

// The literal that gives back the column's value in its storage class.
template <class TOut> void AppendLiteral(TOut &AOut, TSQLite3Driver &ADriver, sqlite3_stmt *AStatement, int AColumn)
{
    // Large enough for both uses of std::to_chars below: a 64-bit integer takes at most 20
    // characters and the shortest form of a double at most 24, so the error code needs no check.
    char number[32];
    // The type is read before any of the value getters, because SQLite may convert the value in
    // place when it is asked for in another form, and the type is then no longer defined.
    switch (ADriver.sqlite3_column_type(AStatement, AColumn)) {
    case SQLITE_INTEGER: {
        const auto result =
            std::to_chars(number, number + sizeof number, qint64(ADriver.sqlite3_column_int64(AStatement, AColumn)));
        AOut.Append(number, result.ptr - number);
        break;
    }
    case SQLITE_FLOAT: {
        const double value = ADriver.sqlite3_column_double(AStatement, AColumn);
        // SQL has no literal for infinity. 1e999 lies beyond the range of a double, so SQLite
        // reads it back as infinity.
        if (std::isinf(value)) {
            AOut.Append(value < 0 ? "-1e999" : "1e999", value < 0 ? 6 : 5);
            break;
        }
        // The shortest text that reads back as the same double, kept REAL.
        const auto result = std::to_chars(number, number + sizeof number, value);
        const qsizetype length = result.ptr - number;
        AOut.Append(number, length);
        // std::to_chars writes 5.0 as 5, which would read back as an INTEGER in a column without
        // affinity. The suffix makes it 5.0; 0.25 and 1e+30 already show that they are REAL and
        // stay as they are.
        if (std::string_view(number, size_t(length)).find_first_of(".e") == std::string_view::npos) {
            AOut.Append(".0", 2);
        }
        break;
    }
    case SQLITE_TEXT: {
        const auto *text = ADriver.sqlite3_column_text(AStatement, AColumn);
        // Asked after sqlite3_column_text(), which may convert the value to UTF-8: the size has to
        // be that of the converted text.
        const int size = ADriver.sqlite3_column_bytes(AStatement, AColumn);
        if (!PlainUtf8(text, size)) {
            AppendCastHex(AOut, text, size);
            break;
        }
        const char *chars = reinterpret_cast<const char *>(text);
        // The common case: without a CR, the text is written as a plain quoted literal. Line feeds
        // may stay inside it.
        if (!memchr(chars, '\r', size_t(size))) {
            AppendQuoted(AOut, chars, size, '\0');
            break;
        }
        // A line reader may drop the CR before a line feed (the sqlite3 shell
        // does): the text says where its CRs go through a character it lacks.
        const char marker = AbsentControlCharacter(text, size);
        if (marker == '\0') {
            AppendCastHex(AOut, text, size);
            break;
        }
        // For a text of a, CR, b the marker is character 1, and the literal becomes
        // replace('a?b',char(1),char(13)), with the character itself where the question mark
        // stands. As the text lacks the marker, replace() touches nothing but the former CRs.
        AOut.Append("replace(", 8);
        AppendQuoted(AOut, chars, size, marker);
        const auto result = std::to_chars(number, number + sizeof number, int(static_cast<unsigned char>(marker)));
        AOut.Append(",char(", 6);
        AOut.Append(number, result.ptr - number);
        AOut.Append("),char(13))", 11);
        break;
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const unsigned char *>(ADriver.sqlite3_column_blob(AStatement, AColumn));
        AOut.Append("X'", 2);
        AppendHex(AOut, bytes, ADriver.sqlite3_column_bytes(AStatement, AColumn));
        AOut.Append('\'');
        break;
    }
    // SQLITE_NULL is the one storage class left after the four cases above.
    default:
        AOut.Append("NULL", 4);
        break;
    }
}

// A control character AText lacks (tab, line feed and CR aside), to stand in for its CRs; none when it holds them all.
std::optional<QChar> AbsentControlCharacter(const QString &AText)
{
    // The same candidates in the same order as the byte version, but searched for one by one.
    // Statements are short beside column values, so the repeated search costs little.
    for (char16_t c = 1; c <= 0x20; ++c) {
        const char16_t candidate = c == 0x20 ? char16_t(0x7F) : c;
        if (candidate != u'\t' && candidate != u'\n' && candidate != u'\r' && !AText.contains(QChar(candidate))) {
            return QChar(candidate);
        }
    }
    return std::nullopt;
}

// Leaves CRs as they are, so a caller that writes the result to the script has to replace or
// refuse them itself.
QString TextLiteral(const QString &AText)
{
    return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// A statement as the sqlite3 shell reads it back as written, or why it
// cannot be written so. The shell drops the CR of every CR LF: in white space
// and comments that changes nothing; a text literal in an expression keeps its
// CRs as values do, through replace() with a control character it lacks; a
// name, or a literal anywhere else, has no such form.
struct TShellSafe {
    QString SQL;
    // Empty when SQL can be used; otherwise the reason, worded so that it can be shown to the
    // user, and SQL is empty.
    QString Refusal;
};

// Walks the text token by token, copying all of it except the string literals that hold a CR.
// Those become replace() calls, and the result is parsed again to see that an expression was
// allowed there. The caller must look at Refusal before it uses SQL.
TShellSafe ShellSafeStatement(const QString &ASQL)
{
    if (!ASQL.contains(QLatin1Char('\r'))) {
        return {ASQL, {}};
    }
    QString out;
    bool rewritten = false;
    const qsizetype size = ASQL.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = ASQL.at(i);
        const QChar next = i + 1 < size ? ASQL.at(i + 1) : QChar();
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            // A literal or a quoted name; a doubled quote stands for one.
            const QChar close = c == u'[' ? QChar(u']') : c;
            QString text;
            // Collects the content with doubled quotes reduced to one, since the test for a CR,
            // the marker and the new literal all need the real text. Brackets have no doubled
            // form, so the first ] closes the name. If no closing quote follows, j stops at the
            // end and the token is the rest of the text.
            qsizetype j = i + 1;
            for (; j < size; ++j) {
                if (ASQL.at(j) != close) {
                    text += ASQL.at(j);
                } else if (close != u']' && j + 1 < size && ASQL.at(j + 1) == close) {
                    text += close;
                    ++j;
                } else {
                    break;
                }
            }
            const QString token = ASQL.mid(i, j + 1 - i);
            i = j + 1;
            if (!text.contains(QLatin1Char('\r'))) {
                out += token;
                continue;
            }
            // Only single quotes can make a string that replace() may rebuild. A name has to be
            // written literally, so one with a CR refuses the whole statement.
            if (c != u'\'') {
                return {{},
                        QStringLiteral("the name %1 holds a carriage return, which the sqlite3 shell would not "
                                       "read back")
                            .arg(token)};
            }
            const std::optional<QChar> marker = AbsentControlCharacter(text);
            if (!marker) {
                return {{}, QStringLiteral("a text of it holds every control character")};
            }
            // The outer parentheses are needed where SQLite takes an expression only in
            // parentheses, as after DEFAULT: DEFAULT 'x' becomes DEFAULT (replace(...)). The
            // arguments are filled in by a single arg() call, so a %2 inside the user's text is
            // not taken for a placeholder.
            out += QStringLiteral("(replace(%1, char(%2), char(13)))")
                       .arg(TextLiteral(QString(text).replace(QLatin1Char('\r'), *marker)),
                            QString::number(marker->unicode()));
            rewritten = true;
            continue;
        }
        qsizetype end = i + 1;
        // Comments are copied whole so that a quote inside one, as in "-- don't", does not open a
        // literal and swallow the code after it.
        if (c == u'-' && next == u'-') {
            end = ASQL.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? size : end + 1;
        } else if (c == u'/' && next == u'*') {
            end = ASQL.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? size : end + 2;
        }
        out += QStringView(ASQL).mid(i, end - i);
        i = end;
    }
    // The CRs were all in white space or comments, so the text is unchanged and needs no parsing.
    if (!rewritten) {
        return {out, {}};
    }
    // The rewritten text must be the same statement: a literal where only a
    // literal may stand (a module argument, a name written as a string, an
    // alias) is no expression, and replace() there is refused or, in a
    // module's arguments, taken as other text.
    const std::unique_ptr<TSQLStmt> statement = TryParseSQLStatement(out);
    // A null result means that the text did not parse. The original has to parse too, or a
    // successful parse of the rewritten text would say nothing about the two being the same
    // statement. Virtual tables are refused outright, since their arguments are passed to the
    // module as text and parse in either form.
    if (!statement || statement->SQLCommand() == TSQLCommand::scCreateVirtualTable || !TryParseSQLStatement(ASQL)) {
        return {{},
                QStringLiteral("a text of it holds a carriage return where the sqlite3 shell would not read it "
                               "back")};
    }
    // An index serves the queries whose expressions are its own: rewritten, it would serve none.
    if (statement->SQLCommand() == TSQLCommand::scCreateIndex) {
        return {{},
                QStringLiteral("a text of its expression holds a carriage return, which the sqlite3 shell would not "
                               "read back")};
    }
    return {out, {}};
}

} // namespace

// Bytes on their way to the stream: one block, allocated once, filled in
// place and written out whole when the next piece does not fit. What it holds
// is never moved and the block never grows; a piece larger than the block
// goes to the stream directly.
class TSQLiteToSQLiteScript::TOutput {
public:
    // In bytes, 1048576. It also limits what Room() may be asked for.
    static constexpr qsizetype Capacity = 1 << 20;

    explicit TOutput(QIODevice &AStream) : FStream(AStream), FData(std::make_unique<char[]>(size_t(Capacity))) {}

    // Keeps the order of the bytes: what is already in the block goes out before a piece that does
    // not fit. With 1000000 bytes used, 48576 are free, so a piece of 60000 first empties the
    // block and is then copied to its start.
    void Append(const char *AData, qsizetype ASize)
    {
        if (ASize > Capacity - FUsed) {
            Flush();
            if (ASize > Capacity) {
                Write(AData, ASize);
                return;
            }
        }
        std::memcpy(FData.get() + FUsed, AData, size_t(ASize));
        FUsed += ASize;
    }
    void Append(char AChar)
    {
        if (FUsed == Capacity) {
            Flush();
        }
        FData[size_t(FUsed++)] = AChar;
    }
    // Room for ASize bytes (at most Capacity) to be written and then committed.
    char *Room(qsizetype ASize)
    {
        Q_ASSERT_X(ASize <= Capacity, "TSQLiteToSQLiteScript::TOutput::Room", "a piece larger than the block");
        if (ASize > Capacity - FUsed) {
            Flush();
        }
        return FData.get() + FUsed;
    }
    void Commit(qsizetype ASize) { FUsed += ASize; }
    // Has to be called once after the last piece: the class has no destructor that writes out what
    // is left.
    void Flush()
    {
        if (FUsed > 0) {
            // The count is reset before the write, so if Write() throws, a later flush does not
            // send the same bytes again. RunScript() relies on this when it closes a script after
            // an error.
            const qsizetype used = std::exchange(FUsed, 0);
            Write(FData.get(), used);
        }
    }

private:
    void Write(const char *AData, qsizetype ASize)
    {
        // One retry is made for a short write. A negative result, or a second write that is short
        // as well, leaves the total different from ASize and throws with the stream's own message.
        qint64 written = FStream.write(AData, ASize);
        if (written >= 0 && written < ASize) {
            // A short write (a disk that filled midway) carries no error of
            // its own: writing the rest fails with the system's reason.
            const qint64 more = FStream.write(AData + written, ASize - written);
            written = more < 0 ? -1 : written + more;
        }
        if (written != ASize) {
            throw EInOutError(QStringLiteral("The script could not be written: %1").arg(FStream.errorString()));
        }
    }

    // Not owned: the stream has to outlive this object's last write.
    QIODevice &FStream;
    std::unique_ptr<char[]> FData;
    // Bytes filled so far, from 0 to Capacity. The free space is computed as Capacity - FUsed,
    // which therefore never goes negative.
    qsizetype FUsed = 0;
};

// A row's line being built for a script that is not UTF-8: converted whole
// once it is complete. Its storage is kept from row to row.
class TSQLiteToSQLiteScript::TLine {
public:
    void Append(const char *AData, qsizetype ASize) { FText.append(AData, size_t(ASize)); }
    void Append(char AChar) { FText.push_back(AChar); }
    // Offers the same calls as TOutput, so the literal templates can write to either. The string
    // is grown first and Commit() cuts it back to what was really written; an Append() in between
    // may move the storage and void the pointer.
    char *Room(qsizetype ASize)
    {
        FRoomAt = FText.size();
        FText.resize(FRoomAt + size_t(ASize));
        return FText.data() + FRoomAt;
    }
    void Commit(qsizetype ASize) { FText.resize(FRoomAt + size_t(ASize)); }
    void Clear() { FText.clear(); }
    const std::string &Text() const { return FText; }

private:
    std::string FText;
    // Where the space last handed out by Room() begins; Commit() counts from here.
    size_t FRoomAt = 0;
};

TSQLiteToSQLiteScriptOptions::TSQLiteToSQLiteScriptOptions(QObject *AParent) : TSQLiteToSQLiteOptions(AParent) {}

TSQLiteToSQLiteScriptOptions::~TSQLiteToSQLiteScriptOptions() = default;

TSQLiteToSQLiteScript::TSQLiteToSQLiteScript() : TSQLiteToSQLite(std::make_unique<TSQLiteToSQLiteScriptOptions>()) {}

TSQLiteToSQLiteScript::~TSQLiteToSQLiteScript() = default;

const QMetaObject *TSQLiteToSQLiteScript::DestClass() const
{
    return &QIODevice::staticMetaObject;
}

// The cast relies on the constructor, which hands the base class a TSQLiteToSQLiteScriptOptions.
TSQLiteToSQLiteScriptOptions &TSQLiteToSQLiteScript::Options() const
{
    return static_cast<TSQLiteToSQLiteScriptOptions &>(TSQLiteToSQLite::Options());
}

// The cast is unchecked, so the destination has to be a QIODevice, the class that DestClass()
// names.
QIODevice *TSQLiteToSQLiteScript::DestStream() const
{
    return static_cast<QIODevice *>(Dest());
}

void TSQLiteToSQLiteScript::SetDestStream(QIODevice *AValue)
{
    SetDest(AValue);
}

QString TSQLiteToSQLiteScript::CommentSafe(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1String("*/"), QLatin1String("* /"));
    // Done before the loop, so that a CR LF gives one space and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029)) {
            c = u' ';
        }
    }
    return text;
}

// Lets SQLite judge whether the statement already ends with a semicolon of its own, since one
// inside a literal, a comment or a trigger body does not count. "CREATE TABLE t(a) -- x" fails
// both tests, so its semicolon goes on a new line, outside the comment.
QString TSQLiteToSQLiteScript::Terminated(const QString &ASQL)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const QByteArray text = ASQL.toUtf8();
    if (driver.sqlite3_complete(text.constData())) {
        return ASQL;
    }
    // A ";" after a trailing "--" comment would be part of the comment.
    if (driver.sqlite3_complete((text + ';').constData())) {
        return ASQL + QLatin1Char(';');
    }
    return ASQL + QLatin1String("\r\n;");
}

// The way into the output for everything except UTF-8 rows, which InsertRecord() writes to FOutput
// directly. The bytes must already be in the script's encoding, and FOutput exists only once
// RunScript() has made it.
void TSQLiteToSQLiteScript::WriteBytes(const QByteArray &ABytes)
{
    FOutput->Append(ABytes.constData(), ABytes.size());
}

void TSQLiteToSQLiteScript::Flush()
{
    FOutput->Flush();
}

// Converts the text or throws; nothing is written with characters lost. The proof is a round trip:
// the bytes are decoded again and compared with the text.
QByteArray TSQLiteToSQLiteScript::Encoded(const QString &AText)
{
    const TEncoding &encoding = *Options().Encoding();
    QByteArray bytes = encoding.GetBytes(AText);
    const bool plain = std::all_of(AText.begin(), AText.end(), [](QChar AChar) { return AChar.unicode() < 0x80; });
    // ASCII text and the UTF-16 and UTF-32 encodings skip the round trip, as those can hold every
    // Unicode character.
    if (plain || encoding.CodePage() == TEncoding::CP_UTF16LE || encoding.CodePage() == TEncoding::CP_UTF16BE ||
        encoding.IsUTF32() || encoding.GetString(bytes) == AText) {
        return bytes;
    }
    // A character the encoding cannot hold would be written as "?": refuse instead.
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const qsizetype length = AText.at(i).isHighSurrogate() && i + 1 < AText.size() ? 2 : 1;
        const QString character = AText.mid(i, length);
        if (encoding.GetString(encoding.GetBytes(character)) != character) {
            const char32_t code =
                length == 2 ? QChar::surrogateToUcs4(AText.at(i), AText.at(i + 1)) : AText.at(i).unicode();
            FUnencodableText = QStringLiteral("The character \"%1\" (U+%2) cannot be written in %3.")
                                   .arg(character)
                                   .arg(uint(code), 4, 16, QLatin1Char('0'))
                                   .arg(QString::fromLatin1(encoding.Name()));
            break;
        }
        i += length - 1;
    }
    // Covers a text that fails as a whole although each of its characters passes alone.
    if (FUnencodableText.isEmpty()) {
        FUnencodableText =
            QStringLiteral("The text cannot be written in %1.").arg(QString::fromLatin1(encoding.Name()));
    }
    throw EInOutError(FUnencodableText);
}

void TSQLiteToSQLiteScript::WriteText(const QString &AText)
{
    if (!AText.isEmpty()) {
        WriteBytes(FUtf8 ? AText.toUtf8() : Encoded(AText));
    }
}

void TSQLiteToSQLiteScript::WriteLine(const QString &AText)
{
    WriteText(AText + QLatin1String(LineBreak));
}

// Writes nothing at all when comments are switched off, not even an empty line.
void TSQLiteToSQLiteScript::WriteComment(const QString &AText)
{
    if (Options().IncludeComments()) {
        WriteLine(QStringLiteral("/* ") + CommentSafe(AText) + QStringLiteral(" */"));
    }
}

// The blank line comes out in any case, so sections stay apart in a script without comments.
void TSQLiteToSQLiteScript::WriteSection(const QString &AComment)
{
    WriteLine(QString());
    WriteComment(AComment);
}

// The statement is written, not run. A refusal is thrown as ENotCarried before any of the
// statement reaches the output.
void TSQLiteToSQLiteScript::ExecuteSQL(const QString &ASQL)
{
    const TShellSafe safe = ShellSafeStatement(ASQL);
    if (!safe.Refusal.isEmpty()) {
        throw ENotCarried(safe.Refusal);
    }
    WriteLine(Terminated(safe.SQL));
}

// Writes the virtual table as a row of sqlite_master and then fills its shadow tables one by one,
// instead of issuing CREATE VIRTUAL TABLE, with which the module would set up its own storage. All
// texts are prepared first, so a shadow table that cannot be read or a refusal leaves nothing of
// this table in the script.
void TSQLiteToSQLiteScript::CarryContentlessTable(const TSQLiteVirtualTableInfo &ASource,
                                                  const TSQLiteVirtualTableInfo &ADest)
{
    // The schema row holds the table's own text on one line, without a schema in front.
    const QString sql =
        QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2(%3)")
            .arg(QuoteIdentifierAlways(ADest.TableName()), QuoteIdentifierIfNeeded(ADest.ModuleName()),
                 SQLiteMetadata::SplitModuleArguments(ADest.ModuleArguments()).join(QStringLiteral(", ")));
    const QStringList shadows = SourceShadowTables(ASource);
    QStringList shadowSQL;
    for (const QString &shadow : shadows) {
        // The shadow table as the source made it, under its new name.
        const std::unique_ptr<TSQLStmt> parsed = TryParseSQLStatement(SourceDatabase()->QuerySingleValue(
            QStringLiteral("select sql from %1.sqlite_master where type = 'table' and name = %2")
                .arg(QuoteIdentifierAlways(SchemaOrMain(ASource.SchemaName())), TextLiteral(shadow))));
        auto *table = dynamic_cast<TCreateTableStmt *>(parsed.get());
        // The cast gives null both when the text does not parse and when it is some other
        // statement.
        if (!table) {
            throw EDatabaseError(
                QStringLiteral("The shadow table %1 of %2 could not be read.").arg(shadow, ASource.TableName()));
        }
        // The new name is given without a schema, to match the unqualified name used for the rows
        // below.
        table->SetDatabaseName(QString());
        table->SetTableName(QuoteIdentifierAlways(DestShadowTable(ASource, ADest, shadow, false)));
        table->SetIfNotExists(true);
        shadowSQL.append(table->Text());
    }
    // The schema row goes out through WriteLine(), past the check in ExecuteSQL(), so a CR has to
    // be refused here.
    if (sql.contains(QLatin1Char('\r')) || ADest.TableName().contains(QLatin1Char('\r'))) {
        throw ENotCarried(QStringLiteral("its text holds a carriage return, which the sqlite3 shell would not read "
                                         "back"));
    }
    WriteSection(QStringLiteral("Virtual table structure ") + QuoteIdentifierAlways(ADest.TableName()));
    DoLog(QStringLiteral("Create virtual table: ") + ADest.NativeFullTableName());
    // SQLite refuses to insert into sqlite_master unless this is on, and it is switched off again
    // once the rows are written.
    WriteLine(QStringLiteral("PRAGMA writable_schema=ON;"));
    const QString name = TextLiteral(ADest.TableName());
    // The first argument serves both name and tbl_name, which are equal for a table. The root page
    // is 0 because a virtual table has no b-tree of its own.
    WriteLine(QStringLiteral("INSERT INTO sqlite_master(type,name,tbl_name,rootpage,sql)VALUES('table',%1,%1,0,%2);")
                  .arg(name, TextLiteral(sql)));
    DoLog(QStringLiteral("Copy index: ") + ADest.NativeFullTableName());
    for (qsizetype i = 0; i < shadows.size(); ++i) {
        WriteLine(Terminated(shadowSQL.at(i)));
        // Unqualified, as a shell dump has them: the script runner keeps them aside until the table is made.
        CopyShadowRows(Identifiers::MakeRawObjectName(SchemaOrMain(ASource.SchemaName()), shadows.at(i)),
                       DestShadowTable(ASource, ADest, shadows.at(i), false));
    }
    WriteLine(QStringLiteral("PRAGMA writable_schema=OFF;"));
}

// Writes one INSERT per row. The statement has to stand on a row, and its columns have to follow
// the order of FieldNames, as values are taken by position.
void TSQLiteToSQLiteScript::InsertRecord(const TSQLiteSourceRow &ARow, const QString &ADestTableName)
{
    // The part before the values is the same for all rows of a table, so it is kept and rebuilt
    // only when the table or the fields change. RunScript() clears it, since an earlier run may
    // have had other options.
    if (FInsertPrefix.isEmpty() || FInsertTable != ADestTableName || FInsertFields != ARow.FieldNames) {
        FInsertTable = ADestTableName;
        FInsertFields = ARow.FieldNames;
        QString prefix = QStringLiteral("INSERT INTO ") + QuoteObjectName(ADestTableName);
        // A preserved row id forces the column list even when that option is off: without a list,
        // VALUES is matched to the declared columns, and an implicit rowid can be set only by
        // name.
        if (Options().PreserveRowID() || Options().IncludeColumnList()) {
            QStringList names;
            for (const QString &name : ARow.FieldNames) {
                names.append(QuoteIdentifierAlways(name));
            }
            prefix += QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        prefix += QStringLiteral(" VALUES(");
        // Kept as UTF-8 for every script encoding, because a row is first built in UTF-8 and
        // converted as a whole.
        FInsertPrefix = prefix.toUtf8();
    }
    TSQLite3Driver &driver = *ARow.Database->SQLite3Driver();
    const int count = int(ARow.FieldNames.size());
    // Generic so that the same code fills either the output block or FLine. The row 1, 'a' of
    // table t ends up as INSERT INTO "t" VALUES(1, 'a'); with a line break.
    const auto appendRow = [&](auto &AOut) {
        AOut.Append(FInsertPrefix.constData(), FInsertPrefix.size());
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                AOut.Append(", ", 2);
            }
            AppendLiteral(AOut, driver, ARow.Statement, i);
        }
        AOut.Append(");\r\n", 4);
    };
    // UTF-8 rows go into the block with no copy in between; the literals written there have been
    // checked to be valid UTF-8.
    if (FUtf8) {
        appendRow(*FOutput);
        return;
    }
    // Literals are ASCII but for plain UTF-8 text, which another encoding converts.
    FLine->Clear();
    appendRow(*FLine);
    WriteBytes(Encoded(QString::fromUtf8(FLine->Text().data(), qsizetype(FLine->Text().size()))));
}

void TSQLiteToSQLiteScript::TransferDatabaseProperties()
{
    WriteSection(QStringLiteral("Database properties"));
    TSQLiteToSQLite::TransferDatabaseProperties();
}

// The heading depends on the option, but the base class is called either way. The other drop and
// empty methods below work alike.
void TSQLiteToSQLiteScript::EmptyTable(const TSQLiteTableInfo &ATable)
{
    if (Options().EmptyDestination()) {
        WriteSection(QStringLiteral("Empty table ") + QuoteIdentifierAlways(ATable.TableName()));
    }
    TSQLiteToSQLite::EmptyTable(ATable);
}

void TSQLiteToSQLiteScript::DropTable(const TSQLiteTableInfo &ATable)
{
    if (Options().DropDestination()) {
        WriteSection(QStringLiteral("Drop table ") + QuoteIdentifierAlways(ATable.TableName()));
    }
    TSQLiteToSQLite::DropTable(ATable);
}

void TSQLiteToSQLiteScript::CreateTable(const TSQLiteTableInfo &ATable, bool ANoConstraints)
{
    WriteSection(QStringLiteral("Table structure ") + QuoteIdentifierAlways(ATable.TableName()));
    TSQLiteToSQLite::CreateTable(ATable, ANoConstraints);
}

// The count is tested only for the heading, so that a table without triggers gets no empty
// section.
void TSQLiteToSQLiteScript::CreateTableTriggers(const TSQLiteTableInfo &ATable)
{
    if (ATable.Triggers().Count() > 0) {
        WriteSection(QStringLiteral("Table triggers ") + QuoteIdentifierAlways(ATable.TableName()));
    }
    TSQLiteToSQLite::CreateTableTriggers(ATable);
}

void TSQLiteToSQLiteScript::DropView(const TSQLiteViewInfo &AView)
{
    if (Options().DropDestination()) {
        WriteSection(QStringLiteral("Drop view ") + QuoteIdentifierAlways(AView.ViewName()));
    }
    TSQLiteToSQLite::DropView(AView);
}

// Refuses a view whose column names hold a CR before any of it is written. For a column that is
// just a literal with a CR and no alias, the name is the literal's text, and rewriting the literal
// with replace() would rename the column without any error.
void TSQLiteToSQLiteScript::CreateView(const TSQLiteViewInfo &AView)
{
    // A column named after its expression takes its name from the text as written.
    QStringList columns;
    SourceDatabase()->QueryValueList(
        QStringLiteral("select name from pragma_table_info(%1, %2)")
            .arg(TextLiteral(AView.ViewName()), TextLiteral(SchemaOrMain(AView.SchemaName()))),
        columns);
    for (const QString &column : columns) {
        if (column.contains(QLatin1Char('\r'))) {
            throw ENotCarried(QStringLiteral("its column %1 holds a carriage return in its name, which the sqlite3 "
                                             "shell would not read back")
                                  .arg(QuoteIdentifierAlways(column)));
        }
    }
    WriteSection(QStringLiteral("View structure ") + QuoteIdentifierAlways(AView.ViewName()));
    TSQLiteToSQLite::CreateView(AView);
}

void TSQLiteToSQLiteScript::CreateViewTriggers(const TSQLiteViewInfo &AView)
{
    if (AView.Triggers().Count() > 0) {
        WriteSection(QStringLiteral("View triggers ") + QuoteIdentifierAlways(AView.ViewName()));
    }
    TSQLiteToSQLite::CreateViewTriggers(AView);
}

void TSQLiteToSQLiteScript::EmptyVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    if (Options().EmptyDestination()) {
        WriteSection(QStringLiteral("Empty virtual table ") + QuoteIdentifierAlways(AVirtualTable.TableName()));
    }
    TSQLiteToSQLite::EmptyVirtualTable(AVirtualTable);
}

void TSQLiteToSQLiteScript::DropVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    if (Options().DropDestination()) {
        WriteSection(QStringLiteral("Drop virtual table ") + QuoteIdentifierAlways(AVirtualTable.TableName()));
    }
    TSQLiteToSQLite::DropVirtualTable(AVirtualTable);
}

void TSQLiteToSQLiteScript::CreateVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    WriteSection(QStringLiteral("Virtual table structure ") + QuoteIdentifierAlways(AVirtualTable.TableName()));
    TSQLiteToSQLite::CreateVirtualTable(AVirtualTable);
}

void TSQLiteToSQLiteScript::CopyData(const QString &ASourceTableName, const QString &ADestTableName)
{
    WriteLine(QString());
    // The count is queried only when it will be shown, since count(*) has to scan the table.
    if (Options().IncludeComments()) {
        const QString count = SourceDatabase()->QuerySingleValue(QStringLiteral("select count(*) from ") +
                                                                 QuoteObjectName(ASourceTableName));
        WriteComment(QStringLiteral("Table data ") + QuoteObjectName(ADestTableName) +
                     QStringLiteral(" Record count: ") + count);
    }
    TSQLiteToSQLite::CopyData(ASourceTableName, ADestTableName);
}

// Reports an error through DoTransferError() and then rethrows it unless HideExceptions is set.
// With that option on, the event is the only sign of a failure, which is why ExportToFile()
// listens to it.
void TSQLiteToSQLiteScript::Execute()
{
    const bool sorted = SortObjectOptions();
    SetAborted(false);
    try {
        // RunScript() and Encoded() dereference the encoding without a test of their own.
        if (Options().Encoding() == nullptr) {
            throw EAssertionFailed(QStringLiteral("The script's encoding is not set"));
        }
        RunScript(sorted);
    } catch (const std::exception &error) {
        DoTransferError(ErrorMessage(error));
        if (!Options().HideExceptions()) {
            throw;
        }
    }
}

// Sets up fresh output state, writes the script and closes it in one of three ways: committed,
// rolled back after an abort, or rolled back and rethrown after an error.
void TSQLiteToSQLiteScript::RunScript(bool ASorted)
{
    FOutput = std::make_unique<TOutput>(*DestStream());
    FLine = std::make_unique<TLine>();
    FInsertPrefix.clear();
    FUnencodableText.clear();
    const TEncoding &encoding = *Options().Encoding();
    // Set before the first text is written, because WriteText() and InsertRecord() choose their
    // path by it.
    FUtf8 = encoding.CodePage() == TEncoding::CP_UTF8;
    if (Options().WriteEncodingPreamble()) {
        // A byte order mark counts only as the very first bytes of the stream, so nothing may be
        // written before it.
        WriteBytes(encoding.GetPreamble());
    }
    WriteComment(QStringLiteral("Disable foreign keys"));
    DisableForeignKeys();
    if (Options().UseTransaction()) {
        WriteSection(QStringLiteral("Begin transaction"));
        ExecuteSQL(GetBeginSQL());
    }
    // An unfinished script never commits: whatever of it runs is undone.
    const auto closeIncomplete = [&] {
        if (Options().UseTransaction()) {
            WriteSection(QStringLiteral("Roll back: the script is incomplete"));
            ExecuteSQL(QStringLiteral("ROLLBACK"));
        }
        // Written with WriteLine() so that the mark appears even when comments are switched off.
        WriteLine(QStringLiteral("-- This script is incomplete: the export did not finish."));
        WriteSection(QStringLiteral("Enable foreign keys"));
        EnableForeignKeys();
        Flush();
    };
    try {
        TransferObjects(ASorted);
    } catch (...) {
        // The closing lines may fail for the same reason as the export, for instance on a full
        // disk. Their error is swallowed here, and the throw below then passes on the one caught
        // outside.
        try {
            closeIncomplete();
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    // An abort comes back from TransferObjects() without an exception, so it has to be asked for.
    // The summary and the completion event below follow an abort too, but not an error.
    if (Aborted()) {
        closeIncomplete();
    } else {
        if (Options().UseTransaction()) {
            WriteSection(QStringLiteral("Commit transaction"));
            ExecuteSQL(GetCommitSQL());
        }
        WriteSection(QStringLiteral("Enable foreign keys"));
        EnableForeignKeys();
        Flush();
    }
    LogSkippedSummary();
    DoTransferComplete();
}

// Returns true only when the complete script has taken its place under AFileName. Failures found
// here are reported like those in Execute(): first the event, then an exception or, with
// HideExceptions, false.
bool TSQLiteToSQLiteScript::ExportToFile(const QString &AFileName)
{
    const auto fail = [&](const QString &AMessage) {
        DoTransferError(AMessage);
        if (!Options().HideExceptions()) {
            throw EInOutError(AMessage);
        }
        return false;
    };
    // Tested before the file is opened, as committing the script would replace the source database
    // or a file that belongs to it.
    if (SourceDatabase() && FileIdentity::IsFileOrCompanion(AFileName, SourceDatabase()->FileName())) {
        return fail(
            QStringLiteral("The script cannot be written over the database it is exported from: %1").arg(AFileName));
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so an existing file
    // keeps its content until the export has succeeded.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    SetDestStream(&file);
    bool failed = false;
    const TTransferErrorEvent outer = OnTransferError;
    // Notes that an error was reported, since Execute() may swallow the exception, and passes it
    // on to the handler that was set before.
    OnTransferError = [&](TDataMigrationService *ASender, const QString &AError) {
        failed = true;
        if (outer) {
            outer(ASender, AError);
        }
    };
    // Puts the former handler back on every way out, including an exception from Execute(). The
    // temporary handler refers to local variables and must not outlive this call.
    struct TRestore {
        TSQLiteToSQLiteScript &Service;
        TTransferErrorEvent Handler;
        ~TRestore() { Service.OnTransferError = std::move(Handler); }
    } restore{*this, outer};
    Execute();
    // An aborted run ends without an error event, so both have to be tested before the file may be
    // committed.
    if (failed || Aborted()) {
        file.cancelWriting();
        return false;
    }
    // The last of the file's own buffer is written here, and a full disk found
    // at that point is named as the system names it.
    errno = 0;
    if (!file.flush() || !file.commit()) {
        const int reason = errno;
        QString why = file.errorString();
        // The system's text is used only when Qt has none of its own to give.
        if (reason != 0 && (why.isEmpty() || why == QLatin1String("Unknown error"))) {
            why = QString::fromLocal8Bit(std::strerror(reason));
        }
        file.cancelWriting();
        return fail(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, why));
    }
    return true;
}
