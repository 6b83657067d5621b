// SPDX-License-Identifier: GPL-3.0-or-later
// The field types of datasets, with the classic names and in the classic order
// (ftUnknown to ftSingle): settings store them by name and error texts print
// them, so neither the names nor the order may change.
#pragma once

#include <QObject>
#include <QString>

namespace FieldTypes {
Q_NAMESPACE

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle,
};
Q_ENUM_NS(TFieldType)

constexpr int FieldTypeCount = static_cast<int>(TFieldType::ftSingle) + 1;

// "ftWideString" for ftWideString; empty for a value outside the enumeration.
QString FieldTypeName(TFieldType AType);
// The field type named AName ("ftWideString", compared ignoring case); false when none is.
bool TryFieldTypeFromName(const QString &AName, TFieldType &AType);

// Whether the type holds a number (integers, floats, currency and BCD).
bool IsNumericFieldType(TFieldType AType);

} // namespace FieldTypes

using FieldTypes::TFieldType;
