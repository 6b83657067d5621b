// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/FieldTypes.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Settings files store these names and older files rely on the numbering.
TEST(TFieldType, KeepsClassicNamesAndOrder)
{
    struct Case {
        TFieldType type;
        int ordinal;
        const char *name;
    };
    const Case cases[] = {
        {TFieldType::ftUnknown, 0, "ftUnknown"},
        {TFieldType::ftString, 1, "ftString"},
        {TFieldType::ftBoolean, 5, "ftBoolean"},
        {TFieldType::ftDateTime, 11, "ftDateTime"},
        {TFieldType::ftBlob, 15, "ftBlob"},
        {TFieldType::ftGraphic, 17, "ftGraphic"},
        {TFieldType::ftWideString, 24, "ftWideString"},
        {TFieldType::ftLargeint, 25, "ftLargeint"},
        {TFieldType::ftGuid, 35, "ftGuid"},
        {TFieldType::ftFMTBcd, 37, "ftFMTBcd"},
        {TFieldType::ftWideMemo, 39, "ftWideMemo"},
        {TFieldType::ftLongWord, 42, "ftLongWord"},
        {TFieldType::ftTimeStampOffset, 49, "ftTimeStampOffset"},
        {TFieldType::ftSingle, 51, "ftSingle"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(c.type), c.ordinal);
        EXPECT_EQ(FieldTypes::FieldTypeName(c.type), QString::fromLatin1(c.name));
        // The first case expects ftUnknown, which is also the starting value here, so for that
        // case only the true result shows that the lookup worked.
        TFieldType back = TFieldType::ftUnknown;
        // The upper-cased name, such as "FTSTRING", must still find its type, so the lookup
        // ignores case.
        EXPECT_TRUE(FieldTypes::TryFieldTypeFromName(QString::fromLatin1(c.name).toUpper(), back));
        EXPECT_EQ(back, c.type);
    }
    // Ordinals start at 0 and the highest one listed is 51, so the count is 51 + 1; appending a
    // type changes this number.
    EXPECT_EQ(FieldTypes::FieldTypeCount, 52);
    TFieldType type = TFieldType::ftString;
    // Only the false result is checked; what the output argument holds after a failed lookup is
    // left open.
    EXPECT_FALSE(FieldTypes::TryFieldTypeFromName(QStringLiteral("ftNothing"), type));
}
