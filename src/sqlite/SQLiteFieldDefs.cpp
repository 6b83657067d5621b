// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteFieldDefs.h"

// Builds the default declared-type table on the first call and hands out a reference to the same
// object on later ones. The lambda copies the static rows into a TDLTypeMappings in array order,
// and the language runs that initialisation once even when several threads arrive together. A
// reader that searches from the top meets INTEGER before the other ftLargeint rows and DEC before
// the other ftFloat rows, so moving a row can change which name a field type gets.
const TDLTypeMappings &DefaultTypeMappings()
{
    // The order is part of the table: the first compatible row names a field type in DDL.
    static const TDLTypeMappings table = [] {
        using enum FieldTypes::TFieldType;
        // Plain constant data: the QString for a name is made when its row is added below.
        static const struct {
            const char *DeclaredType;
            TFieldType DataType;
        } Rows[] = {
            {"INTEGER", ftLargeint},
            {"INT", ftLargeint},
            {"SMALLINT", ftLargeint},
            {"TINYINT", ftLargeint},
            {"WORD", ftLargeint},
            {"DEC", ftFloat},
            {"DECIMAL", ftFloat},
            {"DOUBLE", ftFloat},
            {"DOUBLE PRECISION", ftFloat},
            {"FLOAT", ftFloat},
            {"NUMERIC", ftFloat},
            {"NUMBER", ftFloat},
            {"REAL", ftFloat},
            {"BIGINT", ftLargeint},
            {"LARGEINT", ftLargeint},
            {"INT64", ftLargeint},
            {"GUID", ftGuid},
            {"UNIQUEIDENTIFIER", ftGuid},
            {"CHAR", ftWideString},
            {"VARCHAR", ftWideString},
            {"VARCHAR2", ftWideString},
            {"TEXT", ftWideString},
            {"DATETEXT", ftWideString},
            {"NCHAR", ftWideString},
            {"NVARCHAR", ftWideString},
            {"NVARCHAR2", ftWideString},
            {"NTEXT", ftWideString},
            {"BLOB_TEXT", ftWideString},
            {"CLOB", ftWideMemo},
            {"MEMO", ftWideMemo},
            {"CURRENCY", ftCurrency},
            {"MONEY", ftCurrency},
            {"SMALLMONEY", ftCurrency},
            {"BLOB", ftBlob},
            {"RAW", ftBlob},
            {"BINARY", ftBlob},
            {"VARBINARY", ftBlob},
            {"JSON", ftWideString},
            {"JSONB", ftBlob},
            {"DATE", ftDate},
            {"TIME", ftTime},
            {"DATETIME", ftDateTime},
            {"TIMESTAMP", ftDateTime},
            {"BOOLEAN", ftBoolean},
            {"BOOL", ftBoolean},
            {"GRAPHIC", ftGraphic},
            {"IMAGE", ftGraphic},
            {"PICTURE", ftGraphic},
            {"PHOTO", ftGraphic},
            {"ANY", ftWideString},
        };
        TDLTypeMappings mappings;
        for (const auto &row : Rows) {
            // Latin-1 is enough because the declared names in Rows are ASCII; a name outside that
            // range would need another conversion.
            mappings.AddTypeMapping(QString::fromLatin1(row.DeclaredType), row.DataType);
        }
        return mappings;
    }();
    return table;
}
