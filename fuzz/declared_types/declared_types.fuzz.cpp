// SPDX-License-Identifier: GPL-3.0-or-later
// Declared column types: read into name, size and scale, mapped to field types
// by the default mappings every connection copies, and written back; the same
// text as a column's type in a CREATE TABLE read into the statement model and
// printed from it. The mapping never throws; where the bundled library takes
// the CREATE TABLE, it records the same type for the printed statement (the
// blanks in its size aside).
#include "FuzzSupport.h"

#include "dataset/Korrin.Data.TypeMappings.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "system/Korrin.System.Exceptions.h"

#include <cstdio>
#include <optional>

namespace {

// The type the bundled library records for the first column of the table
// AStatement creates; none when it does not take the statement whole.
std::optional<QString> RecordedType(const QString &AStatement)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    sqlite3 *db = FuzzSupport::MemoryConnection().Handle();
    driver.sqlite3_exec(db, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
    const QByteArray sql = AStatement.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (driver.sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, &tail) != SQLITE_OK || !stmt ||
        !QByteArray(tail).trimmed().isEmpty() || driver.sqlite3_step(stmt) != SQLITE_DONE) {
        driver.sqlite3_finalize(stmt);
        return std::nullopt;
    }
    driver.sqlite3_finalize(stmt);
    std::optional<QString> type;
    if (driver.sqlite3_prepare_v2(db, "SELECT type FROM pragma_table_info('t') WHERE cid = 0", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        driver.sqlite3_step(stmt) == SQLITE_ROW) {
        type = QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0)));
    }
    driver.sqlite3_finalize(stmt);
    // The printer writes a size as "(10, 2)" whatever blanks the text had there.
    if (type && type->contains(u'(')) {
        const qsizetype open = type->indexOf(u'(');
        type = type->left(open) + type->mid(open).remove(u' ');
    }
    return type;
}

} // namespace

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

    const QString create = QStringLiteral("CREATE TABLE t(c ") + declared + QStringLiteral(")");
    try {
        QString error;
        const std::unique_ptr<TSQLStmt> statement = ParseSingleSQLStatement(create, error);
        if (statement) {
            const QString printed = statement->Text();
            const std::optional<QString> type = RecordedType(create);
            if (type) {
                const std::optional<QString> printedType = RecordedType(printed);
                if (printedType != type) {
                    std::fprintf(stderr, "fuzz: %s\nfuzz: printed %s\nfuzz: type %s, printed %s\n", qPrintable(create),
                                 qPrintable(printed), qPrintable(*type),
                                 printedType ? qPrintable(*printedType) : "(refused)");
                }
                FuzzSupport::Check(printedType == type, "the printed column declares the type the text declares");
            }
        }
    } catch (const ECustomException &) {
    }
    return 0;
}
