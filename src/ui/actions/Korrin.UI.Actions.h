// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of a window as data: named actions with caption, hint,
// description, shortcut, image name, enabled and visible state and a
// handler. Menus and toolbars are built from them by name and follow their
// changes through bindings. Also the process-wide switch ExplainCommands,
// which adds an action's description to its tooltip. No controls here;
// main thread only.
#pragma once

#include "ui/actions/ShortCut.h"
#include "ui/binding/EventProperties.h"

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"

#include <QHash>
#include <QString>

// One command. Owned by its action list; every live action is known to the
// process, so that ExplainCommands reaches them all.
class TKorrinAction : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
    Q_PROPERTY(QString ToolTip READ ToolTip)
    Q_PROPERTY(QString DefaultCaption READ DefaultCaption WRITE SetDefaultCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(TKorrinNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
    Q_PROPERTY(TShortCut Shortcut READ Shortcut WRITE SetShortcut)
public:
    Q_INVOKABLE explicit TKorrinAction(QObject *AParent = nullptr);
    ~TKorrinAction() override;

    QString Name() const { return FName; }
    void SetName(const QString &AValue);
    QString Caption() const { return FCaption; }
    // Notifies "Caption", then "ToolTip".
    void SetCaption(const QString &AValue);
    QString Hint() const { return FHint; }
    // Notifies "Hint", then "ToolTip".
    void SetHint(const QString &AValue);
    QString Description() const { return FDescription; }
    // Notifies "Description", then "ToolTip".
    void SetDescription(const QString &AValue);
    // The hint, or the caption without one; with ExplainCommands on, the
    // description on a line of its own after it.
    QString ToolTip() const;
    QString DefaultCaption() const { return FDefaultCaption; }
    // Notifies "DefaultCaption", then sets Caption to the same text.
    void SetDefaultCaption(const QString &AValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);
    QString ImageName() const { return FImageName; }
    void SetImageName(const QString &AValue);
    TKorrinNotifyEvent OnExecute() const { return FOnExecute; }
    // Notifies "OnExecute" for another handler: another method, or the same
    // method of another object.
    void SetOnExecute(const TKorrinNotifyEvent &AValue);
    TShortCut Shortcut() const { return FShortcut; }
    void SetShortcut(TShortCut AValue);

    // Runs the handler with the action as Sender.
    void Execute();

private:
    void SetText(QString &AField, const QString &AValue, const QString &AName, bool AToolTip);
    void SetFlag(bool &AField, bool AValue, const QString &AName);

    QString FName;
    QString FCaption;
    QString FHint;
    QString FDescription;
    QString FDefaultCaption;
    bool FEnabled = true;
    bool FVisible = true;
    QString FImageName;
    TKorrinNotifyEvent FOnExecute;
    TShortCut FShortcut = 0;
};

// The ordered, owning list of a window's actions.
class TKorrinActionList : public TKorrinObjectList<TKorrinAction> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKorrinActionList(QObject *AParent = nullptr);

    using TKorrinObjectList<TKorrinAction>::Add;
    // Appends a new action with Name, DefaultCaption (and so Caption),
    // ImageName and Shortcut set in this order.
    TKorrinAction *Add(const QString &AName, const QString &ADefaultCaption, const QString &AImageName,
                       TShortCut AShortcut = 0);
    // The same, setting OnExecute before Shortcut.
    TKorrinAction *Add(const QString &AName, const QString &ADefaultCaption, const QString &AImageName,
                       const TKorrinNotifyEvent &AOnExecute, TShortCut AShortcut = 0);
    // The first action of exactly that name (letter case counts), or nil.
    TKorrinAction *GetItemByName(const QString &AName) const;

protected:
    void DoNotify(QObject *AItem, TKorrinCollectionNotification AAction) override;
    void ItemPropertyChanged(QObject *ASender, const QString &APropertyName) override;

private:
    // A window updates its commands by name a few hundred at a time. Kept only by an owning list, which hears
    // its actions' renames.
    mutable QHash<QString, TKorrinAction *> FByName;
    mutable bool FByNameValid = false;
    mutable int FByNameCount = 0;
};

namespace Actions {

// The tooltip of a title and a description: the title, and with
// ExplainCommands on and a description, a line break (only after a title)
// and the description, each CR LF of it one line break.
QString ComposeToolTip(const QString &ATitle, const QString &ADescription);
// The number of live actions (for tests).
int LiveActionCount();

} // namespace Actions

bool ExplainCommands();
// Changes the switch and tells every live action that its ToolTip changed;
// the same value again, or a call from inside such a notice, does nothing.
void SetExplainCommands(bool AValue);
