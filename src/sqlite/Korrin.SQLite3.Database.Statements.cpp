// SPDX-License-Identifier: GPL-3.0-or-later
// Running SQL on the connection: the statement cursor, preparing, stepping with
// guarded callbacks, parameter binding and the bookkeeping after every statement.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/ConnectionChecks.h"
#include "sqlite/Korrin.SQLite3.Database.Private.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.StatementCache.h"
#include "sqlite/SQLiteCatalog.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include "dataset/FieldTypes.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Guid.h"
#include "system/MainThreadBusy.h"
#include "system/ThreadIdentity.h"
#include "system/Utf8Bytes.h"

#include <QStringEncoder>
#include <QVarLengthArray>

#include <cstring>
#include <optional>

namespace {

constexpr int RowResult = SQLITE_ROW;

constexpr int DoneResult = SQLITE_DONE;

constexpr qsizetype MaxKeptPreparedChars = 4096;

// A set of commands as one word, asked about with one test rather than a scan.
using TCommandSet = quint64;
static_assert(int(TInspectedCommand::icOther) < 64, "every command has a bit of TCommandSet");

constexpr TCommandSet CommandSet(std::initializer_list<TInspectedCommand> ACommands)
{
    TCommandSet set = 0;
    for (TInspectedCommand command : ACommands) {
        set |= TCommandSet(1) << int(command);
    }
    return set;
}

constexpr TCommandSet RowCommands =
    CommandSet({TInspectedCommand::icInsert, TInspectedCommand::icUpdate, TInspectedCommand::icDelete});

// A data statement's text is no pragma, and it changes neither the schema nor the encoding.
constexpr TCommandSet DataCommands = RowCommands | CommandSet({TInspectedCommand::icSelect});

// Statements that need the cursors on what they drop or detach let go first.
constexpr TCommandSet CursorReleasingCommands =
    CommandSet({TInspectedCommand::icDetach, TInspectedCommand::icDropIndex, TInspectedCommand::icDropTable,
                TInspectedCommand::icDropTrigger, TInspectedCommand::icDropView});

bool IsCommand(const TStatementFacts &AFacts, TCommandSet ACommands)
{
    return (ACommands >> int(AFacts.Command)) & 1;
}

bool IsDataStatement(const TStatementFacts *AFacts)
{
    return AFacts && IsCommand(*AFacts, DataCommands);
}

// Copies ASize UTF-16 units to AOut as bytes; false, AOut then half written, when
// one of them is not ASCII.
bool NarrowAscii(const char16_t *AText, qsizetype ASize, char *AOut)
{
    qsizetype i = 0;
    // Four units at a time are checked at once: most values are short ASCII.
    for (; i + 4 <= ASize; i += 4) {
        quint64 units = 0;
        std::memcpy(&units, AText + i, sizeof units);
        if (units & 0xFF80FF80FF80FF80ULL) {
            return false;
        }
        AOut[i] = char(AText[i]);
        AOut[i + 1] = char(AText[i + 1]);
        AOut[i + 2] = char(AText[i + 2]);
        AOut[i + 3] = char(AText[i + 3]);
    }
    for (; i < ASize; ++i) {
        if (AText[i] >= 0x80) {
            return false;
        }
        AOut[i] = char(AText[i]);
    }
    return true;
}

// Binds AText as UTF-8, the encoding of nearly every database: a UTF-16 value
// would be converted by the library's slower general routine. The library copies
// the value, so a short one is converted on the stack.
int BindUtf8Text(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AIndex, QStringView AText)
{
    // Most values are short ASCII, which is its own UTF-8.
    char ascii[256];
    const qsizetype size = AText.size();
    if (size <= qsizetype(sizeof ascii) && NarrowAscii(AText.utf16(), size, ascii)) {
        return ADriver.sqlite3_bind_text(AStmt, AIndex, ascii, int(size), SQLITE_TRANSIENT);
    }
    if (Utf8Bytes::HasKeptBytes(AText)) {
        // Bytes of a value read that were no valid UTF-8 go back as they were.
        const QByteArray bytes = Utf8Bytes::Encode(AText);
        return ADriver.sqlite3_bind_text(AStmt, AIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    QStringEncoder encoder(QStringConverter::Utf8);
    QVarLengthArray<char, 512> utf8(encoder.requiredSpace(size));
    const char *end = encoder.appendToBuffer(utf8.data(), AText);
    return ADriver.sqlite3_bind_text(AStmt, AIndex, utf8.data(), int(end - utf8.data()), SQLITE_TRANSIENT);
}

// The parameter type a value given to Execute binds as; ftUnknown binds NULL.
TFieldType ValueParamType(const Variant &AValue)
{
    switch (AValue.Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return TFieldType::ftLargeint;
    case TVarType::vtBoolean:
        return TFieldType::ftBoolean;
    case TVarType::vtDouble:
    case TVarType::vtDateTime:
        // A date-time is a float of days, and binds as one.
        return TFieldType::ftFloat;
    case TVarType::vtCurrency:
        return TFieldType::ftCurrency;
    case TVarType::vtString:
        return TFieldType::ftString;
    default:
        // Bound as NULL.
        return TFieldType::ftUnknown;
    }
}

QStringList StatementParamNames(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt)
{
    QStringList names;
    const int count = ADriver.sqlite3_bind_parameter_count(AStmt);
    for (int i = 1; i <= count; ++i) {
        names.append(QString::fromUtf8(ADriver.sqlite3_bind_parameter_name(AStmt, i)));
    }
    return names;
}

TParams ValuesToParams(std::initializer_list<Variant> AValues)
{
    TParams params;
    params.Reserve(int(AValues.size()));
    for (const Variant &value : AValues) {
        const TFieldType type = ValueParamType(value);
        if (type == TFieldType::ftUnknown) {
            params.Add();
        } else {
            params.Add(QString(), type, type == TFieldType::ftFloat ? Variant(value.AsDouble()) : value);
        }
    }
    return params;
}

// Whether AFacts is a writable_schema pragma and, when so, whether it sets it on.
bool IsWritableSchema(const QString &ASQL, const TStatementFacts &AFacts, bool &AOn)
{
    if (!ASQL.contains(QLatin1String("writable_schema"), Qt::CaseInsensitive) ||
        AFacts.Command != TInspectedCommand::icPragma ||
        AFacts.PragmaName.compare(QLatin1String("writable_schema"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    // 'on' and "1" set it as well as on and 1 do.
    const QString value = SQLiteStatementFacts::UnquoteValue(AFacts.PragmaValue);
    AOn = value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 ||
          value.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
          value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
    return true;
}

} // namespace

// While a statement steps: its callbacks may run (progress, collation, profile)
// and nothing else may start on the connection. The main thread's busy state is
// entered by the first of those callbacks (EnterStepBusy): until one runs, no
// code of ours and no event can see it, and a step of a row does not pay for it.
class TDLSQLiteDatabase::TStepScope {
public:
    explicit TStepScope(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
    {
        if (ADatabase.FStep.Depth > 0 && ADatabase.FOwnerIsMain && ThreadIdentity::IsMainThread()) {
            Q_ASSERT_X(false, "TDLSQLiteDatabase", "a statement stepped from inside the running one's callbacks");
            throw EConnectionBusy(QStringLiteral("A statement is still running on this connection: it cannot "
                                                 "start another one from inside its own callbacks"));
        }
        // The clock of the event pump starts with the run's first progress
        // callback: a step of one row reads no clock. Inside a run of steps
        // (TStepRunScope) it goes on from the step before.
        if (FDatabase.FStep.Depth++ == 0 && FDatabase.FStep.RunDepth == 0) {
            FDatabase.FStep.PumpStart = SQLiteDatabase::TStepState::NoPumpStart;
        }
    }
    ~TStepScope()
    {
        if (--FDatabase.FStep.Depth == 0) {
            FDatabase.FStep.Busy.reset();
        }
    }
    TStepScope(const TStepScope &) = delete;
    TStepScope &operator=(const TStepScope &) = delete;

private:
    TDLSQLiteDatabase &FDatabase;
};

void TDLSQLiteDatabase::BeginStepRun()
{
    if (FStep.RunDepth++ == 0) {
        FStep.PumpStart = SQLiteDatabase::TStepState::NoPumpStart;
        FStep.InterruptPending = false;
    }
}

void TDLSQLiteDatabase::PumpBetweenStatements(const QString &ASQL)
{
    if (FStep.RunDepth == 0 || FStep.Depth > 0 || !FOwnerIsMain || !ThreadIdentity::IsMainThread()) {
        return;
    }
    bool go = true;
    {
        // As inside a step: a statement started on this connection from the events raises EConnectionBusy.
        const TStepScope scope(*this);
        go = PumpIfDue();
    }
    if (std::exchange(FStep.InterruptPending, false) || !go) {
        RaiseError(SQLITE_INTERRUPT, ASQL, nullptr);
    }
}

void TDLSQLiteDatabase::EndStepRun()
{
    Q_ASSERT_X(FStep.RunDepth > 0, "TDLSQLiteDatabase", "a run of steps ended that never began");
    --FStep.RunDepth;
}

SQLiteDatabase::TStepRunScope::TStepRunScope(TDLSQLiteDatabase &ADatabase) : FDatabase(&ADatabase)
{
    ADatabase.BeginStepRun();
}

SQLiteDatabase::TStepRunScope::~TStepRunScope()
{
    // The events let through during the run may have ended the connection.
    if (FDatabase) {
        FDatabase->EndStepRun();
    }
}

// ---------------------------------------------------------------------------
// The statement cursor

TSQLiteSQLHandle::TSQLiteSQLHandle(const QString &ASQL, TDLSQLiteDatabase *ADatabase)
    : TSQLiteSQLHandle(ASQL, ADatabase, ADatabase ? ADatabase->FTextMemo->FirstFactsOf(ASQL) : nullptr)
{
}

TSQLiteSQLHandle::TSQLiteSQLHandle(const QString &ASQL, TDLSQLiteDatabase *ADatabase,
                                   const TStatementFacts *AFirstFacts)
    : FDatabase(ADatabase), FScript(ASQL), FFactsIndex(AFirstFacts ? 0 : -1),
      FFacts(AFirstFacts ? *AFirstFacts : TStatementFacts())
{
    if (!ASQL.isEmpty()) {
        SQLiteDatabase::TTextMemo *memo = FDatabase ? FDatabase->FTextMemo.get() : nullptr;
        if (memo && memo->Holds(ASQL)) {
            SetRanges(memo->Ranges);
        } else {
            const TinyParser::TSQLStatementRanges ranges = TSplitCache::Instance().Lookup(ASQL);
            SetRanges(ranges);
            if (memo && ASQL.size() <= MaxKeptPreparedChars) {
                memo->Text = ASQL;
                memo->Ranges = ranges;
                memo->FirstFacts.reset();
            }
        }
    }
    if (FDatabase) {
        FDatabase->FSQLHandles.append(this);
    }
}

TSQLiteSQLHandle::~TSQLiteSQLHandle()
{
    Finalize();
    if (FDatabase) {
        FDatabase->UnregisterHandle(this);
    }
}

QString TSQLiteSQLHandle::CurrentStatement() const
{
    return FCurrent >= 0 && FCurrent < RangeCount() ? CurrentText() : QString();
}

void TSQLiteSQLHandle::SetRanges(const TinyParser::TSQLStatementRanges &ARanges)
{
    if (ARanges.size() == 1) {
        FOnlyRange = ARanges.first();
    } else {
        FRanges = ARanges;
    }
}

void TSQLiteSQLHandle::Advance()
{
    FCurrent = FNext;
    FCurrentText.clear();
    FCurrentIsScript = false;
    if (FCurrent >= 0 && FCurrent < RangeCount()) {
        const TinyParser::TSQLStatementRange &range = RangeAt(FCurrent);
        if (range.Start == 0 && range.Length == FScript.size()) {
            FCurrentIsScript = true;
        } else {
            FCurrentText = FScript.mid(range.Start, range.Length);
        }
    }
}

const TStatementFacts &TSQLiteSQLHandle::FindFacts(int AIndex)
{
    const int generation = SQLiteStatementFacts::InspectorGeneration();
    if (AIndex == FCurrent || AIndex < 0 || AIndex >= RangeCount()) {
        FFacts = SQLiteStatementFacts::Inspect(CurrentStatement());
    } else {
        const TinyParser::TSQLStatementRange &range = RangeAt(AIndex);
        // A statement that is the whole script is asked about without a copy.
        FFacts = SQLiteStatementFacts::Inspect(
            range.Start == 0 && range.Length == FScript.size() ? FScript : FScript.mid(range.Start, range.Length));
    }
    FFactsIndex = AIndex;
    if (AIndex == 0 && FDatabase && FDatabase->FTextMemo->Holds(FScript)) {
        FDatabase->FTextMemo->FirstFacts = FFacts;
        FDatabase->FTextMemo->Generation = generation;
    }
    return FFacts;
}

void TSQLiteSQLHandle::Reset()
{
    if (FSQLHandle && FDatabase && FDatabase->Connected()) {
        FDatabase->SQLite3Driver()->sqlite3_reset(FSQLHandle);
    }
    FLastSteppedRecNo = 0;
}

void TSQLiteSQLHandle::Finalize()
{
    // With the connection gone, disconnect has finalized the statement already.
    if (FSQLHandle && FDatabase && FDatabase->Connected()) {
        TSQLite3Driver &driver = *FDatabase->SQLite3Driver();
        // A row statement with parameters runs again soon, most likely (a loop's INSERT).
        if (FFactsIndex == FCurrent && IsCommand(FFacts, RowCommands) && FDatabase->IsOwnerThread() &&
            driver.sqlite3_bind_parameter_count(FSQLHandle) > 0) {
            FDatabase->FStatementCache->Keep(driver, CurrentText(), FSQLHandle);
        } else {
            driver.sqlite3_finalize(FSQLHandle);
        }
        FSQLHandle = nullptr;
    }
}

void TDLSQLiteDatabase::UnregisterHandle(TSQLiteSQLHandle *AHandle)
{
    // Handles mostly go in the reverse order they came, and each is listed once.
    const qsizetype at = FSQLHandles.lastIndexOf(AHandle);
    if (at >= 0) {
        FSQLHandles.remove(at);
    }
}

// ---------------------------------------------------------------------------
// Preparing and stepping

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::CreateSQLHandle(const QString &ASQL)
{
    return std::make_unique<TSQLiteSQLHandle>(ASQL, this);
}

int TDLSQLiteDatabase::PrepareStatement(const QString &ASQL, sqlite3_stmt *&AStmt, const TStatementFacts *AFacts)
{
    CheckConnected();
    AStmt = nullptr;
    // Only a text that names the pragma needs its facts here.
    if (!IsDataStatement(AFacts) && SQLiteStatement::Mentions(ASQL, QLatin1StringView("writable_schema"))) {
        bool on = false;
        if (IsWritableSchema(ASQL, AFacts ? *AFacts : SQLiteStatementFacts::Inspect(ASQL), on) && on &&
            !FDefensiveSuspended) {
            SetDefensive(false);
            FDefensiveSuspended = true;
        }
    }
    SyncProfileHook();
    DoBeforePrepare(ASQL);
    // The library works in UTF-8: a UTF-16 text would be converted by its slower
    // general routine on every prepare. It stops at a NUL character inside.
    // A prepare started from the library's callbacks during another one (its
    // schema load may pump the events) converts into a buffer of its own, so the
    // outer one's text stays where the library reads it.
    QByteArray nestedUtf8;
    QByteArray &utf8 = FPrepareDepth > 0 ? nestedUtf8 : FTextMemo->PreparedUtf8;
    if (FPrepareDepth > 0 || ASQL.constData() != FTextMemo->PreparedText.constData() ||
        ASQL.size() != FTextMemo->PreparedText.size()) {
        // Into the last text's buffer: a script's statements need no allocation each.
        QStringEncoder encoder(QStringConverter::Utf8);
        utf8.resize(encoder.requiredSpace(ASQL.size()));
        const char *end = encoder.appendToBuffer(utf8.data(), ASQL);
        utf8.truncate(end - utf8.constData());
        // A long text is not kept: its conversion costs little beside its prepare.
        if (FPrepareDepth == 0) {
            FTextMemo->PreparedText = ASQL.size() <= MaxKeptPreparedChars ? ASQL : QString();
        }
    }
    // The length counts the terminator QByteArray always has: given a text that
    // is not terminated within its length, the library would copy it first.
    const char *text = utf8.isNull() ? "" : utf8.constData();
    int result = 0;
    {
        struct TPrepareDepth {
            int &Depth;
            ~TPrepareDepth() { --Depth; }
        } depth{++FPrepareDepth};
        result = FSQLite3Driver->sqlite3_prepare_v2(FDB, text, int(utf8.size()) + 1, &AStmt, nullptr);
    }
    if (FPrepareDepth == 0 && FTextMemo->PreparedText.isNull()) {
        FTextMemo->PreparedUtf8 = QByteArray();
    }
    FLastErrorByteOffset = result != SQLITE_OK ? FSQLite3Driver->sqlite3drv_get_error_byte_offset(FDB) : -1;
    DoAfterPrepare(ASQL, result);
    return result;
}

void TDLSQLiteDatabase::PrepareChecked(const QString &ASQL, sqlite3_stmt *&AStmt)
{
    CheckResult(PrepareStatement(ASQL, AStmt), ASQL);
}

int TDLSQLiteDatabase::Step(sqlite3_stmt *AStmt)
{
    int result = 0;
    SyncProfileHook();
    {
        TStepScope scope(*this);
        result = FSQLite3Driver->sqlite3_step(AStmt);
    }
    // A row that ends the transaction (ON CONFLICT ROLLBACK, RAISE(ROLLBACK)) ends its savepoints too.
    if (FSavepoints.Count() > 0 && !InTransaction()) {
        FSavepoints.Clear();
    }
    if (FStep.CallbackError) {
        FSQLite3Driver->sqlite3_reset(AStmt);
        std::rethrow_exception(std::exchange(FStep.CallbackError, nullptr));
    }
    return result;
}

void TDLSQLiteDatabase::Prepare(TSQLiteSQLHandle &ASQLHandle)
{
    CheckConnected();
    PrepareNextStatement(ASQLHandle);
}

void TDLSQLiteDatabase::PrepareNextStatement(TSQLiteSQLHandle &ASQLHandle)
{
    ASQLHandle.Finalize();
    ASQLHandle.Advance();
    struct TAdvance {
        int &Next;
        ~TAdvance() { ++Next; }
    } advance{ASQLHandle.FNext};
    const QString &sql = ASQLHandle.CurrentText();
    const TStatementFacts &facts = ASQLHandle.FactsOf(ASQLHandle.FCurrent);
    if (IsCommand(facts, RowCommands)) {
        CheckConnected();
        if (sqlite3_stmt *kept = FStatementCache->Take(sql)) {
            // Whoever watches prepares sees the statement start as if prepared now.
            ASQLHandle.FSQLHandle = kept;
            SyncProfileHook();
            DoBeforePrepare(sql);
            FLastErrorByteOffset = -1;
            DoAfterPrepare(sql, SQLITE_OK);
            return;
        }
    }
    CheckResult(PrepareStatement(sql, ASQLHandle.FSQLHandle, &facts), sql);
}

TDLSQLiteDatabase::TOneStatement TDLSQLiteDatabase::ExecuteOneStatement(const QString &ASQL)
{
    std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(ASQL);
    Prepare(*handle);
    if (!handle->Prepared()) {
        return TOneStatement::osNoStatement;
    }
    bool single = handle->Complete();
    const TSQLite3Driver &driver = *SQLite3Driver();
    if (single && driver.sqlite3_sql) {
        const char *compiled = driver.sqlite3_sql(handle->Handle());
        single = compiled && QString::fromUtf8(compiled).trimmed() == ASQL.trimmed();
    }
    if (!single) {
        return TOneStatement::osSeveralStatements;
    }
    ExecuteNext(*handle);
    return TOneStatement::osRan;
}

void TDLSQLiteDatabase::ExecuteNext(TSQLiteSQLHandle &ASQLHandle)
{
    CheckConnected();
    RunPreparedStatement(ASQLHandle);
}

void TDLSQLiteDatabase::RunPreparedStatement(TSQLiteSQLHandle &ASQLHandle)
{
    struct TAfterStatement {
        TDLSQLiteDatabase &Database;
        ~TAfterStatement()
        {
            if (!Database.InTransaction()) {
                Database.FSavepoints.Clear();
                if (!Database.FAfterTransaction.empty()) {
                    Database.RunAfterTransaction();
                }
            }
        }
    } after{*this};
    if (!FAfterTransaction.empty() && !InTransaction()) {
        // The transaction ended by a statement of another way (a raw one, a dataset's).
        RunAfterTransaction();
    }
    if (!ASQLHandle.Prepared()) {
        return;
    }
    // The handle keeps its current text until it advances, after this run.
    const QString &sql = ASQLHandle.CurrentText();
    // Handlers of the events below may run statements of their own: those find their own facts.
    struct TExecuting {
        TDLSQLiteDatabase &Database;
        const TStatementFacts *Facts;
        const QString *SQL;
        const TSQLiteSQLHandle *Handle;
        ~TExecuting()
        {
            Database.FStep.ExecutingFacts = Facts;
            Database.FStep.ExecutingSQL = SQL;
            Database.FStep.ExecutingHandle = Handle;
        }
    } executing{*this, FStep.ExecutingFacts, FStep.ExecutingSQL, FStep.ExecutingHandle};
    FStep.ExecutingFacts = &ASQLHandle.FactsOf(ASQLHandle.FCurrent);
    FStep.ExecutingSQL = &sql;
    FStep.ExecutingHandle = &ASQLHandle;
    DoBeforeExecute(sql);
    const int result = Step(ASQLHandle.FSQLHandle);
    // Read before the hooks below, whose handlers may run statements of their own.
    FStatementChanges = result == DoneResult ? FSQLite3Driver->sqlite3drv_changes(FDB) : 0;
    ASQLHandle.Finalize();
    if (result != RowResult && result != DoneResult) {
        CheckResult(result, sql);
    }
    DoAfterExecute(sql);
}

void TDLSQLiteDatabase::Execute(const QString &ASQL, const TParams *AParams)
{
    RunStatements(ASQL, AParams, {});
}

void TDLSQLiteDatabase::Execute(const QString &ASQL, std::initializer_list<Variant> AValues)
{
    RunStatements(ASQL, nullptr, AValues);
}

void TDLSQLiteDatabase::RunStatements(const QString &ASQL, const TParams *AParams,
                                      std::initializer_list<Variant> AValues)
{
    CheckConnected();
    TSQLiteSQLHandle handle(ASQL, this);
    // The first statement's facts, kept for its prepare and run.
    if (IsCommand(handle.FactsOf(0), CursorReleasingCommands)) {
        ReleaseCursors();
    }
    BeginHold();
    // The statements of the text are one run (see TStepRunScope).
    BeginStepRun();
    struct THold {
        TDLSQLiteDatabase &Database;
        ~THold()
        {
            Database.EndStepRun();
            Database.EndHold();
        }
    } hold{*this};
    while (!handle.Complete()) {
        // Its prepare checks the connection again, which the previous statement's
        // handlers may have closed; nothing of ours runs between it and the run.
        PrepareNextStatement(handle);
        if (AParams && !AParams->IsEmpty()) {
            BindParams(&handle, *AParams);
        } else if (AValues.size() > 0) {
            BindValues(handle, AValues);
        }
        const TStatementFacts *facts = handle.CurrentFacts();
        if (AValues.size() > 0 && (!facts || facts->Command == TInspectedCommand::icAttach)) {
            // Only an ATTACH needs the values in parameter form, for the key it binds.
            const TParams params = ValuesToParams(AValues);
            NoteBoundAttachKey(handle, &params);
        } else {
            NoteBoundAttachKey(handle, AParams);
        }
        RunPreparedStatement(handle);
        // After the last statement only inside a caller's run: the caller goes on with more.
        if (!handle.Complete() || FStep.RunDepth > 1) {
            PumpBetweenStatements(ASQL);
        }
    }
}

void TDLSQLiteDatabase::BindValues(TSQLiteSQLHandle &AHandle, std::initializer_list<Variant> AValues)
{
    if (!AHandle.Prepared()) {
        return;
    }
    TSQLite3Driver &driver = *FSQLite3Driver;
    sqlite3_stmt *stmt = AHandle.Handle();
    const QString &sql = AHandle.CurrentText();
    const int count = driver.sqlite3_bind_parameter_count(stmt);
    int index = 0;
    for (const Variant &value : AValues) {
        if (++index > count) {
            break;
        }
        // Integers and texts, the usual values, bind as their field types would
        // without the round through them.
        std::int64_t integer = 0;
        if (value.IntegerIf(integer)) {
            CheckResult(driver.sqlite3_bind_int64(stmt, index, integer), sql);
        } else if (const QString *text = value.TextIf()) {
            CheckResult(BindUtf8Text(driver, stmt, index, *text), sql);
        } else if (const TFieldType type = ValueParamType(value); type == TFieldType::ftUnknown) {
            CheckResult(driver.sqlite3_bind_null(stmt, index), sql);
        } else {
            BindValue(stmt, index, type, value, sql);
        }
    }
}

// ---------------------------------------------------------------------------
// Bookkeeping around statements

void TDLSQLiteDatabase::DoBeforePrepare(const QString &ASQL)
{
    if (BeforePrepare) {
        BeforePrepare(this, SQLiteStatementFacts::ShownSQL(ASQL));
    }
}

void TDLSQLiteDatabase::DoAfterPrepare(const QString &ASQL, int AErrorCode)
{
    const bool failed = AErrorCode != SQLITE_OK;
    if ((!AfterPrepare && !(failed && OnPrepareError)) || ConnectionChecks::Quiet(this)) {
        return;
    }
    const QString shown = SQLiteStatementFacts::ShownSQL(ASQL);
    if (AfterPrepare) {
        AfterPrepare(this, shown, AErrorCode);
    }
    if (failed && OnPrepareError) {
        OnPrepareError(
            this, shown, AErrorCode,
            SQLiteStatementFacts::ShownText(FSQLite3Driver->sqlite3drv_get_error_msg(FDB, AErrorCode), ASQL));
    }
}

const TStatementFacts *TDLSQLiteDatabase::ExecutingFacts(const QString &ASQL) const
{
    return FStep.ExecutingFacts && FStep.ExecutingSQL && ASQL.constData() == FStep.ExecutingSQL->constData() &&
                   ASQL.size() == FStep.ExecutingSQL->size()
               ? FStep.ExecutingFacts
               : nullptr;
}

void TDLSQLiteDatabase::DoBeforeExecute(const QString &ASQL)
{
    const TStatementFacts *known = ExecutingFacts(ASQL);
    if ((known ? known->Command : SQLiteStatementFacts::Inspect(ASQL).Command) != TInspectedCommand::icSelect) {
        // The statement ExecuteNext runs was prepared just now: a reset would change nothing.
        ResetHandles(known ? FStep.ExecutingHandle : nullptr);
    }
    if (BeforeExecute) {
        BeforeExecute(this, SQLiteStatementFacts::ShownSQL(ASQL));
    }
}

void TDLSQLiteDatabase::DoAfterExecute(const QString &ASQL)
{
    if (const TStatementFacts *known = ExecutingFacts(ASQL)) {
        AfterStatement(ASQL, *known);
    } else {
        AfterStatement(ASQL, SQLiteStatementFacts::Inspect(ASQL));
    }
}

void TDLSQLiteDatabase::AfterStatement(const QString &ASQL, const TStatementFacts &AFacts)
{
    const bool rowStatement = IsCommand(AFacts, RowCommands);
    if (rowStatement && !FDefensiveSuspended) {
        // With the schema table read-only, a row statement changed its rows and
        // nothing else: none of the steps below applies but the last two.
        if (AfterExecute) {
            AfterExecute(this, SQLiteStatementFacts::ShownSQL(ASQL));
        }
        CheckForOwnWrites();
        return;
    }
    if (!IsDataStatement(&AFacts) && SQLiteStatement::Mentions(ASQL, QLatin1StringView("encoding"))) {
        FEncoding.reset();
    }
    switch (AFacts.Command) {
    case TInspectedCommand::icAttach:
        StoreKey(SQLiteDatabase::KeyName(AFacts.DatabaseName),
                 AFacts.KeyParameter.isEmpty() ? AFacts.EncryptionKey : std::exchange(FBoundAttachKey, QByteArray()));
        break;
    case TInspectedCommand::icCommit:
        FSavepoints.Clear();
        break;
    case TInspectedCommand::icDetach:
        FEncryptionKeys.remove(SQLiteDatabase::KeyName(AFacts.DatabaseName));
        break;
    case TInspectedCommand::icPragma: {
        TrackKeyPragma(AFacts);
        bool on = false;
        if (IsWritableSchema(ASQL, AFacts, on) && !on && FDefensiveSuspended) {
            SetDefensive(true);
            FDefensiveSuspended = false;
        }
        break;
    }
    case TInspectedCommand::icRelease:
        FSavepoints.Release(AFacts.SavepointName);
        break;
    case TInspectedCommand::icRollback:
        FSavepoints.Rollback(AFacts.SavepointName);
        // ROLLBACK TO never reaches the library's rollback hook.
        ++FRollbacks;
        break;
    case TInspectedCommand::icSavepoint:
        FSavepoints.Savepoint(AFacts.SavepointName);
        break;
    default:
        break;
    }
    if (SQLiteCatalog::ChangesSchema(AFacts, FDefensiveSuspended)) {
        FCatalog.ForgetSchema();
        DropHeldAnswers();
        // The library would prepare them again at their next step; they go now.
        FStatementCache->Clear();
    }
    if (SQLiteCatalog::ChangesDatabaseList(AFacts)) {
        RefreshDatabaseList();
    }
    if (AfterExecute) {
        AfterExecute(this, SQLiteStatementFacts::ShownSQL(ASQL));
    }
    if (AFacts.Command != TInspectedCommand::icPragma && AFacts.Command != TInspectedCommand::icSelect) {
        // A row statement changes the schema only through a writable schema table:
        // otherwise its own writes are all it can have changed, and the counter tells.
        if (rowStatement && !SQLiteCatalog::ChangesSchema(AFacts, FDefensiveSuspended)) {
            CheckForOwnWrites();
        } else {
            CheckForChangesAfterStatement();
        }
    }
}

// ---------------------------------------------------------------------------
// Parameters

void TDLSQLiteDatabase::GetParamNames(const QString &ASQL, QStringList &ANames)
{
    ANames.clear();
    if (!FDB) {
        return;
    }
    // The text alone names the parameters, but whether it prepares depends on the
    // schema: a text that prepared is answered again while the versions hold.
    const bool keep = ASQL.size() <= MaxKeptPreparedChars;
    const QString key = keep ? QStringLiteral("parameter names|") + ASQL : QString();
    if (const std::any *known = keep ? FindStructureAnswer(key) : nullptr) {
        if (const auto *names = std::any_cast<QStringList>(known)) {
            ANames = *names;
            return;
        }
    }
    TStatementGuard stmt(FSQLite3Driver);
    if (PrepareStatement(ASQL, stmt.Ref()) != SQLITE_OK || !stmt.Get()) {
        return;
    }
    ANames = StatementParamNames(*FSQLite3Driver, stmt.Get());
    if (keep) {
        StoreStructureAnswer(key, ANames);
    }
}

void TDLSQLiteDatabase::CreateParams(const QString &ASQL, TParams &AParams)
{
    AParams.Clear();
    QStringList names;
    GetParamNames(ASQL, names);
    for (const QString &name : std::as_const(names)) {
        AParams.Add(name);
    }
}

void TDLSQLiteDatabase::CreateParams(sqlite3_stmt *AStmt, TParams &AParams)
{
    AParams.Clear();
    for (const QString &name : StatementParamNames(*FSQLite3Driver, AStmt)) {
        AParams.Add(name);
    }
}

void TDLSQLiteDatabase::BindParams(TSQLiteSQLHandle *ASQLHandle, const TParams &AParams)
{
    Assertions::Assert(ASQLHandle != nullptr, QStringLiteral("BindParams: no statement handle"));
    if (ASQLHandle->Prepared()) {
        BindParamsToStatement(ASQLHandle->Handle(), AParams, ASQLHandle->CurrentStatement());
    }
}

SQLiteDatabase::TBindKind SQLiteDatabase::BindKindOf(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftWideMemo:
        return TBindKind::bkText;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftLargeint:
        return TBindKind::bkInteger;
    case TFieldType::ftBoolean:
        return TBindKind::bkBoolean;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
        return TBindKind::bkFloat;
    case TFieldType::ftDate:
        return TBindKind::bkDate;
    case TFieldType::ftTime:
        return TBindKind::bkTime;
    case TFieldType::ftDateTime:
        return TBindKind::bkDateTime;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return TBindKind::bkBytes;
    case TFieldType::ftGuid:
        return TBindKind::bkGuid;
    default:
        return TBindKind::bkNone;
    }
}

void TDLSQLiteDatabase::BindParamsToStatement(sqlite3_stmt *AStmt, const TParams &AParams, const QString &ASQL)
{
    TSQLite3Driver &driver = *FSQLite3Driver;
    const int count = driver.sqlite3_bind_parameter_count(AStmt);
    for (int i = 0; i < AParams.Count(); ++i) {
        const TParam &param = AParams.Items(i);
        const int index = SQLiteDatabase::ParamIndex(driver, AStmt, param, i);
        if (index < 1 || index > count) {
            continue;
        }
        if (param.IsNull()) {
            CheckResult(driver.sqlite3_bind_null(AStmt, index), ASQL);
            continue;
        }
        BindValue(AStmt, index, param.DataType(), param.Value(), ASQL);
    }
}

void TDLSQLiteDatabase::BindValue(sqlite3_stmt *AStmt, int AIndex, TFieldType AType, const Variant &AValue,
                                  const QString &ASQL)
{
    TSQLite3Driver &driver = *FSQLite3Driver;
    auto bindText = [&](const QString &AText) { return BindUtf8Text(driver, AStmt, AIndex, AText); };
    auto bindBytes = [&](const QByteArray &ABytes) {
        if (ABytes.isEmpty()) {
            // A stored empty BLOB stays one (never a null pointer, which binds NULL); an
            // empty value of the other byte types binds NULL.
            return AType == TFieldType::ftBytes ? driver.sqlite3_bind_blob(AStmt, AIndex, "", 0, SQLITE_STATIC)
                                                : driver.sqlite3_bind_null(AStmt, AIndex);
        }
        return driver.sqlite3_bind_blob(AStmt, AIndex, ABytes.constData(), int(ABytes.size()), SQLITE_TRANSIENT);
    };
    int result = SQLITE_OK;
    switch (SQLiteDatabase::BindKindOf(AType)) {
    case SQLiteDatabase::TBindKind::bkText:
        if (const QString *text = AValue.TextIf()) {
            result = bindText(*text);
        } else {
            result = bindText(AValue.AsString());
        }
        break;
    case SQLiteDatabase::TBindKind::bkInteger:
        result = driver.sqlite3_bind_int64(AStmt, AIndex, AValue.AsInt64());
        break;
    case SQLiteDatabase::TBindKind::bkBoolean:
        result = driver.sqlite3_bind_int(AStmt, AIndex, AValue.AsBoolean() ? 1 : 0);
        break;
    case SQLiteDatabase::TBindKind::bkFloat:
        result = driver.sqlite3_bind_double(AStmt, AIndex, AValue.AsDouble());
        break;
    case SQLiteDatabase::TBindKind::bkDate:
        result = bindText(FormatISODate(AValue.AsDateTime()));
        break;
    case SQLiteDatabase::TBindKind::bkTime:
        result = bindText(FormatISOTime(AValue.AsDateTime()));
        break;
    case SQLiteDatabase::TBindKind::bkDateTime:
        result = bindText(FormatISODateTime(AValue.AsDateTime()));
        break;
    case SQLiteDatabase::TBindKind::bkBytes:
        if (AValue.Type() == TVarType::vtArray) {
            QByteArray bytes;
            const QList<Variant> items = AValue.AsArray();
            for (const Variant &item : items) {
                bytes.append(char(item.AsInteger()));
            }
            result = bindBytes(bytes);
        } else {
            result = bindBytes(AValue.AsBytes());
        }
        break;
    case SQLiteDatabase::TBindKind::bkGuid: {
        const TGUID guid = AValue.AsGuid();
        switch (SQLiteStorageSettings()->GuidType) {
        case TGuidType::gtText:
            result = bindText(guid.toString(QUuid::WithoutBraces).toUpper());
            break;
        case TGuidType::gtTextWithBraces:
            result = bindText(Guid::GuidToString(guid));
            break;
        default:
            result = bindBytes(Guid::GuidToBytes(guid));
            break;
        }
        break;
    }
    case SQLiteDatabase::TBindKind::bkNone:
        throw CreateError(QStringLiteral("Unsupported field type in BindParams: ") + FieldTypeName(AType), false);
    }
    CheckResult(result, ASQL);
}

// ---------------------------------------------------------------------------
// Syntax checks

bool TDLSQLiteDatabase::IsPreparableSQL(const QString &ASQL)
{
    CheckConnected();
    TStatementGuard stmt(FSQLite3Driver);
    return PrepareStatement(ASQL, stmt.Ref()) == SQLITE_OK;
}

bool TDLSQLiteDatabase::StatementWrites(sqlite3_stmt *AStmt, const QString &ASQL) const
{
    if (!AStmt) {
        return false;
    }
    if (FSQLite3Driver->sqlite3_stmt_readonly) {
        return FSQLite3Driver->sqlite3_stmt_readonly(AStmt) == 0;
    }
    const TInspectedCommand command = SQLiteStatementFacts::Inspect(ASQL).Command;
    return command == TInspectedCommand::icInsert || command == TInspectedCommand::icUpdate ||
           command == TInspectedCommand::icDelete;
}

bool TDLSQLiteDatabase::IsValidSQL(const QString &ASQL)
{
    CheckConnected();
    TStatementGuard stmt(FSQLite3Driver);
    if (PrepareStatement(ASQL, stmt.Ref()) != SQLITE_OK) {
        return false;
    }
    if (stmt.Get() && SQLiteStatementFacts::Inspect(ASQL).Command == TInspectedCommand::icSelect) {
        const int result = Step(stmt.Get());
        return result == SQLITE_OK || result == RowResult || result == DoneResult;
    }
    return true;
}

QString TDLSQLiteDatabase::SyntaxErrorMessage(const QString &ASQL)
{
    CheckConnected();
    TStatementGuard stmt(FSQLite3Driver);
    const int result = PrepareStatement(ASQL, stmt.Ref());
    if (result == SQLITE_OK) {
        return QString();
    }
    const QString message = FSQLite3Driver->sqlite3drv_get_error_msg(FDB, result);
    return message.toLower().contains(QLatin1String("syntax error")) ? SQLiteStatementFacts::ShownText(message, ASQL)
                                                                     : QString();
}

void TDLSQLiteDatabase::CheckValidSQL(const QString &ASQL)
{
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
}
