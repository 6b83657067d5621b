// SPDX-License-Identifier: GPL-3.0-or-later
// Character readers over a byte stream in a given encoding: the stream is read
// and decoded one block of 1 MB at a time, and characters are handed out one by
// one (TBuffer) or in runs (TStringBuffer). The delimited-text readers use them.
#pragma once

#include "system/Korrin.System.Encoding.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// Owned by its reader; one thread. Neither the stream nor the encoding is owned;
// both must outlive the buffer. A character cut at a block's end is completed
// from the next block; a byte-order mark at the very start of the stream is skipped.
class TBuffer {
public:
    // The most read at a time; a stream with less left is read in a block of its size.
    static constexpr qsizetype BlockSize = 1048576;

    TBuffer(QIODevice *AStream, const TEncoding *AEncoding);
    virtual ~TBuffer();
    TBuffer(const TBuffer &) = delete;
    TBuffer &operator=(const TBuffer &) = delete;

    // The next character; false at the end of the stream.
    bool GetChar(QChar &AChar)
    {
        if (FCurrent < FChars.size() || ReadBlock()) {
            AChar = FChars.at(FCurrent++);
            return true;
        }
        return false;
    }

    // The characters not handed out yet, of the current block (the next one is
    // read when none are left); empty at the end. Valid until the next call.
    QStringView Available()
    {
        if (FCurrent < FChars.size() || ReadBlock()) {
            return QStringView(FChars).mid(FCurrent);
        }
        return {};
    }
    // Hands out ACount characters of Available without copying them.
    void Skip(qsizetype ACount) { FCurrent += ACount; }

protected:
    // Decodes the next block into FChars; false when the stream has no more characters.
    bool ReadBlock();

    QIODevice *FStream;
    const TEncoding *FEncoding;
    QByteArray FBytes;
    QString FChars;
    qsizetype FCurrent = 0;

private:
    std::unique_ptr<TTextDecoder> FDecoder;
    bool FEnded = false;
};

class TStringBuffer : public TBuffer {
public:
    using TBuffer::TBuffer;
    // Fills ABuffer (whose length is the count wanted) with up to that many
    // characters; the count read, 0 at the end. ABuffer keeps its length.
    qsizetype ReadBuffer(QString &ABuffer);
};
