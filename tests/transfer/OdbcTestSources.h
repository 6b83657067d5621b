// SPDX-License-Identifier: GPL-3.0-or-later
// Data sources for the ODBC import tests: the installed drivers by their
// library paths (no registration needed), and a PostgreSQL cluster of the
// test's own in a temporary folder, on a private port and socket folder with
// trust authentication on 127.0.0.1, stopped at the end.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace OdbcTestSources {
// The library of an installed driver ("psqlodbcw.so", "libsqlite3odbc.so"); empty when missing.
QString DriverPath(const QString &AFileName);
} // namespace OdbcTestSources

class TPostgresCluster {
public:
    TPostgresCluster() = default;
    ~TPostgresCluster();
    TPostgresCluster(const TPostgresCluster &) = delete;
    TPostgresCluster &operator=(const TPostgresCluster &) = delete;

    // Makes and starts the cluster; false with AWhy when the server is not
    // installed or would not start. The roles of APasswordRoles must give
    // their password on 127.0.0.1; everyone else is trusted.
    bool Start(QString &AWhy, const QStringList &APasswordRoles = {});
    void Stop();
    // Runs a script with psql in database "postgres"; the error output, empty on success.
    QString Run(const QString &AScript) const;
    // The rows of a query as psql prints them, the server's own text: one line
    // a row, values separated by "|", NULL for null; the error output when it fails.
    QStringList Rows(const QString &AQuery) const;
    // To the "postgres" database, through the driver library ADriver (the Unicode one unless said).
    QString ConnectionString(const QString &ADriver = QStringLiteral("psqlodbcw.so")) const;
    int Port() const { return FPort; }
    const QString &BinFolder() const { return FBin; }
    // The command line prefix that runs a program as the cluster's owner.
    QStringList AsOwner(const QString &AProgram) const;

private:
    // The psql command line for the cluster's "postgres" database, then AOptions.
    QStringList Psql(const QStringList &AOptions) const;

    std::unique_ptr<QTemporaryDir> FFolder;
    QString FBin;
    int FPort = 0;
    bool FRunning = false;
    // The unprivileged account the server runs under when the tests run as root.
    int FUid = -1;
    int FGid = -1;
};
