// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.Tools.h"

#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.TextBuffers.h"
#include "system/NumberFormat.h"

#include <QFile>
#include <QLocale>

#include <cmath>

namespace {

thread_local qint64 GScriptSplitChars = 0;

bool IsWhiteSpace(QChar AChar)
{
    return AChar == u'\t' || AChar == u'\n' || AChar == u'\r' || AChar == u' ';
}

// The first word of a statement, past blanks and comments: only a statement whose
// first word is BEGIN can be one, so the grammar parser sees no other.
QStringView FirstWord(QStringView AText)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n) {
        if (AText[i].isSpace()) {
            ++i;
        } else if (AText[i] == u'-' && i + 1 < n && AText[i + 1] == u'-') {
            while (i < n && AText[i] != u'\n') {
                ++i;
            }
        } else if (AText[i] == u'/' && i + 1 < n && AText[i + 1] == u'*') {
            const qsizetype close = AText.indexOf(u"*/", i + 2);
            i = close < 0 ? n : close + 2;
        } else {
            break;
        }
    }
    const qsizetype start = i;
    while (i < n && (AText[i].isLetterOrNumber() || AText[i] == u'_')) {
        ++i;
    }
    return AText.mid(start, i - start);
}

bool IsBeginStatement(QStringView AStatement)
{
    if (FirstWord(AStatement).compare(u"BEGIN", Qt::CaseInsensitive) != 0) {
        return false;
    }
    return TSQLiteParser::GetParser(AStatement.toString())->SQLCommand() == TSQLCommand::scBegin;
}

std::unique_ptr<TEncoding> ScriptEncoding(QFile &AFile, const QString &AFileName, const TEncoding *AEncoding)
{
    const QByteArray head = AFile.peek(4);
    const int preamble = TEncoding::CodePageOfPreamble(head.constData(), head.size());
    if (preamble > 0) {
        if (auto encoding = TEncoding::Create(preamble)) {
            return encoding;
        }
    }
    if (AEncoding) {
        return AEncoding->Clone();
    }
    return DetectFileEncoding(AFileName);
}

} // namespace

bool PosIgnoringWhitespace(const QString &AText, const QString &ASub, int AStartPos, int &AMappedPos, int &AFoundStart,
                           int &AFoundEnd, int ASubOffset)
{
    AMappedPos = 0;
    AFoundStart = 0;
    AFoundEnd = 0;
    const int textLength = int(AText.size());
    const int subLength = int(ASub.size());
    if (textLength == 0 || subLength == 0) {
        return false;
    }
    // Positions below are 1-based, as callers count them.
    auto text = [&](int APos) { return AText.at(APos - 1); };
    auto sub = [&](int APos) { return ASub.at(APos - 1); };
    int first = 1;
    while (first <= subLength && IsWhiteSpace(sub(first))) {
        ++first;
    }
    if (first > subLength) {
        return false;
    }
    const QChar c = sub(first);
    for (int a = std::max(AStartPos, 1); a <= textLength; ++a) {
        if (text(a) != c) {
            continue;
        }
        AMappedPos = 0;
        int j = first;
        int k = a;
        while (j <= subLength) {
            if (IsWhiteSpace(sub(j))) {
                while (j <= subLength && IsWhiteSpace(sub(j))) {
                    ++j;
                }
                while (k <= textLength && IsWhiteSpace(text(k))) {
                    ++k;
                }
                continue;
            }
            if (j == ASubOffset) {
                AMappedPos = k;
            }
            if (k > textLength || text(k) != sub(j)) {
                break;
            }
            ++j;
            ++k;
        }
        if (j > subLength) {
            AFoundStart = a;
            AFoundEnd = k - 1;
            return true;
        }
    }
    AMappedPos = 0;
    return false;
}

bool HasLeadingZero(const QString &AText)
{
    const QChar decimal = TFormatSettings::FromLocale(QLocale()).DecimalSeparator;
    return AText.size() >= 2 && AText.at(0) == u'0' && AText.at(1) != decimal;
}

void TextToVariant(const QString &AText, Variant &AValue)
{
    const qsizetype n = AText.size();
    if (AText.compare(u"NULL", Qt::CaseInsensitive) == 0) {
        AValue = Variant::Null();
        return;
    }
    if (n >= 2 && AText.startsWith(u'\'') && AText.endsWith(u'\'')) {
        AValue = AText.mid(1, n - 2);
        return;
    }
    // x'mas' has a literal's shape but no bytes: it stays the text typed.
    if (IsHexBlobLiteral(AText)) {
        AValue = LiteralToBytes(AText);
        return;
    }
    if (HasLeadingZero(AText)) {
        AValue = AText;
        return;
    }
    int int32 = 0;
    std::int64_t int64 = 0;
    double number = 0;
    if (NumberFormat::TryStrToInt(AText, int32)) {
        AValue = int32;
    } else if (NumberFormat::TryStrToInt64(AText, int64)) {
        AValue = int64;
    } else if (NumberFormat::TryStrToFloat(AText, number, TFormatSettings::FromLocale(QLocale())) &&
               std::isfinite(number)) {
        // "nan" and "inf" stay texts: stored as numbers they would come back as NULL.
        AValue = number;
    } else {
        AValue = AText;
    }
}

bool ScriptHasBegin(const QString &AFileName, const TEncoding *AEncoding)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    const std::unique_ptr<TEncoding> encoding = ScriptEncoding(file, AFileName, AEncoding);
    if (!encoding) {
        throw EInOutError(QStringLiteral("Cannot read file \"%1\". Unknown encoding").arg(AFileName));
    }
    // A small script is one block; a large one goes block by block, the last
    // statement of a block (perhaps cut) carried into the next.
    const qint64 size = file.size();
    QString block(size < Tools::WholeScriptSize ? qsizetype(std::max<qint64>(size, 1)) : Tools::ScriptBlockChars,
                  Qt::Uninitialized);
    TStringBuffer buffer(&file, encoding.get());
    QString pending;
    // What the last split carried over: an unfinished statement is split again
    // only once as much text has come after it as it holds, so one long
    // statement costs a few passes over its text, not one per block.
    qsizetype carried = 0;
    for (;;) {
        const qsizetype count = buffer.ReadBuffer(block);
        if (count == 0) {
            break;
        }
        pending.append(QStringView(block).left(count));
        if (pending.size() - carried < carried) {
            continue;
        }
        GScriptSplitChars += pending.size();
        const TinyParser::TSQLStatementRanges ranges = TinyParser::SplitRanges(pending);
        for (qsizetype i = 0; i + 1 < ranges.size(); ++i) {
            const auto &range = ranges.at(i);
            if (!range.Blank && IsBeginStatement(QStringView(pending).mid(range.Start, range.Length))) {
                return true;
            }
        }
        pending = ranges.isEmpty() ? QString() : pending.mid(ranges.last().Start);
        carried = pending.size();
    }
    if (carried == pending.size()) {
        return !pending.isEmpty() && IsBeginStatement(pending);
    }
    // Blocks that came after the last split may hold whole statements.
    GScriptSplitChars += pending.size();
    const TinyParser::TSQLStatementRanges ranges = TinyParser::SplitRanges(pending);
    for (const auto &range : ranges) {
        if (!range.Blank && IsBeginStatement(QStringView(pending).mid(range.Start, range.Length))) {
            return true;
        }
    }
    return false;
}

qint64 Tools::ScriptSplitChars()
{
    return GScriptSplitChars;
}

void AddRecentItem(const QString &AItem, QStringList &AList)
{
    if (AItem.isEmpty()) {
        return;
    }
    AList.removeAll(AItem);
    AList.insert(0, AItem);
    while (AList.size() > Tools::MaxRecentItems) {
        AList.removeLast();
    }
}
