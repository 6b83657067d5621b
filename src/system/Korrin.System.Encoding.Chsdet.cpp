// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Encoding.Chsdet.h"

#include <QFile>
#include <QIODevice>

#include <memory>
#include <uchardet.h>

namespace {

// The detector reads at most this much of a stream.
constexpr qsizetype StreamSample = 1000000;

// Lets unique_ptr free the detector on each return path of DetectCodePage.
struct TUchardetDeleter {
    void operator()(uchardet *AHandle) const { uchardet_delete(AHandle); }
};

// In real UTF-16 a CR follows the zero high byte of the character before it; ANSI
// text with CR LF line ends that the detector takes for UTF-16 does not.
bool LooksLikeAnsiNotUtf16(const char *ABuffer, qsizetype ASize)
{
    // Unsigned, so that bytes from 0x80 up do not compare as negative and pass for ASCII.
    const auto *b = reinterpret_cast<const unsigned char *>(ABuffer);
    qsizetype afterZero = 0;
    qsizetype afterAscii = 0;
    for (qsizetype i = 1; i < ASize; ++i) {
        if (b[i] == 13) {
            if (b[i - 1] == 0) {
                ++afterZero;
            } else if (b[i - 1] < 0x80) {
                ++afterAscii;
            }
        }
    }
    // With 2 CRs after zero bytes it takes at least 21 after ASCII bytes; text without a CR gives
    // 0 < 0 and stays UTF-16.
    return afterZero * 10 < afterAscii;
}

std::unique_ptr<TEncoding> EncodingOf(int ACodePage)
{
    // Unknown (-1), the 0 that stands for plain ASCII and code pages Create cannot serve end up as
    // the ANSI encoding.
    std::unique_ptr<TEncoding> encoding = ACodePage > 0 ? TEncoding::Create(ACodePage) : nullptr;
    return encoding ? std::move(encoding) : TEncoding::ANSI();
}

} // namespace

int TEncodingDetectorChsdet::DetectCodePage(const char *ABuffer, qsizetype ASize)
{
    if (!ABuffer) {
        return TEncoding::CP_UTF8;
    }
    // A byte-order mark is final: neither the detector nor the UTF-16 correction sees such text.
    const int preamble = TEncoding::CodePageOfPreamble(ABuffer, ASize);
    if (preamble > 0) {
        return preamble;
    }
    std::unique_ptr<uchardet, TUchardetDeleter> detector(uchardet_new());
    if (uchardet_handle_data(detector.get(), ABuffer, size_t(ASize)) != 0) {
        return -1;
    }
    // Tells the detector that the input is complete; its charset is asked for only after that.
    uchardet_data_end(detector.get());
    return CorrectedCodePage(TEncoding::CodePageOfCharset(QByteArray(uchardet_get_charset(detector.get()))), ABuffer,
                             ASize);
}

int TEncodingDetectorChsdet::CorrectedCodePage(int ADetected, const char *ABuffer, qsizetype ASize)
{
    if ((ADetected == TEncoding::CP_UTF16LE || ADetected == TEncoding::CP_UTF16BE) &&
        LooksLikeAnsiNotUtf16(ABuffer, ASize)) {
        return 1252;
    }
    return ADetected;
}

std::unique_ptr<TEncoding> TEncodingDetectorChsdet::GetFileEncoding(const QString &AFileName) const
{
    QFile file(AFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        // A file that is missing or cannot be opened gets the base class's answer, UTF-8.
        return TEncodingDetector::GetFileEncoding(AFileName);
    }
    return GetStreamEncoding(file);
}

std::unique_ptr<TEncoding> TEncodingDetectorChsdet::GetStreamEncoding(QIODevice &AStream) const
{
    // Reads from the current position and advances the stream, so a caller that wants the text
    // from the start has to seek back.
    const QByteArray sample = AStream.read(StreamSample);
    if (sample.isEmpty()) {
        return TEncoding::UTF8();
    }
    return EncodingOf(DetectCodePage(sample.constData(), sample.size()));
}

std::unique_ptr<TEncoding> TEncodingDetectorChsdet::GetBytesEncoding(const char *ABuffer, qsizetype ASize) const
{
    if (ASize <= 0) {
        return TEncoding::UTF8();
    }
    std::unique_ptr<TEncoding> encoding = EncodingOf(DetectCodePage(ABuffer, ASize));
    if (encoding->IsUTF32()) {
        return TEncoding::Unicode();
    }
    return encoding;
}

void RegisterEncodingDetectorChsdet()
{
    // SetEncodingDetector throws when a detector other than the default is in place, so a second
    // call needs ResetEncodingDetector first.
    SetEncodingDetector(std::make_unique<TEncodingDetectorChsdet>());
}
