// SPDX-License-Identifier: GPL-3.0-or-later
// The two guesses the grid's paste makes before importing delimited text: which
// character separates the values, and whether numbers use a decimal point or a
// decimal comma. Both read a bounded sample with the CSV and TSV readers.
#pragma once

#include <QChar>

class QIODevice;
class TEncoding;

namespace TextDetection {

// The delimiter whose rows split most evenly into the most values; QChar(0) when
// AEncoding is nullptr, the stream is empty or no candidate qualifies (a single row).
QChar DetectDelimiter(QIODevice &AStream, const TEncoding *AEncoding);
// "." or ","; "." at once for the delimiter ",".
QChar DetectDecimalSeparator(QIODevice &AStream, const TEncoding *AEncoding, QChar ADelimiter, bool ASkipFirstRow);

} // namespace TextDetection
