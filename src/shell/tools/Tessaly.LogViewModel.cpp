// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.LogViewModel.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DateTimeFields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Async.h"
#include "system/KnownSecrets.h"
#include "system/Korrin.System.Logging.h"
#include "system/ThreadIdentity.h"

#include <QDateTime>

#include <chrono>
#include <cmath>
#include <cstring>
#include <execinfo.h>

namespace {

// Collects what database connections report about statements that ran or failed to prepare, and
// writes it in batches to a capped in-memory table. A TLogEntry is built on the reporting thread;
// on the main thread it goes straight into a ring of reusable slots, while a worker leaves it in
// the shared token, whose queued call later moves it into the ring. A single-shot timer leads to
// Flush after a quiet spell, and Flush works out beforehand which entries survive the cap, so only
// those are written. The token must be killed before the view model goes, because queued calls
// hold a bare pointer to it.
constexpr int HalfCap = TTessalyLogViewModel::RowCap / 2;
// Frames of the capture itself at the top of a stack.
constexpr int OwnFrames = 2;
constexpr int StackFrames = 24;

// The table owns the field; the returned pointer is only for setting handlers on it. The order of
// these calls fixes the field's index, which WriteRow relies on.
template <typename T> T *AddLogField(TDataSet &ADataSet, const QString &AName, const QString &ALabel, int ASize = 0)
{
    auto field = std::make_unique<T>();
    field->SetFieldName(AName);
    field->SetDisplayLabel(ALabel);
    if (ASize > 0) {
        field->SetSize(ASize);
    }
    return static_cast<T *>(ADataSet.Fields().Add(std::move(field)));
}

// The stack of the thread that failed, one frame a line, without the frames of this capture.
[[gnu::noinline]] QString CaptureStack()
{
    // OwnFrames covers this function and AddEntry, its caller. The function must stay out of line,
    // or the number of frames to skip would change and a useful one would be lost.
    void *frames[StackFrames + OwnFrames];
    const int count = backtrace(frames, StackFrames + OwnFrames);
    // backtrace_symbols returns one allocated block, so only the outer pointer is freed. When it
    // fails the pointer is null, the loop below does not run and the stack is an empty string.
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    QStringList lines;
    for (int i = OwnFrames; symbols && i < count; ++i) {
        lines.append(QString::fromLocal8Bit(symbols.get()[i]));
    }
    return lines.join(u'\n');
}

// The steady clock never steps back, so the quiet period and the deltas hold even when the system
// time is changed.
std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Bounded(QString AText)
{
    if (AText.size() > TTessalyLogViewModel::MaxSQLChars) {
        AText.truncate(TTessalyLogViewModel::MaxSQLChars);
        AText.append(QStringLiteral("..."));
    }
    return AText;
}

// The number of rows left after adding AAdded entries to ARows, when every
// entry that reaches the cap deletes the oldest half.
std::int64_t RowsAfter(std::int64_t ARows, std::int64_t AAdded)
{
    const std::int64_t total = ARows + AAdded;
    // 19,990 rows and 25 new entries make 20,015, which leaves 10,000 + 15 = 10,015. A total of
    // exactly 20,000 leaves 10,000, so the result never exceeds RowCap - 1, the number of slots in
    // the ring.
    return total < TTessalyLogViewModel::RowCap ? total : HalfCap + (total - TTessalyLogViewModel::RowCap) % HalfCap;
}

} // namespace

bool TLogAliveToken::Push(TLogEntry &&AEntry, std::size_t ACap)
{
    std::lock_guard lock(FGuard);
    FEntries.push_back(std::move(AEntry));
    if (FEntries.size() > ACap) {
        // The oldest entry goes, but it stays counted, so that Flush can still number the later
        // rows as if it had been logged.
        FEntries.pop_front();
        ++FDropped;
    }
    // A hand-over is already on its way and will take this entry too, so the caller must not queue
    // another.
    if (FWaiting > 0) {
        return false;
    }
    ++FWaiting;
    FQueuedCalls.fetch_add(1);
    if (FWaiting > FMostWaiting.load()) {
        FMostWaiting.store(FWaiting);
    }
    return true;
}

std::deque<TLogEntry> TLogAliveToken::Take(std::int64_t &ADropped)
{
    std::lock_guard lock(FGuard);
    // Reset under the same lock that empties the queue: an entry pushed after this asks for a new
    // hand-over, so none is left behind waiting for a call that has already run.
    FWaiting = 0;
    ADropped = FDropped;
    FDropped = 0;
    return std::exchange(FEntries, {});
}

TTessalyLogViewModel::TTessalyLogViewModel(QObject *AParent)
    : TViewModel(AParent), FAliveToken(std::make_shared<TLogAliveToken>())
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(QuietMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    CreateTable();
    SetTitle(QStringLiteral("Log"));
}

TTessalyLogViewModel::~TTessalyLogViewModel()
{
    // First of all, so that a hand-over queued earlier, or an entry arriving while the hooks are
    // being cleared, no longer reaches the members.
    FAliveToken->Kill();
    for (const QPointer<TDLSQLiteDatabase> &database : std::as_const(FHooked)) {
        // A connection may have been destroyed before the log; its QPointer is then null. For the
        // others the handlers must go, since they captured this object's address.
        if (database) {
            database->OnPrepareError = nullptr;
            database->OnProfile = nullptr;
            database->OnProfileText = nullptr;
        }
    }
    FDataSet.reset();
}

TDataSet *TTessalyLogViewModel::DataSet() const
{
    return FDataSet.get();
}

// Only defines the fields; the table is created and opened by the first Flush that has something
// to write. WriteRow addresses the fields by position, 0 for ID to 9 for Stack, so a field added
// or moved here must be changed there as well.
void TTessalyLogViewModel::CreateTable()
{
    FDataSet = std::make_unique<TDLMemDataSet>();
    TDataSet &table = *FDataSet;
    AddLogField<TLargeintField>(table, QStringLiteral("ID"), QStringLiteral("ID"));
    auto *dateTime = AddLogField<TDLDateTimeField>(table, QStringLiteral("DateTime"), QStringLiteral("Date/Time"));
    dateTime->OnGetText = [](TField *AField, QString &AText, bool) {
        AText = AField->IsNull()
                    ? QString()
                    : DateTime::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:mm:ss.zzz"), AField->AsDateTime());
    };
    auto *delta = AddLogField<TDLTimeField>(table, QStringLiteral("Delta"), QStringLiteral("Delta"));
    delta->OnGetText = [](TField *AField, QString &AText, bool) {
        AText = AField->IsNull() ? QString() : DeltaText(AField->AsDateTime());
    };
    AddLogField<TLargeintField>(table, QStringLiteral("TotalTime"), QStringLiteral("Total Time"));
    AddLogField<TDLWideStringField>(table, QStringLiteral("Alias"), QStringLiteral("Database"), 100);
    auto *sql = AddLogField<TDLWideMemoField>(table, QStringLiteral("SQL"), QStringLiteral("SQL"));
    sql->OnGetText = [](TField *AField, QString &AText, bool ADisplayText) {
        AText = AField->AsString();
        // Only the text for display is cut to 300 characters; a caller asking for the full text
        // gets what the row holds.
        if (ADisplayText) {
            AText.truncate(300);
        }
    };
    AddLogField<TLargeintField>(table, QStringLiteral("ErrorCode"), QStringLiteral("Error Code"));
    AddLogField<TDLWideStringField>(table, QStringLiteral("ErrorMessage"), QStringLiteral("Error Message"), 500);
    AddLogField<TLargeintField>(table, QStringLiteral("ThreadID"), QStringLiteral("Thread ID"));
    auto *stack = AddLogField<TDLWideMemoField>(table, QStringLiteral("Stack"), QStringLiteral("Stack"));
    stack->OnGetText = [](TField *AField, QString &AText, bool ADisplayText) {
        AText = StackDisplayText(AField->AsString(), ADisplayText);
    };
}

void TTessalyLogViewModel::HookDatabase(TDLSQLiteDatabase *ADatabase)
{
    if (!ADatabase) {
        return;
    }
    ADatabase->OnPrepareError = [this](TDLSQLiteDatabase *ASender, const QString &ASQL, int ACode,
                                       const QString &AMessage) {
        DatabaseAfterPrepare(ASender, ASQL, ACode, AMessage);
    };
    // Only the raw-text event is used. It hands over the statement as a plain C string, which lets
    // DatabaseProfileText put off conversion and masking.
    ADatabase->OnProfile = nullptr;
    ADatabase->OnProfileText = [this](TDLSQLiteDatabase *ASender, const char *ASQL, quint64 ATime) {
        DatabaseProfileText(ASender, ASQL, ATime);
    };
    // Hooking the same connection again just replaces its handlers; it stays in the list once.
    if (!FHooked.contains(ADatabase)) {
        FHooked.append(ADatabase);
    }
}

void TTessalyLogViewModel::UnhookDatabase(TDLSQLiteDatabase *ADatabase)
{
    if (!ADatabase) {
        return;
    }
    ADatabase->OnPrepareError = nullptr;
    ADatabase->OnProfile = nullptr;
    ADatabase->OnProfileText = nullptr;
    FHooked.removeAll(ADatabase);
}

void TTessalyLogViewModel::DatabaseOnProfile(TDLSQLiteDatabase *ASender, const QString &ASQL, quint64 ATime)
{
    // Nanoseconds in 64 bits: no duration is out of range in milliseconds.
    AddEntry(ASender, ASQL, ThreadIdentity::CurrentThreadId(), -1, std::int64_t(ATime / 1000000), QString());
}

void TTessalyLogViewModel::DatabaseProfileText(TDLSQLiteDatabase *ASender, const char *ASQL, quint64 ATime)
{
    const qsizetype length = ASQL ? qsizetype(std::strlen(ASQL)) : 0;
    // A key a connection knows is masked wherever it stands, and it is
    // forgotten when that connection goes, perhaps before the batch is
    // written: while any is known, mask at once.
    if (length > MaxRawSQLBytes || KnownSecrets::Any()) {
        QString text;
        try {
            text = SQLiteStatementFacts::ShownSQL(QString::fromUtf8(ASQL, length));
        } catch (...) {
            // The entry is given up rather than logged with its text unmasked; only the error
            // count shows that it happened.
            FHandlerErrors.fetch_add(1);
            return;
        }
        DatabaseOnProfile(ASender, text, ATime);
        return;
    }
    // Runs inside the library's callbacks: nothing may unwind from here.
    try {
        const auto fill = [&](TLogEntry &AEntry, std::int64_t ASteadyMs) {
            // Every field is set, even to its default, because a slot taken over from the oldest
            // entry of a full ring still holds that entry's values.
            AEntry.SteadyMs = ASteadyMs;
            AEntry.Alias = ASender ? ASender->AliasName() : QString();
            AEntry.SQL = QString();
            // Into the slot's own buffer when it has room: no allocation per statement.
            AEntry.RawSQL.resize(length);
            std::memcpy(AEntry.RawSQL.data(), ASQL, std::size_t(length));
            AEntry.Raw = true;
            AEntry.TotalTime = std::int64_t(ATime / 1000000);
            AEntry.ErrorCode = -1;
            AEntry.ErrorMessage = QString();
            AEntry.ThreadID = ThreadIdentity::CurrentThreadId();
            AEntry.Stack = QString();
        };
        const std::int64_t steadyMs = SteadyMs();
        if (ThreadIdentity::IsMainThread()) {
            if (FAliveToken->IsAlive()) {
                // Filled in place in the ring, without a temporary entry; a worker can't do this,
                // since the ring has no lock and belongs to the main thread.
                fill(NextPending(steadyMs), steadyMs);
            }
            return;
        }
        TLogEntry entry;
        fill(entry, steadyMs);
        Submit(std::move(entry));
    } catch (...) {
        FHandlerErrors.fetch_add(1);
    }
}

void TTessalyLogViewModel::DatabaseAfterPrepare(TDLSQLiteDatabase *ASender, const QString &ASQL, int AErrorCode,
                                                const QString &AMessage)
{
    // A successful prepare leaves no row here; the statement is logged by the profile event when
    // it runs.
    if (AErrorCode == 0) {
        return;
    }
    AddEntry(ASender, ASQL, ThreadIdentity::CurrentThreadId(), AErrorCode, -1, AMessage);
}

void TTessalyLogViewModel::Add(QObject *ASender, const QString &ASQL, std::int64_t AThreadID, std::int64_t AErrorCode,
                               std::int64_t ATime, const QString &AErrorMsg)
{
    // The texts may come straight from the user's editor, whoever sends them.
    QString sql;
    QString message;
    try {
        sql = SQLiteStatementFacts::ShownSQL(ASQL);
        // The message is masked with the statement at hand, as an error message can quote parts of
        // it.
        message = SQLiteStatementFacts::ShownText(AErrorMsg, ASQL);
    } catch (...) {
        FHandlerErrors.fetch_add(1);
        return;
    }
    // A sender that is not a database connection casts to null, and the entry then has an empty
    // alias.
    AddEntry(qobject_cast<TDLSQLiteDatabase *>(ASender), std::move(sql), AThreadID, AErrorCode, ATime,
             std::move(message));
}

void TTessalyLogViewModel::AddEntry(TDLSQLiteDatabase *ADatabase, QString ASQL, std::int64_t AThreadID,
                                    std::int64_t AErrorCode, std::int64_t ATime, QString AErrorMsg)
{
    // Runs inside the library's callbacks: nothing may unwind from here.
    try {
        TLogEntry entry;
        entry.SteadyMs = SteadyMs();
        if (ADatabase) {
            entry.Alias = ADatabase->AliasName();
        }
        entry.SQL = Bounded(std::move(ASQL));
        entry.TotalTime = ATime;
        entry.ErrorCode = AErrorCode;
        entry.ErrorMessage = std::move(AErrorMsg);
        entry.ThreadID = AThreadID;
        // Taken here because this is still the thread that failed; by the time the row is written,
        // the stack would be the main thread's. A code of -1 means no error, so ordinary
        // statements don't pay for it.
        if (AErrorCode >= 0) {
            entry.Stack = CaptureStack();
        }
        Submit(std::move(entry));
    } catch (...) {
        FHandlerErrors.fetch_add(1);
    }
}

void TTessalyLogViewModel::Submit(TLogEntry &&AEntry)
{
    if (ThreadIdentity::IsMainThread()) {
        if (FAliveToken->IsAlive()) {
            Gather(std::move(AEntry));
        }
        return;
    }
    // The cap equals the number of slots in the ring, so workers never hold more than the main
    // thread could keep.
    if (FAliveToken->Push(std::move(AEntry), RowCap - 1)) {
        MainThreadCalls::Queue([this, token = FAliveToken] {
            // The token is captured by value and outlives the view model; it must be asked before
            // anything is called through this, which may be gone by then.
            if (token->IsAlive()) {
                TakeFromWorkers();
            }
        });
    }
}

TLogEntry &TTessalyLogViewModel::NextPending(std::int64_t ASteadyMs)
{
    // The first entry after construction or Clear becomes the zero point of the Delta column;
    // later batches keep counting from it.
    if (!FHaveFirst) {
        FHaveFirst = true;
        FFirstMs = ASteadyMs;
    }
    FLastEntryMs = ASteadyMs;
    // A running timer is left alone instead of being restarted for each entry; TimerTick compares
    // with FLastEntryMs and waits for the rest.
    if (!FTimer.isActive()) {
        FTimer.start(QuietMs);
    }
    // No more than the rows the table can hold wait: older ones could never be
    // shown, and their slots take the new ones, buffers and all.
    constexpr std::size_t Slots = std::size_t(RowCap) - 1;
    if (FPendingCount == Slots) {
        TLogEntry &oldest = FPending[FPendingHead];
        // With the ring full, the slot at the head is also the one after the newest. Moving the
        // head on by one makes it the last in order, and the count stays the same.
        FPendingHead = (FPendingHead + 1) % Slots;
        ++FPendingDropped;
        return oldest;
    }
    const std::size_t index = (FPendingHead + FPendingCount) % Slots;
    ++FPendingCount;
    // The head leaves 0 only once the ring is full, so new slots are always added at the end: with
    // 3 entries waiting and 3 slots made, the index is 3. After a release, existing slots are used
    // first.
    if (index == FPending.size()) {
        if (FPending.empty()) {
            // Once: growing would move every waiting entry again and again.
            FPending.reserve(Slots);
        }
        FPending.emplace_back();
    }
    return FPending[index];
}

const TLogEntry &TTessalyLogViewModel::PendingAt(std::size_t AIndex) const
{
    return FPending[(FPendingHead + AIndex) % (std::size_t(RowCap) - 1)];
}

void TTessalyLogViewModel::ReleasePending()
{
    FPendingHead = 0;
    FPendingCount = 0;
    FPendingDropped = 0;
    // The slots stay for the next batch; what a long text or a stack took goes.
    for (TLogEntry &entry : FPending) {
        entry.SQL = QString();
        entry.ErrorMessage = QString();
        entry.Stack = QString();
        // Clearing alone would keep the buffer. One long statement per slot could otherwise hold
        // up to about 4,000 bytes in each of 19,999 slots.
        if (entry.RawSQL.capacity() > SmallRawSQLBytes) {
            entry.RawSQL = QByteArray();
        }
    }
}

void TTessalyLogViewModel::Gather(TLogEntry &&AEntry)
{
    // std::move is only a cast here, so SteadyMs is read before the assignment empties the entry.
    NextPending(AEntry.SteadyMs) = std::move(AEntry);
}

void TTessalyLogViewModel::TakeFromWorkers()
{
    std::int64_t dropped = 0;
    std::deque<TLogEntry> entries = FAliveToken->Take(dropped);
    // Entries dropped in the token count like those dropped in the ring. The token drops only when
    // it holds a full ring's worth, so a dropped count above 0 means the ring is full after this
    // loop.
    FPendingDropped += dropped;
    for (TLogEntry &entry : entries) {
        Gather(std::move(entry));
    }
}

void TTessalyLogViewModel::TimerTick()
{
    // A burst is written once, QuietMs after its last entry.
    const std::int64_t quiet = SteadyMs() - FLastEntryMs;
    if (quiet < QuietMs) {
        // If the last entry came 60 ms ago, the timer runs for another 40 ms.
        FTimer.start(int(QuietMs - quiet));
        return;
    }
    Flush();
}

void TTessalyLogViewModel::Flush()
{
    FTimer.stop();
    if (!FAliveToken->IsAlive()) {
        return;
    }
    TakeFromWorkers();
    // Gathering the workers' entries may have started the timer again; they are written now, so it
    // has nothing left to do.
    FTimer.stop();
    if (FPendingCount == 0) {
        return;
    }
    TDLMemDataSet &table = *FDataSet;
    TDisabledControlsScope controls(table);
    if (!table.Active()) {
        table.CreateDataSet();
        table.Open();
    }
    const std::int64_t added = std::int64_t(FPendingCount) + FPendingDropped;
    const std::int64_t rows = table.RecordCount();
    const std::int64_t left = RowsAfter(rows, added);
    // Rows that the cap would delete are never written: only the survivors.
    const std::int64_t written = std::min<std::int64_t>(left, std::int64_t(FPendingCount));
    // The old rows to remove. With 19,990 rows and 25 entries, 10,015 rows are left, 25 of them
    // new, so 19,990 - 9,990 = 10,000 go. With 5,000 rows, 19,999 entries waiting and 1 dropped,
    // 15,000 are left, all new, and all 5,000 old rows go.
    const std::int64_t deleteCount = rows - (left - written);
    if (deleteCount >= rows && rows > 0) {
        table.Close();
        table.Open();
    } else if (deleteCount > 0) {
        table.DeleteFirstRows(int(deleteCount));
    }
    // Entries carry the steady clock; the wall clock is read once for the batch.
    const QDateTime now = QDateTime::currentDateTime();
    // Added to a steady time, this gives local wall-clock milliseconds. One offset for the whole
    // batch keeps the distances between its rows exact.
    const std::int64_t offsetMs = now.toMSecsSinceEpoch() + now.offsetFromUtc() * std::int64_t(1000) - SteadyMs();
    // IDs count the entries never written too. In the second case above, with FLastID at 5,000,
    // the rows get 10,001 to 25,000, read from index 4,999 of the ring onwards.
    const std::int64_t firstID = FLastID + added - written + 1;
    const std::size_t firstIndex = FPendingCount - std::size_t(written);
    table.AppendRows(int(written),
                     [&](int ARow) { WriteRow(PendingAt(firstIndex + std::size_t(ARow)), firstID + ARow, offsetMs); });
    FLastID += added;
    // Only after AppendRows, because WriteRow reads straight from the slots.
    ReleasePending();
    table.Last();
}

QString TTessalyLogViewModel::ShownSQL(const TLogEntry &AEntry)
{
    if (!AEntry.Raw) {
        return AEntry.SQL;
    }
    try {
        return Bounded(SQLiteStatementFacts::ShownSQL(QString::fromUtf8(AEntry.RawSQL)));
    } catch (...) {
        // Never the text unmasked.
        FHandlerErrors.fetch_add(1);
        return QString();
    }
}

void TTessalyLogViewModel::WriteRow(const TLogEntry &AEntry, std::int64_t AID, std::int64_t AOffsetMs)
{
    constexpr double MsPerDay = 86400000.0;
    constexpr std::int64_t UnixDay0 = 25569; // 1970-01-01 as a day number
    const TFields &fields = FDataSet->Fields();
    fields[0]->SetAsLargeInt(AID);
    // A date is a count of days with the time as its fraction: noon on 1970-01-01 is 25569.5.
    fields[1]->SetAsDateTime(double(UnixDay0) + double(AEntry.SteadyMs + AOffsetMs) / MsPerDay);
    fields[2]->SetAsDateTime(double(AEntry.SteadyMs - FFirstMs) / MsPerDay);
    // -1 means absent, so the field stays null instead of showing a false duration; the error code
    // below is treated the same way.
    if (AEntry.TotalTime >= 0) {
        fields[3]->SetAsLargeInt(AEntry.TotalTime);
    }
    fields[4]->SetAsString(AEntry.Alias);
    fields[5]->SetAsString(ShownSQL(AEntry));
    if (AEntry.ErrorCode >= 0) {
        fields[6]->SetAsLargeInt(AEntry.ErrorCode);
    }
    // A statement that ran has neither message nor stack: those stay null.
    if (!AEntry.ErrorMessage.isEmpty()) {
        fields[7]->SetAsString(AEntry.ErrorMessage.left(500));
    }
    fields[8]->SetAsLargeInt(AEntry.ThreadID);
    if (!AEntry.Stack.isEmpty()) {
        fields[9]->SetAsString(AEntry.Stack);
    }
}

void TTessalyLogViewModel::Clear(QObject *)
{
    ReleasePending();
    std::int64_t dropped = 0;
    // Entries still with the workers, and their dropped count, are thrown away too, or they would
    // turn up in the cleared log. A hand-over already queued then finds nothing to take.
    FAliveToken->Take(dropped);
    if (FDataSet->Active()) {
        TDisabledControlsScope controls(*FDataSet);
        FDataSet->Close();
        FDataSet->Open();
    }
    FLastID = 0;
    FHaveFirst = false;
}

QString TTessalyLogViewModel::StackDisplayText(const QString &AStack, bool AForDisplay)
{
    if (AStack.isEmpty()) {
        return {};
    }
    const QStringList lines = AStack.split(u'\n');
    QStringList reduced;
    for (qsizetype i = 0; i < lines.size() && i < 11; ++i) {
        const QStringList words = lines.at(i).trimmed().split(u' ', Qt::SkipEmptyParts);
        // "a b c d" becomes "c d"; a line of one or two words stays whole.
        reduced.append(words.mid(std::max<qsizetype>(words.size() - 2, 0)).join(u' '));
    }
    QString text = reduced.join(u'|');
    if (AForDisplay) {
        qsizetype pos = -1;
        for (int bar = 0; bar < 6; ++bar) {
            pos = text.indexOf(u'|', pos + 1);
            if (pos < 0) {
                // Fewer than six bars means at most six frames, which are shown in full. From
                // seven frames on, the first six are kept and the rest becomes "...".
                return text;
            }
        }
        text = text.left(pos + 1) + QStringLiteral("...");
    }
    return text;
}

QString TTessalyLogViewModel::DeltaText(double ADays)
{
    // Rounded, not cut, since a day fraction is rarely exact in binary and could lose a
    // millisecond: 0.000025 days gives 2,160 ms, shown as "00:00:02.160".
    const auto totalMs = std::int64_t(std::llround(ADays * 86400000.0));
    const std::int64_t days = totalMs / 86400000;
    const std::int64_t ms = totalMs % 86400000;
    QString text = days >= 1 ? QStringLiteral("%1 days ").arg(days) : QString();
    return text + QStringLiteral("%1:%2:%3.%4")
                      .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                      .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
                      .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}
