// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Guid.h"

#include <QtEndian>

#include <cctype>

namespace Guid {

QString GuidToString(const TGUID &AGuid)
{
    return AGuid.toString(QUuid::WithBraces).toUpper();
}

bool TryStringToGuid(const QString &AText, TGUID &AGuid)
{
    // The length is tested first: front() and back() need a non-empty string, and the loop below
    // reads up to index 36.
    if (AText.size() != 38 || AText.front() != QLatin1Char('{') || AText.back() != QLatin1Char('}')) {
        return false;
    }
    for (qsizetype i = 1; i < 37; ++i) {
        const QChar c = AText[i];
        // Behind the brace the groups of 8, 4, 4, 4 and 12 digits start at 1, 10, 15, 20 and 25,
        // which puts the dashes at 9, 14, 19 and 24.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        // isxdigit is defined only for unsigned char values and EOF, so any character beyond ASCII
        // is swapped for 'x', which is no hex digit and fails the test.
        if (dash ? c != QLatin1Char('-') : !isxdigit(c.unicode() < 128 ? c.unicode() : 'x')) {
            return false;
        }
    }
    AGuid = TGUID::fromString(AText);
    return true;
}

QByteArray GuidToBytes(const TGUID &AGuid)
{
    QByteArray bytes(16, Qt::Uninitialized);
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    // A data1 of 0x00112233 is stored as 33 22 11 00 on any host.
    qToLittleEndian<quint32>(AGuid.data1, data);
    qToLittleEndian<quint16>(AGuid.data2, data + 4);
    qToLittleEndian<quint16>(AGuid.data3, data + 6);
    for (int i = 0; i < 8; ++i) {
        data[8 + i] = AGuid.data4[i];
    }
    return bytes;
}

TGUID BytesToGuid(const QByteArray &ABytes)
{
    if (ABytes.size() != 16) {
        return TGUID();
    }
    const auto *data = reinterpret_cast<const uchar *>(ABytes.constData());
    return TGUID(qFromLittleEndian<quint32>(data), qFromLittleEndian<quint16>(data + 4),
                 qFromLittleEndian<quint16>(data + 6), data[8], data[9], data[10], data[11], data[12], data[13],
                 data[14], data[15]);
}

} // namespace Guid
