// SPDX-License-Identifier: GPL-3.0-or-later
// The window toolkit of the object editor: a sheet is a list of pages
// beside a page control (each page a scroll area of group boxes and rows), a
// validator memo under the pages and a panel of OK, Apply, Cancel and Reset;
// a modal sheet is a view form of its own that remembers its placement.
// Every size comes from the layout metrics and follows their changes. The
// controller adds the button states, Escape, page selection and the focus of
// the first control. The property editors that fill the rows derive from
// TVclPropertyEditor. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include <QAction>
#include <QPointer>

// A property editor of the window toolkit: its rows are a number of text-box heights high.
class TVclPropertyEditor : public TPropertyEditor {
public:
    virtual int GetHeightUnits(TProperty *) const { return 1; }
};

// The controller of a sheet in a window. Owned by the sheet's container.
class TVclHelper : public TObjectEditorHelper {
    Q_OBJECT
    Q_PROPERTY(int TabIndex READ TabIndex WRITE SetTabIndex)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TVclHelper(QObject *AOwner);
    ~TVclHelper() override;

    int TabIndex() const { return FTabIndex; }
    // Shows the page; the first control of it gets the focus (at once while
    // the window is visible, and once more from the event loop).
    void SetTabIndex(int AValue);
    // Shows the page and leaves the focus where it is (a remembered page
    // restored in a sheet embedded in a window).
    void ShowPage(int AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    QAction *CancelAction() const { return FCancelAction; }
    TKorrinButton *OkButton() const { return FOkButton; }
    TKorrinButton *ApplyButton() const { return FApplyButton; }
    TKorrinButton *CancelButton() const { return FCancelButton; }
    TKorrinButton *ResetButton() const { return FResetButton; }
    TKorrinPageControl *PageControl() const { return FPageControl; }
    TKorrinTreeList *PageList() const { return FPageList; }
    TKorrinForm *Form() const { return FForm; }
    // The sheet's outer widget: the form's central widget, or the container.
    QWidget *Root() const { return FRoot; }

    void BeginVisualUpdate() override;
    void EndVisualUpdate() override;
    // Updates the buttons.
    void BufferChanged(QObject *ASender, const QString &APropertyName) override;
    void MapListBoxToPageControl() override;
    // OK after a change (or when the context accepts the same value) of a
    // valid copy; Apply after a change of a valid copy; Cancel after a change
    // or always in a form.
    void UpdateButtons();
    // Focuses the first editing control of the shown page, by position.
    void FocusFirstControl();
    // Escape: closes an open cell editor, else a dropped-down combo box, else cancels.
    void CancelClick();

    // The button handlers.
    void OkClick(QObject *Sender);
    void ApplyClick(QObject *Sender);
    void CancelButtonClick(QObject *Sender);
    void ResetClick(QObject *Sender);

protected:
    // A form's showing focuses the first control once the window is up.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    friend class TVclObjectEditor;

    QPointer<QWidget> FRoot;
    QPointer<TKorrinForm> FForm;
    // The form's address, for the event filter.
    const QObject *FFormObject = nullptr;
    QPointer<TKorrinTreeList> FPageList;
    QPointer<TKorrinPageControl> FPageControl;
    QPointer<TKorrinButton> FOkButton;
    QPointer<TKorrinButton> FApplyButton;
    QPointer<TKorrinButton> FCancelButton;
    QPointer<TKorrinButton> FResetButton;
    QPointer<QAction> FCancelAction;
    int FTabIndex = 0;
    bool FSelectingPage = false;
    int FVisualLock = 0;
    bool FLocked = false;
    TKorrinNotifyEvent FOnChange;
};

// Writes the context's validation messages of the working copy into the
// memo under the pages, which shows only while there are any. Owned by the
// sheet controller.
class TValidator : public TEditorHelper {
    Q_OBJECT
public:
    TValidator(QObject *AOwner, const TObjectEditorContextRef &AContext, TKorrinMemo *AMemo);
    ~TValidator() override;

    TKorrinMemo *Memo() const { return FMemo; }
    void Refresh();

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    void SourceChanged(QObject *ASender, const QString &APropertyName);

    TObjectEditorContextRef FContext;
    QPointer<TKorrinMemo> FMemo;
};

// The row controller of the editors whose one control edits the property:
// the working copy's property is bound to the control's property and, when
// a change event is named, the control's property back to it. Owned by the
// sheet controller.
class TPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
public:
    TPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, QObject *AControl,
                    const QString &AControlProperty, const QString &AChangeEvent);

    QObject *Control() const { return FControl; }

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    QPointer<QObject> FControl;
    QString FControlProperty;
    QString FChangeEvent;
};

// The object-editor class of the program.
class TVclObjectEditor : public TObjectEditor {
public:
    void CreatePageList(QObject *AContainer, TObjectEditorHelper *AController) const override;
    void ClearContainer(QObject *AContainer) const override;
    QObject *CreatePropertyContainer(QObject *AGroup, TProperty *ADescription, TObjectEditorHelper *AController,
                                     TPropertyEditorClass AEditorClass) const override;
    void CreatePages(QObject *AContainer, TObjectEditorHelper *AController, const TObjectEditorContextRef &AContext,
                     bool AShowTabs) const override;
    QObject *CreateLabel(TProperty *ADescription, QObject *ARow, TObjectEditorHelper *AController) const override;
    void PropertyEditorCreated(TProperty *ADescription, QObject *ARow) const override;
    void AlignLabels(const QList<QObject *> &ALabels) const override;
    void InitContainer(QObject *AContainer, TObjectViewModel *AViewModel) const override;
    void FinishContainer(QObject *AContainer, TObjectViewModel *AViewModel) const override;
    void CreateButtons(QObject *AContainer, TObjectEditorHelper *AController, bool AShowOk, bool AShowCancel,
                       bool AShowApply, bool AShowReset) const override;
    QObject *CreateGroup(QObject *APage, const QString &AGroupName, TObjectEditorHelper *AController,
                         bool AFill) const override;
    TObjectEditorHelper *CreateHelper(QObject *AContainer) const override;
    void GroupCreated(QObject *AGroup, const QList<QObject *> &ARows) const override;
    void AddSeparator(QObject *AGroup, TObjectEditorHelper *AController) const override;
    std::unique_ptr<QObject> CreateFormContainer(const QString &AName) const override;
    bool ShowFormContainer(QObject *AForm) const override;
};

namespace VclObjectEditor {

// The program's object-editor class (a singleton).
const TVclObjectEditor &Instance();

// Row layout for the property editors: appends a control to the row (with
// its stretch) and registers the layout procedure that sizes it from the
// metrics on the controller.
void AddToRow(QObject *ARow, QWidget *AControl, int AStretch = 1);
// The row as a widget (rows of this toolkit always are; assertion).
QWidget *RowWidget(QObject *ARow);
// One-line controls: a text box high, centred in the row.
void CenterEdit(QObject *AControl);
// The square "..." button beside an edit.
void BrowseButton(QObject *AControl);
// Check boxes and radio buttons: a text box high.
void CheckButton(QObject *AControl);
// The row's height in text boxes + the related-controls spacing, unless it fills.
void RowHeight(QObject *ARow);
// Sets the row's height units again (an editor whose item count changed).
void SetRowHeightUnits(QObject *ARow, int AUnits);

} // namespace VclObjectEditor
