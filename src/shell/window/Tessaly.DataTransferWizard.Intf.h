// SPDX-License-Identifier: GPL-3.0-or-later
// The data transfer wizard as the shell asks for it: the transfer library
// serves it through the service registry, and the window's command sets the
// open databases, the settings that keep its choices and the objects the user
// had selected, then shows it. Main thread.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QStringList>

class TMetadataList;
class TTessalySettings;

class IDataTransferWizard : public virtual IInterface {
public:
    static constexpr const char *IID = "{D0B31B99-9541-4550-8962-D9705C91F4A5}";
    // The open databases, not owned; its current database is the one side of every transfer.
    virtual TMetadataList *MetadataList() const = 0;
    virtual void SetMetadataList(TMetadataList *AValue) = 0;
    // Where the choices are kept between uses; nullptr: the program's settings.
    virtual void SetSettings(TTessalySettings *AValue) = 0;
    // Full names of objects of the current database to start ticked (the rest
    // unticked) in an export; empty: every object.
    virtual void SetSelectedObjects(const QStringList &AValue) = 0;
    // Shows the wizard modally; the outcome of a transfer is in its log only.
    virtual int Execute() = 0;
};
