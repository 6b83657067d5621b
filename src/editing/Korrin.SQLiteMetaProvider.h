// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the visual query builder with the tables, virtual tables and views of
// one open database, and their columns, from the schema model. It reads the
// model only when asked (the builder asks when its tab opens or refreshes).
#pragma once

#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// One object the builder offers. Names are raw.
struct TMetadataObject {
    enum class TKind { okTable, okView };
    QString Schema;
    QString Name;
    TKind Kind = TKind::okTable;
    // Virtual tables are offered as system objects of the table kind.
    bool System = false;
};

// Owned by the builder's view; main thread.
class TKorrinSQLiteMetadataProvider : public QObject {
    Q_OBJECT
public:
    explicit TKorrinSQLiteMetadataProvider(QObject *AParent = nullptr);

    TDLSQLiteDatabase *Connection() const { return FConnection.data(); }
    // Not owned; cleared when the connection is destroyed.
    void SetConnection(TDLSQLiteDatabase *AValue) { FConnection = AValue; }
    TDLSQLiteMetadata *Metadata() const { return FMetadata.data(); }
    void SetMetadata(TDLSQLiteMetadata *AValue) { FMetadata = AValue; }
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool AValue) { FShowSystemTables = AValue; }
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool AValue) { FShowShadowTables = AValue; }

    // Both raise "Connection object is not specified (property Connection is not assigned)" without one.
    void Connect();
    void Disconnect();
    bool Connected() const { return FConnection && FConnection->Connected(); }

    // The schemas of the database, "main" first.
    QStringList DatabaseNames() const;
    // Tables, then virtual tables, then views of one schema, each group sorted ignoring case.
    QList<TMetadataObject> LoadMetadataObjects(const QString &ADatabaseName) const;
    // The columns of a table or view; empty for an object the model does not know.
    QStringList ColumnsOf(const QString &ASchema, const QString &AName) const;

private:
    void CheckConnection() const;

    QPointer<TDLSQLiteDatabase> FConnection;
    QPointer<TDLSQLiteMetadata> FMetadata;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
};
