// SPDX-License-Identifier: GPL-3.0-or-later
// What the schema browser serves the shell: the schema tree's model
// (ISchemaTreeFactory) and the object tabs (IObjectTabFactory: the Data, DDL,
// Design, Schema and Log tabs),
// and the converter that binds interface properties. Registered by main and
// by test fixtures.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

class TKorrinRepeatScheduler;

class TSchemaTreeFactory : public ISchemaTreeFactory {
public:
    std::unique_ptr<QObject> CreateTreeAdapter(TMetadataList *AMetadataList) override;
};

// The Data tab follows the main view model's open databases and settings;
// the Design tab follows the tree's selection and tells the main view model
// whether it is modified. The Design tab's commands are offered once a view
// factory shows it.
class TObjectTabFactory : public IObjectTabFactory {
public:
    std::unique_ptr<TViewModel> CreateTab(TTab ATab, QObject *AMainViewModel) override;
    bool Makes(TTab ATab) const override;
};

namespace SchemaBrowser {

// The two factories as services, the interface property converter (after the
// standard ones), the tabs' view factories (after the view registry started)
// and the designers' sheets.
void RegisterServices();
// The scheduler whose clock the tree, the counter and the Data tab made from
// now on wait by; nil for the process's own. Tests drive a manual clock through it.
void SetScheduler(TKorrinRepeatScheduler *AScheduler);

} // namespace SchemaBrowser
