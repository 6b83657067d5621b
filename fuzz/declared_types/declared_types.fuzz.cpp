// SPDX-License-Identifier: GPL-3.0-or-later
// Declared column types: read into name, size and scale, mapped to field types
// by the default mappings every connection copies, and written back; the same
// text as a column's type in a CREATE TABLE read into the statement model and
// printed from it. The mapping never throws.
#include "FuzzSupport.h"

#include "dataset/Korrin.Data.TypeMappings.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "system/Korrin.System.Exceptions.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    InstallHelperParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString declared = FuzzSupport::Utf8Text(AData, ASize);
    const TDLTypeMappings &mappings = DefaultTypeMappings();

    TFieldType type = TFieldType::ftUnknown;
    QString sizeText;
    QString scaleText;
    mappings.SQLStrToDataType(declared, type, sizeText, scaleText);
    int size = 0;
    int scale = 0;
    mappings.SQLStrToDataType(declared, type, size, scale);
    mappings.FindDeclaredType(declared);
    mappings.DataTypeToSQLStr(type, size, scale);
    mappings.DataTypeToSQLStr(type);
    TDLTypeMappings::DefaultDataTypeToSQLStr(type);
    try {
        QString name;
        TDLTypeMappings::SQLStrToDataType(declared, name, sizeText, scaleText);
    } catch (const ECustomException &) {
    }

    try {
        QString error;
        const std::unique_ptr<TSQLStmt> statement =
            ParseSingleSQLStatement(QStringLiteral("CREATE TABLE t(c ") + declared + QStringLiteral(")"), error);
        if (statement) {
            statement->Text();
        }
    } catch (const ECustomException &) {
    }
    return 0;
}
