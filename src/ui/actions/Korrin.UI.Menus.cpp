// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.Menus.h"

#include "system/Korrin.System.Exceptions.h"

#include <memory>

// Builds menu models and announces changes to their items. The item setters share two helpers that
// write a field and notify only when the value differs. The three public adders differ just in the
// arguments and flags they pass to one private append, which checks the parent, fills a new item
// and hands it to the list. Lookups scan the list from the front.
TKorrinMenuItem::TKorrinMenuItem(QObject *AParent) : TNotifyPropertyChanged(AParent) {}

// The field is written before the notification, so a listener that reads the property back gets
// the new value, and one that writes the same value again sets off nothing more.
void TKorrinMenuItem::SetText(QString &AField, const QString &AValue, const QString &AName)
{
    if (AField != AValue) {
        AField = AValue;
        NotifyPropertyChanged(AName);
    }
}

void TKorrinMenuItem::SetFlag(bool &AField, bool AValue, const QString &AName)
{
    if (AField != AValue) {
        AField = AValue;
        NotifyPropertyChanged(AName);
    }
}

void TKorrinMenuItem::SetName(const QString &AValue)
{
    SetText(FName, AValue, QStringLiteral("Name"));
}

void TKorrinMenuItem::SetParentName(const QString &AValue)
{
    SetText(FParentName, AValue, QStringLiteral("ParentName"));
}

void TKorrinMenuItem::SetActionName(const QString &AValue)
{
    SetText(FActionName, AValue, QStringLiteral("ActionName"));
}

void TKorrinMenuItem::SetDefaultCaption(const QString &AValue)
{
    SetText(FDefaultCaption, AValue, QStringLiteral("DefaultCaption"));
    // Runs even when the default is unchanged, so setting the same default again puts back a
    // Caption that was changed in between.
    SetCaption(AValue);
}

void TKorrinMenuItem::SetImageName(const QString &AValue)
{
    SetText(FImageName, AValue, QStringLiteral("ImageName"));
}

void TKorrinMenuItem::SetCaption(const QString &AValue)
{
    SetText(FCaption, AValue, QStringLiteral("Caption"));
}

void TKorrinMenuItem::SetIsSeparator(bool AValue)
{
    SetFlag(FIsSeparator, AValue, QStringLiteral("IsSeparator"));
}

void TKorrinMenuItem::SetIsSubItem(bool AValue)
{
    SetFlag(FIsSubItem, AValue, QStringLiteral("IsSubItem"));
}

TKorrinMenu::TKorrinMenu(QObject *AParent) : TKorrinObjectList<TKorrinMenuItem>(true, AParent) {}

TKorrinMenuItem *TKorrinMenu::Add(const QString &AName, const QString &AParentName, const QString &AActionName,
                                  const QString &ADefaultCaption, const QString &AImageName)
{
    return Append(AName, AParentName, AActionName, ADefaultCaption, AImageName, false, false);
}

TKorrinMenuItem *TKorrinMenu::AddSubItem(const QString &AName, const QString &AParentName,
                                         const QString &ADefaultCaption, const QString &AImageName)
{
    return Append(AName, AParentName, QString(), ADefaultCaption, AImageName, false, true);
}

TKorrinMenuItem *TKorrinMenu::AddSeparator(const QString &AParentName)
{
    return Append(QString(), AParentName, QString(), QString(), QString(), true, false);
}

// Counts direct children only, not those of nested sub-menus; an empty AName counts the top-level
// items.
int TKorrinMenu::ChildCount(const QString &AName) const
{
    int count = 0;
    for (TKorrinMenuItem *item : *this) {
        if (item != nullptr && item->ParentName().compare(AName, Qt::CaseInsensitive) == 0) {
            ++count;
        }
    }
    return count;
}

// Separators carry an empty name, so an empty AName finds the first separator, if there is one,
// and not a top level.
TKorrinMenuItem *TKorrinMenu::GetItemByName(const QString &AName) const
{
    for (TKorrinMenuItem *item : *this) {
        if (item != nullptr && item->Name().compare(AName, Qt::CaseInsensitive) == 0) {
            return item;
        }
    }
    return nullptr;
}

TKorrinMenuItem *TKorrinMenu::Append(const QString &AName, const QString &AParentName, const QString &AActionName,
                                     const QString &ADefaultCaption, const QString &AImageName, bool AIsSeparator,
                                     bool AIsSubItem)
{
    // Checked before anything is created, so a failed assertion leaves the list as it was. An
    // empty parent name means the top level and skips the lookup.
    Assertions::Assert(AParentName.isEmpty() || GetItemByName(AParentName) != nullptr,
                       QStringLiteral("Menu item parent not found: ") + AParentName);
    // The item is filled while the unique_ptr still holds it, so it joins the list complete, and
    // an exception from a setter frees it.
    auto item = std::make_unique<TKorrinMenuItem>();
    item->SetName(AName);
    item->SetParentName(AParentName);
    item->SetActionName(AActionName);
    item->SetDefaultCaption(ADefaultCaption);
    item->SetImageName(AImageName);
    item->SetIsSeparator(AIsSeparator);
    item->SetIsSubItem(AIsSubItem);
    // Taken before release(), which leaves the unique_ptr empty.
    TKorrinMenuItem *added = item.get();
    TKorrinObjectList<TKorrinMenuItem>::Add(item.release());
    return added;
}
