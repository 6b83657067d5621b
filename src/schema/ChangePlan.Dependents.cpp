// SPDX-License-Identifier: GPL-3.0-or-later
// What the views and triggers of a connection are and do, as the apply
// protocol's checks read them before and after a change: which compile, what
// each reads and writes, and the table a trigger fires on.
#include "schema/ChangePlan.Private.h"

#include "schema/Korrin.SQLite3.Dependencies.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include <algorithm>

namespace {

// A keyword matches only as an unflagged ttUnknown token, so one marked FIsIdent is passed over
// even when it spells the same word. An index outside the token list gives false rather than an
// access past the end.
bool IsWord(TTokenizer &ATokens, int AIndex, QLatin1String AWord)
{
    if (AIndex < 0 || AIndex >= ATokens.TokenCount()) {
        return false;
    }
    const TToken *token = ATokens.Tokens(AIndex);
    return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent &&
           token->FValue.compare(AWord, Qt::CaseInsensitive) == 0;
}

// Schema and name are folded and the kind is taken as it stands: view, Main and Orders give
// "view:main.orders".
QString DependentKey(const QString &AKind, const QString &ASchema, const QString &AName)
{
    return AKind + u':' + ChangePlan::Fold(ASchema) + u'.' + ChangePlan::Fold(AName);
}

// Whether ASchema holds a table or view of that name.
bool HasTableOrView(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AName)
{
    // The count comes back as text, hence the comparison with "0". NOCASE folds ASCII letters
    // only, the same rule as Fold, so the query and the in-memory comparisons agree on what one
    // name is.
    return ADatabase.QuerySingleValue(QStringLiteral("SELECT count(*) FROM %1 WHERE type IN ('table', 'view') AND "
                                                     "name = %2 COLLATE NOCASE")
                                          .arg(ChangePlan::SchemaTable(ASchema), Literals::QuoteTextLiteral(AName))) !=
           QLatin1String("0");
}

} // namespace

namespace ChangePlan {

// ASCII letters folded, as the library compares names.
QString Fold(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        // QString::toLower would also turn É into é, two letters that SQLite keeps apart in names,
        // so only A to Z are touched. The offset is 32: 'A' is 65 and becomes 97, 'a'.
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return result;
}

bool SameName(const QString &ALeft, const QString &ARight)
{
    return Fold(ALeft) == Fold(ARight);
}

// Built from names alone, not from any address or row, so an object that keeps its name has the
// same key in a probe made before a change and in one made after it.
QString TDependentObject::Key() const
{
    return DependentKey(Kind, Schema, Name);
}

// Takes a snapshot: FObjects is filled here from each schema, and the other methods work from that
// list. Objects created or dropped later are not noticed, so the state after a change needs a new
// probe.
TDependentProbe::TDependentProbe(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
{
    QStringList schemas;
    // Column 1 of database_list is the schema name; column 0 is its sequence number.
    FDatabase.QueryValueList(QStringLiteral("PRAGMA database_list"), schemas, 1);
    for (const QString &schema : schemas) {
        List(schema);
    }
}

// Finds what no longer compiles by preparing statements without stepping them, so no data changes.
// A view is tested by selecting from it. A trigger cannot be compiled alone, so a statement that
// would fire it is prepared, which makes SQLite compile the trigger's body too. The result maps
// Key() to the name, kind and error.
QHash<QString, TDependent> TDependentProbe::Broken()
{
    QHash<QString, TDependent> broken;
    for (const TDependentObject &object : FObjects) {
        if (object.Kind != QLatin1String("view")) {
            continue;
        }
        const QString error =
            Compile(QStringLiteral("SELECT * FROM ") + ChangePlan::QualifiedName(object.Schema, object.Name));
        if (!error.isEmpty()) {
            broken.insert(object.Key(), {object.Name, object.Kind, error});
        }
    }
    for (const auto &[target, triggers] : Targets()) {
        for (const QString &event : {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            // Only whether this list is empty matters. With no trigger for the event, the
            // statement would say nothing about a trigger and is not compiled.
            QStringList firing;
            for (const TDependentObject *trigger : triggers) {
                if (trigger->Event == event) {
                    firing << trigger->Key();
                }
            }
            if (firing.isEmpty()) {
                continue;
            }
            // Any trigger of the group will do, since they share one target. Passing no column
            // list makes the UPDATE set each column table_info lists, so UPDATE OF triggers on
            // those columns are compiled as well.
            const QString probe = Probe(*triggers.first(), event, nullptr);
            // An empty probe means there was no column to set; it counts as no error.
            const QString error = probe.isEmpty() ? QString() : Compile(probe);
            if (error.isEmpty()) {
                continue;
            }
            // The error belongs to the whole statement and does not tell which trigger caused it.
            // With two INSERT triggers on one table, of which one reads a missing table, both are
            // entered with the same text.
            for (const TDependentObject *trigger : triggers) {
                if (trigger->Event == event) {
                    broken.insert(trigger->Key(), {trigger->Name, trigger->Kind, error});
                }
            }
        }
    }
    return broken;
}

// Gives, per object key, the sorted "read|schema|table|column" and "write|..." entries, folded so
// that two results can be compared as text. AColumns, when given, limits the UPDATE probe on the
// named table to those columns. A view that cannot be scanned has no entry, and without a working
// scanner the whole result is empty.
QHash<QString, QStringList> TDependentProbe::Uses(const QString &ATableSchema, const QString &ATable,
                                                  const QStringList *AColumns)
{
    QHash<QString, QStringList> uses;
    TSQLiteDependencyScanner scanner(&FDatabase);
    if (!scanner.Available()) {
        return uses;
    }
    // One scan can report on several objects, as when a statement fires several triggers. Context
    // tells them apart, and entries from another object's body are skipped.
    const auto collect = [this, &scanner](QStringList &AEntries, const QString &AContext) {
        for (int i = 0; i < scanner.Count(); ++i) {
            const TSQLiteDependency &entry = scanner.Items(i);
            if ((entry.Kind != TSQLiteDependencyKind::dkRead && entry.Kind != TSQLiteDependencyKind::dkWrite) ||
                !SameName(entry.Context, AContext)) {
                continue;
            }
            const QString kind =
                entry.Kind == TSQLiteDependencyKind::dkRead ? QStringLiteral("read|") : QStringLiteral("write|");
            AEntries << Fold(kind + entry.Schema + u'|' + entry.Name + u'|' + entry.Detail);
            // Reading a view's column also counts as reading the table column behind it. If column
            // a of view v comes from main.t.x, the list gets both "read|main|v|a" and
            // "read|main|t|x". An empty Detail names no column to trace.
            if (entry.Kind == TSQLiteDependencyKind::dkRead && !entry.Detail.isEmpty() &&
                IsView(entry.Schema, entry.Name)) {
                // One column is selected, so at most one origin comes back; value(0) yields an
                // empty string when the list is empty.
                const QString origin = Origin(QStringLiteral("SELECT %1 FROM %2")
                                                  .arg(ChangePlan::QuoteName(entry.Detail),
                                                       ChangePlan::QualifiedName(entry.Schema, entry.Name)))
                                           .value(0);
                // "||" is an expression such as a + 1, which has no schema, table or column of its
                // own.
                if (!origin.isEmpty() && origin != QLatin1String("||")) {
                    AEntries << kind + origin;
                }
            }
        }
    };
    for (const TDependentObject &object : FObjects) {
        if (object.Kind == QLatin1String("view") && scanner.ScanView(object.Schema, object.Name)) {
            collect(uses[object.Key()], object.Name);
        }
    }
    for (const auto &[target, triggers] : Targets()) {
        const TDependentObject &first = *triggers.first();
        // The column limit holds for the table being changed only; triggers on other tables are
        // probed with their full column list.
        const bool changed = AColumns && SameName(first.TargetSchema, ATableSchema) && SameName(first.Target, ATable);
        for (const QString &event : {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            const QString probe = Probe(first, event, changed ? AColumns : nullptr);
            if (probe.isEmpty() || !scanner.ScanStatement(probe)) {
                continue;
            }
            // Triggers of the other events are visited too. Their names do not match the Context
            // of what was scanned, so they gain nothing from it, yet they do get an entry, perhaps
            // an empty one.
            for (const TDependentObject *trigger : triggers) {
                collect(uses[trigger->Key()], trigger->Name);
            }
        }
    }
    // A trigger's entries are gathered over up to three probes and can repeat; sorting makes the
    // lists independent of scan order.
    for (QStringList &entries : uses) {
        entries.sort();
        entries.removeDuplicates();
    }
    return uses;
}

// The pointer leads into FObjects and is good only while the probe lives; an unknown key gives
// null.
const TDependentObject *TDependentProbe::Find(const QString &AKey) const
{
    const auto found = std::find_if(FObjects.begin(), FObjects.end(),
                                    [&AKey](const TDependentObject &AObject) { return AObject.Key() == AKey; });
    return found == FObjects.end() ? nullptr : &*found;
}

void TDependentProbe::List(const QString &ASchema)
{
    const IRecordSetPtr rows = FDatabase.GetRecordSet(
        QStringLiteral("SELECT type, name, sql FROM %1 WHERE type IN ('view', 'trigger') ORDER BY type, name")
            .arg(ChangePlan::SchemaTable(ASchema)));
    for (int row = 0; row < rows->GetRecordCount(); ++row) {
        TDependentObject object;
        object.Kind = rows->GetValue(row, 0);
        object.Schema = ASchema;
        object.Name = rows->GetValue(row, 1);
        object.SQL = rows->GetValue(row, 2);
        if (object.Kind == QLatin1String("trigger")) {
            const QString sql = rows->GetValue(row, 2);
            // The order matters: TriggerTarget fills both target fields first, and Event is
            // assigned only if that succeeded. A trigger whose target or event cannot be
            // determined is left out of FObjects, so Broken and Uses do not cover it.
            if (!ChangePlan::TriggerTarget(FDatabase, ASchema, sql, object.TargetSchema, object.Target) ||
                (object.Event = TriggerEvent(sql)).isEmpty()) {
                continue;
            }
        }
        FObjects << object;
    }
}

bool TDependentProbe::IsView(const QString &ASchema, const QString &AName) const
{
    return std::any_of(FObjects.begin(), FObjects.end(), [&](const TDependentObject &AObject) {
        return AObject.Kind == QLatin1String("view") && SameName(AObject.Schema, ASchema) &&
               SameName(AObject.Name, AName);
    });
}

// Gives one folded "schema|table|column" text per result column, following views down to the real
// table. The statement is prepared but never stepped.
QStringList TDependentProbe::Origin(const QString &ASQL)
{
    TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
    // SQLite has these three functions only when built with column metadata, so the driver's
    // pointers can be null. Callers then get an empty list and go without origins.
    if (!driver.sqlite3_column_database_name || !driver.sqlite3_column_table_name ||
        !driver.sqlite3_column_origin_name) {
        return {};
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = ASQL.toUtf8();
    QStringList origins;
    // The length passed includes the terminating zero that QByteArray keeps after its data:
    // "SELECT 1" has 8 bytes and 9 are passed. SQLITE_OK with a null statement is what SQLite
    // returns for text holding no statement.
    if (driver.sqlite3_prepare_v2(FDatabase.Handle(), utf8.constData(), int(utf8.size()) + 1, &stmt, nullptr) ==
            SQLITE_OK &&
        stmt != nullptr) {
        const auto text = [](const char *AText) { return AText ? QString::fromUtf8(AText) : QString(); };
        for (int i = 0; i < driver.sqlite3_column_count(stmt); ++i) {
            // SQLite returns null for an expression, which becomes three empty parts. The texts
            // are copied here because the library's pointers die with the statement.
            origins << Fold(text(driver.sqlite3_column_database_name(stmt, i)) + u'|' +
                            text(driver.sqlite3_column_table_name(stmt, i)) + u'|' +
                            text(driver.sqlite3_column_origin_name(stmt, i)));
        }
    }
    if (stmt) {
        driver.sqlite3_finalize(stmt);
    }
    return origins;
}

// Groups the triggers by the table or view they fire on. A group comes into being with its first
// trigger, so callers may use first() unchecked. The pointers refer to FObjects and must not
// outlive it.
std::map<QString, QList<const TDependentObject *>> TDependentProbe::Targets() const
{
    std::map<QString, QList<const TDependentObject *>> targets;
    for (const TDependentObject &object : FObjects) {
        if (object.Kind == QLatin1String("trigger")) {
            // The \x01 keeps the two names apart: with a dot, schema "a.b" and table "c" would
            // share a key with schema "a" and table "b.c".
            targets[Fold(object.TargetSchema) + u'\x01' + Fold(object.Target)] << &object;
        }
    }
    return targets;
}

// Builds a statement that fires the target's triggers for one event, meant for compiling only: the
// DELETE has no WHERE and would empty the table if it were run.
QString TDependentProbe::Probe(const TDependentObject &AObject, const QString &AEvent, const QStringList *AColumns)
{
    const QString object = ChangePlan::QualifiedName(AObject.TargetSchema, AObject.Target);
    if (AEvent == QLatin1String("INSERT")) {
        return QStringLiteral("INSERT INTO ") + object + QStringLiteral(" DEFAULT VALUES");
    }
    if (AEvent == QLatin1String("DELETE")) {
        return QStringLiteral("DELETE FROM ") + object;
    }
    QStringList columns;
    FDatabase.QueryValueList(
        QStringLiteral("PRAGMA %1.table_info(%2)")
            .arg(ChangePlan::QuoteName(AObject.TargetSchema), ChangePlan::QuoteName(AObject.Target)),
        columns, 1);
    QStringList assignments;
    for (const QString &column : columns) {
        // With columns a, b, c and AColumns holding A and c, the statement sets a = a and c = c. A
        // name in AColumns that the table lacks is ignored, so it cannot make the probe fail.
        if (!AColumns || std::any_of(AColumns->begin(), AColumns->end(),
                                     [&column](const QString &AKept) { return SameName(AKept, column); })) {
            assignments << ChangePlan::QuoteName(column) + QStringLiteral(" = ") + ChangePlan::QuoteName(column);
        }
    }
    // An UPDATE without assignments would be a syntax error, so empty text tells the callers there
    // is nothing to probe.
    return assignments.isEmpty()
               ? QString()
               : QStringLiteral("UPDATE ") + object + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
}

// Returns empty text when the statement compiles, otherwise the library's message.
QString TDependentProbe::Compile(const QString &ASQL)
{
    TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = ASQL.toUtf8();
    const int result =
        driver.sqlite3_prepare_v2(FDatabase.Handle(), utf8.constData(), int(utf8.size()) + 1, &stmt, nullptr);
    QString error;
    if (result != SQLITE_OK) {
        // The message is fetched before the finalize below, since a later call on the same
        // connection can replace it.
        error = driver.sqlite3drv_get_error_msg(FDatabase.Handle(), result);
    }
    if (stmt) {
        driver.sqlite3_finalize(stmt);
    }
    return error;
}

QString TDependentProbe::TriggerEvent(const QString &ASQL)
{
    TTokenizer tokens;
    tokens.SetText(ASQL);
    bool isTable = false;
    const int at = FindCreateNameToken(tokens, isTable);
    // The scan starts after the first token and stops before the index found, so an index of 1 or
    // less gives empty text and List drops the trigger. The first event word met decides.
    for (int i = 1; i < at; ++i) {
        for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
            if (IsWord(tokens, i, QLatin1String(event))) {
                // The spelling comes from the list above, not from the SQL, so a trigger written
                // with "insert" still yields "INSERT" and callers can compare with ==.
                return QLatin1String(event);
            }
        }
    }
    return QString();
}

// Whether a view can read AColumn only as one of the columns a "*" stands
// for (its own, a sub-query's or a view's it reads): its text names the column
// nowhere, joins nothing NATURALly and orders or groups by no position. A
// column dropped from under it then only leaves what the "*" stands for, as
// the library's own DROP COLUMN leaves such a view.
bool ReadsOnlyThroughStar(const QString &ASQL, const QString &AColumn)
{
    if (MentionsIdentifier(ASQL, AColumn)) {
        return false;
    }
    TTokenizer tokens;
    tokens.SetText(ASQL);
    for (int i = 0; i < tokens.TokenCount(); ++i) {
        // Neither form names the column, yet both depend on it. A NATURAL join matches whatever
        // names the two sides share. In SELECT * FROM t ORDER BY 2 over a, b, c, the 2 means b,
        // but after a is dropped it means c.
        if (IsWord(tokens, i, QLatin1String("NATURAL")) ||
            (IsWord(tokens, i, QLatin1String("BY")) && i + 1 < tokens.TokenCount() &&
             tokens.Tokens(i + 1)->FTokenType == TTokenType::ttNumber)) {
            return false;
        }
    }
    return true;
}

// What a view or trigger reads and writes, as the library resolves it now:
// "read|schema|table|column" and "write|..." entries, sorted. A view counts
// everything its query pulls in; a trigger only what it does itself.
QStringList ReadSet(TDLSQLiteDatabase &ADatabase, const TChangeObject &AObject)
{
    TSQLiteDependencyScanner scanner(&ADatabase);
    const bool view = AObject.Kind == QLatin1String("view");
    // A view is scanned by itself, while triggers are scanned for the whole table at once, which
    // is why the loop below filters by name for triggers only.
    const bool scanned = view ? scanner.ScanView(AObject.Schema, AObject.Name)
                              : scanner.ScanTriggersOf(AObject.TableSchema, AObject.Table);
    if (!scanned) {
        // A failed scan is returned as an entry of its own, so it differs from any set of reads
        // and writes and is not mistaken for an object that uses nothing.
        return {QStringLiteral("error|") + scanner.ErrorMessage()};
    }
    QStringList entries;
    for (int i = 0; i < scanner.Count(); ++i) {
        const TSQLiteDependency &entry = scanner.Items(i);
        if (entry.Kind != TSQLiteDependencyKind::dkRead && entry.Kind != TSQLiteDependencyKind::dkWrite) {
            continue;
        }
        if (!view && entry.Context.compare(AObject.Name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Names keep the scanner's spelling here, unlike the folded entries of Uses, so the two
        // kinds of list should not be compared with each other.
        entries << (entry.Kind == TSQLiteDependencyKind::dkRead ? QStringLiteral("read|") : QStringLiteral("write|")) +
                       entry.Schema + u'|' + entry.Name + u'|' + entry.Detail;
    }
    entries.sort();
    entries.removeDuplicates();
    return entries;
}

// Not interchangeable with TDependentObject::Key(), which joins its parts with ':' and '.' instead
// of \x01.
QString ObjectKey(const TChangeObject &AObject)
{
    return AObject.Kind + u'\x01' + AObject.Schema.toLower() + u'\x01' + AObject.Name.toLower();
}

} // namespace ChangePlan

// ---------------------------------------------------------------------------
// Dependents

QStringList ChangePlan::BrokenDependents(TDLSQLiteDatabase &ADatabase)
{
    QStringList names;
    // The probe is a temporary that is gone before the loop body runs; the loop holds the returned
    // hash, whose entries are values and do not point into it.
    for (const TDependent &dependent : TDependentProbe(ADatabase).Broken()) {
        names << dependent.Kind + u' ' + dependent.Name;
    }
    // QHash has no fixed order, so sorting is what makes two calls comparable.
    names.sort();
    return names;
}

// Finds the schema and table a trigger fires on. ATargetSchema is empty whenever the result is
// false, but ATable may already be filled then.
bool ChangePlan::TriggerTarget(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ASQL,
                               QString &ATargetSchema, QString &ATable)
{
    QString qualifier;
    ATargetSchema.clear();
    if (!ReadTriggerTarget(ASQL, qualifier, ATable)) {
        return false;
    }
    // Outside temp, a trigger can only belong to a table of its own schema, so that schema is the
    // answer without any lookup. Only a temp trigger can fire on a table elsewhere.
    if (!SameName(ASchema, QStringLiteral("temp"))) {
        ATargetSchema = ASchema;
        return true;
    }
    QStringList schemas;
    ADatabase.QueryValueList(QStringLiteral("PRAGMA database_list"), schemas, 1);
    const auto isTemp = [](const QString &AName) { return SameName(AName, QStringLiteral("temp")); };
    QStringList candidates;
    if (!qualifier.isEmpty()) {
        // A qualifier that names no open schema leaves the candidates empty and the result false,
        // without querying a schema that is not there.
        if (std::any_of(schemas.begin(), schemas.end(),
                        [&qualifier](const QString &AName) { return SameName(AName, qualifier); })) {
            candidates << qualifier;
        }
    } else {
        // The library looks in temp first, then main, then the attached schemas.
        candidates = schemas;
        candidates.removeIf(isTemp);
        // database_list puts temp after main, and omits it until it has been used. Removing and
        // prepending it turns main, temp, aux into temp, main, aux.
        candidates.prepend(QStringLiteral("temp"));
    }
    // The first schema holding the name wins: with t in both main and aux, a temp trigger on plain
    // t resolves to main.
    for (const QString &candidate : candidates) {
        if (HasTableOrView(ADatabase, candidate, ATable)) {
            ATargetSchema = candidate;
            return true;
        }
    }
    return false;
}
