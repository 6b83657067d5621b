// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.DbCommon.BaseMetadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/UpdateScope.h"

#include <QMetaProperty>

#include <algorithm>
#include <queue>

namespace {

using TNotice = TKorrinCollectionNotification;

// Removal and extraction count alike here: in both cases the item has left the list, so its Owner
// and any hooks on it must go.
bool IsRemoval(TNotice AAction)
{
    return AAction == TNotice::vnRemoved || AAction == TNotice::vnExtracted;
}

// Lets the index and trigger observers skip the two notices that only open or close a batch and
// change no item.
bool IsBatchEdge(TNotice AAction)
{
    return AAction == TNotice::vnBeginUpdate || AAction == TNotice::vnEndUpdate;
}

void SetItemOwner(QObject *AItem, QObject *AOwner)
{
    // A null item, or one that is not a TCloneableItem, fails the cast and is left alone, so
    // callers can pass on whatever the notice carried.
    if (auto *item = qobject_cast<TCloneableItem *>(AItem)) {
        item->SetOwner(AOwner);
    }
}

// Keeps the Owner of the items of one list: set on adding, cleared on taking out.
void FollowOwner(QObject *AItem, TNotice AAction, QObject *AOwner)
{
    if (AAction == TNotice::vnAdded) {
        SetItemOwner(AItem, AOwner);
    } else if (IsRemoval(AAction)) {
        SetItemOwner(AItem, nullptr);
    }
}

} // namespace

// Each part is quoted on its own, so the dot between them stays a separator. With schema aux and
// name t, neither needing quotes, the result is aux.t; with an empty schema it is just t.
QString MetadataNames::RawObjectNameIfNeeded(const QString &ASchema, const QString &AName)
{
    const QString name = Identifiers::QuoteRawIdentifierIfNeeded(AName);
    return ASchema.isEmpty() ? name : Identifiers::QuoteRawIdentifierIfNeeded(ASchema) + u'.' + name;
}

QString MetadataNames::RawNamesIfNeeded(const QStringList &ANames)
{
    QStringList quoted;
    quoted.reserve(ANames.size());
    for (const QString &name : ANames) {
        quoted << Identifiers::QuoteRawIdentifierIfNeeded(name);
    }
    return quoted.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------
// Items

TCloneableItem::TCloneableItem(QObject *AParent) : TNotifyPropertyChanged(AParent) {}

// The copy takes over the source's Owner pointer although no list holds the copy yet. Adding it to
// one of the lists here replaces that pointer through FollowOwner. A source of another class
// leaves it unchanged.
void TCloneableItem::CopyProperties(const QObject *ASource)
{
    if (const auto *source = qobject_cast<const TCloneableItem *>(ASource)) {
        FOwner = source->FOwner;
    }
}

void TBaseFieldInfo::SetFieldName(const QString &AValue)
{
    // The comparison is exact, so a change of letter case alone counts as a rename and runs the
    // whole chain.
    if (FFieldName == AValue) {
        return;
    }
    // The new name must be stored before DoRename: in a table that call reaches ColumnRenamed,
    // which reads the columns' current names to see which are shared. Observers of "FieldName" are
    // told last and so find the index columns already adjusted.
    const QString oldName = std::exchange(FFieldName, NamePool::Intern(AValue));
    DoRename(oldName, AValue);
    NotifyPropertyChanged(QStringLiteral("FieldName"));
}

QString TBaseFieldInfo::FullSQLType() const
{
    // Without a Size the Scale is ignored, and Precision never takes part. DECIMAL with Size 10
    // and Scale 2 gives "DECIMAL(10, 2)"; with Size 10 alone it gives "DECIMAL(10)".
    if (Size().isEmpty()) {
        return FSQLType;
    }
    QString result = FSQLType + u'(' + Size();
    if (!Scale().isEmpty()) {
        result += QStringLiteral(", ") + Scale();
    }
    return result + u')';
}

void TBaseFieldInfo::DoRename(const QString &AOldName, const QString &ANewName)
{
    OnRename(this, AOldName, ANewName);
}

// Unlike a table column, an index column raises no rename event: it only names a column, and the
// table itself calls this to make it follow that column.
void TBaseIndexFieldInfo::SetFieldName(const QString &AValue)
{
    if (FFieldName != AValue) {
        FFieldName = NamePool::Intern(AValue);
        NotifyPropertyChanged(QStringLiteral("FieldName"));
    }
}

TMetadataBaseItem::TMetadataBaseItem(QObject *AParent) : TCloneableItem(AParent) {}

void TMetadataBaseItem::SetReferences(const TKorrinObjectList<TCloneableItem> &AValue)
{
    // Always by reference, whoever owns the given list's items.
    TKorrinObjectList<TCloneableItem> &references = References();
    // Puts the clear and all the adds into one update scope, as together they are a single
    // replacement of the list.
    TUpdateScope batch(references);
    references.Clear();
    for (int i = 0; i < AValue.Count(); ++i) {
        references.Add(AValue.Items(i));
    }
}

void TMetadataBaseItem::ReferencesChanged(QObject *, QObject *, TKorrinCollectionNotification)
{
    // An observer of "References" may change the list again while it is being told. The nested
    // notice stops here, so such a change causes no endless round of notifications.
    if (FNotifyingReferences) {
        return;
    }
    FNotifyingReferences = true;
    NotifyPropertyChanged(QStringLiteral("References"));
    FNotifyingReferences = false;
}

// Reading is what switches an item to eager rebuilding, which is why a const method writes mutable
// fields. Before the first RefreshDDL nothing is marked stale, so a read returns the empty text
// without calling BuildDDL. The returned reference is to the cached text, which a later RefreshDDL
// may replace.
const QString &TMetadataBaseItem::DDL() const
{
    FDDLRead = true;
    if (FDDLStale) {
        FDDL = BuildDDL();
        FDDLStale = false;
    }
    return FDDL;
}

void TMetadataBaseItem::RefreshDDL()
{
    // Nobody has seen the text yet, so no observer can hold an outdated one: marking it stale is
    // enough, and no notice is sent.
    if (!FDDLRead) {
        FDDLStale = true;
        return;
    }
    QString text = BuildDDL();
    // Building into a local text first allows the comparison; a rebuild that yields the same text
    // stays silent.
    if (text != FDDL) {
        FDDL = std::move(text);
        NotifyPropertyChanged(QStringLiteral("DDL"));
    }
}

void TMetadataBaseItem::Clear()
{
    // Tests the pointer instead of calling References(), which would make a list just to empty it.
    if (FReferences) {
        FReferences->Clear();
    }
}

TBaseIndexInfo::TBaseIndexInfo(QObject *AParent)
    : TMetadataBaseItem(AParent), FIndexFields(new TKorrinObjectList<TBaseIndexFieldInfo>(true, this))
{
    // The list has this object as parent and owns its columns, so both go with the index.
    FIndexFields->AddObserver(TKorrinCollectionNotifyEvent(this, &TBaseIndexInfo::IndexFieldsChanged));
}

TBaseIndexInfo::~TBaseIndexInfo()
{
    // The list is a child and is freed by the QObject destructor, after this class's part of the
    // object has ended. A notice given that late would otherwise call a method on an object
    // already half destroyed.
    FIndexFields->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseIndexInfo::IndexFieldsChanged));
}

void TBaseIndexInfo::IndexFieldsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    NotifyPropertyChanged(QStringLiteral("IndexFields"));
    // The display text is computed from the columns and stored nowhere, so its change has to be
    // announced along with theirs.
    NotifyPropertyChanged(QStringLiteral("IndexFieldsDisplay"));
}

QString TBaseIndexInfo::IndexFieldsDisplay() const
{
    QStringList names;
    for (const TBaseIndexFieldInfo *field : *FIndexFields) {
        names << field->FieldName();
    }
    return MetadataNames::RawNamesIfNeeded(names);
}

void TBaseIndexInfo::SetOptions(TIndexOptions AValue)
{
    if (FOptions != AValue) {
        FOptions = AValue;
        NotifyPropertyChanged(QStringLiteral("Options"));
    }
}

QString TBaseIndexInfo::OptionsStr() const
{
    // The primary flag is tested first and hides the unique one: an index with both set reads
    // "PRIMARY KEY".
    if (FOptions & int(TIndexOption::ixPrimary)) {
        return QStringLiteral("PRIMARY KEY");
    }
    if (FOptions & int(TIndexOption::ixUnique)) {
        return QStringLiteral("UNIQUE");
    }
    return {};
}

TBaseIndexFieldInfo *TBaseIndexInfo::CreateIndexFieldInfo() const
{
    return new TBaseIndexFieldInfo();
}

// The column is filled in before it is added, so the list's observers never see it nameless. The
// list then owns it; the returned pointer is for further setup only and must not be deleted by the
// caller.
TBaseIndexFieldInfo *TBaseIndexInfo::AddIndexField(const QString &AFieldName, const QString &ASortOrder)
{
    TBaseIndexFieldInfo *field = CreateIndexFieldInfo();
    field->SetFieldName(AFieldName);
    field->SetSortOrder(ASortOrder);
    FIndexFields->Add(field);
    return field;
}

void TBaseIndexInfo::CopyProperties(const QObject *ASource)
{
    TMetadataBaseItem::CopyProperties(ASource);
    if (const auto *source = qobject_cast<const TBaseIndexInfo *>(ASource)) {
        // Options has no Q_PROPERTY, so a clone made from the published properties alone would
        // lose it.
        SetOptions(source->FOptions);
    }
}

void TBaseIndexInfo::Clear()
{
    TMetadataBaseItem::Clear();
    FIndexFields->Clear();
    SetIndexName(QString());
    SetOptions(0);
    SetSQL(QString());
}

void TBaseTriggerInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetTriggerName(QString());
    SetIsTemporary(false);
}

TBaseViewInfo::TBaseViewInfo(QObject *AParent)
    : TMetadataBaseItem(AParent), FFields(new TKorrinObjectList<TBaseFieldInfo>(true, this))
{
    FFields->AddObserver(TKorrinCollectionNotifyEvent(this, &TBaseViewInfo::FieldsChanged));
}

TBaseViewInfo::~TBaseViewInfo()
{
    // Needed for the same reason as in TBaseIndexInfo: the child list outlives this class's part
    // of the object.
    FFields->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseViewInfo::FieldsChanged));
}

void TBaseViewInfo::FieldsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    // Views only track ownership of their columns. They hook no OnRename, since they have no
    // indexes that would have to follow a renamed column.
    FollowOwner(AItem, AAction, this);
    NotifyPropertyChanged(QStringLiteral("Fields"));
}

QString TBaseViewInfo::FullViewName() const
{
    // Only an empty schema name is left out; a SchemaName that is set to "main" is written in
    // front like any other.
    return MetadataNames::RawObjectNameIfNeeded(FSchemaName, FViewName);
}

TBaseFieldInfo *TBaseViewInfo::CreateFieldInfo() const
{
    return new TBaseFieldInfo();
}

void TBaseViewInfo::GetFieldNames(QStringList &AList) const
{
    AList.clear();
    for (const TBaseFieldInfo *field : *FFields) {
        AList << field->FieldName();
    }
}

void TBaseViewInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetViewName(QString());
    FFields->Clear();
    SetIsTemporary(false);
}

TBaseTableInfo::TBaseTableInfo(QObject *AParent) : TMetadataBaseItem(AParent) {}

TBaseTableInfo::~TBaseTableInfo()
{
    // Each list may never have been made, so the raw pointers are tested. Going through Fields()
    // and its siblings would create lists during destruction.
    if (FFields) {
        FFields->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseTableInfo::FieldsChanged));
    }
    if (FIndexes) {
        FIndexes->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseTableInfo::IndexesChanged));
    }
    if (FTriggers) {
        FTriggers->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseTableInfo::TriggersChanged));
    }
}

TKorrinObjectList<TBaseFieldInfo> &TBaseTableInfo::MakeFields() const
{
    // Call this only while FFields is null, as Fields() does: MakeOwnedList overwrites the pointer
    // without looking at it, and a second call would cut the table off from its existing columns.
    // The same holds for the two methods below.
    MakeOwnedList(FFields, this, true, &TBaseTableInfo::FieldsChanged);
    ListMade(*FFields);
    return *FFields;
}

TKorrinObjectList<TBaseIndexInfo> &TBaseTableInfo::MakeIndexes() const
{
    MakeOwnedList(FIndexes, this, true, &TBaseTableInfo::IndexesChanged);
    ListMade(*FIndexes);
    return *FIndexes;
}

TKorrinObjectList<TBaseTriggerInfo> &TBaseTableInfo::MakeTriggers() const
{
    MakeOwnedList(FTriggers, this, true, &TBaseTableInfo::TriggersChanged);
    ListMade(*FTriggers);
    return *FTriggers;
}

void TBaseTableInfo::FieldsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    if (auto *field = qobject_cast<TBaseFieldInfo *>(AItem)) {
        if (AAction == TNotice::vnAdded) {
            // From now on a rename of the column reaches ColumnRenamed. AddField names the column
            // before adding it, so that first naming is not reported as a rename.
            field->OnRename = TRenameEvent(this, &TBaseTableInfo::ColumnRenamed);
            // A column added under a taken name has no references yet; those of the name stay.
            if (NameTakenByOther(field, field->FieldName())) {
                // The character 1 in front keeps the key apart from ordinary column names, and the
                // counter only grows, so a key is not given out twice. Adding "A" to a table that
                // has "a" files the new column under that character followed by "1".
                FReferenceKeys.insert(field, QStringLiteral("\x01%1").arg(++FLastReferenceKey));
            }
        } else if (IsRemoval(AAction)) {
            // An extracted column lives on outside the table; without this its later renames would
            // still change the indexes here.
            field->OnRename = TRenameEvent();
            // The key must be read before its entry is removed, or the lookup would fall back to
            // the shared name and FieldDeleted would strike the other column's index columns.
            const QString key = ReferenceKey(field, field->FieldName());
            FReferenceKeys.remove(field);
            // Listeners get the visible name, while the table's own references are searched by the
            // key, which may be a private one.
            DoFieldDelete(field->FieldName());
            FieldDeleted(key);
            // Must come after FieldDeleted. If the first of two columns "a" goes, its index
            // columns are deleted under "a", and only then do those of the second return from
            // their private key to "a". The other way round they would be deleted too.
            SettleReferenceKeys(field);
        }
    }
    NotifyPropertyChanged(QStringLiteral("Fields"));
}

bool TBaseTableInfo::NameTakenByOther(const QObject *AField, const QString &AName) const
{
    for (const TBaseFieldInfo *field : Fields()) {
        if (field != AField && Identifiers::SameText(field->FieldName(), AName)) {
            return true;
        }
    }
    return false;
}

QString TBaseTableInfo::ReferenceKey(const QObject *AField, const QString &AName) const
{
    // The name is the default for a column without an entry, which is the normal case of a name
    // that is not shared.
    return FReferenceKeys.value(AField, AName);
}

// Take columns a and b and an index on b. Renaming b to a gives b a private key and renames the
// index column to that key, so an index on the real a is not mixed up with it. Renaming b on to c
// then finds the index column by the key and names it c.
void TBaseTableInfo::ColumnRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName)
{
    DoFieldRename(AOldName, ANewName);
    const QString from = ReferenceKey(ASender, AOldName);
    QString to = ANewName;
    if (NameTakenByOther(ASender, ANewName)) {
        // The name is another column's too: the references keep following this one.
        to = FReferenceKeys.contains(ASender) ? from : QStringLiteral("\x01%1").arg(++FLastReferenceKey);
        // A column that already has a private key keeps it when it moves to another taken name;
        // from and to are then equal and no reference needs touching.
        FReferenceKeys.insert(ASender, to);
    } else {
        // The new name belongs to this column alone, so its references can go by the name again.
        FReferenceKeys.remove(ASender);
    }
    if (from != to) {
        FieldRenamed(ASender, from, to);
    }
    // The old name may have become free for a column that shared it. This has to follow the
    // renaming above: references given back the old name any earlier would be carried off to the
    // new one with this column's own.
    SettleReferenceKeys(nullptr);
}

void TBaseTableInfo::SettleReferenceKeys(const QObject *AGone)
{
    // A column whose name is its own again takes its references back under it.
    for (auto it = FReferenceKeys.begin(); it != FReferenceKeys.end();) {
        const auto *field = static_cast<const TBaseFieldInfo *>(it.key());
        // The entry stays as long as the column is leaving, still shares its name or is not in the
        // list; it is looked at again after the next rename or removal.
        if (field == AGone || NameTakenByOther(field, field->FieldName()) || !Fields().Contains(field)) {
            ++it;
            continue;
        }
        // The key is copied out because erasing destroys the entry it lives in. The entry is gone
        // before FieldRenamed runs, so the column already counts as referenced by its name. An
        // override of FieldRenamed must not rename columns of this table, as that could change the
        // hash under this iterator.
        const QString key = it.value();
        it = FReferenceKeys.erase(it);
        FieldRenamed(const_cast<TBaseFieldInfo *>(field), key, field->FieldName());
    }
}

void TBaseTableInfo::IndexesChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    // Only real changes are announced here, whereas FieldsChanged also passes on the edges of a
    // batch.
    if (!IsBatchEdge(AAction)) {
        NotifyPropertyChanged(QStringLiteral("Indexes"));
    }
}

void TBaseTableInfo::TriggersChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    if (!IsBatchEdge(AAction)) {
        NotifyPropertyChanged(QStringLiteral("Triggers"));
    }
}

QString TBaseTableInfo::FullTableName() const
{
    return MetadataNames::RawObjectNameIfNeeded(FSchemaName, FTableName);
}

TBaseFieldInfo *TBaseTableInfo::FieldByName(const QString &AFieldName) const
{
    for (TBaseFieldInfo *field : Fields()) {
        if (Identifiers::SameText(field->FieldName(), AFieldName)) {
            return field;
        }
    }
    return nullptr;
}

void TBaseTableInfo::GetFieldNames(QStringList &AList) const
{
    AList.clear();
    for (const TBaseFieldInfo *field : Fields()) {
        AList << field->FieldName();
    }
}

TBaseFieldInfo *TBaseTableInfo::CreateFieldInfo() const
{
    return new TBaseFieldInfo();
}

TBaseTriggerInfo *TBaseTableInfo::CreateTriggerInfo() const
{
    return new TBaseTriggerInfo();
}

TBaseFieldInfo *TBaseTableInfo::AddField(const QString &AFieldName, const QString &ASQLType)
{
    // Goes through the virtual factory, so a descendant's table gets its own column class. A name
    // that is already taken is not refused; FieldsChanged gives such a column a private key.
    TBaseFieldInfo *field = CreateFieldInfo();
    field->SetFieldName(AFieldName);
    field->SetSQLType(ASQLType);
    Fields().Add(field);
    return field;
}

void TBaseTableInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetTableName(QString());
    // Works on the raw pointers so that clearing a table does not make the lists it never needed.
    for (TKorrinObjectListBase *list :
         {static_cast<TKorrinObjectListBase *>(FFields), static_cast<TKorrinObjectListBase *>(FIndexes),
          static_cast<TKorrinObjectListBase *>(FTriggers)}) {
        if (list) {
            list->Clear();
        }
    }
    SetIsSystemTable(false);
    SetIsTemporary(false);
}

void TBaseTableInfo::DoFieldRename(const QString &AOldName, const QString &ANewName)
{
    OnFieldRename(this, AOldName, ANewName);
}

void TBaseTableInfo::DoFieldDelete(const QString &AFieldName)
{
    OnFieldDelete(this, AFieldName);
}

void TBaseTableInfo::FieldRenamed(QObject *, const QString &AOldName, const QString &ANewName)
{
    // Without an index list nothing in this class refers to columns by name. A descendant that
    // keeps other references, such as keys, has to carry the rename into them in its override.
    if (!FIndexes) {
        return;
    }
    for (TBaseIndexInfo *index : *FIndexes) {
        for (TBaseIndexFieldInfo *field : index->IndexFields()) {
            if (Identifiers::SameText(field->FieldName(), AOldName)) {
                field->SetFieldName(ANewName);
            }
        }
    }
}

void TBaseTableInfo::FieldDeleted(const QString &AFieldName)
{
    // Both loops run from the end because Delete shifts the later entries down; going forward
    // would skip the one after each deletion. A missing list starts at -1 and ends at once.
    for (int i = FIndexes ? FIndexes->Count() - 1 : -1; i >= 0; --i) {
        TBaseIndexInfo *index = FIndexes->Items(i);
        auto &fields = index->IndexFields();
        for (int k = fields.Count() - 1; k >= 0; --k) {
            if (Identifiers::SameText(fields.Items(k)->FieldName(), AFieldName)) {
                fields.Delete(k);
            }
        }
        // An index that lost its last column goes as a whole. With indexes on (a, b) and on (a),
        // deleting a leaves the first on (b) and drops the second.
        if (fields.IsEmpty()) {
            FIndexes->Delete(i);
        }
    }
}

// ---------------------------------------------------------------------------
// Name index

QString TNameIndex::Key(const QString &ASchema, const QString &AName)
{
    // One allocation: every lookup builds a key.
    const QString &schema = SchemaOrMain(ASchema);
    // The exact length is known in advance: both parts plus one separator. An empty schema and the
    // name Users give "main", a zero character and "users", 10 characters in all. The buffer
    // starts uninitialized, so each position has to be written below.
    QString key(schema.size() + 1 + AName.size(), Qt::Uninitialized);
    QChar *out = key.data();
    // The write position is captured by reference, so each call continues where the last one
    // stopped. Adding 32 turns T (84) into t (116); letters outside A to Z are copied unchanged
    // and stay case sensitive.
    const auto fold = [&out](const QString &APart) {
        for (const QChar c : APart) {
            *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
        }
    };
    // The zero character between the parts keeps different pairs apart: schema ab with name c and
    // schema a with name bc would otherwise share one key.
    fold(schema);
    *out++ = QChar(0);
    fold(AName);
    return key;
}

QString TNameIndex::KeyOf(const QObject *AItem)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AItem)) {
        return Key(table->SchemaName(), table->TableName());
    }
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(AItem)) {
        return Key(view->SchemaName(), view->ViewName());
    }
    // Other named items have no schema of their own here and are filed under the main one.
    if (const auto *item = qobject_cast<const TMetadataBaseItem *>(AItem)) {
        return Key(QString(), item->Name());
    }
    return {};
}

void TNameIndex::Notice(QObject *AItem, TKorrinCollectionNotification AAction)
{
    // Once stale, the hashes are rebuilt in full by the next lookup, so further notices have
    // nothing to maintain.
    if (FStale) {
        return;
    }
    switch (AAction) {
    case TNotice::vnAdded: {
        // Only an append keeps "first in list order wins" without a rebuild.
        if (FList.Count() == 0 || FList.Item(FList.Count() - 1) != AItem) {
            FStale = true;
            return;
        }
        const QString key = KeyOf(AItem);
        FKeyOf.insert(AItem, key);
        // An earlier object with this key stays the one that is found; the new one is only
        // recorded in FKeyOf.
        if (!FByKey.contains(key)) {
            FByKey.insert(key, AItem);
        }
        return;
    }
    case TNotice::vnModified:
        // The item already carries its new name, so the key it was filed under has to come from
        // FKeyOf. Changes to properties outside the key compare equal and cost no rebuild.
        if (FKeyOf.value(AItem) != KeyOf(AItem)) {
            FStale = true;
        }
        return;
    case TNotice::vnRemoved:
    case TNotice::vnExtracted: {
        // Taking out a later duplicate leaves the first object's entry valid; only the loss of the
        // object that FByKey points at makes the index stale.
        const QString key = FKeyOf.take(AItem);
        if (FByKey.value(key) == AItem) {
            // A later object of the same name may now be the first.
            FStale = true;
        }
        return;
    }
    // This notice does not say which items moved or changed, and order decides which duplicate
    // wins, so everything is built anew.
    case TNotice::vnListModified:
        FStale = true;
        return;
    default:
        return;
    }
}

// Walks the list from the front and keeps the first object of each key, the same rule that Notice
// follows for an append.
void TNameIndex::Rebuild() const
{
    FByKey.clear();
    FKeyOf.clear();
    FByKey.reserve(FList.Count());
    FKeyOf.reserve(FList.Count());
    for (int i = 0; i < FList.Count(); ++i) {
        QObject *item = FList.Item(i);
        const QString key = KeyOf(item);
        FKeyOf.insert(item, key);
        if (!FByKey.contains(key)) {
            FByKey.insert(key, item);
        }
    }
    FStale = false;
}

QObject *TNameIndex::Find(const QString &ASchema, const QString &AName) const
{
    if (FStale) {
        Rebuild();
    }
    // A key that is not in the hash yields a null pointer, which the callers use as "not found".
    return FByKey.value(Key(ASchema, AName));
}

// ---------------------------------------------------------------------------
// Container

TBaseMetadata::TBaseMetadata(QObject *AParent)
    : QObject(AParent), FTables(new TKorrinObjectList<TBaseTableInfo>(true, this)),
      FUserTables(new TKorrinObjectList<TBaseTableInfo>(false, this)),
      FSystemTables(new TSystemTableInfoList(false, this)), FViews(new TKorrinObjectList<TBaseViewInfo>(true, this)),
      FTableIndex(*FTables), FViewIndex(*FViews)
{
    // The indexes start out empty and not stale, which matches the empty lists. They stay right
    // only because every change from here on reaches Notice through these observers. The user and
    // system lists need none: they merely point at tables that FTables owns.
    FTables->AddObserver(TKorrinCollectionNotifyEvent(this, &TBaseMetadata::TablesChanged));
    FViews->AddObserver(TKorrinCollectionNotifyEvent(this, &TBaseMetadata::ViewsChanged));
}

TBaseMetadata::~TBaseMetadata()
{
    // The name indexes are members and are destroyed before the QObject destructor frees the child
    // lists, so a late notice would reach an index that no longer exists.
    FTables->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseMetadata::TablesChanged));
    FViews->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TBaseMetadata::ViewsChanged));
}

void TBaseMetadata::TablesChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    FTableIndex.Notice(AItem, AAction);
}

void TBaseMetadata::ViewsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    FViewIndex.Notice(AItem, AAction);
}

int TBaseMetadata::IndexCount() const
{
    int count = 0;
    for (const TBaseTableInfo *table : *FTables) {
        count += table->Indexes().Count();
    }
    return count;
}

int TBaseMetadata::TriggerCount() const
{
    int count = 0;
    for (const TBaseTableInfo *table : *FTables) {
        count += table->Triggers().Count();
    }
    return count;
}

void TBaseMetadata::Clear()
{
    // The two lists that only point at tables are emptied before FTables lets go of them, so they
    // never hold pointers to freed tables.
    FUserTables->Clear();
    FSystemTables->Clear();
    FTables->Clear();
    FViews->Clear();
    FIgnoreRefreshErrors = true;
    FIncludeSystemTables = false;
}

void TBaseMetadata::Refresh()
{
    RefreshSchema();
}

void TBaseMetadata::RefreshSchema()
{
    QStringList errors;
    RefreshObjects(errors);
    // The errors are raised only after everything has been refreshed, so the caller catches the
    // exception with the model already filled as far as it went. The joined text decides: a single
    // empty message raises nothing.
    const QString text = errors.join(QStringLiteral("\r\n"));
    if (!text.isEmpty()) {
        throw ECustomException(QStringLiteral("The following errors were encountered while refreshing schema: ") +
                               QStringLiteral("\r\n\r\n") + text);
    }
}

void TBaseMetadata::RefreshObjects(QStringList &AErrors)
{
    RefreshTables(AErrors);
    // Sorts the tables that the step before has loaded, so it cannot run earlier. Descendants fill
    // the lists by overriding RefreshTables and RefreshViews, which do nothing here.
    SplitTables();
    RefreshViews(AErrors);
}

void TBaseMetadata::RefreshTables(QStringList &) {}

void TBaseMetadata::RefreshViews(QStringList &) {}

// The two partial lists are a snapshot: adding to FTables or changing a table's IsSystemTable
// afterwards does not move anything until this runs again.
void TBaseMetadata::SplitTables()
{
    TUpdateScope userBatch(*FUserTables);
    TUpdateScope systemBatch(*FSystemTables);
    FUserTables->Clear();
    FSystemTables->Clear();
    for (TBaseTableInfo *table : *FTables) {
        if (table->IsSystemTable()) {
            FSystemTables->Add(table);
        } else {
            FUserTables->Add(table);
        }
    }
}

// Tables are searched first, so a table hides a view of the same name. When neither matches,
// AObject ends up null through the view.
bool TBaseMetadata::FindObject(const QString &AObjectName, TMetadataBaseItem *&AObject) const
{
    TBaseTableInfo *table = nullptr;
    if (FindTable(AObjectName, table)) {
        AObject = table;
        return true;
    }
    TBaseViewInfo *view = nullptr;
    const bool found = FindView(AObjectName, view);
    AObject = view;
    return found;
}

bool TBaseMetadata::FindTable(const QString &ATableName, TBaseTableInfo *&ATableInfo) const
{
    QString schema;
    QString name;
    SplitObjectName(ATableName, schema, name);
    ATableInfo = FindTable(schema, name);
    return ATableInfo != nullptr;
}

bool TBaseMetadata::FindView(const QString &AViewName, TBaseViewInfo *&AViewInfo) const
{
    QString schema;
    QString name;
    SplitObjectName(AViewName, schema, name);
    AViewInfo = FindView(schema, name);
    return AViewInfo != nullptr;
}

TBaseTableInfo *TBaseMetadata::FindTable(const QString &ASchema, const QString &AName) const
{
    // The cast needs no check because the index is fed only from FTables, which holds nothing but
    // tables.
    return static_cast<TBaseTableInfo *>(FTableIndex.Find(ASchema, AName));
}

TBaseViewInfo *TBaseMetadata::FindView(const QString &ASchema, const QString &AName) const
{
    return static_cast<TBaseViewInfo *>(FViewIndex.Find(ASchema, AName));
}

// FTables owns the table, so it comes last; removing it there first could leave the other two
// lists with a pointer to a freed object.
void TBaseMetadata::RemoveTable(TBaseTableInfo *AItem)
{
    FUserTables->Remove(AItem);
    FSystemTables->Remove(AItem);
    FTables->Remove(AItem);
}

TBaseFieldInfo *TBaseMetadata::CreateFieldInfo() const
{
    return new TBaseFieldInfo();
}

// Leaves the given list untouched, unlike the trigger name methods below, which empty it.
void TBaseMetadata::GetAllTableNames(QStringList &, bool) const {}

void TBaseMetadata::GetAllViewNames(QStringList &) const {}

// The neutral container has no database to ask. This and the following queries answer with an
// empty text, an empty list or false until a descendant overrides them.
QString TBaseMetadata::GetTableDDL(const QString &) const
{
    return {};
}

QString TBaseMetadata::GetViewDDL(const QString &) const
{
    return {};
}

QString TBaseMetadata::GetObjectDDL(const QString &, const QString &) const
{
    return {};
}

QString TBaseMetadata::GetTriggerDDL(const QString &, const QString &, bool) const
{
    return {};
}

void TBaseMetadata::GetTriggerNames(const QString &, QStringList &AList) const
{
    AList.clear();
}

void TBaseMetadata::GetTemporaryTriggerNames(const QString &, QStringList &AList) const
{
    AList.clear();
}

bool TBaseMetadata::IsSystemTable(const QString &) const
{
    return false;
}

bool TBaseMetadata::IsTemporaryTable(const QString &) const
{
    return false;
}

bool TBaseMetadata::IsTemporaryView(const QString &) const
{
    return false;
}

// ---------------------------------------------------------------------------
// Identifier comparison, registration, ordering

QMetaType TIdentifierPropertyComparer::GetTypeInfo() const
{
    return QMetaType::fromType<TIdentString>();
}

bool TIdentifierPropertyComparer::SameProperty(const QObject *ASource, const QObject *ATarget,
                                               const QString &APropertyName) const
{
    const QByteArray name = APropertyName.toLatin1();
    // A property that an object lacks reads as a default TIdentString, so two objects that both
    // lack it compare as equal.
    return ASource->property(name.constData()).value<TIdentString>().Value ==
           ATarget->property(name.constData()).value<TIdentString>().Value;
}

namespace BaseMetadata {

void RegisterBaseMetadataClasses()
{
    PropertyTypes::RegisterPropertyTypes();
    // When the lookup for TIdentString gives the same comparer as the lookup for an invalid type,
    // it has none of its own yet. This test keeps repeated calls from registering it again.
    if (&TPropertyComparer::GetComparer(QMetaType::fromType<TIdentString>()) ==
        &TPropertyComparer::GetComparer(QMetaType())) {
        TPropertyComparer::RegisterComparer(std::make_unique<TIdentifierPropertyComparer>());
    }
    // TBaseTableInfo is not among these because it is abstract: CreateIndexInfo is left to
    // descendants.
    ClassRegistry::RegisterClass<TBaseConstraintInfo>();
    ClassRegistry::RegisterClass<TBaseFieldInfo>();
    ClassRegistry::RegisterClass<TBaseIndexFieldInfo>();
    ClassRegistry::RegisterClass<TBaseIndexInfo>();
    ClassRegistry::RegisterClass<TBaseTriggerInfo>();
    ClassRegistry::RegisterClass<TBaseViewInfo>();
}

int CompareMetadataItems(const QObject *A, const QObject *B)
{
    const auto *left = qobject_cast<const TMetadataBaseItem *>(A);
    const auto *right = qobject_cast<const TMetadataBaseItem *>(B);
    if (left == nullptr || right == nullptr) {
        // Objects that are not schema items sort to the front: a null left and a valid right give
        // 0 - 1 = -1, and two such objects count as equal.
        return (left != nullptr) - (right != nullptr);
    }
    // Names count only when both objects are of exactly the same class. A table (1) against a view
    // (2) gives -1 whatever their names are.
    if (A->metaObject() == B->metaObject()) {
        return Identifiers::CompareTextIgnoringAsciiCase(left->Name(), right->Name());
    }
    return left->SortOrder() - right->SortOrder();
}

bool SortByReferences(QList<QObject *> &AList, const TItemCompare &ACompare, const TReferencesOf &AReferences)
{
    // The position after this sort is the item's rank, and everything below works on ranks. Being
    // stable, it leaves items that compare as equal in the order they were given.
    std::stable_sort(AList.begin(), AList.end(),
                     [&ACompare](const QObject *A, const QObject *B) { return ACompare(A, B) < 0; });
    const int count = int(AList.size());
    QHash<const QObject *, int> rank;
    rank.reserve(count);
    for (int i = 0; i < count; ++i) {
        rank.insert(AList[i], i);
    }
    // users[k]: the ranks of the items that use the item of rank k.
    std::vector<std::vector<int>> users(static_cast<size_t>(count));
    std::vector<int> pending(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        for (const QObject *used : AReferences(AList[i])) {
            const auto it = rank.constFind(used);
            // An item that refers to itself is skipped, since it would otherwise wait for itself
            // and be reported as a cycle.
            if (it == rank.cend() || *it == i) {
                continue;
            }
            // A reference listed twice is entered twice here and counted twice in pending, so the
            // two still cancel out when the used item is placed.
            users[size_t(*it)].push_back(i);
            ++pending[size_t(i)];
        }
    }
    // Ready items leave in rank order; when none is ready a cycle remains, and
    // its first item by rank leaves anyway.
    std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
    // With ranks A 0, B 1 and C 2 and A using C, pending[0] is 1 and B and C are ready. B leaves
    // first, then C, which frees A: the result is B, C, A.
    for (int i = 0; i < count; ++i) {
        if (pending[size_t(i)] == 0) {
            ready.push(i);
        }
    }
    std::vector<bool> placed(size_t(count), false);
    QList<QObject *> ordered;
    ordered.reserve(count);
    bool settled = true;
    int nextUnplaced = 0;
    while (ordered.size() < count) {
        int current;
        if (!ready.empty()) {
            current = ready.top();
            ready.pop();
            if (placed[size_t(current)]) {
                continue;
            }
        } else {
            // The position only moves forward, so all these searches together pass over the list
            // once. An unplaced item must exist, because the outer loop runs only while some are
            // missing.
            while (placed[size_t(nextUnplaced)]) {
                ++nextUnplaced;
            }
            current = nextUnplaced;
            settled = false;
        }
        placed[size_t(current)] = true;
        ordered << AList[current];
        for (int user : users[size_t(current)]) {
            // An item forced out of a cycle can still see its count reach zero later; the placed
            // test keeps it from being added a second time. If 0 and 1 use each other, 0 is forced
            // out, 1 follows as ready, and 0 is not queued again.
            if (--pending[size_t(user)] == 0 && !placed[size_t(user)]) {
                ready.push(user);
            }
        }
    }
    AList = std::move(ordered);
    return settled;
}

bool SortMetadataItems(QList<QObject *> &AList)
{
    return SortByReferences(AList, CompareMetadataItems, [](const QObject *AItem) {
        QList<QObject *> used;
        // An object that is not a schema item counts as using nothing and so never has to wait.
        if (const auto *item = qobject_cast<const TMetadataBaseItem *>(AItem)) {
            for (int i = 0; i < item->References().Count(); ++i) {
                used << item->References().Item(i);
            }
        }
        return used;
    });
}

} // namespace BaseMetadata
