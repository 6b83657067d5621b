// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.h"

#include "transfer/ObjectCopyService.h"
#include "transfer/OdbcImportService.h"
#include "transfer/ScriptTransferService.h"
#include "transfer/Tessaly.DataTransferWizard.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.DbCommon.BaseMetadata.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.DbCommon.BaseDatabase.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "schema/Korrin.SQLite3.SQLGen.h"
#include "system/Korrin.System.Exceptions.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// Keeps the books that transfer services share: which objects were skipped or refused, how many
// rows a table received, and what the log says after a stop. RunObjectSteps brackets an object's
// steps with BeginObject and EndObject and passes errors to NotCarried or HandleObjectError, which
// flag the object for IsSkipped. A row account is opened by NoteRowsStarted, advanced by
// DoTableProgress, closed by NoteRowsWhole and read by LogKeptRows, in that order. InitSkipped
// clears all of this. Beside it stand a process-wide registry that finds a service by inheritance
// distance, and TObjectSavepoint, which undoes one object's work in a SQLite destination.
const QString ObjectSavepointName = QStringLiteral("tessaly_object");

// The list is built on first call, so registration does not depend on the initialization order of
// other globals. There is no lock around it.
std::vector<TDataMigrationServiceClass> &Registry()
{
    static std::vector<TDataMigrationServiceClass> registry;
    return registry;
}

QString TransferObjectName(const QObject *AObject)
{
    if (const auto *item = qobject_cast<const TMetadataBaseItem *>(AObject)) {
        return item->Name();
    }
    return AObject ? QString::fromLatin1(AObject->metaObject()->className()) : QString();
}

// Names on one line of a log, separated by ", " (so are the line breaks inside a name).
QString OneLine(const QStringList &ANames)
{
    QStringList lines;
    for (const QString &name : ANames) {
        lines.append(name.trimmed());
    }
    QString text = lines.join(QLatin1Char('\n'));
    // The pair goes first, or "\r\n" would turn into two separators. The names "a\r\nb" and "c"
    // are joined with "\n" and come out as "a, b, c".
    text.replace(QLatin1String("\r\n"), QLatin1String(", "));
    text.replace(QLatin1Char('\r'), QLatin1String(", "));
    text.replace(QLatin1Char('\n'), QLatin1String(", "));
    return text;
}

// A null AClass is refused like a wrong object, so a service that keeps the base's nullptr classes
// accepts no source or destination. A null AValue is refused too, so the setters cannot clear a
// value.
void CheckClass(const QObject *AValue, const QMetaObject *AClass, const char *AWhat)
{
    if (AValue == nullptr || AClass == nullptr || !AValue->metaObject()->inherits(AClass)) {
        throw EAssertionFailed(QStringLiteral("Data migration %1 of the wrong class").arg(QLatin1String(AWhat)));
    }
}

} // namespace

TDataMigrationService::TDataMigrationService() : TDataMigrationService(std::make_unique<TDataMigrationOptions>()) {}

TDataMigrationService::TDataMigrationService(std::unique_ptr<TDataMigrationOptions> AOptions)
    : FOptions(std::move(AOptions))
{
}

TDataMigrationService::~TDataMigrationService() = default;

void TDataMigrationService::SetSource(QObject *AValue)
{
    CheckClass(AValue, SourceClass(), "source");
    // Assigned only after the check, so a refused object leaves the former source in place. The
    // pointer is not owned.
    FSource = AValue;
}

void TDataMigrationService::SetDest(QObject *AValue)
{
    CheckClass(AValue, DestClass(), "destination");
    FDest = AValue;
}

void TDataMigrationService::InitSkipped(int ACount)
{
    FSkipped.assign(size_t(std::max(ACount, 0)), false);
    FSkippedNames.clear();
    FNotCarriedNames.clear();
    FTableRows.clear();
}

// Sets the same flag as MarkSkipped but keeps the name in a separate list, so SkippedCount leaves
// refusals out. A name repeated in another case is listed once, while each call still logs its
// reason.
void TDataMigrationService::NotCarried(int AIndex, const QString &AName, const QString &AWhy)
{
    if (AIndex >= 0 && size_t(AIndex) < FSkipped.size()) {
        FSkipped[size_t(AIndex)] = true;
    }
    if (!FNotCarriedNames.contains(AName, Qt::CaseInsensitive)) {
        FNotCarriedNames.append(AName);
    }
    DoLog(QStringLiteral("Not carried: %1: %2").arg(AName, AWhy));
}

TDataMigrationService::TRowsHeld TDataMigrationService::ReadRowsHeld(TDLSQLiteDatabase &ADest, const QString &ASchema,
                                                                     const QString &ATable)
{
    const QString schema = QuoteIdentifierAlways(SchemaOrMain(ASchema));
    // In the sqlite_master query the name is a string value, not an identifier, so its single
    // quotes are doubled: O'Hara becomes 'O''Hara'. The copy is needed because replace changes the
    // string in place.
    const QString literal =
        QLatin1Char('\'') + QString(ATable).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    TRowsHeld held;
    try {
        held.Exists = ADest.QuerySingleValue(QStringLiteral("select count(*) from %1.sqlite_master where type = "
                                                            "'table' and name = %2 collate nocase")
                                                 .arg(schema, literal)) != QLatin1String("0");
        // Counting rows of a table that is not there would raise and lose the answer that it is
        // missing.
        if (held.Exists) {
            bool converts = false;
            held.Rows = ADest
                            .QuerySingleValue(
                                QStringLiteral("select count(*) from %1.%2").arg(schema, QuoteIdentifierAlways(ATable)))
                            .toLongLong(&converts);
            if (!converts) {
                return {};
            }
        }
    } catch (const std::exception &) {
        // A file that cannot be read now (a lock, a full disk): the copy's own count stands.
        return {};
    }
    // Set last, so the early returns report nothing known. A missing table still ends as Known
    // with Exists false, which LogKeptRows lists as not in the destination.
    held.Known = true;
    return held;
}

void TDataMigrationService::NoteRowsStarted(const QString &AName, const QString &ASchema, const QString &ATable,
                                            std::int64_t ATotal)
{
    // RowsHeld is read here as the baseline to subtract later, so call this before the table's
    // first row is written. Progress and completion reach only the newest account, so tables must
    // be copied one after another.
    FTableRows.push_back({AName, ASchema, ATable, 0, ATotal, false, RowsHeld(ASchema, ATable)});
}

void TDataMigrationService::NoteRowsWhole(const QString &ATableName)
{
    if (!FTableRows.empty() && FTableRows.back().Name == ATableName) {
        FTableRows.back().Whole = true;
    }
}

void TDataMigrationService::LogKeptRows(const QStringList &ATables)
{
    QStringList whole;
    QStringList partial;
    QStringList missing;
    QStringList notStarted;
    for (const QString &table : ATables) {
        // Searches from the end, so a table started more than once is judged by its latest
        // account.
        const auto found = std::find_if(FTableRows.rbegin(), FTableRows.rend(),
                                        [&](const TTableRows &ARows) { return ARows.Name == table; });
        if (found == FTableRows.rend()) {
            notStarted.append(table);
            continue;
        }
        // What the file holds now, less what the table held before its rows
        // were started: a rollback SQLite made, of a statement, of the
        // table's own step or of the whole transaction, shows here.
        std::int64_t held = found->Copied;
        bool isWhole = found->Whole;
        const TRowsHeld now = RowsHeld(found->Schema, found->Table);
        if (now.Known && !now.Exists) {
            missing.append(table);
            continue;
        }
        if (now.Known) {
            // With 100 rows before and 350 now, 250 count as copied. An unknown baseline subtracts
            // nothing, and a table that shrank below its baseline gives 0 instead of a negative
            // count.
            held = std::max<std::int64_t>(0, now.Rows - (found->Before.Known ? found->Before.Rows : 0));
            // A known total decides alone: 250 held of 400 is partial even if the copy was marked
            // whole, as after a rollback. Without a total, the table must have been marked whole
            // and still hold as many rows as were copied.
            isWhole = found->Total >= 0 ? held == found->Total : isWhole && held == found->Copied;
        }
        if (isWhole) {
            whole.append(table);
        } else {
            // The total is shown only when it can be right: 250 of 400 gives "T (250 of 400
            // rows)", while an unknown total of -1 with 12 held gives "T (12 rows)".
            partial.append(found->Total >= held ? QStringLiteral("%1 (%2 of %3 rows)")
                                                      .arg(table, QString::number(held), QString::number(found->Total))
                                                : QStringLiteral("%1 (%2 rows)").arg(table, QString::number(held)));
        }
    }
    if (!whole.isEmpty()) {
        DoLog(QStringLiteral("Tables the destination holds whole: ") + whole.join(QStringLiteral(", ")));
    }
    if (!partial.isEmpty()) {
        DoLog(QStringLiteral("Tables the destination holds in part: ") + partial.join(QStringLiteral(", ")));
    }
    if (!missing.isEmpty()) {
        DoLog(QStringLiteral("Tables that are not in the destination: ") + missing.join(QStringLiteral(", ")));
    }
    if (!notStarted.isEmpty()) {
        DoLog(QStringLiteral("Tables whose rows were not started: ") + notStarted.join(QStringLiteral(", ")));
    }
}

void TDataMigrationService::LogKeptWork(TDLSQLiteDatabase &ADest, bool AOuterTransaction, bool AFailed,
                                        const QString &AWhat, const QStringList &ATables)
{
    const QString when = AFailed ? QStringLiteral("the failure") : QStringLiteral("the stop");
    // Tested first because a connection outside a transaction means two things: if the run began
    // inside one, SQLite has dropped it with the earlier changes; if not, the work stays in the
    // database.
    if (AOuterTransaction && !ADest.InTransaction()) {
        // A full disk, an I/O error or an interrupted write ends the transaction the run was in.
        DoLog(QStringLiteral("SQLite rolled back the destination's whole transaction, with the changes made in it "
                             "before the transfer: nothing %1 before %2 stays either.")
                  .arg(AWhat, when));
    } else if (ADest.InTransaction()) {
        DoLog(QStringLiteral("What was %1 before %2 stays in the destination's open transaction, not yet committed.")
                  .arg(AWhat, when));
    } else {
        DoLog(QStringLiteral("What was %1 before %2 stays in the destination.").arg(AWhat, when));
    }
    LogKeptRows(ATables);
}

// An index outside the list, such as -1, records the name without flagging an object.
void TDataMigrationService::MarkSkipped(int AIndex, const QString &AName)
{
    if (AIndex >= 0 && size_t(AIndex) < FSkipped.size()) {
        FSkipped[size_t(AIndex)] = true;
    }
    if (!FSkippedNames.contains(AName, Qt::CaseInsensitive)) {
        FSkippedNames.append(AName);
    }
}

bool TDataMigrationService::IsSkipped(int AIndex) const
{
    return AIndex >= 0 && size_t(AIndex) < FSkipped.size() && FSkipped[size_t(AIndex)];
}

QString TDataMigrationService::SkippedNamesText() const
{
    return OneLine(FSkippedNames);
}

void TDataMigrationService::LogSkippedSummary()
{
    // The count is of distinct names without regard to case, so an object that fails in several
    // passes counts once.
    if (SkippedCount() > 0) {
        DoLog(QString());
        DoLog(QStringLiteral("%1 %2: %3")
                  .arg(QString::number(SkippedCount()), QStringLiteral("object(s) skipped after errors"),
                       SkippedNamesText()));
    }
    if (!FNotCarriedNames.isEmpty()) {
        DoLog(QString());
        // The number is filled in first and the names last, so a "%1" inside an object name is not
        // taken for a placeholder.
        DoLog(
            QStringLiteral("%1 object(s) not carried: %2").arg(FNotCarriedNames.size()).arg(OneLine(FNotCarriedNames)));
    }
}

// False means the error was not absorbed and nothing was recorded; RunObjectSteps then rethrows
// it.
bool TDataMigrationService::HandleObjectError(int AIndex, const QString &AObjectName, const QString &AMessage)
{
    if (!FOptions->ContinueOnError()) {
        return false;
    }
    MarkSkipped(AIndex, AObjectName);
    DoLog(QStringLiteral("Skipped") + QLatin1Char(' ') + AObjectName + QStringLiteral(": ") + AMessage);
    return true;
}

void TDataMigrationService::RunObjectSteps(int AIndex, const QObject *AObject, const std::function<void()> &ASteps)
{
    // Outside the try, so an exception from BeginObject goes straight to the caller without a
    // matching EndObject.
    BeginObject();
    try {
        ASteps();
    } catch (const ENotCarried &refusal) {
        // A refusal is raised before anything was written, so the object closes as a success with
        // nothing to undo. This path does not consult ContinueOnError.
        EndObject(false);
        NotCarried(AIndex, TransferObjectName(AObject), refusal.Message());
        return;
    } catch (const std::exception &error) {
        EndObject(true);
        // EndObject(true) has to run first, since CanSkipFailedObject asks whether the undo
        // worked. When it did not, the short circuit keeps the object from being marked skipped,
        // and the original exception goes on.
        if (!CanSkipFailedObject() || !HandleObjectError(AIndex, TransferObjectName(AObject), ErrorMessage(error))) {
            throw;
        }
        return;
    }
    // Kept out of the try, so an exception raised while closing reaches the caller and does not
    // trigger a second EndObject for the same object.
    EndObject(false);
}

QString TDataMigrationService::ErrorMessage(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// With no handler bound, AAborted keeps the value the caller passed in.
void TDataMigrationService::DoCheckAbort(bool &AAborted)
{
    if (OnCheckAbort) {
        OnCheckAbort(this, AAborted);
    }
}

void TDataMigrationService::DoLog(const QString &AMessage)
{
    if (OnLog) {
        OnLog(this, AMessage);
    }
}

void TDataMigrationService::DoTransferComplete()
{
    if (OnTransferComplete) {
        OnTransferComplete(this);
    }
}

void TDataMigrationService::DoTransferError(const QString &AMessage)
{
    if (OnTransferError) {
        OnTransferError(this, AMessage);
    }
}

void TDataMigrationService::DoProgress(int APosition, int AMax)
{
    if (OnProgress) {
        OnProgress(this, APosition, AMax);
    }
}

void TDataMigrationService::DoTableProgress(const QString &ATableName, std::int64_t ARecords, std::int64_t ATotal)
{
    if (!FTableRows.empty() && FTableRows.back().Name == ATableName) {
        // The last report of a stopped copy may give the rows copied as its total.
        FTableRows.back().Copied = ARecords;
        // The larger total wins: after 400 was announced, a final report of 250 rows with a total
        // of 250 leaves 400, and the table still shows as partial.
        FTableRows.back().Total = std::max(FTableRows.back().Total, ATotal);
    }
    if (OnTableProgress) {
        OnTableProgress(this, ATableName, ARecords, ATotal);
    }
}

const QMetaObject *TBaseDatabaseToSQLite::SourceClass() const
{
    return &TBaseDatabase::staticMetaObject;
}

const QMetaObject *TBaseDatabaseToSQLite::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

void RegisterDataMigrationService(const TDataMigrationServiceClass &AClass)
{
    // The name check comes before the pair check, so registering the same services again is
    // harmless; otherwise the second pass would find its own entry at distance 0 and raise.
    for (const TDataMigrationServiceClass &registered : Registry()) {
        if (registered.ClassName == AClass.ClassName) {
            return;
        }
    }
    const TDataMigrationServiceClass *best = nullptr;
    int distance = -1;
    // Distance 0 means both classes match exactly. A service with null classes is never found
    // here, so it cannot conflict.
    if (FindDataMigrationService(AClass.SourceClass, AClass.DestClass, best, distance) && distance == 0) {
        throw ECustomException(QStringLiteral("Data migration Service already registered"));
    }
    Registry().push_back(AClass);
}

bool FindDataMigrationService(const QMetaObject *ASourceClass, const QMetaObject *ADestClass,
                              const TDataMigrationServiceClass *&ABest, int &ADistance)
{
    ABest = nullptr;
    ADistance = -1;
    for (const TDataMigrationServiceClass &registered : Registry()) {
        if (registered.SourceClass == nullptr || registered.DestClass == nullptr) {
            continue;
        }
        const int source = DataMigration::ClassDistance(ASourceClass, registered.SourceClass);
        const int dest = DataMigration::ClassDistance(ADestClass, registered.DestClass);
        if (source < 0 || dest < 0) {
            continue;
        }
        // Strictly less, so the earlier registration wins a tie. A match one step up on the source
        // and exact on the destination scores 1 and beats one that scores 0 + 2.
        if (ABest == nullptr || source + dest < ADistance) {
            // Points into the registry's vector, so a later registration or
            // ClearRegisteredServices can leave it dangling; use it at once or copy the entry.
            ABest = &registered;
            ADistance = source + dest;
        }
    }
    return ABest != nullptr;
}

namespace DataMigration {

// Returns 0 for the class itself and 1 for its direct parent. A null AClass gives -1.
int ClassDistance(const QMetaObject *AClass, const QMetaObject *AAncestor)
{
    int steps = 0;
    for (const QMetaObject *meta = AClass; meta; meta = meta->superClass(), ++steps) {
        if (meta == AAncestor) {
            return steps;
        }
    }
    return -1;
}

void RegisterServices()
{
    // Of builds a temporary instance to read its two classes, so the constructor of each service
    // listed here runs during registration.
    RegisterDataMigrationService(
        TDataMigrationServiceClass::Of<TDataMigrationService>(QStringLiteral("TDataMigrationService")));
    RegisterDataMigrationService(
        TDataMigrationServiceClass::Of<TSQLiteToSQLiteDb>(QStringLiteral("TSQLiteToSQLiteDb")));
    RegisterDataMigrationService(
        TDataMigrationServiceClass::Of<TBaseDatabaseToSQLite>(QStringLiteral("TBaseDatabaseToSQLite")));
    RegisterDataMigrationService(
        TDataMigrationServiceClass::Of<TSQLiteToSQLiteScript>(QStringLiteral("TSQLiteToSQLiteScript")));
    ObjectCopyService::Register();
    ScriptTransferService::Register();
    OdbcImportService::Register();
    DataTransferWizard::Register();
}

void ClearRegisteredServices()
{
    Registry().clear();
}

const std::vector<TDataMigrationServiceClass> &RegisteredServices()
{
    return Registry();
}

} // namespace DataMigration

void TObjectSavepoint::Begin(bool AContinueOnError, const TExecute &AExecute)
{
    if (AContinueOnError) {
        // Outside a transaction SQLite's SAVEPOINT opens one itself, and releasing that outermost
        // savepoint commits it. End must get the same AContinueOnError, or the savepoint stays
        // open.
        AExecute(GetSavepointSQL(ObjectSavepointName));
    }
}

void TObjectSavepoint::End(TDLSQLiteDatabase &ADest, bool AContinueOnError, bool AFailed, bool AStopped,
                           const TExecute &AExecute)
{
    if (!AContinueOnError) {
        return;
    }
    // Releasing a savepoint that is gone is an SQL error, so the connection is asked first.
    const bool there = ADest.InTransaction() && ADest.Savepoints().Names().contains(ObjectSavepointName);
    if (!AFailed) {
        if (there) {
            AExecute(GetReleaseSQL(ObjectSavepointName));
        } else if (!AStopped) {
            // Without a stop request, a vanished savepoint means the object's steps ran partly
            // outside it, so success cannot be claimed. After a stop the loss is expected and
            // passes quietly.
            throw ECustomException(QStringLiteral("The destination's transaction ended during the transfer of an "
                                                  "object; what was written after that point is not covered by it."));
        }
        return;
    }
    // Some failures (a full disk, an I/O error) make SQLite roll back the
    // whole transaction: then there is no object savepoint to return to,
    // later objects would run outside any transaction, and the transfer ends.
    FUndone = there;
    if (!FUndone) {
        return;
    }
    try {
        AExecute(GetRollbackToSQL(ObjectSavepointName));
        // ROLLBACK TO undoes the work but leaves the savepoint on the stack; without the release,
        // the next object's savepoint of the same name would nest inside it.
        AExecute(GetReleaseSQL(ObjectSavepointName));
    } catch (...) {
        // The new error is swallowed so that the failure that led here remains the one reported;
        // Undone then answers false.
        FUndone = false;
    }
}
