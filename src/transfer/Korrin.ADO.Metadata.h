// SPDX-License-Identifier: GPL-3.0-or-later
// The schema of an ODBC data source as the import needs it: its tables, each
// with its columns (declared as the SQLite types the type mappings give),
// its primary key and its other indexes, read through the driver's catalog
// calls. Views are not read. Owned by the import's caller; main thread.
#pragma once

#include "schema/Korrin.DbCommon.BaseMetadata.h"

#include <QString>

namespace Odbc {
class TConnection;
}
class TADODatabase;
class TADOMetadata;
class TDLTypeMappings;

class TADOIndexInfo : public TBaseIndexInfo {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TADOIndexInfo(QObject *AParent = nullptr) : TBaseIndexInfo(AParent) {}
};

// A table of the source: TableName without schema, TableSchema the source's
// schema (empty where the source has none).
class TADOTableInfo : public TBaseTableInfo {
    Q_OBJECT
    Q_PROPERTY(QString TableSchema READ TableSchema WRITE SetTableSchema)
public:
    Q_INVOKABLE explicit TADOTableInfo(QObject *AParent = nullptr) : TBaseTableInfo(AParent) {}

    const QString &TableSchema() const { return FTableSchema; }
    void SetTableSchema(const QString &AValue) { FTableSchema = AValue; }
    TADOMetadata *Metadata() const { return FMetadata; }
    void SetMetadata(TADOMetadata *AValue) { FMetadata = AValue; }
    // "schema.name" as raw text (the name alone without schema): the display
    // name, and the one identifier the table gets in the destination.
    QString FullTableName() const override;
    QString NativeFullTableName() const override { return FullTableName(); }
    TBaseIndexInfo *CreateIndexInfo() const override { return new TADOIndexInfo(); }
    void CopyProperties(const QObject *ASource) override;
    // Columns, then indexes.
    void RefreshSchema();
    void ReadColumns();
    void ReadIndexes();

private:
    void ReadSQLiteSortOrders(Odbc::TConnection &AConnection);

    QString FTableSchema;
    TADOMetadata *FMetadata = nullptr;
};

class TADOMetadata : public TBaseMetadata {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TADOMetadata(QObject *AParent = nullptr);
    ~TADOMetadata() override;

    TADODatabase *Database() const { return FDatabase; }
    // A different database disconnects the current one first.
    void SetDatabase(TADODatabase *AValue);
    const TDLTypeMappings *TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings *AValue) { FTypeMappings = AValue; }
    // Clears the tables and closes the database.
    void Disconnect();

    // Lists the tables; catalog errors raise.
    void Refresh() override;
    void RefreshTables(QStringList &AErrors) override;
    TBaseTableInfo *CreateTableInfo() const override { return new TADOTableInfo(); }
    // By schema and name, letter case included: sources such as PostgreSQL
    // hold "A".t and "a".t as two tables.
    TADOTableInfo *FindSourceTable(const QString &ASchema, const QString &AName) const;

private:
    TADODatabase *FDatabase = nullptr;
    const TDLTypeMappings *FTypeMappings = nullptr;
};
