// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.Actions.h"

#include <QList>
#include <QPointer>

#include <memory>

namespace {

// Implements actions that announce their property changes, and a list that finds them by name. The
// setters notify only when a value really changes; a new caption, hint or description also
// announces ToolTip, which is composed on each read and not stored. Every action enters itself in
// a process-wide list while it lives, and SetExplainCommands walks that list to announce the
// tooltips when the global switch changes.
bool GExplainCommands = true;
// Up while SetExplainCommands tells the actions; a nested call is then dropped, not postponed.
bool GExplaining = false;

// Every live action, in creation order. Main thread.
QList<TKorrinAction *> &LiveActions()
{
    // Built on first use, so an action created during static initialization already finds the
    // list.
    static QList<TKorrinAction *> actions;
    return actions;
}

const QString ToolTipName = QStringLiteral("ToolTip");

// Lowers the re-entry guard of SetExplainCommands on every way out.
class TExplainingScope {
public:
    TExplainingScope() { GExplaining = true; }
    // Lowering the flag outright is enough, as SetExplainCommands never enters a second scope
    // while it is up.
    ~TExplainingScope() { GExplaining = false; }
    TExplainingScope(const TExplainingScope &) = delete;
    TExplainingScope &operator=(const TExplainingScope &) = delete;
};

} // namespace

TKorrinAction::TKorrinAction(QObject *AParent) : TNotifyPropertyChanged(AParent)
{
    LiveActions().append(this);
}

TKorrinAction::~TKorrinAction()
{
    // The list holds plain pointers, so an action has to leave it before its memory goes.
    LiveActions().removeOne(this);
}

void TKorrinAction::SetText(QString &AField, const QString &AValue, const QString &AName, bool AToolTip)
{
    if (AField == AValue) {
        return;
    }
    // Stored before the notices, so a handler that reads the property back gets the new value.
    AField = AValue;
    NotifyPropertyChanged(AName);
    if (AToolTip) {
        NotifyPropertyChanged(ToolTipName);
    }
}

void TKorrinAction::SetFlag(bool &AField, bool AValue, const QString &AName)
{
    if (AField != AValue) {
        AField = AValue;
        NotifyPropertyChanged(AName);
    }
}

void TKorrinAction::SetName(const QString &AValue)
{
    SetText(FName, AValue, QStringLiteral("Name"), false);
}

void TKorrinAction::SetCaption(const QString &AValue)
{
    SetText(FCaption, AValue, QStringLiteral("Caption"), true);
}

void TKorrinAction::SetHint(const QString &AValue)
{
    SetText(FHint, AValue, QStringLiteral("Hint"), true);
}

void TKorrinAction::SetDescription(const QString &AValue)
{
    SetText(FDescription, AValue, QStringLiteral("Description"), true);
}

QString TKorrinAction::ToolTip() const
{
    // With explanations on, the caption "Open", no hint and the description "Opens a file" give
    // two lines: "Open", then "Opens a file".
    return Actions::ComposeToolTip(FHint.isEmpty() ? FCaption : FHint, FDescription);
}

void TKorrinAction::SetDefaultCaption(const QString &AValue)
{
    SetText(FDefaultCaption, AValue, QStringLiteral("DefaultCaption"), false);
    // Runs even when the default stays the same, so a caption set separately before is
    // overwritten.
    SetCaption(AValue);
}

void TKorrinAction::SetEnabled(bool AValue)
{
    SetFlag(FEnabled, AValue, QStringLiteral("Enabled"));
}

void TKorrinAction::SetVisible(bool AValue)
{
    SetFlag(FVisible, AValue, QStringLiteral("Visible"));
}

void TKorrinAction::SetImageName(const QString &AValue)
{
    SetText(FImageName, AValue, QStringLiteral("ImageName"), false);
}

void TKorrinAction::SetOnExecute(const TKorrinNotifyEvent &AValue)
{
    if (!(FOnExecute == AValue)) {
        FOnExecute = AValue;
        NotifyPropertyChanged(QStringLiteral("OnExecute"));
    }
}

void TKorrinAction::SetShortcut(TShortCut AValue)
{
    if (FShortcut != AValue) {
        FShortcut = AValue;
        NotifyPropertyChanged(QStringLiteral("Shortcut"));
    }
}

void TKorrinAction::Execute()
{
    // A copy: the handler may give the action another one.
    const TKorrinNotifyEvent handler = FOnExecute;
    handler(this);
}

TKorrinActionList::TKorrinActionList(QObject *AParent) : TKorrinObjectList<TKorrinAction>(true, AParent) {}

TKorrinAction *TKorrinActionList::Add(const QString &AName, const QString &ADefaultCaption, const QString &AImageName,
                                      TShortCut AShortcut)
{
    return Add(AName, ADefaultCaption, AImageName, TKorrinNotifyEvent(), AShortcut);
}

TKorrinAction *TKorrinActionList::Add(const QString &AName, const QString &ADefaultCaption, const QString &AImageName,
                                      const TKorrinNotifyEvent &AOnExecute, TShortCut AShortcut)
{
    // The pointer owns the action until the list takes it, so an exception in a setter leaks
    // nothing. Filling it in before the list's Add means that whoever is told of the new item
    // finds its name and caption in place.
    auto made = std::make_unique<TKorrinAction>();
    TKorrinAction *action = made.get();
    action->SetName(AName);
    action->SetDefaultCaption(ADefaultCaption);
    action->SetImageName(AImageName);
    action->SetOnExecute(AOnExecute);
    action->SetShortcut(AShortcut);
    TKorrinObjectList<TKorrinAction>::Add(made.release());
    return action;
}

TKorrinAction *TKorrinActionList::GetItemByName(const QString &AName) const
{
    RawItems();
    // A list that does not own its actions is searched afresh each time and keeps no index of
    // pointers.
    if (!OwnsObjects()) {
        for (TKorrinAction *action : *this) {
            if (action != nullptr && action->Name() == AName) {
                return action;
            }
        }
        return nullptr;
    }
    // A removal is announced before it happens: the count tells a list changed since.
    if (!FByNameValid || FByNameCount != Count()) {
        FByName.clear();
        for (TKorrinAction *action : *this) {
            // Keeps the first of several actions with one name, as the linear search does; a bare
            // insert would leave the last.
            if (action != nullptr && !FByName.contains(action->Name())) {
                FByName.insert(action->Name(), action);
            }
        }
        FByNameValid = true;
        // A look-up made during a removal notice may index an action that is about to go. With
        // three actions the count stored is 3; after the removal Count() is 2, and the next
        // look-up rebuilds.
        FByNameCount = Count();
    }
    return FByName.value(AName, nullptr);
}

void TKorrinActionList::DoNotify(QObject *AItem, TKorrinCollectionNotification AAction)
{
    // A modified item alone keeps the index, because a new name is caught in ItemPropertyChanged.
    // The flag drops before the notice is passed on, so a handler that looks up a name gets a
    // fresh index.
    if (AAction != TKorrinCollectionNotification::vnModified) {
        FByNameValid = false;
    }
    TKorrinObjectList<TKorrinAction>::DoNotify(AItem, AAction);
}

void TKorrinActionList::ItemPropertyChanged(QObject *ASender, const QString &APropertyName)
{
    if (APropertyName == QLatin1String("Name")) {
        FByNameValid = false;
    }
    TKorrinObjectList<TKorrinAction>::ItemPropertyChanged(ASender, APropertyName);
}

namespace Actions {

QString ComposeToolTip(const QString &ATitle, const QString &ADescription)
{
    if (!GExplainCommands || ADescription.isEmpty()) {
        return ATitle;
    }
    // Descriptions are written with CR LF; tooltips and status tips break at
    // LF alone, where a CR is at best a blank.
    QString description = ADescription;
    description.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // An empty title gives the description alone, without a leading line break.
    return ATitle.isEmpty() ? description : ATitle + QLatin1Char('\n') + description;
}

int LiveActionCount()
{
    return int(LiveActions().size());
}

} // namespace Actions

bool ExplainCommands()
{
    return GExplainCommands;
}

void SetExplainCommands(bool AValue)
{
    if (AValue == GExplainCommands || GExplaining) {
        return;
    }
    // Changed before the notices, because listeners that read ToolTip again reach this switch
    // through ComposeToolTip.
    GExplainCommands = AValue;
    const TExplainingScope explaining;
    // Actions may come and go while they are told.
    QList<QPointer<TKorrinAction>> snapshot;
    for (TKorrinAction *action : LiveActions()) {
        snapshot.append(action);
    }
    for (const QPointer<TKorrinAction> &action : snapshot) {
        // Both tests are needed: an action being destroyed leaves LiveActions in its own
        // destructor, while its QPointer turns null only later, in that of QObject.
        if (!action.isNull() && LiveActions().contains(action.data())) {
            action->NotifyPropertyChanged(ToolTipName);
        }
    }
}
