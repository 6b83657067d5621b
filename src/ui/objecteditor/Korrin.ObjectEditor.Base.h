// SPDX-License-Identifier: GPL-3.0-or-later
// The object editor's core, independent of any toolkit: it turns an object
// view model into a property sheet through the calls of an object-editor
// class (the toolkit: the Qt window toolkit in the program, a recording one
// in tests), asks registered property editors to fill one row each, and
// drives the editing of one object: a working copy, validation through an
// editing context, OK, Apply, Cancel and Reset. Sheets are used modally
// (EditObject) or embedded in a window (MakeObjectView). Main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/objecteditor/Korrin.UI.UxGuideNotify.h"

#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class TObjectViewModel;
class TProperty;
class TObjectEditorHelper;

// Steers one edit of one object: its own view model, validation, defaults of
// the working copy, read-only. Shared by the caller and the sheet.
class IObjectEditorContext {
public:
    virtual ~IObjectEditorContext() = default;
    virtual bool AcceptSameValue() const = 0;
    virtual void SetAcceptSameValue(bool AValue) = 0;
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool AValue) = 0;
    // A view model for the edited class, or nil to let the registry decide.
    virtual std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) = 0;
    // Replaces AErrors by one line per problem of the object.
    virtual void Validate(QObject *AObject, QStringList &AErrors) = 0;
    // Initialises a fresh working copy.
    virtual void SetDefault(QObject *AObject) = 0;
    // Text lines of the messages area under the pages; 0 for none.
    virtual int GetValidatorRows() = 0;
    virtual bool IsValid(QObject *AObject) = 0;
    // Asked once as a valid working copy is about to be applied (OK, Apply),
    // where a question to the user belongs; false changes nothing.
    virtual bool ConfirmApply(QObject *) { return true; }
    // A new item of a list of an edited object is being filled in a sheet of
    // its own, until EndNewItem: a context may check the object without it
    // meanwhile, since what the item lacks yet is no fault of the object.
    virtual void BeginNewItem(QObject *) {}
    virtual void EndNewItem(QObject *) {}
};

using TObjectEditorContextRef = std::shared_ptr<IObjectEditorContext>;

// The base of every context: OK only after a change, editable, no view
// model of its own, nothing to validate.
class TObjectEditorContext : public IObjectEditorContext {
public:
    bool AcceptSameValue() const override { return FAcceptSameValue; }
    void SetAcceptSameValue(bool AValue) override { FAcceptSameValue = AValue; }
    bool ReadOnly() const override { return FReadOnly; }
    void SetReadOnly(bool AValue) override { FReadOnly = AValue; }
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    void Validate(QObject *AObject, QStringList &AErrors) override;
    void SetDefault(QObject *) override {}
    int GetValidatorRows() override { return 0; }
    // Validate into a list of its own; true when it stays empty.
    bool IsValid(QObject *AObject) override;

private:
    bool FAcceptSameValue = false;
    bool FReadOnly = false;
};

// Fills one row of a sheet with the controls that edit one property. Editors
// are stateless singletons (a TPropertyEditorClass points to one).
class TPropertyEditor {
public:
    virtual ~TPropertyEditor() = default;
    virtual QString ClassName() const = 0;
    virtual bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const = 0;
    // Creates the row's controls in ARow and a row controller (a
    // TPropertyEditorHelper) owned by AController.
    virtual void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                                   QObject *ARow, TObjectEditorHelper *AController) const = 0;
    // Rows of this editor are divided from their neighbours by a separator.
    virtual bool RequiresSeparators() const { return false; }
};

using TPropertyEditorClass = const TPropertyEditor *;

template <class E> TPropertyEditorClass PropertyEditorClassOf()
{
    static const E editor;
    return &editor;
}

// The base of every row controller: the object the row edits is the sheet's
// working copy. Owned by the sheet controller.
class TEditorHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
public:
    explicit TEditorHelper(QObject *AOwner);

    QObject *Source() const { return FSource.data(); }
    // The same object again does nothing; otherwise DetachSource, store, AttachSource.
    virtual void SetSource(QObject *AValue);

protected:
    // After Source was set (also to nil).
    virtual void AttachSource() {}
    // Before Source changes.
    virtual void DetachSource() {}

private:
    QPointer<QObject> FSource;
};

// A row controller of one published property.
class TPropertyEditorHelper : public TEditorHelper {
    Q_OBJECT
public:
    explicit TPropertyEditorHelper(QObject *AOwner) : TEditorHelper(AOwner) {}

    QString PropertyName() const { return FPropertyName; }
    void SetPropertyName(const QString &AValue) { FPropertyName = AValue; }
    // An object without a PropertyName is an assertion error.
    void SetSource(QObject *AValue) override;

private:
    QString FPropertyName;
};

// procedure (Sender, Source, Target): the controller, Source and the working copy.
class TApplyChangesEvent : public TEvent<QObject *, QObject *, QObject *> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TApplyChangesEvent";
};

Q_DECLARE_METATYPE(TApplyChangesEvent)

// Controls one sheet and its working copy. Owned by the sheet's container.
//
// The working copy (Buffer):
//   none       before the view model arrives, and between Release and Load.
//   placeholder no Source yet: a new object of the edited class, so the rows
//              have something to show; owned by the controller.
//   clone      buffered with a Source: a deep copy, owned; Apply copies it
//              into Source, Cancel copies Source back into it.
//   source     unbuffered (no OK, Cancel or Apply): Source itself, not owned;
//              the rows edit it directly.
// SetSource and SetBuffered Release and Load; Apply Releases and Loads a
// fresh clone. Replacing the copy hands every row controller nil, then the
// new copy, and observes the new copy's change notices with BufferChanged.
class TObjectEditorHelper : public QObject, public IUxGuideNotify {
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject *Buffer READ Buffer)
    Q_PROPERTY(TApplyChangesEvent BeforeApplyChanges READ BeforeApplyChanges WRITE SetBeforeApplyChanges)
    Q_PROPERTY(TApplyChangesEvent OnApplyChanges READ OnApplyChanges WRITE SetOnApplyChanges)
    Q_PROPERTY(TApplyChangesEvent AfterApplyChanges READ AfterApplyChanges WRITE SetAfterApplyChanges)
    Q_PROPERTY(TKorrinNotifyEvent OnBufferChange READ OnBufferChange WRITE SetOnBufferChange)
    Q_PROPERTY(TKorrinNotifyEvent OnCancelChanges READ OnCancelChanges WRITE SetOnCancelChanges)
public:
    explicit TObjectEditorHelper(QObject *AOwner);
    ~TObjectEditorHelper() override;

    // Page names in sheet order, each with the container of its rows.
    const QStringList &Pages() const { return FPages; }
    void SetPages(const QStringList &APages);
    QObject *PageContainer(int AIndex) const { return FPageContainers.value(AIndex).data(); }
    void SetPageContainer(int AIndex, QObject *AContainer);
    // The container of a page found without regard to case, or nil.
    QObject *GetContainer(const QString &APage) const;
    // One list of label controls per page, in page order.
    void AddLabelList(const QList<QObject *> &ALabels);
    const QList<QList<QPointer<QObject>>> &LabelLists() const { return FLabelLists; }
    // Gives the labels of each page a common width (the object-editor class decides how).
    void AlignLabels();

    QObject *Source() const { return FSource.data(); }
    // The edited class must be known and a non-nil value an instance of it (assertions).
    void SetSource(QObject *AValue);
    QObject *Buffer() const { return FBuffer.data(); }
    TObjectViewModel *ViewModel() const { return FViewModel.get(); }
    void SetViewModel(std::unique_ptr<TObjectViewModel> AViewModel);
    bool Buffered() const { return FBuffered; }
    void SetBuffered(bool AValue);
    const QMetaObject *SourceClass() const { return FSourceClass; }
    void SetSourceClass(const QMetaObject *AValue) { FSourceClass = AValue; }
    const TObjectEditorContextRef &Context() const { return FContext; }
    void SetContext(const TObjectEditorContextRef &AValue) { FContext = AValue; }
    bool CustomApplyChanges() const { return FCustomApplyChanges; }
    void SetCustomApplyChanges(bool AValue) { FCustomApplyChanges = AValue; }
    // Makes the working copy (there must be none).
    void Load();

    // Apply's work: false, changing nothing, while the context finds the
    // working copy invalid; true otherwise.
    bool ApplyChanges();
    Q_INVOKABLE void Apply(QObject *Sender);
    // Apply; the window closes through the OK button once it succeeded.
    Q_INVOKABLE void Ok(QObject *Sender);
    // Puts Source's values back into a changed working copy; OnCancelChanges in any case.
    Q_INVOKABLE void Cancel(QObject *Sender);
    // Asks, then resets a working copy that is IResetable.
    Q_INVOKABLE void Reset(QObject *Sender);

    virtual void BeginVisualUpdate() {}
    virtual void EndVisualUpdate() {}
    // The working copy changed (a property of it, or the copy itself).
    virtual void BufferChanged(QObject *ASender, const QString &APropertyName) = 0;
    virtual void StopAsync() {}
    // Joins the page list and the pages.
    virtual void MapListBoxToPageControl() = 0;

    // The re-layout notifier of the sheet's controls.
    void Add(QObject *ATarget, TControlAlignProc AProc) override { FNotify->Add(ATarget, AProc); }
    void Remove(QObject *ATarget, TControlAlignProc AProc) override { FNotify->Remove(ATarget, AProc); }
    TUxGuideNotify &Notifier() const { return *FNotify; }

    TApplyChangesEvent BeforeApplyChanges() const { return FBeforeApplyChanges; }
    void SetBeforeApplyChanges(const TApplyChangesEvent &AValue) { FBeforeApplyChanges = AValue; }
    TApplyChangesEvent OnApplyChanges() const { return FOnApplyChanges; }
    void SetOnApplyChanges(const TApplyChangesEvent &AValue) { FOnApplyChanges = AValue; }
    TApplyChangesEvent AfterApplyChanges() const { return FAfterApplyChanges; }
    void SetAfterApplyChanges(const TApplyChangesEvent &AValue) { FAfterApplyChanges = AValue; }
    TKorrinNotifyEvent OnBufferChange() const { return FOnBufferChange; }
    void SetOnBufferChange(const TKorrinNotifyEvent &AValue) { FOnBufferChange = AValue; }
    TKorrinNotifyEvent OnCancelChanges() const { return FOnCancelChanges; }
    void SetOnCancelChanges(const TKorrinNotifyEvent &AValue) { FOnCancelChanges = AValue; }

protected:
    // Asks "Reset to default values?"; the program's message dialog.
    virtual bool ConfirmReset();
    // Freeing, when the derived controller goes first: releases the working copy.
    void ReleaseForDestruction();

private:
    void Release();
    void SetBuffer(QObject *AValue);
    void BufferPropertyChanged(QObject *ASender, const QString &APropertyName);
    void UxGuideChanged(QObject *ASender, const QString &APropertyName);

    QStringList FPages;
    QList<QPointer<QObject>> FPageContainers;
    QList<QList<QPointer<QObject>>> FLabelLists;
    QPointer<QObject> FSource;
    QPointer<QObject> FBuffer;
    std::unique_ptr<QObject> FOwnedBuffer;
    std::unique_ptr<TObjectViewModel> FViewModel;
    bool FBuffered = false;
    const QMetaObject *FSourceClass = nullptr;
    TObjectEditorContextRef FContext;
    bool FCustomApplyChanges = false;
    bool FDestroying = false;
    TUxGuideNotify *FNotify;
    bool FUxGuideSubscribed = false;
    TApplyChangesEvent FBeforeApplyChanges;
    TApplyChangesEvent FOnApplyChanges;
    TApplyChangesEvent FAfterApplyChanges;
    TKorrinNotifyEvent FOnBufferChange;
    TKorrinNotifyEvent FOnCancelChanges;
};

// The toolkit: sixteen calls that build a sheet's parts. The core calls them
// on the object-editor class in use (ObjectEditorClass) and never creates a
// control itself. Containers, rows and labels are the toolkit's objects.
class TObjectEditor {
public:
    virtual ~TObjectEditor() = default;

    virtual void CreatePageList(QObject *AContainer, TObjectEditorHelper *AController) const = 0;
    virtual void ClearContainer(QObject *AContainer) const = 0;
    virtual QObject *CreatePropertyContainer(QObject *AGroup, TProperty *ADescription, TObjectEditorHelper *AController,
                                             TPropertyEditorClass AEditorClass) const = 0;
    // One page per entry of the controller's Pages; each page's container is
    // stored back with SetPageContainer.
    virtual void CreatePages(QObject *AContainer, TObjectEditorHelper *AController,
                             const TObjectEditorContextRef &AContext, bool AShowTabs) const = 0;
    virtual QObject *CreateLabel(TProperty *ADescription, QObject *ARow, TObjectEditorHelper *AController) const = 0;
    virtual void PropertyEditorCreated(TProperty *, QObject *) const {}
    virtual void AlignLabels(const QList<QObject *> &ALabels) const = 0;
    virtual void InitContainer(QObject *AContainer, TObjectViewModel *AViewModel) const = 0;
    virtual void FinishContainer(QObject *AContainer, TObjectViewModel *AViewModel) const = 0;
    virtual void CreateButtons(QObject *AContainer, TObjectEditorHelper *AController, bool AShowOk, bool AShowCancel,
                               bool AShowApply, bool AShowReset) const = 0;
    virtual QObject *CreateGroup(QObject *APage, const QString &AGroupName, TObjectEditorHelper *AController,
                                 bool AFill) const = 0;
    virtual TObjectEditorHelper *CreateHelper(QObject *AContainer) const = 0;
    virtual void GroupCreated(QObject *, const QList<QObject *> &) const {}
    virtual void AddSeparator(QObject *AGroup, TObjectEditorHelper *AController) const = 0;
    virtual std::unique_ptr<QObject> CreateFormContainer(const QString &AName) const = 0;
    // Shows the window modally; true when it closed with OK.
    virtual bool ShowFormContainer(QObject *AForm) const = 0;

    // Builds a sheet for the class into AContainer; the controller it returns
    // belongs to the container.
    TObjectEditorHelper *MakeObjectView(const QMetaObject *AClass, QObject *AContainer,
                                        const TObjectEditorContextRef &AContext = nullptr) const;
    // Edits the object in a modal window named after its class + "_Editor";
    // true when the user confirmed. The window and the working copy are freed
    // whatever happens.
    bool EditObject(QObject *AObject, const TObjectEditorContextRef &AContext = nullptr) const;

    // A new view model: the context's, else the registered one of exactly
    // that class, else an empty TObjectViewModel; every row read-only when
    // the context says so.
    static std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass,
                                                             const TObjectEditorContextRef &AContext);
    static void RegisterPropertyEditor(TPropertyEditorClass AEditor);
    // The description's own editor, else the last registered one that
    // handles the property, else nil (no row).
    static TPropertyEditorClass FindPropertyEditor(const QMetaObject *AClass, const QMetaProperty &AProperty,
                                                   TProperty *ADescription, const TObjectEditorContextRef &AContext);
    static const QList<TPropertyEditorClass> &PropertyEditors();
    static void ClearPropertyEditors();

private:
    void BuildPage(TObjectEditorHelper *AController, int APage) const;
};

// The object-editor class every caller uses; raises "No object editor class"
// before one is set.
const TObjectEditor &ObjectEditorClass();
void SetObjectEditorClass(const TObjectEditor *AEditor);
