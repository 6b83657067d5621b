// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.FieldLiterals.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Literals.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include <climits>

namespace {

// The literal of a stored value: an Int64, a Double, a String or Bytes.
bool StoredValueLiteral(const Variant &AValue, QString &ALiteral)
{
    // The type held in the Variant decides the form here, not the column's declared type; the
    // field only matters in FieldToSQLLiteral, before this is called.
    switch (AValue.Type()) {
    case TVarType::vtEmpty:
    case TVarType::vtNull:
        ALiteral = QStringLiteral("null");
        return true;
    case TVarType::vtBoolean:
        ALiteral = AValue.AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        ALiteral = QString::number(AValue.AsInt64());
        return true;
    case TVarType::vtDouble:
    case TVarType::vtCurrency:
    case TVarType::vtDateTime:
        // Date-times share the number branch: they are written as their plain double, unquoted,
        // and not as ISO text.
        ALiteral = FloatToJsonText(AValue.AsDouble());
        return true;
    case TVarType::vtString:
        ALiteral = Literals::QuoteTextLiteral(AValue.AsString());
        return true;
    case TVarType::vtBytes:
        ALiteral = BytesToBlobLiteral(AValue.AsBytes());
        return true;
    case TVarType::vtGuid:
        ALiteral = GuidToLiteral(AValue.AsGuid());
        return true;
    // An array has no literal: the break leaves the switch and reaches the false below, with
    // ALiteral not written.
    case TVarType::vtArray:
        break;
    }
    return false;
}

// Gives null for a null field, a field without a dataset and a dataset of another class alike,
// since qobject_cast passes null through. Callers therefore need just one pointer test.
TDLDataSet *DLDataSetOf(TField *AField)
{
    return AField ? qobject_cast<TDLDataSet *>(AField->DataSet()) : nullptr;
}

bool IsDateTimeType(TFieldType AType)
{
    return AType == TFieldType::ftDate || AType == TFieldType::ftTime || AType == TFieldType::ftDateTime ||
           AType == TFieldType::ftTimeStamp;
}

// Only these four characters count; a no-break space, for one, is ordinary text to the previews.
bool IsWhiteSpace(QChar AChar)
{
    return AChar == u'\t' || AChar == u'\n' || AChar == u'\r' || AChar == u' ';
}

// Tells whether CompactText would return the text unchanged, so that it can skip building a new
// string. An empty text is compact: last is -1 and the loop does not run.
bool IsCompact(const QString &AText, int AMaxLength)
{
    if (AMaxLength > 0 && AText.size() > AMaxLength) {
        return false;
    }
    const qsizetype last = AText.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const QChar c = AText.at(i);
        if (!IsWhiteSpace(c)) {
            continue;
        }
        // A blank may stay only if it is single and inside the text; a TAB, CR or LF fails at
        // once. The test for the last position must come before at(i + 1), which would otherwise
        // read past the end.
        if (c != u' ' || i == 0 || i == last || AText.at(i + 1) == u' ') {
            return false;
        }
    }
    return true;
}

} // namespace

QString LongestLine(const QString &AText)
{
    qsizetype bestStart = 0;
    // Starting at -1 lets even an empty first line be taken as the best so far.
    qsizetype bestLength = -1;
    qsizetype start = 0;
    bool broken = false;
    // Runs one step past the last character so that the final line, which has no break after it,
    // is measured too. In "ab\r\ncde" the lines measured are 2, 0 and 3 long, the empty one lying
    // between CR and LF, and "cde" wins.
    for (qsizetype i = 0; i <= AText.size(); ++i) {
        const bool end = i == AText.size();
        if (!end && AText.at(i) != u'\r' && AText.at(i) != u'\n') {
            continue;
        }
        broken = broken || !end;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
        start = i + 1;
    }
    return broken ? AText.mid(bestStart, bestLength) : AText;
}

QString CompactText(const QString &AText, int AMaxLength)
{
    if (IsCompact(AText, AMaxLength)) {
        return AText;
    }
    const qsizetype limit = AMaxLength < 1 ? INT_MAX : AMaxLength;
    QString result;
    bool pendingBlank = false;
    bool cut = false;
    for (const QChar c : AText) {
        if (IsWhiteSpace(c)) {
            // A blank is only remembered here and written when another visible character follows.
            // That drops trailing white space, and the test for an empty result drops leading
            // white space.
            pendingBlank = !result.isEmpty();
            continue;
        }
        // Checked only when a visible character is about to be added, so trailing white space
        // never causes a cut. The waiting blank counts too: with limit 5, "abcd e" stops at "e"
        // because 4 + 1 reaches 5, and the result becomes "ab...".
        if (result.size() + (pendingBlank ? 1 : 0) >= limit) {
            cut = true;
            break;
        }
        if (pendingBlank) {
            result += u' ';
            pendingBlank = false;
        }
        result += c;
    }
    if (!cut) {
        return result;
    }
    const QString ellipsis = QStringLiteral("...");
    // No room for a character plus three dots, so the dots themselves are shortened: limit 2 gives
    // "..".
    if (limit < 4) {
        return ellipsis.left(limit);
    }
    result.truncate(limit - 3);
    // The cut may fall just after a blank. "ab cdefg" with limit 6 is truncated to "ab " and ends
    // as "ab...", one shorter than the limit.
    while (result.endsWith(u' ')) {
        result.chop(1);
    }
    return result + ellipsis;
}

bool FieldToSQLLiteral(TField *AField, QString &ALiteral, bool ADisplayText)
{
    ALiteral.clear();
    if (!AField) {
        return false;
    }
    try {
        // Null is settled first, so the typed reads below never turn a null into a zero or an
        // empty text.
        if (AField->IsNull()) {
            ALiteral = QStringLiteral("null");
            return true;
        }
        const TFieldType type = AField->DataType();
        if (TDLDataSet *dataSet = DLDataSetOf(AField)) {
            // Asked before the stored value and regardless of ADisplayText, so a value that does
            // not fit its column keeps the dataset's own literal even when display text is wanted.
            if (dataSet->SuspiciousValueAsSQL(AField, ALiteral)) {
                return true;
            }
            Variant stored;
            // For display text, date and time fields skip the stored value and go on to the ISO
            // formatting below. When a stored value is found its result is final, even if it is
            // false.
            if ((!ADisplayText || !IsDateTimeType(type)) && dataSet->StoredValue(AField, stored)) {
                return StoredValueLiteral(stored, ALiteral);
            }
        }
        switch (type) {
        case TFieldType::ftString:
        case TFieldType::ftMemo:
        case TFieldType::ftFixedChar:
            ALiteral = Literals::QuoteTextLiteral(AField->AsString());
            return true;
        case TFieldType::ftWideString:
        case TFieldType::ftWideMemo:
        case TFieldType::ftFixedWideChar:
            ALiteral = Literals::QuoteTextLiteral(AField->AsWideString());
            return true;
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftLongWord:
        case TFieldType::ftShortint:
        case TFieldType::ftByte:
            ALiteral = QString::number(AField->AsLargeInt());
            return true;
        case TFieldType::ftBoolean:
            ALiteral = AField->AsBoolean() ? QStringLiteral("1") : QStringLiteral("0");
            return true;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
        case TFieldType::ftExtended:
        case TFieldType::ftSingle:
            ALiteral = FloatToJsonText(AField->AsFloat());
            return true;
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp: {
            const TDateTime value = AField->AsDateTime();
            if (ADisplayText) {
                ALiteral = Literals::QuoteTextLiteral(type == TFieldType::ftDate   ? FormatISODate(value)
                                                      : type == TFieldType::ftTime ? FormatISOTime(value)
                                                                                   : FormatISODateTime(value));
                return true;
            }
            // Time stamps are converted under the same storage rule as date-times.
            const TFieldType storedType = type == TFieldType::ftTimeStamp ? TFieldType::ftDateTime : type;
            return StoredValueLiteral(DateTimeToStoredValue(value, storedType, *SQLiteStorageSettings()), ALiteral);
        }
        case TFieldType::ftBytes:
        case TFieldType::ftVarBytes:
        case TFieldType::ftBlob:
        case TFieldType::ftGraphic:
            ALiteral = BytesToBlobLiteral(AField->AsBytes());
            return true;
        case TFieldType::ftGuid:
            // The class is checked as well as the type because the static_cast below relies on it;
            // a GUID field of another class is written through its text.
            if (ADisplayText || !qobject_cast<TGuidField *>(AField)) {
                ALiteral = GUIDFieldAsString(AField, true);
                return true;
            }
            return StoredValueLiteral(
                GuidToStoredValue(static_cast<TGuidField *>(AField)->AsGuid(), SQLiteStorageSettings()->GuidType),
                ALiteral);
        default:
            return false;
        }
    } catch (const std::exception &) {
        // A value that cannot be read has no literal; callers never see an error.
        ALiteral.clear();
        return false;
    }
}

// AField must not be null: the fallback reads the field directly, unlike the Try functions below,
// which accept null.
QString GUIDFieldAsString(TField *AField, bool AQuote)
{
    if (TDLDataSet *dataSet = DLDataSetOf(AField)) {
        return dataSet->GetGUIDFieldAsString(AField, AQuote);
    }
    const QString text = AField->AsString();
    return AQuote ? Literals::QuoteTextLiteral(text) : text;
}

bool TrySuspiciousValueAsText(TField *AField, QString &AText)
{
    // Cleared before the lookup, so a null field or a dataset of another class leaves no text from
    // an earlier call.
    AText.clear();
    TDLDataSet *dataSet = DLDataSetOf(AField);
    return dataSet && dataSet->SuspiciousValueAsText(AField, AText);
}

bool TrySuspiciousValueAsSQL(TField *AField, QString &ALiteral)
{
    ALiteral.clear();
    TDLDataSet *dataSet = DLDataSetOf(AField);
    return dataSet && dataSet->SuspiciousValueAsSQL(AField, ALiteral);
}

bool TrySuspiciousValueAsVariant(TField *AField, Variant &AValue)
{
    // The reset value is Null, not an empty Variant.
    AValue = Variant::Null();
    TDLDataSet *dataSet = DLDataSetOf(AField);
    return dataSet && dataSet->SuspiciousValueAsVariant(AField, AValue);
}

// Fetches no value, only the dataset's answer on how it renders the field; a null field gives
// false.
bool HasSuspiciousValue(TField *AField)
{
    TDLDataSet *dataSet = DLDataSetOf(AField);
    return dataSet && dataSet->RenderFromStorageClass(AField);
}

bool TrySuspiciousValueAsBytes(TField *AField, QByteArray &ABytes)
{
    ABytes.clear();
    TDLDataSet *dataSet = DLDataSetOf(AField);
    return dataSet && dataSet->SuspiciousValueAsBytes(AField, ABytes);
}
