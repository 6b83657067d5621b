// SPDX-License-Identifier: GPL-3.0-or-later
// Text bytes of any encoding: the detector's guess, the byte-order mark, and
// decoding in one piece and in two pieces cut where the second byte says, in the
// code page the first byte picks. The pieces must give the text the single
// piece gives; the characters of a buffered stream too.
#include "FuzzSupport.h"

#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.TextBuffers.h"

#include <QBuffer>

#include <iterator>

namespace {

constexpr int CodePages[] = {TEncoding::CP_UTF8,
                             TEncoding::CP_UTF16LE,
                             TEncoding::CP_UTF16BE,
                             TEncoding::CP_UTF32LE,
                             TEncoding::CP_UTF32BE,
                             TEncoding::CP_ANSI,
                             1251,
                             1250,
                             28591,
                             28605,
                             932,
                             936,
                             949,
                             950,
                             20866,
                             0};

QString DecodeInPieces(const TEncoding &AEncoding, const QByteArray &ABytes, qsizetype ACut)
{
    TTextDecoder decoder(AEncoding);
    QString text;
    decoder.Decode(ABytes.constData(), ACut, text, false);
    decoder.Decode(ABytes.constData() + ACut, ABytes.size() - ACut, text, true);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    RegisterEncodingDetectorChsdet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 2) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(AData + 2), qsizetype(ASize - 2));
    const std::unique_ptr<TEncoding> detected = DetectBytesEncoding(bytes.constData(), bytes.size());
    TEncoding::CodePageOfPreamble(bytes.constData(), bytes.size());
    TEncoding::CodePageOfCharset(bytes);

    const std::unique_ptr<TEncoding> encoding = TEncoding::Create(CodePages[AData[0] % std::size(CodePages)]);
    for (const TEncoding *each : {encoding.get(), detected.get()}) {
        if (each == nullptr) {
            continue;
        }
        const QString whole = DecodeInPieces(*each, bytes, 0);
        const qsizetype cut = bytes.isEmpty() ? 0 : AData[1] % (bytes.size() + 1);
        FuzzSupport::Check(DecodeInPieces(*each, bytes, cut) == whole, "pieces decode as the whole");
        each->GetString(bytes);
        each->GetBytes(whole);

        QBuffer stream;
        stream.setData(bytes);
        stream.open(QIODevice::ReadOnly);
        TStringBuffer buffer(&stream, each);
        QString read;
        QChar c;
        while (buffer.GetChar(c)) {
            read += c;
        }
        // The stream's reader skips a byte-order mark at its start.
        FuzzSupport::Check(read == whole || (whole.startsWith(QChar(0xFEFF)) && read == whole.mid(1)),
                           "a buffered stream reads the characters of the bytes");
    }
    return 0;
}
