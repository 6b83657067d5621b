// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/DesignChecks.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "editing/Korrin.SQLite3.ValueInfo.h"
#include "schema/Korrin.SQLite3.DDLCache.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "ui/Korrin.Localization.h"

#include <QRegularExpression>
#include <QTimer>

extern "C" {

// Schema text read from a file is replayed on the scratch: it may not reach
// other files.
static int KorrinScratchAuthorizer(void *, int AActionCode, const char *, const char *, const char *, const char *)
{
    // SQLite asks this while it compiles a statement, and a denial makes the compilation fail.
    // Everything else is allowed, because the replay and the checks create and drop objects.
    return AActionCode == SQLITE_ATTACH || AActionCode == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}
}

namespace {

QString Text(const char *AText)
{
    // Translates the text with its %1 marks still in it; callers fill them in afterwards, so a
    // translation has to keep them.
    return Localize(QString::fromUtf8(AText));
}

void AddOnce(QStringList &AList, const QString &AText)
{
    if (!AList.contains(AText)) {
        AList.append(AText);
    }
}

// What keeps the library from reading ASQL at all: a syntax error, or a
// statement that stops half-way ("SELECT h >"); empty when it reads it.
QString ReadingMessage(TDLSQLiteDatabase &AScratch, const QString &ASQL)
{
    // Two steps, since the first looks for syntax errors and an unfinished statement shows only
    // when it is prepared. Other errors of the prepare, such as an unknown table, are dropped on
    // purpose: this answers whether the text can be read, not whether its names exist.
    const QString message = AScratch.SyntaxErrorMessage(ASQL);
    if (!message.isEmpty()) {
        return message;
    }
    TSQLite3Driver &driver = *AScratch.SQLite3Driver();
    TStatementGuard stmt(&driver);
    const int result = AScratch.PrepareStatement(ASQL, stmt.Ref());
    const QString error = result == SQLITE_OK ? QString() : driver.sqlite3drv_get_error_msg(AScratch.Handle(), result);
    return error.contains(QLatin1String("incomplete input")) ? SQLiteStatementFacts::ShownText(error, ASQL) : QString();
}

// Removes the authorizer whatever the replay raised.
class TAuthorizerScope {
public:
    // A connection holds one authorizer, and the destructor sets none rather than the previous
    // one. Two scopes on the same handle must therefore not be nested, and the handle has to
    // outlive the scope.
    TAuthorizerScope(TSQLite3Driver &ADriver, sqlite3 *AHandle) : FDriver(ADriver), FHandle(AHandle)
    {
        if (FDriver.sqlite3_set_authorizer) {
            FDriver.sqlite3_set_authorizer(FHandle, &KorrinScratchAuthorizer, nullptr);
        }
    }
    ~TAuthorizerScope()
    {
        if (FDriver.sqlite3_set_authorizer) {
            FDriver.sqlite3_set_authorizer(FHandle, nullptr, nullptr);
        }
    }
    TAuthorizerScope(const TAuthorizerScope &) = delete;
    TAuthorizerScope &operator=(const TAuthorizerScope &) = delete;

private:
    TSQLite3Driver &FDriver;
    sqlite3 *FHandle;
};

// Blank ranges do not count, so a trailing empty piece does no harm. A text with no statement is
// refused just like one with two.
bool IsOneStatement(const QString &ASQL)
{
    int count = 0;
    for (const TinyParser::TSQLStatementRange &range : TinyParser::SplitRangesWithTriggers(ASQL)) {
        if (!range.Blank) {
            ++count;
        }
    }
    return count == 1;
}

// The main schema's objects, tables first, each text alone; what the library
// refuses (a module or collation the scratch lacks) is left out. Other schemas
// are attached empty, so that qualified names still resolve to a schema.
void Replay(TDLSQLiteDatabase &AScratch, const TDDLSnapshot &ASnapshot)
{
    for (const auto &schema : ASnapshot.Schemas()) {
        // A connection has its own main and temp from the start, so attaching them again would
        // only fail.
        if (schema->DatabaseName.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ||
            schema->DatabaseName.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        try {
            AScratch.Execute(QStringLiteral("ATTACH ':memory:' AS ") + QuoteIdentifierAlways(schema->DatabaseName));
        } catch (const std::exception &) {
            // The name stays unknown on the scratch; its statements are not checked.
        }
    }
    // Set only after the schemas above are attached, because from here on ATTACH is denied.
    TAuthorizerScope authorizer(*AScratch.SQLite3Driver(), AScratch.Handle());
    const TDatabaseDDL *main = ASnapshot.Schema(QStringLiteral("main"));
    if (main == nullptr) {
        return;
    }
    // The order matters: an index or a trigger can only be created once its table or view is
    // there. Within one kind the items keep the order of the snapshot.
    for (TDDLItem::TKind kind :
         {TDDLItem::TKind::Table, TDDLItem::TKind::View, TDDLItem::TKind::Index, TDDLItem::TKind::Trigger}) {
        for (const auto &item : main->Items()) {
            // Items without SQL have nothing to replay. SQLite refuses to create its own system
            // tables by name, and a virtual table makes its shadow tables itself, so replaying
            // those could collide with it.
            if (!item || item->Kind != kind || item->SQL.trimmed().isEmpty() || item->IsSystem || item->IsShadow) {
                continue;
            }
            if (!IsOneStatement(item->SQL)) {
                continue;
            }
            try {
                AScratch.Execute(item->SQL);
            } catch (const std::exception &) {
                // Left out: the statements that use it report what the user's library would.
            }
        }
    }
}

} // namespace

const QStringList &DesignChecks::StrictTypeNames()
{
    // Built at the first call and kept, so the returned reference stays valid. The order is the
    // one shown to the user by StrictTypeList.
    static const QStringList names{QStringLiteral("ANY"),     QStringLiteral("BLOB"), QStringLiteral("INT"),
                                   QStringLiteral("INTEGER"), QStringLiteral("REAL"), QStringLiteral("TEXT")};
    return names;
}

QString DesignChecks::StrictTypeList()
{
    return StrictTypeNames().join(QStringLiteral(", "));
}

// A negative ADelayMs means that Answer checks at once and the timer is not started. Otherwise
// requests gather until the timer fires once.
DesignChecks::TSyntaxChecker::TSyntaxChecker(int ADelayMs) : FDelayMs(ADelayMs), FTimer(std::make_unique<QTimer>())
{
    FTimer->setSingleShot(true);
    // The timer is also the context of the connection, so the lambda, which holds this, is
    // disconnected when the timer goes with the checker.
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { TimerFired(); });
}

DesignChecks::TSyntaxChecker::~TSyntaxChecker() = default;

// The mode comes first because the same SQL gets different answers when it is only read and when
// it is judged. The control characters keep neighbours apart: schema "a" with name "bc" does not
// give the key of "ab" with "c". The metadata is left out, since the answers are dropped along
// with the scratch they came from.
QString DesignChecks::TSyntaxChecker::Key(const TRequest &ARequest)
{
    return (ARequest.SyntaxOnly ? QStringLiteral("s") : QStringLiteral("p")) + QChar(1) + ARequest.Replaced.Type +
           QChar(1) + ARequest.Replaced.Schema + QChar(1) + ARequest.Replaced.Name + QChar(1) +
           ARequest.Statements.join(QChar(2));
}

// Asks in the mode that only reads the statement. An empty result means that nothing is wrong or
// that there is no answer yet; callers cannot tell the two apart.
QString DesignChecks::TSyntaxChecker::Message(TDLSQLiteMetadata *AMetadata, const TReplaced &AReplaced,
                                              const QString &ASQL)
{
    return Answer(AMetadata, {AMetadata, AReplaced, {ASQL}, true}).value(0);
}

QStringList DesignChecks::TSyntaxChecker::Messages(TDLSQLiteMetadata *AMetadata, const TReplaced &AReplaced,
                                                   const QStringList &AStatements)
{
    QStringList messages = Answer(AMetadata, {AMetadata, AReplaced, AStatements, false});
    // Pads the list with empty strings when the answer is still pending or could not be had, so
    // callers may index it by statement.
    messages.resize(AStatements.size());
    return messages;
}

// Gives the messages at once when the delay is negative or the answer is known. Otherwise it
// queues the request and returns an empty list; after the timer has run the checks, OnChecked lets
// the owner ask again, and that call finds the answer in FAnswers.
QStringList DesignChecks::TSyntaxChecker::Answer(TDLSQLiteMetadata *AMetadata, TRequest ARequest)
{
    if (AMetadata == nullptr || AMetadata->Database() == nullptr || !AMetadata->Database()->Connected() ||
        ARequest.Statements.isEmpty()) {
        return {};
    }
    if (FDelayMs < 0) {
        return Check(*AMetadata, ARequest);
    }
    // Stored answers hold only for the schema they were made against. If the connection or the
    // reading of the schema has changed since, they are passed over and the request is queued, and
    // Check then builds a new scratch.
    if (FScratch && FScratchMetadata == AMetadata && FScratchSource == AMetadata->Database() &&
        FScratchReading == AMetadata->DDLCache().Current().Reading()) {
        const auto found = FAnswers.constFind(Key(ARequest));
        if (found != FAnswers.cend()) {
            return *found;
        }
    }
    FPending.append(std::move(ARequest));
    // Starting a running timer restarts it, so while requests keep coming, as when someone types,
    // the checks wait until there has been a pause of FDelayMs.
    FTimer->start(FDelayMs);
    return {};
}

// Runs what is queued without waiting for the timer. The messages go into FAnswers rather than to
// a caller, and OnChecked is not called here; TimerFired does that.
void DesignChecks::TSyntaxChecker::Flush()
{
    FTimer->stop();
    // The queue is emptied before the checks run, so a request added meanwhile waits for the next
    // round and does not change the list being walked.
    const QList<TRequest> pending = std::exchange(FPending, {});
    for (const TRequest &request : pending) {
        if (request.Metadata) {
            Check(*request.Metadata, request);
        }
    }
}

void DesignChecks::TSyntaxChecker::TimerFired()
{
    if (FPending.isEmpty()) {
        return;
    }
    Flush();
    // Called after Flush, so that a caller who asks again from here finds the stored answers.
    if (OnChecked) {
        OnChecked();
    }
}

// Returns an in-memory copy of the schema on which designs can be tried without touching the
// user's database. It is kept until the metadata, the database or the reading of the schema
// changes. FScratch owns it, so the pointer is good only until the next rebuild; null means that
// no check is possible.
TDLSQLiteDatabase *DesignChecks::TSyntaxChecker::Scratch(TDLSQLiteMetadata &AMetadata)
{
    TDLSQLiteDatabase *source = AMetadata.Database();
    if (source == nullptr || !source->Connected()) {
        return nullptr;
    }
    const quint64 reading = AMetadata.DDLCache().Current().Reading();
    if (FScratch && FScratchMetadata == &AMetadata && FScratchSource == source && FScratchReading == reading) {
        return FScratch.get();
    }
    // Dropped before the new one is built: if connecting fails below, no answers or names from the
    // old schema remain.
    FScratch.reset();
    FAnswers.clear();
    FUserNames.clear();
    auto scratch = std::make_unique<TDLSQLiteDatabase>();
    // Uses the driver of the source, so the same SQLite library that will run the design also
    // judges it.
    scratch->SetSQLite3Driver(source->SQLite3Driver());
    scratch->SetAutoInstallGenericCollations(source->AutoInstallGenericCollations());
    scratch->SetFileName(QStringLiteral(":memory:"));
    try {
        scratch->SetConnected(true);
    } catch (const std::exception &) {
        return nullptr;
    }
    Replay(*scratch, AMetadata.DDLCache().Current());
    ++FScratchBuilds;
    FScratch = std::move(scratch);
    // Recorded only after the replay, so these three describe a scratch that is complete.
    FScratchMetadata = &AMetadata;
    FScratchSource = source;
    FScratchReading = reading;
    return FScratch.get();
}

// Tries the statements inside a savepoint on the scratch and undoes them, giving one message per
// statement, empty when there is nothing to report. Unless SyntaxOnly is set, the first statement
// must be the one that makes the object: it is really run, while the later ones are only prepared
// against it. An empty list means that the check could not be made.
QStringList DesignChecks::TSyntaxChecker::Check(TDLSQLiteMetadata &AMetadata, const TRequest &ARequest)
{
    // Comes before the lookup in FAnswers, because building a new scratch clears the answers of
    // the old one.
    TDLSQLiteDatabase *scratch = Scratch(AMetadata);
    if (scratch == nullptr) {
        return {};
    }
    const QString key = Key(ARequest);
    const auto found = FAnswers.constFind(key);
    if (found != FAnswers.cend()) {
        return *found;
    }
    QStringList messages;
    const TReplaced &replaced = ARequest.Replaced;
    try {
        // The design's statements are generated from what the user typed: one at
        // a time, and never reaching another file.
        const TAuthorizerScope authorizer(*scratch->SQLite3Driver(), scratch->Handle());
        scratch->Execute(QStringLiteral("SAVEPOINT tessaly_design_check"));
        // The object being edited is already on the scratch from the replay. Without the drop, its
        // CREATE statement would fail because the name is taken.
        if (!replaced.Type.isEmpty() && !replaced.Name.isEmpty()) {
            try {
                scratch->Execute(QStringLiteral("DROP ") + replaced.Type + QLatin1Char(' ') +
                                 Identifiers::MakeRawObjectName(replaced.Schema, replaced.Name));
            } catch (const std::exception &) {
                // Not on the scratch: nothing to make room for.
            }
        }
        bool objectMade = true;
        for (const QString &sql : ARequest.Statements) {
            if (!objectMade) {
                // The object is not there to check its parts against.
                messages.append(QString());
                continue;
            }
            if (ARequest.SyntaxOnly) {
                messages.append(ReadingMessage(*scratch, sql));
                continue;
            }
            const std::optional<QString> judged = PrepareMessage(AMetadata, *scratch, sql);
            QString message = judged.value_or(QString());
            // Only the first statement can turn this off. If it has an error, or cannot be judged,
            // the ones after it get empty messages. For a table, an index and a trigger, an error
            // in the index still leaves the trigger to be checked, because messages is no longer
            // empty by then.
            objectMade = !messages.isEmpty() || (judged && message.isEmpty());
            // True for the first statement alone, which has to exist before the others can be
            // prepared.
            if (objectMade && messages.isEmpty()) {
                try {
                    if (scratch->ExecuteOneStatement(sql) != TDLSQLiteDatabase::TOneStatement::osRan) {
                        message = Text("The design does not make one statement.");
                    }
                } catch (const ECustomException &error) {
                    // Keeps only the first line of the error for the user.
                    message = error.Message().section(QLatin1Char('\n'), 0, 0).trimmed();
                    objectMade = false;
                }
            }
            messages.append(message);
        }
        // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE then closes it.
        // Without the second step, each check would leave one more level open on the scratch.
        scratch->Execute(QStringLiteral("ROLLBACK TO tessaly_design_check"));
        scratch->Execute(QStringLiteral("RELEASE tessaly_design_check"));
    } catch (const std::exception &) {
        // A scratch that failed is built again for the next check.
        FScratch.reset();
        // Nothing is stored for this request. Older entries still in FAnswers are not used either:
        // Answer wants a scratch first, and Scratch clears them when it builds one.
        return {};
    }
    // Typing makes a new key for nearly each change, and a key holds the whole SQL, so the store
    // is emptied once it has passed 512 entries. That costs only a repeated check.
    if (FAnswers.size() > 512) {
        FAnswers.clear();
    }
    FAnswers.insert(key, messages);
    return messages;
}

// Compiles the statement without running it. An empty string means that it is fine, no value means
// that the scratch cannot judge it, and a text is the error to show. Check relies on the
// difference: after no value, the object counts as not made though no message is shown.
std::optional<QString> DesignChecks::TSyntaxChecker::PrepareMessage(TDLSQLiteMetadata &AMetadata,
                                                                    TDLSQLiteDatabase &AScratch, const QString &ASQL)
{
    TSQLite3Driver &driver = *AScratch.SQLite3Driver();
    TStatementGuard stmt(&driver);
    const int result = AScratch.PrepareStatement(ASQL, stmt.Ref());
    if (result == SQLITE_OK) {
        return QString();
    }
    const QString message = driver.sqlite3drv_get_error_msg(AScratch.Handle(), result);
    // What the scratch lacks and the user's connection may have is for Apply to tell.
    static const QRegularExpression missing(
        QStringLiteral("^no such (function|collation sequence|module): (.+)$|^unknown database "));
    const QRegularExpressionMatch match = missing.match(message);
    // For "no such function: foo" the captures are "function" and "foo", and the user's connection
    // is asked whether it has foo. "unknown database" captures nothing and is left unjudged at
    // once. Other messages, such as "no such table", do not match and are reported.
    if (match.hasMatch() &&
        (match.captured(1).isEmpty() || KnownToUser(AMetadata, match.captured(1), match.captured(2).trimmed()))) {
        return std::nullopt;
    }
    return SQLiteStatementFacts::ShownText(message, ASQL);
}

// Tells whether the user's own connection has a function, module or collation that the scratch
// lacks. In doubt it answers true, which keeps the message from being shown.
bool DesignChecks::TSyntaxChecker::KnownToUser(TDLSQLiteMetadata &AMetadata, const QString &AKind, const QString &AName)
{
    TDLSQLiteDatabase *database = AMetadata.Database();
    if (database == nullptr || !database->Connected()) {
        return true;
    }
    // The names of a kind are read from the connection once and kept until the scratch is rebuilt,
    // so repeated checks do not query it again.
    auto found = FUserNames.find(AKind);
    if (found == FUserNames.end()) {
        QStringList names;
        try {
            if (AKind == QLatin1String("function")) {
                database->GetFunctionNames(names);
            } else if (AKind == QLatin1String("module")) {
                database->GetModuleNames(names);
            } else if (database->AutoInstallGenericCollations()) {
                // Every collation is known there: one is made when a statement needs it.
                return true;
            } else {
                database->GetCollationNames(names);
            }
        } catch (const std::exception &) {
            // Not told: the user's connection is not second-guessed.
            return true;
        }
        // Reached only when the names were read. The returns above store nothing, so a failed read
        // is tried again the next time.
        found = FUserNames.insert(AKind, names);
    }
    // Ignores case, as SQLite does for these names.
    return found->contains(AName, Qt::CaseInsensitive);
}

// Without a checker, metadata or text there is nothing to ask, and the answer is empty, just as
// for a statement that reads well.
QString DesignChecks::SyntaxCheck(const TCheckScope &AScope, const QString &ASQL)
{
    if (AScope.Checker == nullptr || AScope.Metadata == nullptr || ASQL.trimmed().isEmpty()) {
        return {};
    }
    return AScope.Checker->Message(AScope.Metadata, AScope.Replaced, ASQL);
}

// Makes the expression a statement the library can read: "a >" becomes "SELECT a >", which is
// reported as incomplete. Since the text is only read, a column the SELECT does not know is no
// error.
QString DesignChecks::ExpressionSyntaxCheck(const TCheckScope &AScope, const QString &AExpression)
{
    if (AExpression.trimmed().isEmpty()) {
        return {};
    }
    TCheckScope scope = AScope;
    // An expression needs no object dropped. Clearing this also gives the same expression the same
    // key whatever object is being edited.
    scope.Replaced = {};
    return SyntaxCheck(scope, QStringLiteral("SELECT ") + AExpression);
}

// The checks that need no library come first. They share AErrors with CheckTableObjects, which
// asks the library only while that list is empty, so an error found here or passed in by the
// caller holds back the library's own message.
void DesignChecks::CheckTable(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors,
                              QStringList &AWarnings)
{
    const auto &fields = ATable.Fields();
    if (fields.Count() == 0) {
        AErrors.append(Text("No declared columns."));
    }
    // The library takes "" for a name; a design is not shown with none.
    if (ATable.TableName().trimmed().isEmpty()) {
        AErrors.append(Text("A table name is required."));
    }
    for (int i = 0; i < fields.Count(); ++i) {
        if (fields.Items(i)->FieldName().trimmed().isEmpty()) {
            AddOnce(AErrors, Text("A column name is required."));
        }
        // Compares each pair once. A name used three times matches in three pairs, and AddOnce
        // keeps equal messages from piling up.
        for (int j = i + 1; j < fields.Count(); ++j) {
            if (Identifiers::SameText(fields.Items(i)->FieldName(), fields.Items(j)->FieldName())) {
                AddOnce(AErrors, Text("Duplicate column names: ") + fields.Items(i)->FieldName());
            }
        }
    }
    CheckObjectNames(AScope, ATable, AErrors);
    if (ATable.Strict()) {
        for (int i = 0; i < fields.Count(); ++i) {
            const TBaseFieldInfo *field = fields.Items(i);
            if (StrictTypeFromName(field->SQLType()) != TSQLiteStrictType::stNone) {
                continue;
            }
            if (!field->SQLType().trimmed().isEmpty()) {
                // All arguments go into one arg() call, which fills the marks in a single pass; a
                // "%2" inside a column name or type is then not taken for a mark.
                AErrors.append(Text("Column %1 is declared %2. A STRICT table accepts only %3.")
                                   .arg(field->FieldName(), field->SQLType(), StrictTypeList()));
            } else {
                AddOnce(AErrors, Text("Column %1 has no type. A STRICT table accepts only %2.")
                                     .arg(field->FieldName(), StrictTypeList()));
            }
        }
    }
    CheckTableObjects(AScope, ATable, AErrors, AWarnings);
    if (!ATable.ChangeWarnings().isEmpty()) {
        AWarnings.append(ATable.ChangeWarnings().split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
}

// Looks for clashes first among the design's own indexes and triggers, which needs no connection,
// and then between the design and the objects of its schema.
void DesignChecks::CheckObjectNames(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors)
{
    QStringList names;
    for (int i = 0; i < ATable.Indexes().Count(); ++i) {
        names.append(ATable.Indexes().Items(i)->IndexName());
    }
    for (int i = 0; i < ATable.Triggers().Count(); ++i) {
        names.append(ATable.Triggers().Items(i)->TriggerName());
    }
    for (int i = 0; i < names.size(); ++i) {
        for (int j = i + 1; j < names.size(); ++j) {
            if (!names.at(i).trimmed().isEmpty() && SameObjectName(names.at(i), names.at(j))) {
                AddOnce(AErrors, Text("More than one index or trigger here is named %1.").arg(names.at(i)));
            }
        }
    }
    // Names are looked up in the schema model, as last read: typing never queries the user's connection.
    if (AScope.Metadata == nullptr || AScope.Metadata->Database() == nullptr ||
        !AScope.Metadata->Database()->Connected()) {
        return;
    }
    const QString schema = ATable.SchemaName().isEmpty() ? QStringLiteral("main") : ATable.SchemaName();
    const QString name = ATable.TableName();
    if (name.trimmed().isEmpty()) {
        return;
    }
    const TDatabaseDDL *ddl = AScope.Metadata->DDLCache().Current().Schema(schema);
    // Finds an object of any kind by name, in the target schema only. A schema missing from the
    // model has no objects, so nothing clashes there.
    const auto findObject = [ddl](const QString &AName) -> const TDDLItem * {
        if (ddl == nullptr) {
            return nullptr;
        }
        for (const auto &item : ddl->Items()) {
            if (item && Identifiers::SameText(item->Name, AName)) {
                return item.get();
            }
        }
        return nullptr;
    };
    // An edited table that keeps its name finds itself in the schema, and that is not a clash. A
    // new table has no original name and gets no such exception.
    const bool keepsName = !ATable.OriginalName().isEmpty() && Identifiers::SameText(name, ATable.OriginalName());
    if (keepsName || findObject(name) == nullptr) {
        // The indexes and triggers that the table already has are found under its original name.
        // If t with index i1 is renamed to u, t is looked up and i1 counts as its own, while a
        // designed i2 that exists elsewhere in the schema is reported.
        const QString lookedAt = ATable.OriginalName().trimmed().isEmpty() ? name : ATable.OriginalName();
        const TDDLItem *existing = findObject(lookedAt);
        QStringList own;
        if (existing != nullptr) {
            for (const TDDLItem *index : existing->Indexes) {
                own.append(index->Name);
            }
            for (const TDDLItem *trigger : existing->Triggers) {
                own.append(trigger->Name);
            }
        }
        for (const QString &designed : names) {
            if (designed.trimmed().isEmpty()) {
                continue;
            }
            const bool isOwn = std::any_of(own.cbegin(), own.cend(), [&designed](const QString &AName) {
                return Identifiers::SameText(AName, designed);
            });
            if (!isOwn && findObject(designed) != nullptr) {
                AddOnce(AErrors, Text("The database already has an object named %1.").arg(designed));
            }
        }
    } else {
        // When the table's own name is taken, only that is reported; its indexes and triggers are
        // not compared with the schema.
        AddOnce(AErrors, Text("The database already has an object named %1.").arg(name));
    }
}

namespace {

// The statements of an item that is complete enough to be one.
bool IsIndexStatement(const TSQLiteIndexInfo &AIndex)
{
    return !AIndex.IndexName().trimmed().isEmpty() && AIndex.IndexFields().Count() > 0;
}

bool IsTriggerStatement(const TSQLiteTriggerInfo &ATrigger)
{
    return !ATrigger.TriggerName().trimmed().isEmpty() && !ATrigger.DatabaseEvent().trimmed().isEmpty() &&
           !ATrigger.TriggerBody().trimmed().isEmpty();
}

void AddPrefixed(QStringList &ATo, const char *APrefix, const QString &AName, const QStringList &ALines)
{
    for (const QString &line : ALines) {
        // Name and message are filled in together, so a "%" sequence within the name is not
        // replaced by the message.
        ATo.append(Text(APrefix).arg(AName, line));
    }
}

} // namespace

void DesignChecks::CheckCheckConstraint(const TCheckScope &AScope, const TSQLiteCheckConstraintInfo &ACheck,
                                        QStringList &AErrors)
{
    // A blank expression gets its own message, because ExpressionSyntaxCheck returns an empty
    // string for it, as for a good one.
    if (ACheck.Expression().trimmed().isEmpty()) {
        AErrors.append(Text("Expression is blank."));
        return;
    }
    const QString message = ExpressionSyntaxCheck(AScope, ACheck.Expression());
    if (!message.isEmpty()) {
        AErrors.append(Text("Expression: %1").arg(message));
    }
}

void DesignChecks::CheckTableObjects(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors,
                                     QStringList &AWarnings)
{
    // A CHECK's expression is read on its own first: in the table's statement
    // a half-typed one would be reported at the ")" that closes it.
    const auto checkExpressions = [&](const TKorrinObjectList<TSQLiteCheckConstraintInfo> &AChecks,
                                      const QString &AColumn) {
        for (const TSQLiteCheckConstraintInfo *check : AChecks) {
            QStringList errors;
            CheckCheckConstraint(AScope, *check, errors);
            // Puts the place in front of the message: a half-typed check "a >" on column a is
            // shown as "Column a: CHECK (a >): Expression: " and then what the library says. A
            // check of the table itself has no column part.
            const QString prefix = (AColumn.isEmpty() ? QString() : Text("Column %1: ").arg(AColumn)) +
                                   Text("CHECK (%1): ").arg(check->Expression().trimmed());
            for (const QString &error : errors) {
                AErrors.append(prefix + error);
            }
        }
    };
    checkExpressions(ATable.CheckConstraints(), QString());
    for (int i = 0; i < ATable.Fields().Count(); ++i) {
        const TSQLiteFieldInfo &field = *static_cast<TSQLiteFieldInfo *>(ATable.Fields().Items(i));
        checkExpressions(field.CheckConstraints(), field.FieldName());
    }
    // The statements, each with the prefix and name its message is shown with:
    // of the table as its change leaves it, since that is what runs.
    const TSQLiteTableInfo &applied =
        AScope.Applied && AScope.Applied->Indexes().Count() == ATable.Indexes().Count() ? *AScope.Applied : ATable;
    // The CREATE TABLE statement has to stay first, since Check runs the first statement and
    // prepares the rest against the table it makes.
    QStringList statements{GetCreateTableSQL(applied)};
    // Runs parallel to statements: labels.at(i) belongs to statement i, so both must be appended
    // to together. The null label of the table means that its message is shown without a prefix.
    QList<QPair<const char *, QString>> labels{{nullptr, QString()}};
    for (int i = 0; i < ATable.Indexes().Count(); ++i) {
        auto *index = static_cast<TSQLiteIndexInfo *>(ATable.Indexes().Items(i));
        QStringList errors;
        QStringList warnings;
        // Passes false because the index statement is sent below along with its table, where its
        // columns can be resolved as well.
        CheckIndex(AScope, &ATable, *index, errors, warnings, false);
        AddPrefixed(AErrors, "Index %1: %2", index->IndexName(), errors);
        AddPrefixed(AWarnings, "Index %1: %2", index->IndexName(), warnings);
        if (errors.isEmpty() && IsIndexStatement(*index)) {
            // The index is taken from the applied table by its position, which is why that table
            // is used only when both have the same number of indexes.
            statements.append(GetCreateIndexSQL(applied, *static_cast<TSQLiteIndexInfo *>(applied.Indexes().Items(i))));
            labels.append({"Index %1: %2", index->IndexName()});
        }
    }
    for (int i = 0; i < ATable.Triggers().Count(); ++i) {
        auto *trigger = static_cast<TSQLiteTriggerInfo *>(ATable.Triggers().Items(i));
        QStringList errors;
        QStringList warnings;
        CheckTrigger(AScope, &ATable, *trigger, errors, warnings, false);
        AddPrefixed(AErrors, "Trigger %1: %2", trigger->TriggerName(), errors);
        AddPrefixed(AWarnings, "Trigger %1: %2", trigger->TriggerName(), warnings);
        if (errors.isEmpty() && IsTriggerStatement(*trigger)) {
            // The trigger comes from the design, but the table it is written for is the applied
            // one.
            statements.append(GetTableCreateTriggerSQL(applied, *trigger));
            labels.append({"Trigger %1: %2", trigger->TriggerName()});
        }
    }
    // The library is asked once the design's own checks pass: its message
    // would only repeat theirs.
    if (!AErrors.isEmpty() || AScope.Checker == nullptr || AScope.Metadata == nullptr) {
        return;
    }
    // With a delay the first call brings only empty messages, and the real ones appear when the
    // table is checked again after OnChecked.
    const QStringList messages = AScope.Checker->Messages(AScope.Metadata, AScope.Replaced, statements);
    for (int i = 0; i < messages.size(); ++i) {
        if (!messages.at(i).isEmpty()) {
            AErrors.append(labels.at(i).first ? Text(labels.at(i).first).arg(labels.at(i).second, messages.at(i))
                                              : messages.at(i));
        }
    }
}

// AStatement true also has the whole CREATE INDEX statement read by itself, and what the library
// says becomes a warning. With false, the caller sends the statement together with its table, and
// an unreadable WHERE is an error that keeps it from being sent.
void DesignChecks::CheckIndex(const TCheckScope &AScope, TSQLiteTableInfo *ATable, TSQLiteIndexInfo &AIndex,
                              QStringList &AErrors, QStringList &AWarnings, bool AStatement)
{
    if (AIndex.IndexName().trimmed().isEmpty()) {
        AErrors.append(Text("Index name is blank."));
    }
    if (AIndex.IndexFields().Count() == 0) {
        AErrors.append(Text("Index has no columns."));
    }
    const QString where = ExpressionSyntaxCheck(AScope, AIndex.Where());
    if (!where.isEmpty()) {
        // With the design's statements asked about, the clause can only fail them.
        (AStatement ? AWarnings : AErrors).append(Text("WHERE Clause: %1").arg(where));
    } else if (AStatement && ATable != nullptr && AIndex.IndexFields().Count() > 0) {
        // The whole statement is parsed before its names are looked up: nothing needs room.
        TCheckScope scope = AScope;
        scope.Replaced = {};
        // Asked only when the WHERE clause reads well, so the same mistake is not reported twice,
        // and only when there are columns to write into the statement.
        const QString message = SyntaxCheck(scope, GetCreateIndexSQL(*ATable, AIndex));
        if (!message.isEmpty()) {
            AWarnings.append(message);
        }
    }
}

// Follows the pattern of CheckIndex: the missing parts are errors in both modes, while the
// library's messages are warnings with AStatement true and errors otherwise. AOwner is the table
// or view the trigger belongs to and decides how its statement is written.
void DesignChecks::CheckTrigger(const TCheckScope &AScope, QObject *AOwner, TSQLiteTriggerInfo &ATrigger,
                                QStringList &AErrors, QStringList &AWarnings, bool AStatement)
{
    if (ATrigger.TriggerName().trimmed().isEmpty()) {
        AErrors.append(Text("Trigger name is blank."));
    }
    if (ATrigger.DatabaseEvent().trimmed().isEmpty()) {
        AErrors.append(Text("Trigger has no database event."));
    }
    if (ATrigger.TriggerBody().trimmed().isEmpty()) {
        AErrors.append(Text("Trigger body is empty."));
    }
    const QString when = ExpressionSyntaxCheck(AScope, ATrigger.WhenExpression());
    if (!when.isEmpty()) {
        (AStatement ? AWarnings : AErrors).append(Text("WHEN Expression: %1").arg(when));
    } else if (AStatement && !ATrigger.TriggerBody().trimmed().isEmpty()) {
        QString sql;
        // The library looks the trigger's name and table up before it reads the
        // body: the table stays, a trigger of the same name makes room.
        TCheckScope scope = AScope;
        scope.Replaced = {};
        // For an owner that is neither a table nor a view, sql stays empty and SyntaxCheck has
        // nothing to ask.
        if (auto *table = qobject_cast<TBaseTableInfo *>(AOwner)) {
            sql = GetTableCreateTriggerSQL(*table, ATrigger);
            // Check drops this trigger inside its savepoint before reading the statement, even in
            // the mode that only reads, and the rollback puts it back.
            scope.Replaced = {QStringLiteral("trigger"), table->SchemaName(), ATrigger.TriggerName()};
        } else if (auto *view = qobject_cast<TBaseViewInfo *>(AOwner)) {
            sql = GetViewCreateTriggerSQL(*view, ATrigger);
            scope.Replaced = {QStringLiteral("trigger"), view->SchemaName(), ATrigger.TriggerName()};
        }
        const QString message = SyntaxCheck(scope, sql);
        if (!message.isEmpty()) {
            AWarnings.append(message);
        }
    }
}

void DesignChecks::CheckViewTriggers(const TCheckScope &AScope, TSQLiteViewInfo &AView, QStringList &AErrors,
                                     QStringList &AWarnings)
{
    for (int i = 0; i < AView.Triggers().Count(); ++i) {
        TSQLiteTriggerInfo *trigger = AView.Triggers().Items(i);
        QStringList errors;
        QStringList warnings;
        // Passes false, since CheckViewStatement sends the trigger statements together with the
        // view they need.
        CheckTrigger(AScope, &AView, *trigger, errors, warnings, false);
        AddPrefixed(AErrors, "Trigger %1: %2", trigger->TriggerName(), errors);
        AddPrefixed(AWarnings, "Trigger %1: %2", trigger->TriggerName(), warnings);
    }
}

// Judges the view and its triggers in one request, with the view first so that it exists when the
// triggers are prepared. If the view itself fails, the triggers get no messages. A blank AS clause
// makes no statement, so nothing is asked.
void DesignChecks::CheckViewStatement(const TCheckScope &AScope, TSQLiteViewInfo &AView, QStringList &AErrors)
{
    if (AView.AsClause().trimmed().isEmpty() || AScope.Checker == nullptr || AScope.Metadata == nullptr) {
        return;
    }
    QStringList statements{AView.GeneratedSQL()};
    // Matches statements position by position; the empty first entry stands for the view.
    QStringList names{QString()};
    for (int i = 0; i < AView.Triggers().Count(); ++i) {
        TSQLiteTriggerInfo *trigger = AView.Triggers().Items(i);
        // Leaves out a trigger without name, event or body; CheckTrigger reports those gaps.
        if (IsTriggerStatement(*trigger)) {
            statements.append(GetViewCreateTriggerSQL(AView, *trigger));
            names.append(trigger->TriggerName());
        }
    }
    const QStringList messages = AScope.Checker->Messages(AScope.Metadata, AScope.Replaced, statements);
    for (int i = 0; i < messages.size(); ++i) {
        if (!messages.at(i).isEmpty()) {
            AErrors.append(i == 0 ? messages.at(i) : Text("Trigger %1: %2").arg(names.at(i), messages.at(i)));
        }
    }
}

// The single statement is also the first, so Check runs it on the scratch after preparing it. The
// module's own complaints about its arguments, which come up only when the table is created, are
// thus reported too.
void DesignChecks::CheckVirtualTableStatement(const TCheckScope &AScope, TSQLiteVirtualTableInfo &ATable,
                                              QStringList &AErrors)
{
    if (AScope.Checker == nullptr || AScope.Metadata == nullptr) {
        return;
    }
    const QString message =
        AScope.Checker->Messages(AScope.Metadata, AScope.Replaced, {GetCreateVirtualTableSQL(ATable)}).value(0);
    if (!message.isEmpty()) {
        AErrors.append(message);
    }
}
