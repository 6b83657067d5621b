// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.SQLView.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.CompletionProposal.h"
#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.DataTools.h"

#include "editing/Korrin.RichEdit.h"
#include "editing/Korrin.UI.DragDrop.h"
#include "editing/Tessaly.AutoComplete.h"
#include "editing/Tessaly.SQLScript.h"
#include "shell/tools/Tessaly.Tools.h"
#include "shell/tools/Tessaly.ViewTools.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "system/Tessaly.TextPopup.Intf.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Runs one SQL tab: an editor over a button bar, with a Results page and a Plan page below a
// splitter. Edits and caret moves set FTextPending, and HandOver turns the editor's state into
// FSQL, FSelectedSQL and FCurrentSQLLine before it raises FOnChange. One FDataSource feeds the
// navigator, the grid and the text presenter, and ApplyResultVisibility chooses which of them
// show. ExplainQueryPlan fills FPlan, from which ShowPlan rebuilds the Plan page. The code relies
// on Results being page 0 and Plan page 1, and on the button bar being built before the results,
// since it creates the data source.
const QEvent::Type ErrorHighlightEvent = QEvent::Type(QEvent::User + TTessalySQLView::ErrorHighlightMessage % 1000);

// Gives up after this many occurrences of the executed text in the editor.
constexpr int MaxOccurrences = 64;

// Counts "\n", a lone "\r" and the pair "\r\n" as one break each. In a pair the "\r" is passed
// over and its "\n" counts, so "a\r\nb\rc\n" gives 3.
int CountLineBreaks(QStringView AText)
{
    int count = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i) == u'\n' || (AText.at(i) == u'\r' && (i + 1 >= AText.size() || AText.at(i + 1) != u'\n'))) {
            ++count;
        }
    }
    return count;
}

// The editor's position (bytes of its text) of a UTF-16 index into AText.
long EditorPosition(const QsciScintilla &AEditor, const QString &AText, int AIndex)
{
    return SynMemo::PositionLength(AEditor, AText.left(AIndex));
}

// Returns the text between two byte positions of the editor, AEnd excluded; an empty or reversed
// range gives an empty string. Both ends must lie on character borders, or the decoding below
// meets half a character.
QString EditorRange(QsciScintilla &AEditor, long AStart, long AEnd)
{
    if (AEnd <= AStart) {
        return {};
    }
    // SCI_GETTEXTRANGE writes a terminating zero behind the text, so the buffer is one byte longer
    // than the range and loses that byte afterwards: range 0 to 5 takes 6 bytes and keeps 5.
    QByteArray bytes(AEnd - AStart + 1, '\0');
    AEditor.SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, AStart, AEnd, bytes.data());
    bytes.chop(1);
    return AEditor.isUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// Shared by the plan tree and the findings tree. Sorting stays off because the order of the rows
// carries meaning: plan steps stand in the order of the plan, findings in the order they were
// reported.
void ConfigureTree(QTreeWidget *ATree)
{
    ATree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ATree->setSortingEnabled(false);
    ATree->setUniformRowHeights(false);
    ATree->header()->setSectionsMovable(false);
    ATree->setMouseTracking(true);
}

} // namespace

// Builds the widgets from top to bottom, then sets their first state. The order matters:
// BuildResults attaches the grid and the presenter to the data source made in BuildButtonBar, and
// the two calls at the end touch widgets from all the builders.
TTessalySQLView::TTessalySQLView(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("SQLView"));
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // Half the style's spacing, or 3 when the style gives no positive value: 9 becomes 4, -1
    // becomes 3.
    const int small = spacing > 0 ? spacing / 2 : 3;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(small, small, small, small);
    layout->setSpacing(0);
    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FSplitter->setHandleWidth(std::max(8, style()->pixelMetric(QStyle::PM_SplitterWidth)));
    FSplitter->setChildrenCollapsible(true);
    layout->addWidget(FSplitter);

    auto *top = new QWidget(FSplitter);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(small);
    BuildEditor(top);
    BuildButtonBar(top);

    auto *bottom = new QWidget(FSplitter);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    FPages = new TKorrinPageControl(bottom);
    FPages->setObjectName(QStringLiteral("ResultPages"));
    bottomLayout->addWidget(FPages);
    BuildResults(FPages);
    BuildPlan(FPages);
    // Connected after both pages are added, because QTabWidget emits currentChanged for the first
    // tab it receives and ApplyResultVisibility should not run in the middle of the building.
    connect(FPages, &QTabWidget::currentChanged, this, [this] { ApplyResultVisibility(); });

    FSplitter->addWidget(top);
    FSplitter->addWidget(bottom);
    FSplitter->setCollapsible(0, false);
    FSplitter->setStretchFactor(0, 1);
    // The lower pane starts collapsed and the editor has all the height. ShowSQLResults and
    // EnsureResultsHeight open it; the editor itself cannot be collapsed.
    FSplitter->setSizes({1, 0});

    FHandOverTimer = new QTimer(this);
    FHandOverTimer->setSingleShot(true);
    FHandOverTimer->setInterval(LazyTextDelayMs);
    connect(FHandOverTimer, &QTimer::timeout, this, [this] { HandOver(); });

    // These two bring the pages into line with the initial fields: the navigator and one of the
    // two result views are shown, and the Plan page gets its "No plan yet" text.
    ApplyResultVisibility();
    ShowPlan();
}

// Cuts the ties that lead back into this object before its members go. Child widgets are deleted
// later, by the QWidget base, so a callback left in place could still run against members that no
// longer exist.
TTessalySQLView::~TTessalySQLView()
{
    // The running operation was made with FProgress, so it ends here while that panel still
    // exists.
    FReadOperation.reset();
    if (FProgressDataSet) {
        // These callbacks capture this view; a load that begins or goes on after the view is gone
        // must not reach them.
        FProgressDataSet->OnLoadBegin = nullptr;
        FProgressDataSet->OnLoadEnd = nullptr;
        FProgressDataSet->OnLoadProgress = nullptr;
    }
    if (FDataSource) {
        FDataSource->OnStateChange = nullptr;
    }
    FPlanTree->clear();
    FPlan.reset();
    ActionBinding().RemoveBindingsForObject(this);
    PropertyBinding().RemoveBindingsForObject(this);
    // Undoes the AddEditor calls of BuildEditor while FSynMemo is still alive, so that neither
    // helper keeps a pointer to a deleted editor.
    GetCompletionProposal()->RemoveEditor(FSynMemo);
    if (TAutoComplete *templates = GetAutoComplete()) {
        templates->RemoveEditor(FSynMemo);
    }
}

void TTessalySQLView::BuildEditor(QWidget *AParent)
{
    auto *panel = new QFrame(AParent);
    panel->setObjectName(QStringLiteral("pnlEditor"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    FSynMemo = new TKorrinSynMemo(panel);
    FSynMemo->setObjectName(QStringLiteral("SynMemo"));
    FSynMemo->setFrameShape(QFrame::NoFrame);
    FLexer = new THighlighterLexer(new TKorrinSynSQLiteSyn(FSynMemo), FSynMemo);
    FLexer->SetBaseFont(FSynMemo->font());
    FSynMemo->setLexer(FLexer);
    FSynMemo->setMarginLineNumbers(0, true);
    // The line number margin has a fixed width, that of ten zeros, so the text does not shift
    // sideways as the line count gains digits. Margin 1 gets no width at all.
    FSynMemo->setMarginWidth(0, QString(10, QLatin1Char('0')));
    FSynMemo->setMarginWidth(1, 0);
    FSynMemo->ApplyTheme();
    // A scroll area receives mouse and context menu events on its viewport, so the filter sits
    // there and not on the editor itself.
    FSynMemo->viewport()->installEventFilter(this);
    panelLayout->addWidget(FSynMemo);
    AParent->layout()->addWidget(panel);
    GetCompletionProposal()->AddEditor(FSynMemo);
    if (TAutoComplete *templates = GetAutoComplete()) {
        templates->AddEditor(FSynMemo);
    }
    FDragDrop = new TDragDrop(this);
    FDragDrop->SetDropTarget(FSynMemo);
    FDragDrop->SetAcceptDrag(true);
    FDragDrop->SetOnDrop(TDropEvent(this, &TTessalySQLView::DropFiles));
    // All three signals end in TextChanged. A moved caret or a new selection changes what
    // FCurrentSQLLine and FSelectedSQL should hold, even when the text stays the same.
    connect(FSynMemo, &QsciScintilla::textChanged, this, [this] { TextChanged(); });
    connect(FSynMemo, &QsciScintilla::selectionChanged, this, [this] { SelectionChanged(); });
    connect(FSynMemo, &QsciScintilla::cursorPositionChanged, this, [this] { SelectionChanged(); });
    FSQLPopupMenu = new QMenu(this);
    FSQLPopupMenu->setObjectName(QStringLiteral("SQLPopupMenu"));
}

void TTessalySQLView::BuildButtonBar(QWidget *AParent)
{
    auto *bar = new QWidget(AParent);
    bar->setObjectName(QStringLiteral("pnlButtons"));
    // What the bar shows comes and goes with a run (the navigator, the progress
    // panel, the status texts): it never raises the tab's least width, which
    // would widen the window or squeeze the tree; a narrow tab cuts it instead.
    bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    // Created here because the navigator below is the first to need it; the grid and the presenter
    // join the same source in BuildResults.
    FDataSource = new TDataSource(this);
    FDataSource->OnStateChange = [this](TDataSource *) {
        UpdateResultStatus();
        ApplyResultVisibility();
    };
    FNavigator = new TKorrinDBNavigator(bar);
    FNavigator->setObjectName(QStringLiteral("Navigator"));
    FNavigator->SetDataSource(FDataSource);
    FNavigator->Button(TNavigatorButton::nbDelete)->setToolTip(QStringLiteral("Delete selected records"));
    // Delete asks once and removes exactly the selected rows, as in the Data tab.
    FNavigator->SetOnButtonClick(TNavigatorButtonClickEvent(this, &TTessalySQLView::NavigatorButtonClick));
    barLayout->addWidget(FNavigator);
    FExecuteButton = new QToolButton(bar);
    FExecuteButton->setObjectName(QStringLiteral("ExecuteButton"));
    FExecuteButton->setText(QStringLiteral("Execute"));
    FExecuteButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barLayout->addWidget(FExecuteButton);
    FExplainButton = new QToolButton(bar);
    FExplainButton->setObjectName(QStringLiteral("ExplainButton"));
    FExplainButton->setText(QStringLiteral("Explain"));
    FExplainButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barLayout->addWidget(FExplainButton);
    FProgress = new TKorrinOperationProgress(bar);
    barLayout->addWidget(FProgress);
    FFileNameLabel = new TElidedLabel(bar);
    FFileNameLabel->setObjectName(QStringLiteral("FileNameLabel"));
    FFileNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A least width of 1 lets the file name shrink almost to nothing, while its stretch of 1 gives
    // it the spare width of the bar.
    FFileNameLabel->setMinimumWidth(1);
    barLayout->addWidget(FFileNameLabel, 1);
    FResultStatusLabel = new TElidedLabel(bar);
    FResultStatusLabel->setObjectName(QStringLiteral("ResultStatusLabel"));
    FResultStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    barLayout->addWidget(FResultStatusLabel);
    AParent->layout()->addWidget(bar);
}

// Puts the grid and the text box into one layout, where ApplyResultVisibility shows one of them at
// a time. The unnamed parameter is not used; the page is parented to FPages directly.
void TTessalySQLView::BuildResults(QWidget *)
{
    auto *page = new QWidget(FPages);
    page->setObjectName(QStringLiteral("tsResults"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    FGrid = new TSQLiteDBGrid(page);
    FGrid->setObjectName(QStringLiteral("ResultGrid"));
    FGrid->SetAdjustColumnByText(true);
    FGrid->SetShowFilter(true);
    FGrid->SetSorting(true);
    FGrid->SetDataSource(FDataSource);
    FGrid->SetOnDblClick(TKorrinNotifyEvent(this, &TTessalySQLView::GridDblClicked));
    FGrid->SetOnSortingChanged(TKorrinNotifyEvent(this, &TTessalySQLView::GridSortingChanged));
    FGrid->UseMainDataPopupMenu();
    pageLayout->addWidget(FGrid);
    FTextResults = new TKorrinRichEdit(page);
    FTextResults->setObjectName(QStringLiteral("TextResults"));
    FTextResults->SetReadOnly(true);
    FTextResults->setWrapMode(QsciScintilla::WrapNone);
    FTextResults->viewport()->installEventFilter(this);
    FTextResults->hide();
    pageLayout->addWidget(FTextResults);
    FPresenter = new TDataSetTextPresenter(FTextResults, this);
    FPresenter->SetDataSource(FDataSource);
    // The presenter stays off while the grid is the view in use, so that rows are not also written
    // into a hidden text box. ApplyResultVisibility turns it on.
    FPresenter->SetEnabled(false);
    FPages->addTab(page, QStringLiteral("Results"));
}

// Stacks three parts that ShowPlan shows and hides: the panel for "no plan", the plan tree, and
// the findings with their button. Adding this page second makes it page 1, which ExplainQueryPlan
// selects by number.
void TTessalySQLView::BuildPlan(QWidget *)
{
    auto *page = new QWidget(FPages);
    page->setObjectName(QStringLiteral("tsPlan"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto *header = new QWidget(page);
    header->setObjectName(QStringLiteral("pnlPlanHeader"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(3, 0, 0, 0);
    FPlanHeader = new QLabel(header);
    FPlanHeader->setObjectName(QStringLiteral("PlanHeader"));
    headerLayout->addWidget(FPlanHeader, 1);
    auto *copy = new QPushButton(QStringLiteral("Copy"), header);
    copy->setObjectName(QStringLiteral("CopyPlanButton"));
    connect(copy, &QPushButton::clicked, this, [this] { CopyPlan(); });
    headerLayout->addWidget(copy);
    pageLayout->addWidget(header);

    FEmptyPanel = new QWidget(page);
    FEmptyPanel->setObjectName(QStringLiteral("pnlPlanEmpty"));
    auto *emptyLayout = new QVBoxLayout(FEmptyPanel);
    FEmptyLabel = new QLabel(FEmptyPanel);
    FEmptyLabel->setObjectName(QStringLiteral("PlanEmptyLabel"));
    FEmptyLabel->setWordWrap(true);
    // Leaves room for two lines, since the wrapped message can be longer than a narrow page is
    // wide.
    FEmptyLabel->setMinimumHeight(FEmptyLabel->fontMetrics().height() * 2);
    emptyLayout->addWidget(FEmptyLabel);
    FExplainPanel = new QWidget(FEmptyPanel);
    auto *explainLayout = new QHBoxLayout(FExplainPanel);
    explainLayout->setContentsMargins(0, 0, 0, 0);
    auto *explain = new QPushButton(QStringLiteral("Explain"), FExplainPanel);
    explain->setObjectName(QStringLiteral("PlanExplainButton"));
    connect(explain, &QPushButton::clicked, this, [this] { ExplainQueryPlan(this); });
    explainLayout->addWidget(explain);
    explainLayout->addStretch(1);
    emptyLayout->addWidget(FExplainPanel);
    emptyLayout->addStretch(1);
    pageLayout->addWidget(FEmptyPanel, 1);

    FPlanTree = new QTreeWidget(page);
    FPlanTree->setObjectName(QStringLiteral("PlanTree"));
    FPlanTree->setHeaderLabels({QStringLiteral("Operation"), QStringLiteral("Object"), QStringLiteral("Notes")});
    FPlanTree->setColumnWidth(0, 500);
    FPlanTree->setColumnWidth(1, 160);
    FPlanTree->setColumnWidth(2, 120);
    ConfigureTree(FPlanTree);
    FPlanTree->hide();
    pageLayout->addWidget(FPlanTree, 1);

    FFindingsPanel = new QWidget(page);
    FFindingsPanel->setObjectName(QStringLiteral("pnlFindings"));
    auto *findingsLayout = new QVBoxLayout(FFindingsPanel);
    findingsLayout->setContentsMargins(0, 0, 0, 0);
    FFindingsTree = new QTreeWidget(FFindingsPanel);
    FFindingsTree->setObjectName(QStringLiteral("FindingsTree"));
    FFindingsTree->setHeaderHidden(true);
    FFindingsTree->setRootIsDecorated(false);
    FFindingsTree->setColumnCount(1);
    FFindingsTree->setColumnWidth(0, 600);
    ConfigureTree(FFindingsTree);
    // Also fires when ShowPlan clears the tree, with no current item left; FindingChanged copes
    // with that. A double click takes the same way as the button, so CreateIndex checks the
    // finding itself.
    connect(FFindingsTree, &QTreeWidget::currentItemChanged, this, [this] { FindingChanged(); });
    connect(FFindingsTree, &QTreeWidget::itemDoubleClicked, this, [this] { CreateIndex(); });
    findingsLayout->addWidget(FFindingsTree, 1);
    auto *buttons = new QWidget(FFindingsPanel);
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    FCreateIndexButton = new QPushButton(QStringLiteral("Create Index..."), buttons);
    FCreateIndexButton->setObjectName(QStringLiteral("CreateIndexButton"));
    FCreateIndexButton->setEnabled(false);
    connect(FCreateIndexButton, &QPushButton::clicked, this, [this] { CreateIndex(); });
    buttonsLayout->addWidget(FCreateIndexButton);
    buttonsLayout->addStretch(1);
    findingsLayout->addWidget(buttons);
    FFindingsPanel->hide();
    pageLayout->addWidget(FFindingsPanel);
    FPages->addTab(page, QStringLiteral("Plan"));
}

// --- the editor's text -------------------------------------------------------------

QString TTessalySQLView::SQL() const
{
    // While a change waits for its hand-over, the editor is read directly, so a caller does not
    // get an older text. Nothing is handed over here: reading the property raises no FOnChange.
    return FTextPending ? FSynMemo->text() : FSQL;
}

QString TTessalySQLView::SelectedSQL() const
{
    return FTextPending ? TextToRun() : FSelectedSQL;
}

// Gives the caret's line without its line end. With a change waiting it reads the editor, and
// HandOver relies on that to refresh FCurrentSQLLine.
QString TTessalySQLView::CurrentSQLLine() const
{
    if (!FTextPending) {
        return FCurrentSQLLine;
    }
    int line = 0, index = 0;
    FSynMemo->getCursorPosition(&line, &index);
    QString text = FSynMemo->text(line);
    // QsciScintilla returns a line together with its end, so "select 1;\r\n" loses two characters
    // here. The last line of a text has no end and stays whole.
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    return text;
}

void TTessalySQLView::NavigatorButtonClick(QObject *, int AButton, bool &AContinue)
{
    if (AButton == int(TNavigatorButton::nbDelete)) {
        // The grid's prompt takes the place of the navigator's own delete. For the other buttons
        // AContinue keeps the value it came with.
        AContinue = false;
        FGrid->PromptDeleteSelectedRows();
    }
}

// Replaces the text and hands it over at once, whatever its size. An equal text returns early,
// which leaves the caret and the undo history alone and keeps a binding that writes the value back
// from going round in circles.
void TTessalySQLView::SetSQL(const QString &AValue)
{
    if (AValue == SQL()) {
        return;
    }
    // setText raises the text and caret signals while the content is being replaced. The flag
    // mutes them, so listeners get one FOnChange, from the HandOver below.
    FSettingText = true;
    FSynMemo->setText(AValue);
    FSettingText = false;
    // HandOver does nothing unless a change is marked as waiting, and the muted signals did not
    // mark one.
    FTextPending = true;
    HandOver();
}

QString TTessalySQLView::TextToRun() const
{
    return FSynMemo->HasSelection() ? FSynMemo->selectedText() : FSynMemo->text();
}

// Marks the cached texts as stale, then hands over at once for a short text or later for a long
// one, since each hand-over copies the whole text. The getters read the editor in the meantime.
void TTessalySQLView::TextChanged()
{
    if (FSettingText) {
        return;
    }
    FTextPending = true;
    if (FSynMemo->length() < LazyTextSize) {
        HandOver();
    } else {
        // Starting a running timer begins its interval again, so a long text is handed over
        // LazyTextDelayMs after the last change and not during steady typing.
        FHandOverTimer->start();
    }
}

void TTessalySQLView::SelectionChanged()
{
    if (FSettingText) {
        return;
    }
    TextChanged();
}

// Copies the editor's state into the cached fields and tells the listeners. Without a waiting
// change it does nothing, so callers may use it freely before they need current values.
void TTessalySQLView::HandOver()
{
    if (!FTextPending) {
        return;
    }
    FHandOverTimer->stop();
    // Must come before FTextPending is cleared: while the flag is set CurrentSQLLine reads the
    // editor, afterwards it would only return the old field.
    FCurrentSQLLine = CurrentSQLLine();
    FSQL = FSynMemo->text();
    FSelectedSQL = FSynMemo->HasSelection() ? FSynMemo->selectedText() : FSQL;
    // Cleared before FOnChange, so that a listener reading SQL or SelectedSQL gets the new fields,
    // and one that calls HandOver again returns at once instead of recursing.
    FTextPending = false;
    FOnChange(this);
}

void TTessalySQLView::FetchSQL(QObject *)
{
    HandOver();
}

bool TTessalySQLView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (FSynMemo && AWatched == FSynMemo->viewport() && AEvent->type() == QEvent::ContextMenu) {
        // The menu's actions may use the text, so a waiting change is handed over before the menu
        // opens.
        HandOver();
        if (!FSQLPopupMenu->isEmpty()) {
            FSQLPopupMenu->popup(static_cast<QContextMenuEvent *>(AEvent)->globalPos());
        }
        // Reported as handled even when the menu is empty, which keeps the editor's built-in
        // context menu from appearing instead.
        return true;
    }
    // FTextResults is tested because the filter is already installed on the editor before
    // BuildResults creates the text box. Without a popup service the release goes on to the text
    // box as usual.
    if (FTextResults && AWatched == FTextResults->viewport() && AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(AEvent)->button() == Qt::RightButton) {
        if (auto popup = TryGetService<ITessalyTextPopup>()) {
            popup->PopupTextMenu();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TTessalySQLView::DropFiles(QObject *, const QPoint &, const QStringList &AFiles)
{
    // Exactly one file is passed on; a drop of several files is ignored as a whole.
    if (AFiles.size() == 1) {
        FOnDropFile(this, AFiles.first());
    }
}

// --- the statement under the caret ---------------------------------------------------

QString TTessalySQLView::CurrentStatement(const QString &ABefore, const QString &AAfter, int *AFirstLine)
{
    // The caret is given by the place where ABefore ends, so its offset in the joined script is
    // simply the size of ABefore in UTF-16 units.
    const QString script = ABefore + AAfter;
    const SQLScript::TStatementSpan span = SQLScript::StatementSpanAt(script, int(ABefore.size()));
    // No statement at the caret: the result is empty and *AFirstLine keeps the caller's value.
    if (span.Start < 0) {
        return {};
    }
    // Lines count from 1. With "select 1;\nselect 2" and a span starting at 10, one break lies
    // before it and the line is 2.
    if (AFirstLine) {
        *AFirstLine = CountLineBreaks(QStringView(script).left(span.Start)) + 1;
    }
    return script.mid(span.Start, span.Length);
}

// Scintilla gives the caret in bytes. Reading the text before and after it as two separate ranges
// spares a conversion of that position into a string index.
void TTessalySQLView::GetCurrentSQLStatement(QObject *, QString &ASQL)
{
    const long caret = FSynMemo->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long length = FSynMemo->length();
    ASQL = CurrentStatement(EditorRange(*FSynMemo, 0, caret), EditorRange(*FSynMemo, caret, length));
}

// --- running ---------------------------------------------------------------------

TDLSQLiteDatabase *TTessalySQLView::CurrentDatabase() const
{
    // A missing list, no current metadata, no database and a closed connection all give null, so
    // callers have one case to test.
    TDLSQLiteMetadata *metadata = FMetadataList ? FMetadataList->CurrentMetadata() : nullptr;
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    return database && database->Connected() ? database : nullptr;
}

void TTessalySQLView::QueryStarted(QObject *)
{
    // Ensures the cached SQL and the listeners have the latest text when a run begins, even if the
    // delay for a long text has not passed.
    HandOver();
    FQueryInProgress = true;
}

void TTessalySQLView::QueryStopped(QObject *)
{
    FQueryInProgress = false;
    // The results come forward only for an active data set. A run that leaves none keeps the page
    // and the splitter as the user had them.
    if (DataSet() && DataSet()->Active()) {
        EnsureResultsHeight();
        FPages->setCurrentIndex(0);
    }
    // The focus goes back to the editor only while it can be seen and used, so a run ending in a
    // hidden tab does not take the focus from elsewhere.
    if (FSynMemo->isVisible() && FSynMemo->isEnabled()) {
        FSynMemo->setFocus();
    }
}

void TTessalySQLView::ShowProgressFor(TDLSQLDataSet *ADataSet)
{
    FProgressDataSet = ADataSet;
    if (!ADataSet) {
        return;
    }
    ADataSet->OnLoadBegin = [this](TDataSet *) {
        // Loads may overlap, so they are counted and share one operation. Two begins give 2; the
        // first end leaves 1 and the operation stays, the second gives 0 and ends it.
        if (FReadsRunning++ == 0) {
            FReadOperation = std::make_unique<TMainThreadBusy::TOperation>(FProgress, QStringLiteral("Scanning..."));
        }
    };
    ADataSet->OnLoadEnd = [this](TDataSet *) {
        // Held at zero, so that an end whose begin was not seen here does not make the count
        // negative and hide the next load.
        FReadsRunning = std::max(0, FReadsRunning - 1);
        if (FReadsRunning == 0) {
            FReadOperation.reset();
        }
        UpdateResultStatus();
    };
    ADataSet->OnLoadProgress = [this](TDataSet *, qint64 ARowsRead, bool &ACancel) {
        // A negative row count stands for a scan that has no rows to report yet. The panel's
        // cancel state travels back through ACancel each time the load reports.
        FProgress->Report(ARowsRead < 0 ? QStringLiteral("Scanning...")
                                        : QStringLiteral("Reading rows... ") + QLocale().toString(ARowsRead));
        ACancel = FProgress->Cancelled();
    };
}

void TTessalySQLView::ShowSQLResults(QObject *)
{
    // Splits the height evenly and leaves an odd pixel to the editor: 401 becomes 201 and 200.
    FSplitter->setSizes({height() - height() / 2, height() / 2});
    FPages->setCurrentIndex(0);
}

int TTessalySQLView::ResultsHeight() const
{
    return FSplitter->sizes().value(1);
}

// Opens the lower pane when it is lower than three text boxes and otherwise respects the user's
// size. With a font height of 16 a box is 24 and the limit 72: a pane of 60 is reset to half the
// view, one of 72 stays.
void TTessalySQLView::EnsureResultsHeight()
{
    const int textBox = fontMetrics().height() + 8;
    if (ResultsHeight() < textBox * 3) {
        FSplitter->setSizes({height() - height() / 2, height() / 2});
    }
}

void TTessalySQLView::GridDblClicked(QObject *)
{
    FOnGridDblClick(this);
}

void TTessalySQLView::GridSortingChanged(QObject *)
{
    ViewTools::ApplyGridOrderToDataSet(FGrid);
}

// --- results -----------------------------------------------------------------------

TDLQuery *TTessalySQLView::DataSet() const
{
    // Null when the source has no data set or one of another class; callers must allow for that.
    return qobject_cast<TDLQuery *>(FDataSource->DataSet());
}

void TTessalySQLView::SetDataSet(TDLQuery *AValue)
{
    FDataSource->SetDataSet(AValue);
    UpdateResultStatus();
    ApplyResultVisibility();
}

void TTessalySQLView::UpdateResultStatus()
{
    ViewTools::UpdateResultStatusLabel(FResultStatusLabel, DataSet());
}

// Brings the result views into line with FShowResults, FMaxTextSize and the current page. It runs
// on page changes, data source changes and settings, so repeated calls with nothing changed must
// do no harm.
void TTessalySQLView::ApplyResultVisibility()
{
    using TShowResults = TTessalySettings::TShowResults;
    const bool grid = FShowResults == TShowResults::srGrid;
    FPresenter->SetLayout(FShowResults == TShowResults::srTextRecords ? DataTools::tlRecords : DataTools::tlTable);
    // Widened before the multiplication: a setting of 2048 gives 2147483648, one more than a
    // 32-bit int can hold.
    FPresenter->SetLimit(qint64(FMaxTextSize) * 1024 * 1024);
    FGrid->setVisible(grid);
    FTextResults->setVisible(!grid);
    // Acts only on the change from grid to text. Later calls, while text is already shown, neither
    // enable the presenter again nor throw the reader back to the top. Layout and limit are set
    // above, so the first text already follows them.
    if (!grid && !FTextShown) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FPresenter->SetEnabled(true);
        FTextResults->setCursorPosition(0, 0);
        QApplication::restoreOverrideCursor();
    } else if (grid) {
        FPresenter->SetEnabled(false);
    }
    FTextShown = !grid;
    // The navigator works on the grid's rows, so it hides with text results and on the Plan page.
    FNavigator->setVisible(grid && FPages->currentIndex() == 0);
}

void TTessalySQLView::SetShowResults(TTessalySettings::TShowResults AValue)
{
    FShowResults = AValue;
    ApplyResultVisibility();
}

void TTessalySQLView::SetMaxTextSize(int AValue)
{
    FMaxTextSize = AValue;
    ApplyResultVisibility();
}

// --- the failing text ----------------------------------------------------------------

void TTessalySQLView::SQLErrorPosition(QObject *, QString AExecutedSQL, int APosition, int ALength)
{
    // APosition counts from 1, so zero or less means there is no place to show.
    if (AExecutedSQL.isEmpty() || APosition <= 0) {
        return;
    }
    const QString text = FSynMemo->text();
    const long caretBytes = FSynMemo->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // Turns the caret from bytes into a UTF-16 index by decoding the text before it and taking its
    // size, so that it can be compared with positions in text.
    const int caret = int(EditorRange(*FSynMemo, 0, caretBytes).size());
    int start = 1;
    for (int occurrence = 0; occurrence < MaxOccurrences; ++occurrence) {
        int mapped = 0, foundStart = 0, foundEnd = 0;
        if (!PosIgnoringWhitespace(text, AExecutedSQL, start, mapped, foundStart, foundEnd, APosition)) {
            return;
        }
        // The same SQL may stand in the editor several times; the one at the caret is taken.
        // Positions count from 1 and the caret from 0: for 11 to 20, carets 10 to 20 match, the
        // last being just behind the text.
        if (foundStart <= caret + 1 && caret + 1 <= foundEnd + 1 && mapped > 0) {
            // Turns the match into a range from 0 with its end excluded: mapped 15 and length 6
            // give 14 to 20.
            FErrorHighlightStart = mapped - 1;
            FErrorHighlightEnd = mapped + ALength - 1;
            // Only stores the range and posts an event, so the selection is made from the event
            // loop after the current call has returned. Qt takes ownership of the posted event.
            QCoreApplication::postEvent(this, new QEvent(ErrorHighlightEvent));
            return;
        }
        // Goes on one character behind the start of this match, not behind its end, so overlapping
        // matches are tried too. If none holds the caret, nothing is selected.
        start = foundStart + 1;
    }
}

bool TTessalySQLView::event(QEvent *AEvent)
{
    if (AEvent->type() != ErrorHighlightEvent) {
        return QWidget::event(AEvent);
    }
    // The start is set to -1 once it has been used. If two errors were posted before the first
    // event arrives, that event selects the later range and the second finds nothing to do.
    if (FErrorHighlightStart >= 0) {
        const QString text = FSynMemo->text();
        // The stored range counts UTF-16 units while SCI_SETSEL wants bytes, and the two differ
        // after any non-ASCII character. A length of zero or less just places the caret at the
        // start.
        const long start = EditorPosition(*FSynMemo, text, FErrorHighlightStart);
        const long end =
            FErrorHighlightEnd > FErrorHighlightStart ? EditorPosition(*FSynMemo, text, FErrorHighlightEnd) : start;
        FSynMemo->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
        FErrorHighlightStart = -1;
        FSynMemo->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        if (FSynMemo->isVisible() && FSynMemo->isEnabled()) {
            FSynMemo->setFocus();
        }
    }
    return true;
}

// --- the plan --------------------------------------------------------------------------

void TTessalySQLView::ExplainQueryPlan(QObject *)
{
    TDLSQLiteDatabase *database = CurrentDatabase();
    if (!database) {
        return;
    }
    QString text;
    int line = 1;
    // A selection is explained as it stands and may hold several statements; without one, the
    // statement under the caret is used. Either way line is its first line in the editor, counted
    // from 1, and is passed to the builder.
    const bool selection = FSynMemo->HasSelection();
    if (selection) {
        text = FSynMemo->selectedText();
        int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
        FSynMemo->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        line = lineFrom + 1;
    } else {
        const long caret = FSynMemo->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        text = CurrentStatement(EditorRange(*FSynMemo, 0, caret), EditorRange(*FSynMemo, caret, FSynMemo->length()),
                                &line);
    }
    // With nothing to explain the previous plan and its header stay as they are.
    if (text.trimmed().isEmpty()) {
        return;
    }
    FPlanTree->clear();
    // The old plan goes before the new one is built. Should Build throw, FPlan is null, a state
    // that ShowPlan and CopyPlan handle.
    FPlan.reset();
    FPlan = TQueryPlanBuilder::Build(*database, text, line);
    const int count = int(FPlan->Statements().size());
    if (count == 1) {
        line = FPlan->Statements().front()->Line;
    }
    const QString header = count >= 2  ? QStringLiteral("Plan for %1 statements, from line %2").arg(count).arg(line)
                           : selection ? QStringLiteral("Plan for the selection, from line %1").arg(line)
                                       : QStringLiteral("Plan for the statement at line %1").arg(line);
    FPlanHeader->setText(header);
    FPlanHeader->setToolTip(header);
    ShowPlan();
    EnsureResultsHeight();
    FPages->setCurrentIndex(1);
}

// Rebuilds the Plan page from FPlan, which may be null. Everything is cleared and the findings
// hidden first, because the method returns early when there are no findings.
void TTessalySQLView::ShowPlan()
{
    FCreateIndexButton->setEnabled(false);
    FFindingsTree->clear();
    FFindingsPanel->hide();
    FPlanTree->clear();
    if (FPlan && FPlan->HasPlan()) {
        const bool several = FPlan->Statements().size() >= 2;
        // A std::function because the lambda calls itself for the children; a plain auto lambda
        // cannot name itself. A null parent makes a top-level row.
        const std::function<void(QTreeWidgetItem *, const TQueryPlanNode &)> addNode =
            [&](QTreeWidgetItem *AParent, const TQueryPlanNode &ANode) {
                const QStringList columns = {ANode.Detail, ANode.ObjectName, ANode.Note};
                auto *item = AParent ? new QTreeWidgetItem(AParent, columns) : new QTreeWidgetItem(FPlanTree, columns);
                for (int i = 0; i < 3; ++i) {
                    item->setToolTip(i, columns.at(i));
                }
                for (const auto &child : ANode.Children) {
                    addNode(item, *child);
                }
            };
        for (const auto &statement : FPlan->Statements()) {
            QTreeWidgetItem *parent = nullptr;
            // With two or more statements each gets a caption row that holds its plan; a single
            // statement's steps stand at the top level.
            if (several) {
                parent = new QTreeWidgetItem(FPlanTree, {statement->Caption()});
                parent->setToolTip(0, statement->SQL);
            }
            // A statement that failed shows its message in place of its steps, and the loop goes
            // on with the others. The new items need no variable, since the constructor gives them
            // to their parent or the tree.
            if (!statement->ErrorMessage.isEmpty()) {
                const QStringList columns = {statement->ErrorMessage};
                parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(FPlanTree, columns);
                continue;
            }
            for (const auto &root : statement->Roots) {
                addNode(parent, *root);
            }
        }
        FPlanTree->expandAll();
        FPlanTree->show();
        FEmptyPanel->hide();
    } else {
        FPlanTree->hide();
        FEmptyPanel->show();
        FEmptyLabel->setText(
            !FPlan ? QStringLiteral("No plan yet. Explain the statement the cursor is in, or the selected text.")
            : !FPlan->ErrorMessage().isEmpty()
                ? FPlan->ErrorMessage()
                : QStringLiteral("This statement has no query plan -- it does not scan or search any table."));
    }
    // Offered only before the first plan. After an attempt that gave an error or no steps, the
    // message alone is shown.
    FExplainPanel->setVisible(!FPlan);
    if (!FPlan || FPlan->Findings().empty()) {
        return;
    }
    QTreeWidgetItem *focused = nullptr;
    for (const auto &finding : FPlan->Findings()) {
        auto *item = new QTreeWidgetItem(FFindingsTree, {finding->Text});
        item->setToolTip(0, finding->Text);
        // The finding's SQL travels with its row as a string, so FindingChanged and CreateIndex
        // need no link back to FPlan. It is empty for a finding that offers no statement.
        item->setData(0, Qt::UserRole, finding->SQL);
        // Prefers the first finding that has SQL, else the first of all. With SQL in the third and
        // fourth of four findings, the third is chosen and the button starts enabled.
        if (!focused || (focused->data(0, Qt::UserRole).toString().isEmpty() && !finding->SQL.isEmpty())) {
            focused = item;
        }
    }
    // The panel shows at most three findings at two text lines each; more must be scrolled. With a
    // text height of 16, five findings take (16 + 4) * 2 * 3 = 120, plus the button and the
    // spacing.
    const int rows = std::min<int>(int(FPlan->Findings().size()), 3);
    const int buttons = FCreateIndexButton->sizeHint().height();
    FFindingsPanel->setFixedHeight((fontMetrics().boundingRect(QStringLiteral("Wg")).height() + 4) * 2 * rows +
                                   buttons + style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
    FFindingsPanel->show();
    FFindingsTree->setCurrentItem(focused);
    FindingChanged();
}

void TTessalySQLView::FindingChanged()
{
    QTreeWidgetItem *item = FFindingsTree->currentItem();
    FCreateIndexButton->setEnabled(item && !item->data(0, Qt::UserRole).toString().isEmpty());
}

// Runs nothing on the database: the finding's SQL is passed to FOnNewSQLTab. The check for empty
// SQL is needed here because a double click arrives without passing the disabled button.
void TTessalySQLView::CreateIndex()
{
    QTreeWidgetItem *item = FFindingsTree->currentItem();
    const QString sql = item ? item->data(0, Qt::UserRole).toString() : QString();
    if (!sql.isEmpty()) {
        FOnNewSQLTab(this, sql);
    }
}

void TTessalySQLView::CopyPlan()
{
    if (!FPlan) {
        return;
    }
    // The list already holds the header and a blank line when GetText receives it, so the plan's
    // own lines follow them on the clipboard.
    QStringList lines = {FPlanHeader->text(), QString()};
    FPlan->GetText(lines);
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// --- settings and wiring -------------------------------------------------------------

void TTessalySQLView::AfterBinding(QObject *ASettings)
{
    if (!ASettings) {
        return;
    }
    // The recent scripts are added to the editor's context menu; eventFilter opens that menu only
    // when it has entries.
    AddRecentFilesLists(FSQLPopupMenu, QStringLiteral("OpenRecentSQLScript"), ASettings,
                        QStringLiteral("RecentSQLScripts"), TFileNameProc(this, &TTessalySQLView::OpenRecentScript));
}

void TTessalySQLView::OpenRecentScript(const QString &AFileName)
{
    FOnOpenRecentSQLScript(this, AFileName);
}

// With a default action a tool button takes its text, icon, tooltip and enabled state from that
// action. A null action leaves the button as it was.
void TTessalySQLView::SetButtonActions(QAction *AExecute, QAction *AExplain)
{
    if (AExecute) {
        FExecuteButton->setDefaultAction(AExecute);
    }
    if (AExplain) {
        FExplainButton->setDefaultAction(AExplain);
    }
}

void TTessalySQLView::HighlightersChange(QObject *)
{
    FSynMemo->ApplyTheme();
}

QFont TTessalySQLView::EditorFont() const
{
    return FEditorFont;
}

void TTessalySQLView::SetEditorFont(const QFont &AValue)
{
    FEditorFont = AValue;
    FSynMemo->setFont(AValue);
    // QScintilla draws lexed text in the lexer's fonts, so setting the editor's font alone would
    // not change the SQL. The theme is applied last, after both have the new font.
    FLexer->SetBaseFont(AValue);
    FSynMemo->ApplyTheme();
    // Columns of text results line up only in a font of one width.
    FTextResults->setFont(AValue.family().isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : AValue);
}

bool TTessalySQLView::WordWrap() const
{
    // Any wrapping mode counts as true, and the setter chooses wrapping at words. The editor
    // itself holds the state, as it does for the tab settings below.
    return FSynMemo->wrapMode() != QsciScintilla::WrapNone;
}

void TTessalySQLView::SetWordWrap(bool AValue)
{
    FSynMemo->setWrapMode(AValue ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

int TTessalySQLView::TabWidth() const
{
    return FSynMemo->tabWidth();
}

void TTessalySQLView::SetTabWidth(int AValue)
{
    FSynMemo->setTabWidth(AValue);
}

bool TTessalySQLView::SmartTabs() const
{
    return FSynMemo->SmartTabs();
}

void TTessalySQLView::SetSmartTabs(bool AValue)
{
    FSynMemo->SetSmartTabs(AValue);
}

QString TTessalySQLView::FileNameCaption() const
{
    return FFileNameLabel->text();
}

void TTessalySQLView::SetFileNameCaption(const QString &AValue)
{
    FFileNameLabel->setText(AValue);
}

QString TTessalySQLView::FileNameHint() const
{
    return FFileNameHint;
}

void TTessalySQLView::SetFileNameHint(const QString &AValue)
{
    FFileNameHint = AValue;
    FFileNameLabel->setToolTip(AValue);
}

// The grid's options, passed through.
bool TTessalySQLView::ShowFilter() const
{
    return FGrid->ShowFilter();
}
void TTessalySQLView::SetShowFilter(bool AValue)
{
    FGrid->SetShowFilter(AValue);
}
bool TTessalySQLView::CellSelect() const
{
    return FGrid->CellSelect();
}
void TTessalySQLView::SetCellSelect(bool AValue)
{
    FGrid->SetCellSelect(AValue);
}
bool TTessalySQLView::ShowCellHints() const
{
    return FGrid->ShowCellHints();
}
void TTessalySQLView::SetShowCellHints(bool AValue)
{
    FGrid->SetShowCellHints(AValue);
}
bool TTessalySQLView::CellAutoHeight() const
{
    return FGrid->CellAutoHeight();
}
void TTessalySQLView::SetCellAutoHeight(bool AValue)
{
    FGrid->SetCellAutoHeight(AValue);
}
bool TTessalySQLView::ImmediateEditor() const
{
    return FGrid->ImmediateEditor();
}
void TTessalySQLView::SetImmediateEditor(bool AValue)
{
    FGrid->SetImmediateEditor(AValue);
}
bool TTessalySQLView::ShowImages() const
{
    return FGrid->ShowImages();
}
void TTessalySQLView::SetShowImages(bool AValue)
{
    FGrid->SetShowImages(AValue);
}
bool TTessalySQLView::ShowEditButtons() const
{
    return FGrid->ShowEditButtons();
}
void TTessalySQLView::SetShowEditButtons(bool AValue)
{
    FGrid->SetShowEditButtons(AValue);
}
bool TTessalySQLView::ShowNullValues() const
{
    return FGrid->ShowNullValues();
}
void TTessalySQLView::SetShowNullValues(bool AValue)
{
    FGrid->SetShowNullValues(AValue);
}
bool TTessalySQLView::ShowHyperlinks() const
{
    return FGrid->ShowHyperlinks();
}
void TTessalySQLView::SetShowHyperlinks(bool AValue)
{
    FGrid->SetShowHyperlinks(AValue);
}
bool TTessalySQLView::HighlightSuspiciousValues() const
{
    return FGrid->HighlightSuspiciousValues();
}
void TTessalySQLView::SetHighlightSuspiciousValues(bool AValue)
{
    FGrid->SetHighlightSuspiciousValues(AValue);
}

void TTessalySQLView::SetHorzAlignment(TTessalySettings::THorzAlignment AValue)
{
    FHorzAlignment = AValue;
    // Converted by number, so both enums must keep the same values in the same order; a value
    // inserted into one of them would silently change the alignment. SetVertAlignment has the same
    // condition.
    FGrid->SetHorzAlignment(TSQLiteDBGrid::TKorrinHorzAlignment(int(AValue)));
}

void TTessalySQLView::SetVertAlignment(TTessalySettings::TVertAlignment AValue)
{
    FVertAlignment = AValue;
    FGrid->SetVertAlignment(TSQLiteDBGrid::TKorrinVertAlignment(int(AValue)));
}
