// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's view: the program's data grid over the tab model's table, or
// its rows as text, under a bar of the record navigator, the Refresh button,
// the load-progress panel and the status label. Its factory
// (Tessaly.DataViewFactory) builds it into the main window's tab sheet and
// binds it to the model and the settings by name.
#pragma once

#include "browser/Tessaly.DBGrid.h"

#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"

#include <QFont>
#include <QPointer>

#include <memory>

class IUxGuide;
class QLabel;
class QTimer;
class TDataSetTextPresenter;
class TDataSource;
class TDLSQLDataSet;
class TKorrinDBNavigator;
class TKorrinLabel;
class TKorrinOperationProgress;
class TKorrinRichEdit;

// Owned by its tab sheet; main thread. Most properties pass through to the grid.
class TTessalyDataView : public TViewPanel {
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ DataSource)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(TSQLiteDBGrid::TKorrinHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(TSQLiteDBGrid::TKorrinVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(bool ShowJsonbAsText READ ShowJsonbAsText WRITE SetShowJsonbAsText)
    Q_PROPERTY(bool FormatJsonbText READ FormatJsonbText WRITE SetFormatJsonbText)
    Q_PROPERTY(TTessalySettings::TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(QFont EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(TKorrinNotifyEvent OnGridDblClick READ OnGridDblClick WRITE SetOnGridDblClick)
    Q_PROPERTY(TKorrinButton *RefreshButton READ RefreshButton)
public:
    using TShowResults = TTessalySettings::TShowResults;
    static constexpr int ProgressGap = 100;
    static constexpr int MinProgressWidth = 160;

    explicit TTessalyDataView(QWidget *AParent = nullptr);
    ~TTessalyDataView() override;

    TDataSource *DataSource() const { return FDataSource; }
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
    bool ShowNullValues() const;
    void SetShowNullValues(bool AValue);
    bool ShowHyperlinks() const;
    void SetShowHyperlinks(bool AValue);
    bool HighlightSuspiciousValues() const;
    void SetHighlightSuspiciousValues(bool AValue);
    bool ShowEditButtons() const;
    void SetShowEditButtons(bool AValue);
    TSQLiteDBGrid::TKorrinHorzAlignment HorzAlignment() const;
    void SetHorzAlignment(TSQLiteDBGrid::TKorrinHorzAlignment AValue);
    TSQLiteDBGrid::TKorrinVertAlignment VertAlignment() const;
    void SetVertAlignment(TSQLiteDBGrid::TKorrinVertAlignment AValue);
    bool ShowJsonbAsText() const { return FShowJsonbAsText; }
    void SetShowJsonbAsText(bool AValue);
    bool FormatJsonbText() const { return FFormatJsonbText; }
    void SetFormatJsonbText(bool AValue);
    TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(TShowResults AValue);
    // Megabytes of the text presentation.
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int AValue);
    QFont EditorFont() const;
    void SetEditorFont(const QFont &AValue);
    TKorrinNotifyEvent OnGridDblClick() const { return FOnGridDblClick; }
    void SetOnGridDblClick(const TKorrinNotifyEvent &AValue) { FOnGridDblClick = AValue; }
    TKorrinButton *RefreshButton() const { return FRefreshButton; }

    // Hooks the dataset's load events to the progress panel and the status label.
    void ShowProgressFor(TDLSQLDataSet *ADataSet);
    // Around every reload of the model: the focused row keeps its distance from the top.
    void RefreshBegins(QObject *ASender);
    void RefreshEnds(QObject *ASender);
    // Lays the bar out again from the layout metrics.
    void ApplyLayout();

    QWidget *GetDefaultFocusControl() const override;

    TSQLiteDBGrid *Grid() const { return FGrid; }
    TKorrinDBNavigator *Navigator() const { return FNavigator; }
    TKorrinOperationProgress *Progress() const { return FProgress; }
    QLabel *StatusLabel() const;
    TKorrinRichEdit *TextResults() const { return FTextResults; }
    QWidget *TopBar() const { return FTopBar; }
    // The "Reading rows..." text of a load's progress; negative counts scan.
    static QString LoadProgressText(qint64 ARowsRead);
    // The status words of the dataset and its row count when known.
    void UpdateStatus();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void ApplyPresentation();
    void FitStatusLabel();
    void GridSortingChanged(QObject *ASender);
    void GridDblClick(QObject *ASender);
    void NavigatorButtonClick(QObject *ASender, int AButton, bool &AContinue);
    void GetBlobDisplayText(QObject *ASender, TField *AField, const Variant &AValue, bool ANeedText, QString &AText,
                            bool &AHandled);
    void RestoreScrollLater();
    void UxGuideChanged(QObject *ASender, const QString &APropertyName);

    TDataSource *FDataSource = nullptr;
    QWidget *FGridPanel = nullptr;
    QWidget *FTopBar = nullptr;
    TSQLiteDBGrid *FGrid = nullptr;
    TKorrinDBNavigator *FNavigator = nullptr;
    TKorrinButton *FRefreshButton = nullptr;
    TKorrinOperationProgress *FProgress = nullptr;
    TKorrinLabel *FStatusLabel = nullptr;
    TKorrinRichEdit *FTextResults = nullptr;
    TDataSetTextPresenter *FPresenter = nullptr;
    QTimer *FRestoreTimer = nullptr;
    QPointer<TDLSQLDataSet> FLoadingDataSet;
    TJsonbVerdictCache FVerdicts;
    TKorrinNotifyEvent FOnGridDblClick;
    TShowResults FShowResults = TShowResults::srGrid;
    int FMaxTextSize = 0;
    int FSavedScroll = -1;
    bool FShowJsonbAsText = false;
    bool FFormatJsonbText = false;
    std::shared_ptr<IUxGuide> FGuide;
};
