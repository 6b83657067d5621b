// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's SQL script commands through IScriptTransferService: the
// export of selected objects with their rows as a UTF-8 script, and the run of
// a script file into a database in one transaction. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

class TScriptTransferService : public IScriptTransferService {
public:
    void ExportScript(TDLSQLiteMetadata *ASource, const QList<TMetadataBaseItem *> &AObjects,
                      const QString &AFileName) override;
    // The file's encoding is taken from its byte-order mark, UTF-8 without one.
    void RunScript(TDLSQLiteDatabase *ATarget, const QString &AFileName) override;
};

namespace ScriptTransferService {
// Serves IScriptTransferService from the service registry.
void Register();
} // namespace ScriptTransferService
