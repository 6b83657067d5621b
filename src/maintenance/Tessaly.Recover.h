// SPDX-License-Identifier: GPL-3.0-or-later
// The "Recover database" dialog: the repair dialog with the recovery's options
// (a table for orphaned pages, pages that look free, row ids) and a check that
// the loaded library has the recover extension; it drives the recover engine.
#pragma once

#include "maintenance/Tessaly.Repair.h"

class TKorrinToggleSwitch;

// Built in code; shown modally by RecoverDatabase. Main thread; states as the repair dialog's.
class TfrmRecover : public TfrmRepair {
    Q_OBJECT
public:
    explicit TfrmRecover(QWidget *AOwner = nullptr, TKorrinRepeatScheduler *AScheduler = nullptr);

    static void RecoverDatabase(const TSource &ASource, TKorrinRepeatScheduler *AScheduler = nullptr);

    // Builds the dialog with its options; once, before it is shown.
    void BuildRecoverControls();
    bool Supported() const { return FSupported; }

protected:
    void showEvent(QShowEvent *AEvent) override;
    void RunEngine(const QString &ADestination, bool AInPlace) override;
    QString StopQuestion() const override { return QStringLiteral("Stop recovery?"); }
    QString FileNameSuffix() const override { return QStringLiteral("_recovered"); }
    bool CanStart() const override { return FSupported; }
    void UpdateOptions() override;

private:
    void SwitchChanged(QObject *) { UpdateControls(); }

    bool FSupported = false;
    bool FShownOnce = false;
    TKorrinGroupBox *gbOptions = nullptr;
    TKorrinToggleSwitch *chkLostAndFound = nullptr;
    TKorrinEdit *edLostAndFound = nullptr;
    TKorrinToggleSwitch *chkFreelist = nullptr;
    TKorrinToggleSwitch *chkRowIDs = nullptr;
};
