// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures made by the tests themselves: images of a colour saved in each
// format the writers know, a GIF written byte by byte (Qt has no GIF
// writer), and PNG and BMP headers that claim a huge size. Nothing here is
// committed art.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace ImageSamples {

inline QImage Filled(int AWidth, int AHeight, QColor AColor, QImage::Format AFormat = QImage::Format_RGB32)
{
    QImage image(AWidth, AHeight, AFormat);
    image.fill(AColor);
    return image;
}

// The image as the writer of AFormat ("PNG", "JPEG", "BMP", "TIFF", "ICO") writes it.
inline QByteArray Saved(const QImage &AImage, const char *AFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, AFormat);
    return bytes;
}

// A 1 x 1 red GIF, with the signature in the case asked for.
inline QByteArray Gif(const char *ASignature = "GIF89a")
{
    QByteArray bytes(ASignature, 6);
    const unsigned char rest[] = {0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, // screen 1 x 1, a 2-colour table
                                  0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,       // red, black
                                  0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, // image at 0,0, 1 x 1
                                  0x00, 0x02, 0x02, 0x44, 0x01, 0x00, // LZW data: one pixel of colour 0
                                  0x3B};
    bytes.append(reinterpret_cast<const char *>(rest), sizeof(rest));
    return bytes;
}

inline quint32 Crc32(const QByteArray &ABytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : ABytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A valid small PNG whose header claims AWidth x AHeight pixels.
inline QByteArray PngClaiming(quint32 AWidth, quint32 AHeight)
{
    QByteArray bytes = Saved(Filled(4, 4, Qt::blue), "PNG");
    // The IHDR chunk: length at 8, type at 12, width and height at 16 and 20, CRC at 29.
    qToBigEndian(AWidth, bytes.data() + 16);
    qToBigEndian(AHeight, bytes.data() + 20);
    qToBigEndian(Crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

// A BMP whose header claims AWidth x AHeight pixels of 24 bits.
inline QByteArray BmpClaiming(qint32 AWidth, qint32 AHeight)
{
    QByteArray bytes = Saved(Filled(4, 4, Qt::blue), "BMP");
    qToLittleEndian(AWidth, bytes.data() + 18);
    qToLittleEndian(AHeight, bytes.data() + 22);
    return bytes;
}

} // namespace ImageSamples
