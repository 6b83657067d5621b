// SPDX-License-Identifier: GPL-3.0-or-later
// TSQLiteDBGrid, the data grid of the Data tab and of the SQL tab's results:
// the program's data grid with the cell alignment of the settings, an edit
// button on the current row's editable cells that opens the cell editor of the
// column's kind, and the lookup of a single-column foreign key's value in its
// parent table when the rows come from one table.
#pragma once

#include "ui/grid/Korrin.DBGrid.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TDLSQLDataSet;

// One foreign key of the grid's table; the parent is in the child's schema, as SQLite resolves it.
struct TForeignKeyData {
    QStringList ChildColumns;
    QString ParentTable;
    QStringList ParentColumns;
};

// Owned by its parent widget; main thread.
class TSQLiteDBGrid : public TKorrinDBGrid {
    Q_OBJECT
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(TKorrinHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(TKorrinVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)

public:
    enum class TKorrinHorzAlignment { taLeftJustify, taRightJustify, taCenter, taDefault };
    Q_ENUM(TKorrinHorzAlignment)
    enum class TKorrinVertAlignment { taTopJustify, taBottomJustify, taVCenter, taVDefault };
    Q_ENUM(TKorrinVertAlignment)
    // What the edit button of a cell opens.
    enum class TCellEditKind { ckNone, ckForeignKey, ckText, ckJson, ckNumber, ckImage, ckHex };

    explicit TSQLiteDBGrid(QWidget *AOwner = nullptr);

    bool ShowEditButtons() const { return FShowEditButtons; }
    void SetShowEditButtons(bool AValue);
    TKorrinHorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(TKorrinHorzAlignment AValue);
    TKorrinVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TKorrinVertAlignment AValue);

    // Whether AField's cells have an editor: an editable dataset and a text, BLOB,
    // numeric or single-column foreign-key field; on a read-only grid a text
    // field, shown read-only. Without ARead the foreign keys count only once
    // read (painting runs no statement).
    bool HasCellEditor(TField *AField, bool ARead = true);
    // The editor the button opens on the current row's value; a BLOB's whole value
    // is read first. AJsonStorage receives the JSON editor's storage kind.
    TCellEditKind EditKindOf(TField *AField, int &AJsonStorage);
    // Opens that editor (the button's click); a read-only grid's text opens read-only. Errors reach the caller.
    void EditField(TField *AField);
    // The foreign keys of the grid's table, read on first need after each layout change.
    const std::vector<TForeignKeyData> &ForeignKeys();
    // The foreign key whose only child column is AField's source column; nullptr when none. The
    // source column is the one the dataset writes the field to, and, where the library reports
    // column origins, the one its statement reads the field from.
    const TForeignKeyData *SingleColumnForeignKey(TField *AField, bool ARead = true);
    // The schema and name of the one table the grid's rows come from; false when not exactly one.
    bool SourceTable(QString &ASchema, QString &ATable) const;
    // A right click opens the main window's data popup menu (the editors, Set
    // Cells, random data, Find...), whose commands follow the grid as the
    // current one; nothing without a main window.
    void UseMainDataPopupMenu();

protected:
    void DataLayoutChanged() override;
    void InitView() override;
    bool NeedsEditButton(int AColumn) override;
    bool HasEditButton(int AColumn) override;
    void EditButtonClicked(TField *AField) override;
    Qt::Alignment CellAlignment(TField *AField) override;

private:
    TDLSQLDataSet *SQLDataSet() const;
    void LoadForeignKeys();
    void LookupForeignKey(TField *AField, const TForeignKeyData &AKey);

    bool FShowEditButtons = false;
    TKorrinHorzAlignment FHorzAlignment = TKorrinHorzAlignment::taDefault;
    TKorrinVertAlignment FVertAlignment = TKorrinVertAlignment::taVDefault;
    bool FForeignKeysInitialized = false;
    std::vector<TForeignKeyData> FForeignKeys;
    // By result column: the column of the source table it reads, empty for any other; none
    // when the library reports no column origins.
    std::optional<QStringList> FColumnOrigins;
};
