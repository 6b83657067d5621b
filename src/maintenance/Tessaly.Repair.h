// SPDX-License-Identifier: GPL-3.0-or-later
// The "Repair database" dialog: the user chooses whether the repaired database
// replaces the open file or goes to a new one, starts the repair engine, and
// watches its log and progress, with Stop. The engine runs on the main thread
// inside the Start click; its log callback keeps the window alive.
#pragma once

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class IAsync;
class TDLSQLiteDatabase;
class TKorrinButton;
class TKorrinEdit;
class TKorrinGroupBox;
class TKorrinMemo;
class TKorrinPanel;
class TKorrinProgressBar;
class TKorrinRadioButton;
class TKorrinRepeatScheduler;

// Built in code; shown modally by RepairDatabase. Main thread. States:
// idle --Start--> processing --Stop (confirmed)--> stopping; processing |
// stopping --the engine returns--> idle.
class TfrmRepair : public TViewForm {
    Q_OBJECT
public:
    static constexpr int TickMs = 200;
    // How often log lines that came meanwhile reach the memo, in one append:
    // every LogPaintMs, or, where an append takes longer (the editor counts
    // its way through the whole text for each edit), so that appending takes
    // at most one part in LogAppendShare of a run.
    static constexpr int LogPaintMs = 100;
    static constexpr int LogAppendShare = 20;
    // Whether a file is a database open in the program, or a companion of one.
    using TIsOpenFile = std::function<bool(const QString &AFileName)>;
    // In place, around the swap: closing every connection of the program to
    // the file (false when it may not) and opening them again.
    using TBeforeSwap = std::function<bool()>;
    using TAfterSwap = std::function<void()>;
    // Before the file is read: settling the user's open transactions and
    // unsaved edits of the database, false when the user cancelled.
    using TSettle = std::function<bool()>;
    // What a run is given.
    struct TSource {
        // The open database, or nil for a file no connection of the program holds, named by FileName.
        TDLSQLiteDatabase *Database = nullptr;
        QString FileName;
        TIsOpenFile IsOpenFile;
        TSettle Settle;
        TBeforeSwap BeforeSwap;
        TAfterSwap AfterSwap;
    };

    explicit TfrmRepair(QWidget *AOwner = nullptr, TKorrinRepeatScheduler *AScheduler = nullptr);
    ~TfrmRepair() override;

    static void RepairDatabase(const TSource &ASource, TKorrinRepeatScheduler *AScheduler = nullptr);

    TDLSQLiteDatabase *Database() const;
    // Set before the form is shown; its file name and key are read then.
    void SetDatabase(TDLSQLiteDatabase *AValue);
    // A file without a connection of the program (one that would not open).
    void SetSourceFile(const QString &AFileName);
    void SetSource(const TSource &ASource);
    void SetIsOpenFile(TIsOpenFile AValue) { FIsOpenFile = std::move(AValue); }
    void SetSettle(TSettle AValue) { FSettle = std::move(AValue); }
    void SetBeforeRepair(TBeforeSwap AValue) { FBeforeRepair = std::move(AValue); }
    void SetAfterRepair(TAfterSwap AValue) { FAfterRepair = std::move(AValue); }

    // Builds the dialog, once, before it is shown; AOptions (may be nil) goes
    // between the destination and the log.
    void BuildControls(const QString &AName, const QString &ACaption, const QString &APlacement,
                       QWidget *AOptions = nullptr);

    Q_INVOKABLE void btnStartClick(QObject *Sender);
    Q_INVOKABLE void btnSaveDialogClick(QObject *Sender);
    Q_INVOKABLE void UpdateControls();

    bool Processing() const { return FProcessing; }
    bool Running() const { return FRunning; }
    // Every line logged, those still on their way to the memo included.
    QStringList LogLines() const;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    // The engine's log callback: a line by the log line convention, the event
    // loop pumped once, and whether to go on.
    void LogCallback(const QString &AText, bool &AContinue);
    // Puts the lines logged since the last paint interval into the memo.
    void FlushLog();
    // Once the log is wrapped again: its last line in view.
    void ScrollLogToEnd();
    void TotalCallback(std::int64_t ATotal);
    void ProgressCallback(std::int64_t APosition);
    // The run itself; raises what the engine raises.
    virtual void RunEngine(const QString &ADestination, bool AInPlace);
    virtual QString StopQuestion() const { return QStringLiteral("Stop repair?"); }
    virtual QString FileNameSuffix() const { return QStringLiteral("_repaired"); }
    virtual bool CanStart() const { return true; }
    // The controls beyond the destination, at every update.
    virtual void UpdateOptions() {}

    QString FSourceFileName;
    QByteArray FSourceKey;
    TIsOpenFile FIsOpenFile;
    TSettle FSettle;
    TBeforeSwap FBeforeRepair;
    TAfterSwap FAfterRepair;
    TKorrinPanel *pnlTop = nullptr;
    TKorrinGroupBox *gbLog = nullptr;
    TKorrinMemo *mmoLog = nullptr;
    TKorrinGroupBox *gbDestination = nullptr;
    TKorrinRadioButton *rbSameDatabase = nullptr;
    TKorrinRadioButton *rbNewDatabase = nullptr;
    TKorrinEdit *edFileName = nullptr;
    TKorrinButton *btnFileName = nullptr;
    TKorrinPanel *pnlBottom = nullptr;
    TKorrinButton *btnStart = nullptr;
    TKorrinButton *btnClose = nullptr;
    TKorrinProgressBar *barProgress = nullptr;

private:
    bool Tick();
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void Start();

    // Gone once an in-place swap has closed it.
    QPointer<QObject> FDatabase;
    std::shared_ptr<IAsync> FAsync;
    bool FProcessing = false;
    bool FRunning = false;
    bool FShownOnce = false;
    std::int64_t FTotal = 0;
    // Lines logged and not yet in the memo; the first takes the place of the
    // memo's last line when FPendingReplacesLast.
    QStringList FPendingLog;
    bool FPendingReplacesLast = false;
    // The log's last line, wherever it is yet, and whether there is one.
    QString FLastLogLine;
    bool FLogHasLines = false;
    QElapsedTimer FSinceFlush;
    qint64 FFlushNs = 0;
};
