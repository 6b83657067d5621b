// SPDX-License-Identifier: GPL-3.0-or-later
// What turning a table into a STRICT table would do to the rows it holds: one
// census over the table counts, per column, the values of each kind and those
// that the library itself converts with a loss, so each STRICT type can be told
// what it would refuse, convert or damage. Proposes a type per column, says why
// a table cannot be converted, and writes the chosen types into an edited copy
// of the table for the table editor's rebuild. Used by the STRICT wizard; on
// the connection's thread.
#pragma once

#include "editing/Korrin.SQLite3.ValueInfo.h"
#include "schema/ChangePlan.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLiteTableInfo;

// Counts over all rows of a table, for one column. The Lossy counts are
// measured by converting each value and reading it back on the loaded library.
struct TStrictColumnCounts {
    std::int64_t Rows = 0;
    std::int64_t Nulls = 0;
    std::int64_t Integers = 0;
    // Integers that do not read back the same from a REAL.
    std::int64_t LossyIntegers = 0;
    std::int64_t Reals = 0;
    // Reals that an INTEGER column takes as an integer.
    std::int64_t WholeReals = 0;
    // Reals whose text form does not read back as the same real.
    std::int64_t LossyReals = 0;
    std::int64_t Texts = 0;
    // Texts that the library reads as a number when it stores them in a numeric column.
    std::int64_t NumericTexts = 0;
    // Numeric texts that an INTEGER column takes as an integer.
    std::int64_t IntegralTexts = 0;
    // Of those, the ones whose integer is not the number the text writes.
    std::int64_t LossyIntegralTexts = 0;
    // Numeric texts whose REAL does not read back as the number the text
    // writes: neither is the REAL that number exactly, nor is its shortest
    // text that number.
    std::int64_t LossyTexts = 0;
    std::int64_t Blobs = 0;
};

// Values a STRICT column would reject, keep as another type without loss,
// and keep with a loss. Disjoint.
struct TStrictOutcome {
    std::int64_t Refused = 0;
    std::int64_t Converted = 0;
    std::int64_t Damaged = 0;
    bool operator==(const TStrictOutcome &) const = default;
};

class TStrictColumnPlan {
public:
    QString ColumnName;
    QString DeclaredType;
    TSQLiteAffinity Affinity = TSQLiteAffinity::afBlob;
    bool IsPrimaryKey = false;
    // The only primary-key column of a table with row ids: INTEGER would make
    // it the row id, so the conversion writes INT unless MakeRowId is set.
    bool SolePrimaryKey = false;
    // Already the row id (declared INTEGER as the sole key).
    bool IsRowId = false;
    // The user chose to make the column the row id: old row ids change.
    bool MakeRowId = false;
    TStrictColumnCounts Counts;
    TSQLiteStrictType Proposed = TSQLiteStrictType::stNone;

    TStrictOutcome OutcomeFor(TSQLiteStrictType AType) const;
    TStrictOutcome Outcome() const { return OutcomeFor(Proposed); }
    TSQLiteStrictType SuggestedType() const;
    // The type name the converted table declares for the column.
    QString ConvertedTypeName() const;
};

class TStrictTablePlan {
public:
    QString DatabaseName;
    QString TableName;
    std::vector<TStrictColumnPlan> Columns;
    std::int64_t Rows = 0;
    bool AlreadyStrict = false;
    bool WithoutRowId = false;
    // A reason that blocks the conversion whatever the types.
    QString Stopper;

    QString Reason() const;
    bool CanConvert() const { return Reason().isEmpty(); }
    std::int64_t ConvertedRows() const;
    std::int64_t DamagedRows() const;
    TStrictColumnPlan *ColumnByName(const QString &AName);
};

namespace StrictConversion {

// Columns measured by one census query: each takes ten result values, and
// libraries refuse results of more than 2,000 columns.
constexpr int CensusBatch = 150;

// "ANY", "INTEGER", "REAL", "TEXT", "BLOB"; empty for stNone.
QString StrictTypeName(TSQLiteStrictType AType);

// The plan of ASchema.ATable (an empty schema is "main"). Query errors raise.
std::unique_ptr<TStrictTablePlan> BuildStrictTablePlan(TDLSQLiteDatabase &ADatabase, const QString &ASchema,
                                                       const QString &ATable);

// Makes ATable (an edited copy) STRICT with the plan's types; columns without a plan stay.
void ApplyStrictPlan(TSQLiteTableInfo &ATable, const TStrictTablePlan &APlan);

// The table editor's rebuild of the schema model's table into its STRICT
// form (indexes, triggers and the AUTOINCREMENT counter carried across);
// false when the model has no such table.
bool ConversionPlan(TDLSQLiteMetadata &AMetadata, const TStrictTablePlan &APlan, TChangePlan &AChange);
// The rebuild run through the change protocol on the model's connection; raises
// when it fails, the database then as it was.
void Convert(TDLSQLiteMetadata &AMetadata, const TStrictTablePlan &APlan);

} // namespace StrictConversion
