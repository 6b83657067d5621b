// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of schema objects between two open databases that the main window's
// paste (and drop on the schema tree) asks for through IObjectCopyService: one
// database-to-database migration per call, on the main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

class TObjectCopyService : public IObjectCopyService {
public:
    // Every object with its structure and rows, in the given order (the
    // service sorts them by what they use); raises on failure.
    void CopyObjects(TDLSQLiteDatabase *ATarget, TDLSQLiteMetadata *ASource, const QList<TMetadataBaseItem *> &AObjects,
                     const TOptions &AOptions) override;
};

namespace ObjectCopyService {
// Serves IObjectCopyService from the service registry.
void Register();
} // namespace ObjectCopyService
