// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.QueryBuilder.h"

#include "editing/Korrin.SQLiteMetaProvider.h"

#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneMouseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPathStroker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sizes in scene units, shared by painting, hit tests, link ends and Rearrange, so these stay in
// step. A box with three columns is 22 + 18 * 4 + 4 = 98 high: the title, the "*" row, the columns
// and a little space below.
constexpr double BoxWidth = 190;
constexpr double TitleHeight = 22;
constexpr double RowHeight = 18;
constexpr double CheckWidth = 18;

// Each caption must stand at the index of its gc constant, since the cells are filled by those
// constants. The "Or..." captions are appended in the constructor.
const char *const ColumnCaptions[] = {"",           "Output",   "Expression", "Aggregate",    "Alias",   "Sort Type",
                                      "Sort Order", "Grouping", "Group By",   "Criteria for", "Criteria"};
// Setting keys for grid columns 1 to 10: WidthKeys[i] belongs to column i + 1, as the mark
// column's width isn't stored. WidthKeys[1] is therefore the Expression column, ColumnCaptions[2].
const char *const WidthKeys[] = {"QueryBuilder.SelectColumnWidth",         "QueryBuilder.ExpressionColumnWidth",
                                 "QueryBuilder.AggregateColumnWidth",      "QueryBuilder.AliasColumnWidth",
                                 "QueryBuilder.SortTypeColumnWidth",       "QueryBuilder.SortOrderColumnWidth",
                                 "QueryBuilder.GroupingColumnWidth",       "QueryBuilder.GroupingTypeColumnWidth",
                                 "QueryBuilder.ConditionsTypeColumnWidth", "QueryBuilder.ConditionsColumnWidth"};

// The texts must equal the choices of the sort type combo and the comparisons in GridItemChanged,
// which turn them back into the enum. No sorting gives an empty text, the combo's first choice.
QString SortTypeText(TQueryColumn::TSortType AValue)
{
    switch (AValue) {
    case TQueryColumn::TSortType::stAscending:
        return QStringLiteral("Ascending");
    case TQueryColumn::TSortType::stDescending:
        return QStringLiteral("Descending");
    default:
        return QString();
    }
}

// Null when no settings service is registered, so callers test the result.
std::shared_ptr<IKeyValueSettings> KeyValues()
{
    return TryGetService<IKeyValueSettings>();
}

// Gives -1 when there is no settings service or the text isn't an integer, so callers can test for
// > 0 or == 1. A stored 0 comes back as 0.
int StoredInt(const char *AKey)
{
    auto settings = KeyValues();
    bool ok = false;
    const int value = settings ? settings->GetValues(QString::fromLatin1(AKey)).toInt(&ok) : 0;
    return ok ? value : -1;
}

void StoreInt(const char *AKey, int AValue)
{
    if (auto settings = KeyValues()) {
        settings->SetValues(QString::fromLatin1(AKey), QString::number(AValue));
    }
}

// A combo box for a grid cell: a fixed list, or an editable one for expressions.
class TGridComboDelegate : public QStyledItemDelegate {
public:
    // AItems is called each time an editor opens, not once here, so the Expression list follows
    // the sources present at that moment.
    TGridComboDelegate(QObject *AParent, std::function<QStringList()> AItems, bool AEditable)
        : QStyledItemDelegate(AParent), FItems(std::move(AItems)), FEditable(AEditable)
    {
    }
    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *combo = new QComboBox(AParent);
        combo->setObjectName(QStringLiteral("GridCombo"));
        combo->setEditable(FEditable);
        combo->addItems(FItems());
        // A choice from the list is committed and closes the editor at once, instead of waiting
        // for the cell to lose the focus.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            // createEditor is const, so the captured this is const too, while the two signals are
            // non-const members.
            auto *self = const_cast<TGridComboDelegate *>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    // In a fixed list a text that isn't among the items leaves the selection as it is; the
    // editable combo takes any text.
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
    {
        static_cast<QComboBox *>(AEditor)->setCurrentText(AIndex.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
    {
        // Changing the item's data raises cellChanged, and so the choice reaches the model through
        // GridItemChanged.
        AModel->setData(AIndex, static_cast<QComboBox *>(AEditor)->currentText(), Qt::EditRole);
    }

private:
    std::function<QStringList()> FItems;
    bool FEditable;
};

// A table or view of the diagram: a title and one row per column, "*" first.
class TSourceBoxItem : public QGraphicsRectItem {
public:
    // The item holds the index of its source, not a pointer, because the model's vector may move.
    // When a source is removed the later indexes shift, and the boxes must be rebuilt.
    TSourceBoxItem(TKorrinQueryBuilder *ABuilder, int ASource) : FBuilder(ABuilder), FSource(ASource)
    {
        // ItemSendsGeometryChanges makes Qt call itemChange on a move; without it the model would
        // not learn the new position.
        setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
        const TQuerySource &source = Source();
        setRect(0, 0, BoxWidth, TitleHeight + RowHeight * (source.Columns.size() + 1) + 4);
        setPos(source.Position);
        setToolTip(source.Schema.isEmpty() ? source.Table : source.Schema + u'.' + source.Table);
    }
    int SourceIndex() const { return FSource; }
    // A reference into the model's vector, valid only until sources are added or removed.
    const TQuerySource &Source() const { return FBuilder->Model().Sources[size_t(FSource)]; }
    // Row 0 is "*", so column i of the source is row i + 1.
    QStringList Rows() const { return QStringList(QStringLiteral("*")) + Source().Columns; }
    // The row under a local point; -1 on the title or outside.
    int RowAt(const QPointF &ALocal) const
    {
        // The test on y is needed because int() cuts toward zero: y = 10 gives (10 - 22) / 18 =
        // -0.67, which would become row 0 although it lies on the title. y = 45 gives 1.28, so row
        // 1, the first column.
        const int row = int((ALocal.y() - TitleHeight) / RowHeight);
        return ALocal.y() >= TitleHeight && row < Rows().size() ? row : -1;
    }
    // The x is the middle of the box; UpdateLinkPaths shifts it by half a width to reach an edge.
    QPointF RowMiddle(int ARow) const { return {BoxWidth / 2, TitleHeight + (ARow + 0.5) * RowHeight}; }

    // Reads ticks, names and palette from their source at each paint, so a changed tick needs just
    // an update(), not a new box.
    void paint(QPainter *APainter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QPalette palette = QApplication::palette();
        APainter->setPen(QPen(palette.color(QPalette::Mid), isSelected() ? 2 : 1));
        APainter->setBrush(palette.color(QPalette::Base));
        APainter->drawRect(rect());
        APainter->fillRect(QRectF(1, 1, BoxWidth - 1, TitleHeight - 1), palette.color(QPalette::Highlight));
        APainter->setPen(palette.color(QPalette::HighlightedText));
        QFont bold = APainter->font();
        bold.setBold(true);
        APainter->setFont(bold);
        APainter->drawText(QRectF(6, 0, BoxWidth - 12, TitleHeight), Qt::AlignVCenter | Qt::AlignLeft, Title());
        APainter->setFont(QApplication::font());
        const QStringList rows = Rows();
        for (int i = 0; i < rows.size(); ++i) {
            const double top = TitleHeight + i * RowHeight;
            const QRectF box(5, top + 3, RowHeight - 6, RowHeight - 6);
            APainter->setPen(palette.color(QPalette::Text));
            APainter->setBrush(palette.color(QPalette::Base));
            APainter->drawRect(box);
            if (FBuilder->Model().IsColumnChecked(FSource, rows[i])) {
                // The tick mark in two strokes: from the left edge down to just below the centre,
                // then up to the right.
                APainter->drawLine(box.topLeft() + QPointF(2, box.height() / 2), box.center() + QPointF(0, 3));
                APainter->drawLine(box.center() + QPointF(0, 3), box.topRight() + QPointF(-1, 2));
            }
            APainter->drawText(QRectF(CheckWidth + 4, top, BoxWidth - CheckWidth - 8, RowHeight),
                               Qt::AlignVCenter | Qt::AlignLeft, rows[i]);
        }
    }

protected:
    // This change is reported after the move, so mapToScene already gives the new place when
    // SourceMoved redraws the links.
    QVariant itemChange(GraphicsItemChange AChange, const QVariant &AValue) override
    {
        if (AChange == ItemPositionHasChanged) {
            FBuilder->SourceMoved(FSource, AValue.toPointF());
        }
        return QGraphicsRectItem::itemChange(AChange, AValue);
    }

private:
    // Schema "main", table "orders" and alias "o" give "main.orders (o)".
    QString Title() const
    {
        const TQuerySource &source = Source();
        QString text = source.Schema.isEmpty() ? source.Table : source.Schema + u'.' + source.Table;
        if (!source.Alias.isEmpty()) {
            text += QStringLiteral(" (") + source.Alias + u')';
        }
        return text;
    }

    TKorrinQueryBuilder *FBuilder;
    int FSource;
};

// A link between two column rows; a wide shape so that a click finds it.
class TLinkItem : public QGraphicsPathItem {
public:
    // The negative Z value draws a link beneath the boxes it crosses.
    explicit TLinkItem(int ALink) : FLink(ALink) { setZValue(-1); }
    int LinkIndex() const { return FLink; }
    // The path is a thin curve; stroked 8 units wide it becomes a band, which the scene's items()
    // tests in LinkAt.
    QPainterPath shape() const override
    {
        QPainterPathStroker stroker;
        stroker.setWidth(8);
        return stroker.createStroke(path());
    }

private:
    int FLink;
};

} // namespace

// The diagram's scene: ticks columns, draws links between column rows by mouse,
// and opens the context menu.
class TQueryDiagramScene : public QGraphicsScene {
public:
    // The builder is the parent and so frees the scene. The scene reads the model but changes it
    // only through the builder's methods, which then refresh the diagram and the grid.
    explicit TQueryDiagramScene(TKorrinQueryBuilder *ABuilder) : QGraphicsScene(ABuilder), FBuilder(ABuilder) {}

    // Boxes[i] shows source i of the model and Links[i] link i. The items belong to the scene, so
    // these pointers must be dropped whenever it is cleared.
    std::vector<TSourceBoxItem *> Boxes;
    std::vector<TLinkItem *> Links;

    // items() lists the topmost item first, so of overlapping boxes the front one is found.
    TSourceBoxItem *BoxAt(const QPointF &APos) const
    {
        for (QGraphicsItem *item : items(APos)) {
            if (auto *box = dynamic_cast<TSourceBoxItem *>(item)) {
                return box;
            }
        }
        return nullptr;
    }
    // Looks past the boxes, so a link running beneath one is found as well.
    TLinkItem *LinkAt(const QPointF &APos) const
    {
        for (QGraphicsItem *item : items(APos)) {
            if (auto *link = dynamic_cast<TLinkItem *>(item)) {
                return link;
            }
        }
        return nullptr;
    }

    // Needed whenever the list of sources or their columns change. EndDrag comes first: clear()
    // deletes the drag line with all other items, and FDragLine would be left pointing at freed
    // memory.
    void Rebuild()
    {
        EndDrag();
        clear();
        Boxes.clear();
        Links.clear();
        const QPalette palette = QApplication::palette();
        setBackgroundBrush(palette.color(QPalette::Window));
        for (int i = 0; i < int(FBuilder->Model().Sources.size()); ++i) {
            auto *box = new TSourceBoxItem(FBuilder, i);
            addItem(box);
            Boxes.push_back(box);
        }
        RebuildLinks();
    }

    // Remakes the links alone and leaves the boxes, with their selection, in place. All links are
    // made anew because each item holds its index, which shifts when one is removed.
    void RebuildLinks()
    {
        for (TLinkItem *link : Links) {
            // removeItem hands the item back to the caller, hence the delete.
            removeItem(link);
            delete link;
        }
        Links.clear();
        const TQueryModel &model = FBuilder->Model();
        for (int i = 0; i < int(model.Links.size()); ++i) {
            auto *item = new TLinkItem(i);
            addItem(item);
            Links.push_back(item);
        }
        UpdateLinkPaths();
    }

    // Draws each link from the current box positions and join kind. The boxes must exist by then,
    // which is why Rebuild makes them before the links.
    void UpdateLinkPaths()
    {
        const TQueryModel &model = FBuilder->Model();
        const QColor colour = QApplication::palette().color(QPalette::Text);
        for (TLinkItem *item : Links) {
            const TQueryLink &link = model.Links[size_t(item->LinkIndex())];
            // Guards the access to Boxes; such a link keeps the path it had.
            if (link.Left >= int(Boxes.size()) || link.Right >= int(Boxes.size())) {
                continue;
            }
            TSourceBoxItem *left = Boxes[size_t(link.Left)];
            TSourceBoxItem *right = Boxes[size_t(link.Right)];
            // indexOf gives -1 for a column the source doesn't list; std::max then ties the line
            // to the "*" row instead of the title.
            const int leftRow = int(left->Rows().indexOf(link.LeftColumn));
            const int rightRow = int(right->Rows().indexOf(link.RightColumn));
            QPointF a = left->mapToScene(left->RowMiddle(std::max(leftRow, 0)));
            QPointF b = right->mapToScene(right->RowMiddle(std::max(rightRow, 0)));
            // The ends lie on the sides that face each other. Boxes at x = 20 and 260 have their
            // middles at 115 and 355; the line then runs from 115 + 95 = 210 to 355 - 95 = 260.
            const bool leftFirst = a.x() <= b.x();
            a.rx() += (leftFirst ? 1 : -1) * BoxWidth / 2;
            b.rx() += (leftFirst ? -1 : 1) * BoxWidth / 2;
            // Half the distance between the ends, but at least 30, so close boxes still get a
            // visible curve: a gap of 50 would give 25 and is raised to 30.
            const double bend = std::max(30.0, std::abs(b.x() - a.x()) / 2);
            QPainterPath path(a);
            path.cubicTo(a + QPointF(leftFirst ? bend : -bend, 0), b + QPointF(leftFirst ? -bend : bend, 0), b);
            // A left join is dashed and has a small circle at its left source, the one whose rows
            // are all kept.
            const bool outer = link.Kind == TQueryLink::TJoinKind::jkLeft;
            if (outer) {
                path.addEllipse(a, 4, 4);
            }
            item->setPath(path);
            QPen pen(colour, 1.5, outer ? Qt::DashLine : Qt::SolidLine);
            item->setPen(pen);
            item->setToolTip(outer ? QStringLiteral("LEFT JOIN") : QStringLiteral("INNER JOIN"));
        }
    }

protected:
    // A left press on a row is handled here: in the tick strip it toggles the column, further
    // right it starts a link. "*" can be ticked but not linked. Presses on the title go to the
    // base class, which selects and moves the box, so a row doesn't drag its box.
    void mousePressEvent(QGraphicsSceneMouseEvent *AEvent) override
    {
        if (AEvent->button() == Qt::LeftButton) {
            if (TSourceBoxItem *box = BoxAt(AEvent->scenePos())) {
                const QPointF local = box->mapFromScene(AEvent->scenePos());
                const int row = box->RowAt(local);
                if (row >= 0) {
                    const QString column = box->Rows()[row];
                    if (local.x() < CheckWidth + 2) {
                        const int source = box->SourceIndex();
                        // This repaints the box without rebuilding the scene, so the box isn't
                        // deleted while its press is being handled.
                        FBuilder->SetColumnChecked(source, column, !FBuilder->Model().IsColumnChecked(source, column));
                    } else if (column != u"*") {
                        FDragSource = box->SourceIndex();
                        FDragColumn = column;
                        FDragLine = addLine(QLineF(AEvent->scenePos(), AEvent->scenePos()),
                                            QPen(QApplication::palette().color(QPalette::Highlight), 1.5));
                    }
                    AEvent->accept();
                    return;
                }
            }
        }
        QGraphicsScene::mousePressEvent(AEvent);
    }
    // During a drag the start point stays and the end follows the mouse; the base class is passed
    // over so that nothing else moves.
    void mouseMoveEvent(QGraphicsSceneMouseEvent *AEvent) override
    {
        if (FDragLine) {
            FDragLine->setLine(QLineF(FDragLine->line().p1(), AEvent->scenePos()));
            AEvent->accept();
            return;
        }
        QGraphicsScene::mouseMoveEvent(AEvent);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *AEvent) override
    {
        if (!FDragLine) {
            QGraphicsScene::mouseReleaseEvent(AEvent);
            return;
        }
        const int source = FDragSource;
        const QString column = FDragColumn;
        // Done before the target is looked at, so the line goes away wherever the button is
        // released.
        EndDrag();
        if (TSourceBoxItem *box = BoxAt(AEvent->scenePos())) {
            const int row = box->RowAt(box->mapFromScene(AEvent->scenePos()));
            // A row above 0 rules out the title (-1) and "*" (0), and a source can't be linked to
            // itself by mouse. The source where the drag began is passed as the left one, which
            // matters once the link becomes a LEFT JOIN.
            if (row > 0 && box->SourceIndex() != source) {
                FBuilder->AddLink(source, column, box->SourceIndex(), box->Rows()[row]);
            }
        }
        AEvent->accept();
    }
    // Flips a link between inner and left join; elsewhere the base class gets the event.
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *AEvent) override
    {
        if (TLinkItem *link = LinkAt(AEvent->scenePos())) {
            const TQueryLink &value = FBuilder->Model().Links[size_t(link->LinkIndex())];
            FBuilder->SetLinkKind(link->LinkIndex(), value.Kind == TQueryLink::TJoinKind::jkLeft
                                                         ? TQueryLink::TJoinKind::jkInner
                                                         : TQueryLink::TJoinKind::jkLeft);
            AEvent->accept();
            return;
        }
        QGraphicsScene::mouseDoubleClickEvent(AEvent);
    }
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *AEvent) override
    {
        // The menu is freed when this handler returns. The chosen action runs later, because
        // PopupMenuAddItem queues it, so the scene isn't rebuilt inside its own event.
        std::unique_ptr<QMenu> menu = FBuilder->CreatePopupMenu(AEvent->scenePos());
        menu->exec(AEvent->screenPos());
        AEvent->accept();
    }

private:
    // Does nothing when no drag is on, so Rebuild can call it at any time.
    void EndDrag()
    {
        if (FDragLine) {
            removeItem(FDragLine);
            delete FDragLine;
            FDragLine = nullptr;
        }
    }

    TKorrinQueryBuilder *FBuilder;
    // Non-null exactly while a link is being drawn; the source and column below count only during
    // that time.
    QGraphicsLineItem *FDragLine = nullptr;
    int FDragSource = -1;
    QString FDragColumn;
};

// Puts the tree and its two switches on the left, the diagram above the grid on the right.
// RestoreSizes and FillGrid come last, since they need the grid, the splitters and the switches to
// exist.
TKorrinQueryBuilder::TKorrinQueryBuilder(QWidget *AParent)
    : QWidget(AParent), FDatabasePrefixCaption(QStringLiteral("Show \"main.\" prefix"))
{
    setObjectName(QStringLiteral("QueryBuilder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTreeSplitter = new QSplitter(Qt::Horizontal, this);
    FTreeSplitter->setObjectName(QStringLiteral("QueryBuilderTreeSplitter"));
    FTreeSplitter->setHandleWidth(6);
    layout->addWidget(FTreeSplitter);

    auto *treePane = new QWidget(FTreeSplitter);
    auto *treeLayout = new QVBoxLayout(treePane);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeWidget(treePane);
    FTree->setObjectName(QStringLiteral("MetadataTree"));
    FTree->setHeaderHidden(true);
    treeLayout->addWidget(FTree);
    FPrefixSwitch = new QCheckBox(FDatabasePrefixCaption, treePane);
    FPrefixSwitch->setObjectName(QStringLiteral("DatabasePrefixSwitch"));
    treeLayout->addWidget(FPrefixSwitch);
    FDistinctSwitch = new QCheckBox(QStringLiteral("Distinct values"), treePane);
    FDistinctSwitch->setObjectName(QStringLiteral("DistinctSwitch"));
    treeLayout->addWidget(FDistinctSwitch);
    // Both setters call setChecked in turn. That doesn't go round in circles, because they return
    // early on a value already stored.
    connect(FPrefixSwitch, &QCheckBox::toggled, this, [this](bool AOn) { SetShowDatabasePrefix(AOn); });
    connect(FDistinctSwitch, &QCheckBox::toggled, this, [this](bool AOn) { SetDistinct(AOn); });
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *AItem) { TreeItemActivated(AItem); });

    FPaneSplitter = new QSplitter(Qt::Vertical, FTreeSplitter);
    FPaneSplitter->setObjectName(QStringLiteral("QueryBuilderPaneSplitter"));
    FPaneSplitter->setHandleWidth(6);
    // Lets eventFilter see the splitter's own resizes, after which the height of the grid's pane
    // is checked.
    FPaneSplitter->installEventFilter(this);
    FScene = new TQueryDiagramScene(this);
    FDiagram = new QGraphicsView(FScene, FPaneSplitter);
    FDiagram->setObjectName(QStringLiteral("QueryDiagram"));
    FDiagram->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FDiagram->setRenderHint(QPainter::Antialiasing);
    // Starts without rows, which FillGrid makes. OrColumns further columns for alternative
    // criteria follow the fixed ones.
    FGrid = new QTableWidget(0, gcFirstOr + OrColumns, FPaneSplitter);
    FGrid->setObjectName(QStringLiteral("SelectListGrid"));
    QStringList captions;
    for (const char *caption : ColumnCaptions) {
        captions << QString::fromLatin1(caption);
    }
    for (int i = 0; i < OrColumns; ++i) {
        captions << QStringLiteral("Or...");
    }
    FGrid->setHorizontalHeaderLabels(captions);
    FGrid->verticalHeader()->hide();
    FGrid->setColumnWidth(gcMark, 14);
    FGrid->setAlternatingRowColors(true);
    // Wraps a constant list in the kind of function the delegate expects.
    auto fixed = [](QStringList AItems) { return [AItems] { return AItems; }; };
    FGrid->setItemDelegateForColumn(gcExpression, new TGridComboDelegate(
                                                      FGrid, [this] { return ExpressionChoices(); }, true));
    FGrid->setItemDelegateForColumn(
        gcAggregate,
        new TGridComboDelegate(FGrid, fixed(QStringList(QString()) + QueryModel::AggregateNames()), false));
    FGrid->setItemDelegateForColumn(
        gcSortType, new TGridComboDelegate(
                        FGrid, fixed({QString(), QStringLiteral("Ascending"), QStringLiteral("Descending")}), false));
    FGrid->setItemDelegateForColumn(
        gcCriteriaFor,
        new TGridComboDelegate(FGrid, fixed({QStringLiteral("Values"), QStringLiteral("Groups")}), false));
    // Fires for changes made by FillGrid as well as by the user; FFillingGrid tells them apart.
    connect(FGrid, &QTableWidget::cellChanged, this, [this](int ARow, int AColumn) { GridItemChanged(ARow, AColumn); });
    // Spare height is shared 3 to 2 between diagram and grid, while spare width goes to the
    // right-hand side and not to the tree.
    FPaneSplitter->setStretchFactor(0, 3);
    FPaneSplitter->setStretchFactor(1, 2);
    FTreeSplitter->setStretchFactor(1, 1);
    FTreeSplitter->setSizes({160, 640});
    RestoreSizes();
    FillGrid();
}

// The sizes can still be read here, as the child widgets are deleted by the base destructors after
// this body.
TKorrinQueryBuilder::~TKorrinQueryBuilder()
{
    SaveSizes();
}

// Distinct is tested as well, otherwise a model with nothing but that switch set would be lost on
// saving.
QString TKorrinQueryBuilder::LayoutText() const
{
    return FModel.IsEmpty() && !FModel.Distinct ? QString() : FModel.ToXml();
}

// When the text can't be read it returns false, and neither the views nor the Changed signal
// follow.
bool TKorrinQueryBuilder::SetLayoutText(const QString &AText, QString &AError)
{
    if (!FModel.FromXml(AText, AError)) {
        return false;
    }
    // The switch only follows the model here, so its toggled signal is kept from calling
    // SetDistinct.
    FDistinctSwitch->blockSignals(true);
    FDistinctSwitch->setChecked(FModel.Distinct);
    FDistinctSwitch->blockSignals(false);
    ModelChanged(true);
    return true;
}

bool TKorrinQueryBuilder::SetSQL(const QString &ASQL, QString &AError)
{
    // Lets the import ask for the columns of a table or view by schema and name; without a
    // provider the answer is an empty list.
    const auto columnsOf = [this](const QString &ASchema, const QString &AName) {
        return FProvider ? FProvider->ColumnsOf(ASchema, AName) : QStringList();
    };
    if (!FModel.ImportSQL(ASQL, columnsOf, AError)) {
        return false;
    }
    FDistinctSwitch->blockSignals(true);
    FDistinctSwitch->setChecked(FModel.Distinct);
    FDistinctSwitch->blockSignals(false);
    ModelChanged(true);
    return true;
}

// The boxes show plain names, so only the grid with its expressions is refilled.
void TKorrinQueryBuilder::SetQuoteChars(const QString &AValue)
{
    if (FModel.QuoteChars != AValue) {
        FModel.QuoteChars = AValue;
        ModelChanged(false);
    }
}

void TKorrinQueryBuilder::Clear()
{
    FModel.Clear();
    ModelChanged(true);
}

// Empties the tree alone; the sources in the diagram stay.
void TKorrinQueryBuilder::ClearMetadataTree()
{
    FTree->clear();
}

// Refills the tree, then brings the diagram in line with the schema. Without a provider the tree
// stays empty and the diagram is left as it is.
void TKorrinQueryBuilder::RefreshMetadata()
{
    FTree->clear();
    if (!FProvider) {
        return;
    }
    auto *tables = new QTreeWidgetItem(FTree, {QStringLiteral("Tables")});
    auto *views = new QTreeWidgetItem(FTree, {QStringLiteral("Views")});
    for (const QString &database : FProvider->DatabaseNames()) {
        const bool main = database == u"main";
        // Objects of the main database are kept with an empty schema, and the prefix is added to
        // the shown text alone: table "t" appears as "t" or "main.t", while in a database "aux" it
        // is "aux.t".
        for (const TMetadataObject &object : FProvider->LoadMetadataObjects(main ? QString() : database)) {
            const QString shown = main ? (FShowDatabasePrefix ? QStringLiteral("main.") : QString()) + object.Name
                                       : database + u'.' + object.Name;
            auto *item = new QTreeWidgetItem(object.Kind == TMetadataObject::TKind::okView ? views : tables, {shown});
            // Schema and bare name are stored apart from the shown text, which may carry a prefix;
            // TreeItemActivated reads them back.
            item->setData(0, Qt::UserRole, main ? QString() : database);
            item->setData(0, Qt::UserRole + 1, object.Name);
            if (object.System) {
                // Greyed in colour only; a system object can still be added by a double-click.
                item->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
            }
        }
    }
    tables->setExpanded(true);
    views->setExpanded(true);
    // The diagram follows the schema: columns read again, objects that are gone removed.
    if (FProvider->Metadata()) {
        // Runs backwards, because removing a source moves the later ones down and a forward loop
        // would skip one.
        for (int i = int(FModel.Sources.size()) - 1; i >= 0; --i) {
            const TQuerySource &source = FModel.Sources[size_t(i)];
            const QStringList columns = FProvider->ColumnsOf(source.Schema, source.Table);
            // An empty list is taken to mean that the object is gone. The reference source must
            // not be used after the removal.
            if (columns.isEmpty()) {
                FModel.RemoveSource(i);
            } else {
                FModel.Sources[size_t(i)].Columns = columns;
            }
        }
        ModelChanged(true);
    }
}

// With the prefix shown, an empty schema becomes "main", as SetShowDatabasePrefix does for the
// sources already there. Returns the index of the new source.
int TKorrinQueryBuilder::AddSource(const QString &ASchema, const QString &AName)
{
    const QString schema = ASchema.isEmpty() && FShowDatabasePrefix ? QStringLiteral("main") : ASchema;
    const QStringList columns = FProvider ? FProvider->ColumnsOf(schema, AName) : QStringList();
    const int index = FModel.AddSource(schema, AName, columns);
    // Puts the new box to the right of all others: the first goes to x = 20, a second beside it to
    // 20 + 190 + 50 = 260. The loop stops before the new source, whose own position isn't set yet.
    double right = 20;
    for (int i = 0; i < index; ++i) {
        right = std::max(right, FModel.Sources[size_t(i)].Position.x() + BoxWidth + 50);
    }
    FModel.Sources[size_t(index)].Position = QPointF(right, 20);
    ModelChanged(true);
    return index;
}

// A tick changes one box, so that one is repainted and the scene is kept. The range test covers
// the repaint, for a source that has no box.
void TKorrinQueryBuilder::SetColumnChecked(int ASource, const QString &AColumn, bool AChecked)
{
    FModel.SetColumnChecked(ASource, AColumn, AChecked);
    if (ASource >= 0 && ASource < int(FScene->Boxes.size())) {
        FScene->Boxes[size_t(ASource)]->update();
    }
    ModelChanged(false);
}

int TKorrinQueryBuilder::AddLink(int ALeft, const QString &ALeftColumn, int ARight, const QString &ARightColumn)
{
    const int index = FModel.AddLink(ALeft, ALeftColumn, ARight, ARightColumn);
    // New link items are enough, since no box has changed.
    FScene->RebuildLinks();
    ModelChanged(false);
    return index;
}

// ALink must be a valid index into the model's links. Line style and tooltip follow from
// UpdateLinkPaths, so the link items can stay.
void TKorrinQueryBuilder::SetLinkKind(int ALink, TQueryLink::TJoinKind AKind)
{
    FModel.Links[size_t(ALink)].Kind = AKind;
    FScene->UpdateLinkPaths();
    ModelChanged(false);
}

// ALink must be valid. Later links move down by one, so an index taken before this call may now
// mean another link.
void TKorrinQueryBuilder::RemoveLink(int ALink)
{
    FModel.Links.erase(FModel.Links.begin() + ALink);
    FScene->RebuildLinks();
    ModelChanged(false);
}

void TKorrinQueryBuilder::RemoveSource(int ASource)
{
    FModel.RemoveSource(ASource);
    // Boxes hold source indexes, which have shifted, so the whole scene is rebuilt.
    ModelChanged(true);
}

void TKorrinQueryBuilder::SetDistinct(bool AValue)
{
    // Also ends the circle through the switch: setChecked fires toggled, which calls back here
    // with the value that is already stored.
    if (FModel.Distinct == AValue) {
        return;
    }
    FModel.Distinct = AValue;
    FDistinctSwitch->setChecked(AValue);
    ModelChanged(false);
}

void TKorrinQueryBuilder::Rearrange()
{
    // The height function repeats the formula in the constructor of TSourceBoxItem and must be
    // changed together with it, or boxes may overlap.
    FModel.Rearrange(
        BoxWidth,
        [](const TQuerySource &ASource) { return TitleHeight + RowHeight * (ASource.Columns.size() + 1) + 4; }, 60);
    ModelChanged(true);
}

void TKorrinQueryBuilder::SetShowDatabasePrefix(bool AValue)
{
    if (FShowDatabasePrefix == AValue) {
        return;
    }
    // Stored before setChecked, whose signal calls back here and must find the value unchanged.
    FShowDatabasePrefix = AValue;
    if (auto settings = KeyValues()) {
        settings->SetValues(QStringLiteral("QueryBuilder.ShowDatabasePrefix"),
                            AValue ? QStringLiteral("1") : QStringLiteral("0"));
    }
    FPrefixSwitch->setChecked(AValue);
    // An empty schema and "main", in any case, mean the same database, so both are rewritten;
    // sources of attached databases keep their schema.
    for (TQuerySource &source : FModel.Sources) {
        if (source.Schema.isEmpty() || source.Schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
            source.Schema = AValue ? QStringLiteral("main") : QString();
        }
    }
    // Writes the tree's captions with the new flag. ModelChanged still has to follow, as
    // RefreshMetadata updates the diagram only when the provider has metadata.
    RefreshMetadata();
    ModelChanged(true);
    emit ShowDatabasePrefixChanged();
}

void TKorrinQueryBuilder::SetDatabasePrefixCaption(const QString &AValue)
{
    FDatabasePrefixCaption = AValue;
    FPrefixSwitch->setText(AValue);
}

void TKorrinQueryBuilder::SetDatabasePrefixHint(const QString &AValue)
{
    FDatabasePrefixHint = AValue;
    FPrefixSwitch->setToolTip(AValue);
}

// A link is asked for first, because it may run beneath a box. A free spot gives an empty menu,
// but PopupMenuCompleted is emitted all the same, so a listener can add entries before it is
// shown. The caller owns the menu.
std::unique_ptr<QMenu> TKorrinQueryBuilder::CreatePopupMenu(const QPointF &AScenePos)
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("QueryBuilderPopupMenu"));
    if (TLinkItem *link = FScene->LinkAt(AScenePos)) {
        // The handlers capture the index rather than the item, which may be gone by the time they
        // run.
        const int index = link->LinkIndex();
        const TQueryLink &value = FModel.Links[size_t(index)];
        // Named in the menu because a LEFT JOIN keeps all rows of the left source.
        const QString left = FModel.SourceQualifier(value.Left);
        QAction *inner = PopupMenuAddItem(menu.get(), QStringLiteral("Inner join"),
                                          [this, index] { SetLinkKind(index, TQueryLink::TJoinKind::jkInner); });
        QAction *outer = PopupMenuAddItem(menu.get(), QStringLiteral("All rows of ") + left,
                                          [this, index] { SetLinkKind(index, TQueryLink::TJoinKind::jkLeft); });
        inner->setCheckable(true);
        inner->setChecked(value.Kind == TQueryLink::TJoinKind::jkInner);
        outer->setCheckable(true);
        outer->setChecked(value.Kind == TQueryLink::TJoinKind::jkLeft);
        PopupMenuAddItem(menu.get(), QStringLiteral("Remove link"), [this, index] { RemoveLink(index); });
    } else if (TSourceBoxItem *box = FScene->BoxAt(AScenePos)) {
        const int index = box->SourceIndex();
        PopupMenuAddItem(menu.get(), QStringLiteral("Remove ") + FModel.Sources[size_t(index)].Table,
                         [this, index] { RemoveSource(index); });
    }
    emit PopupMenuCompleted(menu.get());
    return menu;
}

// A caption of "-" makes a separator, for which handler and AEnabled are ignored. The action
// belongs to AMenu, and without a handler it is added unconnected.
QAction *TKorrinQueryBuilder::PopupMenuAddItem(QMenu *AMenu, const QString &ACaption,
                                               const std::function<void()> &AHandler, bool AEnabled)
{
    if (ACaption == u"-") {
        return AMenu->addSeparator();
    }
    QAction *action = AMenu->addAction(ACaption);
    action->setEnabled(AEnabled);
    if (AHandler) {
        // Queued: the handler may rebuild the scene whose event opened the menu.
        connect(action, &QAction::triggered, this,
                [this, AHandler] { QMetaObject::invokeMethod(this, AHandler, Qt::QueuedConnection); });
    }
    return action;
}

// ASource must have a box and AColumn must be one of its rows, "*" included; for another name the
// index is -1 and the point falls on the title.
QPointF TKorrinQueryBuilder::ColumnAnchor(int ASource, const QString &AColumn) const
{
    TSourceBoxItem *box = FScene->Boxes[size_t(ASource)];
    return box->mapToScene(box->RowMiddle(int(box->Rows().indexOf(AColumn))));
}

// The middle of the tick strip, x = 18 / 2 = 9, within the 20 units that mousePressEvent takes for
// a tick.
QPointF TKorrinQueryBuilder::CheckBoxAnchor(int ASource, const QString &AColumn) const
{
    TSourceBoxItem *box = FScene->Boxes[size_t(ASource)];
    const QPointF middle = box->RowMiddle(int(box->Rows().indexOf(AColumn)));
    return box->mapToScene(QPointF(CheckWidth / 2, middle.y()));
}

// A point at the right of the title, x = 180 and y = 11, where a press takes hold of the box
// instead of a row.
QPointF TKorrinQueryBuilder::TitleAnchor(int ASource) const
{
    return FScene->Boxes[size_t(ASource)]->mapToScene(QPointF(BoxWidth - 10, TitleHeight / 2));
}

// The common last step of the methods that change the model. A rebuild is needed when sources or
// their columns change, because boxes hold an index and a height set on creation; otherwise the
// caller refreshes the diagram itself. Changed comes last, when both views are up to date.
void TKorrinQueryBuilder::ModelChanged(bool ARebuildScene)
{
    if (ARebuildScene) {
        RebuildScene();
    }
    FillGrid();
    emit Changed();
}

void TKorrinQueryBuilder::RebuildScene()
{
    FScene->Rebuild();
    // The wider margin at the right and bottom leaves room to drag boxes there, and the fixed
    // rectangle gives the scene a size even without boxes.
    FScene->setSceneRect(FScene->itemsBoundingRect().adjusted(-20, -20, 200, 200) | QRectF(0, 0, 400, 300));
}

// Called by a box for each step of a drag. A position equal to the stored one, as when a new box
// is put in its place, ends here without Changed. The grid shows no positions and isn't refilled.
void TKorrinQueryBuilder::SourceMoved(int ASource, const QPointF &APos)
{
    if (ASource < 0 || ASource >= int(FModel.Sources.size()) || FModel.Sources[size_t(ASource)].Position == APos) {
        return;
    }
    FModel.Sources[size_t(ASource)].Position = APos;
    FScene->UpdateLinkPaths();
    emit Changed();
}

// Lists "*" and then the columns of each source, spelled by ColumnExpression just as FillGrid
// shows them, so a chosen entry looks the same as one made by a tick.
QStringList TKorrinQueryBuilder::ExpressionChoices() const
{
    QStringList choices;
    for (int i = 0; i < int(FModel.Sources.size()); ++i) {
        TQueryColumn column;
        column.Source = i;
        column.Column = QStringLiteral("*");
        choices << FModel.ColumnExpression(column);
        for (const QString &name : FModel.Sources[size_t(i)].Columns) {
            column.Column = name;
            choices << FModel.ColumnExpression(column);
        }
    }
    return choices;
}

// Writes the whole model into the grid, one row per column and a blank one at the end: two columns
// make three rows. FFillingGrid is up meanwhile, since each changed cell fires cellChanged and
// would be written back into the model.
void TKorrinQueryBuilder::FillGrid()
{
    FFillingGrid = true;
    const int rows = int(FModel.Columns.size()) + 1;
    FGrid->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const bool blank = row == int(FModel.Columns.size());
        TQueryColumn column = blank ? TQueryColumn() : FModel.Columns[size_t(row)];
        // The aggregate has a grid column of its own, so the expression is built from a copy
        // without it; otherwise it would show in both.
        TQueryColumn plain = column;
        plain.Aggregate.clear();
        // Derived and read-only: grouping comes before an aggregate, and a column with neither is
        // an expression.
        const QString groupBy = column.Grouping               ? QStringLiteral("Group By")
                                : !column.Aggregate.isEmpty() ? QStringLiteral("Aggregate")
                                                              : QStringLiteral("Expression");
        // Reuses the cell's item when there is one. In the blank row every other cell is passed as
        // not editable, so only Expression can be typed there.
        auto set = [&](int AColumn, const QString &AText, bool AEditable = true) {
            QTableWidgetItem *item = FGrid->item(row, AColumn);
            if (!item) {
                item = new QTableWidgetItem();
                FGrid->setItem(row, AColumn, item);
            }
            item->setText(AText);
            item->setFlags(AEditable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
            return item;
        };
        set(gcMark, QString(), false);
        QTableWidgetItem *output = set(gcOutput, QString(), false);
        output->setFlags(blank ? output->flags() & ~Qt::ItemIsUserCheckable
                               : output->flags() | Qt::ItemIsUserCheckable);
        // An empty variant takes the check box away from the blank row; Unchecked would still draw
        // one.
        output->setData(Qt::CheckStateRole, blank ? QVariant() : QVariant(column.Output ? Qt::Checked : Qt::Unchecked));
        set(gcExpression, blank ? QString() : FModel.ColumnExpression(plain));
        set(gcAggregate, column.Aggregate, !blank);
        set(gcAlias, column.Alias, !blank);
        set(gcSortType, SortTypeText(column.SortType), !blank);
        set(gcSortOrder,
            column.SortType == TQueryColumn::TSortType::stNone ? QString() : QString::number(column.SortOrder), !blank);
        QTableWidgetItem *grouping = set(gcGrouping, QString(), false);
        grouping->setFlags(blank ? grouping->flags() & ~Qt::ItemIsUserCheckable
                                 : grouping->flags() | Qt::ItemIsUserCheckable);
        grouping->setData(Qt::CheckStateRole,
                          blank ? QVariant() : QVariant(column.Grouping ? Qt::Checked : Qt::Unchecked));
        set(gcGroupBy, blank ? QString() : groupBy, false);
        set(gcCriteriaFor,
            blank                                                        ? QString()
            : column.CriteriaFor == TQueryColumn::TCriteriaFor::cfGroups ? QStringLiteral("Groups")
                                                                         : QStringLiteral("Values"),
            !blank);
        set(gcCriteria, column.Criteria, !blank);
        // value() gives an empty text past the end, so OrCriteria may be shorter than OrColumns.
        for (int i = 0; i < OrColumns; ++i) {
            set(gcFirstOr + i, column.OrCriteria.value(i), !blank);
        }
    }
    FFillingGrid = false;
}

// Takes one edited cell back into the model. Changes made by FillGrid itself are ignored.
void TKorrinQueryBuilder::GridItemChanged(int ARow, int AColumn)
{
    if (FFillingGrid || ARow < 0) {
        return;
    }
    QTableWidgetItem *item = FGrid->item(ARow, AColumn);
    const QString text = item ? item->text().trimmed() : QString();
    // The blank last row turns into a column only when an expression is entered there; any other
    // change to it is dropped.
    if (ARow >= int(FModel.Columns.size())) {
        if (AColumn != gcExpression || text.isEmpty()) {
            return;
        }
        FModel.Columns.push_back(TQueryColumn());
    }
    // Taken after push_back, which may move the vector and leave an earlier reference dangling.
    TQueryColumn &column = FModel.Columns[size_t(ARow)];
    switch (AColumn) {
    case gcOutput:
        column.Output = item->checkState() == Qt::Checked;
        break;
    case gcExpression: {
        // The cell shows the expression without its aggregate, so when the new text brings none,
        // the former one is put back. An aggregate set by SetColumnExpression is kept.
        const QString aggregate = column.Aggregate;
        FModel.SetColumnExpression(column, text);
        if (column.Aggregate.isEmpty()) {
            column.Aggregate = aggregate;
        }
        break;
    }
    case gcAggregate:
        column.Aggregate = text.toUpper();
        break;
    case gcAlias:
        column.Alias = text;
        break;
    case gcSortType:
        column.SortType = text == u"Ascending"    ? TQueryColumn::TSortType::stAscending
                          : text == u"Descending" ? TQueryColumn::TSortType::stDescending
                                                  : TQueryColumn::TSortType::stNone;
        // A newly sorted column goes last: with orders 1 and 2 in use it gets 3. One that has an
        // order keeps it, even after its sorting was switched off and on again.
        if (column.SortType != TQueryColumn::TSortType::stNone && column.SortOrder == 0) {
            int last = 0;
            for (const TQueryColumn &other : FModel.Columns) {
                last = std::max(last, other.SortOrder);
            }
            column.SortOrder = last + 1;
        }
        break;
    case gcSortOrder:
        // Text that isn't a number gives 0, which the sort type case above takes as no order yet.
        column.SortOrder = text.toInt();
        break;
    case gcGrouping:
        column.Grouping = item->checkState() == Qt::Checked;
        break;
    case gcCriteriaFor:
        column.CriteriaFor =
            text == u"Groups" ? TQueryColumn::TCriteriaFor::cfGroups : TQueryColumn::TCriteriaFor::cfValues;
        break;
    case gcCriteria:
        column.Criteria = text;
        break;
    default:
        if (AColumn >= gcFirstOr) {
            // Pads the list up to the edited cell and then trims empty texts from its end. Typing
            // into index 2 of an empty list gives two empty texts and the new one; clearing that
            // cell leaves the list empty again.
            while (column.OrCriteria.size() <= AColumn - gcFirstOr) {
                column.OrCriteria.append(QString());
            }
            column.OrCriteria[AColumn - gcFirstOr] = text;
            while (!column.OrCriteria.isEmpty() && column.OrCriteria.last().isEmpty()) {
                column.OrCriteria.removeLast();
            }
        }
        break;
    }
    // The ticks in the boxes come from these columns, so an edit may change them. No source has
    // changed, and a repaint is enough.
    for (TSourceBoxItem *box : FScene->Boxes) {
        box->update();
    }
    // Refilled after the edit has been committed: the editor's item stays while it commits.
    QMetaObject::invokeMethod(
        this, [this] { FillGrid(); }, Qt::QueuedConnection);
    // Sent before the queued refill, so a listener finds the new model while the grid may still
    // show the text as typed.
    emit Changed();
}

void TKorrinQueryBuilder::TreeItemActivated(QTreeWidgetItem *AItem)
{
    // The "Tables" and "Views" nodes have no parent and carry no object, so a double-click on them
    // adds nothing.
    if (AItem && AItem->parent()) {
        AddSource(AItem->data(0, Qt::UserRole).toString(), AItem->data(0, Qt::UserRole + 1).toString());
    }
}

// ---- remembered sizes

void TKorrinQueryBuilder::RestoreSizes()
{
    // True only when a width is stored and the mark says that the column was widened once. A
    // narrower width chosen later then stays, down to that of the caption.
    FExpressionWidthRestored = StoredInt(WidthKeys[1]) > 0 && KeyValues() &&
                               KeyValues()->GetValues(QStringLiteral("QueryBuilder.ExpressionColumnFloored")) == u"1";
    for (int i = 0; i < 10; ++i) {
        const int width = StoredInt(WidthKeys[i]);
        if (width > 0) {
            FGrid->setColumnWidth(i + 1, width);
        }
    }
    // Comes after the stored widths, so that it widens just those too narrow for their captions.
    ResizeColumns();
    const int treeWidth = StoredInt("QueryBuilder.MetadataTreeWidth");
    if (treeWidth > 0) {
        // std::max keeps the second size positive when the stored width is more than the splitter
        // has at this point.
        FTreeSplitter->setSizes({treeWidth, std::max(1, FTreeSplitter->width() - treeWidth)});
        FLastTreeWidth = treeWidth;
    }
    const int show = StoredInt("QueryBuilder.ShowDatabasePrefix");
    // Set directly, as SetShowDatabasePrefix would store the value again and emit its signal. With
    // nothing stored StoredInt gives -1, which counts as off.
    FShowDatabasePrefix = show == 1;
    FPrefixSwitch->blockSignals(true);
    FPrefixSwitch->setChecked(FShowDatabasePrefix);
    FPrefixSwitch->blockSignals(false);
    RestoreColumnsPaneHeight();
}

void TKorrinQueryBuilder::RestoreColumnsPaneHeight()
{
    const int height = StoredInt("QueryBuilder.ColumnsPaneHeight");
    // From 200 up the page counts as laid out: at 400 a stored height of 300 is applied, 301 is
    // not.
    const int page = FPaneSplitter->height();
    // Too tall for a page already laid out: the bound below sizes the pane instead.
    if (height > 0 && !(page >= 200 && height > page - 100)) {
        // Leaves the diagram at least one pixel while the page is shorter than the stored height:
        // 250 on a page of 30 gives a total of 251 and the sizes 1 and 250.
        const int total = std::max(FPaneSplitter->height(), height + 1);
        FPaneSplitter->setSizes({total - height, height});
        FLastPaneHeight = height;
    }
    EnforceColumnsPaneBounds();
}

// Gives columns 1 to 10 at least the width of their caption and some padding, and doesn't narrow
// any. The mark and "Or..." columns are left out.
void TKorrinQueryBuilder::ResizeColumns()
{
    const QFontMetrics metrics(FGrid->horizontalHeader()->font());
    for (int i = 1; i <= 10; ++i) {
        const QString pad = i == gcGrouping ? QStringLiteral("ZZZZZ") : QStringLiteral("ZZ");
        const int least = metrics.horizontalAdvance(QString::fromLatin1(ColumnCaptions[i]) + pad);
        FGrid->setColumnWidth(i, std::max(FGrid->columnWidth(i), least));
    }
    // Widens the Expression column once to hold a bracketed table and column name. The stored mark
    // keeps later sessions from forcing this on a width the user has set.
    if (!FExpressionWidthRestored) {
        const int least = metrics.horizontalAdvance(QStringLiteral("[table_name].[column_name]ZZ"));
        FGrid->setColumnWidth(gcExpression, std::max(FGrid->columnWidth(gcExpression), least));
        if (auto settings = KeyValues()) {
            settings->SetValues(QStringLiteral("QueryBuilder.ExpressionColumnFloored"), QStringLiteral("1"));
        }
        FExpressionWidthRestored = true;
    }
}

void TKorrinQueryBuilder::SaveSizes()
{
    // At such a size the layout is squeezed or not done yet, and its sizes would overwrite good
    // ones.
    if (width() < 200 || height() < 200) {
        return;
    }
    QString widths;
    for (int i = 1; i <= 10; ++i) {
        widths += QString::number(FGrid->columnWidth(i)) + u',';
    }
    // Joined into one text, the widths are compared in one go; if one differs, all ten are stored.
    if (widths != FLastColumnWidths) {
        FLastColumnWidths = widths;
        for (int i = 0; i < 10; ++i) {
            StoreInt(WidthKeys[i], FGrid->columnWidth(i + 1));
        }
    }
    const int treeWidth = FTreeSplitter->sizes().value(0);
    // A collapsed pane has size 0 and isn't stored, so the tree comes back at its last real width.
    if (treeWidth > 0 && treeWidth != FLastTreeWidth) {
        FLastTreeWidth = treeWidth;
        StoreInt("QueryBuilder.MetadataTreeWidth", treeWidth);
    }
    const int paneHeight = FPaneSplitter->sizes().value(1);
    if (paneHeight > 0 && paneHeight != FLastPaneHeight) {
        FLastPaneHeight = paneHeight;
        StoreInt("QueryBuilder.ColumnsPaneHeight", paneHeight);
        // A height forced by EnforceColumnsPaneBounds is already in FLastPaneHeight, so one that
        // differs here was not forced. Clearing the mark stops later resizes from replacing it.
        FForcedPaneHeight = 0;
    }
}

// Keeps 100 pixels for the diagram on a page of 200 or more. The height it forces isn't stored, so
// the user's own height can return when the page grows.
void TKorrinQueryBuilder::EnforceColumnsPaneBounds()
{
    // Turns away a nested call while setSizes is at work.
    if (FEnforcingBounds) {
        return;
    }
    FEnforcingBounds = true;
    const int page = FPaneSplitter->height();
    if (page >= 200) {
        const int most = page - 100;
        const int stored = StoredInt("QueryBuilder.ColumnsPaneHeight");
        // With 350 stored, a page of 400 allows 300, so the pane gets 400 * 3 / 8 = 150. When the
        // page grows to 500 the limit is 400, and 350 is wanted again.
        const int wanted = stored > 0 && stored <= most ? stored : std::min(page * 3 / 8, most);
        const int current = FPaneSplitter->sizes().value(1);
        // Acts when the pane is too tall or still has the height forced earlier; another height is
        // the user's choice and stays.
        if ((current > most || (FForcedPaneHeight != 0 && FForcedPaneHeight == current)) && wanted != current) {
            FPaneSplitter->setSizes({page - wanted, wanted});
            FForcedPaneHeight = wanted;
            FLastPaneHeight = wanted;
        }
    }
    FEnforcingBounds = false;
}

bool TKorrinQueryBuilder::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // After the page has laid its panes out at its new size.
    if (AWatched == FPaneSplitter && AEvent->type() == QEvent::Resize) {
        QMetaObject::invokeMethod(
            this, [this] { EnforceColumnsPaneBounds(); }, Qt::QueuedConnection);
    }
    // The resize is only noted, not consumed, so the splitter still handles it.
    return QWidget::eventFilter(AWatched, AEvent);
}
