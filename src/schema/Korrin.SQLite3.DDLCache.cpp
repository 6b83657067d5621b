// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.DDLCache.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteCatalog.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.UI.Progress.h"

#include <QSet>

#include <algorithm>

namespace {

constexpr int RowResult = 100;

QString Fold(const QString &AText)
{
    // Most names are lower case already: those share their text.
    const auto upper = std::find_if(AText.begin(), AText.end(),
                                    [](QChar AChar) { return AChar.unicode() >= 'A' && AChar.unicode() <= 'Z'; });
    if (upper == AText.end()) {
        return AText;
    }
    QString result = AText;
    for (QChar &c : result) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return result;
}

QStringView Text16(TSQLite3Driver *ADriver, sqlite3_stmt *AStmt, int AColumn)
{
    const auto *text = static_cast<const char16_t *>(ADriver->sqlite3_column_text16(AStmt, AColumn));
    return text ? QStringView(text, ADriver->sqlite3_column_bytes16(AStmt, AColumn) / 2) : QStringView();
}

QString SchemaKey(const QString &ADatabaseName)
{
    return Fold(ADatabaseName.isEmpty() ? QStringLiteral("main") : ADatabaseName);
}

bool IsTempSchema(const QString &ADatabaseName)
{
    return SameIdentifier(ADatabaseName, QStringLiteral("temp"));
}

bool IsMainSchema(const QString &ADatabaseName)
{
    return ADatabaseName.isEmpty() || SameIdentifier(ADatabaseName, QStringLiteral("main"));
}

QString SchemaTableName(const QString &ADatabaseName)
{
    return IsTempSchema(ADatabaseName) ? QStringLiteral("sqlite_temp_master") : QStringLiteral("sqlite_master");
}

// The row the schema table would have for itself, so that it shows as a system table.
std::unique_ptr<TDDLItem> SchemaTableItem(const QString &ADatabaseName)
{
    auto item = std::make_unique<TDDLItem>();
    item->DatabaseName = ADatabaseName;
    item->Name = SchemaTableName(ADatabaseName);
    item->TableName = item->Name;
    item->ItemType = QStringLiteral("table");
    item->IsSystem = true;
    item->SQL = QStringLiteral("CREATE TABLE ") + item->Name +
                QStringLiteral("(\r\n    type TEXT,\r\n    name TEXT,\r\n    tbl_name TEXT,\r\n"
                               "    rootpage INTEGER,\r\n    sql TEXT)");
    return item;
}

// The cheap test first: only texts that may be CREATE VIRTUAL TABLE are parsed.
void ReadVirtualTable(TDDLItem &AItem)
{
    const QString upper = AItem.SQL.toUpper();
    if (!upper.contains(QLatin1String("USING")) || !upper.contains(QLatin1String("VIRTUAL"))) {
        return;
    }
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(AItem.SQL);
    if (parser->GetSQLCommand() != TSQLCommand::scCreateVirtualTable) {
        // SQLite stored it, so a text that starts as a virtual table is one our parser cannot read.
        if (!upper.trimmed().startsWith(QLatin1String("CREATE VIRTUAL TABLE"))) {
            return;
        }
        AItem.IsVirtual = true;
        AItem.ParseError = parser->ErrorMessage();
        if (AItem.ParseError.isEmpty()) {
            AItem.ParseError = QStringLiteral("Parsing unsuccessful");
        }
        return;
    }
    AItem.IsVirtual = true;
    const auto *stmt = dynamic_cast<const TCreateVirtualTableStmt *>(parser->MainStmt());
    if (!stmt) {
        AItem.ParseError = QStringLiteral("Parsing unsuccessful");
        return;
    }
    AItem.ModuleName = UnquoteIdentifier(stmt->ModuleName());
    QStringList arguments;
    for (const QString &argument : stmt->Arguments()) {
        arguments << argument.trimmed();
    }
    AItem.ModuleArguments = arguments.join(u'\n').trimmed();
}

bool ListsEqual(const QList<TDDLItem *> &A, const QList<TDDLItem *> &B)
{
    if (A.size() != B.size()) {
        return false;
    }
    for (qsizetype i = 0; i < A.size(); ++i) {
        if (!A[i]->Equals(*B[i])) {
            return false;
        }
    }
    return true;
}

void Progress(const QString &AMessage, int AValue)
{
    if (const auto progress = GetProgress()) {
        progress->DoProgress(AMessage, AValue, 0);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TDDLItem

QString TDDLItem::FullName() const
{
    if (IsTable() || IsView()) {
        return Identifiers::QuoteRawIdentifierIfNeeded(DatabaseName) + u'.' +
               Identifiers::QuoteRawIdentifierIfNeeded(Name);
    }
    return Identifiers::QuoteRawIdentifierIfNeeded(Name);
}

QString TDDLItem::ShortName() const
{
    if ((IsTable() || IsView()) && IsMainSchema(DatabaseName)) {
        return Identifiers::QuoteRawIdentifierIfNeeded(Name);
    }
    return FullName();
}

QString TDDLItem::Key() const
{
    return KeyOf(DatabaseName, Name);
}

QString TDDLItem::KeyOf(const QString &ASchema, const QString &AName)
{
    return SchemaKey(ASchema) + QChar(0) + Fold(AName);
}

bool TDDLItem::Equals(const TDDLItem &AOther) const
{
    if (this == &AOther) {
        return true;
    }
    return SQL == AOther.SQL && DatabaseName == AOther.DatabaseName && IsShadow == AOther.IsShadow &&
           ListsEqual(Indexes, AOther.Indexes) && ListsEqual(Triggers, AOther.Triggers);
}

// ---------------------------------------------------------------------------
// TDatabaseDDL

QString TDatabaseDDL::ItemKey(const QString &AItemType, const QString &AName)
{
    return Fold(AItemType) + u'|' + Fold(AName);
}

TDDLItem *TDatabaseDDL::Add(std::unique_ptr<TDDLItem> AItem)
{
    TDDLItem *item = AItem.get();
    item->Owner = this;
    FItems.push_back(std::move(AItem));
    if (item->IsTable() || item->IsView()) {
        if (item->TypedKey.isEmpty()) {
            item->TypedKey = ItemKey(item->ItemType, item->Name);
        }
        FByKey.insert(item->TypedKey, item);
    }
    return item;
}

void TDatabaseDDL::Reserve(qsizetype ACount)
{
    FItems.reserve(size_t(ACount));
    FByKey.reserve(ACount);
}

std::unique_ptr<TDDLItem> TDatabaseDDL::TakeUnchanged(qint64 ARowId, QStringView AType, QStringView AName,
                                                      QStringView ATableName, QStringView ASQL)
{
    // This reading walks along the last one: both meet the rows in rowid order.
    while (FTakeCursor < FItems.size() && (!FItems[FTakeCursor] || FItems[FTakeCursor]->RowId < ARowId)) {
        ++FTakeCursor;
    }
    if (FTakeCursor == FItems.size() || FItems[FTakeCursor]->RowId != ARowId) {
        return nullptr;
    }
    std::unique_ptr<TDDLItem> &slot = FItems[FTakeCursor];
    if (slot->SQL != ASQL || slot->Name != AName || slot->ItemType != AType || slot->TableName != ATableName) {
        return nullptr;
    }
    // The slot stays empty; the name index still finds the item for the comparison.
    return std::move(slot);
}

TDDLItem *TDatabaseDDL::Find(const QString &AItemType, const QString &AName) const
{
    const QString key = ItemKey(AItemType, AName);
    if (SameIdentifier(AItemType, QStringLiteral("table")) || SameIdentifier(AItemType, QStringLiteral("view"))) {
        return FByKey.value(key);
    }
    // Indexes and triggers are not indexed: the refresh never looks them up.
    for (const auto &item : FItems) {
        if (item && ItemKey(item->ItemType, item->Name) == key) {
            return item.get();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// TDDLSnapshot

TDatabaseDDL *TDDLSnapshot::Schema(const QString &ADatabaseName) const
{
    return FByName.value(SchemaKey(ADatabaseName));
}

void TDDLSnapshot::Clear()
{
    FByName.clear();
    FSchemas.clear();
    FTotalObjectCount = 0;
}

void TDDLSnapshot::Read(TDLSQLiteDatabase *ADatabase, TDDLSnapshot *APrevious)
{
    Clear();
    FReading = (APrevious ? std::max(FReading, APrevious->FReading) : FReading) + 1;
    if (!ADatabase || !ADatabase->Connected()) {
        return;
    }
    QStringList names;
    ADatabase->GetDatabaseNames(names);
    for (const QString &name : names) {
        ReadSchema(*ADatabase, name, APrevious);
    }
    // Temp triggers may belong to tables of any schema: resolve once all are read.
    Resolve();
    MarkShadows(*ADatabase, APrevious);
}

void TDDLSnapshot::Append(TDatabaseDDL &ASchema, std::unique_ptr<TDDLItem> AItem)
{
    AItem->Order = FTotalObjectCount++;
    AItem->Reading = FReading;
    ASchema.Add(std::move(AItem));
}

void TDDLSnapshot::ReadSchema(TDLSQLiteDatabase &ADatabase, const QString &ASchema, TDDLSnapshot *APrevious)
{
    auto owned = std::make_unique<TDatabaseDDL>(ASchema);
    TDatabaseDDL *schema = owned.get();
    FSchemas.push_back(std::move(owned));
    FByName.insert(SchemaKey(ASchema), schema);
    Append(*schema, SchemaTableItem(ASchema));

    TDatabaseDDL *previous = APrevious ? APrevious->Schema(ASchema) : nullptr;
    // Items move over only within the same schema name, as the connection spells it.
    if (previous && previous->DatabaseName != ASchema) {
        previous = nullptr;
    }
    if (previous) {
        // The schema is about as large as it was.
        schema->Reserve(qsizetype(previous->Items().size()) + 16);
    }
    const QString sql =
        QStringLiteral("select rowid, name, type, tbl_name, sql from ") +
        (IsTempSchema(ASchema) ? QStringLiteral("sqlite_temp_master") : SQLiteCatalog::SchemaTable(ASchema));
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    TStatementGuard stmt(driver);
    // A schema table that cannot be read leaves the schema with its synthetic item.
    if (ADatabase.PrepareStatement(sql, stmt.Ref()) != 0 || !stmt.Get()) {
        return;
    }
    while (ADatabase.Step(stmt.Get()) == RowResult) {
        if ((FTotalObjectCount + 1) % 256 == 0) {
            Progress(QStringLiteral("Reading metadata objects"), FTotalObjectCount + 1);
        }
        const qint64 rowId = driver->sqlite3_column_int64(stmt.Get(), 0);
        if (previous) {
            std::unique_ptr<TDDLItem> same =
                previous->TakeUnchanged(rowId, Text16(driver, stmt.Get(), 2), Text16(driver, stmt.Get(), 1),
                                        Text16(driver, stmt.Get(), 3), Text16(driver, stmt.Get(), 4));
            if (same) {
                same->MovedOn = true;
                if (same->IsVirtual) {
                    schema->VirtualTablesSignature += same->Name + QChar(0) + same->SQL + QChar(0);
                }
                Append(*schema, std::move(same));
                continue;
            }
        }
        auto item = std::make_unique<TDDLItem>();
        item->DatabaseName = ASchema;
        item->RowId = rowId;
        item->Name = SQLiteStatement::ColumnText(driver, stmt.Get(), 1);
        item->ItemType = SQLiteStatement::ColumnText(driver, stmt.Get(), 2);
        item->TableName = SQLiteStatement::ColumnText(driver, stmt.Get(), 3);
        item->SQL = SQLiteStatement::ColumnText(driver, stmt.Get(), 4);
        if (item->IsTable()) {
            item->IsSystem = SQLiteCatalog::IsSystemName(item->TableName);
            const TDDLItem *before = previous ? previous->Find(item->ItemType, item->Name) : nullptr;
            if (before && before->SQL == item->SQL) {
                // Same text, same facts: a refresh parses only what changed.
                item->IsVirtual = before->IsVirtual;
                item->ModuleName = before->ModuleName;
                item->ModuleArguments = before->ModuleArguments;
                item->ParseError = before->ParseError;
                item->IsShadow = before->IsShadow;
                item->IsFtsShadow = before->IsFtsShadow;
                item->IsRtreeShadow = before->IsRtreeShadow;
            } else {
                ReadVirtualTable(*item);
            }
        }
        if (item->IsVirtual) {
            schema->VirtualTablesSignature += item->Name + QChar(0) + item->SQL + QChar(0);
        }
        Append(*schema, std::move(item));
    }
}

void TDDLSnapshot::Resolve()
{
    // Moved-on tables and views keep their lists of the reading before for the comparison.
    for (const auto &schema : FSchemas) {
        for (const auto &owned : schema->Items()) {
            TDDLItem *item = owned.get();
            item->PreviousIndexes = std::exchange(item->Indexes, {});
            item->PreviousTriggers = std::exchange(item->Triggers, {});
            item->PreviousIsShadow = item->IsShadow;
            item->Orphan = false;
        }
    }
    // A moved-on index or trigger whose table or view moved on too stays with it.
    const auto parentOf = [this](const TDDLItem &AItem) {
        TDDLItem *parent = AItem.Parent;
        return AItem.Reading == FReading && parent && parent->Reading == FReading && parent->Owner == AItem.Owner
                   ? parent
                   : nullptr;
    };
    for (const auto &schema : FSchemas) {
        for (const auto &owned : schema->Items()) {
            TDDLItem *item = owned.get();
            if (item->ItemType == QLatin1String("index")) {
                TDDLItem *table = parentOf(*item);
                if (!table) {
                    table = schema->Find(QStringLiteral("table"), item->TableName);
                }
                item->Parent = table;
                if (table) {
                    table->Indexes.append(item);
                }
            } else if (item->ItemType == QLatin1String("trigger")) {
                if (TDDLItem *parent = parentOf(*item)) {
                    parent->Triggers.append(item);
                    continue;
                }
                TDDLItem *owner = schema->Find(QStringLiteral("table"), item->TableName);
                if (!owner) {
                    owner = schema->Find(QStringLiteral("view"), item->TableName);
                }
                if (!owner && IsTempSchema(schema->DatabaseName)) {
                    for (const auto &other : FSchemas) {
                        owner = other->Find(QStringLiteral("table"), item->TableName);
                        if (!owner) {
                            owner = other->Find(QStringLiteral("view"), item->TableName);
                        }
                        if (owner) {
                            break;
                        }
                    }
                }
                item->Parent = owner;
                if (owner) {
                    owner->Triggers.append(item);
                } else {
                    // A temp trigger outlives the detached database of its table; keep it, ownerless.
                    item->Orphan = true;
                    TLogging::Log(QStringLiteral("trigger %1.%2 has no table or view %3")
                                      .arg(schema->DatabaseName, item->Name, item->TableName));
                }
            }
        }
    }
}

void TDDLSnapshot::MarkShadows(TDLSQLiteDatabase &ADatabase, const TDDLSnapshot *APrevious)
{
    for (const auto &schema : FSchemas) {
        // Shadow tables come and go with virtual tables: without any, none; with the
        // same ones as before, the flags read before hold.
        if (schema->VirtualTablesSignature.isEmpty()) {
            for (const auto &item : schema->Items()) {
                item->IsShadow = item->IsFtsShadow = item->IsRtreeShadow = false;
            }
            continue;
        }
        if (APrevious) {
            const TDatabaseDDL *previous = APrevious->Schema(schema->DatabaseName);
            if (previous && previous->VirtualTablesSignature == schema->VirtualTablesSignature) {
                continue;
            }
        }
        QStringList listed;
        bool answered = false;
        try {
            answered = ADatabase.GetShadowTableNames(schema->DatabaseName, listed);
        } catch (const std::exception &) {
            answered = false;
        }
        if (answered) {
            QSet<QString> shadows;
            for (const QString &name : listed) {
                shadows.insert(Fold(name));
            }
            for (const auto &item : schema->Items()) {
                item->IsShadow = item->IsTable() && shadows.contains(Fold(item->Name));
            }
            continue;
        }
        // Without the table list, the names tell, when their owner is a virtual table of the right module.
        for (const auto &item : schema->Items()) {
            if (!item->IsTable()) {
                continue;
            }
            const auto ownedBy = [&](const std::optional<SQLiteCatalog::TShadowOwner> &AOwner) {
                if (!AOwner) {
                    return false;
                }
                const TDDLItem *owner = schema->Find(QStringLiteral("table"), AOwner->Name);
                return owner && owner->IsVirtual && ListContainsIdentifier(AOwner->Modules, owner->ModuleName);
            };
            item->IsFtsShadow = ownedBy(SQLiteCatalog::FtsShadowOwner(item->Name));
            item->IsRtreeShadow = !item->IsFtsShadow && ownedBy(SQLiteCatalog::RtreeShadowOwner(item->Name));
            item->IsShadow = item->IsFtsShadow || item->IsRtreeShadow;
        }
    }
}

// ---------------------------------------------------------------------------
// TDDLCache

void TDDLCache::Clear()
{
    FAdded.clear();
    FModified.clear();
    FDeleted.clear();
    FOld->Clear();
    FCurrent->Clear();
}

void TDDLCache::Refresh(TDLSQLiteDatabase *ADatabase)
{
    Progress(QStringLiteral("Reading metadata objects"), 0);
    FAdded.clear();
    FModified.clear();
    FDeleted.clear();
    std::swap(FOld, FCurrent);
    FCurrent->Read(ADatabase, FOld.get());

    for (const auto &schema : FCurrent->Schemas()) {
        const TDatabaseDDL *previous = FOld->Schema(schema->DatabaseName);
        for (const auto &owned : schema->Items()) {
            TDDLItem *item = owned.get();
            if (!item->IsTable() && !item->IsView()) {
                continue;
            }
            const QList<TDDLItem *> indexes = std::exchange(item->PreviousIndexes, {});
            const QList<TDDLItem *> triggers = std::exchange(item->PreviousTriggers, {});
            if (item->MovedOn) {
                // Moved on unchanged: only its indexes, triggers or shadow flag can differ.
                if (item->IsShadow != item->PreviousIsShadow || !ListsEqual(item->Indexes, indexes) ||
                    !ListsEqual(item->Triggers, triggers)) {
                    FModified.insert(item->Key(), item);
                }
                continue;
            }
            TDDLItem *before = previous ? previous->Find(item->ItemType, item->Name) : nullptr;
            if (!before) {
                FAdded.insert(item->Key(), item);
            } else if (!item->Equals(*before)) {
                if (item->IsVirtual != before->IsVirtual) {
                    FDeleted.insert(before->Key(), before);
                    FAdded.insert(item->Key(), item);
                } else {
                    FModified.insert(item->Key(), item);
                }
            }
        }
    }
    // What moved on left an empty slot: the rest changed or went.
    for (const auto &schema : FOld->Schemas()) {
        const TDatabaseDDL *current = FCurrent->Schema(schema->DatabaseName);
        for (const auto &owned : schema->Items()) {
            TDDLItem *item = owned.get();
            if (item && (item->IsTable() || item->IsView()) &&
                (!current || !current->Find(item->ItemType, item->Name))) {
                FDeleted.insert(item->Key(), item);
            }
        }
    }
    Progress(QStringLiteral("Ready!"), 0);
}

namespace {

// The set's items by their place in the reading that holds them.
QList<TDDLItem *> InOrder(const TDDLCache::TItemSet &ASet)
{
    QList<TDDLItem *> result = ASet.values();
    std::sort(result.begin(), result.end(), [](const TDDLItem *A, const TDDLItem *B) { return A->Order < B->Order; });
    return result;
}

} // namespace

QList<TDDLItem *> TDDLCache::AddedInOrder() const
{
    return InOrder(FAdded);
}

QList<TDDLItem *> TDDLCache::ModifiedInOrder() const
{
    return InOrder(FModified);
}

QList<TDDLItem *> TDDLCache::DeletedInOrder() const
{
    return InOrder(FDeleted);
}

TDDLItem *TDDLCache::Find(const QString &AItemType, const QString &AFullName) const
{
    QString schema;
    QString name;
    SplitObjectName(AFullName, schema, name);
    const TDatabaseDDL *database = FCurrent->Schema(UnquoteIdentifier(schema));
    return database ? database->Find(AItemType, UnquoteIdentifier(name)) : nullptr;
}

TDDLItem *TDDLCache::GetTableDDL(const QString &AFullName) const
{
    return Find(QStringLiteral("table"), AFullName);
}

TDDLItem *TDDLCache::GetViewDDL(const QString &AFullName) const
{
    return Find(QStringLiteral("view"), AFullName);
}

template <class P> void TDDLCache::AppendNames(const QString &ADatabaseName, QStringList &AList, P APredicate) const
{
    const TDatabaseDDL *database = FCurrent->Schema(UnquoteIdentifier(ADatabaseName));
    if (!database) {
        return;
    }
    for (const auto &item : database->Items()) {
        if (APredicate(*item)) {
            AList.append(Identifiers::QuoteRawIdentifierIfNeeded(item->Name));
        }
    }
}

void TDDLCache::GetTableNames(const QString &ADatabaseName, QStringList &AList, bool AIncludeSystemTables,
                              bool AIncludeShadowTables) const
{
    AppendNames(ADatabaseName, AList, [&](const TDDLItem &AItem) {
        return AItem.IsTable() && !AItem.IsVirtual && (AIncludeSystemTables || !AItem.IsSystem) &&
               (AIncludeShadowTables || !AItem.IsShadow);
    });
}

void TDDLCache::GetViewNames(const QString &ADatabaseName, QStringList &AList) const
{
    AppendNames(ADatabaseName, AList, [](const TDDLItem &AItem) { return AItem.IsView(); });
}

void TDDLCache::GetVirtualTableNames(const QString &ADatabaseName, QStringList &AList) const
{
    AppendNames(ADatabaseName, AList, [](const TDDLItem &AItem) { return AItem.IsTable() && AItem.IsVirtual; });
}
