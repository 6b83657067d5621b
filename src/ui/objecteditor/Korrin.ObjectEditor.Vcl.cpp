// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include "ui/Korrin.Localization.h"

#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.Splitter.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"

#include <QAbstractItemView>
#include <QAction>
#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>

#include <algorithm>

namespace {

// Builds an object sheet from Qt widgets, in a form or in a plain container: buttons, page list,
// pages, groups, rows and labels. The steps that work on the whole container share one root, found
// through SheetRoot. Parts that need sizing are registered with the controller together with a
// layout procedure that reads the UX guide's metrics. What such a procedure must know about its
// widget travels as a dynamic property, mostly under the names declared here. The page list has to
// precede the pages, which look for its splitter, and FinishContainer comes last because it
// measures what was built.
const char *const HeightUnitsKey = "HeightUnits";
const char *const FillKey = "Fill";
const char *const FirstKey = "FirstGroup";
const char *const RowsKey = "Rows";
const char *const HasFillKey = "HasFill";

// The page list's panel: its Width is what the settings remember.
class TPageListPanel : public TKorrinPanel {
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(TKorrinNotifyEvent OnResize READ OnResize WRITE SetOnResize)
public:
    explicit TPageListPanel(QWidget *AParent) : TKorrinPanel(AParent) {}

    // Before the panel is visible its real width is only a layout guess, so the preferred width is
    // reported instead.
    int Width() const { return isVisible() ? width() : FPreferredWidth; }
    void SetWidth(int AValue)
    {
        // While the panel is hidden the value is only recorded and offered through sizeHint; the
        // splitter is moved once there is something to see.
        FPreferredWidth = std::max(AValue, minimumWidth());
        updateGeometry();
        if (auto *splitter = qobject_cast<QSplitter *>(parentWidget()); splitter != nullptr && isVisible()) {
            QList<int> sizes = splitter->sizes();
            if (sizes.size() == 2) {
                // The sum stays the same, so one pane gains what the other loses: 200 and 600 with
                // a new width of 300 become 300 and 500. A width above the total is cut to the
                // total.
                const int total = sizes[0] + sizes[1];
                sizes[0] = std::min(FPreferredWidth, total);
                sizes[1] = total - sizes[0];
                splitter->setSizes(sizes);
            }
        }
    }
    TKorrinNotifyEvent OnResize() const { return FOnResize; }
    void SetOnResize(const TKorrinNotifyEvent &AValue) { FOnResize = AValue; }
    QSize sizeHint() const override { return QSize(FPreferredWidth, TKorrinPanel::sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *AEvent) override
    {
        TKorrinPanel::resizeEvent(AEvent);
        // Only what the user sees is remembered, not the layout's first guesses.
        if (isVisible()) {
            FPreferredWidth = width();
            // Exceptions must not escape from an event handler into Qt, so a failing OnResize
            // handler is reported here.
            try {
                FOnResize(this);
            } catch (...) {
                HandleApplicationException(QStringLiteral("resizing the page list"));
            }
        }
    }

private:
    int FPreferredWidth = 0;
    TKorrinNotifyEvent FOnResize;
};

std::shared_ptr<IUxGuide> Guide()
{
    return GetUxGuide();
}

QWidget *AsWidget(QObject *AObject)
{
    auto *widget = qobject_cast<QWidget *>(AObject);
    // Null fails this check as well, so callers can use the result without testing it.
    Assertions::Assert(widget != nullptr, QStringLiteral("The object editor's containers are widgets"));
    return widget;
}

// The widget must already have a box layout, from NewColumn or made directly. The check works only
// in builds where Qt's asserts are enabled.
QBoxLayout *BoxLayout(QWidget *AWidget)
{
    auto *layout = qobject_cast<QBoxLayout *>(AWidget->layout());
    Q_ASSERT_X(layout != nullptr, "ObjectEditor", "a sheet part without its box layout");
    return layout;
}

// The constructor installs the layout on AWidget, which must not have one yet. Margins and spacing
// start at zero, so that gaps come from the layout procedures alone.
QVBoxLayout *NewColumn(QWidget *AWidget)
{
    auto *layout = new QVBoxLayout(AWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The widget the sheet is built in: a form's central widget, else the container.
QWidget *SheetRoot(QWidget *AContainer)
{
    if (auto *window = qobject_cast<QMainWindow *>(AContainer)) {
        // The panel is made on the first call and found again by later ones, so the building steps
        // all work in the same root until ClearContainer takes it away.
        if (window->centralWidget() == nullptr) {
            window->setCentralWidget(new TKorrinPanel(window));
        }
        return window->centralWidget();
    }
    return AContainer;
}

QBoxLayout *RootLayout(QWidget *ARoot)
{
    // An existing layout is kept, and it has to be a box layout for the parts to be inserted in
    // order.
    if (ARoot->layout() == nullptr) {
        NewColumn(ARoot);
    }
    return BoxLayout(ARoot);
}

TVclHelper *Controller(TObjectEditorHelper *AController)
{
    auto *helper = qobject_cast<TVclHelper *>(AController);
    Assertions::Assert(helper != nullptr, QStringLiteral("The controller is not a TVclHelper"));
    return helper;
}

// Layout procedures: each sizes one control from the metrics.

void GroupMargins(QObject *AControl)
{
    auto *rows = static_cast<QWidget *>(AControl);
    const auto guide = Guide();
    BoxLayout(rows)->setContentsMargins(
        guide->GetSpacingSmallestSpaceBetweenControlsHorz(), guide->GetSpacingSmallestSpaceBetweenControlsVert(),
        guide->GetSpacingSmallestSpaceBetweenControlsHorz(), guide->GetSpacingLastControlInGroupBoxVert());
}

void GroupBoxMargins(QObject *AControl)
{
    auto *wrapper = static_cast<QWidget *>(AControl);
    const auto guide = Guide();
    // Only a page's first group has a margin above it. Later ones rely on the bottom margin of the
    // group before, which would otherwise be doubled.
    const int top = wrapper->property(FirstKey).toBool() ? guide->GetSpacingDialogBoxMarginVert() : 0;
    BoxLayout(wrapper)->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), top,
                                           guide->GetSpacingDialogBoxMarginHorz(),
                                           guide->GetSpacingDialogBoxMarginVert());
}

void SeparatorMargins(QObject *AControl)
{
    auto *wrapper = static_cast<QWidget *>(AControl);
    const int margin = Guide()->GetSpacingDialogBoxMarginHorz();
    BoxLayout(wrapper)->setContentsMargins(margin, 0, margin, 0);
}

void PagesPanelMargins(QObject *AControl)
{
    auto *panel = static_cast<QWidget *>(AControl);
    const auto guide = Guide();
    const int vertical = guide->GetSpacingSmallestSpaceBetweenControlsVert();
    QBoxLayout *layout = BoxLayout(panel);
    layout->setContentsMargins(guide->GetSpacingSmallestSpaceBetweenControlsHorz(), vertical,
                               guide->GetSpacingDialogBoxMarginHorz(), vertical);
    layout->setSpacing(vertical);
}

void ValidatorHeight(QObject *AControl)
{
    auto *memo = static_cast<QWidget *>(AControl);
    // The number of rows was stored on the memo when it was made: 3 rows with a text box height of
    // 21 give 63.
    memo->setFixedHeight(Guide()->GetTextBoxHeight() * memo->property(RowsKey).toInt());
}

void ButtonPanelLayout(QObject *AControl)
{
    auto *panel = static_cast<QWidget *>(AControl);
    const auto guide = Guide();
    const int vertical = guide->GetSpacingSmallestSpaceBetweenControlsVert();
    const bool inForm = panel->property("InForm").toBool();
    QBoxLayout *layout = BoxLayout(panel);
    layout->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), vertical, guide->GetSpacingDialogBoxMarginHorz(),
                               inForm ? 2 * vertical : vertical);
    layout->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    for (TKorrinButton *button : panel->findChildren<TKorrinButton *>(Qt::FindDirectChildrenOnly)) {
        // A long translated caption widens its button, but none gets narrower than the standard:
        // with a standard of 75, a caption needing 95 gives 95 and one needing 40 gives 75.
        button->setFixedSize(std::max(guide->GetCommandButtonWidth(), button->GetOptimalWidth()),
                             guide->GetCommandButtonHeight());
    }
}

void PageListLayout(QObject *AControl)
{
    // The cast is unchecked, so this procedure may be registered only for a TPageListPanel.
    auto *panel = static_cast<TPageListPanel *>(AControl);
    const auto guide = Guide();
    const int top = guide->GetSpacingSmallestSpaceBetweenControlsVert();
    BoxLayout(panel)->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), top, 0, top);
    auto *list = panel->findChild<TKorrinTreeList *>();
    int widest = 0;
    for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i) {
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->topLevelItem(i)->text(0)));
    }
    // The scroll bar's width is reserved even while the bar is not shown, so its appearance does
    // not cover the page names.
    const int scrollBar = panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel);
    if (list != nullptr) {
        // The list has no horizontal scroll bar, so the longest name must fit: a text of 90, gaps
        // of 6, a bar of 17 and a frame of 1 give 90 + 12 + 17 + 2 = 121.
        list->setMinimumWidth(widest + 2 * guide->GetSpacingSmallestSpaceBetweenControlsHorz() + scrollBar +
                              2 * list->frameWidth());
    }
}

} // namespace

void TVclObjectEditor::ClearContainer(QObject *AContainer) const
{
    QWidget *container = AsWidget(AContainer);
    if (auto *window = qobject_cast<QMainWindow *>(container)) {
        // takeCentralWidget hands over ownership, so the old sheet is destroyed on return with all
        // its children, the helper among them. The next SheetRoot call then creates a fresh panel.
        std::unique_ptr<QWidget> old(window->takeCentralWidget());
        if (const auto guide = TryGetService<IUxGuide>()) {
            window->setFont(guide->GetMainFont());
        }
        return;
    }
    std::unique_ptr<QLayout> layout(container->layout());
    // The children are collected first because deleting one changes the container's own list.
    // QPointer covers a child that goes away together with another: it turns null and is skipped
    // by the deletion.
    QList<QPointer<QObject>> children;
    for (QObject *child : container->children()) {
        // The layout is a child too, and freed once below.
        if (child != layout.get()) {
            children.append(child);
        }
    }
    for (const QPointer<QObject> &child : children) {
        std::unique_ptr<QObject> doomed(child.data());
    }
}

void TVclObjectEditor::InitContainer(QObject *AContainer, TObjectViewModel *AViewModel) const
{
    QWidget *container = AsWidget(AContainer);
    if (auto *form = qobject_cast<TKorrinForm *>(container)) {
        form->SetCaption(AViewModel->Title());
    }
    // Called for its effect: it makes sure the root and its layout exist before the other steps
    // add to them.
    RootLayout(SheetRoot(container));
}

TObjectEditorHelper *TVclObjectEditor::CreateHelper(QObject *AContainer) const
{
    QWidget *container = AsWidget(AContainer);
    QWidget *root = SheetRoot(container);
    // Being a child of the root, the helper is destroyed with the sheet, and FinishContainer can
    // find it there.
    auto *helper = new TVclHelper(root);
    helper->FRoot = root;
    // Null when the sheet sits in a plain container.
    helper->FForm = qobject_cast<TKorrinForm *>(container);
    return helper;
}

void TVclObjectEditor::CreateButtons(QObject *AContainer, TObjectEditorHelper *AController, bool AShowOk,
                                     bool AShowCancel, bool AShowApply, bool AShowReset) const
{
    // Reset does not count here: asked for alone, it brings no button row.
    if (!AShowOk && !AShowCancel && !AShowApply) {
        return;
    }
    QWidget *container = AsWidget(AContainer);
    TVclHelper *helper = Controller(AController);
    QWidget *root = SheetRoot(container);
    const bool inForm = qobject_cast<TKorrinForm *>(container) != nullptr;
    auto *panel = new TKorrinPanel(root);
    panel->setObjectName(QStringLiteral("pnlButtons"));
    panel->setProperty("InForm", inForm);
    auto *layout = new QHBoxLayout(panel);
    // Appended to the root's layout, while the page list and the pages are inserted at position 0.
    // The buttons therefore stay at the bottom although they are made first.
    RootLayout(root)->addWidget(panel);

    const auto button = [panel, layout](const char *AName, const QString &ACaption) {
        auto *made = new TKorrinButton(panel);
        made->setObjectName(QString::fromLatin1(AName));
        made->SetCaption(ACaption);
        layout->addWidget(made);
        return made;
    };
    if (AShowReset) {
        helper->FResetButton = button("btnReset", Localize(QStringLiteral("Reset")));
        helper->FResetButton->SetOnClick(TKorrinNotifyEvent(helper, &TVclHelper::ResetClick));
    }
    // Pushes the buttons that follow to the right edge and leaves Reset on the left.
    layout->addStretch(1);
    if (AShowOk) {
        helper->FOkButton = button("btnOK", Localize(QStringLiteral("OK")));
        helper->FOkButton->SetDefault(true);
        helper->FOkButton->SetOnClick(TKorrinNotifyEvent(helper, &TVclHelper::OkClick));
    }
    if (AShowApply) {
        helper->FApplyButton = button("btnApply", Localize(QStringLiteral("Apply")));
        helper->FApplyButton->SetOnClick(TKorrinNotifyEvent(helper, &TVclHelper::ApplyClick));
    }
    if (AShowCancel) {
        helper->FCancelButton = button("btnCancel", Localize(QStringLiteral("Cancel")));
        helper->FCancelButton->SetCancel(true);
        if (inForm) {
            // Only a form has a modal result to set; in a plain container the click handler does
            // the work alone.
            helper->FCancelButton->SetModalResult(mrCancel);
        }
        helper->FCancelButton->SetOnClick(TKorrinNotifyEvent(helper, &TVclHelper::CancelButtonClick));
        // Escape, only while the focus is inside the sheet.
        auto *action = new QAction(Localize(QStringLiteral("Cancel")), root);
        action->setObjectName(QStringLiteral("actCancel"));
        action->setShortcut(QKeySequence(Qt::Key_Escape));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        root->addAction(action);
        // The helper is also the connection's context object, so Qt drops the connection when the
        // helper is destroyed and the captured pointer is not used after that.
        QObject::connect(action, &QAction::triggered, helper, [helper] { helper->CancelClick(); });
        helper->FCancelAction = action;
    }
    AController->Add(panel, &ButtonPanelLayout);
    // Reached only if a button row was made: a sheet without one does not filter its form's
    // events.
    if (helper->FForm) {
        helper->FFormObject = helper->FForm.data();
        helper->FForm->installEventFilter(helper);
    }
}

void TVclObjectEditor::CreatePageList(QObject *AContainer, TObjectEditorHelper *AController) const
{
    QWidget *root = SheetRoot(AsWidget(AContainer));
    TVclHelper *helper = Controller(AController);
    auto *splitter = new TKorrinSplitter(root);
    splitter->setObjectName(QStringLiteral("PageSplitter"));
    splitter->SetAlign(TAlign::alLeft);
    splitter->setHandleWidth(Guide()->GetDefaultSplitterWidth());
    splitter->setChildrenCollapsible(false);
    // Goes above the button row, and the stretch of 1 gives it the spare height.
    RootLayout(root)->insertWidget(0, splitter, 1);

    auto *panel = new TPageListPanel(splitter);
    panel->setObjectName(QStringLiteral("pnlPageList"));
    NewColumn(panel);
    auto *list = new TKorrinTreeList(panel);
    list->setObjectName(QStringLiteral("PageList"));
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSortingEnabled(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const QString &page : AController->Pages()) {
        new QTreeWidgetItem(list, QStringList{page});
    }
    BoxLayout(panel)->addWidget(list);
    splitter->addWidget(panel);
    // Together with the stretch of 1 that CreatePages sets for the other pane, this lets the pages
    // take the extra width when the window grows.
    splitter->setStretchFactor(0, 0);
    AController->Add(panel, &PageListLayout);
    // The default comes before Persist, so that a remembered width can replace it. With a button
    // width of 75 it is 75 * 3 / 2 = 112 in integer arithmetic.
    panel->SetWidth(Guide()->GetCommandButtonWidth() * 3 / 2);
    // Width and OnResize are named as text and must match the properties that TPageListPanel
    // declares.
    PropertyBinding().Persist(panel, QStringLiteral("Width"), QStringLiteral("ObjectEditorListWidth"),
                              QStringLiteral("OnResize"));
    helper->FPageList = list;
}

void TVclObjectEditor::CreatePages(QObject *AContainer, TObjectEditorHelper *AController,
                                   const TObjectEditorContextRef &AContext, bool AShowTabs) const
{
    QWidget *root = SheetRoot(AsWidget(AContainer));
    TVclHelper *helper = Controller(AController);
    auto *panel = new TKorrinPanel(root);
    panel->setObjectName(QStringLiteral("pnlPages"));
    auto *panelLayout = NewColumn(panel);
    // Finds the splitter by the name CreatePageList gave it. If there is no page list, the pages
    // go directly into the root, above the buttons.
    if (auto *splitter = root->findChild<QSplitter *>(QStringLiteral("PageSplitter"), Qt::FindDirectChildrenOnly)) {
        splitter->addWidget(panel);
        splitter->setStretchFactor(1, 1);
    } else {
        RootLayout(root)->insertWidget(0, panel, 1);
    }

    auto *pageControl = new TKorrinPageControl(panel);
    pageControl->setObjectName(QStringLiteral("PageControl"));
    panelLayout->addWidget(pageControl, 1);
    const QStringList &pages = AController->Pages();
    // Tabs must be asked for and offer a choice, so a single page is shown without them.
    const bool tabsShown = AShowTabs && pages.size() >= 2;
    pageControl->tabBar()->setVisible(tabsShown);
    // Without tabs the pages need no frame of their own.
    pageControl->setDocumentMode(!tabsShown);
    for (int i = 0; i < pages.size(); ++i) {
        TKorrinTabSheet *sheet = pageControl->AddTab(pages[i]);
        NewColumn(sheet);
        auto *scroll = new QScrollArea(sheet);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Rows cannot be scrolled sideways, which is why FinishContainer gives the scroll area a
        // minimum width that fits them.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Made without a parent, because setWidget takes ownership of it.
        auto *content = new TKorrinPanel;
        content->setObjectName(QStringLiteral("Page%1").arg(i));
        NewColumn(content);
        scroll->setWidget(content);
        BoxLayout(sheet)->addWidget(scroll);
        // Groups are added to the scrolled content and not to the tab sheet. FinishContainer
        // depends on this when it climbs from a page to its scroll area.
        AController->SetPageContainer(i, content);
    }
    if (pages.size() >= 2) {
        // The first tab is current from the start, so setting 0 alone would change nothing. Going
        // to the last page first makes both calls real page changes.
        pageControl->setCurrentIndex(int(pages.size()) - 1);
        pageControl->setCurrentIndex(0);
    }
    if (AContext && AContext->GetValidatorRows() > 0) {
        auto *memo = new TKorrinMemo(panel);
        memo->setObjectName(QStringLiteral("mmoValidator"));
        memo->SetReadOnly(true);
        memo->setProperty(RowsKey, AContext->GetValidatorRows());
        // A layout gives no space to a hidden widget, so the memo takes no height until it is
        // shown.
        memo->hide();
        panelLayout->addWidget(memo);
        AController->Add(memo, &ValidatorHeight);
        new TValidator(AController, AContext, memo);
    }
    AController->Add(panel, &PagesPanelMargins);
    helper->FPageControl = pageControl;
}

QObject *TVclObjectEditor::CreateGroup(QObject *APage, const QString &AGroupName, TObjectEditorHelper *AController,
                                       bool AFill) const
{
    QWidget *page = AsWidget(APage);
    QBoxLayout *pageLayout = BoxLayout(page);
    TKorrinPanel *rows = nullptr;
    if (!AGroupName.isEmpty()) {
        auto *wrapper = new TKorrinPanel(page);
        // Counted before the wrapper joins the layout, so it is true only for the page's first
        // entry. GroupBoxMargins reads it.
        wrapper->setProperty(FirstKey, pageLayout->count() == 0);
        NewColumn(wrapper);
        auto *box = new TKorrinGroupBox(wrapper);
        box->SetCaption(AGroupName);
        BoxLayout(wrapper)->addWidget(box);
        NewColumn(box);
        rows = new TKorrinPanel(box);
        BoxLayout(box)->addWidget(rows);
        pageLayout->addWidget(wrapper, AFill ? 1 : 0);
        AController->Add(wrapper, &GroupBoxMargins);
    } else {
        // A group without a name has no box or wrapper; its rows lie directly on the page and have
        // just the margins from GroupMargins.
        rows = new TKorrinPanel(page);
        pageLayout->addWidget(rows, AFill ? 1 : 0);
    }
    rows->setProperty(FillKey, AFill);
    NewColumn(rows);
    AController->Add(rows, &GroupMargins);
    if (AFill) {
        // Tells FinishContainer to leave out the closing stretch, which would compete with this
        // group for the free height.
        page->setProperty(HasFillKey, true);
    }
    // The inner panel is returned, not the wrapper, since this is where rows and separators are
    // added.
    return rows;
}

void TVclObjectEditor::GroupCreated(QObject *AGroup, const QList<QObject *> &) const
{
    AsWidget(AGroup)->updateGeometry();
}

QObject *TVclObjectEditor::CreatePropertyContainer(QObject *AGroup, TProperty *ADescription,
                                                   TObjectEditorHelper *AController,
                                                   TPropertyEditorClass AEditorClass) const
{
    const auto *editor = dynamic_cast<const TVclPropertyEditor *>(AEditorClass);
    // A null class or an editor of another kind stops here, because the height units below come
    // from TVclPropertyEditor.
    Assertions::Assert(editor != nullptr, QStringLiteral("The property editor is not a TVclPropertyEditor"));
    QWidget *group = AsWidget(AGroup);
    auto *row = new TKorrinPanel(group);
    row->setObjectName(QStringLiteral("row") + ADescription->Name());
    // Stored as units and not as pixels, so RowHeight can work out the height from the metrics
    // whenever it runs. Both properties are set before the row is registered with that procedure.
    row->setProperty(HeightUnitsKey, editor->GetHeightUnits(ADescription));
    row->setProperty(FillKey, ADescription->AlignToClient());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    BoxLayout(group)->addWidget(row, ADescription->AlignToClient() ? 1 : 0);
    AController->Add(row, &VclObjectEditor::RowHeight);
    return row;
}

QObject *TVclObjectEditor::CreateLabel(TProperty *ADescription, QObject *ARow, TObjectEditorHelper *) const
{
    QWidget *row = AsWidget(ARow);
    auto *label = new TKorrinLabel(row);
    label->setObjectName(QStringLiteral("lbl") + ADescription->Name());
    label->SetCaption(ADescription->Label());
    label->SetLayout(TTextLayout::tlCenter);
    BoxLayout(row)->addWidget(label);
    return label;
}

void TVclObjectEditor::PropertyEditorCreated(TProperty *ADescription, QObject *ARow) const
{
    const QString hint = ADescription->GetValue(QStringLiteral("Hint"));
    if (hint.isEmpty()) {
        return;
    }
    QWidget *row = AsWidget(ARow);
    SetControlHintParts(row, QString(), hint);
    // The search goes through all levels below the row, so the parts inside a composite editor
    // show the hint too. Controls added to the row later are not covered.
    for (QWidget *control : row->findChildren<QWidget *>()) {
        SetControlHintParts(control, QString(), hint);
    }
}

void TVclObjectEditor::AlignLabels(const QList<QObject *> &ALabels) const
{
    if (ALabels.isEmpty()) {
        return;
    }
    // The first label's font measures all captions, so the labels are expected to share one font.
    const QFontMetrics metrics(AsWidget(ALabels.first())->font());
    int width = 0;
    for (QObject *label : ALabels) {
        // The cast to TKorrinLabel is unchecked: the list may hold only labels such as CreateLabel
        // makes.
        width = std::max(width, metrics.horizontalAdvance(static_cast<TKorrinLabel *>(AsWidget(label))->Caption()));
    }
    for (QObject *label : ALabels) {
        // Captions 40, 62 and 55 wide give all three labels a width of 66, so the editors beside
        // them start at the same position.
        AsWidget(label)->setFixedWidth(width + 4);
    }
}

void TVclObjectEditor::AddSeparator(QObject *AGroup, TObjectEditorHelper *AController) const
{
    QWidget *group = AsWidget(AGroup);
    auto *wrapper = new TKorrinPanel(group);
    wrapper->setObjectName(QStringLiteral("Separator"));
    auto *layout = new QHBoxLayout(wrapper);
    auto *line = new QFrame(wrapper);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(2);
    layout->addWidget(line);
    BoxLayout(group)->addWidget(wrapper);
    AController->Add(wrapper, &SeparatorMargins);
}

void TVclObjectEditor::FinishContainer(QObject *AContainer, TObjectViewModel *) const
{
    QWidget *container = AsWidget(AContainer);
    QWidget *root = SheetRoot(container);
    auto *helper = root->findChild<TVclHelper *>(QString(), Qt::FindDirectChildrenOnly);
    if (helper != nullptr) {
        // A page's scroll area is as wide as its rows need and as high as they
        // need while that fits the screen: a taller page scrolls instead of
        // being cut off where the window meets the work area's edge.
        QList<std::pair<QScrollArea *, QSize>> scrolls;
        for (int i = 0; i < helper->Pages().size(); ++i) {
            auto *page = qobject_cast<QWidget *>(helper->PageContainer(i));
            if (page == nullptr) {
                continue;
            }
            if (!page->property(HasFillKey).toBool()) {
                // The stretch takes the spare height below the rows and keeps them at the top. A
                // page with a filling group needs none.
                BoxLayout(page)->addStretch(1);
            }
            // The content's parent is the scroll area's viewport, and the viewport's parent is the
            // scroll area itself.
            if (auto *scroll = qobject_cast<QScrollArea *>(page->parentWidget()->parentWidget())) {
                page->layout()->activate();
                const QSize needed = page->minimumSizeHint();
                // The vertical bar's width is added so that it does not cover the rows: 400 and a
                // bar of 17 give 417. The height stays 0 for now, which keeps the pages out of the
                // measurement of everything else below.
                scroll->setMinimumSize(needed.width() + scroll->verticalScrollBar()->sizeHint().width(), 0);
                scrolls.append({scroll, needed});
            }
        }
        root->layout()->activate();
        const int others = root->minimumSizeHint().height();
        // What the screen leaves after the other parts, but at least four text boxes: 900
        // available and 120 used leave 780, while 150 available would leave 30 and gives 84 with a
        // text box height of 21.
        const int room =
            std::max(Guide()->GetTextBoxHeight() * 4, MessageDialogs::TextRoom(*root->window()).height() - others);
        for (const auto &[scroll, needed] : scrolls) {
            // With a room of 780, a page needing 300 gets 300 and one needing 1000 gets 780 and
            // scrolls.
            scroll->setMinimumHeight(std::min(needed.height(), room));
            // The sizes measured above, without the pages, are kept by every layout on the way up.
            for (QWidget *widget = scroll; widget != nullptr && widget != root; widget = widget->parentWidget()) {
                widget->updateGeometry();
                if (widget->layout() != nullptr) {
                    widget->layout()->invalidate();
                }
            }
        }
        root->layout()->invalidate();
    }
    // The buttons, made first, come after the pages in the tab order.
    if (helper != nullptr) {
        QWidget *last = nullptr;
        for (QWidget *control : root->findChildren<QWidget *>()) {
            // Buttons are passed over because the search also meets the sheet's own, which are to
            // be placed after the control found here.
            if ((control->focusPolicy() & Qt::TabFocus) && qobject_cast<TKorrinButton *>(control) == nullptr) {
                last = control;
            }
        }
        for (TKorrinButton *button : {helper->FResetButton.data(), helper->FOkButton.data(),
                                      helper->FApplyButton.data(), helper->FCancelButton.data()}) {
            // Buttons that were not made are null and skipped; the others are chained in this
            // order. If no control takes the focus by Tab, the order is left as it is.
            if (button != nullptr && last != nullptr) {
                QWidget::setTabOrder(last, button);
                last = button;
            }
        }
    }
    auto *form = qobject_cast<TKorrinForm *>(container);
    // A plain container gets its size from whatever holds it, so only a form is sized here.
    if (form == nullptr) {
        return;
    }
    // Taken before the new minimum is set, which can enlarge the window.
    const QRect earlier = form->geometry();
    root->layout()->activate();
    const QSize minimum = root->minimumSizeHint();
    form->SetMinimumClientSize(minimum);
    if (form->PlacementApplied()) {
        form->setGeometry(earlier);
    } else {
        // Without an applied placement the form opens at its preferred size, but in neither
        // direction below the minimum: a hint of 500 x 300 with a minimum of 520 x 280 gives 520 x
        // 300.
        form->resize(root->sizeHint().expandedTo(minimum));
    }
}

std::unique_ptr<QObject> TVclObjectEditor::CreateFormContainer(const QString &AName) const
{
    auto form = std::make_unique<TViewForm>();
    form->SetName(AName);
    form->SetPersistPlacement(true);
    return form;
}

bool TVclObjectEditor::ShowFormContainer(QObject *AForm) const
{
    auto *form = qobject_cast<TKorrinForm *>(AsWidget(AForm));
    Assertions::Assert(form != nullptr, QStringLiteral("The sheet's window is not a form"));
    if (auto *helper = form->findChild<TVclHelper *>()) {
        // Queued, so it runs in the event loop that ShowModal starts. A direct call would come
        // before the window is shown.
        QMetaObject::invokeMethod(helper, &TVclHelper::FocusFirstControl, Qt::QueuedConnection);
    }
    // Returns only after the form has closed, and any result other than mrOk counts as not
    // accepted.
    return form->ShowModal() == mrOk;
}

namespace VclObjectEditor {

const TVclObjectEditor &Instance()
{
    // Created on the first call and shared by all callers, hence const.
    static const TVclObjectEditor editor;
    return editor;
}

QWidget *RowWidget(QObject *ARow)
{
    return AsWidget(ARow);
}

void AddToRow(QObject *ARow, QWidget *AControl, int AStretch)
{
    BoxLayout(AsWidget(ARow))->addWidget(AControl, AStretch);
}

void CenterEdit(QObject *AControl)
{
    auto *control = static_cast<QWidget *>(AControl);
    const auto guide = Guide();
    control->setFixedHeight(guide->GetTextBoxHeight());
    // Other controls registered with this procedure get only the height.
    if (qobject_cast<QLineEdit *>(control) != nullptr) {
        control->setMinimumWidth(guide->GetHorzBaseUnits() * 50);
    }
}

void BrowseButton(QObject *AControl)
{
    auto *button = static_cast<QWidget *>(AControl);
    const int height = Guide()->GetTextBoxHeight();
    button->setFixedSize(height, height);
}

void CheckButton(QObject *AControl)
{
    static_cast<QWidget *>(AControl)->setFixedHeight(Guide()->GetTextBoxHeight());
}

void RowHeight(QObject *ARow)
{
    auto *row = static_cast<QWidget *>(ARow);
    const auto guide = Guide();
    BoxLayout(row)->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    if (row->property(FillKey).toBool()) {
        // A fixed height sets both the minimum and the maximum, so both have to be released for
        // the row to grow with its group.
        row->setMinimumHeight(0);
        row->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // The related-controls gap is added once per row and not per unit: 3 units of 21 and a gap of
    // 4 give 67.
    row->setFixedHeight(guide->GetTextBoxHeight() * row->property(HeightUnitsKey).toInt() +
                        guide->GetSpacingRelatedControlsVert());
}

void SetRowHeightUnits(QObject *ARow, int AUnits)
{
    // Stored before RowHeight runs, which reads it, and kept so that later runs use the new number
    // too. A filling row stays free in height whatever the units are.
    ARow->setProperty(HeightUnitsKey, AUnits);
    RowHeight(ARow);
}

} // namespace VclObjectEditor

#include "Korrin.ObjectEditor.Vcl.moc"
