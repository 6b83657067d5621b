// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include "ui/binding/Reflection.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Resetable.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.NotifyProperty.Intf.h"
#include "system/Korrin.System.Rtti.h"
#include "system/UnhandledErrors.h"

namespace {

// Builds property sheets for objects and carries the edits made in them back to the objects.
// MakeObjectView picks a view model, creates a controller, lays out pages, groups and rows from
// the view model's descriptions, then has the controller load an object into those rows. When the
// sheet is buffered the controller hands the rows a clone, and ApplyChanges moves the clone's
// values to the source; otherwise the rows work on the source itself. Release has to come before
// Load whenever the working object changes. The list of property editors and the current sheet
// builder are shared by all sheets.
const TObjectEditor *GObjectEditorClass = nullptr;

// A function-local static is built on first use, so editors can register from static initialisers
// in other files, whatever order those run in.
QList<TPropertyEditorClass> &Editors()
{
    static QList<TPropertyEditorClass> editors;
    return editors;
}

// Gives null for a null object as well as for one that does not implement the interface, so
// callers need just one check before subscribing or unsubscribing.
INotifyPropertyChanged *NotifierOf(QObject *AObj)
{
    return dynamic_cast<INotifyPropertyChanged *>(AObj);
}

// Begin/EndVisualUpdate around a block, also when it raises.
class TVisualUpdateScope {
public:
    explicit TVisualUpdateScope(TObjectEditorHelper &AHelper) : FHelper(AHelper) { FHelper.BeginVisualUpdate(); }
    ~TVisualUpdateScope() { FHelper.EndVisualUpdate(); }
    TVisualUpdateScope(const TVisualUpdateScope &) = delete;
    TVisualUpdateScope &operator=(const TVisualUpdateScope &) = delete;

private:
    TObjectEditorHelper &FHelper;
};

// AfterApplyChanges runs once the apply handler is done: Fire on the way
// out, or, when the handler raised, the destructor (the handler's error is
// the one that travels on).
class TAfterApplyScope {
public:
    TAfterApplyScope(const TApplyChangesEvent &AEvent, QObject *ASender, QObject *ASource, QObject *ATarget)
        : FEvent(AEvent), FSender(ASender), FSource(ASource), FTarget(ATarget)
    {
    }
    ~TAfterApplyScope()
    {
        // Still unfired here means the apply handler raised. An exception leaving a destructor
        // while another is travelling would terminate the program, so an error from the event is
        // reported on the spot.
        if (!FFired) {
            try {
                FEvent(FSender, FSource, FTarget);
            } catch (...) {
                HandleApplicationException(QStringLiteral("AfterApplyChanges"));
            }
        }
    }
    TAfterApplyScope(const TAfterApplyScope &) = delete;
    TAfterApplyScope &operator=(const TAfterApplyScope &) = delete;

    void Fire()
    {
        // Set before the call: if the event itself raises, the destructor does not run it a second
        // time and the error reaches the caller of ApplyChanges.
        FFired = true;
        FEvent(FSender, FSource, FTarget);
    }

private:
    TApplyChangesEvent FEvent;
    QObject *FSender;
    QObject *FSource;
    QObject *FTarget;
    bool FFired = false;
};

// The distinct values in order of first appearance, compared without regard to case.
void AppendDistinct(QStringList &AList, const QString &AValue)
{
    // The first spelling wins: "General", "Data", "general" gives the two entries "General" and
    // "Data".
    for (const QString &existing : AList) {
        if (existing.compare(AValue, Qt::CaseInsensitive) == 0) {
            return;
        }
    }
    AList.append(AValue);
}

// Has to use the same case rule as AppendDistinct; otherwise a description whose page or group is
// spelled differently from the first would match no entry and lose its row.
bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

// Null means no view model of its own; TObjectEditor::CreateViewModel then looks for a registered
// class.
std::unique_ptr<TObjectViewModel> TObjectEditorContext::CreateViewModel(const QMetaObject *)
{
    return nullptr;
}

void TObjectEditorContext::Validate(QObject *, QStringList &AErrors)
{
    AErrors.clear();
}

// An object counts as valid when Validate leaves the list empty; the error texts are dropped here.
bool TObjectEditorContext::IsValid(QObject *AObject)
{
    QStringList errors;
    Validate(AObject, errors);
    return errors.isEmpty();
}

TEditorHelper::TEditorHelper(QObject *AOwner) : QObject(AOwner) {}

void TEditorHelper::SetSource(QObject *AValue)
{
    if (FSource == AValue) {
        return;
    }
    // Detaching runs while FSource is still the old object, and attaching once it is the new one,
    // so each hook can work through FSource.
    DetachSource();
    FSource = AValue;
    AttachSource();
}

void TPropertyEditorHelper::SetSource(QObject *AValue)
{
    // The name must be set before the first real source. Null passes without a name, because
    // SetBuffer detaches every row with null before attaching it.
    Assertions::Assert(AValue == nullptr || !FPropertyName.isEmpty(),
                       QStringLiteral("Row controller without a property name"));
    TEditorHelper::SetSource(AValue);
}

TObjectEditorHelper::TObjectEditorHelper(QObject *AOwner) : QObject(AOwner), FNotify(new TUxGuideNotify(this))
{
    if (const auto guide = TryGetService<IUxGuide>()) {
        guide->AddObserver(TPropertyChangedEvent(this, &TObjectEditorHelper::UxGuideChanged));
        FUxGuideSubscribed = true;
    }
}

TObjectEditorHelper::~TObjectEditorHelper()
{
    ReleaseForDestruction();
}

void TObjectEditorHelper::ReleaseForDestruction()
{
    // A second call does nothing, so this may run ahead of the destructor, which calls it as well.
    if (FDestroying) {
        return;
    }
    // Set first, so that the Release below detaches the rows without firing FOnBufferChange on a
    // controller that is going away.
    FDestroying = true;
    StopAsync();
    if (FUxGuideSubscribed) {
        // The service is looked up again, since it may already be gone at shutdown.
        if (const auto guide = TryGetService<IUxGuide>()) {
            guide->RemoveObserver(TPropertyChangedEvent(this, &TObjectEditorHelper::UxGuideChanged));
        }
        FUxGuideSubscribed = false;
    }
    FLabelLists.clear();
    FPages.clear();
    FPageContainers.clear();
    // The rows were built from the view model's descriptions, so they let go of the buffer while
    // the view model still exists.
    Release();
    FViewModel.reset();
}

void TObjectEditorHelper::SetPages(const QStringList &APages)
{
    FPages = APages;
    // One null entry for each page, so SetPages comes before SetPageContainer and drops containers
    // set earlier.
    FPageContainers = QList<QPointer<QObject>>(APages.size());
}

void TObjectEditorHelper::SetPageContainer(int AIndex, QObject *AContainer)
{
    Q_ASSERT_X(AIndex >= 0 && AIndex < FPageContainers.size(), "SetPageContainer", "no such page");
    FPageContainers[AIndex] = AContainer;
}

// Null for an unknown page and also for a page whose container has been destroyed.
QObject *TObjectEditorHelper::GetContainer(const QString &APage) const
{
    for (int i = 0; i < FPages.size(); ++i) {
        if (SameName(FPages[i], APage)) {
            return FPageContainers.value(i).data();
        }
    }
    return nullptr;
}

void TObjectEditorHelper::AddLabelList(const QList<QObject *> &ALabels)
{
    // Guarded pointers, so a label destroyed later is left out by AlignLabels.
    QList<QPointer<QObject>> labels;
    for (QObject *label : ALabels) {
        labels.append(label);
    }
    FLabelLists.append(labels);
}

void TObjectEditorHelper::AlignLabels()
{
    // Each list is aligned by itself, so a long label on one page does not affect the others. Runs
    // once the sheet is built and again when the UX guide changes.
    for (const QList<QPointer<QObject>> &page : std::as_const(FLabelLists)) {
        QList<QObject *> labels;
        for (const QPointer<QObject> &label : page) {
            if (label) {
                labels.append(label.data());
            }
        }
        ObjectEditorClass().AlignLabels(labels);
    }
}

void TObjectEditorHelper::SetViewModel(std::unique_ptr<TObjectViewModel> AViewModel)
{
    FViewModel = std::move(AViewModel);
}

void TObjectEditorHelper::SetSource(QObject *AValue)
{
    Assertions::Assert(FSourceClass != nullptr, QStringLiteral("The edited class is not known"));
    Assertions::Assert(AValue == nullptr || AValue->metaObject()->inherits(FSourceClass),
                       QStringLiteral("The edited object is not a ") + QString::fromLatin1(FSourceClass->className()));
    // A null source set again stays with the new object that Load made for it, including what was
    // typed into it.
    if (FSource == AValue) {
        return;
    }
    Release();
    FSource = AValue;
    Load();
    // An empty property name goes with a change of the whole buffer, as opposed to a single
    // property.
    BufferChanged(FBuffer, QString());
}

void TObjectEditorHelper::SetBuffered(bool AValue)
{
    if (FBuffered == AValue) {
        return;
    }
    // The old working object is let go before the mode changes, so unapplied edits in a clone are
    // lost here.
    Release();
    FBuffered = AValue;
    Load();
}

void TObjectEditorHelper::Release()
{
    // Rows and observer let go before the owned object is freed. Without buffering the buffer is
    // the source itself, which is not owned and stays alive.
    SetBuffer(nullptr);
    FOwnedBuffer.reset();
}

void TObjectEditorHelper::Load()
{
    Assertions::Assert(FBuffer.isNull() && !FOwnedBuffer, QStringLiteral("A working copy exists already"));
    // MakeObjectView calls SetBuffered before the class and view model are set; this return keeps
    // that early call from reaching the class check below.
    if (!FViewModel) {
        return;
    }
    QObject *copy = nullptr;
    // Three cases: a buffered source is cloned, an unbuffered source is edited directly, and
    // without a source a new object of FSourceClass is made and owned here, buffered or not.
    if (FSource) {
        if (FBuffered) {
            FOwnedBuffer = CloneObject(FSource.data());
            copy = FOwnedBuffer.get();
        } else {
            copy = FSource.data();
        }
    } else {
        Assertions::Assert(FSourceClass != nullptr, QStringLiteral("The edited class is not known"));
        FOwnedBuffer = CreateObjectOfClass(FSourceClass);
        copy = FOwnedBuffer.get();
    }
    // Defaults go in before the rows attach, so they show the final values. Without buffering they
    // are written into the source itself.
    if (FContext) {
        FContext->SetDefault(copy);
    }
    SetBuffer(copy);
}

void TObjectEditorHelper::SetBuffer(QObject *AValue)
{
    if (FBuffer == AValue) {
        return;
    }
    if (INotifyPropertyChanged *old = NotifierOf(FBuffer)) {
        old->RemoveObserver(TPropertyChangedEvent(this, &TObjectEditorHelper::BufferPropertyChanged));
    }
    // Assigned before the rows attach, so a row that asks the controller for the buffer gets the
    // new object.
    FBuffer = AValue;
    const QList<TEditorHelper *> rows = findChildren<TEditorHelper *>(Qt::FindDirectChildrenOnly);
    // All rows are detached before the first one attaches, so the old and new objects are never
    // shown side by side in one sheet.
    for (TEditorHelper *row : rows) {
        row->SetSource(nullptr);
    }
    for (TEditorHelper *row : rows) {
        row->SetSource(AValue);
    }
    // Subscribed after the rows have attached, so changes they cause while attaching are not
    // reported through BufferPropertyChanged.
    if (INotifyPropertyChanged *now = NotifierOf(AValue)) {
        now->AddObserver(TPropertyChangedEvent(this, &TObjectEditorHelper::BufferPropertyChanged));
    }
    if (!FDestroying) {
        FOnBufferChange(this);
    }
}

void TObjectEditorHelper::BufferPropertyChanged(QObject *ASender, const QString &APropertyName)
{
    BufferChanged(ASender, APropertyName);
}

void TObjectEditorHelper::UxGuideChanged(QObject *, const QString &)
{
    AlignLabels();
}

bool TObjectEditorHelper::ApplyChanges()
{
    // Nothing to apply counts as success: without buffering the edits are already in the source.
    if (FBuffer.isNull() || !FBuffered) {
        return true;
    }
    // The buttons refuse an invalid copy; a key or a caller must not get it past them.
    if (FContext && (!FContext->IsValid(FBuffer) || !FContext->ConfirmApply(FBuffer))) {
        // Neither source nor copy has been changed at this point, so editing can go on.
        return false;
    }
    {
        TVisualUpdateScope update(*this);
        // With FCustomApplyChanges the handler does the storing, and the source's values are then
        // read back into the copy. Otherwise the copy's values go straight to the source, if there
        // is one.
        if (FCustomApplyChanges) {
            FBeforeApplyChanges(this, FSource, FBuffer);
            // Created before the handler runs, so the after event comes even when the handler
            // raises.
            TAfterApplyScope after(FAfterApplyChanges, this, FSource, FBuffer);
            FOnApplyChanges(this, FSource, FBuffer);
            after.Fire();
            if (FSource) {
                CopyObjectProperties(FSource, FBuffer);
            }
        } else if (FSource) {
            CopyObjectProperties(FBuffer, FSource);
        }
        // The working copy is replaced, not reused. Pointers to the old buffer are invalid after
        // this, so callers must fetch it again.
        Release();
        Load();
    }
    BufferChanged(FBuffer, QString());
    return true;
}

void TObjectEditorHelper::Apply(QObject *)
{
    ApplyChanges();
}

void TObjectEditorHelper::Ok(QObject *)
{
    ApplyChanges();
}

void TObjectEditorHelper::Cancel(QObject *)
{
    // The copy is reverted in place, so the rows stay attached, and an unchanged copy causes no
    // notification. FOnCancelChanges below fires in every case.
    if (FSource && FBuffer && FBuffered && !SameObjectProperties(FBuffer, FSource)) {
        CopyObjectProperties(FSource, FBuffer);
        BufferChanged(FBuffer, QString());
    }
    FOnCancelChanges(this);
}

void TObjectEditorHelper::Reset(QObject *)
{
    if (!FSource || !FBuffer || !FBuffered) {
        return;
    }
    auto *resetable = dynamic_cast<IResetable *>(FBuffer.data());
    // The type check comes first, so the user is not asked about an object that cannot be reset.
    // Just the working copy is reset; the source changes on apply.
    if (resetable == nullptr || !ConfirmReset()) {
        return;
    }
    resetable->Reset();
    BufferChanged(FBuffer, QString());
}

bool TObjectEditorHelper::ConfirmReset()
{
    // Closing the box without an answer counts as No.
    return MessageDlg(QStringLiteral("Reset to default values?"), TMsgDlgType::mtWarning,
                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

TObjectEditorHelper *TObjectEditor::MakeObjectView(const QMetaObject *AClass, QObject *AContainer,
                                                   const TObjectEditorContextRef &AContext) const
{
    Assertions::Assert(AClass != nullptr, QStringLiteral("MakeObjectView without a class"));
    Assertions::Assert(AContainer != nullptr, QStringLiteral("MakeObjectView without a container"));
    ClearContainer(AContainer);
    std::unique_ptr<TObjectViewModel> viewModel = CreateViewModel(AClass, AContext);
    // A view model without descriptions gets them from the class. CreateViewModel has set its
    // read-only marks by then, so they are set again for the new descriptions.
    if (viewModel->Properties().IsEmpty()) {
        viewModel->FillFromRtti();
        // Rows described from type information are read-only too.
        if (AContext && AContext->ReadOnly()) {
            for (TProperty *description : viewModel->Properties()) {
                description->SetValue(QStringLiteral("ReadOnly"), QStringLiteral("True"));
            }
        }
    }
    Assertions::Assert(viewModel->ShowList() || viewModel->ShowTabs(),
                       QStringLiteral("A sheet shows its pages in a list or on tabs"));
    InitContainer(AContainer, viewModel.get());
    TObjectEditorHelper *controller = CreateHelper(AContainer);
    controller->SetContext(AContext);
    const bool showOk = viewModel->ShowOkButton();
    const bool showCancel = viewModel->ShowCancelButton();
    const bool showApply = viewModel->ShowApplyButton();
    // One button is enough to buffer: a sheet with just Cancel still edits a copy. With none,
    // edits go directly into the source.
    controller->SetBuffered(showOk || showCancel || showApply);
    controller->SetSourceClass(AClass);
    // Kept because the next call moves ownership to the controller.
    TObjectViewModel *model = viewModel.get();
    controller->SetViewModel(std::move(viewModel));

    if (showOk || showCancel || showApply) {
        CreateButtons(AContainer, controller, showOk, showCancel, showApply, model->ShowResetButton());
    }
    QStringList pages;
    for (const TProperty *description : model->Properties()) {
        AppendDistinct(pages, description->Page());
    }
    controller->SetPages(pages);
    // A single page gets no list, as there would be nothing to choose.
    if (model->ShowList() && pages.size() >= 2) {
        CreatePageList(AContainer, controller);
    }
    CreatePages(AContainer, controller, AContext, model->ShowTabs());
    for (int i = 0; i < pages.size(); ++i) {
        // Needs the page containers in place, since BuildPage fetches them with GetContainer.
        BuildPage(controller, i);
    }
    controller->AlignLabels();
    controller->MapListBoxToPageControl();
    // Comes after the rows exist, because SetBuffer reaches just those that are children of the
    // controller by then. No source is set yet, so the sheet starts with a new object of AClass.
    controller->Load();
    FinishContainer(AContainer, model);
    return controller;
}

void TObjectEditor::BuildPage(TObjectEditorHelper *AController, int APage) const
{
    TObjectViewModel *model = AController->ViewModel();
    const QString page = AController->Pages().at(APage);
    const QMetaObject *editedClass = AController->SourceClass();
    QStringList groups;
    for (const TProperty *description : model->Properties()) {
        if (SameName(description->Page(), page)) {
            AppendDistinct(groups, description->Group());
        }
    }
    QList<QObject *> labels;
    for (const QString &group : groups) {
        const auto inGroup = [&](const TProperty *ADescription) {
            return SameName(ADescription->Page(), page) && SameName(ADescription->Group(), group);
        };
        // One description with AlignToClient makes its whole group fill the space.
        bool fill = false;
        for (const TProperty *description : model->Properties()) {
            fill = fill || (inGroup(description) && description->AlignToClient());
        }
        QObject *groupContainer = CreateGroup(AController->GetContainer(page), group, AController, fill);
        QList<QObject *> rows;
        TPropertyEditorClass previous = nullptr;
        for (TProperty *description : model->Properties()) {
            if (!inGroup(description) || !description->ShowInEditor()) {
                continue;
            }
            const QMetaProperty property = Reflection::FindProperty(editedClass, description->Name());
            // A description that names no property of the class gets no row.
            if (!property.isValid()) {
                continue;
            }
            const TPropertyEditorClass editor =
                FindPropertyEditor(editedClass, property, description, AController->Context());
            if (editor == nullptr) {
                continue;
            }
            // A separator stands between two rows when either asks for it. With rows A, B, C where
            // just B asks, one goes before B and one before C. Skipped descriptions do not update
            // previous, so they add none.
            if (previous != nullptr && (previous->RequiresSeparators() || editor->RequiresSeparators())) {
                AddSeparator(groupContainer, AController);
            }
            QObject *row = CreatePropertyContainer(groupContainer, description, AController, editor);
            if (!description->Label().isEmpty()) {
                labels.append(CreateLabel(description, row, AController));
            }
            editor->AddPropertyEditor(editedClass, QString::fromLatin1(property.name()), description, row, AController);
            PropertyEditorCreated(description, row);
            rows.append(row);
            previous = editor;
        }
        GroupCreated(groupContainer, rows);
    }
    // One list for the page, so labels line up across its groups.
    AController->AddLabelList(labels);
}

bool TObjectEditor::EditObject(QObject *AObject, const TObjectEditorContextRef &AContext) const
{
    Assertions::Assert(AObject != nullptr, QStringLiteral("EditObject without an object"));
    // The runtime class is used, so an object of a derived class shows its own properties too.
    const QMetaObject *editedClass = AObject->metaObject();
    std::unique_ptr<QObject> form =
        CreateFormContainer(QString::fromLatin1(editedClass->className()) + QStringLiteral("_Editor"));
    TObjectEditorHelper *controller = MakeObjectView(editedClass, form.get(), AContext);
    controller->SetSource(AObject);
    // The form is freed on return, so showing it has to be finished by then.
    return ShowFormContainer(form.get());
}

std::unique_ptr<TObjectViewModel> TObjectEditor::CreateViewModel(const QMetaObject *AClass,
                                                                 const TObjectEditorContextRef &AContext)
{
    std::unique_ptr<TObjectViewModel> viewModel;
    // The context is asked first, then the view model class found for AClass, and last the plain
    // TObjectViewModel.
    if (AContext) {
        viewModel = AContext->CreateViewModel(AClass);
    }
    if (!viewModel) {
        const QMetaObject *found = ObjectViewModels::FindObjectViewModelClass(AClass);
        std::unique_ptr<QObject> made =
            CreateObjectOfClass(found != nullptr ? found : &TObjectViewModel::staticMetaObject);
        viewModel.reset(qobject_cast<TObjectViewModel *>(made.get()));
        if (!viewModel) {
            throw EInvalidCast(QStringLiteral("Invalid class typecast"));
        }
        // Ownership is given up after the cast has succeeded; when it fails, made still frees the
        // object as the exception leaves.
        made.release();
    }
    if (AContext && AContext->ReadOnly()) {
        for (TProperty *description : viewModel->Properties()) {
            description->SetValue(QStringLiteral("ReadOnly"), QStringLiteral("True"));
        }
    }
    return viewModel;
}

void TObjectEditor::RegisterPropertyEditor(TPropertyEditorClass AEditor)
{
    Editors().append(AEditor);
}

TPropertyEditorClass TObjectEditor::FindPropertyEditor(const QMetaObject *, const QMetaProperty &AProperty,
                                                       TProperty *ADescription, const TObjectEditorContextRef &)
{
    // An editor named by the description is taken without asking HandlesProperty.
    if (ADescription->EditorClass() != nullptr) {
        return ADescription->EditorClass();
    }
    const QList<TPropertyEditorClass> &editors = Editors();
    // Searched from the newest registration: if A and then B are registered and both handle a
    // property, B is used. A general editor should therefore be registered before the special
    // ones.
    for (auto it = editors.crbegin(); it != editors.crend(); ++it) {
        if ((*it)->HandlesProperty(AProperty, ADescription)) {
            return *it;
        }
    }
    return nullptr;
}

const QList<TPropertyEditorClass> &TObjectEditor::PropertyEditors()
{
    return Editors();
}

void TObjectEditor::ClearPropertyEditors()
{
    Editors().clear();
}

// Raises until SetObjectEditorClass has been called. AlignLabels comes through here too, so a
// builder must be set for as long as sheets exist.
const TObjectEditor &ObjectEditorClass()
{
    if (GObjectEditorClass == nullptr) {
        throw ECustomException(QStringLiteral("No object editor class"));
    }
    return *GObjectEditorClass;
}

void SetObjectEditorClass(const TObjectEditor *AEditor)
{
    // Just the pointer is kept, so the builder must outlive its use; null brings back the raising
    // state.
    GObjectEditorClass = AEditor;
}
