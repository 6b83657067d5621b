// SPDX-License-Identifier: GPL-3.0-or-later
// The controller side of the window toolkit: button states, Escape, page
// selection and focus, the validator memo, and the row controller that binds
// one control.
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.CheckBox.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.SpinEdit.h"
#include "ui/controls/Korrin.SpinEdit64.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include "system/Korrin.System.NotifyProperty.Intf.h"
#include "system/Korrin.System.Rtti.h"
#include "system/UnhandledErrors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include <algorithm>

namespace {

// The focusable kinds FocusFirstControl considers.
bool IsEditingControl(const QWidget *AControl)
{
    // Of a radio group, the checked button alone qualifies, so focusing a page cannot land on an
    // option that is not chosen.
    if (const auto *radio = qobject_cast<const TKorrinRadioButton *>(AControl)) {
        return radio->isChecked();
    }
    return qobject_cast<const TKorrinEdit *>(AControl) != nullptr ||
           qobject_cast<const TKorrinSynMemo *>(AControl) != nullptr ||
           qobject_cast<const TKorrinComboBox *>(AControl) != nullptr ||
           qobject_cast<const TKorrinCheckBox *>(AControl) != nullptr ||
           qobject_cast<const TKorrinToggleSwitch *>(AControl) != nullptr ||
           qobject_cast<const TKorrinMemo *>(AControl) != nullptr ||
           qobject_cast<const TKorrinSpinEdit *>(AControl) != nullptr ||
           qobject_cast<const TKorrinSpinEdit64 *>(AControl) != nullptr ||
           qobject_cast<const TKorrinButton *>(AControl) != nullptr ||
           qobject_cast<const QAbstractItemView *>(AControl) != nullptr;
}

// A control's position in its window.
QPoint WindowPosition(const QWidget *AControl)
{
    return AControl->mapTo(AControl->window(), QPoint(0, 0));
}

} // namespace

TVclHelper::TVclHelper(QObject *AOwner) : TObjectEditorHelper(AOwner) {}

TVclHelper::~TVclHelper()
{
    // Done here because virtual calls made from a base destructor would no longer reach this
    // class.
    ReleaseForDestruction();
}

// Selects a page for the tabs and the page list together. A click on item 2 of the list arrives
// here as 2: the tab control is moved from 0 to 2, its currentChanged is ignored thanks to
// FSelectingPage, and the list, already on 2, is left alone.
void TVclHelper::SetTabIndex(int AValue)
{
    if (FTabIndex == AValue) {
        return;
    }
    FTabIndex = AValue;
    if (!FSelectingPage) {
        FSelectingPage = true;
        if (FPageControl && FPageControl->currentIndex() != AValue) {
            FPageControl->setCurrentIndex(AValue);
        }
        if (FPageList && FPageList->ItemIndex() != AValue) {
            FPageList->SetItemIndex(AValue);
        }
        FSelectingPage = false;
    }
    // Queued so that focus is set from the event loop, after the page switch and the OnChange
    // handlers are done.
    QMetaObject::invokeMethod(this, &TVclHelper::FocusFirstControl, Qt::QueuedConnection);
    FOnChange(this);
    if (FForm && FForm->isVisible()) {
        FocusFirstControl();
    }
}

// Selects the page as SetTabIndex does and fires OnChange, but does not ask for the focus to move.
void TVclHelper::ShowPage(int AValue)
{
    if (FTabIndex == AValue) {
        return;
    }
    FTabIndex = AValue;
    FSelectingPage = true;
    if (FPageControl && FPageControl->currentIndex() != AValue) {
        FPageControl->setCurrentIndex(AValue);
    }
    if (FPageList && FPageList->ItemIndex() != AValue) {
        FPageList->SetItemIndex(AValue);
    }
    FSelectingPage = false;
    FOnChange(this);
}

void TVclHelper::BeginVisualUpdate()
{
    // Pairs may nest: the outermost Begin stops painting. FLocked records whether painting was on,
    // so a root already disabled by someone else stays disabled at the end.
    if (++FVisualLock == 1 && FRoot) {
        FLocked = FRoot->updatesEnabled();
        FRoot->setUpdatesEnabled(false);
    }
}

void TVclHelper::EndVisualUpdate()
{
    // An End without a Begin leaves the count at 0. With two nested pairs the count runs 1, 2, 1,
    // 0, and painting resumes at 0.
    if (FVisualLock > 0 && --FVisualLock == 0 && FRoot && FLocked) {
        FRoot->setUpdatesEnabled(true);
        FRoot->update();
        FLocked = false;
    }
}

void TVclHelper::BufferChanged(QObject *, const QString &)
{
    UpdateButtons();
}

// Recomputes the buttons from the difference between buffer and source and from the context's
// verdict. An unchanged valid buffer disables Apply, and OK too unless the context accepts the
// same value; a changed but invalid one disables both.
void TVclHelper::UpdateButtons()
{
    if (!Buffered()) {
        return;
    }
    bool changed = true;
    try {
        changed = !SameObjectProperties(Buffer(), Source());
    } catch (...) {
        // A property that cannot be compared counts as changed: OK stays reachable.
        HandleApplicationException(QStringLiteral("comparing the working copy"));
    }
    const TObjectEditorContextRef &context = Context();
    const bool valid = !context || Buffer() == nullptr || context->IsValid(Buffer());
    if (FOkButton) {
        FOkButton->setEnabled((changed || (context && context->AcceptSameValue())) && valid);
    }
    if (FApplyButton) {
        FApplyButton->setEnabled(changed && valid);
    }
    if (FCancelButton) {
        // In a form Cancel stays available even with nothing to undo.
        FCancelButton->setEnabled(changed || FForm);
    }
}

void TVclHelper::MapListBoxToPageControl()
{
    if (FPageControl) {
        connect(FPageControl, &QTabWidget::currentChanged, this, [this](int AIndex) {
            if (AIndex >= 0 && !FSelectingPage) {
                SetTabIndex(AIndex);
            }
        });
    }
    if (FPageList) {
        connect(FPageList, &QTreeWidget::currentItemChanged, this, [this] {
            const int index = FPageList->ItemIndex();
            if (index >= 0 && !FSelectingPage) {
                SetTabIndex(index);
            }
        });
        // The flag keeps this first selection from being handled as a page change by the user.
        FSelectingPage = true;
        FPageList->SetItemIndex(0);
        FSelectingPage = false;
    }
    if (FPageControl && FPageControl->count() > 0) {
        FPageControl->setCurrentIndex(0);
    }
}

void TVclHelper::FocusFirstControl()
{
    // Someone moving through the page list with the keyboard keeps the focus there.
    if (!FRoot || (FPageList && FPageList->hasFocus())) {
        return;
    }
    QWidget *scope =
        FPageControl && FPageControl->currentWidget() != nullptr ? FPageControl->currentWidget() : FRoot.data();
    QWidget *window = FRoot->window();
    QList<QWidget *> candidates;
    for (QWidget *control : scope->findChildren<QWidget *>()) {
        // isVisibleTo rather than isVisible: it also holds for controls of a window not yet shown.
        if (control->isVisibleTo(window) && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) &&
            IsEditingControl(control)) {
            candidates.append(control);
        }
    }
    if (candidates.isEmpty()) {
        return;
    }
    // Reading order, top to bottom and then left to right: (200,10), (10,40), (10,10) becomes
    // (10,10), (200,10), (10,40). Two controls count as one line when their y is equal.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QWidget *A, const QWidget *B) {
        const QPoint a = WindowPosition(A);
        const QPoint b = WindowPosition(B);
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    candidates.first()->setFocus(Qt::OtherFocusReason);
}

bool TVclHelper::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The type first: while the form is being destroyed its events still pass
    // here, and the form must not be looked at as a form any more.
    if (AEvent->type() == QEvent::Show && AWatched == FFormObject) {
        QMetaObject::invokeMethod(this, &TVclHelper::FocusFirstControl, Qt::QueuedConnection);
    }
    return TObjectEditorHelper::eventFilter(AWatched, AEvent);
}

// Escape is used up by the innermost thing open: an in-place cell editor first, then a
// dropped-down combo box, and last the working copy and the form.
void TVclHelper::CancelClick()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus != nullptr && focus->parentWidget() != nullptr) {
        // An in-place cell editor is the focused child of its view's viewport.
        auto *view = qobject_cast<QAbstractItemView *>(focus->parentWidget()->parentWidget());
        if (view != nullptr && view->viewport() == focus->parentWidget()) {
            // The editor gets the key itself, so its view can end the cell edit while the other
            // changes in the form stay.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focus, &press);
            QApplication::sendEvent(focus, &release);
            return;
        }
    }
    if (FCancelButton && FRoot) {
        for (TKorrinComboBox *combo : FRoot->window()->findChildren<TKorrinComboBox *>()) {
            if (combo->IsDroppedDown()) {
                combo->hidePopup();
                return;
            }
        }
    }
    try {
        Cancel(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("Cancel"));
        return;
    }
    if (FForm) {
        FForm->SetModalResult(mrCancel);
    }
}

// The modal result is set after ApplyChanges returns true; a refusal or an exception keeps the
// form open.
void TVclHelper::OkClick(QObject *)
{
    bool applied = false;
    try {
        applied = ApplyChanges();
    } catch (...) {
        HandleApplicationException(QStringLiteral("OK"));
        return;
    }
    if (applied && FForm) {
        FForm->SetModalResult(mrOk);
    }
}

void TVclHelper::ApplyClick(QObject *)
{
    try {
        ApplyChanges();
    } catch (...) {
        HandleApplicationException(QStringLiteral("Apply"));
    }
}

// Unlike CancelClick, this looks for no open editor or list and sets no modal result.
void TVclHelper::CancelButtonClick(QObject *)
{
    try {
        Cancel(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("Cancel"));
    }
}

void TVclHelper::ResetClick(QObject *)
{
    try {
        Reset(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("Reset"));
    }
}

TValidator::TValidator(QObject *AOwner, const TObjectEditorContextRef &AContext, TKorrinMemo *AMemo)
    : TEditorHelper(AOwner), FContext(AContext), FMemo(AMemo)
{
}

TValidator::~TValidator()
{
    // Clears the source while DetachSource still resolves to this class; after this destructor, a
    // virtual call would miss the override that removes the observer.
    SetSource(nullptr);
}

// A source without INotifyPropertyChanged is validated once here and gets no refresh on later
// changes.
void TValidator::AttachSource()
{
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(Source())) {
        notifier->AddObserver(TPropertyChangedEvent(this, &TValidator::SourceChanged));
    }
    Refresh();
}

void TValidator::DetachSource()
{
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(Source())) {
        // Built from the same object and method as the event added in AttachSource, so that it
        // names the same observer.
        notifier->RemoveObserver(TPropertyChangedEvent(this, &TValidator::SourceChanged));
    }
}

void TValidator::SourceChanged(QObject *, const QString &)
{
    Refresh();
}

void TValidator::Refresh()
{
    if (!FMemo) {
        return;
    }
    QStringList lines;
    // Without a source or context no lines are gathered, so the memo is emptied and hidden.
    if (Source() != nullptr && FContext) {
        FContext->Validate(Source(), lines);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (FMemo->Text() != text) {
        FMemo->SetText(text);
    }
    FMemo->setVisible(Source() != nullptr && !text.isEmpty());
}

// Just records what to bind; the bindings are made in AttachSource, once a source is there.
TPropertyHelper::TPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, QObject *AControl,
                                 const QString &AControlProperty, const QString &AChangeEvent)
    : TPropertyEditorHelper(AController), FControl(AControl), FControlProperty(AControlProperty),
      FChangeEvent(AChangeEvent)
{
    SetPropertyName(APropertyName);
}

void TPropertyHelper::AttachSource()
{
    if (Source() == nullptr || !FControl) {
        return;
    }
    PropertyBinding().Add(Source(), PropertyName(), FControl, FControlProperty);
    // Without a change event the control shows the property but is not bound back to it.
    if (!FChangeEvent.isEmpty()) {
        PropertyBinding().Add(FControl, FControlProperty, Source(), PropertyName(), FChangeEvent);
    }
}

// The control is an end of both bindings, so removing by control covers both directions and leaves
// alone what other rows have bound to the same source.
void TPropertyHelper::DetachSource()
{
    if (FControl) {
        PropertyBinding().RemoveBindingsForObject(FControl);
    }
}
