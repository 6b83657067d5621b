// SPDX-License-Identifier: GPL-3.0-or-later
// The connection base that the SQLite connection and the ADO connection of the
// data transfer share: the alias a database is shown under, the Connected switch
// with its four events around connecting and disconnecting, and the transaction
// operations every connection offers, with the table tests the data transfer
// asks of either.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Owned by whoever opens the database; lives on the thread that opens it.
class TBaseDatabase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected)
public:
    using TNotifyEvent = std::function<void(TBaseDatabase *ASender)>;

    explicit TBaseDatabase(QObject *AOwner = nullptr);
    ~TBaseDatabase() override;

    const QString &AliasName() const { return FAliasName; }
    // A different name is stored and announced through OnRenameAlias.
    void SetAliasName(const QString &AValue);

    bool Connected() const { return GetConnected(); }
    // Connecting runs BeforeConnect, DoConnect, AfterConnect; disconnecting
    // BeforeDisconnect, DoDisconnect, AfterDisconnect. The same state does nothing.
    void SetConnected(bool AValue);
    // From BeforeConnect to the end of DoConnect: what the connection notices
    // then precedes AfterConnect, which listeners take as the first reading.
    bool Connecting() const { return FConnecting; }
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    virtual bool InTransaction() const = 0;
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool TableExists(const QString &ATableName) = 0;
    virtual void DropTable(const QString &ATableName) = 0;
    virtual void DropView(const QString &AViewName) = 0;

    TNotifyEvent OnRenameAlias;
    TNotifyEvent BeforeConnect;
    TNotifyEvent AfterConnect;
    TNotifyEvent BeforeDisconnect;
    TNotifyEvent AfterDisconnect;

protected:
    virtual bool GetConnected() const = 0;
    virtual void DoConnect() = 0;
    virtual void DoDisconnect() = 0;
    // Runs before BeforeDisconnect; raising keeps the connection open.
    virtual void CheckDisconnect() {}
    virtual void DoRenameAlias();

private:
    QString FAliasName;
    bool FConnecting = false;
};
