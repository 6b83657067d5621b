// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.TableValueSelector.h"

#include "editing/EditorButtonColumn.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/images/ScreenMetrics.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTableView>

namespace {

// The user-interface settings object; nil in bare tests.
QObject *UISettingsObject()
{
    // The service is reached through an interface, so dynamic_cast crosses over to its QObject
    // side. A missing service gives null.
    return dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
}

// The table's name as it goes into the SQL of RowsSQL, Open and SortingChanged, so all three
// address the same table.
QString ParentName(const QString &ASchema, const QString &ATable)
{
    return Identifiers::MakeRawObjectName(ASchema, ATable);
}

} // namespace

// The query is made before BuildControls, which wires it to the data source and the grid.
TfrmTableValueSelector::TfrmTableValueSelector(QWidget *AOwner)
    : TViewForm(AOwner), FQuery(std::make_unique<TDLQuery>())
{
    BuildControls();
    PersistPlacementAs(QStringLiteral("TableValueSelector"));
}

// FQuery is a member and is destroyed before the base class deletes the child widgets and FSource.
// Without the detach they would still point at a destroyed query.
TfrmTableValueSelector::~TfrmTableValueSelector()
{
    // The grid lets go of the rows before they go.
    FSource->SetDataSet(nullptr);
}

void TfrmTableValueSelector::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("TableValueSelector"), QString());
    // The list replaces the flags set before it, so the window can be maximised but has no
    // minimise button.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    auto *row = new QHBoxLayout();
    row->setContentsMargins(marginHorz, marginVert, 0, marginVert);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    FQuery->setObjectName(QStringLiteral("Query"));
    FQuery->SetReadOnly(true);
    FSource = new TDataSource(this);
    FSource->SetDataSet(FQuery.get());
    FGrid = new TKorrinDBGrid(panel);
    FGrid->setObjectName(QStringLiteral("Grid"));
    FGrid->SetReadOnly(true);
    if (const QObject *settings = UISettingsObject()) {
        // Taken once, when the dialog is made.
        for (const char *name : {"ShowFilter", "ShowCellHints", "CellAutoHeight", "ShowImages", "ShowNullValues",
                                 "ShowHyperlinks", "HighlightSuspiciousValues"}) {
            // A setting and the grid property it feeds share one name. A name the settings object
            // does not know gives an invalid value, and the grid keeps its default.
            if (const QVariant value = settings->property(name); value.isValid()) {
                FGrid->setProperty(name, value);
            }
        }
    }
    FGrid->SetSorting(true);
    FGrid->SetOnSortingChanged(TKorrinNotifyEvent(this, &TfrmTableValueSelector::SortingChanged));
    FGrid->SetDataSource(FSource);
    row->addWidget(FGrid, 1);

    TEditorButtonColumn buttons(panel, {
                                           {"btnOK", "OK", "Use the value of the selected row", mrOk, {}},
                                           {"btnCancel", "Cancel", "Close without changing the value", mrCancel, {}},
                                       });
    buttons.Finish();
    row->addWidget(buttons.Panel());
    // The positions follow the button list above; a new order there must be repeated here.
    FOKButton = buttons.Buttons().at(0);
    FCancelButton = buttons.Buttons().at(1);
    setTabOrder(FGrid->View(), FOKButton);

    const int buttonHeight = guide->GetCommandButtonHeight();
    // Room for five buttons with the four gaps between them, both margins, a combo box, the title
    // bar and the frame. With buttons of 23, gaps and margins of 7, a combo box of 23, a title bar
    // of 30 and a frame of 1 this is 115 + 28 + 14 + 23 + 30 + 2 = 212, and the width below
    // becomes 282.
    const int minimumHeight = 5 * buttonHeight + 4 * guide->GetSpacingBetweenButtonsVert() + 2 * marginVert +
                              guide->GetComboBoxHeight() + style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                              2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    setMinimumSize(minimumHeight * 4 / 3, minimumHeight);
    QSize size(ScaleByScreenPercent(760), ScaleByScreenPercent(560));
    if (const QScreen *screen = QApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    }
    // The minimum is applied last, so it wins over the limit of nine tenths of the screen.
    resize(size.expandedTo(minimumSize()));
}

QString TfrmTableValueSelector::Caption(const QString &ASchema, const QString &ATable, const QString &AColumn)
{
    return Localize(QStringLiteral("Select foreign key")) + QLatin1Char(' ') +
           Identifiers::MakeRawObjectNameIfNeeded(ASchema, ATable) + QLatin1Char('.') +
           Identifiers::QuoteRawIdentifierIfNeeded(AColumn);
}

// With a value, the inner query takes up to RowsBefore values below it and the smallest of them
// becomes the lower bound. In a column holding 1 to 1000 and a value of 500 these are 499 down to
// 400, so the rows start at 400. When nothing lies below, min gives null and coalesce falls back
// to the value itself. Rows with a null in the column fail the comparison and appear only without
// a value.
QString TfrmTableValueSelector::RowsSQL(const QString &ASchema, const QString &ATable, const QString &AColumn,
                                        bool AHasValue)
{
    const QString table = ParentName(ASchema, ATable);
    const QString column = QuoteIdentifierAlways(AColumn);
    QString sql = QStringLiteral("select * from ") + table;
    if (AHasValue) {
        // Two seeks on the column's index: the value, and the RowsBefore rows below it.
        sql += QStringLiteral(" where %1 >= coalesce((select min(%1) from (select %1 from %2 where %1 < :value "
                              "order by %1 desc limit %3)), :value)")
                   .arg(column, table)
                   .arg(RowsBefore);
    }
    return sql + QStringLiteral(" order by ") + column;
}

void TfrmTableValueSelector::Open(TDLSQLiteDatabase *ADatabase, const QString &ASchema, const QString &ATable,
                                  const QString &AColumn, const Variant &AValue)
{
    // Kept so that SortingChanged can open the same rows again after the user has sorted them.
    FColumnName = AColumn;
    FDatabase = ADatabase;
    FSchema = ASchema;
    FTable = ATable;
    setWindowTitle(Caption(ASchema, ATable, AColumn));
    TWaitCursorScope wait;
    const bool hasValue = !AValue.IsNoValue();
    FQuery->Close();
    FQuery->SetDatabase(ADatabase);
    FQuery->SetSQL(RowsSQL(ASchema, ATable, AColumn, hasValue));
    int before = 0;
    if (hasValue) {
        FQuery->ParamByName(QStringLiteral("value")).SetValue(AValue);
        const QString table = ParentName(ASchema, ATable);
        const QString column = QuoteIdentifierAlways(AColumn);
        // Counts the rows RowsSQL puts ahead of the value, with the same condition and limit; the
        // two statements must change together.
        TDLQuery count;
        count.SetDatabase(ADatabase);
        count.SetSQL(QStringLiteral("select count(*) from (select 1 from %2 where %1 < :value order by %1 desc "
                                    "limit %3)")
                         .arg(column, table)
                         .arg(RowsBefore));
        count.ParamByName(QStringLiteral("value")).SetValue(AValue);
        count.Open();
        before = count.Fields()[0]->AsVariant().AsInteger();
        count.Close();
    }
    FQuery->Open();
    if (!FQuery->IsEmpty()) {
        // Record numbers start at 1. For 500 in a column of 1 to 1000 the count is 100 and record
        // 101 holds 500; for the value 1 the count is 0 and the first record is taken.
        FQuery->SetRecNo(before + 1);
    }
    FGrid->View()->setFocus();
}

void TfrmTableValueSelector::SortingChanged(QObject *)
{
    // Read before the query is closed, since a closed query yields Null and the position would be
    // lost.
    const Variant current = SelectedValue();
    if (FGrid->SortColumns().empty()) {
        Open(FDatabase, FSchema, FTable, FColumnName, current);
        return;
    }
    TWaitCursorScope wait;
    FQuery->Close();
    // The lower bound of RowsSQL only makes sense in the column's own order, so a user's sort
    // reads the whole table and needs no parameter.
    FQuery->SetSQL(QStringLiteral("select * from ") + ParentName(FSchema, FTable));
    FQuery->Open();
    FQuery->SetOrderClause(FGrid->OrderClause());
    if (!current.IsNoValue()) {
        // The limit keeps the search of a huge table from running through all its rows.
        FQuery->LocateWithin(FColumnName, current, SortedSearchRows, 0);
    }
}

Variant TfrmTableValueSelector::SelectedValue() const
{
    // Null stands for a closed query and an empty table as well as for a stored null, so a caller
    // cannot tell them apart.
    if (!FQuery->Active() || FQuery->IsEmpty()) {
        return Variant::Null();
    }
    TField *field = FQuery->FindField(FColumnName);
    return field ? field->AsVariant() : Variant::Null();
}

// AValue is written only on the path that returns true. Cancelling, or picking an equal value,
// leaves it as it was.
bool TfrmTableValueSelector::SelectTableValue(TDLSQLiteDatabase *ADatabase, const QString &ASchema,
                                              const QString &ATable, Variant &AValue, const QString &AColumn)
{
    TfrmTableValueSelector form(Dialogs::DialogOwner());
    form.Open(ADatabase, ASchema, ATable, AColumn, AValue);
    if (form.ShowModal() != mrOk) {
        return false;
    }
    const Variant picked = form.SelectedValue();
    // Starts as false, so a comparison that throws counts as a difference and the picked value is
    // taken.
    bool same = false;
    try {
        same = VariantOps::Compare(picked, AValue) == TVariantRelationship::vrEqual;
    } catch (...) {
        // Values of kinds that do not compare (a text that is no number against a number) differ.
    }
    if (same) {
        return false;
    }
    AValue = picked;
    return true;
}
