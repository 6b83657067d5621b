// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Korrin.ADO.Metadata.h"

#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.h"
#include "transfer/OdbcApi.h"

#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "system/Korrin.System.Exceptions.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace {

using TRow = std::vector<std::optional<QString>>;

// Every column of the current catalog row, read left to right as drivers require.
TRow ReadRow(Odbc::TStatement &AStatement, int ACount)
{
    TRow row;
    row.reserve(size_t(ACount));
    for (int i = 1; i <= ACount; ++i) {
        // Catalog column i lands at index i - 1. A null stays an empty optional, so a caller that
        // must tell null from empty text can look at the element itself.
        row.push_back(AStatement.Text(i));
    }
    return row;
}

// AColumn counts from 1, as the ODBC catalog results do. A null and a column the driver did not
// return both read as empty text, so asking for column 17 of a 12-column row is allowed. AColumn
// must be at least 1: a 0 would pass the size test and index before the first element.
QString TextAt(const TRow &ARow, int AColumn)
{
    return size_t(AColumn) <= ARow.size() ? ARow[size_t(AColumn) - 1].value_or(QString()) : QString();
}

// A catalog number: 0 when null, empty or not a number; out of the 32-bit range raises.
int IntAt(const TRow &ARow, int AColumn)
{
    bool converts = false;
    // Read as 64 bits first, so that a number too wide for an int can be told from text that is no
    // number: "3000000000" converts and then raises, "abc" does not convert and gives 0.
    const qint64 value = TextAt(ARow, AColumn).trimmed().toLongLong(&converts);
    if (!converts) {
        return 0;
    }
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw ERangeError(QStringLiteral("Range check error"));
    }
    return int(value);
}

// The types whose declared length ReadColumns carries over as the field's size. The fixed and
// variable binary types count too; the long text and long binary types do not.
bool IsCharacterType(int ASQLType)
{
    switch (ASQLType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
        return true;
    default:
        return false;
    }
}

bool IsDecimalType(int ASQLType)
{
    return ASQLType == SQL_DECIMAL || ASQLType == SQL_NUMERIC;
}

} // namespace

// ---------------------------------------------------------------------------
// TADOTableInfo

QString TADOTableInfo::FullTableName() const
{
    return FTableSchema.isEmpty() ? TableName() : FTableSchema + QLatin1Char('.') + TableName();
}

// FMetadata is no Qt property, so it is copied by hand; both tables then point at the same
// metadata. A source of another class leaves the current pointer as it is.
void TADOTableInfo::CopyProperties(const QObject *ASource)
{
    TBaseTableInfo::CopyProperties(ASource);
    if (const auto *source = qobject_cast<const TADOTableInfo *>(ASource)) {
        FMetadata = source->FMetadata;
    }
}

// ReadColumns has to go first: it checks the metadata and its database, which ReadIndexes then
// uses without a check.
void TADOTableInfo::RefreshSchema()
{
    ReadColumns();
    ReadIndexes();
}

// Each catalog row becomes a field with its destination type, the fields are sorted by their
// declared position, and only then do they go into Fields(). Until that last step the local vector
// owns them, so an exception while reading leaks none, but it leaves the field list empty because
// the old fields are cleared first.
void TADOTableInfo::ReadColumns()
{
    Q_ASSERT_X(FMetadata && FMetadata->TypeMappings(), "TADOTableInfo::ReadColumns", "type mappings not set");
    // Q_ASSERT_X does nothing in a build without assertions, so the condition is tested again and
    // raises. This test also covers a missing database.
    if (!FMetadata || !FMetadata->TypeMappings() || !FMetadata->Database()) {
        throw EAssertionFailed(QStringLiteral("Type mappings not set"));
    }
    const TDLTypeMappings &mappings = *FMetadata->TypeMappings();
    Fields().Clear();
    Odbc::TStatement statement(FMetadata->Database()->Connection().ConnectionObject());
    statement.Columns(FTableSchema, TableName());
    const int count = statement.ColumnCount();
    struct TColumn {
        int Position;
        std::unique_ptr<TBaseFieldInfo> Field;
    };
    std::vector<TColumn> columns;
    int rowIndex = 0;
    while (statement.Fetch()) {
        const TRow row = ReadRow(statement, count);
        std::unique_ptr<TBaseFieldInfo> field(CreateFieldInfo());
        field->SetFieldName(TextAt(row, 4));
        // The choices below go by this effective type, worked out from the driver's type code and
        // type name together, not by the raw code in column 5.
        const int sqlType = Odbc::EffectiveSQLType(IntAt(row, 5), TextAt(row, 6));
        const int columnSize = IntAt(row, 7);
        const int decimals = IntAt(row, 9);
        // The sign is read from the type name. It matters for the width: an unsigned SQL_INTEGER
        // becomes ftLargeint, since 4294967295 does not fit a signed 32-bit integer.
        const bool isUnsigned = TextAt(row, 6).contains(QLatin1String("unsigned"), Qt::CaseInsensitive);
        const TFieldType type = TDLDataSetData::MapToSupportedDataType(
            TDLDataSetData::BaseSupportedTypes(), AdoTypeToFieldType(sqlType, columnSize, decimals, true, isUnsigned));
        const bool money = TextAt(row, 6).compare(QLatin1String("money"), Qt::CaseInsensitive) == 0;
        // The largest 18-digit number, 999999999999999999, is below the 64-bit limit of
        // 9223372036854775807; 19 nines are not, hence the bound. A size of 0, which is also what
        // a null size reads as, fails this test and the one for doubles, so a decimal of unknown
        // size ends up as text.
        if (IsDecimalType(sqlType) && decimals == 0 && columnSize >= 1 && columnSize <= 18) {
            // Every whole number of 18 digits fits a 64-bit integer exactly.
            field->SetSQLType(mappings.DataTypeToSQLStr(TFieldType::ftLargeint));
        } else if (money || (IsDecimalType(sqlType) && !DecimalFitsDouble(columnSize))) {
            // Digits a double would lose are kept as text, in a column whose
            // affinity leaves text alone (money arrives as its exact decimal).
            field->SetSQLType(mappings.DataTypeToSQLStr(TFieldType::ftWideString));
        } else {
            field->SetSQLType(mappings.DataTypeToSQLStr(type));
            // A length above 8000 or one the driver leaves at 0 is not declared: VARCHAR(50) gets
            // the size 50, a VARCHAR reported as 65535 gets none.
            if (IsCharacterType(sqlType) && columnSize >= 1 && columnSize <= 8000) {
                field->SetSize(QString::number(columnSize));
            }
            // A decimal that comes this far has 1 to 15 digits and a scale other than 0.
            // DECIMAL(10,2) is declared with precision 10 and scale 2, while DECIMAL(10,0) took
            // the first branch and DECIMAL(20,2) the second.
            if (IsDecimalType(sqlType)) {
                if (columnSize != 0) {
                    field->SetPrecision(QString::number(columnSize));
                }
                if (decimals != 0) {
                    field->SetScale(QString::number(decimals));
                }
            }
        }
        // A driver that reports the nullability as unknown (SQL_NULLABLE_UNKNOWN) leaves the field
        // nullable.
        field->SetNotNull(IntAt(row, 11) == SQL_NO_NULLS);
        // The ordinal counts from 1 and is taken from the row directly, because null must be told
        // from text. "3" gives position 2, a null or a missing column 17 falls back to the order
        // of arrival, and text that is no number gives 0.
        const std::optional<QString> ordinal = row.size() >= 17 ? row[16] : std::nullopt;
        int position = rowIndex;
        if (ordinal) {
            bool converts = false;
            position = ordinal->toInt(&converts) - 1;
            if (!converts) {
                position = 0;
            }
        }
        columns.push_back({position, std::move(field)});
        ++rowIndex;
    }
    // Stable, so that fields with equal positions keep the order in which the driver listed them.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const TColumn &A, const TColumn &B) { return A.Position < B.Position; });
    for (TColumn &column : columns) {
        Fields().Add(column.Field.release());
    }
}

// Works from two catalog calls: the primary key, then the statistics rows, gathered by index name.
// The key has to be added before the other indexes, since the last loop reaches it as
// Indexes().First() when it corrects the column order.
void TADOTableInfo::ReadIndexes()
{
    Indexes().Clear();
    Odbc::TConnection &connection = FMetadata->Database()->Connection().ConnectionObject();
    // The primary key first, its columns in key order: the catalog call for
    // indexes lists an index's columns in index order and tells no key apart.
    QStringList keyColumns;
    QString keyName;
    {
        // The enclosing block ends this statement before the next one opens on the same
        // connection; some drivers allow only one open result at a time.
        Odbc::TStatement statement(connection);
        statement.PrimaryKeys(FTableSchema, TableName());
        const int count = statement.ColumnCount();
        std::vector<std::pair<int, QString>> parts;
        while (statement.Fetch()) {
            const TRow row = ReadRow(statement, count);
            // Column 5 is the column's place in the key. The sort below goes by it, so the rows
            // (2, b) and (1, a) give the key a, b whatever order they arrive in.
            parts.emplace_back(IntAt(row, 5), TextAt(row, 4));
            if (keyName.isEmpty()) {
                keyName = TextAt(row, 6).trimmed();
            }
        }
        std::stable_sort(parts.begin(), parts.end(), [](const auto &A, const auto &B) { return A.first < B.first; });
        for (const auto &part : parts) {
            keyColumns.append(part.second);
        }
    }
    if (!keyColumns.isEmpty()) {
        auto *key = static_cast<TADOIndexInfo *>(CreateIndexInfo());
        // A key the driver leaves unnamed gets a made-up name, PK_orders for a table orders.
        // keyName itself stays empty, so the name test for the key's index further down then
        // matches nothing and the comparison of columns decides.
        key->SetIndexName(keyName.isEmpty() ? QStringLiteral("PK_") + TableName() : keyName);
        key->SetOptions(int(TIndexOption::ixPrimary) | int(TIndexOption::ixUnique));
        for (const QString &column : keyColumns) {
            key->AddIndexField(column, QStringLiteral("ASC"));
        }
        Indexes().Add(key);
    }
    Odbc::TStatement statement(connection);
    statement.Statistics(FTableSchema, TableName());
    const int count = statement.ColumnCount();
    // The rows of one index. Each entry of Columns holds the position in the index, then the
    // column name and its sort order. Once Skip is set by a row without a column name, the whole
    // index is left out, not just that part of it.
    struct TIndexRows {
        QString Name;
        bool Unique = false;
        bool Skip = false;
        std::vector<std::pair<int, std::pair<QString, QString>>> Columns;
    };
    std::vector<TIndexRows> found;
    while (statement.Fetch()) {
        const TRow row = ReadRow(statement, count);
        const QString name = TextAt(row, 6).trimmed();
        // A SQL_TABLE_STAT row carries statistics of the table itself and describes no index.
        if (name.isEmpty() || IntAt(row, 7) == SQL_TABLE_STAT) {
            continue;
        }
        // All indexes found so far are searched, so the rows of one index need not be adjacent.
        // The first spelling of a name is the one kept.
        auto it = std::find_if(found.begin(), found.end(), [&](const TIndexRows &AIndex) {
            return AIndex.Name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == found.end()) {
            // Column 4 says whether the index is non-unique, so SQL_FALSE there means unique. The
            // iterator is taken anew because push_back may have moved the elements.
            found.push_back({name, IntAt(row, 4) == SQL_FALSE, false, {}});
            it = std::prev(found.end());
        }
        // An index on an expression names no column: SQLite could not take it as it stands.
        const std::optional<QString> column = row.size() >= 9 ? row[8] : std::nullopt;
        if (!column || column->isEmpty()) {
            it->Skip = true;
            continue;
        }
        // Anything but "D" counts as ascending, a null included, which is what a driver that does
        // not know the order returns.
        const QString order = TextAt(row, 10).trimmed().compare(QLatin1String("D"), Qt::CaseInsensitive) == 0
                                  ? QStringLiteral("DESC")
                                  : QStringLiteral("ASC");
        it->Columns.push_back({IntAt(row, 8), {*column, order}});
    }
    for (TIndexRows &rows : found) {
        std::stable_sort(rows.Columns.begin(), rows.Columns.end(),
                         [](const auto &A, const auto &B) { return A.first < B.first; });
        QStringList names;
        for (const auto &column : rows.Columns) {
            names.append(column.second.first);
        }
        // The key's own index is the PRIMARY KEY already. Some drivers give
        // the key's columns in table order: its index then tells the declared order.
        QStringList sortedNames = names;
        QStringList sortedKey = keyColumns;
        sortedNames.sort(Qt::CaseInsensitive);
        sortedKey.sort(Qt::CaseInsensitive);
        const bool isKey = !keyColumns.isEmpty() && (rows.Name.compare(keyName, Qt::CaseInsensitive) == 0 ||
                                                     (rows.Unique && sortedNames == sortedKey));
        // With the key read as (a, b) and its index as (b, a), the key's fields are replaced by b,
        // a. First() is the key here: isKey requires key columns, and with those the key was added
        // before any other index.
        if (isKey && !rows.Skip && names.size() == keyColumns.size() && names != keyColumns) {
            TBaseIndexInfo *key = Indexes().First();
            key->IndexFields().Clear();
            for (const QString &name : names) {
                key->AddIndexField(name, QStringLiteral("ASC"));
            }
        }
        if (rows.Skip || isKey || rows.Columns.empty()) {
            continue;
        }
        auto *index = static_cast<TADOIndexInfo *>(CreateIndexInfo());
        index->SetIndexName(rows.Name);
        index->SetOptions(rows.Unique ? int(TIndexOption::ixUnique) : 0);
        for (const auto &column : rows.Columns) {
            index->AddIndexField(column.second.first, column.second.second);
        }
        Indexes().Add(index);
    }
    // Has to come after the loop above, as it changes the sort orders of fields already added.
    if (connection.InfoText(SQL_DBMS_NAME).startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive)) {
        ReadSQLiteSortOrders(connection);
    }
}

void TADOTableInfo::ReadSQLiteSortOrders(Odbc::TConnection &AConnection)
{
    // The SQLite driver's index rows leave the sort order out; the file itself knows it.
    for (TBaseIndexInfo *index : Indexes()) {
        if (index->Options() & int(TIndexOption::ixPrimary)) {
            continue;
        }
        Odbc::TStatement statement(AConnection);
        try {
            statement.ExecDirect(
                QStringLiteral("PRAGMA index_xinfo(\"%1\")")
                    .arg(QString(index->IndexName()).replace(QLatin1Char('"'), QLatin1String("\"\""))));
        } catch (const EOdbcError &) {
            continue;
        }
        const int count = statement.ColumnCount();
        int position = 0;
        while (statement.Fetch()) {
            const TRow row = ReadRow(statement, count);
            // seqno, cid, name, desc, coll, key: the key columns come first.
            if (IntAt(row, 6) == 0 || position >= index->IndexFields().Count()) {
                continue;
            }
            index->IndexFields()
                .Items(position++)
                ->SetSortOrder(IntAt(row, 4) != 0 ? QStringLiteral("DESC") : QStringLiteral("ASC"));
        }
    }
}

// ---------------------------------------------------------------------------
// TADOMetadata

TADOMetadata::TADOMetadata(QObject *AParent) : TBaseMetadata(AParent) {}

TADOMetadata::~TADOMetadata() = default;

void TADOMetadata::SetDatabase(TADODatabase *AValue)
{
    if (AValue == FDatabase) {
        return;
    }
    // Runs while FDatabase still points at the old database, so that one is closed and its tables
    // are cleared before the pointer changes. The new database is not opened here.
    Disconnect();
    FDatabase = AValue;
}

// Without a database only the lists are cleared. SplitTables follows the change to the lists, as
// it does in Refresh.
void TADOMetadata::Disconnect()
{
    Tables().Clear();
    Views().Clear();
    SplitTables();
    if (FDatabase) {
        FDatabase->SetConnected(false);
    }
}

// The error list is discarded: RefreshTables does not fill it but raises, and then SplitTables is
// not reached.
void TADOMetadata::Refresh()
{
    QStringList errors;
    RefreshTables(errors);
    SplitTables();
}

TADOTableInfo *TADOMetadata::FindSourceTable(const QString &ASchema, const QString &AName) const
{
    for (TBaseTableInfo *table : Tables()) {
        auto *source = qobject_cast<TADOTableInfo *>(table);
        if (source && source->TableSchema() == ASchema && source->TableName() == AName) {
            return source;
        }
    }
    return nullptr;
}

// Brings Tables() in line with the source and keeps the objects of tables that are still there. If
// it holds a and b and the source lists b and c, then a is removed, b is read again in place and c
// is added.
void TADOMetadata::RefreshTables(QStringList &)
{
    if (!FDatabase) {
        throw EAssertionFailed(QStringLiteral("No ODBC data source"));
    }
    // The names are copied out and the statement ended before any table is read, because
    // RefreshSchema opens statements of its own on the same connection.
    std::vector<std::pair<QString, QString>> listed;
    {
        Odbc::TStatement statement(FDatabase->Connection().ConnectionObject());
        statement.Tables();
        const int count = statement.ColumnCount();
        while (statement.Fetch()) {
            const TRow row = ReadRow(statement, count);
            const QString type = TextAt(row, 4);
            if (type == QLatin1String("TABLE") || (IncludeSystemTables() && type == QLatin1String("SYSTEM TABLE"))) {
                listed.emplace_back(TextAt(row, 2), TextAt(row, 3));
            }
        }
    }
    const auto isListed = [&](const TADOTableInfo &ATable) {
        return std::any_of(listed.begin(), listed.end(), [&](const auto &AItem) {
            return AItem.first == ATable.TableSchema() && AItem.second == ATable.TableName();
        });
    };
    // Backwards, because removing an item shifts the ones after it, and those have been checked
    // already.
    for (int i = Tables().Count() - 1; i >= 0; --i) {
        auto *table = qobject_cast<TADOTableInfo *>(Tables().Items(i));
        if (!table || !isListed(*table)) {
            RemoveTable(Tables().Items(i));
        }
    }
    for (const auto &[schema, name] : listed) {
        if (TADOTableInfo *table = FindSourceTable(schema, name)) {
            table->RefreshSchema();
            continue;
        }
        auto *table = static_cast<TADOTableInfo *>(CreateTableInfo());
        table->SetTableName(name);
        // Metadata and schema must be set before RefreshSchema: ReadColumns raises without the
        // metadata, and the catalog calls look the table up by its schema. The table joins the
        // list before it is read, so it is still there if reading raises.
        table->SetMetadata(this);
        table->SetTableSchema(schema);
        Tables().Add(table);
        table->RefreshSchema();
    }
}
