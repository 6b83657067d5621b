// SPDX-License-Identifier: GPL-3.0-or-later
// The extensions that matter for one connection: the library's automatic
// extensions and those loaded into the connection, each described by the
// extension introspection. The Extensions view model keeps one. Main thread.
#pragma once

#include "maintenance/Tessaly.SQLite3.Extension.Classes.h"

#include "system/Korrin.System.Collections.h"

class TDLSQLiteDatabaseExt;
class TSQLite3DriverHackExtensions;

// Owns its items; an item is one file and entry point (both compared ignoring
// case). Named apart from the connection's own extension list.
class TExtensionInfoList : public TKorrinObjectList<TSQLiteExtensionInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionInfoList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}

    // Brings the list up to date with ADatabase's automatic and loaded
    // extensions (the process driver's automatic ones without a database);
    // new items are described. True when anything changed. Raises an invalid
    // cast when the driver keeps no automatic extensions.
    bool Update(TDLSQLiteDatabaseExt *ADatabase);
    TSQLiteExtensionInfo *FindExtension(const QString &AFileName, const QString &AEntryPoint) const;

private:
    bool MergeExtensions(const QList<TSQLiteExtensionInfo *> &AWanted, const QString &ALibrary);
};
