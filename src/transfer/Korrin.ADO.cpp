// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Korrin.ADO.h"

#include "transfer/OdbcApi.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Block fetches: up to this many rows or bytes of buffers a block; text and
// bytes get at most these widths bound, longer values are read again whole.
constexpr int BlockRows = 512;
constexpr std::size_t BlockBytes = 4 << 20;
constexpr std::uint64_t BoundTextChars = 512;
constexpr std::uint64_t BoundBytes = 1024;

// How a column's values are read.
enum class TReadKind { rkInteger, rkUnsignedBig, rkReal, rkDecimal, rkBytes, rkGuid, rkText };

// BindBlock, ReadBoundRow and Fetch all ask here, so the buffer bound for a column and the way its
// value is read agree. An unsigned SQL_BIGINT has a kind of its own because values above
// 9223372036854775807 overflow a signed 64-bit integer. Types not listed, dates and times among
// them, are read as text.
TReadKind ReadKindOf(const Odbc::TColumnInfo &AColumn)
{
    switch (AColumn.SQLType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        return TReadKind::rkInteger;
    case SQL_BIGINT:
        return AColumn.Unsigned ? TReadKind::rkUnsignedBig : TReadKind::rkInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return TReadKind::rkReal;
    // DECIMAL(10,2) is read as a real; DECIMAL(10,0) and DECIMAL(20,2) go through text.
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // A fraction of a precision a double holds is read as one (RealValue
        // keeps NaN and the infinities); the rest as text, which says NaN where
        // a driver would give 0, and DecimalValue keeps each value exact.
        return AColumn.Decimals > 0 && DecimalFitsDouble(int(AColumn.Size)) ? TReadKind::rkReal : TReadKind::rkDecimal;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return TReadKind::rkBytes;
    case SQL_GUID:
        return TReadKind::rkGuid;
    default:
        return TReadKind::rkText;
    }
}

// A real that is no number keeps the text a server prints for it (a double
// NaN would arrive as NULL, an infinity as a REAL no source shows).
TAdoValue RealValue(double AValue)
{
    if (std::isnan(AValue)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(AValue)) {
        return AValue < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    }
    return AValue;
}

// A decimal's text as the value the destination keeps exactly: an integer
// when it is one that fits, a real when the column's precision survives a
// double, else (NaN, Infinity, more digits) the text itself.
TAdoValue DecimalValue(const QString &AText, const Odbc::TColumnInfo &AColumn)
{
    bool converts = false;
    // "42" in a column without decimals becomes the integer 42. A value such as
    // 18446744073709551615 from an unsigned big column overflows, does not convert, and falls
    // through; with a column size of 20 it is too long for a double as well and stays text.
    if (AColumn.Decimals == 0) {
        const qint64 integer = AText.toLongLong(&converts);
        if (converts) {
            return std::int64_t(integer);
        }
    }
    if (DecimalFitsDouble(int(AColumn.Size))) {
        const double real = AText.toDouble(&converts);
        if (converts && std::isfinite(real)) {
            return real;
        }
    }
    return AText;
}

} // namespace

// ReadColumns uses this for the declared schema and GetDataType for the columns of a query, so a
// change here affects both. AUnsigned moves the small integers to a type that holds their full
// range: 65535 fits ftWord but not ftSmallint. A type not listed gives ftUnknown.
TFieldType AdoTypeToFieldType(int ASQLType, int APrecision, int AScale, bool ABCD, bool AUnsigned)
{
    using T = TFieldType;
    switch (ASQLType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return AUnsigned ? T::ftWord : T::ftSmallint;
    case SQL_INTEGER:
        return AUnsigned ? T::ftLargeint : T::ftInteger;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return T::ftFloat;
    case SQL_TYPE_TIMESTAMP:
    // The date and time codes without TYPE in their names are those of ODBC 2; they give the same
    // field types as the newer ones.
    case SQL_TIMESTAMP:
        return T::ftDateTime;
    case SQL_WVARCHAR:
        return T::ftWideString;
    case SQL_BIT:
        return T::ftBoolean;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        if (!ABCD) {
            return T::ftFloat;
        }
        // ftBCD holds at most four decimals here: DECIMAL(19,4) is ftBCD, while DECIMAL(19,5) and
        // DECIMAL(20,2) are ftFMTBcd.
        return AScale > 4 || APrecision >= 20 ? T::ftFMTBcd : T::ftBCD;
    case SQL_BIGINT:
        return T::ftLargeint;
    case SQL_GUID:
        return T::ftGuid;
    case SQL_BINARY:
        return T::ftBytes;
    case SQL_CHAR:
        return T::ftFixedChar;
    case SQL_WCHAR:
        return T::ftFixedWideChar;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return T::ftDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return T::ftTime;
    case SQL_VARCHAR:
        return T::ftString;
    case SQL_LONGVARCHAR:
        return T::ftMemo;
    case SQL_WLONGVARCHAR:
        return T::ftWideMemo;
    case SQL_VARBINARY:
        return T::ftVarBytes;
    case SQL_LONGVARBINARY:
        return T::ftBlob;
    default:
        return T::ftUnknown;
    }
}

// The shared limit between declaring and reading: ReadColumns picks the destination type by it,
// ReadKindOf and DecimalValue the form of the value. Moving it moves all three. A precision of 15
// fits and 16 does not; 0, an unknown precision, counts as not fitting.
bool DecimalFitsDouble(int APrecision)
{
    // Any decimal of 15 significant digits or fewer comes back from the nearest double.
    return APrecision > 0 && APrecision <= 15;
}

// ---------------------------------------------------------------------------
// TKorrinAdoField

TAdoValue TKorrinAdoField::GetAsVariant() const
{
    // The field holds a reference to its data set and an index, no value of its own. After Next
    // the same field gives the new row's value, and it must not outlive the data set.
    return FDataSet.Values().at(size_t(FIndex));
}

TFieldType TKorrinAdoField::GetDataType() const
{
    const Odbc::TColumnInfo &column = FDataSet.Column(FIndex);
    return AdoTypeToFieldType(column.SQLType, int(column.Size), column.Decimals, true, column.Unsigned);
}

QString TKorrinAdoField::GetFieldName() const
{
    return FDataSet.Column(FIndex).Name;
}

std::int64_t TKorrinAdoField::GetSize() const
{
    return std::int64_t(FDataSet.Column(FIndex).Size);
}

// ODBC describes a column by one size, the length for text and the number of digits for a decimal,
// so GetSize and GetPrecision return the same number.
int TKorrinAdoField::GetPrecision() const
{
    return int(FDataSet.Column(FIndex).Size);
}

int TKorrinAdoField::GetScale() const
{
    return FDataSet.Column(FIndex).Decimals;
}

// ---------------------------------------------------------------------------
// TKorrinAdoDataSet

TKorrinAdoDataSet::TKorrinAdoDataSet(Odbc::TConnection &AConnection, const QString &ASQL)
    : FStatement(std::make_unique<Odbc::TStatement>(AConnection))
{
    // The order matters: the columns are described from the executed query, BindBlock chooses its
    // buffers from those descriptions, and FValues needs its full size before Fetch writes into
    // it. Afterwards the data set stands on the first row, or FEof is set when there is none.
    FStatement->ExecDirect(ASQL);
    const int count = FStatement->ColumnCount();
    FColumns.reserve(size_t(count));
    for (int i = 1; i <= count; ++i) {
        FColumns.push_back(FStatement->Describe(i));
    }
    FValues.resize(FColumns.size());
    BindBlock();
    Fetch();
}

// Picks a buffer type and width for each column, then as many rows a block as the limits allow.
// The bindings must stay one per column and in column order, because ReadBoundRow finds its data
// by column number.
void TKorrinAdoDataSet::BindBlock()
{
    std::vector<Odbc::TBinding> bindings;
    std::size_t rowBytes = 0;
    for (const Odbc::TColumnInfo &column : FColumns) {
        Odbc::TBinding binding;
        switch (ReadKindOf(column)) {
        case TReadKind::rkInteger:
            binding = {Odbc::TBoundType::Int64, sizeof(std::int64_t)};
            break;
        case TReadKind::rkReal:
            binding = {Odbc::TBoundType::Double, sizeof(double)};
            break;
        case TReadKind::rkGuid:
            binding = {Odbc::TBoundType::Guid, sizeof(SQLGUID)};
            break;
        case TReadKind::rkBytes:
            // A size of 0 still gets 16 bytes, and a very large one stops at 1024. A value that
            // does not fit is noticed in ReadBoundRow and read again.
            binding = {Odbc::TBoundType::Bytes, std::size_t(std::clamp<std::uint64_t>(column.Size, 16, BoundBytes))};
            break;
        case TReadKind::rkUnsignedBig:
        case TReadKind::rkDecimal:
        case TReadKind::rkText:
            // Room for the terminator, which the driver always writes.
            binding = {Odbc::TBoundType::WideText,
                       std::size_t(std::clamp<std::uint64_t>(column.Size, 16, BoundTextChars) + 1) * sizeof(SQLWCHAR)};
            break;
        }
        // Each value's bytes start aligned for its type.
        binding.Width = (binding.Width + 7) & ~std::size_t(7);
        // Summed after the rounding, so that the total is what a row really takes: 50 characters
        // and a terminator of two bytes each are 102 bytes and count as 104.
        rowBytes += binding.Width;
        bindings.push_back(binding);
    }
    // Without result columns there is nothing to bind, and rowBytes would be 0 in the division
    // below.
    if (bindings.empty()) {
        return;
    }
    // Rows of 104 bytes would allow 40329 a block and are cut to 512; rows of 20000 bytes give
    // 209. A row wider than the whole limit still gets a block of one.
    const int rows = int(std::clamp<std::size_t>(BlockBytes / rowBytes, 1, BlockRows));
    // A driver that cannot falls back to reading each value by itself.
    FStatement->BindBlock(bindings, rows);
}

// Turns row FBlockRow of the block in memory into FValues. Fetch has a second loop over the same
// kinds for drivers without block binding, so a change in how a kind is converted belongs in both.
void TKorrinAdoDataSet::ReadBoundRow()
{
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const Odbc::TColumnInfo &column = FColumns[i];
        const int number = int(i) + 1;
        TAdoValue &value = FValues[i];
        const std::int64_t indicator = FStatement->BoundIndicator(number, FBlockRow);
        // Must be tested before the data is touched: for a null the driver sets only the indicator
        // and leaves the buffer's contents undefined.
        if (indicator == Odbc::TStatement::NullIndicator) {
            value = std::monostate();
            continue;
        }
        const char *data = FStatement->BoundData(number, FBlockRow);
        const TReadKind kind = ReadKindOf(column);
        switch (kind) {
        case TReadKind::rkInteger: {
            std::int64_t integer = 0;
            // The bytes are copied rather than read through a cast pointer, which could break
            // C++'s aliasing rules.
            std::memcpy(&integer, data, sizeof(integer));
            value = integer;
            break;
        }
        case TReadKind::rkReal: {
            double real = 0;
            std::memcpy(&real, data, sizeof(real));
            value = RealValue(real);
            break;
        }
        case TReadKind::rkGuid:
            value = Odbc::GuidText(data);
            break;
        case TReadKind::rkBytes: {
            const qsizetype width = qsizetype(FStatement->BoundWidth(number));
            // The indicator gives the value's full length even when the buffer holds only its
            // start: 5000 bytes in a buffer of 1024 are read again whole, as is a value whose
            // length the driver cannot tell. Position has to come first, since it selects the row
            // within the block that the second read applies to.
            if (indicator == Odbc::TStatement::UnknownLength || indicator > width) {
                FStatement->Position(FBlockRow);
                value = FStatement->Bytes(number).value_or(QByteArray());
            } else {
                value = QByteArray(data, qsizetype(indicator));
            }
            break;
        }
        case TReadKind::rkUnsignedBig:
        case TReadKind::rkDecimal:
        case TReadKind::rkText: {
            std::optional<QString> bound = FStatement->BoundText(number, FBlockRow);
            QString text;
            // An empty optional does not mean null here, as nulls were dealt with above. It means
            // the buffer could not supply the text, so the value is read again from its row.
            if (!bound) {
                FStatement->Position(FBlockRow);
                text = FStatement->Text(number).value_or(QString());
            } else {
                text = std::move(*bound);
            }
            if (kind == TReadKind::rkText) {
                value = std::move(text);
            } else {
                value = DecimalValue(text, column);
            }
            break;
        }
        }
    }
}

TKorrinAdoDataSet::~TKorrinAdoDataSet() = default;

int TKorrinAdoDataSet::GetFieldCount() const
{
    return int(FColumns.size());
}

// A wrong index raises std::out_of_range here, whereas GetFields answers it with nullptr.
const Odbc::TColumnInfo &TKorrinAdoDataSet::Column(int AIndex) const
{
    return FColumns.at(size_t(AIndex));
}

// Each call makes a new field, owned by the caller and tied to this data set.
std::unique_ptr<TKorrinAdoField> TKorrinAdoDataSet::GetFields(int AIndex) const
{
    if (AIndex < 0 || AIndex >= GetFieldCount()) {
        return nullptr;
    }
    return std::make_unique<TKorrinAdoField>(*this, AIndex);
}

// When a join returns two columns called id, the leftmost is found. An unknown name gives nullptr.
std::unique_ptr<TKorrinAdoField> TKorrinAdoDataSet::FieldByName(const QString &AName) const
{
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (FColumns[size_t(i)].Name.compare(AName, Qt::CaseInsensitive) == 0) {
            return GetFields(i);
        }
    }
    return nullptr;
}

void TKorrinAdoDataSet::First()
{
    // The query was run and its first row read when the data set was made.
}

// At the end this does nothing, which keeps Fetch away from the statement it has already closed.
void TKorrinAdoDataSet::Next()
{
    if (!FEof) {
        Fetch();
    }
}

// Moves rows into one flat list of values, starting with the current row. AValues and ARowCount
// are added to, not reset, so rows the caller already holds count towards AMaxRows, while the byte
// count starts at 0 on each call. The limits are tested before a row is taken, so the last one may
// go over: with a limit of 100 bytes and rows of 60, two rows are taken.
void TKorrinAdoDataSet::TakeRows(std::vector<TAdoValue> &AValues, int &ARowCount, int AMaxRows, std::size_t AMaxBytes)
{
    std::size_t bytes = 0;
    while (!FEof && ARowCount < AMaxRows && bytes < AMaxBytes) {
        for (TAdoValue &value : FValues) {
            if (const auto *text = std::get_if<QString>(&value)) {
                bytes += std::size_t(text->size()) * sizeof(QChar);
            } else if (const auto *data = std::get_if<QByteArray>(&value)) {
                bytes += std::size_t(data->size());
            }
            // Numbers and nulls are counted by this fixed part too, so rows without text or bytes
            // also reach the byte limit.
            bytes += sizeof(TAdoValue);
            AValues.push_back(std::move(value));
        }
        ++ARowCount;
        // The values of the current row have been moved out, so the next row must be read before a
        // field is asked for its value again.
        Next();
    }
}

void TKorrinAdoDataSet::Fetch()
{
    // The first call has no block in memory yet, which the test of FRowNumber catches before
    // FBlockRow is advanced. With three rows fetched, FBlockRow goes from 0 to 1 and 2; at 3 the
    // test fails and the next block is fetched below.
    if (FStatement->BlockBound() && FRowNumber > 0 && ++FBlockRow < FStatement->FetchedRows()) {
        ++FRowNumber;
        ReadBoundRow();
        return;
    }
    FEof = !FStatement->Fetch();
    if (FEof) {
        // The cursor is given up as soon as the rows run out, not when the data set is destroyed.
        // FValues is not cleared, so callers must look at FEof before they use a value.
        FStatement->Close();
        return;
    }
    ++FRowNumber;
    if (FStatement->BlockBound()) {
        FBlockRow = 0;
        ReadBoundRow();
        return;
    }
    // Without bound buffers each column is read on its own, from left to right, as many drivers
    // hand out such data only in rising column order. An empty optional is a null and becomes
    // std::monostate.
    for (size_t i = 0; i < FColumns.size(); ++i) {
        const Odbc::TColumnInfo &column = FColumns[i];
        const int number = int(i) + 1;
        TAdoValue &value = FValues[i];
        switch (ReadKindOf(column)) {
        case TReadKind::rkInteger:
            if (const std::optional<std::int64_t> integer = FStatement->Int64(number)) {
                value = *integer;
            } else {
                value = std::monostate();
            }
            break;
        case TReadKind::rkReal:
            if (const std::optional<double> real = FStatement->Double(number)) {
                value = RealValue(*real);
            } else {
                value = std::monostate();
            }
            break;
        case TReadKind::rkBytes:
            if (std::optional<QByteArray> bytes = FStatement->Bytes(number)) {
                value = std::move(*bytes);
            } else {
                value = std::monostate();
            }
            break;
        case TReadKind::rkUnsignedBig:
        case TReadKind::rkDecimal:
            // The null test comes before DecimalValue, which would otherwise hand back a null as
            // empty text.
            if (const std::optional<QString> text = FStatement->Text(number)) {
                value = DecimalValue(*text, column);
            } else {
                value = std::monostate();
            }
            break;
        case TReadKind::rkGuid:
            if (std::optional<QString> text = FStatement->Guid(number)) {
                value = std::move(*text);
            } else {
                value = std::monostate();
            }
            break;
        case TReadKind::rkText:
            if (std::optional<QString> text = FStatement->Text(number)) {
                value = std::move(*text);
            } else {
                value = std::monostate();
            }
            break;
        }
    }
}
