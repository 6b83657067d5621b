// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/CutLines.h"

#include "editing/Korrin.RichEdit.h"

#include "system/Utf8Bytes.h"

#include <algorithm>

namespace {

// A line of 64 KB costs the editor control about 30 ms a key on a desktop of
// today (100 KB about 45 ms, 1 MB half a second, 50 MB tens of seconds): the
// limit leaves room for a machine three times slower to stay under 100 ms.
constexpr qsizetype DefaultLimit = 64 * 1024;
qsizetype GLimit = DefaultLimit;
// A cut line's display lines are about this long, the width of an editor at its first size.
constexpr qsizetype DisplayLineBytes = 80;

bool IsLineEnd(char AChar)
{
    return AChar == '\n' || AChar == '\r';
}

// Where a display line that reaches AFrom may end: before an ASCII character
// (which always starts a character of its own), or at the latest before the
// next start of a UTF-8 sequence a display line further on; at most AEnd.
qsizetype CutPoint(const char *AData, qsizetype AFrom, qsizetype AEnd)
{
    const qsizetype latest = std::min(AFrom + DisplayLineBytes, AEnd);
    for (qsizetype at = AFrom; at < latest; ++at) {
        if (uchar(AData[at]) < 0x80) {
            return at;
        }
    }
    qsizetype at = latest;
    while (at < AEnd && (uchar(AData[at]) & 0xC0) == 0x80) {
        ++at;
    }
    return at;
}

} // namespace

qsizetype TCutLines::Limit()
{
    return GLimit;
}

void TCutLines::SetLimit(qsizetype ABytes)
{
    GLimit = ABytes > 0 ? ABytes : DefaultLimit;
}

bool TCutLines::Needed(QByteArrayView AText)
{
    return AText.size() > GLimit && LongestLine(AText) > GLimit;
}

qsizetype TCutLines::LongestLine(QByteArrayView AText)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    const qsizetype size = AText.size();
    for (qsizetype at = 0; at < size; ++at) {
        if (IsLineEnd(AText[at])) {
            longest = std::max(longest, at - start);
            start = at + 1;
        }
    }
    return std::max(longest, size - start);
}

void TCutLines::Clear()
{
    FValue.clear();
    FDisplay.clear();
    FDisplayLineOf.clear();
    FDisplayColumnOf.clear();
    FAddedBreaks.clear();
    FCharCount = 0;
}

void TCutLines::Build(const QByteArray &AValue)
{
    Clear();
    FValue = AValue;
    const char *data = FValue.constData();
    const qsizetype size = FValue.size();
    FDisplay.reserve(size + size / DisplayLineBytes * 2 + 16);
    int line = 0;
    qsizetype at = 0;
    while (at < size) {
        qsizetype end = at;
        while (end < size && !IsLineEnd(data[end])) {
            ++end;
        }
        qsizetype next = end;
        if (next < size) {
            next += data[next] == '\r' && next + 1 < size && data[next + 1] == '\n' ? 2 : 1;
        }
        const bool longLine = end - at > GLimit;
        qint64 column = 0;
        for (qsizetype from = at;;) {
            const qsizetype cut =
                longLine && end - from > DisplayLineBytes ? CutPoint(data, from + DisplayLineBytes, end) : end;
            FDisplayLineOf.push_back(line);
            FDisplayColumnOf.push_back(column);
            column += RichEdits::CharCount(data + from, cut - from);
            FDisplay.append(data + from, cut - from);
            if (cut == end) {
                break;
            }
            // Only the display has this break; the value has none.
            FAddedBreaks.push_back(FDisplay.size());
            FDisplay.append('\n');
            from = cut;
        }
        FDisplay.append(data + end, next - end);
        at = next;
        ++line;
    }
    if (size == 0 || IsLineEnd(data[size - 1])) {
        FDisplayLineOf.push_back(line);
        FDisplayColumnOf.push_back(0);
    }
    FCharCount = RichEdits::CharCount(data, size);
}

QPoint TCutLines::ValueCaret(int ADisplayLine, qint64 AColumn) const
{
    if (ADisplayLine < 0 || std::size_t(ADisplayLine) >= FDisplayLineOf.size()) {
        return QPoint(int(AColumn), ADisplayLine);
    }
    return QPoint(int(AColumn + FDisplayColumnOf[std::size_t(ADisplayLine)]),
                  FDisplayLineOf[std::size_t(ADisplayLine)]);
}

qsizetype TCutLines::ValuePosition(qsizetype ADisplayPosition) const
{
    const auto before = std::lower_bound(FAddedBreaks.begin(), FAddedBreaks.end(), ADisplayPosition);
    return ADisplayPosition - (before - FAddedBreaks.begin());
}

QByteArray TCutLines::ValueBytes(qsizetype ADisplayStart, qsizetype ADisplayEnd) const
{
    const qsizetype start = ValuePosition(std::clamp<qsizetype>(ADisplayStart, 0, FDisplay.size()));
    const qsizetype end = ValuePosition(std::clamp<qsizetype>(ADisplayEnd, 0, FDisplay.size()));
    return end > start ? FValue.mid(start, end - start) : QByteArray();
}

namespace CutLines {

void PutBytes(QMimeData &AMime, const QByteArray &ABytes)
{
    AMime.setText(Utf8Bytes::Decode(ABytes));
    // Set after the text, so this is what other programs get for UTF-8 text.
    AMime.setData(QStringLiteral("text/plain;charset=utf-8"), ABytes);
}

QByteArray Replaced(const QByteArray &AText, qsizetype AStart, qsizetype AEnd, const QByteArray &ABytes)
{
    const qsizetype start = std::clamp<qsizetype>(AStart, 0, AText.size());
    const qsizetype end = std::clamp<qsizetype>(AEnd, start, AText.size());
    QByteArray result;
    result.reserve(AText.size() - (end - start) + ABytes.size());
    result.append(AText.constData(), start);
    result.append(ABytes);
    result.append(AText.constData() + end, AText.size() - end);
    return result;
}

QByteArray TextBytes(const QsciScintillaBase &AEditor)
{
    QByteArray bytes;
    RichEdits::CopyText(AEditor, bytes);
    return bytes;
}

void SetTextBytes(QsciScintillaBase &AEditor, const QByteArray &ABytes)
{
    const bool readOnly = AEditor.SendScintilla(QsciScintillaBase::SCI_GETREADONLY) != 0;
    AEditor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 0L);
    AEditor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
    AEditor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    AEditor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, uintptr_t(ABytes.size()), ABytes.constData());
    AEditor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1L);
    AEditor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    AEditor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    AEditor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, readOnly ? 1L : 0L);
}

bool MakesLongLine(const QsciScintillaBase &AEditor, const QByteArray &ABytes, long AStart, long AEnd)
{
    // The lines the text joins: from the start of the first to the end of the last.
    const long lineStart =
        AEditor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                              AEditor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, AStart));
    const long lineEnd = AEditor.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION,
                                               AEditor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, AEnd));
    if (AStart - lineStart + ABytes.size() + (lineEnd - AEnd) <= TCutLines::Limit()) {
        return false;
    }
    const auto range = [&AEditor](long AFrom, long ATo) {
        // The control writes a NUL after the range.
        QByteArray bytes(ATo - AFrom + 1, Qt::Uninitialized);
        AEditor.SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, AFrom, ATo, bytes.data());
        bytes.chop(1);
        return bytes;
    };
    const QByteArray joined = range(lineStart, AStart) + ABytes + range(AEnd, lineEnd);
    return TCutLines::LongestLine(joined) > TCutLines::Limit();
}

} // namespace CutLines
