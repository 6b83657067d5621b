// SPDX-License-Identifier: GPL-3.0-or-later
// The combo box of code-built forms: an editable or fixed list by Style, with
// auto-completion, the number of rows dropped down, and OnDropDown before the
// list opens. IsDroppedDown stays true until the close-up has been handled,
// so code reacting to the close-up still sees the list as open. Owned by its
// parent widget; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/ControlTypes.h"

#include <QComboBox>
#include <QStringList>

class TKorrinComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(ControlTypes::TComboBoxStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE SetAutoComplete)
    Q_PROPERTY(int DropDownCount READ DropDownCount WRITE SetDropDownCount)
    Q_PROPERTY(TKorrinNotifyEvent OnDropDown READ OnDropDown WRITE SetOnDropDown)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinComboBox(QWidget *AParent = nullptr);

    QStringList Items() const;
    // Replaces the list; the text stays when it is still an item or the box is editable.
    void SetItems(const QStringList &AValue);
    QString Text() const { return currentText(); }
    void SetText(const QString &AValue);
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int AValue) { setCurrentIndex(AValue); }
    // Reads csDropDown for an editable list, csDropDownList for a fixed one.
    TComboBoxStyle Style() const;
    void SetStyle(TComboBoxStyle AValue);
    bool AutoComplete() const { return FAutoComplete; }
    void SetAutoComplete(bool AValue);
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int AValue) { setMaxVisibleItems(AValue); }
    TKorrinNotifyEvent OnDropDown() const { return FOnDropDown; }
    void SetOnDropDown(const TKorrinNotifyEvent &AValue) { FOnDropDown = AValue; }
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    bool IsDroppedDown() const { return FDroppedDown; }

    void showPopup() override;
    void hidePopup() override;

private:
    void ApplyAutoComplete();

    bool FAutoComplete = true;
    bool FDroppedDown = false;
    TKorrinNotifyEvent FOnDropDown;
    TKorrinNotifyEvent FOnChange;
};
