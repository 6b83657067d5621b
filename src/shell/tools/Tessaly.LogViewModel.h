// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL log: every statement an open connection runs, or fails to prepare, on
// any thread, kept in an in-memory table that the log tab shows. Entries are
// gathered in a batch and written to the table together, 100 ms after the last
// one, so a script of many statements costs one repaint and never more than the
// capped number of rows; workers hand their entries over in batches too, with at
// most one call to the main thread waiting at a time.
#pragma once

#include "ui/actions/Korrin.UI.ViewModel.h"

#include "dataset/DataSet.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TDLMemDataSet;
class TDLSQLiteDatabase;

// What one statement left in the log, captured on the thread that ran it.
struct TLogEntry {
    // When it was captured, on the steady clock; the wall-clock time is worked out when it is written.
    std::int64_t SteadyMs = 0;
    QString Alias;
    // The masked text; or, while Raw is set, empty and the statement's UTF-8
    // text kept unmasked in RawSQL until the entry is written (most entries of
    // a long script never are).
    QString SQL;
    QByteArray RawSQL;
    bool Raw = false;
    std::int64_t TotalTime = -1;
    std::int64_t ErrorCode = -1;
    QString ErrorMessage;
    std::int64_t ThreadID = 0;
    QString Stack;
};

class ILogAliveToken {
public:
    virtual ~ILogAliveToken() = default;
    virtual bool IsAlive() const = 0;
    virtual void Kill() = 0;
};

// Shared by the view model and every call it queued to the main thread, so that a
// call arriving after the view model has gone finds the token dead and drops its
// entries. It also holds the entries workers gathered since the last hand-over.
class TLogAliveToken : public ILogAliveToken {
public:
    bool IsAlive() const override { return FAlive.load(); }
    void Kill() override { FAlive.store(false); }

    // Any thread but the main one: true when the caller must queue a hand-over.
    bool Push(TLogEntry &&AEntry, std::size_t ACap);
    // Main thread: the gathered entries and how many older ones the cap dropped.
    std::deque<TLogEntry> Take(std::int64_t &ADropped);

    // How many hand-overs were queued, and the most waiting at one time.
    std::int64_t QueuedCalls() const { return FQueuedCalls.load(); }
    int MostWaiting() const { return FMostWaiting.load(); }

private:
    std::atomic<bool> FAlive{true};
    std::mutex FGuard;
    std::deque<TLogEntry> FEntries;
    std::int64_t FDropped = 0;
    int FWaiting = 0;
    std::atomic<std::int64_t> FQueuedCalls{0};
    std::atomic<int> FMostWaiting{0};
};

// Owned by its log tab; main thread, except Add and the connection handlers,
// which run on whichever thread runs the statement.
class TTessalyLogViewModel : public TViewModel {
    Q_OBJECT
    Q_PROPERTY(TDataSet *DataSet READ DataSet)

public:
    static constexpr int RowCap = 20000;
    // Characters of a statement's text the log keeps.
    static constexpr qsizetype MaxSQLChars = 2000;
    static constexpr int QuietMs = 100;
    // A statement's UTF-8 text up to this length waits unmasked to be written;
    // a longer one is masked and cut at once (as much memory as a cut text).
    static constexpr qsizetype MaxRawSQLBytes = MaxSQLChars * 2;
    // A slot's buffer up to this size is kept between batches.
    static constexpr qsizetype SmallRawSQLBytes = 256;

    Q_INVOKABLE explicit TTessalyLogViewModel(QObject *AParent = nullptr);
    ~TTessalyLogViewModel() override;

    TDataSet *DataSet() const;
    TDLMemDataSet *Table() const { return FDataSet.get(); }
    const std::shared_ptr<TLogAliveToken> &AliveToken() const { return FAliveToken; }

    // Hooks the connection's profile and prepare events; unhooking clears them.
    void HookDatabase(TDLSQLiteDatabase *ADatabase);
    void UnhookDatabase(TDLSQLiteDatabase *ADatabase);
    void DatabaseOnProfile(TDLSQLiteDatabase *ASender, const QString &ASQL, quint64 ATime);
    void DatabaseProfileText(TDLSQLiteDatabase *ASender, const char *ASQL, quint64 ATime);
    // ASQL and AMessage as the connection masked them.
    void DatabaseAfterPrepare(TDLSQLiteDatabase *ASender, const QString &ASQL, int AErrorCode, const QString &AMessage);

    // Any thread; AErrorCode and ATime (milliseconds) -1 when absent. The text
    // and the message are masked, whoever the sender is.
    void Add(QObject *ASender, const QString &ASQL, std::int64_t AThreadID, std::int64_t AErrorCode, std::int64_t ATime,
             const QString &AErrorMsg);
    // Writes the gathered entries to the table now.
    Q_INVOKABLE void Flush();
    Q_INVOKABLE void Clear(QObject *ASender);

    // Entries waiting to be written (the gathered ones the cap has not dropped).
    qsizetype PendingCount() const { return qsizetype(FPendingCount); }
    std::int64_t LastID() const { return FLastID; }
    // Errors caught inside the handlers, which never unwind through the library.
    std::int64_t HandlerErrors() const { return FHandlerErrors.load(); }

    // The stack's display text: 11 lines, each its last two words, joined by "|";
    // ForDisplay cuts it after the sixth "|".
    static QString StackDisplayText(const QString &AStack, bool AForDisplay);
    // "1 days 02:00:00.000".
    static QString DeltaText(double ADays);

private:
    void AddEntry(TDLSQLiteDatabase *ADatabase, QString ASQL, std::int64_t AThreadID, std::int64_t AErrorCode,
                  std::int64_t ATime, QString AErrorMsg);
    // Hands a captured entry to the main thread's batch; any thread.
    void Submit(TLogEntry &&AEntry);
    void Gather(TLogEntry &&AEntry);
    // The slot the next entry of the batch goes into (the oldest one's when full).
    TLogEntry &NextPending(std::int64_t ASteadyMs);
    const TLogEntry &PendingAt(std::size_t AIndex) const;
    // Empties the batch, keeping the slots and their small buffers.
    void ReleasePending();
    void TakeFromWorkers();
    void TimerTick();
    void CreateTable();
    void WriteRow(const TLogEntry &AEntry, std::int64_t AID, std::int64_t AOffsetMs);
    // The entry's text as the log shows it: masked and cut.
    QString ShownSQL(const TLogEntry &AEntry);

    std::shared_ptr<TLogAliveToken> FAliveToken;
    std::unique_ptr<TDLMemDataSet> FDataSet;
    std::int64_t FLastID = 0;
    bool FHaveFirst = false;
    std::int64_t FFirstMs = 0;
    QTimer FTimer;
    std::int64_t FLastEntryMs = 0;
    // The entries waiting, oldest first from FPendingHead, in a ring of at most
    // RowCap - 1 slots that are filled again rather than made anew.
    std::vector<TLogEntry> FPending;
    std::size_t FPendingHead = 0;
    std::size_t FPendingCount = 0;
    std::int64_t FPendingDropped = 0;
    QList<QPointer<TDLSQLiteDatabase>> FHooked;
    std::atomic<std::int64_t> FHandlerErrors{0};
};
