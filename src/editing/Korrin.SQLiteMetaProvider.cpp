// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.SQLiteMetaProvider.h"

#include "schema/Korrin.DbCommon.BaseMetadata.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Exceptions.h"

#include <algorithm>

namespace {

// Takes its list by value, so the caller's list stays as it was. Unquoting comes before sorting
// because a quote character would take part in the comparison: "zeta" in double quotes would land
// ahead of a bare alpha.
QStringList SortedRaw(QStringList ANames)
{
    for (QString &name : ANames) {
        name = UnquoteIdentifier(name);
    }
    // Stable, so names that compare equal without ASCII case keep the order in which the model
    // listed them.
    std::stable_sort(ANames.begin(), ANames.end(), [](const QString &A, const QString &B) {
        return Identifiers::CompareTextIgnoringAsciiCase(A, B) < 0;
    });
    return ANames;
}

} // namespace

TKorrinSQLiteMetadataProvider::TKorrinSQLiteMetadataProvider(QObject *AParent) : QObject(AParent) {}

// The pointer turns null when the connection object is destroyed, so the test is repeated on each
// call to Connect or Disconnect.
void TKorrinSQLiteMetadataProvider::CheckConnection() const
{
    if (!FConnection) {
        throw ECustomException(QStringLiteral("Connection object is not specified (property %1 is not assigned)")
                                   .arg(QStringLiteral("Connection")));
    }
}

// An already open connection is left alone, so repeated calls do not reopen it.
void TKorrinSQLiteMetadataProvider::Connect()
{
    CheckConnection();
    if (!FConnection->Connected()) {
        FConnection->Open();
    }
}

void TKorrinSQLiteMetadataProvider::Disconnect()
{
    CheckConnection();
    FConnection->Close();
}

QStringList TKorrinSQLiteMetadataProvider::DatabaseNames() const
{
    QStringList names{QStringLiteral("main")};
    if (!FMetadata) {
        return names;
    }
    for (const TAttachedDatabase *database : FMetadata->AttachedDatabases()) {
        // An attached entry named "MAIN" is dropped because the list already starts with "main";
        // unnamed entries are dropped too.
        if (!names.contains(database->DatabaseName, Qt::CaseInsensitive) && !database->DatabaseName.isEmpty()) {
            names.append(database->DatabaseName);
        }
    }
    return names;
}

QList<TMetadataObject> TKorrinSQLiteMetadataProvider::LoadMetadataObjects(const QString &ADatabaseName) const
{
    QList<TMetadataObject> objects;
    if (!FMetadata) {
        return objects;
    }
    // An empty name queries "main", yet the objects below carry ADatabaseName as given, so their
    // Schema stays empty. ColumnsOf treats both spellings alike.
    const QString schema = ADatabaseName.isEmpty() ? QStringLiteral("main") : ADatabaseName;
    QStringList tables;
    QStringList views;
    QStringList virtualTables;
    FMetadata->GetTableNames(QuoteIdentifierAlways(schema), tables, FShowSystemTables, FShowShadowTables);
    FMetadata->GetViewNames(QuoteIdentifierAlways(schema), views);
    FMetadata->GetVirtualTableNames(QuoteIdentifierAlways(schema), virtualTables);
    for (const QString &name : SortedRaw(tables)) {
        objects.append({ADatabaseName, name, TMetadataObject::TKind::okTable, false});
    }
    // The true flag sets System, which is all that tells a virtual table from an ordinary one
    // here, as both have the kind okTable.
    for (const QString &name : SortedRaw(virtualTables)) {
        objects.append({ADatabaseName, name, TMetadataObject::TKind::okTable, true});
    }
    for (const QString &name : SortedRaw(views)) {
        objects.append({ADatabaseName, name, TMetadataObject::TKind::okView, false});
    }
    return objects;
}

QStringList TKorrinSQLiteMetadataProvider::ColumnsOf(const QString &ASchema, const QString &AName) const
{
    QStringList columns;
    if (!FMetadata) {
        return columns;
    }
    TMetadataBaseItem *item = nullptr;
    // "main" in any case becomes an empty schema, so "Main" and "" build the same raw name for the
    // model lookup and for the connection query below.
    const QString schema = Identifiers::SameText(ASchema, QStringLiteral("main")) ? QString() : ASchema;
    FMetadata->FindObject(Identifiers::MakeRawObjectName(schema, AName), item);
    if (auto *table = qobject_cast<TBaseTableInfo *>(item)) {
        table->GetFieldNames(columns);
    } else if (auto *view = qobject_cast<TBaseViewInfo *>(item)) {
        view->GetFieldNames(columns);
    } else if (Connected()) {
        // A virtual table's columns are known to its module only: asked of the connection.
        try {
            FConnection->GetFieldNamesFromTable(Identifiers::MakeRawObjectName(schema, AName), columns);
        } catch (const std::exception &) {
            // A failed query may have left some names behind; clearing them makes the failure read
            // as no columns, not as a partial list.
            columns.clear();
        }
    }
    return columns;
}
