// SPDX-License-Identifier: GPL-3.0-or-later
// Reflected objects for the tests of the UI framework core: a view model with
// a property of every kind and published methods of every event signature,
// and a small headless control that publishes events the way controls do.
// Setters count the writes that change something, so tests can tell a
// binding that assigns from one that leaves a value alone.
#pragma once

#include "ui/actions/Korrin.UI.TreeViewAdapter.Intf.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"

#include "system/Korrin.Binding.PersistedProperties.Intf.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

// Supplies the two ends of a binding and the surroundings it runs in. The view model's value
// setters go through Set, which records the write and notifies by property name when the value
// differs; the panel answers through events instead, and its handlers can be the view model's
// invokable methods, which log themselves in Calls. The stored properties reach the code under
// test through a service factory. TBindingTest starts the conversions and both engines before each
// test and takes them down afterwards, so a test only creates objects and binds them.
class TUiTestViewModel : public TViewModel {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool Flag READ Flag WRITE SetFlag)
    Q_PROPERTY(TUiKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(TUiOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(TFileName File READ File WRITE SetFile)
    Q_PROPERTY(QObject *Peer READ Peer WRITE SetPeer)
    Q_PROPERTY(TUiTestViewModel *Buddy READ Buddy WRITE SetBuddy)
    Q_PROPERTY(TKorrinNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
public:
    enum TUiKind { ukAlpha, ukBeta, ukGamma };
    Q_ENUM(TUiKind)
    enum TUiOption { uoOne = 1, uoTwo = 2, uoFour = 4 };
    // The options are separate bits, so they combine without loss: uoOne with uoFour is 5.
    Q_DECLARE_FLAGS(TUiOptions, TUiOption)
    Q_FLAG(TUiOptions)

    Q_INVOKABLE explicit TUiTestViewModel(QObject *AParent = nullptr) : TViewModel(AParent) {}

    int Count() const { return FCount; }
    void SetCount(int AValue) { Set(FCount, AValue, "Count"); }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 AValue) { Set(FBig, AValue, "Big"); }
    QString Text() const { return FText; }
    void SetText(const QString &AValue) { Set(FText, AValue, "Text"); }
    bool Flag() const { return FFlag; }
    void SetFlag(bool AValue) { Set(FFlag, AValue, "Flag"); }
    TUiKind Kind() const { return FKind; }
    void SetKind(TUiKind AValue) { Set(FKind, AValue, "Kind"); }
    TUiOptions Options() const { return FOptions; }
    void SetOptions(TUiOptions AValue) { Set(FOptions, AValue, "Options"); }
    double Ratio() const { return FRatio; }
    void SetRatio(double AValue) { Set(FRatio, AValue, "Ratio"); }
    QStringList Lines() const { return FLines; }
    void SetLines(const QStringList &AValue) { Set(FLines, AValue, "Lines"); }
    TFileName File() const { return FFile; }
    void SetFile(const TFileName &AValue) { Set(FFile, AValue, "File"); }
    QObject *Peer() const { return FPeer; }
    void SetPeer(QObject *AValue) { Set(FPeer, AValue, "Peer"); }
    TUiTestViewModel *Buddy() const { return FBuddy; }
    void SetBuddy(TUiTestViewModel *AValue) { Set(FBuddy, AValue, "Buddy"); }
    TKorrinNotifyEvent OnExecute() const { return FOnExecute; }
    // Bypasses Set: assigning the event adds nothing to Writes and notifies nobody.
    void SetOnExecute(const TKorrinNotifyEvent &AValue) { FOnExecute = AValue; }

    // Published handlers of every event signature.
    Q_INVOKABLE void ButtonClick(QObject *Sender)
    {
        // Logged before OnCall runs, so the call is on record even when the hook throws, and the
        // hook can already look at it.
        Calls.append(QStringLiteral("ButtonClick"));
        LastSender = Sender;
        // An empty std::function throws when called, so the hook is optional only because of this
        // check.
        if (OnCall) {
            OnCall();
        }
    }
    Q_INVOKABLE void OtherClick(QObject *) { Calls.append(QStringLiteral("OtherClick")); }
    Q_INVOKABLE void CloseQuery(QObject *, bool &CanClose)
    {
        // Logs the answer as it came in, before overwriting it, so a test can see what the caller
        // passed as well as what it got back.
        Calls.append(QStringLiteral("CloseQuery:") + (CanClose ? QStringLiteral("True") : QStringLiteral("False")));
        CanClose = QueryAnswer;
    }
    Q_INVOKABLE void Close(QObject *, TCloseAction &Action)
    {
        // The number logged is the action proposed by the caller; the handler then replaces it
        // with caFree, which shows that the reference reaches back to the caller.
        Calls.append(QStringLiteral("Close:%1").arg(int(Action)));
        Action = TCloseAction::caFree;
    }
    // Handlers that do not fit the event types.
    Q_INVOKABLE int AsFunction(QObject *) { return 1; }
    // A notify handler returns nothing and takes one QObject pointer. AsFunction breaks the first
    // rule; these three take no argument, one of another type and one too many.
    Q_INVOKABLE void NoArguments() {}
    Q_INVOKABLE void WrongType(int) {}
    Q_INVOKABLE void TwoArguments(QObject *, int) {}

    // Handler names in the order they ran. Nothing here clears the list, so a test that looks at a
    // later step has to do so itself.
    QStringList Calls;
    // Set by ButtonClick only; the other handlers leave it alone. It is a plain pointer, good for
    // comparing while the sender lives.
    QObject *LastSender = nullptr;
    // What CloseQuery answers; set to false, it makes the panel's CloseQuery() return false.
    bool QueryAnswer = true;
    std::function<void()> OnCall;
    // Changing writes, per property name.
    QStringList Writes;

protected:
    // Known to the meta-object, but not published.
    Q_INVOKABLE void Hidden(QObject *) { Calls.append(QStringLiteral("Hidden")); }

private:
    // Both arguments must have the same type V, and V needs only ==. The field is stored before
    // the notification, so a listener that reads the property sees the new value, and one that
    // writes the same value back ends there instead of starting another round. A NaN in Ratio is
    // not equal to itself, so writing it again counts as a change.
    template <class V> void Set(V &AField, const V &AValue, const char *AName)
    {
        if (!(AField == AValue)) {
            AField = AValue;
            Writes.append(QString::fromLatin1(AName));
            NotifyPropertyChanged(QString::fromLatin1(AName));
        }
    }

    int FCount = 0;
    qint64 FBig = 0;
    QString FText;
    bool FFlag = false;
    TUiKind FKind = ukAlpha;
    // Starts with no option set.
    TUiOptions FOptions;
    double FRatio = 0;
    QStringList FLines;
    TFileName FFile;
    // Not owned, and not cleared when the object is destroyed, so a test must keep the peer alive
    // as long as it is used. The same goes for FBuddy.
    QObject *FPeer = nullptr;
    TUiTestViewModel *FBuddy = nullptr;
    TKorrinNotifyEvent FOnExecute;
};

// Lets two options joined with | give a TUiOptions instead of an int. It has to stand outside the
// class, after the flags type is declared.
Q_DECLARE_OPERATORS_FOR_FLAGS(TUiTestViewModel::TUiOptions)

// A control as the views use them: it does not notify by name; it fires
// OnSelectedChange and OnChange when its values change, and publishes the
// form events. Every write through a setter is counted, changing or not.
class TUiTestPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(double Zoom READ Zoom WRITE SetZoom)
    Q_PROPERTY(TKorrinNotifyEvent OnSelectedChange READ OnSelectedChange WRITE SetOnSelectedChange)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
    Q_PROPERTY(TKorrinNotifyEvent OnClick READ OnClick WRITE SetOnClick)
    Q_PROPERTY(TCloseEvent OnClose READ OnClose WRITE SetOnClose)
    Q_PROPERTY(TCloseQueryEvent OnCloseQuery READ OnCloseQuery WRITE SetOnCloseQuery)
    Q_PROPERTY(TKorrinNotifyEvent OnDestroy READ OnDestroy WRITE SetOnDestroy)
    Q_PROPERTY(TTextChangeEvent OnTextChange READ OnTextChange WRITE SetOnTextChange)
public:
    explicit TUiTestPanel(QObject *AParent = nullptr) : QObject(AParent) {}

    bool Selected() const { return FSelected; }
    void SetSelected(bool AValue)
    {
        // Does by hand what Change does for the other values, because this property has its own
        // event, OnSelectedChange, and does not fire OnChange.
        ++SetterCalls;
        if (FSelected != AValue) {
            FSelected = AValue;
            // Fired after the field is stored, so a handler that reads Selected gets the new
            // value.
            FOnSelectedChange(this);
        }
    }
    int Height() const { return FHeight; }
    void SetHeight(int AValue) { Change(FHeight, AValue); }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &AValue) { Change(FCaption, AValue); }
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &AValue) { Change(FItems, AValue); }
    double Zoom() const { return FZoom; }
    void SetZoom(double AValue) { Change(FZoom, AValue); }

    TKorrinNotifyEvent OnSelectedChange() const { return FOnSelectedChange; }
    void SetOnSelectedChange(const TKorrinNotifyEvent &AValue) { FOnSelectedChange = AValue; }
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }
    TKorrinNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TKorrinNotifyEvent &AValue) { FOnClick = AValue; }
    TCloseEvent OnClose() const { return FOnClose; }
    void SetOnClose(const TCloseEvent &AValue) { FOnClose = AValue; }
    TCloseQueryEvent OnCloseQuery() const { return FOnCloseQuery; }
    void SetOnCloseQuery(const TCloseQueryEvent &AValue) { FOnCloseQuery = AValue; }
    TKorrinNotifyEvent OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(const TKorrinNotifyEvent &AValue) { FOnDestroy = AValue; }
    TTextChangeEvent OnTextChange() const { return FOnTextChange; }
    void SetOnTextChange(const TTextChangeEvent &AValue) { FOnTextChange = AValue; }

    // Stands in for the user's click: it fires the event and leaves SetterCalls as it was.
    void Click() { FOnClick(this); }
    // What a form does when asked to close: the answer of OnCloseQuery.
    bool CloseQuery()
    {
        // Starts as true, so closing is allowed unless a handler refuses through the reference.
        bool canClose = true;
        FOnCloseQuery(this, canClose);
        return canClose;
    }
    TCloseAction Close()
    {
        // The proposal a handler may change. With the view model's Close attached, that handler
        // logs caHide's number and this method returns caFree.
        TCloseAction action = TCloseAction::caHide;
        FOnClose(this, action);
        return action;
    }
    // A handler set by hand in code.
    void OwnClick(QObject *) { ++OwnClicks; }

    // Counts the setters of the five values; assigning an event is not counted. Writing Height 10
    // twice gives 2 here but fires OnChange once.
    int SetterCalls = 0;
    int OwnClicks = 0;

private:
    // Shared by Height, Caption, Items and Zoom. OnChange carries the panel but no property name,
    // so a listener has to read the values to find out which one changed.
    template <class V> void Change(V &AField, const V &AValue)
    {
        ++SetterCalls;
        if (!(AField == AValue)) {
            AField = AValue;
            FOnChange(this);
        }
    }

    bool FSelected = false;
    int FHeight = 0;
    QString FCaption;
    QStringList FItems;
    // Starts at 1 while the view model's Ratio starts at 0, so copying an untouched Ratio here is
    // a real change and fires OnChange.
    double FZoom = 1;
    TKorrinNotifyEvent FOnSelectedChange;
    TKorrinNotifyEvent FOnChange;
    TKorrinNotifyEvent FOnClick;
    TCloseEvent FOnClose;
    TCloseQueryEvent FOnCloseQuery;
    TKorrinNotifyEvent FOnDestroy;
    TTextChangeEvent FOnTextChange;
};

// The settings' store of persisted properties, as the settings object serves it.
class TUiTestStoredProperties : public IPersistedProperties {
public:
    QStringList StoredProperties() const override { return Lines; }
    void SetStoredProperties(const QStringList &AValue) override
    {
        Lines = AValue;
        // Every write counts, even one that stores the same lines, so a test can tell one save
        // from two.
        ++Writes;
    }
    QStringList Lines;
    int Writes = 0;
};

// Serves one store that the test owns. Each service it creates refers to that same object, so the
// test can fill Lines beforehand and inspect them and Writes afterwards; the store must outlive
// every reference handed out.
class TUiTestStoredPropertiesFactory : public TServiceFactory {
public:
    explicit TUiTestStoredPropertiesFactory(TUiTestStoredProperties *AStore) : FStore(AStore) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef(FStore); }
    TServiceClass ClassType() const override
    {
        // Ties the class to the interface it is served under, together with the name it is known
        // by.
        return TServiceClass::Of<TUiTestStoredProperties, IPersistedProperties>(
            QStringLiteral("TUiTestStoredProperties"));
    }

private:
    TUiTestStoredProperties *FStore;
};

// The binding engines as the program starts them: converters, the property
// and action engines, the form-event dispatchers; torn down after each test.
class TBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The property types and converters come before the engines that work with them.
        // RegisterVclEventHandlers comes last, because it is given the action engine that
        // InitActionBinding sets up.
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
        InitActionBinding();
        RegisterVclEventHandlers(ActionBinding());
    }
    void TearDown() override
    {
        // The engines go in the reverse order of their start, and the tables of converters and
        // factories after them. The factories are cleared here although SetUp registers none,
        // because tests add their own. The property types stay registered, so registering them
        // again in the next SetUp must do no harm.
        DoneActionBinding();
        DonePropertyBinding();
        ClearPropertyConverters();
        ClearServiceFactories();
    }

    // "Class: message" of what binding raised, or "no error".
    static QString BindError(const std::function<void()> &ABind)
    {
        // Catches only the program's own exceptions. Any other passes through and fails the test,
        // instead of being returned as text.
        try {
            ABind();
        } catch (const ECustomException &e) {
            // Class and message together let a test check both with one string comparison.
            return QString::fromLatin1(e.ClassName()) + QStringLiteral(": ") + e.Message();
        }
        return QStringLiteral("no error");
    }
};
