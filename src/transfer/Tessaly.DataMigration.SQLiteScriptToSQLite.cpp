// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"

#include "transfer/ShellDumpVirtualTables.h"

#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/DataSet.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QIODevice>
#include <QScopeGuard>

#include <cstring>
#include <memory>

namespace {

// Feeds an SQL script from a stream into a SQLite connection, statement by statement, and settles
// what stays if it fails or is stopped. Execute reports errors around RunFramed, which switches
// foreign keys off, installs the authorizer and, with UseTransaction, brackets RunScript with a
// savepoint. RunScript decodes text into one pending buffer; RunStatements cuts it into ranges,
// RunStatement filters each one and RunPrepared compiles and steps it. FAborted, set by the abort
// check, ends the loops and leads to an undo or a log entry. Source and destination must be set
// before Execute, which uses them unchecked.
const QString TransferSavepoint = QStringLiteral("tessaly_data_transfer");

// Replayed SQL may not reach other files or load code.
int DenyOutside(void *, int AAction, const char *AFirst, const char *ASecond, const char *, const char *)
{
    // SQLite asks the authorizer while it compiles a statement, so a denial makes the prepare in
    // RunPrepared fail and the statement never starts.
    if (AAction == SQLITE_ATTACH || AAction == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    // For a function call SQLite passes the name as the second string. Function names ignore
    // letter case in SQL, hence the comparison without case.
    if (AAction == SQLITE_FUNCTION && ASecond && qstricmp(ASecond, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    Q_UNUSED(AFirst);
    return SQLITE_OK;
}

bool IsSpace(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r' || AChar == '\f' || AChar == '\v';
}

// The next word of AText from AAt on, past white space and comments, upper case.
QByteArray NextWord(const char *AText, qsizetype ASize, qsizetype &AAt)
{
    while (AAt < ASize) {
        if (IsSpace(AText[AAt])) {
            ++AAt;
        } else if (AText[AAt] == '-' && AAt + 1 < ASize && AText[AAt + 1] == '-') {
            // Stops on the newline itself, which the next pass skips as white space.
            while (AAt < ASize && AText[AAt] != '\n') {
                ++AAt;
            }
        } else if (AText[AAt] == '/' && AAt + 1 < ASize && AText[AAt + 1] == '*') {
            const char *end = static_cast<const char *>(memmem(AText + AAt + 2, size_t(ASize - AAt - 2), "*/", 2));
            AAt = end ? end - AText + 2 : ASize;
        } else {
            break;
        }
    }
    QByteArray word;
    while (AAt < ASize && (std::isalnum(static_cast<unsigned char>(AText[AAt])) || AText[AAt] == '_')) {
        word.append(char(std::toupper(static_cast<unsigned char>(AText[AAt++]))));
    }
    return word;
}

// Consulted only with UseTransaction: RunStatement drops stBegin and stCommit, fails on stRollback
// and passes stNone on to SQLite.
enum class TScriptTransaction { stNone, stBegin, stCommit, stRollback };

// Whether a statement opens, commits or rolls back the script's own transaction.
TScriptTransaction TransactionStatement(const char *AText, qsizetype ASize)
{
    qsizetype at = 0;
    // Only the leading word counts, so the BEGIN and END around a trigger's body do not match:
    // that statement starts with CREATE.
    const QByteArray word = NextWord(AText, ASize, at);
    if (word == "BEGIN") {
        return TScriptTransaction::stBegin;
    }
    if (word == "COMMIT" || word == "END") {
        return TScriptTransaction::stCommit;
    }
    if (word == "ROLLBACK") {
        // "ROLLBACK TRANSACTION TO a" skips the optional word, finds "TO" and gives stNone, since
        // it only returns to a savepoint. "ROLLBACK;" finds an empty word and gives stRollback.
        QByteArray next = NextWord(AText, ASize, at);
        if (next == "TRANSACTION") {
            next = NextWord(AText, ASize, at);
        }
        return next == "TO" ? TScriptTransaction::stNone : TScriptTransaction::stRollback;
    }
    return TScriptTransaction::stNone;
}

} // namespace

// Reads the stream's text as UTF-8 a block at a time: UTF-8 bytes pass as they
// are, other encodings are decoded (a character cut by the block's end waits
// for the next) and written as UTF-8. The byte-order mark is dropped.
class TSQLiteScriptToSQLite::TReader {
public:
    TReader(QIODevice &AStream, const TEncoding *AEncoding) : Stream(AStream)
    {
        // Without a decoder the bytes are taken as UTF-8 and passed through, which covers both a
        // null encoding and an explicit UTF-8 one.
        if (AEncoding && AEncoding->CodePage() != TEncoding::CP_UTF8) {
            Decoder = std::make_unique<TTextDecoder>(*AEncoding);
        }
    }

    // Appends up to ABytes bytes of the stream to AOut; false at the end.
    bool Read(QByteArray &AOut, qsizetype ABytes)
    {
        QByteArray bytes = Stream.read(ABytes);
        if (bytes.isEmpty()) {
            // An empty read means either the end or a failure. A device that has nothing available
            // yet does not report its end has failed, and taking that for the end would run a
            // truncated script as if it were whole.
            if (Stream.bytesAvailable() == 0 && !Stream.atEnd()) {
                throw EInOutError(QStringLiteral("The script could not be read: %1").arg(Stream.errorString()));
            }
            // The final call flushes what the decoder still holds of a character cut by the last
            // block. Text can therefore arrive together with the false result, and callers must
            // still process AOut after it.
            if (Decoder) {
                QString rest;
                Decoder->Decode(nullptr, 0, rest, true);
                AOut.append(rest.toUtf8());
            }
            return false;
        }
        if (!Decoder) {
            if (First) {
                // A mark cut by a tiny block is completed by the next one.
                Head.append(bytes);
                // With blocks of one byte, EF and then EF BB are held back as possible starts of
                // the mark; the third byte completes it and Head.mid(3) leaves nothing. A first
                // byte such as "C" fails the test at once and passes through.
                if (Head.size() < 3 && QByteArray("\xEF\xBB\xBF").startsWith(Head)) {
                    // True with nothing appended: callers have to go by the result, not by whether
                    // AOut grew.
                    return true;
                }
                First = false;
                bytes = Head.startsWith("\xEF\xBB\xBF") ? Head.mid(3) : Head;
                Head.clear();
            }
            AOut.append(bytes);
            return true;
        }
        QString text;
        Decoder->Decode(bytes.constData(), bytes.size(), text, false);
        // A block may decode to no character at all when it holds only part of one, so the check
        // for the mark waits for the first real text.
        if (First && !text.isEmpty()) {
            First = false;
            if (text.startsWith(QChar(0xFEFF))) {
                text.remove(0, 1);
            }
        }
        AOut.append(text.toUtf8());
        return true;
    }

    QIODevice &Stream;
    std::unique_ptr<TTextDecoder> Decoder;
    // True until the start of the text has been checked for a byte-order mark.
    bool First = true;
    // Bytes held back while they may still be the start of a mark; at most two between calls, and
    // unused with a decoder.
    QByteArray Head;
};

TSQLiteScriptToSQLiteOptions::TSQLiteScriptToSQLiteOptions(QObject *AParent) : TDataMigrationOptions(AParent) {}

TSQLiteScriptToSQLiteOptions::~TSQLiteScriptToSQLiteOptions() = default;

TSQLiteScriptToSQLite::TSQLiteScriptToSQLite() : TDataMigrationService(std::make_unique<TSQLiteScriptToSQLiteOptions>())
{
}

TSQLiteScriptToSQLite::~TSQLiteScriptToSQLite() = default;

void TSQLiteScriptToSQLite::InitGlobalOptions()
{
    // The option itself starts out false, so a run is covered by a savepoint only if this was
    // called or the caller set it.
    Options().SetUseTransaction(true);
}

const QMetaObject *TSQLiteScriptToSQLite::SourceClass() const
{
    return &QIODevice::staticMetaObject;
}

const QMetaObject *TSQLiteScriptToSQLite::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TSQLiteScriptToSQLiteOptions &TSQLiteScriptToSQLite::Options() const
{
    // The constructor hands the base an object of exactly this type, which is what makes the
    // unchecked cast valid.
    return static_cast<TSQLiteScriptToSQLiteOptions &>(TDataMigrationService::Options());
}

QIODevice *TSQLiteScriptToSQLite::SourceStream() const
{
    return static_cast<QIODevice *>(Source());
}

void TSQLiteScriptToSQLite::SetSourceStream(QIODevice *AValue)
{
    SetSource(AValue);
}

TDLSQLiteDatabase *TSQLiteScriptToSQLite::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TSQLiteScriptToSQLite::SetDestDatabase(TDLSQLiteDatabase *AValue)
{
    SetDest(AValue);
}

void TSQLiteScriptToSQLite::Execute()
{
    // Reset here as well as in RunScript, because RunFramed can throw before it gets that far and
    // Aborted would then still tell of the previous run.
    FAborted = false;
    TDLSQLiteDatabase &dest = *DestDatabase();
    const TChangeNotificationsOff notificationsOff(dest);
    try {
        RunFramed();
    } catch (const std::exception &error) {
        // The error is reported before the choice to rethrow, so HideExceptions silences the
        // exception but not the event.
        DoTransferError(ErrorMessage(error));
        if (!Options().HideExceptions()) {
            throw;
        }
    }
}

void TSQLiteScriptToSQLite::RunFramed()
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    const QString foreignKeys = dest.GetPragmaByName(QStringLiteral("foreign_keys"))->GetValue();
    const bool foreignKeysOn =
        foreignKeys.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 || foreignKeys == QLatin1String("1");
    if (foreignKeysOn) {
        if (dest.InTransaction()) {
            throw ECustomException(QStringLiteral("Active transaction on destination database, transfer aborted"));
        }
        dest.Execute(GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("off")));
    }
    // Has to be read before the savepoint is set, since a savepoint outside a transaction opens
    // one and the two cases could no longer be told apart.
    const bool outerTransaction = dest.InTransaction();
    const auto restoreForeignKeys = [&] {
        if (!foreignKeysOn) {
            return;
        }
        const QString pragma = GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("on"));
        if (!dest.InTransaction()) {
            dest.Execute(pragma);
            return;
        }
        // A transaction the script began and left open: SQLite would ignore the
        // pragma inside it, so it waits for the transaction's end.
        dest.AfterTransaction([database = &dest, pragma] { database->Execute(pragma); });
        DoLog(QStringLiteral("The script's own transaction is still open: what it changed waits for Commit or "
                             "Rollback, and foreign keys come back on once it ends."));
    };
    TSQLite3Driver &driver = *dest.SQLite3Driver();
    if (driver.sqlite3_set_authorizer) {
        driver.sqlite3_set_authorizer(dest.Handle(), &DenyOutside, nullptr);
    }
    // Takes the authorizer off on every way out of the try block, exceptions included, and before
    // the foreign keys are restored, so later statements on this connection are not restricted.
    struct TAuthorizerOff {
        TSQLite3Driver &Driver;
        TDLSQLiteDatabase &Database;
        ~TAuthorizerOff()
        {
            if (Driver.sqlite3_set_authorizer) {
                Driver.sqlite3_set_authorizer(Database.Handle(), nullptr, nullptr);
            }
        }
    };
    try {
        const TAuthorizerOff authorizerOff{driver, dest};
        if (Options().UseTransaction()) {
            dest.Execute(GetSavepointSQL(TransferSavepoint));
            try {
                RunScript();
            } catch (...) {
                UndoRun(outerTransaction);
                throw;
            }
            // A stop is not an error: the script is undone, but the run goes on to restore foreign
            // keys and report completion.
            if (FAborted) {
                UndoRun(outerTransaction);
            } else if (!dest.InTransaction() || !dest.Savepoints().Names().contains(TransferSavepoint)) {
                // Thrown outside the inner try, so UndoRun is not called for it; foreign keys are
                // still restored on the way to Execute.
                throw ECustomException(QStringLiteral("The destination's transaction ended while the script ran; "
                                                      "what ran after that point is not covered by it."));
            } else {
                // Without an outer transaction this release is the commit, and it can fail. Inside
                // one it only merges the changes, and the caller's commit or rollback decides
                // about them.
                dest.Execute(GetReleaseSQL(TransferSavepoint));
            }
        } else {
            try {
                RunScript();
            } catch (...) {
                // A failure while logging is swallowed so that the rethrow below still carries the
                // script's own error.
                try {
                    LogKeptStatements(outerTransaction, true);
                } catch (...) {
                }
                throw;
            }
            if (FAborted) {
                LogKeptStatements(outerTransaction, false);
            }
        }
        // The bar stands full only once what ran is in the destination.
        if (!FAborted && FLastProgress > 0) {
            DoProgress(FLastProgress, FLastProgress);
        }
    } catch (...) {
        try {
            restoreForeignKeys();
        } catch (...) {
        }
        throw;
    }
    restoreForeignKeys();
    DoTransferComplete();
}

// Only writes to the log; unlike UndoRun it changes nothing in the destination.
void TSQLiteScriptToSQLite::LogKeptStatements(bool AOuterTransaction, bool AFailed)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    const QString when = AFailed ? QStringLiteral("the failure") : QStringLiteral("the stop");
    if (AOuterTransaction && !dest.InTransaction()) {
        DoLog(QStringLiteral("SQLite rolled back the destination's whole transaction, with the changes made in it "
                             "before the script: none of the statements run stay either."));
    } else if (!AOuterTransaction && FTransactionBefore && !dest.InTransaction()) {
        // A full disk or an I/O error inside the script's own BEGIN ... COMMIT.
        DoLog(QStringLiteral("SQLite rolled back the script's own transaction: the statements run since its BEGIN "
                             "are gone; those run before it stay in the destination."));
    } else if (dest.InTransaction()) {
        DoLog(QStringLiteral("The statements run before %1 stay in the destination's open transaction, not yet "
                             "committed.")
                  .arg(when));
    } else {
        DoLog(QStringLiteral("The statements run before %1 stay in the destination.").arg(when));
    }
}

void TSQLiteScriptToSQLite::UndoRun(bool AOuterTransaction)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    const bool savepointThere = dest.InTransaction() && dest.Savepoints().Names().contains(TransferSavepoint);
    QString outcome;
    try {
        if (savepointThere || (!AOuterTransaction && dest.InTransaction())) {
            // Inside the caller's transaction only the work since the savepoint is undone, so the
            // caller's earlier changes survive. Otherwise the savepoint opened the transaction
            // itself and a plain rollback ends it.
            dest.Execute(AOuterTransaction ? GetRollbackToSQL(TransferSavepoint) : QStringLiteral("rollback"));
            outcome = QStringLiteral("The script was rolled back; the destination is as it was.");
        } else if (AOuterTransaction) {
            outcome = QStringLiteral("SQLite rolled back the destination's whole transaction, with the changes made "
                                     "in it before the script.");
        } else {
            outcome = QStringLiteral("SQLite rolled the script back; the destination is as it was.");
        }
    } catch (const std::exception &error) {
        // A failed rollback becomes a log sentence instead of an exception, so the caller can go
        // on to rethrow the script's error.
        outcome = QStringLiteral("The script could not be rolled back (%1); the destination may keep part of it.")
                      .arg(ErrorMessage(error));
    }
    DoLog(outcome);
}

void TSQLiteScriptToSQLite::RunScript()
{
    FAborted = false;
    FDone = 0;
    FTotal = 0;
    FLastProgress = 0;
    FTransactionBefore = false;
    FEnds = TScriptStatementEnds();
    QIODevice &stream = *SourceStream();
    const std::int64_t size = stream.size();
    TReader reader(stream, Options().Encoding());
    // SQL the dump handler issues goes straight to RunPrepared: through RunStatement it would be
    // offered to the handler again.
    TShellDumpVirtualTables dump(*DestDatabase(),
                                 [this](const QByteArray &ASQL) { RunPrepared(ASQL.constData(), ASQL.size()); });
    FDump = &dump;
    // The handler is a local of this method, so the pointer is cleared on every exit, exceptions
    // included.
    const auto forget = qScopeGuard([this] { FDump = nullptr; });
    QByteArray pending;
    if (!FAlwaysInBlocks && size < WholeScriptLimit) {
        // One byte more than the size lets a single read take the whole script; the loop still
        // goes on until Read says false, as a device may deliver less at a time.
        while (reader.Read(pending, std::max<qsizetype>(FBlockSize, size + 1))) {
        }
        RunStatements(pending, true, &FTotal);
    } else {
        for (bool more = true; more && !FAborted;) {
            more = reader.Read(pending, FBlockSize);
            // The last pass has to happen even though Read returned false: it runs the statement
            // left without a terminator and any text the decoder flushed.
            RunStatements(pending, !more, nullptr);
            // An empty stream gets here when block reading is forced, and would divide by zero
            // below.
            if (size > 0) {
                // The bytes whose statements ran (the statement carried over
                // has not); the last thousandth waits for the end of the run.
                const std::int64_t ran = std::max<std::int64_t>(0, stream.pos() - pending.size());
                // With 20,000,000 bytes in all, 5,242,880 read and 242,880 still pending,
                // 5,000,000 count as run and 250 of 1000 is reported.
                DoProgress(int(std::min<std::int64_t>(ran * 1000 / size, 999)), 1000);
                FLastProgress = 1000;
            }
            DoCheckAbort(FAborted);
        }
    }
    if (!FAborted) {
        dump.Finish();
    }
}

void TSQLiteScriptToSQLite::RunStatements(QByteArray &APending, bool AAll, int *AStatementCount)
{
    // Whole scripts count their statements first, for the progress.
    struct TRange {
        qsizetype Start;
        qsizetype End;
    };
    std::vector<TRange> ranges;
    qsizetype start = 0;
    for (qsizetype end = FEnds.NextEnd(APending); end >= 0; end = FEnds.NextEnd(APending)) {
        ranges.push_back({start, end});
        start = end;
    }
    const bool nul = FEnds.NulAt() >= 0;
    // What follows the last end, often just a newline, becomes a range of its own and counts as a
    // step in the progress. With a NUL in the text the rest is left out, as the error below
    // reports it.
    if (AAll && !nul && start < APending.size()) {
        ranges.push_back({start, APending.size()});
        start = APending.size();
    }
    if (AStatementCount) {
        *AStatementCount = int(ranges.size());
    }
    // The ranges are offsets into this buffer, so APending must not change before the loop is
    // over.
    const char *text = APending.constData();
    for (const TRange &range : ranges) {
        if (FAborted) {
            break;
        }
        RunStatement(text + range.Start, range.End - range.Start);
        if (AStatementCount) {
            // The last statement's step waits for the end of the run (a commit may still fail).
            if (++FDone < *AStatementCount) {
                DoProgress(FDone, *AStatementCount);
            }
            FLastProgress = *AStatementCount;
            DoCheckAbort(FAborted);
        }
    }
    // Raised only after the complete statements before the NUL have run; without UseTransaction
    // they stay.
    if (nul && !FAborted) {
        throw EDatabaseError(QStringLiteral("The script holds a NUL character at line %1, column %2, where SQLite "
                                            "would take the script to end; nothing after it was run.")
                                 .arg(FEnds.Line())
                                 .arg(FEnds.Column()));
    }
    // The buffer and FEnds drop the same number of bytes, or the ends found for the next block
    // would point to the wrong places.
    APending.remove(0, start);
    FEnds.Drop(start);
}

void TSQLiteScriptToSQLite::RunStatement(const char *AText, qsizetype ASize)
{
    // The handler sees each statement before the transaction check does, so what it skips or
    // rewrites never reaches that check.
    if (FDump) {
        QByteArray rewritten;
        switch (FDump->Take(AText, ASize, rewritten)) {
        case TShellDumpVirtualTables::TTake::tkSkip:
            return;
        case TShellDumpVirtualTables::TTake::tkRunRewritten:
            RunPrepared(rewritten.constData(), rewritten.size());
            return;
        case TShellDumpVirtualTables::TTake::tkRun:
            break;
        }
    }
    if (Options().UseTransaction()) {
        // The run's savepoint stands for the script's own transaction.
        switch (TransactionStatement(AText, ASize)) {
        case TScriptTransaction::stBegin:
        case TScriptTransaction::stCommit:
            // SQLite refuses a BEGIN inside the savepoint's transaction, and a COMMIT would end
            // the savepoint, after which the run could no longer be undone.
            return;
        case TScriptTransaction::stRollback:
            throw EDatabaseError(QStringLiteral("The script rolls its transaction back (an incomplete script?); "
                                                "nothing of it is kept."));
        case TScriptTransaction::stNone:
            break;
        }
    }
    RunPrepared(AText, ASize);
}

void TSQLiteScriptToSQLite::RunPrepared(const char *AText, qsizetype ASize)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    TSQLite3Driver &driver = *dest.SQLite3Driver();
    TStatementGuard statement(&driver);
    const char *tail = nullptr;
    // Read before the statement runs, because some failures make SQLite roll back by itself and
    // the state afterwards no longer shows it.
    FTransactionBefore = dest.InTransaction();
    // The length is passed because the text is a slice of the pending buffer and has no terminator
    // of its own at the range's end.
    const int prepared = driver.sqlite3_prepare_v2(dest.Handle(), AText, int(ASize), &statement.Ref(), &tail);
    if (prepared != SQLITE_OK) {
        dest.RaiseError(prepared, QString::fromUtf8(AText, ASize), nullptr);
    }
    // A range of white space or comments compiles to no statement, which is not an error.
    if (statement.Get() == nullptr) {
        return;
    }
    // The range ends where sqlite3_complete found the statement's end: a second statement is refused.
    if (tail && tail < AText + ASize) {
        // Checked before the first step, so a refused range has not changed anything yet.
        TStatementGuard next(&driver);
        driver.sqlite3_prepare_v2(dest.Handle(), tail, int(AText + ASize - tail), &next.Ref(), nullptr);
        if (next.Get() != nullptr) {
            throw EDatabaseError(QStringLiteral("A statement of the script holds more than one statement; it was "
                                                "not run:\r\n") +
                                 QString::fromUtf8(AText, ASize));
        }
    }
    for (;;) {
        const int result = dest.Step(statement.Get());
        if (result == SQLITE_DONE) {
            break;
        }
        if (result != SQLITE_ROW) {
            dest.RaiseError(result, QString::fromUtf8(AText, ASize), nullptr);
        }
    }
}
