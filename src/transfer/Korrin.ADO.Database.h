// SPDX-License-Identifier: GPL-3.0-or-later
// The connection to an ODBC data source that tables are imported from: the
// connection with its connection string and transaction level, and the
// read-only database object that names tables in the source's quoting, opens
// their rows and counts them. The import and the transfer wizard own one each;
// main thread.
#pragma once

#include "sqlite/Korrin.DbCommon.BaseDatabase.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace Odbc {
class TConnection;
}
class TKorrinAdoDataSet;

// The driver manager's connection, present only while connected.
class TADOConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ConnectionString READ ConnectionString WRITE SetConnectionString)
public:
    explicit TADOConnection(QObject *AOwner = nullptr);
    ~TADOConnection() override;

    const QString &ConnectionString() const { return FConnectionString; }
    void SetConnectionString(const QString &AValue) { FConnectionString = AValue; }
    bool Connected() const { return FConnectionObject != nullptr; }
    // Opening failures raise EOdbcError and leave the connection closed.
    void SetConnected(bool AValue);
    int TransactionLevel() const { return FTransactionLevel; }
    bool InTransaction() const { return FTransactionLevel > 0; }
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    // Raises when not connected.
    Odbc::TConnection &ConnectionObject() const;
    // The connection the rows of tables are read through. For the PostgreSQL
    // driver, whose default is to receive a whole result into memory before
    // its first row, a second connection that reads through a server cursor,
    // unless the connection string or its data source sets how it fetches,
    // or that connection cannot be opened; the connection string itself stays
    // as it is. Raises when not connected.
    Odbc::TConnection &RowConnectionObject();
    // Whether AFileName is a database (or a companion of one) that the program has open.
    static bool IsOpenInProgram(const QString &AFileName);

private:
    std::unique_ptr<Odbc::TConnection> FConnectionObject;
    std::unique_ptr<Odbc::TConnection> FRowConnection;
    // Whether RowConnectionObject has chosen between the two connections.
    bool FRowConnectionChosen = false;
    QString FConnectionString;
    int FTransactionLevel = 0;
};

// A data source that is only read: its tables are opened and counted; it
// never makes, changes or drops anything.
class TADODatabase : public TBaseDatabase {
    Q_OBJECT
    Q_PROPERTY(QString QuoteChars READ QuoteChars WRITE SetQuoteChars)
public:
    Q_INVOKABLE explicit TADODatabase(QObject *AOwner = nullptr);
    ~TADODatabase() override;

    TADOConnection &Connection() const { return *FConnection; }
    // The opening and the closing quote of table names; two double quotes at first.
    const QString &QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(const QString &AValue);
    // The name in the current quotes, the closing quote doubled inside.
    QString QuoteTableName(const QString &ASchema, const QString &AName) const;
    // Double quotes, brackets, back quotes, and round again.
    void NextQuoteChars();

    // The rows of the table. A query that fails with a syntax error or a table
    // not found is tried again with the other quoting styles, unless a part of
    // the name holds a quote character (the escape would then mean something
    // else); any other failure (no permission, say) is raised at once. When no
    // style serves, the quotes stay as they were and the source's first
    // answer that was not a syntax error (else the first one) is raised.
    // From a PostgreSQL server dates, times and money arrive as the server
    // prints them (ISO dates, offsets kept, money as an exact decimal).
    std::unique_ptr<TKorrinAdoDataSet> OpenTableIntf(const QString &ASchema, const QString &AName);
    // The number of rows, by the same attempts; 0 when none succeeds or the source refuses the table.
    std::int64_t GetRecordCount(const QString &ASchema, const QString &AName);
    // The SQLite file behind a connection of the SQLite ODBC driver; empty for any other source.
    QString SQLiteFileName();

    bool InTransaction() const override { return FConnection->InTransaction(); }
    void BeginTransaction() override { FConnection->BeginTrans(); }
    void Commit() override { FConnection->CommitTrans(); }
    void Rollback() override { FConnection->RollbackTrans(); }
    bool TableExists(const QString &) override { return false; }
    void DropTable(const QString &) override {}
    void DropView(const QString &) override {}

protected:
    bool GetConnected() const override { return FConnection->Connected(); }
    void DoConnect() override { FConnection->SetConnected(true); }
    void DoDisconnect() override { FConnection->SetConnected(false); }

private:
    bool NameHoldsQuote(const QString &ASchema, const QString &AName) const;
    // The select list of the table's rows on AConnection: "*", or on a
    // PostgreSQL server each column with those that need it cast to text.
    QString SelectList(Odbc::TConnection &AConnection, const QString &ATable) const;

    TADOConnection *FConnection;
    QString FQuoteChars = QStringLiteral("\"\"");
};
