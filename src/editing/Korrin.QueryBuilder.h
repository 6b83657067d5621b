// SPDX-License-Identifier: GPL-3.0-or-later
// The visual query builder control: the metadata tree of one database, the
// diagram of the query's sources and links on a graphics scene, and the grid of
// the select list with combo editors. It edits a TQueryModel and tells of every
// change; the query builder view turns that into the tab's layout and SQL.
#pragma once

#include "editing/QueryModel.h"

#include <QGraphicsView>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QGraphicsScene;
class QMenu;
class QSplitter;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TKorrinSQLiteMetadataProvider;
class TQueryDiagramScene;

// Owned by the query builder view; main thread.
class TKorrinQueryBuilder : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool ShowDatabasePrefix READ ShowDatabasePrefix WRITE SetShowDatabasePrefix)
    Q_PROPERTY(QString DatabasePrefixCaption READ DatabasePrefixCaption WRITE SetDatabasePrefixCaption)
    Q_PROPERTY(QString DatabasePrefixHint READ DatabasePrefixHint WRITE SetDatabasePrefixHint)
public:
    // The grid's columns: 0 marks the row, 1 to 10 are the named ones, then the OR criteria.
    enum TGridColumn {
        gcMark,
        gcOutput,
        gcExpression,
        gcAggregate,
        gcAlias,
        gcSortType,
        gcSortOrder,
        gcGrouping,
        gcGroupBy,
        gcCriteriaFor,
        gcCriteria,
        gcFirstOr
    };
    static constexpr int OrColumns = 2;

    explicit TKorrinQueryBuilder(QWidget *AParent = nullptr);
    ~TKorrinQueryBuilder() override;

    TKorrinSQLiteMetadataProvider *MetadataProvider() const { return FProvider; }
    void SetMetadataProvider(TKorrinSQLiteMetadataProvider *AValue) { FProvider = AValue; }

    const TQueryModel &Model() const { return FModel; }
    // The diagram as layout text; empty for an empty diagram.
    QString LayoutText() const;
    // Shows the layout (empty clears); false with AError for text that is no layout, the diagram unchanged.
    bool SetLayoutText(const QString &AText, QString &AError);
    QString SQL() const { return FModel.BuildSQL(); }
    // The identifier quote pair the SQL is built with ("[]" or a pair of double quotes).
    QString QuoteChars() const { return FModel.QuoteChars; }
    void SetQuoteChars(const QString &AValue);
    // Shows the SELECT as a diagram; false with AError outside the builder's subset, the diagram unchanged.
    bool SetSQL(const QString &ASQL, QString &AError);
    void Clear();
    // Fills the metadata tree from the provider; its columns refresh the sources of the diagram.
    void RefreshMetadata();
    void ClearMetadataTree();
    // Adds a table or view with its columns from the provider; its index in the model.
    int AddSource(const QString &ASchema, const QString &AName);
    void SetColumnChecked(int ASource, const QString &AColumn, bool AChecked);
    int AddLink(int ALeft, const QString &ALeftColumn, int ARight, const QString &ARightColumn);
    void SetLinkKind(int ALink, TQueryLink::TJoinKind AKind);
    void RemoveLink(int ALink);
    void RemoveSource(int ASource);
    void SetDistinct(bool AValue);
    // Lays the diagram out anew in layers along the links.
    void Rearrange();

    bool ShowDatabasePrefix() const { return FShowDatabasePrefix; }
    void SetShowDatabasePrefix(bool AValue);
    QString DatabasePrefixCaption() const { return FDatabasePrefixCaption; }
    void SetDatabasePrefixCaption(const QString &AValue);
    QString DatabasePrefixHint() const { return FDatabasePrefixHint; }
    void SetDatabasePrefixHint(const QString &AValue);

    // The diagram's context menu at a scene point, with the view's items added
    // through PopupMenuCompleted; owned by the caller.
    std::unique_ptr<QMenu> CreatePopupMenu(const QPointF &AScenePos);
    // Adds an item ("-" a separator) to a menu being built.
    QAction *PopupMenuAddItem(QMenu *AMenu, const QString &ACaption, const std::function<void()> &AHandler,
                              bool AEnabled = true);

    QTreeWidget *MetadataTree() const { return FTree; }
    QGraphicsView *Diagram() const { return FDiagram; }
    QTableWidget *Grid() const { return FGrid; }
    QSplitter *TreeSplitter() const { return FTreeSplitter; }
    QSplitter *PaneSplitter() const { return FPaneSplitter; }
    // Where a source's column row stands in the scene (its middle), for drawing links by mouse.
    QPointF ColumnAnchor(int ASource, const QString &AColumn) const;
    QPointF CheckBoxAnchor(int ASource, const QString &AColumn) const;
    // A point near the right end of a source's title bar.
    QPointF TitleAnchor(int ASource) const;

    // A table box was dragged to APos.
    void SourceMoved(int ASource, const QPointF &APos);

    // Remembered sizes under the "QueryBuilder." settings keys.
    void RestoreSizes();
    void SaveSizes();
    void RestoreColumnsPaneHeight();
    void ResizeColumns();

signals:
    // The diagram, the grid or DISTINCT changed: the layout and the SQL may differ.
    void Changed();
    void PopupMenuCompleted(QMenu *AMenu);
    void ShowDatabasePrefixChanged();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    friend class TQueryDiagramScene;
    void ModelChanged(bool ARebuildScene);
    void RebuildScene();
    void FillGrid();
    void GridItemChanged(int ARow, int AColumn);
    void TreeItemActivated(QTreeWidgetItem *AItem);
    void EnforceColumnsPaneBounds();
    QStringList ExpressionChoices() const;

    TQueryModel FModel;
    TKorrinSQLiteMetadataProvider *FProvider = nullptr;
    QSplitter *FTreeSplitter = nullptr;
    QSplitter *FPaneSplitter = nullptr;
    QTreeWidget *FTree = nullptr;
    QCheckBox *FPrefixSwitch = nullptr;
    QCheckBox *FDistinctSwitch = nullptr;
    TQueryDiagramScene *FScene = nullptr;
    QGraphicsView *FDiagram = nullptr;
    QTableWidget *FGrid = nullptr;
    bool FFillingGrid = false;
    bool FShowDatabasePrefix = false;
    QString FDatabasePrefixCaption;
    QString FDatabasePrefixHint;
    int FLastTreeWidth = 0;
    int FLastPaneHeight = 0;
    QString FLastColumnWidths;
    bool FExpressionWidthRestored = false;
    int FForcedPaneHeight = 0;
    bool FEnforcingBounds = false;
};
