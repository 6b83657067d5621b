// SPDX-License-Identifier: GPL-3.0-or-later
// The value rules' storage preview: a declared type and a typed text (parts
// cut at NUL; a third part makes the table STRICT), bound every way the rules
// allow into a column of that type in the bundled library. What the rules say
// is accepted, stored and previewed is what SQLite accepted and holds.
#include "FuzzSupport.h"

#include "editing/Korrin.SQLite3.ValueInfo.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "support/LandedValue.h"

#include <cmath>

namespace {

using enum TSQLiteStorageClass;

// A declared type from the letters, digits, spaces, commas and parentheses of the text.
QString TypeName(const QString &AText)
{
    QString type;
    for (const QChar c : AText.left(40)) {
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            type += c;
        } else if (c == u' ' || c == u'(' || c == u')' || c == u',') {
            type += c;
        }
    }
    return type;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QStringList parts = FuzzSupport::Parts(AData, ASize, 3);
    const QString type = TypeName(parts.value(0));
    const QString text = parts.value(1);
    const bool strict = parts.size() > 2;
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    sqlite3 *db = FuzzSupport::MemoryConnection().Handle();
    driver.sqlite3_exec(db, "DROP TABLE IF EXISTS t", nullptr, nullptr, nullptr);
    const QByteArray create =
        QStringLiteral("CREATE TABLE t(c %1)%2").arg(type, strict ? QStringLiteral(" STRICT") : QString()).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (driver.sqlite3_prepare_v2(db, create.constData(), -1, &stmt, &tail) != SQLITE_OK || *tail != 0) {
        driver.sqlite3_finalize(stmt);
        return 0; // no type name SQLite takes
    }
    driver.sqlite3_step(stmt);
    driver.sqlite3_finalize(stmt);
    // The column's type as the schema records it, which is what the program
    // reads: a comma or a constraint word in the text is no part of it.
    QString declared;
    if (driver.sqlite3_prepare_v2(db, "SELECT type FROM pragma_table_info('t') WHERE cid = 0", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        driver.sqlite3_step(stmt) == SQLITE_ROW) {
        declared = QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0)));
    }
    driver.sqlite3_finalize(stmt);

    const TSQLiteColumnKind kind = GetColumnKind(declared, strict);
    GetStorageOptions(kind, text);
    for (TSQLiteStorageClass bound : {scInteger, scReal, scText, scBlob, scNull}) {
        const TSQLiteValue value = ParseValueAs(bound, text);
        if (value.Problem != TValueProblem::vpNone) {
            continue;
        }
        TSQLiteStorageClass stored = scNull;
        const bool accepted = StoredClassFor(kind, bound, text, value.AsFloat, stored);
        driver.sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
        const TLandedValue landed = LandValue(driver, db, QStringLiteral("t"), bound, text, value);
        FuzzSupport::Check(landed.Accepted || (landed.Result & 0xFF) == SQLITE_CONSTRAINT,
                           "only a constraint refuses a value");
        FuzzSupport::Check(landed.Accepted == accepted, "the rules accept what SQLite accepts");
        if (!accepted) {
            continue;
        }
        FuzzSupport::Check(landed.Class == stored, "the rules store the class SQLite stores");
        const QString preview = StoredValuePreview({bound, stored}, text, value, &FuzzSupport::MemoryConnection());
        switch (landed.Class) {
        case scInteger:
            FuzzSupport::Check(preview == QString::number(landed.Int), "the preview is the integer SQLite holds");
            break;
        case scReal: {
            bool read = false;
            const double shown = preview.toDouble(&read);
            FuzzSupport::Check((read && shown == landed.Real) || (std::isinf(landed.Real) && preview.contains(u'I')),
                               "the preview is the REAL SQLite holds");
            break;
        }
        case scText:
            FuzzSupport::Check(preview == ShowControlCharsClipped(QString::fromUtf8(landed.Bytes), 60),
                               "the preview is the text SQLite holds");
            break;
        case scBlob:
            FuzzSupport::Check(landed.Bytes == value.AsBytes, "the bytes are the bytes SQLite holds");
            break;
        case scNull:
            FuzzSupport::Check(preview.isEmpty(), "NULL previews empty");
            break;
        }
    }
    return 0;
}
