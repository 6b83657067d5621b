// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ComboBox.h"

#include "ui/controls/ControlEvents.h"

#include <QCompleter>
#include <QLineEdit>

// Wraps an editable or fixed QComboBox and passes text changes to OnChange and the opening of the
// list to OnDropDown. Editability is the only style state kept, so Style is worked out from it.
// SetStyle and SetAutoComplete both end in ApplyAutoComplete, which brings the completer into line
// with FAutoComplete.
TKorrinComboBox::TKorrinComboBox(QWidget *AParent) : QComboBox(AParent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    connect(this, &QComboBox::currentTextChanged, this,
            [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
}

QStringList TKorrinComboBox::Items() const
{
    QStringList items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i) {
        items.append(itemText(i));
    }
    return items;
}

void TKorrinComboBox::SetItems(const QStringList &AValue)
{
    const QString text = currentText();
    {
        // Clearing and refilling would report passing texts; the comparison below fires OnChange
        // at most once instead.
        const QSignalBlocker quiet(this);
        clear();
        addItems(AValue);
        if (isEditable()) {
            setEditText(text);
        } else {
            // A text missing from the new list gives -1, no selection. With "b" chosen and new
            // items "a" and "c", the text becomes empty and OnChange fires.
            setCurrentIndex(AValue.indexOf(text));
        }
    }
    if (currentText() != text) {
        ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
    }
}

void TKorrinComboBox::SetText(const QString &AValue)
{
    if (isEditable()) {
        setEditText(AValue);
    } else {
        setCurrentIndex(findText(AValue));
    }
}

TComboBoxStyle TKorrinComboBox::Style() const
{
    return isEditable() ? TComboBoxStyle::csDropDown : TComboBoxStyle::csDropDownList;
}

void TKorrinComboBox::SetStyle(TComboBoxStyle AValue)
{
    const QString text = currentText();
    setEditable(AValue != TComboBoxStyle::csDropDownList);
    if (isEditable()) {
        setEditText(text);
    }
    // Must follow setEditable: a new edit line comes with Qt's own completer, which has to go when
    // FAutoComplete is off.
    ApplyAutoComplete();
    // The owner-drawn fixed kind types into a list it cannot leave.
    if (AValue == TComboBoxStyle::csOwnerDrawFixed && completer() != nullptr) {
        completer()->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    }
}

void TKorrinComboBox::SetAutoComplete(bool AValue)
{
    FAutoComplete = AValue;
    ApplyAutoComplete();
}

void TKorrinComboBox::ApplyAutoComplete()
{
    // A fixed list has no edit line to complete; the setting waits in FAutoComplete until SetStyle
    // makes the box editable.
    if (!isEditable()) {
        return;
    }
    if (!FAutoComplete) {
        setCompleter(nullptr);
    } else if (completer() == nullptr) {
        auto *made = new QCompleter(model(), this);
        made->setCaseSensitivity(Qt::CaseInsensitive);
        made->setCompletionMode(QCompleter::InlineCompletion);
        setCompleter(made);
    }
}

void TKorrinComboBox::showPopup()
{
    // Runs before the list opens, so a handler can still fill it; IsDroppedDown turns true only
    // afterwards.
    ControlEvents::Guarded(this, "OnDropDown", [this] { FOnDropDown(this); });
    FDroppedDown = true;
    QComboBox::showPopup();
}

void TKorrinComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Cleared only once the close-up has run its course.
    QMetaObject::invokeMethod(
        this, [this] { FDroppedDown = false; }, Qt::QueuedConnection);
}
