// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a query on an ODBC data source as a forward-only row source:
// its fields with their types, sizes and names, and each row's values read in
// exact forms (64-bit integers, decimals, dates and times as the source's
// text, text as wide characters, binary as bytes). The import reads tables
// through it; made on the main thread, then used by one thread at a time.
#pragma once

#include "dataset/FieldTypes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace Odbc {
class TConnection;
class TStatement;
struct TColumnInfo;
} // namespace Odbc

// A value of a row: null, an integer, a real, text or bytes.
using TAdoValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

// The field type of a column of ODBC type ASQLType (the concise type). Decimal
// kinds: with ABCD ftFMTBcd when the scale is above 4 or the precision 20 or
// more, else ftBCD; without it ftFloat. Unsigned 32-bit integers become
// ftLargeint, since they outgrow ftInteger.
TFieldType AdoTypeToFieldType(int ASQLType, int APrecision, int AScale, bool ABCD, bool AUnsigned = false);
// Whether a decimal of that precision survives a trip through a double.
bool DecimalFitsDouble(int APrecision);

class TKorrinAdoDataSet;

// A column of the row source; valid while its data set lives.
class TKorrinAdoField {
public:
    TKorrinAdoField(const TKorrinAdoDataSet &ADataSet, int AIndex) : FDataSet(ADataSet), FIndex(AIndex) {}
    TAdoValue GetAsVariant() const;
    TFieldType GetDataType() const;
    QString GetFieldName() const;
    std::int64_t GetSize() const;
    int GetPrecision() const;
    int GetScale() const;
    bool GetRequired() const { return false; }

private:
    const TKorrinAdoDataSet &FDataSet;
    int FIndex;
};

// One query's rows, read forwards: First runs to the first row, Next to the
// following one, Eof after the last. Each row's values are read once, all at
// a time, when the row is reached.
class TKorrinAdoDataSet {
public:
    // Runs ASQL on the connection; raises EOdbcError when it fails.
    TKorrinAdoDataSet(Odbc::TConnection &AConnection, const QString &ASQL);
    ~TKorrinAdoDataSet();
    TKorrinAdoDataSet(const TKorrinAdoDataSet &) = delete;
    TKorrinAdoDataSet &operator=(const TKorrinAdoDataSet &) = delete;

    std::unique_ptr<TKorrinAdoField> FieldByName(const QString &AName) const;
    std::unique_ptr<TKorrinAdoField> GetFields(int AIndex) const;
    int GetFieldCount() const;
    // Nothing to do on the first row; a data set that moved on cannot go back.
    void First();
    void Next();
    bool Bof() const { return FRowNumber <= 1; }
    bool Eof() const { return FEof; }

    // The current row's values, in column order.
    const std::vector<TAdoValue> &Values() const { return FValues; }
    // Moves the values of the rows from the current one on to the end of
    // AValues, row after row, adding 1 to ARowCount for each, until it is
    // AMaxRows, about AMaxBytes of values were moved or the rows end. When
    // reading a row fails, the rows before it are in AValues and counted.
    void TakeRows(std::vector<TAdoValue> &AValues, int &ARowCount, int AMaxRows, std::size_t AMaxBytes);
    const Odbc::TColumnInfo &Column(int AIndex) const;

private:
    void Fetch();
    void BindBlock();
    void ReadBoundRow();

    std::unique_ptr<Odbc::TStatement> FStatement;
    // The row of the fetched block the values are from.
    int FBlockRow = 0;
    std::vector<Odbc::TColumnInfo> FColumns;
    std::vector<TAdoValue> FValues;
    std::int64_t FRowNumber = 0;
    bool FEof = true;
};
