// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/FieldTypes.h"

#include <QMetaEnum>

namespace FieldTypes {

QString FieldTypeName(TFieldType AType)
{
    // valueToKey gives a null pointer for a number outside the enumeration, which fromLatin1 turns
    // into an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<TFieldType>().valueToKey(static_cast<int>(AType)));
}

bool TryFieldTypeFromName(const QString &AName, TFieldType &AType)
{
    // Counting from 0 works because the enumerators run without gaps up to ftSingle. AType is left
    // untouched when no name matches.
    for (int i = 0; i < FieldTypeCount; ++i) {
        const auto type = static_cast<TFieldType>(i);
        if (FieldTypeName(type).compare(AName, Qt::CaseInsensitive) == 0) {
            AType = type;
            return true;
        }
    }
    return false;
}

bool IsNumericFieldType(TFieldType AType)
{
    // A new numeric type has to be listed here, since unlisted ones, such as ftBoolean and
    // ftDateTime, count as not numeric.
    switch (AType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftFMTBcd:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftExtended:
    case TFieldType::ftSingle:
        return true;
    default:
        return false;
    }
}

} // namespace FieldTypes
