// SPDX-License-Identifier: GPL-3.0-or-later
// The logic of the field-mapping dialog: one row per target field with the pasted
// column chosen for it (or none), the fixed list the choice comes from, Auto
// (equal names) and Clear All, and the pairs the paste takes. A table model the
// dialog's view shows; tested without widgets. Main thread.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class TDataSet;

// Owned by its dialog (or a test).
class TFieldMappingModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { SourceColumn = 0, DestinationColumn = 1 };

    explicit TFieldMappingModel(QObject *AParent = nullptr);

    // The columns one may choose from and the fields to fill, one row each, in order;
    // every choice starts empty.
    void SetFields(const QStringList &ASourceFields, const QStringList &ADestFields);
    // The fields of ADataSet a paste can fill: visible data fields that are not read-only.
    static QStringList DestinationFieldNames(const TDataSet &ADataSet);
    // Every field name of ADataSet, in field order.
    static QStringList FieldNames(const TDataSet &ADataSet);

    // An empty entry, then the source names sorted ignoring case by their unquoted form.
    const QStringList &PickList() const { return FPickList; }
    QString SourceField(int ARow) const;
    QString DestinationField(int ARow) const;
    // A name of the pick list (the empty entry takes the row out); false for any other.
    bool SetSourceField(int ARow, const QString &AName);
    // Each row gets the source column of its field's name (ignoring case), or none.
    void Auto();
    void ClearAll();
    // The rows with a choice, in row order: the i-th source goes into the i-th field.
    void Result(QStringList &ASourceFields, QStringList &ADestFields) const;

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

private:
    struct TRow {
        QString Source;
        QString Destination;
    };

    void SourcesChanged();

    QStringList FSources;
    QStringList FPickList;
    std::vector<TRow> FRows;
};
