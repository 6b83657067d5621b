// SPDX-License-Identifier: GPL-3.0-or-later
// Running SQL on the connection: the statement cursor, preparing, stepping with
// guarded callbacks, parameter binding and the bookkeeping after every statement.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteCatalog.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include "dataset/FieldTypes.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Guid.h"
#include "system/MainThreadBusy.h"
#include "system/ThreadIdentity.h"

#include <QStringEncoder>
#include <QVarLengthArray>

#include <optional>

namespace {

constexpr int RowResult = SQLITE_ROW;

constexpr int DoneResult = SQLITE_DONE;

constexpr qsizetype MaxKeptPreparedChars = 4096;

bool IsCommand(const TStatementFacts &AFacts, std::initializer_list<TInspectedCommand> ACommands)
{
    for (TInspectedCommand command : ACommands) {
        if (AFacts.Command == command) {
            return true;
        }
    }
    return false;
}

// A data statement's text is no pragma, and it changes neither the schema nor the encoding.
bool IsDataStatement(const TStatementFacts *AFacts)
{
    return AFacts && IsCommand(*AFacts, {TInspectedCommand::icSelect, TInspectedCommand::icInsert,
                                         TInspectedCommand::icUpdate, TInspectedCommand::icDelete});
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
        if (ADatabase.FStepDepth > 0 && ADatabase.FOwnerIsMain && ThreadIdentity::IsMainThread()) {
            throw EConnectionBusy(QStringLiteral("A statement is still running on this connection: it cannot "
                                                 "start another one from inside its own callbacks"));
        }
        // The clock of the event pump starts with the run's first progress
        // callback: a step of one row reads no clock.
        if (FDatabase.FStepDepth++ == 0) {
            FDatabase.FPumpStart = NoPumpStart;
        }
    }
    ~TStepScope()
    {
        if (--FDatabase.FStepDepth == 0) {
            FDatabase.FStepBusy.reset();
        }
    }
    TStepScope(const TStepScope &) = delete;
    TStepScope &operator=(const TStepScope &) = delete;

private:
    TDLSQLiteDatabase &FDatabase;
};

// ---------------------------------------------------------------------------
// The statement cursor

TSQLiteSQLHandle::TSQLiteSQLHandle(const QString &ASQL, TDLSQLiteDatabase *ADatabase)
    : FDatabase(ADatabase), FScript(ASQL)
{
    if (!ASQL.isEmpty()) {
        if (FDatabase && ASQL.constData() == FDatabase->FSplitText.constData() &&
            ASQL.size() == FDatabase->FSplitText.size()) {
            FRanges = FDatabase->FSplitRanges;
        } else {
            FRanges = TSplitCache::Instance().Lookup(ASQL);
            if (FDatabase && ASQL.size() <= MaxKeptPreparedChars) {
                FDatabase->FSplitText = ASQL;
                FDatabase->FSplitRanges = FRanges;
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
    return FCurrent >= 0 && FCurrent < FRanges.size() ? FCurrentText : QString();
}

void TSQLiteSQLHandle::Advance()
{
    FCurrent = FNext;
    FCurrentText.clear();
    if (FCurrent >= 0 && FCurrent < FRanges.size()) {
        const TinyParser::TSQLStatementRange &range = FRanges.at(FCurrent);
        FCurrentText = FScript.mid(range.Start, range.Length);
    }
}

const TStatementFacts &TSQLiteSQLHandle::FactsOf(int AIndex)
{
    if (FFactsIndex != AIndex) {
        if (AIndex == FCurrent || AIndex < 0 || AIndex >= FRanges.size()) {
            FFacts = SQLiteStatementFacts::Inspect(CurrentStatement());
        } else {
            const TinyParser::TSQLStatementRange &range = FRanges.at(AIndex);
            // A statement that is the whole script is asked about without a copy.
            FFacts = SQLiteStatementFacts::Inspect(
                range.Start == 0 && range.Length == FScript.size() ? FScript : FScript.mid(range.Start, range.Length));
        }
        FFactsIndex = AIndex;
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
        FDatabase->SQLite3Driver()->sqlite3_finalize(FSQLHandle);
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
    if (ASQL.constData() != FPreparedText.constData() || ASQL.size() != FPreparedText.size()) {
        // Into the last text's buffer: a script's statements need no allocation each.
        QStringEncoder encoder(QStringConverter::Utf8);
        FPreparedUtf8.resize(encoder.requiredSpace(ASQL.size()));
        const char *end = encoder.appendToBuffer(FPreparedUtf8.data(), ASQL);
        FPreparedUtf8.truncate(end - FPreparedUtf8.constData());
        // A long text is not kept: its conversion costs little beside its prepare.
        FPreparedText = ASQL.size() <= MaxKeptPreparedChars ? ASQL : QString();
    }
    const QByteArray utf8 = FPreparedText.isNull() ? std::exchange(FPreparedUtf8, QByteArray()) : FPreparedUtf8;
    // The length counts the terminator QByteArray always has: given a text that
    // is not terminated within its length, the library would copy it first.
    const char *text = utf8.isNull() ? "" : utf8.constData();
    const int result = FSQLite3Driver->sqlite3_prepare_v2(FDB, text, int(utf8.size()) + 1, &AStmt, nullptr);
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
    if (FCallbackError) {
        FSQLite3Driver->sqlite3_reset(AStmt);
        std::rethrow_exception(std::exchange(FCallbackError, nullptr));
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
    const QString &sql = ASQLHandle.FCurrentText;
    CheckResult(PrepareStatement(sql, ASQLHandle.FSQLHandle, &ASQLHandle.FactsOf(ASQLHandle.FCurrent)), sql);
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
            }
        }
    } after{*this};
    if (!ASQLHandle.Prepared()) {
        return;
    }
    // The handle keeps its current text until it advances, after this run.
    const QString &sql = ASQLHandle.FCurrentText;
    // Handlers of the events below may run statements of their own: those find their own facts.
    struct TExecuting {
        TDLSQLiteDatabase &Database;
        const TStatementFacts *Facts;
        const QString *SQL;
        const TSQLiteSQLHandle *Handle;
        ~TExecuting()
        {
            Database.FExecutingFacts = Facts;
            Database.FExecutingSQL = SQL;
            Database.FExecutingHandle = Handle;
        }
    } executing{*this, FExecutingFacts, FExecutingSQL, FExecutingHandle};
    FExecutingFacts = &ASQLHandle.FactsOf(ASQLHandle.FCurrent);
    FExecutingSQL = &sql;
    FExecutingHandle = &ASQLHandle;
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
    if (IsCommand(handle.FactsOf(0),
                  {TInspectedCommand::icDetach, TInspectedCommand::icDropIndex, TInspectedCommand::icDropTable,
                   TInspectedCommand::icDropTrigger, TInspectedCommand::icDropView})) {
        ReleaseCursors();
    }
    BeginHold();
    struct THold {
        TDLSQLiteDatabase &Database;
        ~THold() { Database.EndHold(); }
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
    }
}

TFieldType TDLSQLiteDatabase::ValueParamType(const Variant &AValue)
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

TParams TDLSQLiteDatabase::ValuesToParams(std::initializer_list<Variant> AValues)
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

void TDLSQLiteDatabase::BindValues(TSQLiteSQLHandle &AHandle, std::initializer_list<Variant> AValues)
{
    if (!AHandle.Prepared()) {
        return;
    }
    sqlite3_stmt *stmt = AHandle.Handle();
    const QString &sql = AHandle.FCurrentText;
    const int count = FSQLite3Driver->sqlite3_bind_parameter_count(stmt);
    int index = 0;
    for (const Variant &value : AValues) {
        if (++index > count) {
            break;
        }
        const TFieldType type = ValueParamType(value);
        if (type == TFieldType::ftUnknown) {
            CheckResult(FSQLite3Driver->sqlite3_bind_null(stmt, index), sql);
        } else {
            BindValue(stmt, index, type, value, sql);
        }
    }
}

// ---------------------------------------------------------------------------
// Bookkeeping around statements

bool TDLSQLiteDatabase::IsWritableSchema(const QString &ASQL, const TStatementFacts &AFacts, bool &AOn)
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

void TDLSQLiteDatabase::DoBeforePrepare(const QString &ASQL)
{
    if (BeforePrepare) {
        BeforePrepare(this, SQLiteStatementFacts::ShownSQL(ASQL));
    }
}

void TDLSQLiteDatabase::DoAfterPrepare(const QString &ASQL, int AErrorCode)
{
    if (AfterPrepare) {
        AfterPrepare(this, SQLiteStatementFacts::ShownSQL(ASQL), AErrorCode);
    }
}

const TStatementFacts &TDLSQLiteDatabase::ExecutingFacts(const QString &ASQL,
                                                         std::optional<TStatementFacts> &AOwn) const
{
    if (FExecutingFacts && FExecutingSQL && ASQL.constData() == FExecutingSQL->constData() &&
        ASQL.size() == FExecutingSQL->size()) {
        return *FExecutingFacts;
    }
    AOwn = SQLiteStatementFacts::Inspect(ASQL);
    return *AOwn;
}

void TDLSQLiteDatabase::DoBeforeExecute(const QString &ASQL)
{
    std::optional<TStatementFacts> own;
    if (ExecutingFacts(ASQL, own).Command != TInspectedCommand::icSelect) {
        // The statement ExecuteNext runs was prepared just now: a reset would change nothing.
        ResetHandles(own ? nullptr : FExecutingHandle);
    }
    if (BeforeExecute) {
        BeforeExecute(this, SQLiteStatementFacts::ShownSQL(ASQL));
    }
}

void TDLSQLiteDatabase::DoAfterExecute(const QString &ASQL)
{
    std::optional<TStatementFacts> own;
    const TStatementFacts &facts = ExecutingFacts(ASQL, own);
    if (!IsDataStatement(&facts) && SQLiteStatement::Mentions(ASQL, QLatin1StringView("encoding"))) {
        FEncoding.reset();
    }
    switch (facts.Command) {
    case TInspectedCommand::icAttach:
        StoreKey(KeyName(facts.DatabaseName),
                 facts.KeyParameter.isEmpty() ? facts.EncryptionKey : std::exchange(FBoundAttachKey, QByteArray()));
        break;
    case TInspectedCommand::icCommit:
        FSavepoints.Clear();
        break;
    case TInspectedCommand::icDetach:
        FEncryptionKeys.remove(KeyName(facts.DatabaseName));
        break;
    case TInspectedCommand::icPragma: {
        TrackKeyPragma(facts);
        bool on = false;
        if (IsWritableSchema(ASQL, facts, on) && !on && FDefensiveSuspended) {
            SetDefensive(true);
            FDefensiveSuspended = false;
        }
        break;
    }
    case TInspectedCommand::icRelease:
        FSavepoints.Release(facts.SavepointName);
        break;
    case TInspectedCommand::icRollback:
        FSavepoints.Rollback(facts.SavepointName);
        break;
    case TInspectedCommand::icSavepoint:
        FSavepoints.Savepoint(facts.SavepointName);
        break;
    default:
        break;
    }
    if (SQLiteCatalog::ChangesSchema(facts, FDefensiveSuspended)) {
        FCatalog.ForgetSchema();
    }
    if (SQLiteCatalog::ChangesDatabaseList(facts)) {
        RefreshDatabaseList();
    }
    if (AfterExecute) {
        AfterExecute(this, SQLiteStatementFacts::ShownSQL(ASQL));
    }
    if (facts.Command != TInspectedCommand::icPragma && facts.Command != TInspectedCommand::icSelect) {
        // A row statement changes the schema only through a writable schema table:
        // otherwise its own writes are all it can have changed, and the counter tells.
        if (IsCommand(facts, {TInspectedCommand::icInsert, TInspectedCommand::icUpdate, TInspectedCommand::icDelete}) &&
            !SQLiteCatalog::ChangesSchema(facts, FDefensiveSuspended)) {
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
    TStatementGuard stmt(FSQLite3Driver);
    if (PrepareStatement(ASQL, stmt.Ref()) != SQLITE_OK || !stmt.Get()) {
        return;
    }
    const int count = FSQLite3Driver->sqlite3_bind_parameter_count(stmt.Get());
    for (int i = 1; i <= count; ++i) {
        ANames.append(QString::fromUtf8(FSQLite3Driver->sqlite3_bind_parameter_name(stmt.Get(), i)));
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

void TDLSQLiteDatabase::BindParams(TSQLiteSQLHandle *ASQLHandle, const TParams &AParams)
{
    Assertions::Assert(ASQLHandle != nullptr, QStringLiteral("BindParams: no statement handle"));
    if (ASQLHandle->Prepared()) {
        BindParamsToStatement(ASQLHandle->Handle(), AParams, ASQLHandle->CurrentStatement());
    }
}

TDLSQLiteDatabase::TBindKind TDLSQLiteDatabase::BindKindOf(TFieldType AType)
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
        const int index = ParamIndex(driver, AStmt, param, i);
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
    // As UTF-8, the encoding of nearly every database: a UTF-16 value would be
    // converted by the library's slower general routine. The library copies the
    // value, so a short one is converted on the stack.
    auto bindText = [&](const QString &AText) {
        // Most values are short ASCII, which is its own UTF-8.
        char ascii[256];
        const qsizetype size = AText.size();
        if (size <= qsizetype(sizeof ascii)) {
            const char16_t *text = QStringView(AText).utf16();
            qsizetype i = 0;
            while (i < size && text[i] < 0x80) {
                ascii[i] = char(text[i]);
                ++i;
            }
            if (i == size) {
                return driver.sqlite3_bind_text(AStmt, AIndex, ascii, int(size), SQLITE_TRANSIENT);
            }
        }
        QStringEncoder encoder(QStringConverter::Utf8);
        QVarLengthArray<char, 512> utf8(encoder.requiredSpace(AText.size()));
        const char *end = encoder.appendToBuffer(utf8.data(), AText);
        return driver.sqlite3_bind_text(AStmt, AIndex, utf8.data(), int(end - utf8.data()), SQLITE_TRANSIENT);
    };
    auto bindBytes = [&](const QByteArray &ABytes) {
        if (ABytes.isEmpty()) {
            return driver.sqlite3_bind_null(AStmt, AIndex);
        }
        return driver.sqlite3_bind_blob(AStmt, AIndex, ABytes.constData(), int(ABytes.size()), SQLITE_TRANSIENT);
    };
    int result = SQLITE_OK;
    switch (BindKindOf(AType)) {
    case TBindKind::bkText:
        if (const QString *text = AValue.TextIf()) {
            result = bindText(*text);
        } else {
            result = bindText(AValue.AsString());
        }
        break;
    case TBindKind::bkInteger:
        result = driver.sqlite3_bind_int64(AStmt, AIndex, AValue.AsInt64());
        break;
    case TBindKind::bkBoolean:
        result = driver.sqlite3_bind_int(AStmt, AIndex, AValue.AsBoolean() ? 1 : 0);
        break;
    case TBindKind::bkFloat:
        result = driver.sqlite3_bind_double(AStmt, AIndex, AValue.AsDouble());
        break;
    case TBindKind::bkDate:
        result = bindText(FormatISODate(AValue.AsDateTime()));
        break;
    case TBindKind::bkTime:
        result = bindText(FormatISOTime(AValue.AsDateTime()));
        break;
    case TBindKind::bkDateTime:
        result = bindText(FormatISODateTime(AValue.AsDateTime()));
        break;
    case TBindKind::bkBytes:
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
    case TBindKind::bkGuid: {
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
    case TBindKind::bkNone:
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
