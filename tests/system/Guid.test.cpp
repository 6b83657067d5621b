// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Guid.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Reference bytes: Python's uuid.UUID(text).bytes_le, the memory layout of a GUID.
TEST(Guid, LaysOutBytesInMemoryOrder)
{
    struct Case {
        const char *text;
        const char *bytesLe;
    };
    const Case cases[] = {
        {"{00112233-4455-6677-8899-AABBCCDDEEFF}", "33221100554477668899AABBCCDDEEFF"},
        {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", "10B8A76BAD9DD11180B400C04FD430C8"},
        {"{57B7525E-9944-428E-A7B5-2C932F2035E7}", "5E52B75744998E42A7B52C932F2035E7"},
        {"{01000000-0000-0000-0000-000000000000}", "00000001000000000000000000000000"},
    };
    // Both directions are compared with the table, since a round trip alone would hide a byte
    // order that is wrong twice. In the first row 00112233 becomes 33 22 11 00 and 4455 becomes 55
    // 44, while the last eight bytes keep their written order.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TGUID guid;
        ASSERT_TRUE(Guid::TryStringToGuid(QString::fromLatin1(c.text), guid));
        // QByteArray::toHex gives lower-case digits and the table is in upper case.
        EXPECT_EQ(Guid::GuidToBytes(guid).toHex().toUpper(), QByteArray(c.bytesLe));
        EXPECT_EQ(Guid::BytesToGuid(QByteArray::fromHex(c.bytesLe)), guid);
        EXPECT_EQ(Guid::GuidToString(guid), QString::fromLatin1(c.text));
    }
}

TEST(Guid, RefusesTextWithoutBracesOrMalformed)
{
    TGUID guid;
    EXPECT_FALSE(Guid::TryStringToGuid(QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF"), guid));
    // G in the last place is not a hexadecimal digit; the next text has a plus where a dash
    // belongs.
    EXPECT_FALSE(Guid::TryStringToGuid(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFG}"), guid));
    EXPECT_FALSE(Guid::TryStringToGuid(QStringLiteral("{00112233+4455-6677-8899-AABBCCDDEEFF}"), guid));
    // Lower-case digits are accepted.
    EXPECT_TRUE(Guid::TryStringToGuid(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"), guid));
    // Fifteen bytes are one short of a GUID, and the answer is the null GUID.
    EXPECT_TRUE(Guid::BytesToGuid(QByteArray(15, '\x01')).isNull());
}
