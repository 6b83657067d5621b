// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.DDLCache.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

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

// The type column's usual texts as shared constants: one copy for all rows.
QString SharedTypeText(const QString &AType)
{
    static const QString types[] = {QStringLiteral("table"), QStringLiteral("index"), QStringLiteral("view"),
                                    QStringLiteral("trigger")};
    for (const QString &type : types) {
        if (type == AType) {
            return type;
        }
    }
    return AType;
}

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

// The column's text as SQLite keeps it: no UTF-16 copy for a row that reads the same.
QUtf8StringView Text8(TSQLite3Driver *ADriver, sqlite3_stmt *AStmt, int AColumn)
{
    const auto *text = reinterpret_cast<const char *>(ADriver->sqlite3_column_text(AStmt, AColumn));
    // NULL (an automatic index's text) reads as empty, as the stored item has it.
    return text ? QUtf8StringView(text, ADriver->sqlite3_column_bytes(AStmt, AColumn)) : QUtf8StringView();
}

// Equal texts, the stored one UTF-16, the other UTF-8. Every UTF-16 unit takes
// at least one UTF-8 byte, as many only when the text is ASCII: texts of the
// same size are compared as Latin-1, with Qt's vector code.
bool SameText(const QString &AStored, QUtf8StringView AText)
{
    const qsizetype size = AStored.size();
    if (AText.size() < size) {
        return false;
    }
    if (AText.size() > size) {
        return QAnyStringView::equal(QStringView(AStored), AText);
    }
    const QLatin1StringView bytes(AText.data(), AText.size());
    return QStringView(AStored) == bytes && QtPrivate::isAscii(bytes);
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
    item->Kind = TDDLItem::TKind::Table;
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
    AItem.ModuleArguments = SQLiteMetadata::JoinModuleArguments(stmt->Arguments());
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

TDDLItem::TKind TDDLItem::KindOf(QStringView AItemType)
{
    if (AItemType == QLatin1String("table")) {
        return TKind::Table;
    }
    if (AItemType == QLatin1String("index")) {
        return TKind::Index;
    }
    if (AItemType == QLatin1String("trigger")) {
        return TKind::Trigger;
    }
    return AItemType == QLatin1String("view") ? TKind::View : TKind::Other;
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
    // A moved-on item kept its entry when the name index was taken over.
    if ((item->IsTable() || item->IsView()) && !item->MovedOn) {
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

void TDatabaseDDL::TakeNameIndex(TDatabaseDDL &APrevious)
{
    FByKey = std::exchange(APrevious.FByKey, {});
}

void TDatabaseDDL::SettleNameIndex(TDatabaseDDL &APrevious)
{
    for (const auto &owned : APrevious.FItems) {
        TDDLItem *item = owned.get();
        if (!item || !(item->IsTable() || item->IsView())) {
            continue;
        }
        const auto entry = FByKey.constFind(item->TypedKey);
        if (entry != FByKey.cend() && entry.value() == item) {
            FByKey.erase(entry);
        }
        APrevious.FByKey.insert(item->TypedKey, item);
    }
}

TDDLItem *TDatabaseDDL::Before(const TDDLItem &AItem, const TDatabaseDDL &APrevious) const
{
    TDDLItem *found = FByKey.value(AItem.TypedKey.isEmpty() ? ItemKey(AItem.ItemType, AItem.Name) : AItem.TypedKey);
    return found && found->Owner == &APrevious ? found : nullptr;
}

std::unique_ptr<TDDLItem> TDatabaseDDL::TakeUnchanged(qint64 ARowId, QUtf8StringView AType, QUtf8StringView AName,
                                                      QUtf8StringView ATableName, QUtf8StringView ASQL)
{
    // This reading walks along the last one: both meet the rows in rowid order.
    while (FTakeCursor < FItems.size() && (!FItems[FTakeCursor] || FItems[FTakeCursor]->RowId < ARowId)) {
        ++FTakeCursor;
    }
    if (FTakeCursor == FItems.size() || FItems[FTakeCursor]->RowId != ARowId) {
        return nullptr;
    }
    std::unique_ptr<TDDLItem> &slot = FItems[FTakeCursor];
    if (!SameText(slot->SQL, ASQL) || !SameText(slot->Name, AName) || !SameText(slot->ItemType, AType) ||
        !SameText(slot->TableName, ATableName)) {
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
    Resolve(APrevious);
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

    TDatabaseDDL *previous = APrevious ? APrevious->Schema(ASchema) : nullptr;
    // Items move over only within the same schema name, as the connection spells it.
    if (previous && previous->DatabaseName != ASchema) {
        previous = nullptr;
    }
    // Settled on every way out: the entries of the items left behind must not outlive them.
    struct TSettle {
        TDatabaseDDL *Schema;
        TDatabaseDDL *Previous;
        ~TSettle()
        {
            if (Previous) {
                Schema->SettleNameIndex(*Previous);
            }
        }
    } settle{schema, previous};
    if (previous) {
        schema->TakeNameIndex(*previous);
        // The schema is about as large as it was.
        schema->Reserve(qsizetype(previous->Items().size()) + 16);
    }
    Append(*schema, SchemaTableItem(ASchema));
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
                previous->TakeUnchanged(rowId, Text8(driver, stmt.Get(), 2), Text8(driver, stmt.Get(), 1),
                                        Text8(driver, stmt.Get(), 3), Text8(driver, stmt.Get(), 4));
            if (same) {
                same->MovedOn = true;
                same->ListsRebuilt = false;
                same->PreviousIsShadow = same->IsShadow;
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
        item->ItemType = SharedTypeText(SQLiteStatement::ColumnText(driver, stmt.Get(), 2));
        item->Kind = TDDLItem::KindOf(item->ItemType);
        if (item->IsTable() || item->IsView()) {
            item->TypedKey = TDatabaseDDL::ItemKey(item->ItemType, item->Name);
        }
        item->TableName = SQLiteStatement::ColumnText(driver, stmt.Get(), 3);
        if (item->TableName == item->Name) {
            item->TableName = item->Name;
        }
        item->SQL = SQLiteStatement::ColumnText(driver, stmt.Get(), 4);
        if (item->IsTable()) {
            item->IsSystem = SQLiteCatalog::IsSystemName(item->TableName);
            const TDDLItem *before = previous ? schema->Before(*item, *previous) : nullptr;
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

TDDLItem *TDDLSnapshot::TriggerOwner(TDatabaseDDL &ASchema, const TDDLItem &ATrigger) const
{
    const auto find = [&ATrigger](TDatabaseDDL *AIn) -> TDDLItem * {
        if (!AIn) {
            return nullptr;
        }
        TDDLItem *owner = AIn->Find(QStringLiteral("table"), ATrigger.TableName);
        return owner ? owner : AIn->Find(QStringLiteral("view"), ATrigger.TableName);
    };
    if (!IsTempSchema(ASchema.DatabaseName)) {
        return find(&ASchema);
    }
    // A temporary trigger belongs to the table its ON clause names: in the
    // schema that qualifies it, else the first of that name in temp, main and
    // the attached schemas in their order, as the library resolves it.
    QString qualifier;
    QString table;
    if (ReadTriggerTarget(ATrigger.SQL, qualifier, table) && !qualifier.isEmpty()) {
        return find(Schema(qualifier));
    }
    if (TDDLItem *owner = find(&ASchema)) {
        return owner;
    }
    if (TDDLItem *owner = find(Schema(QStringLiteral("main")))) {
        return owner;
    }
    for (const auto &other : FSchemas) {
        if (!IsTempSchema(other->DatabaseName) && !IsMainSchema(other->DatabaseName)) {
            if (TDDLItem *owner = find(other.get())) {
                return owner;
            }
        }
    }
    return nullptr;
}

void TDDLSnapshot::Resolve(const TDDLSnapshot *APrevious)
{
    // A moved-on table or view keeps its lists unless one of its indexes or
    // triggers came, went or changed; then they are made again, and those of the
    // reading before are kept for the comparison.
    const auto rebuild = [this](TDDLItem *AParent) {
        if (AParent && AParent->Reading == FReading && AParent->MovedOn && !AParent->ListsRebuilt) {
            AParent->ListsRebuilt = true;
            AParent->PreviousIndexes = std::exchange(AParent->Indexes, {});
            AParent->PreviousTriggers = std::exchange(AParent->Triggers, {});
        }
    };
    const auto isIndexOrTrigger = [](const TDDLItem &AItem) {
        return AItem.Kind == TDDLItem::TKind::Index || AItem.Kind == TDDLItem::TKind::Trigger;
    };
    // What the reading before holds still did not move on: it changed or went.
    if (APrevious) {
        for (const auto &schema : APrevious->Schemas()) {
            for (const auto &owned : schema->Items()) {
                if (owned && isIndexOrTrigger(*owned)) {
                    rebuild(owned->Parent);
                }
            }
        }
    }
    // A moved-on index or trigger whose table or view moved on too stays with it;
    // the others are attached by name.
    const auto parentOf = [this](const TDDLItem &AItem) {
        TDDLItem *parent = AItem.Parent;
        return AItem.Reading == FReading && AItem.MovedOn && parent && parent->Reading == FReading &&
                       parent->Owner == AItem.Owner
                   ? parent
                   : nullptr;
    };
    for (const auto &schema : FSchemas) {
        for (const auto &owned : schema->Items()) {
            TDDLItem *item = owned.get();
            if (!isIndexOrTrigger(*item) || parentOf(*item)) {
                continue;
            }
            if (item->Kind == TDDLItem::TKind::Index) {
                item->Parent = schema->Find(QStringLiteral("table"), item->TableName);
                if (item->Parent && item->Parent->Name == item->TableName) {
                    // One copy of the table's name for all its indexes.
                    item->TableName = item->Parent->Name;
                }
                rebuild(item->Parent);
                continue;
            }
            TDDLItem *owner = TriggerOwner(*schema, *item);
            item->Parent = owner;
            item->Orphan = !owner;
            rebuild(owner);
            if (!owner) {
                // A temp trigger outlives the detached database of its table; keep it, ownerless.
                TLogging::Log(QStringLiteral("trigger %1.%2 has no table or view %3")
                                  .arg(schema->DatabaseName, item->Name, item->TableName));
            }
        }
    }
    // The lists of new tables and views and of those made again, in reading order.
    for (const auto &schema : FSchemas) {
        for (const auto &owned : schema->Items()) {
            TDDLItem *item = owned.get();
            TDDLItem *parent = item->Parent;
            if (!parent || !isIndexOrTrigger(*item) || (parent->MovedOn && !parent->ListsRebuilt)) {
                continue;
            }
            (item->Kind == TDDLItem::TKind::Index ? parent->Indexes : parent->Triggers).append(item);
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
    try {
        FCurrent->Read(ADatabase, FOld.get());
    } catch (...) {
        // Items moved part-way from one reading to the other: neither can be compared again.
        FOld->Clear();
        FCurrent->Clear();
        throw;
    }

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
                if (item->IsShadow != item->PreviousIsShadow ||
                    (item->ListsRebuilt &&
                     (!ListsEqual(item->Indexes, indexes) || !ListsEqual(item->Triggers, triggers)))) {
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
    // The split unquoted both parts already: a name such as [x] is raw now.
    const TDatabaseDDL *database = FCurrent->Schema(schema);
    return database ? database->Find(AItemType, name) : nullptr;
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
