// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.SQLGen.h"
#include "schema/Korrin.System.StringBuilder.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/ClassRegistry.h"

#include <algorithm>

namespace {

using TNotice = TKorrinCollectionNotification;

// Begin and end notices mark a batch, not a change of one item. The list observers below return or
// skip their property notice on them, so opening or closing a batch does not by itself count as a
// change to the generated text.
bool IsBatchEdge(TNotice AAction)
{
    return AAction == TNotice::vnBeginUpdate || AAction == TNotice::vnEndUpdate;
}

// Keeps an item's owner in step with its membership in a list. The observers call it before they
// test for a batch edge, which is harmless because the two edge actions match neither branch.
void FollowOwner(QObject *AItem, TNotice AAction, QObject *AOwner)
{
    if (auto *item = qobject_cast<TCloneableItem *>(AItem)) {
        if (AAction == TNotice::vnAdded) {
            item->SetOwner(AOwner);
        } else if (AAction == TNotice::vnRemoved || AAction == TNotice::vnExtracted) {
            // An extracted item can live on outside the list, so its owner pointer is dropped just
            // as for a removed one.
            item->SetOwner(nullptr);
        }
    }
}

const QString GeneratedSQLName = QStringLiteral("GeneratedSQL");

// One step of the generated text's state machine (TGeneratedSQLState) after
// a change of APropertyName; ARebuild builds and stores the text.
template <class F> void GeneratedSQLChanged(TGeneratedSQLState &AState, const QString &APropertyName, F ARebuild)
{
    // Storing a new text notifies under this very name, and that notice comes back here through
    // the object's NotifyPropertyChanged override. Without this return a rebuild would trigger
    // another rebuild.
    if (APropertyName == GeneratedSQLName) {
        return;
    }
    // Inside a batch a change is only counted. The count matters at the end merely as zero or not
    // zero, so five changes lead to one rebuild.
    if (AState.Lock > 0) {
        ++AState.Changes;
        return;
    }
    ARebuild();
}

// Rebuilds when followed, else only marks the text stale; notifies on a change.
template <class F> void RebuildGeneratedSQL(TGeneratedSQLState &AState, TNotifyPropertyChanged &AObject, F AGenerate)
{
    // Followed is set by the first read of the text. Until then nobody has asked for it, so a
    // freshly loaded object costs no SQL generation however many of its properties are set.
    if (!AState.Followed) {
        AState.Stale = true;
        return;
    }
    QString text = AGenerate();
    AState.Stale = false;
    // The new text is stored before the notice goes out, so a listener that reads GeneratedSQL in
    // its handler gets the new value. An edit that leaves the text equal stays silent.
    if (text != AState.Text) {
        AState.Text = std::move(text);
        AObject.NotifyPropertyChanged(GeneratedSQLName);
    }
}

// The batch moves of TGeneratedSQLState: AOpen and AClose begin and end the
// batches of the object's lists, AClose while the changes it causes still count.
template <class F> void BeginGeneratedSQLBatch(TGeneratedSQLState &AState, F AOpen)
{
    // Only the outermost begin resets the counter and opens the lists. A nested begin just raises
    // Lock, so changes already counted by the outer batch are kept.
    if (AState.Lock == 0) {
        AState.Changes = 0;
        AOpen();
    }
    ++AState.Lock;
}

template <class FClose, class FRebuild>
void EndGeneratedSQLBatch(TGeneratedSQLState &AState, FClose AClose, FRebuild ARebuild)
{
    // An end without a matching begin is ignored, so Lock cannot drop below zero.
    if (AState.Lock == 0) {
        return;
    }
    // The lists are closed while Lock is still 1. Any change notices they send on closing then add
    // to Changes instead of each causing a rebuild, and the step below sees them. For begin,
    // begin, end, end, Lock runs 1, 2, 1, 0 and the lists close in the last call.
    if (AState.Lock == 1) {
        AClose();
    }
    if (--AState.Lock == 0 && AState.Changes > 0) {
        // The counter is cleared before the rebuild, since the rebuild notifies and a listener may
        // start a new batch from there.
        AState.Changes = 0;
        ARebuild();
    }
}

template <class F> const QString &ReadGeneratedSQL(TGeneratedSQLState &AState, F AGenerate)
{
    // The first read generates the text and starts following, after which changes rebuild it
    // eagerly and later reads return the stored copy. In a batch, a text that is already followed
    // keeps its earlier value until the outermost end rebuilds it.
    if (!AState.Followed || AState.Stale) {
        AState.Text = AGenerate();
        AState.Followed = true;
        AState.Stale = false;
    }
    return AState.Text;
}

void RenameInList(QStringList &AList, const QString &AOldName, const QString &ANewName)
{
    // Names are matched with Identifiers::SameText rather than ==, and the loop does not stop at
    // the first hit, so repeated names are all replaced.
    for (QString &name : AList) {
        if (Identifiers::SameText(name, AOldName)) {
            name = ANewName;
        }
    }
}

QStringList WithoutName(QStringList AList, const QString &AName)
{
    // Walking from the end keeps the indexes still to be visited valid after a removal.
    for (qsizetype i = AList.size() - 1; i >= 0; --i) {
        if (Identifiers::SameText(AList[i], AName)) {
            AList.removeAt(i);
        }
    }
    return AList;
}

// Takes the list by value and returns the changed copy, so the caller can hand it to a setter that
// compares it with the stored list and notifies only on a real difference.
QStringList Renamed(QStringList AList, const QString &AOldName, const QString &ANewName)
{
    RenameInList(AList, AOldName, ANewName);
    return AList;
}

} // namespace

// ---------------------------------------------------------------------------
// Constraints and columns

void TSQLiteForeignKeyInfo::SetParentTableName(const QString &AValue)
{
    if (FParentTableName != AValue) {
        FParentTableName = AValue;
        NotifyPropertyChanged(QStringLiteral("ParentTableName"));
        // The parent key names columns of the former parent table, so it is emptied with the
        // change. Code that fills a key must therefore set the table name first and the parent
        // columns afterwards.
        SetParentKey({});
    }
}

void TSQLiteForeignKeyInfo::SetChildKey(const QStringList &AValue)
{
    if (FChildKey != AValue) {
        FChildKey = NamePool::Intern(AValue);
        NotifyPropertyChanged(QStringLiteral("ChildKey"));
        // The display text is derived from the key and has no setter call of its own here, so its
        // notice has to accompany the key's.
        NotifyPropertyChanged(QStringLiteral("ChildKeyDisplay"));
    }
}

void TSQLiteForeignKeyInfo::SetParentKey(const QStringList &AValue)
{
    if (FParentKey != AValue) {
        FParentKey = NamePool::Intern(AValue);
        NotifyPropertyChanged(QStringLiteral("ParentKey"));
        NotifyPropertyChanged(QStringLiteral("ParentKeyDisplay"));
    }
}

void TSQLiteForeignKeyInfo::CopyProperties(const QObject *ASource)
{
    TBaseConstraintInfo::CopyProperties(ASource);
    if (const auto *source = qobject_cast<const TSQLiteForeignKeyInfo *>(ASource)) {
        FOnTable = source->FOnTable;
        // The field is written directly, so the notice is sent by hand, and it goes out even when
        // the copied value equals the old one.
        NotifyPropertyChanged(QStringLiteral("OnTable"));
    }
}

void TSQLiteIndexFieldInfo::SetFieldName(const QString &AValue)
{
    if (FFieldName == AValue) {
        return;
    }
    FFieldName = NamePool::Intern(AValue);
    NotifyPropertyChanged(QStringLiteral("FieldName"));
    // A column entry holds a name or an expression, not both. Setting "a" clears the expression
    // through SetExpression, which receives an empty value and so does not call back. Setting an
    // empty name leaves the expression alone, which is what ends the mutual calls.
    if (!AValue.isEmpty()) {
        SetExpression(QString());
    }
}

void TSQLiteIndexFieldInfo::SetExpression(const QString &AValue)
{
    if (FExpression == AValue) {
        return;
    }
    FExpression = AValue;
    NotifyPropertyChanged(QStringLiteral("Expression"));
    // The counterpart of the rule in SetFieldName: with the name "a" stored, setting "x + 1"
    // empties the name. Both values may be empty at once, but these setters never leave both
    // filled.
    if (!AValue.isEmpty()) {
        SetFieldName(QString());
    }
}

TSQLiteUniqueConstraintInfo::TSQLiteUniqueConstraintInfo(QObject *AParent)
    : TBaseConstraintInfo(AParent), FFields(new TKorrinObjectList<TSQLiteIndexFieldInfo>(true, this))
{
    FFields->AddObserver(TKorrinCollectionNotifyEvent(this, &TSQLiteUniqueConstraintInfo::FieldsChanged));
}

TSQLiteUniqueConstraintInfo::~TSQLiteUniqueConstraintInfo()
{
    // The list has this object as its parent and can outlive this destructor body. Detaching first
    // keeps later notices from reaching a handler whose object is already partly destroyed.
    FFields->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TSQLiteUniqueConstraintInfo::FieldsChanged));
}

void TSQLiteUniqueConstraintInfo::FieldsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    // The owner is set before the notices go out, so listeners already find a newly added field
    // attached to this constraint.
    FollowOwner(AItem, AAction, this);
    if (!IsBatchEdge(AAction)) {
        NotifyPropertyChanged(QStringLiteral("Fields"));
        NotifyPropertyChanged(QStringLiteral("FieldsDisplay"));
    }
}

QString TSQLiteUniqueConstraintInfo::FieldsDisplay() const
{
    QStringList names;
    for (const TSQLiteIndexFieldInfo *field : *FFields) {
        names << field->FieldName();
    }
    return MetadataNames::RawNamesIfNeeded(names);
}

TSQLiteIndexFieldInfo *TSQLiteUniqueConstraintInfo::AddField(const QString &AFieldName)
{
    auto *field = new TSQLiteIndexFieldInfo();
    // The name is set before the field joins the list, so observers of the addition see a named
    // field. The list then holds the field, and the returned pointer is for further setup.
    field->SetFieldName(AFieldName);
    FFields->Add(field);
    return field;
}

TSQLiteFieldInfo::TSQLiteFieldInfo(QObject *AParent) : TBaseFieldInfo(AParent) {}

TSQLiteFieldInfo::~TSQLiteFieldInfo()
{
    // The list exists only if CheckConstraints() was called at some time, so there may be nothing
    // to detach.
    if (FCheckConstraints) {
        FCheckConstraints->RemoveObserver(
            TKorrinCollectionNotifyEvent(this, &TSQLiteFieldInfo::CheckConstraintsChanged));
    }
}

void TSQLiteFieldInfo::SetFKDisplay(const QString &AValue)
{
    if (!FConstraints) {
        // The holder for constraint texts is allocated on the first text that is not empty.
        // Clearing a field that never had one costs nothing, while clearing an existing holder
        // just empties its text.
        if (AValue.isEmpty()) {
            return;
        }
        FConstraints = std::make_unique<TConstraintTexts>();
    }
    FConstraints->FKDisplay = AValue;
}

// Makes the list on first use, even through a const field, which is why the cast is needed for the
// parent and the observer. Code that only wants to know whether a list exists has to test
// FCheckConstraints, since calling this creates it.
TKorrinObjectList<TSQLiteCheckConstraintInfo> &TSQLiteFieldInfo::CheckConstraints() const
{
    if (!FCheckConstraints) {
        auto *self = const_cast<TSQLiteFieldInfo *>(this);
        FCheckConstraints = new TKorrinObjectList<TSQLiteCheckConstraintInfo>(true, self);
        FCheckConstraints->AddObserver(TKorrinCollectionNotifyEvent(self, &TSQLiteFieldInfo::CheckConstraintsChanged));
    }
    return *FCheckConstraints;
}

void TSQLiteFieldInfo::CheckConstraintsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    if (!IsBatchEdge(AAction)) {
        NotifyPropertyChanged(QStringLiteral("CheckConstraints"));
    }
}

TSQLiteIndexInfo::TSQLiteIndexInfo(QObject *AParent) : TBaseIndexInfo(AParent)
{
    // Sets the list's item class to the type that CreateIndexFieldInfo returns. The two have to be
    // changed together.
    IndexFields().SetItemClass(&TSQLiteIndexFieldInfo::staticMetaObject);
}

void TSQLiteIndexInfo::SetUnique(bool AValue)
{
    const int unique = int(TIndexOption::ixUnique);
    // Options is a set of bits, so only the unique bit is set or masked out and the other options
    // survive.
    SetOptions(AValue ? (Options() | unique) : (Options() & ~unique));
}

QString TSQLiteIndexInfo::IndexFieldsDisplay() const
{
    QStringList parts;
    for (const TBaseIndexFieldInfo *field : IndexFields()) {
        const auto *column = qobject_cast<const TSQLiteIndexFieldInfo *>(field);
        // An entry without a name shows its expression as written, because quoting would turn it
        // into an identifier. Columns "name" and then the expression lower(name) give "name,
        // lower(name)".
        parts << (field->FieldName().isEmpty() && column != nullptr
                      ? column->Expression()
                      : Identifiers::QuoteRawIdentifierIfNeeded(field->FieldName()));
    }
    return parts.join(QStringLiteral(", "));
}

TBaseIndexFieldInfo *TSQLiteIndexInfo::CreateIndexFieldInfo() const
{
    return new TSQLiteIndexFieldInfo();
}

void TSQLiteTriggerInfo::SetColumns(const QStringList &AValue)
{
    if (FColumns != AValue) {
        FColumns = AValue;
        NotifyPropertyChanged(QStringLiteral("Columns"));
        NotifyPropertyChanged(QStringLiteral("ColumnsDisplay"));
    }
}

void TSQLiteTriggerInfo::SetDatabaseEvent(const QString &AValue)
{
    if (FDatabaseEvent == AValue) {
        return;
    }
    FDatabaseEvent = AValue;
    NotifyPropertyChanged(QStringLiteral("DatabaseEvent"));
    // Only UPDATE OF carries a column list, so changing to any other event empties it. Columns set
    // before a change to UPDATE OF are kept.
    if (!Identifiers::SameText(AValue, QStringLiteral("UPDATE OF"))) {
        SetColumns({});
    }
}

// ---------------------------------------------------------------------------
// Views

TSQLiteViewInfo::TSQLiteViewInfo(QObject *AParent)
    : TBaseViewInfo(AParent), FTriggers(new TKorrinObjectList<TSQLiteTriggerInfo>(true, this))
{
    FTriggers->AddObserver(TKorrinCollectionNotifyEvent(this, &TSQLiteViewInfo::TriggersChanged));
}

TSQLiteViewInfo::~TSQLiteViewInfo()
{
    FTriggers->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TSQLiteViewInfo::TriggersChanged));
}

void TSQLiteViewInfo::TriggersChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    if (!IsBatchEdge(AAction)) {
        NotifyPropertyChanged(QStringLiteral("Triggers"));
    }
}

void TSQLiteViewInfo::SetColumns(const QStringList &AValue)
{
    if (FColumns != AValue) {
        FColumns = AValue;
        NotifyPropertyChanged(QStringLiteral("Columns"));
        NotifyPropertyChanged(QStringLiteral("ColumnsDisplay"));
    }
}

QString TSQLiteViewInfo::GeneratedSQL() const
{
    return ReadGeneratedSQL(FGenerated, [this] { return GetFullCreateViewSQL(*this); });
}

void TSQLiteViewInfo::Regenerate()
{
    RebuildGeneratedSQL(FGenerated, *this, [this] { return GetFullCreateViewSQL(*this); });
}

// Property changes reach the generated text through this override. The base call comes first, so
// listeners hear of the property itself before any notice for GeneratedSQL.
void TSQLiteViewInfo::NotifyPropertyChanged(const QString &APropertyName)
{
    TBaseViewInfo::NotifyPropertyChanged(APropertyName);
    GeneratedSQLChanged(FGenerated, APropertyName, [this] { Regenerate(); });
}

void TSQLiteViewInfo::BeginUpdate()
{
    // Both list steps are empty here: the trigger list is not put into a batch of its own, and its
    // notices during the batch are simply counted.
    BeginGeneratedSQLBatch(FGenerated, [] {});
}

void TSQLiteViewInfo::EndUpdate()
{
    EndGeneratedSQLBatch(
        FGenerated, [] {}, [this] { Regenerate(); });
}

void TSQLiteViewInfo::Clear()
{
    TBaseViewInfo::Clear();
    SetAsClause(QString());
    FTriggers->Clear();
}

// Joins the stored SQL of the view and its triggers, not the generated text. Each statement gets
// its semicolon here, and a blank line precedes each trigger.
QString TSQLiteViewInfo::BuildDDL() const
{
    TStringBuilder text;
    text.Append(SQL()).Append(u';').AppendLine();
    for (const TSQLiteTriggerInfo *trigger : *FTriggers) {
        text.AppendLine().Append(trigger->SQL()).Append(u';').AppendLine();
    }
    return text.ToString();
}

// ---------------------------------------------------------------------------
// Tables

TSQLiteTableInfo::TSQLiteTableInfo(QObject *AParent) : TBaseTableInfo(AParent) {}

TSQLiteTableInfo::~TSQLiteTableInfo()
{
    const TKorrinCollectionNotifyEvent observer(this, &TSQLiteTableInfo::ConstraintListChanged);
    // LoadedLists returns just the lists that exist, so destroying a table does not create lists
    // merely to detach from them.
    for (TKorrinObjectListBase *list : LoadedLists()) {
        list->RemoveObserver(observer);
    }
}

// Prepares a newly made list. Lists the base class makes with its general item types are switched
// to the SQLite types; the metaobjects are compared by address, so a list that already has another
// item class is left as it is.
void TSQLiteTableInfo::ListMade(TKorrinObjectListBase &AList) const
{
    if (AList.ItemClass() == &TBaseFieldInfo::staticMetaObject) {
        AList.SetItemClass(&TSQLiteFieldInfo::staticMetaObject);
    } else if (AList.ItemClass() == &TBaseIndexInfo::staticMetaObject) {
        AList.SetItemClass(&TSQLiteIndexInfo::staticMetaObject);
    } else if (AList.ItemClass() == &TBaseTriggerInfo::staticMetaObject) {
        AList.SetItemClass(&TSQLiteTriggerInfo::staticMetaObject);
    }
    // A list made inside a batch or before a pending load joins them as the others did.
    if (FGenerated.Lock > 0) {
        // Closing the batch calls EndUpdate on the lists that exist by then. This begin gives a
        // list made halfway through the begin that its end will match.
        AList.BeginUpdate();
    }
    if (FPendingLoad) {
        auto *self = const_cast<TSQLiteTableInfo *>(this);
        // The hook is the same one SetPendingLoad gives to the lists that already exist, so
        // whichever list asks first starts the one shared load.
        AList.SetPendingLoad([self] { self->RunPendingLoad(); });
    }
}

// One handler serves several lists and tells them apart by sender. The last branch takes any other
// sender for the primary key list, so a further list attached to this handler needs its own branch
// before it.
void TSQLiteTableInfo::ConstraintListChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    if (IsBatchEdge(AAction)) {
        return;
    }
    if (ASender == FForeignKeys) {
        NotifyPropertyChanged(QStringLiteral("ForeignKeys"));
    } else if (ASender == FUniqueConstraints) {
        NotifyPropertyChanged(QStringLiteral("UniqueConstraints"));
    } else if (ASender == FCheckConstraints) {
        NotifyPropertyChanged(QStringLiteral("CheckConstraints"));
    } else {
        NotifyPropertyChanged(QStringLiteral("PrimaryKeyColumns"));
    }
}

TSQLiteFieldInfo *TSQLiteTableInfo::AddSQLiteField(const QString &AFieldName, const QString &ASQLType)
{
    // The cast relies on CreateFieldInfo below returning a TSQLiteFieldInfo. A subclass that
    // creates fields of an unrelated type would break it.
    return static_cast<TSQLiteFieldInfo *>(AddField(AFieldName, ASQLType));
}

TSQLitePrimaryKeyFieldInfo *TSQLiteTableInfo::AddPrimaryKeyColumn(const QString &AFieldName)
{
    auto *column = new TSQLitePrimaryKeyFieldInfo();
    column->SetFieldName(AFieldName);
    PrimaryKeyColumns().Add(column);
    return column;
}

// Decides whether the key must be written as a table constraint. Two or more columns need one, and
// so does a single column with a collation, because SQLite's column form of PRIMARY KEY takes no
// COLLATE. One plain column gives false unless FPrimaryKeyOnTable asks for the table form, and so
// does an empty key.
bool TSQLiteTableInfo::PrimaryKeyIsTableConstraint() const
{
    const TKorrinObjectList<TSQLitePrimaryKeyFieldInfo> &columns = PrimaryKeyColumns();
    if (FPrimaryKeyOnTable || columns.Count() > 1) {
        return true;
    }
    return columns.Count() == 1 && !columns.First()->Collate().isEmpty();
}

QString TSQLiteTableInfo::GeneratedSQL() const
{
    return ReadGeneratedSQL(FGenerated, [this] { return GetFullCreateTableSQL(*this); });
}

void TSQLiteTableInfo::Regenerate()
{
    RebuildGeneratedSQL(FGenerated, *this, [this] { return GetFullCreateTableSQL(*this); });
}

void TSQLiteTableInfo::NotifyPropertyChanged(const QString &APropertyName)
{
    TBaseTableInfo::NotifyPropertyChanged(APropertyName);
    GeneratedSQLChanged(FGenerated, APropertyName, [this] { Regenerate(); });
}

void TSQLiteTableInfo::ListsUpdate(bool AStarting)
{
    for (TKorrinObjectListBase *list : LoadedLists()) {
        if (AStarting) {
            list->BeginUpdate();
        } else {
            list->EndUpdate();
        }
    }
}

void TSQLiteTableInfo::BeginUpdate()
{
    // The existing lists are put into a batch along with the table. Lists made later in the batch
    // join through ListMade.
    BeginGeneratedSQLBatch(FGenerated, [this] { ListsUpdate(true); });
}

void TSQLiteTableInfo::EndUpdate()
{
    EndGeneratedSQLBatch(
        FGenerated, [this] { ListsUpdate(false); }, [this] { Regenerate(); });
}

// Gathers the lists that have been made so far and makes none itself. Batches, pending loads and
// the destructor go through it, so a new list of the table has to be added here to take part in
// them. The casts give the entries one common type and keep null pointers null.
QList<TKorrinObjectListBase *> TSQLiteTableInfo::LoadedLists() const
{
    QList<TKorrinObjectListBase *> lists;
    for (TKorrinObjectListBase *list :
         {static_cast<TKorrinObjectListBase *>(FieldsIfMade()), static_cast<TKorrinObjectListBase *>(IndexesIfMade()),
          static_cast<TKorrinObjectListBase *>(TriggersIfMade()),
          static_cast<TKorrinObjectListBase *>(FPrimaryKeyColumns),
          static_cast<TKorrinObjectListBase *>(FUniqueConstraints),
          static_cast<TKorrinObjectListBase *>(FCheckConstraints),
          static_cast<TKorrinObjectListBase *>(FForeignKeys)}) {
        if (list) {
            lists << list;
        }
    }
    return lists;
}

void TSQLiteTableInfo::SetPendingLoad(std::function<void(TSQLiteTableInfo &)> ALoad)
{
    // A new load replaces an earlier one instead of running after it, and an empty function
    // therefore just cancels.
    CancelPendingLoad();
    if (!ALoad) {
        return;
    }
    // Stored before the hooks are set, and also what ListMade tests, so lists created from now on
    // get the hook too.
    FPendingLoad = std::move(ALoad);
    for (TKorrinObjectListBase *list : LoadedLists()) {
        list->SetPendingLoad([this] { RunPendingLoad(); });
    }
}

void TSQLiteTableInfo::CancelPendingLoad()
{
    FPendingLoad = nullptr;
    for (TKorrinObjectListBase *list : LoadedLists()) {
        list->CancelPendingLoad();
    }
}

void TSQLiteTableInfo::RunPendingLoad()
{
    // Every list is released first: the loader fills them through their ordinary calls.
    const std::function<void(TSQLiteTableInfo &)> load = std::exchange(FPendingLoad, nullptr);
    // FPendingLoad is already empty here, so a list made by the loader gets no hook, and a second
    // trigger finds nothing to run. The local copy keeps the function alive while it executes.
    CancelPendingLoad();
    if (load) {
        load(*this);
    }
}

void TSQLiteTableInfo::Clear()
{
    // Has to come first: a load left pending could run on a later list access and fill the table
    // that was just emptied.
    CancelPendingLoad();
    TBaseTableInfo::Clear();
    SetIsShadow(false);
    FPrimaryKeyOnTable = false;
    SetPrimaryKeyConflictClause(QString());
    SetPrimaryKeyConstraintName(QString());
    ClearKeysAndConstraints();
}

void TSQLiteTableInfo::ClearKeysAndConstraints()
{
    // Goes through the pointers rather than the accessors, so clearing does not create lists that
    // were never used.
    for (TKorrinObjectListBase *list : {static_cast<TKorrinObjectListBase *>(FPrimaryKeyColumns),
                                        static_cast<TKorrinObjectListBase *>(FUniqueConstraints),
                                        static_cast<TKorrinObjectListBase *>(FCheckConstraints),
                                        static_cast<TKorrinObjectListBase *>(FForeignKeys)}) {
        if (list) {
            list->Clear();
        }
    }
}

QString TSQLiteTableInfo::BuildDDL() const
{
    TStringBuilder text;
    text.Append(SQL()).Append(u';').AppendLine();
    for (const TBaseIndexInfo *index : Indexes()) {
        text.AppendLine().Append(index->SQL()).Append(u';').AppendLine();
    }
    for (const TBaseTriggerInfo *trigger : Triggers()) {
        text.AppendLine().Append(trigger->SQL()).Append(u';').AppendLine();
    }
    return text.ToString();
}

void TSQLiteTableInfo::CopyProperties(const QObject *ASource)
{
    TBaseTableInfo::CopyProperties(ASource);
    if (const auto *source = qobject_cast<const TSQLiteTableInfo *>(ASource)) {
        FPrimaryKeyOnTable = source->FPrimaryKeyOnTable;
        FOriginalName = source->FOriginalName;
        // Sent after both direct assignments, so a listener reacting to it finds the copied values
        // in place.
        NotifyPropertyChanged(QStringLiteral("PrimaryKeyOnTable"));
    }
}

TBaseIndexInfo *TSQLiteTableInfo::CreateIndexInfo() const
{
    return new TSQLiteIndexInfo();
}

TBaseFieldInfo *TSQLiteTableInfo::CreateFieldInfo() const
{
    return new TSQLiteFieldInfo();
}

TBaseTriggerInfo *TSQLiteTableInfo::CreateTriggerInfo() const
{
    return new TSQLiteTriggerInfo();
}

void TSQLiteTableInfo::FieldRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName)
{
    TBaseTableInfo::FieldRenamed(ASender, AOldName, ANewName);
    // The null test in the loop condition skips a list that was never made, without creating it.
    // The loops below follow the same pattern.
    for (int i = 0; FUniqueConstraints && i < FUniqueConstraints->Count(); ++i) {
        for (TSQLiteIndexFieldInfo *field : FUniqueConstraints->Items(i)->Fields()) {
            if (Identifiers::SameText(field->FieldName(), AOldName)) {
                field->SetFieldName(ANewName);
            }
        }
    }
    for (int i = 0; FForeignKeys && i < FForeignKeys->Count(); ++i) {
        TSQLiteForeignKeyInfo *key = FForeignKeys->Items(i);
        // A key that does not use the column gets back an equal list, and SetChildKey then neither
        // stores nor notifies.
        key->SetChildKey(Renamed(key->ChildKey(), AOldName, ANewName));
    }
    for (int i = 0; FPrimaryKeyColumns && i < FPrimaryKeyColumns->Count(); ++i) {
        TSQLitePrimaryKeyFieldInfo *field = FPrimaryKeyColumns->Items(i);
        if (Identifiers::SameText(field->FieldName(), AOldName)) {
            field->SetFieldName(ANewName);
        }
    }
    for (int i = 0; TriggersIfMade() && i < TriggersIfMade()->Count(); ++i) {
        if (auto *sqliteTrigger = qobject_cast<TSQLiteTriggerInfo *>(TriggersIfMade()->Items(i))) {
            sqliteTrigger->SetColumns(Renamed(sqliteTrigger->Columns(), AOldName, ANewName));
        }
    }
}

// Removes a column from the constraints and triggers that name it. The loops that delete items run
// backwards so that the remaining indexes stay valid, and constraints left without columns are
// dropped.
void TSQLiteTableInfo::FieldDeleted(const QString &AFieldName)
{
    TBaseTableInfo::FieldDeleted(AFieldName);
    for (int i = FUniqueConstraints ? FUniqueConstraints->Count() - 1 : -1; i >= 0; --i) {
        auto &fields = FUniqueConstraints->Items(i)->Fields();
        for (int k = fields.Count() - 1; k >= 0; --k) {
            if (Identifiers::SameText(fields.Items(k)->FieldName(), AFieldName)) {
                fields.Delete(k);
            }
        }
        // A UNIQUE constraint without columns is not valid SQL, so it goes with its last column.
        if (fields.IsEmpty()) {
            FUniqueConstraints->Delete(i);
        }
    }
    for (int i = FForeignKeys ? FForeignKeys->Count() - 1 : -1; i >= 0; --i) {
        TSQLiteForeignKeyInfo *key = FForeignKeys->Items(i);
        // Child and parent columns pair up by position: the parent column of a
        // removed child column goes too, or SQLite refuses the key's new count.
        QStringList childKey = key->ChildKey();
        QStringList parentKey = key->ParentKey();
        // Taken before anything is removed, since the sizes change in the loop. An empty parent
        // list is legal in SQLite and stands for the parent's primary key, so lists of different
        // length are not cut in step. Child (a, b) with parent (x, y) becomes (b) and (y) when a
        // is deleted.
        const bool paired = childKey.size() == parentKey.size();
        for (qsizetype k = childKey.size() - 1; k >= 0; --k) {
            if (Identifiers::SameText(childKey[k], AFieldName)) {
                childKey.removeAt(k);
                if (paired) {
                    parentKey.removeAt(k);
                }
            }
        }
        key->SetChildKey(childKey);
        key->SetParentKey(parentKey);
        if (key->ChildKey().isEmpty()) {
            FForeignKeys->Delete(i);
        }
    }
    for (int i = FPrimaryKeyColumns ? FPrimaryKeyColumns->Count() - 1 : -1; i >= 0; --i) {
        if (Identifiers::SameText(FPrimaryKeyColumns->Items(i)->FieldName(), AFieldName)) {
            FPrimaryKeyColumns->Delete(i);
        }
    }
    for (int i = 0; TriggersIfMade() && i < TriggersIfMade()->Count(); ++i) {
        if (auto *sqliteTrigger = qobject_cast<TSQLiteTriggerInfo *>(TriggersIfMade()->Items(i))) {
            // As with renaming, a trigger that does not list the column is handed an equal list
            // and stays silent.
            sqliteTrigger->SetColumns(WithoutName(sqliteTrigger->Columns(), AFieldName));
        }
    }
}

// ---------------------------------------------------------------------------
// Virtual tables

TSQLiteVirtualTableInfo::TSQLiteVirtualTableInfo(QObject *AParent)
    : TMetadataBaseItem(AParent), FFields(new TKorrinObjectList<TBaseFieldInfo>(true, this))
{
    FFields->AddObserver(TKorrinCollectionNotifyEvent(this, &TSQLiteVirtualTableInfo::FieldsChanged));
}

TSQLiteVirtualTableInfo::~TSQLiteVirtualTableInfo()
{
    FFields->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TSQLiteVirtualTableInfo::FieldsChanged));
}

void TSQLiteVirtualTableInfo::FieldsChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    FollowOwner(AItem, AAction, this);
    if (!IsBatchEdge(AAction)) {
        NotifyPropertyChanged(QStringLiteral("Fields"));
    }
}

QString TSQLiteVirtualTableInfo::GeneratedSQL() const
{
    return ReadGeneratedSQL(FGenerated, [this] { return GetCreateVirtualTableSQL(*this); });
}

void TSQLiteVirtualTableInfo::Regenerate()
{
    RebuildGeneratedSQL(FGenerated, *this, [this] { return GetCreateVirtualTableSQL(*this); });
}

void TSQLiteVirtualTableInfo::NotifyPropertyChanged(const QString &APropertyName)
{
    TMetadataBaseItem::NotifyPropertyChanged(APropertyName);
    GeneratedSQLChanged(FGenerated, APropertyName, [this] { Regenerate(); });
}

void TSQLiteVirtualTableInfo::BeginUpdate()
{
    // The field list shares the batch of the table. Its closing notices are still counted because
    // EndUpdate closes it before the lock is released.
    BeginGeneratedSQLBatch(FGenerated, [this] { FFields->BeginUpdate(); });
}

void TSQLiteVirtualTableInfo::EndUpdate()
{
    EndGeneratedSQLBatch(
        FGenerated, [this] { FFields->EndUpdate(); }, [this] { Regenerate(); });
}

void TSQLiteVirtualTableInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetTableName(QString());
    FFields->Clear();
    SetModuleArguments(QString());
    SetModuleName(QString());
}

QString TSQLiteVirtualTableInfo::BuildDDL() const
{
    return TStringBuilder(SQL()).Append(u';').AppendLine().ToString();
}

// ---------------------------------------------------------------------------
// Attached schemas

TAttachedDatabase::TAttachedDatabase(QObject *AParent)
    : TCloneableItem(AParent), FTables(new TKorrinObjectList<TBaseTableInfo>(false, this)),
      FUserTables(new TKorrinObjectList<TBaseTableInfo>(false, this)),
      FSystemTables(new TSystemTableInfoList(false, this)), FViews(new TKorrinObjectList<TBaseViewInfo>(false, this)),
      FVirtualTables(new TKorrinObjectList<TSQLiteVirtualTableInfo>(false, this)),
      FShadowTables(new TKorrinObjectList<TSQLiteTableInfo>(false, this))
{
}

// Nothing needs detaching here. The constructor attaches no observer to its lists, so adding a
// table or view to them does not make this object its owner through FollowOwner.
TAttachedDatabase::~TAttachedDatabase() = default;

namespace SQLiteMetadata {

// Registers the general metadata classes and then the SQLite ones. A new metadata class needs its
// own line here to be known to the registry.
void RegisterSQLiteMetadataClasses()
{
    BaseMetadata::RegisterBaseMetadataClasses();
    ClassRegistry::RegisterClass<TSQLiteCheckConstraintInfo>();
    ClassRegistry::RegisterClass<TSQLiteForeignKeyInfo>();
    ClassRegistry::RegisterClass<TSQLiteIndexFieldInfo>();
    ClassRegistry::RegisterClass<TSQLitePrimaryKeyFieldInfo>();
    ClassRegistry::RegisterClass<TSQLiteUniqueConstraintInfo>();
    ClassRegistry::RegisterClass<TSQLiteFieldInfo>();
    ClassRegistry::RegisterClass<TSQLiteIndexInfo>();
    ClassRegistry::RegisterClass<TSQLiteTriggerInfo>();
    ClassRegistry::RegisterClass<TSQLiteViewInfo>();
    ClassRegistry::RegisterClass<TSQLiteTableInfo>();
    ClassRegistry::RegisterClass<TSQLiteVirtualTableInfo>();
    ClassRegistry::RegisterClass<TAttachedDatabase>();
}

// Adds messages to the caller's list without clearing it, so several checks can share one list.
// Both names are tested even if the first fails, a name of blanks counts as missing, and a null
// table adds nothing.
void ValidateVirtualTable(const TSQLiteVirtualTableInfo *AVirtualTable, QStringList &AMessages)
{
    if (AVirtualTable == nullptr) {
        return;
    }
    if (AVirtualTable->TableName().trimmed().isEmpty()) {
        AMessages << QStringLiteral("A virtual table name is required.");
    }
    if (AVirtualTable->ModuleName().trimmed().isEmpty()) {
        AMessages << QStringLiteral("A module name is required.");
    }
}

namespace {

// Calls AOnBreak with the position of each line break of AText that stands
// outside quotes and comments; the one that ends a line comment is the
// comment's. With ACommas, also with the position of each comma there, and
// neither within parentheses: where SQLite ends a module argument.
template <class F> void ForEachOpenBreak(QStringView AText, bool ACommas, F &&AOnBreak)
{
    const qsizetype n = AText.size();
    qsizetype i = 0;
    // Counted only with ACommas. Without it the depth stays 0, so line breaks within parentheses
    // are reported as well.
    int depth = 0;
    while (i < n) {
        const QChar c = AText[i];
        const QChar next = i + 1 < n ? AText[i + 1] : QChar();
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            for (++i; i < n; ++i) {
                if (AText[i] == close) {
                    // A doubled quote inside quoted text stands for one quote character, so
                    // 'it''s' is read as one string. Square brackets have no such escape and end
                    // at the first closing bracket.
                    if (close != u']' && i + 1 < n && AText[i + 1] == close) {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
        } else if (c == u'-' && next == u'-') {
            // Stops on the line feed, which the step at the end of the loop then skips. That is
            // how the break ending a comment goes unreported.
            while (i < n && AText[i] != u'\n') {
                ++i;
            }
        } else if (c == u'/' && next == u'*') {
            const qsizetype end = AText.indexOf(QLatin1StringView("*/"), i + 2);
            i = end < 0 ? n : end + 1;
        } else if (ACommas && c == u'(') {
            ++depth;
        } else if (ACommas && c == u')') {
            // A stray closing parenthesis cannot push the depth below zero, so in "a), b" the
            // comma is still reported.
            depth = std::max(0, depth - 1);
        } else if ((c == u'\r' || c == u'\n' || (ACommas && c == u',')) && depth == 0) {
            AOnBreak(i);
        }
        ++i;
    }
}

} // namespace

// Writes one argument per line. Breaks inside an argument become blanks, so "x" and "y" on two
// lines turn into "x y", except in quotes, where they are data, and in comments, where losing the
// break would let a line comment swallow what follows.
QString JoinModuleArguments(const QStringList &AArguments)
{
    QStringList lines;
    for (const QString &argument : AArguments) {
        const QString trimmed = argument.trimmed();
        // The scan reads trimmed while the callback writes to this copy. Replacing one character
        // by another keeps the positions equal in both.
        QString line = trimmed;
        ForEachOpenBreak(trimmed, false, [&line](qsizetype APosition) { line[APosition] = u' '; });
        lines << line;
    }
    return lines.join(u'\n').trimmed();
}

QStringList SplitModuleArguments(const QString &AText)
{
    QStringList arguments;
    qsizetype start = 0;
    // Cuts the piece between the last break and AEnd, then moves past the break character. Empty
    // pieces are dropped, so a comma followed by a line break, or the two characters of a Windows
    // line end, yield no blank argument.
    const auto take = [&](qsizetype AEnd) {
        const QString argument = AText.mid(start, AEnd - start).trimmed();
        if (!argument.isEmpty()) {
            arguments << argument;
        }
        start = AEnd + 1;
    };
    // For "a, b(c, d)" the comma at position 1 is reported and the one within the parentheses is
    // not, which gives "a" and "b(c, d)".
    ForEachOpenBreak(AText, true, take);
    // The last argument has no break after it, so it is taken by hand. After a trailing comma this
    // piece is empty and is dropped.
    take(AText.size());
    return arguments;
}

} // namespace SQLiteMetadata
