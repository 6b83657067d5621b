// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.JsonExportOptions.h"

#include "system/Korrin.KeyValueSettings.Intf.h"

// Keeps the three choices of the JSON export as texts in the key-value settings. Load passes each
// value through its setter, so only a change is announced, and Save writes texts that Load maps
// back to the same values.
void TJsonExportOptions::Load(const IKeyValueSettings &ASettings)
{
    SetJsonValues(ASettings.GetValues(QStringLiteral("JSONExportValues")) == QLatin1String("text") ? jevText
                                                                                                   : jevEmbedded);
    // Both switches fall back to true, as their fields start; in the spreadsheet exports blobs
    // fall back to false.
    SetIncludeBlobs(GridExportOptions::TextToBool(ASettings.GetValues(QStringLiteral("JSONExportIncludeBlobs")), true));
    SetIndented(GridExportOptions::TextToBool(ASettings.GetValues(QStringLiteral("JSONExportIndented")), true));
}

void TJsonExportOptions::Save(IKeyValueSettings &ASettings) const
{
    ASettings.SetValues(QStringLiteral("JSONExportValues"),
                        JsonValues() == jevText ? QStringLiteral("text") : QStringLiteral("embedded"));
    ASettings.SetValues(QStringLiteral("JSONExportIncludeBlobs"), GridExportOptions::BoolToText(IncludeBlobs()));
    ASettings.SetValues(QStringLiteral("JSONExportIndented"), GridExportOptions::BoolToText(Indented()));
}
