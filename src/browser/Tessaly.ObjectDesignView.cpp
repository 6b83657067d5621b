// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.ObjectDesignView.h"

#include "browser/DesignEditorContext.h"
#include "browser/Tessaly.Context.SQLiteTable.h"
#include "browser/Tessaly.Context.SQLiteView.h"
#include "browser/Tessaly.Context.SQLiteVirtualTable.h"
#include "browser/Tessaly.DesignViewModel.h"
#include "browser/Tessaly.ViewModels.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "dataset/DataSet.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Rtti.h"
#include "ui/Korrin.Localization.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/forms/ApplicationErrors.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// The design view's links to what the shell holds: the open databases bracket
// an apply so that the tree selects the changed object afterwards, and the
// main view model hears a cancel. Owned by the Design tab's view.
class TDesignViewLinks : public QObject {
    Q_OBJECT
public:
    // Either pointer may be null, as when a designer is bound without a main view model; each
    // handler tests its own and then does nothing.
    TDesignViewLinks(TMetadataList *AList, TTessalyMainViewModel *AMain, QObject *AOwner)
        : QObject(AOwner), FList(AList), FMain(AMain)
    {
    }
    Q_INVOKABLE void BeforeApply(QObject *, QObject *, QObject *)
    {
        if (FList) {
            FList->EditorBeforeApplyChanges();
        }
    }
    Q_INVOKABLE void AfterApply(QObject *, QObject *, QObject *ATarget)
    {
        if (FList) {
            // The target goes over as a metadata item; an object of another class arrives as null.
            FList->EditorAfterApplyChanges(qobject_cast<TMetadataBaseItem *>(ATarget));
        }
    }
    Q_INVOKABLE void CancelChanges(QObject *ASender)
    {
        if (FMain) {
            FMain->EditorCancelChanges(ASender);
        }
    }

private:
    QPointer<TMetadataList> FList;
    QPointer<TTessalyMainViewModel> FMain;
};

// Gives null for an empty context as well as for one of another class, so callers test the result
// once for both cases.
TDesignEditorContext *DesignContext(const TObjectEditorContextRef &AContext)
{
    return dynamic_cast<TDesignEditorContext *>(AContext.get());
}

// What differs between the table, view and virtual table designers; BindDesigner does the rest the
// same way for each.
struct TDesignerBinding {
    const QMetaObject *SourceClass;
    // A function rather than a ready context, so that each bound view gets a context of its own.
    std::function<TObjectEditorContextRef()> MakeContext;
    bool ShowsConstraintNames;
    bool FollowsReadOnly;
    // The prefix of the settings key for the last open page: "TableDesign" gives
    // "TableDesign_TabIndex".
    const char *Identifier;
};

// Creates the view for one designer and wires the two together. The order matters: the source
// class and context come first, because the view ignores a current database while it has no design
// context and cannot make an editor without both. The identifier and the designer's requests
// follow.
void BindDesigner(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView, const TDesignerBinding &ABind)
{
    auto *designer = qobject_cast<TTessalyObjectDesignViewModel *>(AViewModel);
    auto *parent = qobject_cast<QWidget *>(AView);
    if (designer == nullptr || parent == nullptr) {
        return;
    }
    auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel);
    TMetadataList *list = main ? main->MetadataList() : nullptr;
    TPropertyBinding &properties = PropertyBinding();
    auto *view = new TTessalyObjectDesignView(parent);
    if (parent->layout() != nullptr) {
        parent->layout()->addWidget(view);
    }
    // Two bindings make Selected run both ways; the one from the view names the event that
    // announces its change.
    properties.Add(view, QStringLiteral("Selected"), designer, QStringLiteral("Selected"),
                   QStringLiteral("OnSelectedChange"));
    properties.Add(designer, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    view->SetSourceClass(ABind.SourceClass);
    const TObjectEditorContextRef context = ABind.MakeContext();
    if (auto *design = DesignContext(context)) {
        // The checks see the design as its apply will make it.
        design->SetAppliedDesign([designer = QPointer<TTessalyObjectDesignViewModel>(designer)](
                                     QObject *ADesign) -> std::unique_ptr<QObject> {
            // The context is shared and may outlive the designer, so the callback holds a weak
            // pointer and answers null once the designer is gone.
            return designer ? designer->AppliedDesign(ADesign) : nullptr;
        });
    }
    view->SetContext(context);
    // The view model follows the open databases' current one; the view hands it to the context.
    properties.Add(designer, QStringLiteral("CurrentMetadata"), view, QStringLiteral("CurrentMetadata"));
    if (ABind.ShowsConstraintNames && main != nullptr && main->Settings() != nullptr) {
        properties.Add(main->Settings(), QStringLiteral("ShowConstraintNames"), view,
                       QStringLiteral("ShowConstraintNames"));
    }
    if (ABind.FollowsReadOnly) {
        properties.Add(designer, QStringLiteral("ReadOnly"), view, QStringLiteral("ReadOnly"));
    }
    // Source travels from the designer to the view; Target travels back, announced by OnChange,
    // which SetTarget raises whenever the edited buffer is replaced or withdrawn.
    properties.Add(designer, QStringLiteral("Source"), view, QStringLiteral("Source"));
    properties.Add(view, QStringLiteral("Target"), designer, QStringLiteral("Target"), QStringLiteral("OnChange"));
    properties.Add(designer, QStringLiteral("Visible"), view, QStringLiteral("Visible"));
    // Owned by the containing widget, not by the new view. The apply events then run in three
    // parts: the list prepares, the designer applies, and the list gets the target.
    auto *links = new TDesignViewLinks(list, main, parent);
    view->SetBeforeApplyChanges(TApplyChangesEvent(links, &TDesignViewLinks::BeforeApply));
    view->SetOnApplyChanges(TApplyChangesEvent(designer, &TTessalyObjectDesignViewModel::EditorApply));
    view->SetAfterApplyChanges(TApplyChangesEvent(links, &TDesignViewLinks::AfterApply));
    view->SetOnCancelChanges(TKorrinNotifyEvent(links, &TDesignViewLinks::CancelChanges));
    view->SetIdentifier(QString::fromLatin1(ABind.Identifier));
    // Here the calls go the other way: the designer has no access to the sheet, so its reset,
    // apply and cancel requests run as methods of the view.
    designer->SetOnResetTab(TKorrinNotifyEvent(view, &TTessalyObjectDesignView::ResetTab));
    designer->SetOnApplyDesign(TKorrinNotifyEvent(view, &TTessalyObjectDesignView::ApplyDesign));
    designer->SetOnCancelDesign(TKorrinNotifyEvent(view, &TTessalyObjectDesignView::CancelDesign));
}

} // namespace

TTessalyObjectDesignView::TTessalyObjectDesignView(QWidget *AOwner) : TViewPanel(AOwner)
{
    setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Starting hidden is what lets SetContext put off the editor until it is needed. The
    // RecreateEditor call below returns at once, as no source class is set yet.
    setVisible(false);
    RecreateEditor();
}

// Saves the page while the editor still exists, then detaches from the context, which others may
// still hold. Clearing the target last stops observing the buffer and tells listeners that it is
// gone.
TTessalyObjectDesignView::~TTessalyObjectDesignView()
{
    SaveTabIndex();
    if (auto *context = DesignContext(FContext)) {
        context->SetOnChecked(nullptr);
    }
    SetTarget(nullptr);
}

// Makes a postponed editor on first use, hence the const_cast. Can still be null, for instance
// before a source class and context are set.
TVclHelper *TTessalyObjectDesignView::EditorHelper() const
{
    if (FEditorPending) {
        const_cast<TTessalyObjectDesignView *>(this)->RecreateEditor(true);
    }
    return FEditorHelper;
}

// Does not create a postponed editor, unlike EditorHelper: until one exists the answer is null.
QObject *TTessalyObjectDesignView::Source() const
{
    return FEditorHelper ? FEditorHelper->Source() : nullptr;
}

// A real object forces a postponed editor into being; null does not, as there would be nothing to
// show.
void TTessalyObjectDesignView::SetSource(QObject *AValue)
{
    if (FEditorPending && AValue != nullptr) {
        RecreateEditor(true);
    }
    Q_ASSERT_X(FEditorHelper || FEditorPending, "TTessalyObjectDesignView::SetSource", "a sheet exists");
    // Setting the same object again is ignored, so a repeated binding update does not reload the
    // source over the user's edits.
    if (!FEditorHelper || FEditorHelper->Source() == AValue) {
        return;
    }
    // A change of the constraint name setting may have been held back to keep edits; the next
    // object is the moment to rebuild.
    if (FNeedRecreateEditor) {
        RecreateEditor();
    }
    FEditorHelper->SetSource(AValue);
    UpdateApplyHint();
}

// Swaps the observed buffer. The old one is released first so that only the current design reaches
// TargetChanged, and OnChange comes last so that a listener reading Target gets the new value.
// Buffers without change notification are accepted but not observed.
void TTessalyObjectDesignView::SetTarget(QObject *AValue)
{
    if (FTarget == AValue) {
        return;
    }
    if (auto *old = dynamic_cast<INotifyPropertyChanged *>(FTarget.data())) {
        old->RemoveObserver(TPropertyChangedEvent(this, &TTessalyObjectDesignView::TargetChanged));
    }
    FTarget = AValue;
    if (auto *now = dynamic_cast<INotifyPropertyChanged *>(AValue)) {
        now->AddObserver(TPropertyChangedEvent(this, &TTessalyObjectDesignView::TargetChanged));
    }
    FOnChange(this);
}

void TTessalyObjectDesignView::SetSourceClass(const QMetaObject *AValue)
{
    FSourceClass = AValue;
    // Has no effect until a context is set too; whichever of the two arrives last gets the editor
    // made or marked as pending.
    RecreateEditor();
}

// The old context loses its callback before it is replaced, so a check that ends late cannot
// revalidate this view. The new one receives the current read-only state, which may have been set
// earlier.
void TTessalyObjectDesignView::SetContext(const TObjectEditorContextRef &AValue)
{
    if (auto *old = DesignContext(FContext)) {
        old->SetOnChecked(nullptr);
    }
    FContext = AValue;
    if (FContext) {
        FContext->SetReadOnly(FReadOnly);
    }
    if (auto *context = DesignContext(FContext)) {
        // The callback may be called after the view is destroyed if the context lives on, so it
        // holds a weak pointer.
        const QPointer<TTessalyObjectDesignView> self(this);
        context->SetOnChecked([self] {
            if (self) {
                self->Revalidate();
            }
        });
    }
    RecreateEditor();
}

void TTessalyObjectDesignView::SetIdentifier(const QString &AValue)
{
    FIdentifier = AValue;
    // Without an identifier no page is saved or restored. If the editor does not exist yet,
    // RecreateEditor restores the page when it makes one.
    RestoreTabIndex();
}

bool TTessalyObjectDesignView::ShowConstraintNames() const
{
    return DesignViewModels::ShowConstraintNames();
}

// The setting is kept in DesignViewModels rather than in this view. An unedited design, where
// buffer and source have the same properties, is rebuilt at once.
void TTessalyObjectDesignView::SetShowConstraintNames(bool AValue)
{
    if (DesignViewModels::ShowConstraintNames() == AValue) {
        return;
    }
    DesignViewModels::SetShowConstraintNames(AValue);
    if (FEditorHelper && SameObjectProperties(FEditorHelper->Source(), FEditorHelper->Buffer())) {
        // Taken before the rebuild because the new editor starts without this source and must be
        // given it again.
        QObject *source = FEditorHelper->Source();
        RecreateEditor();
        if (FEditorHelper && source) {
            FEditorHelper->SetSource(source);
        }
    } else {
        // The user's edits stay until the next object is shown.
        FNeedRecreateEditor = true;
    }
}

// Unlike the constraint names setting, this rebuilds at once whether or not there are edits, and
// only the source is handed to the new editor. The context is told first, since the editor is made
// from it.
void TTessalyObjectDesignView::SetReadOnly(bool AValue)
{
    if (FReadOnly == AValue) {
        return;
    }
    FReadOnly = AValue;
    if (FContext) {
        FContext->SetReadOnly(AValue);
    }
    if (FEditorHelper) {
        QObject *source = FEditorHelper->Source();
        RecreateEditor();
        if (FEditorHelper && source) {
            FEditorHelper->SetSource(source);
        }
    }
}

TDLSQLiteMetadata *TTessalyObjectDesignView::CurrentMetadata() const
{
    const TDesignEditorContext *context = DesignContext(FContext);
    return context ? context->CurrentMetadata() : nullptr;
}

// The context holds the value, not the view: a database set before there is a design context is
// dropped, so the context must come first.
void TTessalyObjectDesignView::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    if (auto *context = DesignContext(FContext)) {
        context->SetCurrentMetadata(AValue);
    }
}

// This and the next three methods pass the editor's events on to the view's own. The editor can
// therefore be replaced at any time while the handlers set by BindDesigner stay in place.
void TTessalyObjectDesignView::EditorBeforeApplyChanges(QObject *ASender, QObject *ASource, QObject *ATarget)
{
    FBeforeApplyChanges(ASender, ASource, ATarget);
}

void TTessalyObjectDesignView::EditorApplyChanges(QObject *ASender, QObject *ASource, QObject *ATarget)
{
    FOnApplyChanges(ASender, ASource, ATarget);
}

void TTessalyObjectDesignView::EditorAfterApplyChanges(QObject *ASender, QObject *ASource, QObject *ATarget)
{
    FAfterApplyChanges(ASender, ASource, ATarget);
}

void TTessalyObjectDesignView::EditorCancelChanges(QObject *ASender)
{
    FOnCancelChanges(ASender);
}

// A postponed editor is not made just to reset its page.
void TTessalyObjectDesignView::ResetTab(QObject *)
{
    if (FEditorHelper) {
        FEditorHelper->SetTabIndex(0);
    }
}

// Applies through the editor, making it first if it was postponed; with no buffer there is nothing
// to apply and it returns quietly. A refused apply is raised as an exception, so the caller cannot
// take it for success.
void TTessalyObjectDesignView::ApplyDesign(QObject *)
{
    TVclHelper *helper = EditorHelper();
    if (helper == nullptr || helper->Buffer() == nullptr) {
        return;
    }
    if (!helper->ApplyChanges()) {
        UpdateApplyHint();
        TDesignEditorContext *context = DesignContext(FContext);
        // The message lists every error, one per line, while the hint shows only the first. With
        // errors "a" and "b" the text reads "Cannot apply: a", then "b" on the next line. A
        // general phrase stands in when the context reports none.
        const QStringList errors = context ? context->Errors(helper->Buffer()) : QStringList();
        throw EDatabaseError(Localize(QStringLiteral("Cannot apply: %1"))
                                 .arg(errors.isEmpty() ? Localize(QStringLiteral("the design is not valid."))
                                                       : errors.join(QStringLiteral("\n"))));
    }
}

void TTessalyObjectDesignView::CancelDesign(QObject *)
{
    if (TVclHelper *helper = EditorHelper()) {
        helper->Cancel(this);
    }
}

// Makes or replaces the editor for the current class and context. While the view has never had an
// editor and is hidden, it only marks one as pending, unless ANow is true. Once an editor exists,
// later calls replace it at once, even when hidden.
void TTessalyObjectDesignView::RecreateEditor(bool ANow)
{
    if (FSourceClass == nullptr || !FContext) {
        return;
    }
    if (!ANow && !FEditorHelper && !FShown) {
        FEditorPending = true;
        return;
    }
    FEditorPending = false;
    // Must come before the new editor is made: the page index is read from the old one, and the
    // old buffer has to stop being observed.
    SaveTabIndex();
    SetTarget(nullptr);
    // Painting is off while the controls are replaced. Both ways out turn it on again, because a
    // view left with updates disabled would no longer repaint.
    setUpdatesEnabled(false);
    try {
        TObjectEditorHelper *helper = ObjectEditorClass().MakeObjectView(FSourceClass, this, FContext);
        // The events go to the helper as made; FEditorHelper is null if that helper is not a
        // TVclHelper, which is why later code keeps testing it.
        FEditorHelper = qobject_cast<TVclHelper *>(helper);
        helper->SetOnBufferChange(TKorrinNotifyEvent(this, &TTessalyObjectDesignView::BufferChange));
        helper->SetBeforeApplyChanges(TApplyChangesEvent(this, &TTessalyObjectDesignView::EditorBeforeApplyChanges));
        helper->SetOnApplyChanges(TApplyChangesEvent(this, &TTessalyObjectDesignView::EditorApplyChanges));
        helper->SetAfterApplyChanges(TApplyChangesEvent(this, &TTessalyObjectDesignView::EditorAfterApplyChanges));
        helper->SetOnCancelChanges(TKorrinNotifyEvent(this, &TTessalyObjectDesignView::EditorCancelChanges));
        helper->SetCustomApplyChanges(true);
        FNeedRecreateEditor = false;
        // Comes after the events are connected, so that by the time OnChange reaches the designer
        // the editor can already report to the view.
        OfferTarget();
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
    // The new editor has neither the old page nor the Apply button's hint, so both are set again.
    RestoreTabIndex();
    UpdateApplyHint();
}

void TTessalyObjectDesignView::BufferChange(QObject *)
{
    OfferTarget();
    UpdateApplyHint();
}

// Decides whether the designer gets a target. A hidden view without a source offers none, so its
// blank buffer is not taken for a design. A shown view without a source does offer its buffer,
// which is how a new object is designed, and a hidden view with a source keeps offering too.
void TTessalyObjectDesignView::OfferTarget()
{
    const bool offered = FEditorHelper && (FShown || FEditorHelper->Source() != nullptr);
    SetTarget(offered ? FEditorHelper->Buffer() : nullptr);
}

void TTessalyObjectDesignView::setVisible(bool AVisible)
{
    // Records the request itself: isVisible() would also be false while a parent is hidden. It is
    // set first because OfferTarget depends on it.
    FShown = AVisible;
    // The postponed editor is made before the panel appears, so the panel is not shown empty.
    if (AVisible && FEditorPending) {
        RecreateEditor(true);
    }
    TViewPanel::setVisible(AVisible);
    // Showing can make a blank buffer the target, and hiding can withdraw it.
    OfferTarget();
}

void TTessalyObjectDesignView::TargetChanged(QObject *, const QString &)
{
    UpdateApplyHint();
}

// Runs when the context reports finished checks, whose answers can change without any edit. The
// validator is refreshed before the buttons and the hint so that they show the new result.
void TTessalyObjectDesignView::Revalidate()
{
    if (!FEditorHelper) {
        return;
    }
    if (auto *validator = FEditorHelper->findChild<TValidator *>()) {
        validator->Refresh();
    }
    FEditorHelper->UpdateButtons();
    // A sheet open over the design (an index's, a CHECK's) was asked too: its
    // OK follows the answer without waiting for the next key.
    if (QWidget *sheet = QApplication::activeModalWidget()) {
        // Searches the active modal window for every editor it contains; with no modal window open
        // this step is skipped.
        for (TVclHelper *helper : sheet->findChildren<TVclHelper *>()) {
            helper->UpdateButtons();
        }
    }
    UpdateApplyHint();
}

// Picks one reason by priority: read-only, then the first error, then no changes. A new object has
// no source to compare with, so it never gets the last one. An empty hint means that nothing found
// here stands against applying.
void TTessalyObjectDesignView::UpdateApplyHint()
{
    QString hint;
    if (FEditorHelper && FEditorHelper->Buffer()) {
        QObject *buffer = FEditorHelper->Buffer();
        TDesignEditorContext *context = DesignContext(FContext);
        const QStringList errors = context ? context->Errors(buffer) : QStringList();
        if (FReadOnly) {
            hint = Localize(QStringLiteral("The object is read-only."));
        } else if (!errors.isEmpty()) {
            hint = Localize(QStringLiteral("Cannot apply: %1")).arg(errors.first());
        } else if (FEditorHelper->Source() && SameObjectProperties(buffer, FEditorHelper->Source())) {
            hint = Localize(QStringLiteral("There are no changes to apply."));
        }
    }
    // Stored even when there is no editor or button, so that an old reason does not linger in
    // ApplyHint.
    FApplyHint = hint;
    if (FEditorHelper && FEditorHelper->ApplyButton()) {
        // The tooltip falls back to describing the button, whereas the status tip is left empty
        // when there is no reason to show.
        FEditorHelper->ApplyButton()->setToolTip(hint.isEmpty() ? Localize(QStringLiteral("Apply the changes")) : hint);
        FEditorHelper->ApplyButton()->setStatusTip(hint);
    }
}

// Needs both an identifier and an editor, so it is called from SetIdentifier and RecreateEditor;
// whichever comes second does the work.
void TTessalyObjectDesignView::RestoreTabIndex()
{
    if (FIdentifier.isEmpty() || !FEditorHelper) {
        return;
    }
    const auto settings = TryGetService<IKeyValueSettings>();
    if (!settings) {
        return;
    }
    bool ok = false;
    const int index = settings->GetValues(FIdentifier + QStringLiteral("_TabIndex")).toInt(&ok);
    // Restoring never takes the focus: that would bring the Design tab to the front.
    FEditorHelper->ShowPage(ok && index >= 0 && index < FEditorHelper->Pages().size() ? index : 0);
}

// Called before an editor is replaced and when the view is destroyed, the last moments at which
// its page can be read.
void TTessalyObjectDesignView::SaveTabIndex()
{
    if (FIdentifier.isEmpty() || !FEditorHelper) {
        return;
    }
    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        settings->SetValues(FIdentifier + QStringLiteral("_TabIndex"), QString::number(FEditorHelper->TabIndex()));
    }
}

TViewModelClass TTessalyTableDesignViewFactory::ViewModelClass() const
{
    return &TTessalyTableDesignViewModel::staticMetaObject;
}

void TTessalyTableDesignViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                         QObject *AView) const
{
    // The two flags are ShowsConstraintNames and FollowsReadOnly, in that order; the table
    // designer is the one that uses both.
    BindDesigner(AViewModel, AMainViewModel, AView,
                 {&TSQLiteTableInfo::staticMetaObject, [] { return std::make_shared<TSQLiteTableEditorContext>(); },
                  true, true, "TableDesign"});
}

TViewModelClass TTessalyViewDesignViewFactory::ViewModelClass() const
{
    return &TTessalyViewDesignViewModel::staticMetaObject;
}

void TTessalyViewDesignViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                        QObject *AView) const
{
    // Both flags are off: this view is bound neither to the constraint names setting nor to the
    // designer's ReadOnly.
    BindDesigner(AViewModel, AMainViewModel, AView,
                 {&TSQLiteViewInfo::staticMetaObject, [] { return std::make_shared<TSQLiteViewEditorContext>(); },
                  false, false, "ViewDesign"});
}

TViewModelClass TTessalyVirtualTableDesignViewFactory::ViewModelClass() const
{
    return &TTessalyVirtualTableDesignViewModel::staticMetaObject;
}

void TTessalyVirtualTableDesignViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                                QObject *AView) const
{
    // Same flags as for views; only the class, the context and the settings prefix differ.
    BindDesigner(AViewModel, AMainViewModel, AView,
                 {&TSQLiteVirtualTableInfo::staticMetaObject,
                  [] { return std::make_shared<TSQLiteVirtualTableEditorContext>(); }, false, false,
                  "VirtualTableDesign"});
}

TTessalyDesignView::TTessalyDesignView(QWidget *AOwner) : TViewPanel(AOwner)
{
    // While a design is unapplied the window keeps only tabs tagged 1 reachable: this one among them.
    if (AOwner != nullptr) {
        // The tag goes on the owner, which is the tab's sheet, and not on this panel.
        AOwner->setProperty("Tag", 1);
    }
    // Must exist before the designers are bound: BindDesigner adds a view only to a layout its
    // parent already has.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TViewModelClass TTessalyDesignViewFactory::ViewModelClass() const
{
    return &TTessalyDesignViewModel::staticMetaObject;
}

// Builds the Design tab: one panel in the sheet, holding the views of all three designers. Each
// designer's Visible binding then decides which of them shows.
void TTessalyDesignViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *, QObject *AView) const
{
    auto *tab = qobject_cast<TTessalyDesignViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    if (tab == nullptr || sheet == nullptr) {
        return;
    }
    if (qobject_cast<TKorrinTabSheet *>(sheet)) {
        PropertyBinding().Add(tab, QStringLiteral("Title"), sheet, QStringLiteral("Caption"));
    }
    auto *view = new TTessalyDesignView(sheet);
    view->setObjectName(QStringLiteral("DesignView"));
    // A widget can have only one layout, so one that the sheet already has is reused.
    if (sheet->layout() == nullptr) {
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    sheet->layout()->addWidget(view);
    TViewFactory::InitializeView(tab->TableDesignViewModel(), view);
    TViewFactory::InitializeView(tab->ViewDesignViewModel(), view);
    TViewFactory::InitializeView(tab->VirtualTableDesignViewModel(), view);
    // Selected is tied both ways between the panel and the tab's model, as BindDesigner does for
    // each designer.
    PropertyBinding().Add(view, QStringLiteral("Selected"), tab, QStringLiteral("Selected"),
                          QStringLiteral("OnSelectedChange"));
    PropertyBinding().Add(tab, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
}

void ObjectDesignViews::RegisterViewFactories()
{
    for (TViewFactoryClass factory :
         {ViewFactoryClassOf<TTessalyTableDesignViewFactory>(), ViewFactoryClassOf<TTessalyViewDesignViewFactory>(),
          ViewFactoryClassOf<TTessalyVirtualTableDesignViewFactory>(),
          ViewFactoryClassOf<TTessalyDesignViewFactory>()}) {
        // Skips a view model class that already has a factory, so this can be called again and
        // does not replace an earlier registration.
        if (!TViewFactory::GetViewFactoryClass(factory->ViewModelClass())) {
            TViewFactory::RegisterViewFactoryClass(factory);
        }
    }
}

#include "Tessaly.ObjectDesignView.moc"
