// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.TextBuffers.h"

#include <QIODevice>

#include <algorithm>

// Turns a byte stream into characters by keeping one decoded block in FChars and a read position
// in FCurrent. The readers consume from that position and call ReadBlock once it reaches the end,
// which replaces the block. The decoder lives as long as the buffer, so its state carries over
// between blocks, and FEnded stops further reads once the stream has given out.
TBuffer::TBuffer(QIODevice *AStream, const TEncoding *AEncoding)
    : FStream(AStream), FEncoding(AEncoding), FDecoder(AEncoding ? std::make_unique<TTextDecoder>(*AEncoding) : nullptr)
{
}

TBuffer::~TBuffer() = default;

bool TBuffer::ReadBlock()
{
    // Characters not yet handed out are lost here, so call this only when FCurrent has reached the
    // end.
    FChars.clear();
    FCurrent = 0;
    if (!FStream || !FDecoder) {
        return false;
    }
    // Blocks that hold only part of a character decode to nothing: read on.
    while (FChars.isEmpty() && !FEnded) {
        const bool atStart = FStream->pos() == 0;
        // A block no larger than what is left, so a small paste reads small;
        // one byte at least, to see the end.
        qsizetype wanted = BlockSize;
        if (!FStream->isSequential()) {
            // With 3000 bytes left this asks for 3000; at the end, 0 is raised to 1 so that the
            // read can report the end.
            wanted = qsizetype(std::clamp<qint64>(FStream->size() - FStream->pos(), 1, BlockSize));
        }
        if (FBytes.size() < wanted) {
            FBytes.resize(wanted);
        }
        const qint64 count = FStream->read(FBytes.data(), wanted);
        if (count <= 0) {
            FEnded = true;
            // The decoder is told that the input is over; characters it adds now are still handed
            // out, since the result is tested after the loop.
            FDecoder->Decode(nullptr, 0, FChars, true);
            break;
        }
        FDecoder->Decode(FBytes.constData(), count, FChars, false);
        if (atStart && !FChars.isEmpty() && FChars.at(0) == QChar(0xFEFF)) {
            const QByteArray preamble = FEncoding->GetPreamble();
            if (!preamble.isEmpty() && FBytes.startsWith(preamble)) {
                FCurrent = 1;
                // A first block holding only the mark is emptied, so the loop reads on instead of
                // reporting the end.
                if (FChars.size() == 1) {
                    FChars.clear();
                    FCurrent = 0;
                }
            }
        }
    }
    return FCurrent < FChars.size();
}

qsizetype TStringBuffer::ReadBuffer(QString &ABuffer)
{
    qsizetype count = 0;
    const qsizetype wanted = ABuffer.size();
    QChar *out = ABuffer.data();
    while (count < wanted) {
        if (FCurrent >= FChars.size() && !ReadBlock()) {
            break;
        }
        // If 10 characters are wanted and 4 remain in the block, the first run is 4 and the next
        // block supplies up to 6.
        const qsizetype run = std::min(wanted - count, FChars.size() - FCurrent);
        std::copy_n(FChars.constData() + FCurrent, run, out + count);
        FCurrent += run;
        count += run;
    }
    return count;
}
