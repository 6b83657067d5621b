// SPDX-License-Identifier: GPL-3.0-or-later
// The field-mapping service: before rows are pasted into a grid whose columns do
// not simply match the copied ones, the user decides which copied column goes
// into which target field. View models and the main window's paste handler ask
// the service registry for it without knowing the dialog that serves it.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QString>
#include <QStringList>

class TDataSet;

class IMapFields : public virtual IInterface {
public:
    static constexpr const char *IID = "{93EE93E7-4874-41FA-9D6C-2FC0BF14BE38}";

    // Asks for the mapping of ASourceDataSet's columns onto ADestDataSet's fields,
    // under APrompt. True with the pairs (the i-th source name goes into the i-th
    // destination field); false with both lists empty when the user cancelled.
    virtual bool DataMapFields(TDataSet *ASourceDataSet, TDataSet *ADestDataSet, const QString &APrompt,
                               QStringList &ADestFields, QStringList &ASourceFields) = 0;
};

// The service; raises "Service factory not found for " and the identifier when
// nothing serves it.
inline std::shared_ptr<IMapFields> GetMapFields()
{
    return GetService<IMapFields>();
}
