// SPDX-License-Identifier: GPL-3.0-or-later
// The view of one SQL editor tab: the highlighted editor with completion and
// code templates above, the Results and Plan pages below, and between them
// the navigator, the Execute and Explain buttons, the progress panel and the
// status and file-name labels. It hands the editor's text to the tab model
// when the model reads it (a large script is not copied on every key), runs
// nothing itself, selects the failing text of an error, and explains the
// statement under the caret. The factory in Tessaly.SQLViewFactory binds it.
#pragma once

#include "browser/Tessaly.QueryPlan.h"

#include "editing/Tessaly.SQLViewModel.h"
#include "shell/window/Tessaly.MainView.h"
#include "shell/settings/Tessaly.Settings.h"
#include "ui/binding/EventProperties.h"
#include "system/MainThreadBusy.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataSetTextPresenter;
class TDataSource;
class TDLQuery;
class TDLSQLDataSet;
class TDLSQLiteDatabase;
class TDragDrop;
class THighlighterLexer;
class TKorrinDBNavigator;
class TKorrinOperationProgress;
class TKorrinPageControl;
class TKorrinRichEdit;
class TKorrinSynMemo;
class TMetadataList;
class TSQLiteDBGrid;

// procedure (Sender; const SQL): a new SQL tab holding SQL.
class TSQLEvent : public TEvent<QObject *, const QString &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TSQLEvent";
};

Q_DECLARE_METATYPE(TSQLEvent)

// One SQL tab's view; owned by its tab sheet; main thread.
//
// The editor's text reaches the model in one of two ways: a small script at
// each change, a large one (past LazyTextSize) once typing pauses or when the
// model asks (FetchSQL). Between a change and its hand-over FTextPending holds.
class TTessalySQLView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TDLQuery *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(TKorrinNotifyEvent OnSelectedChange READ OnSelectedChange WRITE SetOnSelectedChange)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(TTessalySettings::TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(QFont EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(TTessalySettings::THorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(TTessalySettings::TVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(TMetadataList *MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(TFileEvent OnDropFile READ OnDropFile WRITE SetOnDropFile)
    Q_PROPERTY(TKorrinNotifyEvent OnGridDblClick READ OnGridDblClick WRITE SetOnGridDblClick)
    Q_PROPERTY(TKorrinNotifyEvent OnQueryAborted READ OnQueryAborted WRITE SetOnQueryAborted)
    Q_PROPERTY(TFileEvent OnOpenRecentSQLScript READ OnOpenRecentSQLScript WRITE SetOnOpenRecentSQLScript)
    Q_PROPERTY(TSQLEvent OnNewSQLTab READ OnNewSQLTab WRITE SetOnNewSQLTab)
public:
    // Scripts from this size on (in editor bytes) are handed over lazily.
    static constexpr long LazyTextSize = 256 * 1024;
    // The pause in typing after which a large script is handed over.
    static constexpr int LazyTextDelayMs = 400;
    // Posted to itself to select the failing text once the run is over.
    static constexpr int ErrorHighlightMessage = 35351;

    explicit TTessalySQLView(QWidget *AParent = nullptr);
    ~TTessalySQLView() override;

    TDLQuery *DataSet() const;
    void SetDataSet(TDLQuery *AValue);
    QString SQL() const;
    void SetSQL(const QString &AValue);
    QString SelectedSQL() const;
    QString CurrentSQLLine() const;
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool AValue) { FSelected = AValue; }
    TKorrinNotifyEvent OnSelectedChange() const { return FOnSelectedChange; }
    void SetOnSelectedChange(const TKorrinNotifyEvent &AValue) { FOnSelectedChange = AValue; }
    bool ShowFilter() const;
    void SetShowFilter(bool AValue);
    bool CellSelect() const;
    void SetCellSelect(bool AValue);
    bool ShowCellHints() const;
    void SetShowCellHints(bool AValue);
    bool CellAutoHeight() const;
    void SetCellAutoHeight(bool AValue);
    bool ImmediateEditor() const;
    void SetImmediateEditor(bool AValue);
    bool ShowImages() const;
    void SetShowImages(bool AValue);
    bool ShowEditButtons() const;
    void SetShowEditButtons(bool AValue);
    bool ShowNullValues() const;
    void SetShowNullValues(bool AValue);
    bool ShowHyperlinks() const;
    void SetShowHyperlinks(bool AValue);
    QString FileNameCaption() const;
    void SetFileNameCaption(const QString &AValue);
    QString FileNameHint() const;
    void SetFileNameHint(const QString &AValue);
    TTessalySettings::TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(TTessalySettings::TShowResults AValue);
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int AValue);
    QFont EditorFont() const;
    void SetEditorFont(const QFont &AValue);
    bool HighlightSuspiciousValues() const;
    void SetHighlightSuspiciousValues(bool AValue);
    TTessalySettings::THorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(TTessalySettings::THorzAlignment AValue);
    TTessalySettings::TVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TTessalySettings::TVertAlignment AValue);
    TMetadataList *MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList *AValue) { FMetadataList = AValue; }
    // The editor's options.
    bool WordWrap() const;
    void SetWordWrap(bool AValue);
    int TabWidth() const;
    void SetTabWidth(int AValue);
    bool SmartTabs() const;
    void SetSmartTabs(bool AValue);
    TFileEvent OnDropFile() const { return FOnDropFile; }
    void SetOnDropFile(const TFileEvent &AValue) { FOnDropFile = AValue; }
    TKorrinNotifyEvent OnGridDblClick() const { return FOnGridDblClick; }
    void SetOnGridDblClick(const TKorrinNotifyEvent &AValue) { FOnGridDblClick = AValue; }
    TKorrinNotifyEvent OnQueryAborted() const { return FOnQueryAborted; }
    void SetOnQueryAborted(const TKorrinNotifyEvent &AValue) { FOnQueryAborted = AValue; }
    TFileEvent OnOpenRecentSQLScript() const { return FOnOpenRecentSQLScript; }
    void SetOnOpenRecentSQLScript(const TFileEvent &AValue) { FOnOpenRecentSQLScript = AValue; }
    TSQLEvent OnNewSQLTab() const { return FOnNewSQLTab; }
    void SetOnNewSQLTab(const TSQLEvent &AValue) { FOnNewSQLTab = AValue; }

    // --- published methods, bound by the factory
    Q_INVOKABLE void GetCurrentSQLStatement(QObject *ASender, QString &ASQL);
    Q_INVOKABLE void QueryStarted(QObject *ASender);
    Q_INVOKABLE void QueryStopped(QObject *ASender);
    Q_INVOKABLE void HighlightersChange(QObject *ASender);
    Q_INVOKABLE void ShowSQLResults(QObject *ASender);
    Q_INVOKABLE void ExplainQueryPlan(QObject *ASender);
    Q_INVOKABLE void SQLErrorPosition(QObject *ASender, QString AExecutedSQL, int APosition, int ALength);
    // Hands the editor's text over now when it has changed since.
    Q_INVOKABLE void FetchSQL(QObject *ASender);
    void ShowProgressFor(TDLSQLDataSet *ADataSet);
    // Fills the popup's recent scripts list from ASettings' RecentSQLScripts.
    void AfterBinding(QObject *ASettings);
    // The main window's actions on the Execute and Explain buttons.
    void SetButtonActions(QAction *AExecute, QAction *AExplain);

    // The statement a user means with the caret between ABefore and AAfter, and
    // the line it starts on (AFirstLine, 1-based); empty when there is none.
    static QString CurrentStatement(const QString &ABefore, const QString &AAfter, int *AFirstLine = nullptr);

    TKorrinSynMemo *SynMemo() const { return FSynMemo; }
    QToolButton *ExecuteButton() const { return FExecuteButton; }
    QToolButton *ExplainButton() const { return FExplainButton; }
    QMenu *SQLPopupMenu() const { return FSQLPopupMenu; }
    TSQLiteDBGrid *Grid() const { return FGrid; }
    TKorrinRichEdit *TextResults() const { return FTextResults; }
    TKorrinDBNavigator *Navigator() const { return FNavigator; }
    TKorrinOperationProgress *Progress() const { return FProgress; }
    TKorrinPageControl *Pages() const { return FPages; }
    QTreeWidget *PlanTree() const { return FPlanTree; }
    QTreeWidget *FindingsTree() const { return FFindingsTree; }
    QPushButton *CreateIndexButton() const { return FCreateIndexButton; }
    QLabel *PlanHeader() const { return FPlanHeader; }
    QLabel *PlanEmptyLabel() const { return FEmptyLabel; }
    QLabel *ResultStatusLabel() const { return FResultStatusLabel; }
    const TQueryPlan *Plan() const { return FPlan.get(); }
    // The bottom panel's height.
    int ResultsHeight() const;
    // Copies the plan with its header to the clipboard.
    void CopyPlan();

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void NavigatorButtonClick(QObject *ASender, int AButton, bool &AContinue);
    void BuildEditor(QWidget *AParent);
    void BuildButtonBar(QWidget *AParent);
    void BuildResults(QWidget *AParent);
    void BuildPlan(QWidget *AParent);
    void TextChanged();
    void SelectionChanged();
    void HandOver();
    QString TextToRun() const;
    void ApplyResultVisibility();
    void UpdateResultStatus();
    void EnsureResultsHeight();
    void ShowPlan();
    void FindingChanged();
    void CreateIndex();
    void DropFiles(QObject *ASender, const QPoint &APoint, const QStringList &AFiles);
    void GridDblClicked(QObject *ASender);
    void OpenRecentScript(const QString &AFileName);
    void GridSortingChanged(QObject *ASender);
    TDLSQLiteDatabase *CurrentDatabase() const;

    TKorrinSynMemo *FSynMemo = nullptr;
    THighlighterLexer *FLexer = nullptr;
    TDragDrop *FDragDrop = nullptr;
    QSplitter *FSplitter = nullptr;
    TKorrinDBNavigator *FNavigator = nullptr;
    QToolButton *FExecuteButton = nullptr;
    QToolButton *FExplainButton = nullptr;
    TKorrinOperationProgress *FProgress = nullptr;
    QLabel *FResultStatusLabel = nullptr;
    QLabel *FFileNameLabel = nullptr;
    TKorrinPageControl *FPages = nullptr;
    TSQLiteDBGrid *FGrid = nullptr;
    TKorrinRichEdit *FTextResults = nullptr;
    TDataSetTextPresenter *FPresenter = nullptr;
    TDataSource *FDataSource = nullptr;
    QLabel *FPlanHeader = nullptr;
    QWidget *FEmptyPanel = nullptr;
    QLabel *FEmptyLabel = nullptr;
    QWidget *FExplainPanel = nullptr;
    QTreeWidget *FPlanTree = nullptr;
    QWidget *FFindingsPanel = nullptr;
    QTreeWidget *FFindingsTree = nullptr;
    QPushButton *FCreateIndexButton = nullptr;
    QMenu *FSQLPopupMenu = nullptr;
    QTimer *FHandOverTimer = nullptr;
    QPointer<TMetadataList> FMetadataList;
    QPointer<TDLSQLDataSet> FProgressDataSet;
    std::unique_ptr<TQueryPlan> FPlan;
    std::unique_ptr<TMainThreadBusy::TOperation> FReadOperation;
    QString FSQL, FSelectedSQL, FCurrentSQLLine, FFileNameHint;
    QFont FEditorFont;
    TTessalySettings::TShowResults FShowResults = TTessalySettings::TShowResults::srGrid;
    TTessalySettings::THorzAlignment FHorzAlignment = TTessalySettings::THorzAlignment::taDefault;
    TTessalySettings::TVertAlignment FVertAlignment = TTessalySettings::TVertAlignment::taVDefault;
    int FMaxTextSize = 1;
    int FErrorHighlightStart = -1;
    int FErrorHighlightEnd = -1;
    int FReadsRunning = 0;
    bool FQueryInProgress = false;
    bool FTextPending = false;
    bool FSettingText = false;
    bool FSelected = false;
    bool FTextShown = false;
    TKorrinNotifyEvent FOnChange, FOnSelectedChange, FOnGridDblClick, FOnQueryAborted;
    TFileEvent FOnDropFile, FOnOpenRecentSQLScript;
    TSQLEvent FOnNewSQLTab;
};
