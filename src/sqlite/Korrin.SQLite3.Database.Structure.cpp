// SPDX-License-Identifier: GPL-3.0-or-later
// Answers about the schema kept between dataset opens: the structure scope that
// checks they still hold, and the questions asked through it. The answers live
// in the catalog, which forgets them when this connection changes the schema;
// the schema versions, read once per outermost scope, tell when anything else did.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include <optional>
#include <utility>

SQLiteDatabase::TStructureScope::TStructureScope(TDLSQLiteDatabase *ADatabase) : FDatabase(ADatabase)
{
    if (FDatabase) {
        FDatabase->EnterStructureScope();
    }
}

SQLiteDatabase::TStructureScope::~TStructureScope()
{
    if (FDatabase) {
        FDatabase->LeaveStructureScope();
    }
}

namespace {

// Runs one statement of the connection's catalog through the driver, quietly:
// the value of its first column, or nothing when it fails (a schema locked by a
// writer, a closed handle). With AKeep, a statement that gave a row is left on
// it there, and finalized by the caller.
std::optional<qint64> CatalogValue(TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL,
                                   sqlite3_stmt **AKeep = nullptr)
{
    const QByteArray sql = ASQL.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    std::optional<qint64> value;
    if (ADriver.sqlite3_prepare_v2(ADB, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK && stmt) {
        const int result = ADriver.sqlite3_step(stmt);
        if (result == SQLITE_ROW) {
            value = ADriver.sqlite3_column_int64(stmt, 0);
            if (AKeep) {
                *AKeep = std::exchange(stmt, nullptr);
            }
        } else if (result == SQLITE_DONE) {
            value = 0;
        }
    }
    ADriver.sqlite3_finalize(stmt);
    return value;
}

} // namespace

void TDLSQLiteDatabase::EnterStructureScope()
{
    if (FStructure.Depth++ > 0) {
        return;
    }
    FStructure.Checked = false;
    const QStringList names = FCatalog.DatabaseNames();
    // Inside a step (its callbacks) nothing else may run; another thread may not use the handle.
    if (!FDB || names.isEmpty() || FStep.Depth > 0 || !IsOwnerThread()) {
        return;
    }
    QStringList versions;
    QStringList values;
    bool covered = true;
    for (const QString &name : names) {
        // The first schema's statement stays on its row: the read it began lasts
        // while the scope does, and the statements inside take no lock of their own.
        const std::optional<qint64> version =
            CatalogValue(*FSQLite3Driver, FDB,
                         QStringLiteral("pragma ") + QuoteIdentifierAlways(name) + QStringLiteral(".schema_version"),
                         FStructure.Hold ? nullptr : &FStructure.Hold);
        if (!version) {
            ReleaseStructureHold();
            return;
        }
        versions.append(name + u'=' + QString::number(*version));
        values.append(QString::number(*version));
        covered =
            covered && (SameIdentifier(name, QStringLiteral("main")) || SameIdentifier(name, QStringLiteral("temp")));
    }
    const QString signature = versions.join(u',');
    if (signature != FCatalog.AnswersSignature()) {
        // The version pragma reads the file without looking at the schema this
        // connection holds in memory, which another connection may have made
        // stale; a statement on each schema table makes SQLite read it again, so
        // that what the open prepares is of the schema as it is now.
        for (const QString &name : names) {
            if (!CatalogValue(*FSQLite3Driver, FDB,
                              QStringLiteral("select 1 from ") + SQLiteCatalog::SchemaTable(name) +
                                  QStringLiteral(" limit 1"))) {
                ReleaseStructureHold();
                return;
            }
        }
        FCatalog.SetAnswersSignature(signature);
    }
    FStructure.Checked = true;
    if (covered && FStructure.Hold) {
        FStructure.HeldSchemaVersions = values.join(u',');
    }
}

void TDLSQLiteDatabase::LeaveStructureScope()
{
    if (FStructure.Depth > 0 && --FStructure.Depth == 0) {
        FStructure.Checked = false;
        ReleaseStructureHold();
    }
}

void TDLSQLiteDatabase::ReleaseStructureHold()
{
    // Without the read, another connection may change what was kept under it.
    DropHeldAnswers();
    if (FStructure.Hold) {
        FSQLite3Driver->sqlite3_finalize(std::exchange(FStructure.Hold, nullptr));
    }
}

void TDLSQLiteDatabase::DropHeldAnswers()
{
    FStructure.Describing.reset();
    FStructure.HeldSchemaVersions.clear();
    FStructure.HeldDataVersion.clear();
}

void TDLSQLiteDatabase::KeepDescribingStatement(std::unique_ptr<TSQLiteSQLHandle> AHandle)
{
    // Only a statement that is the whole text, prepared while the scope holds its read.
    if (AHandle && FStructure.Checked && FStructure.Hold && AHandle->Prepared() && AHandle->Complete() &&
        AHandle->RangeCount() == 1 && AHandle->FDatabase == this) {
        FStructure.Describing = std::move(AHandle);
    }
}

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::TakeDescribingStatement(const QString &ASQL)
{
    if (!FStructure.Describing || !FStructure.Checked || !FStructure.Hold || FStructure.Describing->FScript != ASQL) {
        return nullptr;
    }
    return std::move(FStructure.Describing);
}

const std::any *TDLSQLiteDatabase::FindStructureAnswer(const QString &AKey) const
{
    return FStructure.Checked ? FCatalog.FindAnswer(AKey) : nullptr;
}

void TDLSQLiteDatabase::StoreStructureAnswer(const QString &AKey, std::any AValue)
{
    if (FStructure.Checked) {
        FCatalog.StoreAnswer(AKey, std::move(AValue));
    }
}

QString TDLSQLiteDatabase::IntegerPrimaryKeyColumn(const QString &ASchema, const QString &ATable)
{
    const QString schema = ASchema.isEmpty() ? QStringLiteral("main") : ASchema;
    const QString qualified = QuoteIdentifierAlways(schema) + u'.' + QuoteIdentifierAlways(ATable);
    return StructureAnswer<QString>(QStringLiteral("integer key|") + qualified, [&] {
        if (IsWithoutRowID(qualified)) {
            return QString();
        }
        const IRecordSetPtr columns =
            GetRecordSet(QStringLiteral("pragma %1.table_info(%2)")
                             .arg(QuoteIdentifierAlways(schema), QuoteIdentifierAlways(ATable)));
        QString name;
        int keyColumns = 0;
        for (int row = 0; row < columns->GetRecordCount(); ++row) {
            if (columns->GetValueByName(row, QStringLiteral("pk")).toInt() > 0) {
                ++keyColumns;
                if (columns->GetValueByName(row, QStringLiteral("type"))
                        .trimmed()
                        .compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
                    name = columns->GetValueByName(row, QStringLiteral("name"));
                }
            }
        }
        if (keyColumns != 1 || name.isEmpty()) {
            return QString();
        }
        // "INTEGER PRIMARY KEY DESC" on the column is no row id: its key has an index of its own.
        const IRecordSetPtr indexes =
            GetRecordSet(QStringLiteral("pragma %1.index_list(%2)")
                             .arg(QuoteIdentifierAlways(schema), QuoteIdentifierAlways(ATable)));
        for (int row = 0; row < indexes->GetRecordCount(); ++row) {
            if (indexes->GetValueByName(row, QStringLiteral("origin")) == QLatin1String("pk")) {
                return QString();
            }
        }
        return name;
    });
}
