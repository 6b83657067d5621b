// SPDX-License-Identifier: GPL-3.0-or-later
// TfrmTableValueSelector, the "Select foreign key" dialog: a read-only grid of
// the parent table's rows that opens at the current value, from which the
// user picks the value a foreign-key cell takes. The data grid of the Data and
// SQL tabs opens it from a foreign-key cell's edit button. Main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include "dataset/Variant.h"

#include <QPointer>
#include <QString>

#include <memory>

class QAbstractButton;
class TDataSource;
class TDLQuery;
class TDLSQLiteDatabase;
class TKorrinDBGrid;

// Owned by the class operation that shows it.
class TfrmTableValueSelector : public TViewForm {
    Q_OBJECT

public:
    // Rows of the parent shown before the current value, so that its neighbours are in view.
    static constexpr int RowsBefore = 100;
    // Rows of the user's sort order searched for the current value again.
    static constexpr int SortedSearchRows = 100000;

    explicit TfrmTableValueSelector(QWidget *AOwner);
    ~TfrmTableValueSelector() override;

    // Lets the user pick a row of ASchema.ATable; true when the picked row's AColumn
    // differs from AValue, which then receives it. Errors of the query reach the caller.
    static bool SelectTableValue(TDLSQLiteDatabase *ADatabase, const QString &ASchema, const QString &ATable,
                                 Variant &AValue, const QString &AColumn);
    // The dialog's title for a table and column, each part quoted only where needed.
    static QString Caption(const QString &ASchema, const QString &ATable, const QString &AColumn);
    // The rows the grid shows: from RowsBefore rows before AValue on, in AColumn's order,
    // found by seeks on the column's index; every row in that order for no value.
    static QString RowsSQL(const QString &ASchema, const QString &ATable, const QString &AColumn, bool AHasValue);

    // Opens the rows and makes AValue's row current (the next one when no row holds it).
    void Open(TDLSQLiteDatabase *ADatabase, const QString &ASchema, const QString &ATable, const QString &AColumn,
              const Variant &AValue);
    // The picked row's value of the column.
    Variant SelectedValue() const;
    // The grid's sort order (a header click): every row of the parent in that order, the
    // current value's row found again among the first SortedSearchRows; no order opens as Open does.
    void SortingChanged(QObject *ASender);

    TDLQuery *Query() const { return FQuery.get(); }
    TKorrinDBGrid *Grid() const { return FGrid; }
    QAbstractButton *OKButton() const { return FOKButton; }
    QAbstractButton *CancelButton() const { return FCancelButton; }

private:
    void BuildControls();

    std::unique_ptr<TDLQuery> FQuery;
    TDataSource *FSource = nullptr;
    TKorrinDBGrid *FGrid = nullptr;
    QAbstractButton *FOKButton = nullptr;
    QAbstractButton *FCancelButton = nullptr;
    QString FColumnName;
    QPointer<TDLSQLiteDatabase> FDatabase;
    QString FSchema;
    QString FTable;
};
