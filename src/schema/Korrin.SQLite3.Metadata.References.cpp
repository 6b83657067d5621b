// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model of an open database: the references between its objects,
// worked out again after a refresh for what changed, the DDL script of the
// whole schema, and lookups by name and by foreign key.
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.DDLCache.h"
#include "schema/Korrin.System.StringBuilder.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "system/Korrin.UI.Progress.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// SQLite keeps a temporary object's CREATE text without TEMP: as it stands the
// script would make the object in the main database.
QString Temporary(const QString &ASQL, bool ATemporary)
{
    // The match takes in the blanks after CREATE, so capturedEnd() is where the next word starts:
    // "CREATE TABLE t(a)" is cut after seven characters and becomes "CREATE TEMP TABLE t(a)".
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = create.match(ASQL);
    // Text that does not begin with CREATE, an empty one included, goes back unchanged even for a
    // temporary object.
    if (!ATemporary || !match.hasMatch()) {
        return ASQL;
    }
    return ASQL.left(match.capturedEnd()) + QStringLiteral("TEMP ") + ASQL.mid(match.capturedEnd());
}

// The casts are tried in turn, and an object of none of these kinds gives an empty string. TEMP is
// put back only for tables, views and triggers, the kinds whose CREATE statement accepts it.
QString SQLOf(const QObject *AObject)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AObject)) {
        return Temporary(table->SQL(), table->IsTemporary());
    }
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(AObject)) {
        return Temporary(view->SQL(), view->IsTemporary());
    }
    if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject)) {
        return virtualTable->SQL();
    }
    if (const auto *index = qobject_cast<const TBaseIndexInfo *>(AObject)) {
        // SQLite has no CREATE TEMP INDEX: an index without a schema name goes where its table is,
        // so its text is used as it stands.
        return index->SQL();
    }
    if (const auto *trigger = qobject_cast<const TBaseTriggerInfo *>(AObject)) {
        return Temporary(trigger->SQL(), trigger->IsTemporary());
    }
    return {};
}

// Raw names as SQLite looks them up: ASCII letters folded, nothing unquoted.
bool SameRawName(QStringView A, QStringView B)
{
    // Equal lengths also keep B[i] in range in the loop below.
    if (A.size() != B.size()) {
        return false;
    }
    // Only A to Z are folded, one code unit at a time: "Ab" equals "aB", while an accented capital
    // differs from its small letter.
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a >= 'A' && a <= 'Z') {
            a += 'a' - 'A';
        }
        if (b >= 'A' && b <= 'Z') {
            b += 'a' - 'A';
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// An empty schema counts as main on either side, so an empty name matches "MAIN" and also another
// empty name.
bool SameSchema(const QString &A, const QString &B)
{
    static const QString main = QStringLiteral("main");
    return SameRawName(A.isEmpty() ? main : A, B.isEmpty() ? main : B);
}

// The names a refresh added or deleted, as (schema, name).
using TNameList = QList<QPair<QString, QString>>;

// This is a linear search for each name asked about. RefreshReferences fills the list only when
// there are at most 64 changes, which keeps it short.
bool Names(const TNameList &ANames, const QString &ASchema, const QString &AName)
{
    return std::any_of(ANames.begin(), ANames.end(), [&](const QPair<QString, QString> &AEntry) {
        return SameRawName(AEntry.second, AName) && SameSchema(AEntry.first, ASchema);
    });
}

} // namespace

QStringList TDLSQLiteMetadata::ForeignParentNames(const TBaseTableInfo &ATable) const
{
    const auto &table = static_cast<const TSQLiteTableInfo &>(ATable);
    // Asking the foreign keys would make the lists of a table nobody looked into.
    if (table.IsLoadPending()) {
        // A table with no entry gives an empty list. The names may repeat when several keys point
        // at one parent; TableReferences drops the duplicates.
        return FForeignParents.value(&ATable);
    }
    QStringList parents;
    for (const TSQLiteForeignKeyInfo *key : table.ForeignKeys()) {
        parents << key->ParentTableName();
    }
    return parents;
}

// The distinct parent names are resolved in the child's own schema. A parent that does not exist
// is left out, and gets its reference once a refresh reports its name as added.
QList<TCloneableItem *> TDLSQLiteMetadata::TableReferences(const TBaseTableInfo &ATable) const
{
    QStringList parents;
    for (const QString &parent : ForeignParentNames(ATable)) {
        if (!ListContainsIdentifier(parents, parent)) {
            parents << parent;
        }
    }
    // A fixed order matters because RefreshReferences compares old and new references position by
    // position; the same parents in another order would count as a change.
    parents.sort(Qt::CaseInsensitive);
    QList<TCloneableItem *> references;
    for (const QString &parent : std::as_const(parents)) {
        if (TBaseTableInfo *found = FindTable(ATable.SchemaName(), parent)) {
            references << found;
        }
    }
    return references;
}

// The parsed names are kept for each view, but they are resolved to objects on each call, because
// tables and views can come and go while the query text stays the same.
QList<TCloneableItem *> TDLSQLiteMetadata::ViewReferences(TBaseViewInfo &AView)
{
    const auto *sqliteView = static_cast<TSQLiteViewInfo *>(&AView);
    // A view's tables are parsed again only when its query changed.
    TViewTables &entry = FViewTables[&AView];
    // Parsed is tested as well as the text, so that an entry just made by operator[] is filled
    // even if its query compares equal to the view's.
    if (!entry.Parsed || entry.Query != sqliteView->AsClause()) {
        entry.Query = sqliteView->AsClause();
        entry.Parsed = true;
        entry.Names.clear();
        QStringList names;
        TSQLiteParser::GetParser(entry.Query)->GetTableNames(names);
        QStringList unique;
        for (const QString &name : std::as_const(names)) {
            if (!unique.contains(name, Qt::CaseInsensitive)) {
                unique << name;
            }
        }
        unique.sort(Qt::CaseInsensitive);
        for (const QString &name : std::as_const(unique)) {
            // A name without a schema takes the view's own: in a view of schema s, "t" is stored
            // as (s, t), while "x.t" is stored as (x, t).
            QString schema;
            QString object;
            SplitObjectName(name, schema, object);
            // The split unquoted both parts already.
            entry.Names.append({schema.isEmpty() ? AView.SchemaName() : schema, object});
        }
    }
    // Names that differ in spelling, such as "t" and "main.t", can lead to one object, so
    // duplicates are dropped again here by pointer. A name that matches neither a table nor a view
    // adds nothing.
    QList<TCloneableItem *> references;
    for (const auto &[schema, object] : std::as_const(entry.Names)) {
        if (TBaseTableInfo *table = FindTable(schema, object); table && !references.contains(table)) {
            references << table;
        }
        // A view whose query uses its own name must not become its own reference.
        if (TBaseViewInfo *used = FindView(schema, object); used && used != &AView && !references.contains(used)) {
            references << used;
        }
    }
    return references;
}

// Needs the change sets of the cache's last refresh and object lists already brought up to date,
// because the names are resolved through FindTable and FindView.
void TDLSQLiteMetadata::RefreshReferences()
{
    // The stored list is rewritten only when its length or some position differs, so an object
    // whose references came out the same keeps its list untouched.
    const auto assign = [](TMetadataBaseItem *AItem, const QList<TCloneableItem *> &AReferences) {
        TKorrinObjectList<TCloneableItem> &references = AItem->References();
        bool same = references.Count() == AReferences.size();
        for (int i = 0; same && i < references.Count(); ++i) {
            same = references.Items(i) == AReferences[i];
        }
        if (!same) {
            references.Clear();
            for (TCloneableItem *reference : AReferences) {
                references.Add(reference);
            }
        }
    };
    // Objects read again work out their references anew; the others only when a
    // name they use came or went (references to freed objects are gone already).
    // Many changes at once (the first reading) look at everything.
    const TDDLCache::TItemSet &added = FDDLCache->Added();
    const TDDLCache::TItemSet &modified = FDDLCache->Modified();
    const TDDLCache::TItemSet &deleted = FDDLCache->Deleted();
    // With 64 changes the selective way is still taken; with 65 each table and view is worked out
    // again, and the two sets below stay empty.
    const bool all = added.size() + deleted.size() + modified.size() > 64;
    TNameList changed;
    QSet<const QObject *> reread;
    if (!all) {
        // Modified items are left out of the names that came or went: their objects are read again
        // in place, so pointers to them from other objects stay valid.
        for (const TDDLCache::TItemSet *set : {&added, &deleted}) {
            for (const TDDLItem *item : *set) {
                changed.append({item->DatabaseName, item->Name});
            }
        }
        for (const TDDLCache::TItemSet *set : {&added, &modified}) {
            for (const TDDLItem *item : *set) {
                // A schema equal to main, in whatever case, is passed to the lookups as an empty
                // string; other schema names go through as they are.
                const QString schema = SameSchema(item->DatabaseName, QString()) ? QString() : item->DatabaseName;
                // An item that has no object, for example because adding it failed, is found by
                // neither lookup and adds nothing to the set.
                if (const QObject *table = FindTable(schema, item->Name)) {
                    reread.insert(table);
                }
                if (const QObject *view = FindView(schema, item->Name)) {
                    reread.insert(view);
                }
            }
        }
    }
    for (TBaseTableInfo *table : Tables()) {
        bool again = all || reread.contains(table);
        if (!again && !changed.isEmpty()) {
            // This also catches a parent that did not exist before: a child of p gets its
            // reference when p turns up among the added names.
            for (const QString &parent : ForeignParentNames(*table)) {
                if (Names(changed, table->SchemaName(), parent)) {
                    again = true;
                    break;
                }
            }
        }
        if (again) {
            assign(table, TableReferences(*table));
        }
    }
    for (TBaseViewInfo *view : Views()) {
        // A view without an entry was not parsed yet, so there are no names to compare. The test
        // also ensures that operator[] below finds an entry and does not insert an empty one.
        bool again = all || reread.contains(view) || !FViewTables.contains(view);
        if (!again && !changed.isEmpty()) {
            const TViewTables &entry = FViewTables[view];
            again = std::any_of(entry.Names.begin(), entry.Names.end(), [&](const QPair<QString, QString> &AName) {
                return Names(changed, AName.first, AName.second);
            });
        }
        if (again) {
            assign(view, ViewReferences(*view));
        }
    }
}

// The script is built on the first call after a refresh marked it stale, and later calls return
// the kept text. The reference is to the member itself, so a later rebuild or Clear changes what
// the caller sees through it.
const QString &TDLSQLiteMetadata::DDL() const
{
    if (!FDDLStale) {
        return FDDL;
    }
    QList<QObject *> items;
    for (int i = 0; i < Tables().Count(); ++i) {
        TBaseTableInfo *table = Tables().Items(i);
        // Shadow tables come with their virtual table: a script that created them would fail.
        if (table->IsSystemTable() || static_cast<TSQLiteTableInfo *>(table)->IsShadow()) {
            // Skipping the table also skips its indexes and triggers, which are gathered only
            // below.
            continue;
        }
        items << table;
        for (TBaseIndexInfo *index : table->Indexes()) {
            items << index;
        }
        for (TBaseTriggerInfo *trigger : table->Triggers()) {
            items << trigger;
        }
    }
    for (TSQLiteVirtualTableInfo *table : *FVirtualTables) {
        items << table;
    }
    for (TBaseViewInfo *view : Views()) {
        items << view;
        for (TSQLiteTriggerInfo *trigger : static_cast<TSQLiteViewInfo *>(view)->Triggers()) {
            items << trigger;
        }
    }
    // The objects were gathered kind by kind; their order in the script comes from this sort over
    // all of them.
    BaseMetadata::SortMetadataItems(items);
    TStringBuilder text;
    for (const QObject *item : std::as_const(items)) {
        const QString sql = SQLOf(item);
        text.Append(sql);
        // A trailing line comment, also one after code on the last line, would swallow the terminator.
        if (sql.contains(QLatin1StringView("--")) &&
            !TinyParser::IsComplete(TinyParser::SplitRanges(sql + QStringLiteral(";")))) {
            // "CREATE TABLE t(a) -- x" followed directly by ";" would hide the semicolon in the
            // comment, so a line break goes between them. When "--" only stands inside a string,
            // the statement tests as complete and no break is added.
            text.Append(QStringLiteral("\r\n"));
        }
        text.Append(u';').Append(QStringLiteral("\r\n\r\n"));
    }
    FDDL = text.ToString();
    // The mark is cleared only once the text is complete: if building throws, the next call starts
    // again.
    FDDLStale = false;
    if (const auto progress = GetProgress()) {
        progress->DoProgress(QStringLiteral("Finished refreshing DDL"), 0, 0);
    }
    return FDDL;
}

// The base lookup goes first and wins. Virtual tables are kept in a list of their own, so they are
// searched here when it finds nothing; on failure AObject is set to null.
bool TDLSQLiteMetadata::FindObject(const QString &AObjectName, TMetadataBaseItem *&AObject) const
{
    if (TBaseMetadata::FindObject(AObjectName, AObject)) {
        return true;
    }
    QString schema;
    QString name;
    SplitObjectName(AObjectName, schema, name);
    // The split unquoted both parts already: a name such as [v] is raw now.
    const QString key = TDDLItem::KeyOf(schema, name);
    for (TSQLiteVirtualTableInfo *table : *FVirtualTables) {
        if (TDDLItem::KeyOf(table->SchemaName(), table->TableName()) == key) {
            AObject = table;
            return true;
        }
    }
    AObject = nullptr;
    return false;
}

// ---------------------------------------------------------------------------
// Who refers to a table

void TDLSQLiteMetadata::GetReferences(const TBaseTableInfo *ATable, const QString &AFieldName, QStringList &ANames,
                                      QList<TSQLiteForeignKeyInfo *> &AKeys) const
{
    // A null table leaves both lists as they were.
    if (!ATable) {
        return;
    }
    const QString target = TDDLItem::KeyOf(ATable->SchemaName(), ATable->TableName());
    for (const TBaseTableInfo *table : Tables()) {
        // Keys of a table that point back at itself are not reported.
        if (table == ATable) {
            continue;
        }
        // Unlike ForeignParentNames, this asks for the keys themselves, so tables whose lists were
        // still pending get them made here.
        for (TSQLiteForeignKeyInfo *key : static_cast<const TSQLiteTableInfo *>(table)->ForeignKeys()) {
            // Parents are looked up in the child's own schema.
            if (TDDLItem::KeyOf(table->SchemaName(), key->ParentTableName()) != target) {
                continue;
            }
            // An empty field name accepts each key to the table. Otherwise the field must be among
            // the key's parent columns, and a key over several columns is still reported once.
            if (AFieldName.isEmpty() || ListContainsIdentifier(key->ParentKey(), AFieldName)) {
                // Both lists grow together, so the same position in each describes one key. A
                // child with two matching keys appears twice, and what the caller's lists already
                // held stays in front.
                ANames << table->FullTableName();
                AKeys << key;
            }
        }
    }
}

void TDLSQLiteMetadata::GetReferences(const QString &ATableName, const QString &AFieldName, QStringList &ANames,
                                      QList<TSQLiteForeignKeyInfo *> &AKeys) const
{
    TBaseTableInfo *table = nullptr;
    // An unknown table name adds nothing, which GetReferenceCount turns into 0.
    if (FindTable(ATableName, table)) {
        GetReferences(table, AFieldName, ANames, AKeys);
    }
}

// Counts foreign keys and not tables: one child with two matching keys counts as 2.
int TDLSQLiteMetadata::GetReferenceCount(const QString &ATableName, const QString &AFieldName) const
{
    QStringList names;
    QList<TSQLiteForeignKeyInfo *> keys;
    GetReferences(ATableName, AFieldName, names, keys);
    return int(names.size());
}
