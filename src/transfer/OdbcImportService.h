// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's "Import from ODBC Data Source..." command through
// IOdbcImportService: the connection editor on the last data source used,
// the password asked at connect time when the source wants one (never
// stored: the remembered string goes without it), the choice of tables and
// the import in one transaction, shown with the window's progress panel and
// its Stop. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

#include <QString>

class TADOToSQLiteDb;

class TOdbcImportService : public IOdbcImportService {
public:
    bool ImportTables(TDLSQLiteDatabase *ATarget) override;

private:
    // The import with the window's progress panel and Stop; a stop rolls it
    // back and says so.
    void RunWithProgress(TADOToSQLiteDb &AService);
};

namespace OdbcImportService {
// The settings key of the last connection string, kept without its password.
inline constexpr const char *ConnectionStringKey = "OdbcImport.ConnectionString";
// The string without any password pair: what may be stored or shown.
QString WithoutPassword(const QString &AConnectionString);
// Serves IOdbcImportService from the service registry.
void Register();
} // namespace OdbcImportService
