// SPDX-License-Identifier: GPL-3.0-or-later
// The indexes of a table as the catalog describes them, and which of them is its
// primary key: an INTEGER PRIMARY KEY column (the row id, no index), the index the
// library marks with the origin "pk", or, where the index list has no origin, the
// index whose columns are the primary-key columns in order.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/IndexDefs.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include <algorithm>

namespace {

constexpr TIndexOptions PrimaryUnique = int(TIndexOption::ixPrimary) | int(TIndexOption::ixUnique);

struct TTableName {
    QString Schema;
    QString Name;
    // The quoted schema ("main" when the name has none) and ".".
    QString Prefix;
};

// An empty schema becomes main in Prefix alone; Schema itself stays empty and is passed on that
// way to SchemaTable.
TTableName SplitTableName(const QString &AText)
{
    TTableName table;
    SplitObjectName(AText, table.Schema, table.Name);
    table.Prefix = QuoteIdentifierAlways(table.Schema.isEmpty() ? QStringLiteral("main") : table.Schema) + u'.';
    return table;
}

QString PragmaCall(const QString &APrefix, const QString &APragma, const QString &AName)
{
    return QStringLiteral("pragma ") + APrefix + APragma + u'(' + QuoteIdentifierAlways(AName) + u')';
}

// The primary-key columns by their position in the key; a gap stays "".
QStringList PrimaryKeyColumns(const IRecordSet &ATableInfo)
{
    QStringList columns;
    for (int i = 0; i < ATableInfo.GetRecordCount(); ++i) {
        const int pk = ATableInfo.GetValueByName(i, QStringLiteral("pk")).toInt();
        if (pk > 0) {
            // table_info lists columns in table order, while pk counts from 1 in key order. For a
            // table (a, b) with primary key (b, a), column a comes first with pk 2 and the list
            // grows to two entries, "" and a; then b with pk 1 fills the first, giving b, a.
            while (columns.size() < pk) {
                columns.append(QString());
            }
            columns[pk - 1] = ATableInfo.GetValueByName(i, QStringLiteral("name"));
        }
    }
    return columns;
}

// The one primary-key column when it is declared exactly INTEGER: the row id's alias.
QString IntegerKeyColumn(const IRecordSet &ATableInfo, const QStringList &APKColumns)
{
    // A key of several columns cannot stand for the row id, whatever their types.
    if (APKColumns.size() != 1) {
        return QString();
    }
    for (int i = 0; i < ATableInfo.GetRecordCount(); ++i) {
        if (ATableInfo.GetValueByName(i, QStringLiteral("name")).compare(APKColumns.first(), Qt::CaseInsensitive) ==
            0) {
            // The match is on the whole type name in any case: integer qualifies, INT or BIGINT
            // does not, since SQLite gives those an ordinary column and a separate index.
            return ATableInfo.GetValueByName(i, QStringLiteral("type")).toUpper() == QLatin1String("INTEGER")
                       ? APKColumns.first()
                       : QString();
        }
    }
    return QString();
}

} // namespace

bool TDLSQLiteDatabase::IsPrimaryKeyIndex(const QString &ADbPrefix, const IRecordSet &AIndexList, int ARow,
                                          const QStringList &APKColumns)
{
    // Needed for the comparison below too: an index_info result without rows would otherwise equal
    // an empty key and pass as the primary key.
    if (APKColumns.isEmpty()) {
        return false;
    }
    // Where the library reports an origin it decides alone, and no further query runs. The
    // comparison by columns costs one index_info call for each index tested.
    if (AIndexList.GetNames().contains(QStringLiteral("origin"), Qt::CaseInsensitive)) {
        return AIndexList.GetValueByName(ARow, QStringLiteral("origin"))
                   .compare(QLatin1String("pk"), Qt::CaseInsensitive) == 0;
    }
    const IRecordSetPtr info = GetRecordSet(
        PragmaCall(ADbPrefix, QStringLiteral("index_info"), AIndexList.GetValueByName(ARow, QStringLiteral("name"))));
    if (info->GetRecordCount() != APKColumns.size()) {
        return false;
    }
    for (int i = 0; i < info->GetRecordCount(); ++i) {
        // Order counts: an index on (b, a) does not match a key (a, b).
        if (info->GetValueByName(i, QStringLiteral("name")).compare(APKColumns.at(i), Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

bool TDLSQLiteDatabase::HasPrimaryKeyIndex(const QString &ADbPrefix, const IRecordSet &AIndexList,
                                           const QStringList &APKColumns)
{
    for (int i = 0; i < AIndexList.GetRecordCount(); ++i) {
        if (IsPrimaryKeyIndex(ADbPrefix, AIndexList, i, APKColumns)) {
            return true;
        }
    }
    return false;
}

void TDLSQLiteDatabase::UpdateIndexDefs(const QString &ATableName, TIndexDefs &AIndexDefs)
{
    AIndexDefs.Clear();
    const TTableName table = SplitTableName(ATableName);
    const IRecordSetPtr tableInfo = GetRecordSet(PragmaCall(table.Prefix, QStringLiteral("table_info"), table.Name));
    const QStringList pkColumns = PrimaryKeyColumns(*tableInfo);
    const IRecordSetPtr indexList = GetRecordSet(PragmaCall(table.Prefix, QStringLiteral("index_list"), table.Name));
    QString rowIdKey;
    // An INTEGER key may still have an index of its own, as in a table WITHOUT ROWID or one
    // declared INTEGER PRIMARY KEY DESC. It is then no alias of the row id, and the index carries
    // the primary mark instead.
    if (pkColumns.size() == 1 && !HasPrimaryKeyIndex(table.Prefix, *indexList, pkColumns)) {
        rowIdKey = IntegerKeyColumn(*tableInfo, pkColumns);
    }
    if (!rowIdKey.isEmpty()) {
        // The row id has no index to name, so the definition goes in with an empty name and ahead
        // of the real indexes.
        AIndexDefs.Add(QString(), rowIdKey, PrimaryUnique);
    }
    for (int i = 0; i < indexList->GetRecordCount(); ++i) {
        const QString name = indexList->GetValueByName(i, QStringLiteral("name"));
        TIndexOptions options = 0;
        if (indexList->GetValueByName(i, QStringLiteral("unique")) == QLatin1String("1")) {
            options |= int(TIndexOption::ixUnique);
        }
        if (!pkColumns.isEmpty() && rowIdKey.isEmpty() && IsPrimaryKeyIndex(table.Prefix, *indexList, i, pkColumns)) {
            options |= int(TIndexOption::ixPrimary);
        }
        QStringList fields;
        // index_info returns seqno, cid and name, so 2, counted from zero, picks the column names.
        QueryValueList(PragmaCall(table.Prefix, QStringLiteral("index_info"), name), fields, 2);
        AIndexDefs.Add(name, fields.join(u';'), options);
    }
}

// Appends to AFields without clearing it, so a caller that wants this index alone passes an empty
// list.
void TDLSQLiteDatabase::GetIndexFields(const QString &ATableName, const QString &AIndexName, QStringList &AFields)
{
    const TTableName table = SplitTableName(ATableName);
    if (AIndexName.isEmpty()) {
        const IRecordSetPtr tableInfo =
            GetRecordSet(PragmaCall(table.Prefix, QStringLiteral("table_info"), table.Name));
        const QStringList pkColumns = PrimaryKeyColumns(*tableInfo);
        for (const QString &column : pkColumns) {
            // A gap means a key position no column claimed; the columns before it are kept and the
            // rest dropped.
            if (column.isEmpty()) {
                break;
            }
            AFields.append(column);
        }
        // Rows in table_info show that the table exists, so the result stands even when it has no
        // primary key and nothing was appended.
        if (tableInfo->GetRecordCount() > 0) {
            return;
        }
    }
    const IRecordSetPtr info = GetRecordSet(PragmaCall(table.Prefix, QStringLiteral("index_info"), AIndexName));
    for (int i = 0; i < info->GetRecordCount(); ++i) {
        AFields.append(info->GetValueByName(i, QStringLiteral("name")));
    }
}

void TDLSQLiteDatabase::GetIndexes(const QString &ATableName, QStringList &AIndexes)
{
    const TTableName table = SplitTableName(ATableName);
    // Indexes of constraints have no CREATE text of their own.
    QueryValueList(QStringLiteral("select name from ") + SQLiteCatalog::SchemaTable(table.Schema) +
                       QStringLiteral(" where tbl_name = ") + Literals::QuoteTextLiteral(table.Name) +
                       QStringLiteral(" and type = 'index' and sql is not null"),
                   AIndexes);
}

void TDLSQLiteDatabase::GetIndexes(const QString &ATableName, TIndexRecordArray &AIndexRecs)
{
    AIndexRecs.clear();
    const TTableName table = SplitTableName(ATableName);
    const IRecordSetPtr tableInfo = GetRecordSet(PragmaCall(table.Prefix, QStringLiteral("table_info"), table.Name));
    const QStringList pkColumns = PrimaryKeyColumns(*tableInfo);
    const bool rowIdKey = !IntegerKeyColumn(*tableInfo, pkColumns).isEmpty();
    const IRecordSetPtr indexList = GetRecordSet(PragmaCall(table.Prefix, QStringLiteral("index_list"), table.Name));
    const bool rowIdAlone = rowIdKey && !HasPrimaryKeyIndex(table.Prefix, *indexList, pkColumns);
    if (!pkColumns.isEmpty()) {
        // The key's entry goes in first and nameless. The loop below gives it the name of the
        // matching index; for a row id key without an index it stays nameless.
        AIndexRecs.append({QString(), PrimaryUnique});
    }
    for (int i = 0; i < indexList->GetRecordCount(); ++i) {
        const QString name = indexList->GetValueByName(i, QStringLiteral("name"));
        // An empty name on the first entry means the key has not been matched yet, so at most one
        // index is merged into it. The test of pkColumns must come first, because without a key
        // the list may be empty and first() has nothing to return.
        if (!pkColumns.isEmpty() && !rowIdAlone && AIndexRecs.first().IndexName.isEmpty() &&
            IsPrimaryKeyIndex(table.Prefix, *indexList, i, pkColumns)) {
            AIndexRecs.first().IndexName = name;
        } else {
            const bool unique = indexList->GetValueByName(i, QStringLiteral("unique")) == QLatin1String("1");
            AIndexRecs.append({name, unique ? int(TIndexOption::ixUnique) : 0});
        }
    }
    // The leading digit puts the key ahead of the other indexes, which follow by name without
    // regard to case: a key pk_t with indexes Beta and alpha sorts as 0pk_t, 1alpha, 1Beta.
    auto sortKey = [](const TIndexRecord &ARecord) {
        return ((ARecord.Options & int(TIndexOption::ixPrimary)) ? u'0' : u'1') + ARecord.IndexName;
    };
    std::stable_sort(AIndexRecs.begin(), AIndexRecs.end(), [&](const TIndexRecord &A, const TIndexRecord &B) {
        return sortKey(A).compare(sortKey(B), Qt::CaseInsensitive) < 0;
    });
}
