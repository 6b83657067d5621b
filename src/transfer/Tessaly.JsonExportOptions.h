// SPDX-License-Identifier: GPL-3.0-or-later
// The choices of the JSON export of grid data, remembered between runs in
// the key-value settings. Main thread.
#pragma once

#include "transfer/Tessaly.GridExportOptions.h"

class TJsonExportOptions : public TExportOptions {
    Q_OBJECT
    Q_PROPERTY(TJsonExportValues JsonValues READ JsonValues WRITE SetJsonValues)
    Q_PROPERTY(bool IncludeBlobs READ IncludeBlobs WRITE SetIncludeBlobs)
    Q_PROPERTY(bool Indented READ Indented WRITE SetIndented)
public:
    enum TJsonExportValues { jevEmbedded, jevText };
    Q_ENUM(TJsonExportValues)

    Q_INVOKABLE explicit TJsonExportOptions(QObject *AParent = nullptr) : TExportOptions(AParent) {}

    TJsonExportValues JsonValues() const { return FJsonValues; }
    void SetJsonValues(TJsonExportValues AValue) { Change(FJsonValues, AValue, "JsonValues"); }
    bool IncludeBlobs() const { return FIncludeBlobs; }
    void SetIncludeBlobs(bool AValue) { Change(FIncludeBlobs, AValue, "IncludeBlobs"); }
    bool Indented() const { return FIndented; }
    void SetIndented(bool AValue) { Change(FIndented, AValue, "Indented"); }

    // JSON values are written as escaped strings rather than embedded.
    bool ValueFormat() const { return FJsonValues == jevText; }

    void Load(const IKeyValueSettings &ASettings);
    void Save(IKeyValueSettings &ASettings) const;

private:
    TJsonExportValues FJsonValues = jevEmbedded;
    bool FIncludeBlobs = true;
    bool FIndented = true;
};
