// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionsViewModel.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "ui/Korrin.Localization.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "system/Korrin.System.Async.h"

namespace {

// Keeps the list of extensions for the current connection and offers it, with the functions and
// collations of the selected one, through three data sets. Events of the database and the driver
// queue a refresh, while a change of metadata refreshes at once. A refresh rebuilds the list,
// reopens the data sets, takes the current extension from the selected row and finally hands
// FunctionList the names to know. The events are shared with other handlers, so each is hooked by
// chaining and must be unhooked before its database is exchanged.
constexpr const char *BuiltInFunctions =
    "abs,acos,acosh,asin,asinh,atan,atan2,atanh,avg,ceil,ceiling,changes,char,coalesce,cos,cosh,count,cume_dist,"
    "date,datetime,degrees,dense_rank,exp,first_value,floor,format,group_concat,hex,ifnull,iif,instr,json,"
    "json_array,json_array_length,json_each,json_error_position,json_extract,json_group_array,json_group_object,"
    "json_insert,json_object,json_patch,json_quote,json_remove,json_replace,json_set,json_tree,json_type,"
    "json_valid,julianday,lag,last_insert_rowid,last_value,lead,length,likelihood,likely,ln,load_extension,log,"
    "log10,log2,lower,ltrim,max,min,mod,nth_value,ntile,nullif,octet_length,percent_rank,pi,pow,power,printf,"
    "quote,radians,random,randomblob,rank,round,row_number,rtrim,sign,sin,sinh,soundex,sqlite_compileoption_get,"
    "sqlite_compileoption_used,sqlite_offset,sqlite_source_id,sqlite_version,sqrt,strftime,substr,substring,sum,"
    "tan,tanh,time,timediff,total,total_changes,trim,trunc,typeof,unhex,unicode,unixepoch,unlikely,upper,zeroblob";
// Both lists are split at the comma and nothing is trimmed, so names are entered without spaces.
constexpr const char *BuiltInCollations = "binary,nocase,rtrim";

// One handler put in front of a single-cast event, the event's earlier
// handler called after it. Detaching puts the earlier handler back while ours
// is still the event's; when someone hooked in after us, ours stays in their
// chain as a pass-through. The event is reached through its getter and setter.
template <class TEvent> class TChainedHook {
public:
    using TGet = std::function<TEvent()>;
    using TSet = std::function<void(const TEvent &)>;

    TChainedHook() = default;
    TChainedHook(const TChainedHook &) = delete;
    TChainedHook &operator=(const TChainedHook &) = delete;
    // By now the event may be gone, so it is not touched. An owner that wants the earlier handler
    // put back has to call Detach(true) first.
    ~TChainedHook() { Detach(false); }

    void Attach(TGet AGet, TSet ASet, std::function<void()> AHandler)
    {
        // Hooking again first releases the old event, which must therefore still exist; otherwise
        // call Detach(false) before.
        Detach(true);
        FState = std::make_shared<TState>();
        FState->Handler = std::move(AHandler);
        // Must be read before the event is set, or the hook would find itself as the earlier
        // handler and call itself without end.
        FState->Previous = AGet();
        ASet(TCall{FState});
        FGet = std::move(AGet);
        FSet = std::move(ASet);
    }
    // AEventAlive false: the event's owner is gone; nothing is touched.
    void Detach(bool AEventAlive)
    {
        if (!FState) {
            return;
        }
        // Switched off first, so that a copy left in someone's chain no longer reaches a handler
        // whose object may be gone.
        FState->Active = false;
        if (AEventAlive) {
            const TEvent current = FGet();
            const TCall *ours = current.template target<TCall>();
            // The type alone is not enough, since another hook on the same kind of event has it
            // too. If A hooks and B hooks after it, A's detach finds B's state here and leaves the
            // event alone; B goes on calling A, which passes the call to its own predecessor.
            if (ours && ours->State == FState) {
                FSet(FState->Previous);
            }
        }
        FState.reset();
        FGet = nullptr;
        FSet = nullptr;
    }

private:
    // Shared by the hook and every copy of the callable, so that switching it off here takes
    // effect in all of them.
    struct TState {
        std::function<void()> Handler;
        TEvent Previous;
        bool Active = true;
    };
    struct TCall {
        std::shared_ptr<TState> State;
        template <class... A> void operator()(A... AArgs) const
        {
            // The local reference keeps the state alive if a handler replaces the event during the
            // call and so destroys this very object.
            const std::shared_ptr<TState> state = State;
            if (state->Active) {
                state->Handler();
            }
            if (state->Previous) {
                state->Previous(AArgs...);
            }
        }
    };

    std::shared_ptr<TState> FState;
    TGet FGet;
    TSet FSet;
};

// The lambdas hold a reference to the event itself, so it may be reached only while its owner
// lives; DetachDatabase checks that.
template <class TEvent> void AttachMember(TChainedHook<TEvent> &AHook, TEvent &AEvent, std::function<void()> AHandler)
{
    AHook.Attach([&AEvent] { return AEvent; }, [&AEvent](const TEvent &AValue) { AEvent = AValue; },
                 std::move(AHandler));
}

} // namespace

// The connection's and the driver's events the view model follows.
class TTessalyExtensionsViewModel::THooks {
public:
    QPointer<TDLSQLiteDatabase> Database;
    TChainedHook<TBaseDatabase::TNotifyEvent> AfterConnect;
    TChainedHook<TBaseDatabase::TNotifyEvent> AfterDisconnect;
    TChainedHook<TDLSQLiteDatabase::TDatabaseEvent> OnLoadExtension;
    TSQLite3Driver *Driver = nullptr;
    TChainedHook<TSQLite3Driver::TNotifyEvent> AutoExtensionsChanged;

    void DetachDatabase()
    {
        // The guarded pointer turns null when the database is destroyed. It has to be asked before
        // it is cleared below.
        const bool alive = !Database.isNull();
        AfterConnect.Detach(alive);
        AfterDisconnect.Detach(alive);
        OnLoadExtension.Detach(alive);
        Database = nullptr;
    }
    void DetachDriver()
    {
        // A driver replaced since may be gone: it is left alone.
        AutoExtensionsChanged.Detach(Driver && Driver == SQLite3DriverList().SQLite3Driver());
        Driver = nullptr;
    }
};

TTessalyExtensionsViewModel::TTessalyExtensionsViewModel(QObject *AParent)
    : TTessalyExtensionsViewModel(nullptr, nullptr)
{
    setParent(AParent);
}

TTessalyExtensionsViewModel::TTessalyExtensionsViewModel(TExtensionProfileList *AProfiles,
                                                         TKorrinRepeatScheduler *AScheduler)
    : FProfiles(AProfiles), FAsync(CreateAsync(AScheduler)), FList(std::make_unique<TExtensionInfoList>()),
      FPlaceholder(std::make_unique<TSQLiteExtensionInfo>()), FExtensionsDataSet(std::make_unique<TDLObjectDataSet>()),
      FFunctionsDataSet(std::make_unique<TDLObjectDataSet>()), FCollationsDataSet(std::make_unique<TDLObjectDataSet>()),
      FHooks(std::make_unique<THooks>())
{
    SetTitle(Localize(QStringLiteral("Extensions")));
    // FList is emptied and refilled but not replaced, so it is set once. The two lower data sets
    // get their lists in Show.
    FExtensionsDataSet->SetList(FList.get());
    for (TDLObjectDataSet *dataSet : {FExtensionsDataSet.get(), FFunctionsDataSet.get(), FCollationsDataSet.get()}) {
        dataSet->SetShowRecNo(true);
    }
    FHooks->Driver = SQLite3DriverList().SQLite3Driver();
    if (TSQLite3Driver *driver = FHooks->Driver) {
        FHooks->AutoExtensionsChanged.Attach(
            [driver] { return driver->OnAutoExtensionsChanged(); },
            [driver](const TSQLite3Driver::TNotifyEvent &AValue) { driver->SetOnAutoExtensionsChanged(AValue); },
            [this] { QueueRefresh(); });
    }
}

TTessalyExtensionsViewModel::~TTessalyExtensionsViewModel()
{
    // Set before anything else so that a late event or refresh returns at once. Tasks are then
    // stopped and hooks released, and the scroll handler is cleared before its data set goes, as
    // it calls back into this object. The extensions data set goes before the list it shows.
    FDestroying = true;
    FAsync->SetActive(false);
    FAsync->StopAllTasks();
    FHooks->DetachDatabase();
    FHooks->DetachDriver();
    FExtensionsDataSet->AfterScroll = nullptr;
    FExtensionsDataSet.reset();
    FList.reset();
    FFunctionsDataSet.reset();
    FCollationsDataSet.reset();
}

TDLSQLiteDatabaseExt *TTessalyExtensionsViewModel::Connection() const
{
    // Null without metadata, and also when the database is not of the extended class; callers
    // treat both as having no connection.
    return FMetadata ? qobject_cast<TDLSQLiteDatabaseExt *>(FMetadata->Database()) : nullptr;
}

void TTessalyExtensionsViewModel::SetMetadata(TDLSQLiteMetadata *AValue)
{
    if (FMetadata == AValue) {
        return;
    }
    // Attach would release the old event by itself, but on the assumption that it still exists.
    // DetachDatabase checks whether the old database is still alive, so it comes first.
    FHooks->DetachDatabase();
    FMetadata = AValue;
    if (TDLSQLiteDatabase *database = FMetadata ? FMetadata->Database() : nullptr) {
        FHooks->Database = database;
        AttachMember(FHooks->AfterConnect, database->AfterConnect, [this] { QueueRefresh(); });
        AttachMember(FHooks->AfterDisconnect, database->AfterDisconnect, [this] { QueueRefresh(); });
        AttachMember(FHooks->OnLoadExtension, database->OnLoadExtension, [this] { QueueRefresh(); });
    }
    RefreshExtensions();
    NotifyPropertyChanged(QStringLiteral("Metadata"));
}

void TTessalyExtensionsViewModel::QueueRefresh()
{
    if (FDestroying) {
        return;
    }
    // Our handler runs ahead of the earlier one in the chain, so the work is put off instead of
    // being done inside the event. The option asks for no second entry while one is waiting.
    FAsync->DoLater(TThreadMethod(this, &TTessalyExtensionsViewModel::QueuedRefresh), TTaskOption::toIfNotQueued);
}

void TTessalyExtensionsViewModel::QueuedRefresh()
{
    try {
        RefreshExtensions();
    } catch (const std::exception &) {
        // A queued refresh that fails is dropped; the next event tries again.
    }
}

void TTessalyExtensionsViewModel::RefreshExtensions()
{
    if (FDestroying) {
        return;
    }
    // Every extension is described anew: the files may have changed since.
    FExtensionsDataSet->AfterScroll = nullptr;
    // With the scroll handler cleared, closing and refilling cannot select a row from a half-built
    // list.
    FExtensionsDataSet->Close();
    // Comes before Clear: the current extension and the lower data sets refer to items of this
    // list, and this moves them to the placeholder.
    SetCurrentExtension(nullptr);
    FList->Clear();
    FList->Update(Connection());
    // Needs the refilled list, and runs before Open so that the rows appear with their final
    // flags.
    UpdateLoadWithDatabase();
    FExtensionsDataSet->ApplyViewModel(nullptr);
    FExtensionsDataSet->Open();
    FExtensionsDataSet->AfterScroll = [this](TDataSet *) { SyncCurrentExtension(); };
    // The handler was not yet set during Open, so the first row is picked up here.
    SyncCurrentExtension();
    RefreshFunctionNames();
}

void TTessalyExtensionsViewModel::UpdateLoadWithDatabase()
{
    TDLSQLiteDatabaseExt *database = Connection();
    const QString databaseFile = database ? database->FileName() : QString();
    for (TSQLiteExtensionInfo *item : *FList) {
        // An extension loaded automatically is not marked, nor is any when there is no database
        // file or no profile list. The profile must match both library and entry point.
        item->SetLoadWithDatabase(!databaseFile.isEmpty() && !item->Auto() && FProfiles &&
                                  FProfiles->Contains(databaseFile, item->FileName(), item->EntryPoint()));
    }
}

void TTessalyExtensionsViewModel::SyncCurrentExtension()
{
    const int row = FExtensionsDataSet->Active() ? FExtensionsDataSet->RecNo() : 0;
    // Record numbers start at 1 and list items at 0, so record 3 is item 2. A closed data set
    // counts as row 0 and gives null, as does a row beyond the list.
    SetCurrentExtension(FList->Count() == 0 || row < 1 || row > FList->Count() ? nullptr : FList->Items(row - 1));
}

void TTessalyExtensionsViewModel::SetCurrentExtension(TSQLiteExtensionInfo *AValue)
{
    // Null is let through once even if already current, because the lower data sets must first be
    // opened on the placeholder. After that a repeated null is ignored.
    if (FCurrentExtension == AValue && (AValue || FFunctionsDataSet->Active())) {
        return;
    }
    FCurrentExtension = AValue;
    TSQLiteExtensionInfo &shown = AValue ? *AValue : *FPlaceholder;
    Show(*FFunctionsDataSet, *shown.Functions());
    Show(*FCollationsDataSet, *shown.Collations());
    NotifyPropertyChanged(QStringLiteral("CurrentExtension"));
}

void TTessalyExtensionsViewModel::Show(TDLObjectDataSet &ADataSet, TKorrinObjectListBase &AList)
{
    // A list already on show is left open, which keeps the grid's row and avoids a needless
    // reopening.
    if (ADataSet.List() == &AList && ADataSet.Active()) {
        return;
    }
    // Ordinal order: upper-case letters first.
    AList.Sort([](const QObject *ALeft, const QObject *ARight) {
        return ALeft->property("Name").toString() < ARight->property("Name").toString();
    });
    // The list is sorted before it is attached, and exchanged only while the data set is closed.
    ADataSet.Close();
    ADataSet.SetList(&AList);
    ADataSet.ApplyViewModel(nullptr);
    ADataSet.Open();
}

void TTessalyExtensionsViewModel::RefreshFunctionNames()
{
    QStringList names;
    // A database that is present but not connected cannot be asked, so it gets the built-in names
    // just as a missing one does.
    if (TDLSQLiteDatabaseExt *database = Connection(); database && database->Connected()) {
        QStringList collations;
        database->GetFunctionNames(names);
        database->GetCollationNames(collations);
        names += collations;
    } else {
        names = BuiltInNames();
    }
    FunctionList().Assign(names);
}

QStringList TTessalyExtensionsViewModel::BuiltInNames()
{
    // The name rtrim is both a function and a collation, so it stands twice in the result.
    return QString::fromLatin1(BuiltInFunctions).split(u',') + QString::fromLatin1(BuiltInCollations).split(u',');
}
