// SPDX-License-Identifier: GPL-3.0-or-later
// Menus as data: a flat, ordered list of items, each naming its parent, that
// describes a main menu, the toolbars or a popup menu as a tree. Items show
// an action by name, or are sub-menus or separators. The bars are built from
// these models; main thread only.
#pragma once

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"

#include <QString>

// One entry of a menu model; every setter notifies its property's name on a change.
class TKorrinMenuItem : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString ParentName READ ParentName WRITE SetParentName)
    Q_PROPERTY(QString ActionName READ ActionName WRITE SetActionName)
    Q_PROPERTY(QString DefaultCaption READ DefaultCaption WRITE SetDefaultCaption)
    Q_PROPERTY(QString ImageName READ ImageName WRITE SetImageName)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool IsSeparator READ IsSeparator WRITE SetIsSeparator)
    Q_PROPERTY(bool IsSubItem READ IsSubItem WRITE SetIsSubItem)
public:
    Q_INVOKABLE explicit TKorrinMenuItem(QObject *AParent = nullptr);

    // Unique within its model; empty for separators.
    QString Name() const { return FName; }
    void SetName(const QString &AValue);
    // The sub-menu (or toolbar) holding the item; empty at the top level.
    QString ParentName() const { return FParentName; }
    void SetParentName(const QString &AValue);
    // The action shown; empty for sub-menus and separators.
    QString ActionName() const { return FActionName; }
    void SetActionName(const QString &AValue);
    QString DefaultCaption() const { return FDefaultCaption; }
    // Also sets Caption.
    void SetDefaultCaption(const QString &AValue);
    // The item's image; when empty, its action's.
    QString ImageName() const { return FImageName; }
    void SetImageName(const QString &AValue);
    // Shown when the item has no action.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    bool IsSeparator() const { return FIsSeparator; }
    void SetIsSeparator(bool AValue);
    bool IsSubItem() const { return FIsSubItem; }
    void SetIsSubItem(bool AValue);

private:
    void SetText(QString &AField, const QString &AValue, const QString &AName);
    void SetFlag(bool &AField, bool AValue, const QString &AName);

    QString FName;
    QString FParentName;
    QString FActionName;
    QString FDefaultCaption;
    QString FImageName;
    QString FCaption;
    bool FIsSeparator = false;
    bool FIsSubItem = false;
};

// A menu model, owning its items in display order. A parent must be added
// before its children: adding under a name the model does not hold is a
// programming error (EAssertionFailed) and adds nothing.
class TKorrinMenu : public TKorrinObjectList<TKorrinMenuItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKorrinMenu(QObject *AParent = nullptr);

    using TKorrinObjectList<TKorrinMenuItem>::Add;
    // An item showing an action (or, without one, its caption).
    TKorrinMenuItem *Add(const QString &AName, const QString &AParentName, const QString &AActionName,
                         const QString &ADefaultCaption, const QString &AImageName = QString());
    TKorrinMenuItem *AddSubItem(const QString &AName, const QString &AParentName, const QString &ADefaultCaption,
                                const QString &AImageName = QString());
    TKorrinMenuItem *AddSeparator(const QString &AParentName);

    // The number of items under that parent name (ignoring case), separators included.
    int ChildCount(const QString &AName) const;
    // The first item of that name (ignoring case), or nil.
    TKorrinMenuItem *GetItemByName(const QString &AName) const;

private:
    TKorrinMenuItem *Append(const QString &AName, const QString &AParentName, const QString &AActionName,
                            const QString &ADefaultCaption, const QString &AImageName, bool AIsSeparator,
                            bool AIsSubItem);
};
