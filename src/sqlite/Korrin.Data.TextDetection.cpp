// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.TextDetection.h"

#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/Korrin.Data.TextParser.h"

#include "dataset/Korrin.Data.Literals.h"

#include <QBuffer>
#include <QIODevice>

#include <climits>

namespace TextDetection {

namespace {

// Both guesses work by trial: a bounded sample from the start of the stream is parsed by the
// import's own row readers and the outcome is scored. ReadRows runs one trial over its own buffer
// and hands the rows to a callback. DetectDelimiter repeats it for every candidate and keeps the
// one whose narrowest row is widest, while DetectDecimalSeparator runs it once and lets the values
// vote. The stream is left behind the sample, so whoever reads it next must seek first.
constexpr qint64 DelimiterSample = 200000;
constexpr qint64 DecimalSample = 1000000;
constexpr int MaxRows = 256;

// Candidates beyond ",", ";" and TAB, in ascending order of code.
constexpr char16_t OtherCandidates[] = u"!#$%&()*+-./:<=>?@[\\]{|}~";

QByteArray ReadSample(QIODevice &AStream, qint64 ASize)
{
    AStream.seek(0);
    return AStream.read(ASize);
}

bool IsBlankRow(const TVariantArray &AValues)
{
    return AValues.size() == 1 && (AValues.first().IsNoValue() || AValues.first().AsString().trimmed().isEmpty());
}

// Reads up to MaxRows rows of the sample and hands each non-blank row to AUse.
template <class TUse>
void ReadRows(const QByteArray &ASample, const TEncoding *AEncoding, QChar ADelimiter, bool ASkipFirstRow, TUse AUse)
{
    // QBuffer takes a pointer to a non-const array; the copy shares the caller's bytes.
    QByteArray sample = ASample;
    QBuffer buffer(&sample);
    buffer.open(QIODevice::ReadOnly);
    try {
        std::unique_ptr<TTextParser> reader = TextParsers::CreateTextParser(ADelimiter, &buffer, AEncoding);
        if (ASkipFirstRow) {
            reader->ReadValues();
        }
        // Blank rows count towards MaxRows too, a skipped first row does not.
        for (int rows = 0; rows < MaxRows; ++rows) {
            const TVariantArray values = reader->ReadValues();
            // An empty result ends the trial, whether the text is over or the reader could not
            // split the row.
            if (values.isEmpty()) {
                break;
            }
            if (!IsBlankRow(values)) {
                AUse(values);
            }
        }
    } catch (const std::exception &) {
        // What was read before the failure still counts.
    }
}

} // namespace

QChar DetectDelimiter(QIODevice &AStream, const TEncoding *AEncoding)
{
    if (!AEncoding) {
        return QChar(0);
    }
    const QByteArray sample = ReadSample(AStream, DelimiterSample);
    if (sample.isEmpty()) {
        return QChar(0);
    }
    // A full UTF-8 sample may end inside a character: the candidates come from whole lines.
    QByteArray textBytes = sample;
    if (sample.size() == DelimiterSample && AEncoding->CodePage() == TEncoding::CP_UTF8) {
        const qsizetype lastEnd = std::max(sample.lastIndexOf('\r'), sample.lastIndexOf('\n'));
        // Without a line end the sample is a single row, on which no candidate can score, so one
        // byte is enough here.
        textBytes = lastEnd >= 0 ? sample.left(lastEnd + 1) : sample.left(1);
    }
    const QString text = AEncoding->GetString(textBytes);
    // A delimiter the text lacks gives every row one value; a second such one
    // for the same reader would score the same and lose to the first.
    QList<QChar> candidates{QLatin1Char(',')};
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(';'))) {
        candidates.append(QLatin1Char(';'));
    }
    candidates.append(QLatin1Char('\t'));
    // The view stops before the array's terminating zero, which keeps NUL from being tried as a
    // delimiter.
    for (const char16_t c : std::u16string_view(OtherCandidates)) {
        if (text.contains(QChar(c))) {
            candidates.append(QChar(c));
        }
    }
    QChar best(0);
    int bestMin = 0;
    for (const QChar candidate : candidates) {
        // These starting values make minimum exceed maximum until a row has been counted, which
        // the test below uses to reject a candidate without counted rows.
        int minimum = INT_MAX;
        int maximum = 0;
        int previous = -1;
        // The last row read may be cut off by the sample's end: only rows before it count.
        ReadRows(sample, AEncoding, candidate, false, [&](const TVariantArray &AValues) {
            if (previous >= 0) {
                minimum = std::min(minimum, previous);
                maximum = std::max(maximum, previous);
            }
            previous = int(AValues.size());
        });
        // Rows of 3, 4 and 3 values give 3 >= 4 / 2 and score 3; rows of 1 and 5 fail, as 1 < 2.
        // The strict comparison leaves a tie to the earlier candidate, so text of several
        // one-value rows yields the comma.
        if (maximum >= minimum && minimum >= maximum / 2 && minimum > bestMin) {
            best = candidate;
            bestMin = minimum;
        }
    }
    return best;
}

QChar DetectDecimalSeparator(QIODevice &AStream, const TEncoding *AEncoding, QChar ADelimiter, bool ASkipFirstRow)
{
    if (ADelimiter == QLatin1Char(',')) {
        return QLatin1Char('.');
    }
    const TFormatSettings commaDecimal = TTextImporter::NumberFormats(QLatin1Char(','));
    const TFormatSettings pointDecimal = TTextImporter::NumberFormats(QLatin1Char('.'));
    int commaVotes = 0;
    int pointVotes = 0;
    if (AEncoding) {
        const QByteArray sample = ReadSample(AStream, DecimalSample);
        ReadRows(sample, AEncoding, ADelimiter, ASkipFirstRow, [&](const TVariantArray &AValues) {
            for (const Variant &value : AValues) {
                if (value.IsNoValue()) {
                    continue;
                }
                const QString text = value.AsString().trimmed();
                const qsizetype point = text.indexOf(QLatin1Char('.'));
                const qsizetype comma = text.indexOf(QLatin1Char(','));
                double number = 0;
                // With both characters present the one that comes later is the decimal separator:
                // "1.234,56" votes for the comma, "1,234.56" for the point. A value that does not
                // parse that way has no vote.
                if (point >= 0 && comma >= 0) {
                    if (point < comma && TryStrToFloatLoose(text, number, commaDecimal)) {
                        ++commaVotes;
                    } else if (comma < point && TryStrToFloatLoose(text, number, pointDecimal)) {
                        ++pointVotes;
                    }
                } else if (comma >= 0) {
                    commaVotes += TryStrToFloatLoose(text, number, commaDecimal) ? 1 : 0;
                } else if (point >= 0) {
                    pointVotes += TryStrToFloatLoose(text, number, pointDecimal) ? 1 : 0;
                }
            }
        });
    }
    // A tie goes to the comma, also when nothing voted or no encoding was given.
    return pointVotes > commaVotes ? QLatin1Char('.') : QLatin1Char(',');
}

} // namespace TextDetection
