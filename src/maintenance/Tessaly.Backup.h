// SPDX-License-Identifier: GPL-3.0-or-later
// The "Backup database" dialog: copies the main database of an open connection
// into a file with the library's online backup while the database stays open,
// showing the pages copied and letting the user cancel. The copy runs as a
// maintenance job; the form chooses the file, refuses encrypted databases and
// open files, and removes what a cancelled copy left behind.
#pragma once

#include "maintenance/MaintenanceJob.h"

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class IAsync;
class IOpenDialog;
class TDLSQLiteDatabase;
class TKorrinButton;
class TKorrinEdit;
class TKorrinLabel;
class TKorrinPanel;
class TKorrinProgressBar;
class TKorrinRepeatScheduler;

// Built in code; shown modally by BackupDatabase. Main thread, apart from the
// job's body and its progress callback, which reach the form only through
// the atomics. States: idle --Start--> running --Cancel--> cancelling;
// running | cancelling --BackupFinished--> idle (a cancelled copy's file removed).
class TfrmBackupDatabase : public TViewForm {
    Q_OBJECT
public:
    // How often the bar and label follow the copy.
    static constexpr int ReportEveryMs = 200;
    // Whether a file is a database open in the program, or a companion of one.
    using TIsOpenFile = std::function<bool(const QString &AFileName)>;

    explicit TfrmBackupDatabase(QWidget *AOwner = nullptr, TKorrinRepeatScheduler *AScheduler = nullptr);
    ~TfrmBackupDatabase() override;

    // Makes the form without owner, in the main font, over ADatabase; its file
    // dialog starts in AInitialDir with AFilter and ADefaultExt. Answers the
    // file named in the form when it closes.
    // ASettle settles the user's open transactions and edits before the copy
    // starts (false when the user cancelled).
    static QString BackupDatabase(TDLSQLiteDatabase *ADatabase, const QString &AInitialDir, const QString &AFilter,
                                  const QString &ADefaultExt, const TIsOpenFile &AIsOpenFile,
                                  const std::function<bool()> &ASettle, TKorrinRepeatScheduler *AScheduler = nullptr);

    TDLSQLiteDatabase *Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase *AValue) { FDatabase = AValue; }
    void SetIsOpenFile(TIsOpenFile AValue) { FIsOpenFile = std::move(AValue); }
    void SetSettle(std::function<bool()> AValue) { FSettle = std::move(AValue); }
    IOpenDialog &OpenDialog() const { return *odOpenDB; }
    QString FileName() const;

    Q_INVOKABLE void btnStartClick(QObject *Sender);
    Q_INVOKABLE void btnFileNameClick(QObject *Sender);
    // Shows where the copy stands; the display tick.
    bool Tick();
    bool Running() const;
    bool Aborted() const { return FAborted; }
    // The pages the running copy had left at its last step; -1 before its first. Any thread.
    std::int64_t PagesLeft() const { return FRemaining.load(); }

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void BuildControls();
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void edFileNameExit();
    void UpdateStart();
    void CompleteFileName();
    void StartBackup(const QString &AFileName);
    void BackupFinished(const TJobOutcome &AOutcome, const QString &AFileName, const QString &APartial);
    void ShowProgress(std::int64_t ARemaining, std::int64_t ACount);
    bool Notice(const QString &ACaption, const QString &APrompt, bool AQuestion) const;

    TDLSQLiteDatabase *FDatabase = nullptr;
    TIsOpenFile FIsOpenFile;
    std::function<bool()> FSettle;
    std::shared_ptr<IOpenDialog> odOpenDB;
    std::shared_ptr<IAsync> FAsync;
    TMaintenanceJob *FJob = nullptr;
    bool FAborted = false;
    bool FShownOnce = false;
    // Written by the job's thread.
    std::atomic<std::int64_t> FRemaining{-1};
    std::atomic<std::int64_t> FPageCount{0};
    std::int64_t FLastReport = 0;

    TKorrinPanel *pnlTop = nullptr;
    TKorrinLabel *lblSaveAs = nullptr;
    TKorrinEdit *edFileName = nullptr;
    TKorrinButton *btnFileName = nullptr;
    TKorrinPanel *pnlMain = nullptr;
    TKorrinProgressBar *pbProgress = nullptr;
    TKorrinLabel *lblProgress = nullptr;
    TKorrinPanel *pnlBottom = nullptr;
    TKorrinButton *btnStart = nullptr;
    TKorrinButton *btnClose = nullptr;
};
