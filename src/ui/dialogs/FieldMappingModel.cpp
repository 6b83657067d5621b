// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/FieldMappingModel.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"

#include <algorithm>

// Holds one row per destination field together with the source field chosen for it, where an empty
// source means the row is not mapped. SetFields has to come first: it builds the rows and the pick
// list that later choices are checked against. Choices then come from a view through setData, from
// SetSourceField, or for all rows at once from Auto and ClearAll, and Result reads out the mapped
// pairs.
TFieldMappingModel::TFieldMappingModel(QObject *AParent) : QAbstractTableModel(AParent) {}

void TFieldMappingModel::SetFields(const QStringList &ASourceFields, const QStringList &ADestFields)
{
    beginResetModel();
    FSources = ASourceFields;
    // Only the pick list is sorted; FSources keeps the given order, which decides the match in
    // Auto. Names compare without quotes or case, and the stable sort leaves equal ones in their
    // given order.
    QStringList sorted = ASourceFields;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &A, const QString &B) {
        return UnquoteIdentifier(A).compare(UnquoteIdentifier(B), Qt::CaseInsensitive) < 0;
    });
    // The leading empty entry lets SetSourceField accept an empty name, which is how a single row
    // is unmapped.
    FPickList = QStringList{QString()} + sorted;
    FRows.clear();
    for (const QString &name : ADestFields) {
        FRows.push_back({QString(), name});
    }
    endResetModel();
}

QStringList TFieldMappingModel::DestinationFieldNames(const TDataSet &ADataSet)
{
    QStringList names;
    const TFields &fields = ADataSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TField *field = fields.Field(i);
        // Keeps only fields that can be written to: visible, stored as data and not read-only.
        if (field->Visible() && field->FieldKind() == TFieldKind::fkData && !field->ReadOnly()) {
            names.append(field->FieldName());
        }
    }
    return names;
}

QStringList TFieldMappingModel::FieldNames(const TDataSet &ADataSet)
{
    QStringList names;
    const TFields &fields = ADataSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        names.append(fields.Field(i)->FieldName());
    }
    return names;
}

QString TFieldMappingModel::SourceField(int ARow) const
{
    // An empty answer means either a row out of range or a row without a source.
    return ARow >= 0 && size_t(ARow) < FRows.size() ? FRows[size_t(ARow)].Source : QString();
}

QString TFieldMappingModel::DestinationField(int ARow) const
{
    return ARow >= 0 && size_t(ARow) < FRows.size() ? FRows[size_t(ARow)].Destination : QString();
}

bool TFieldMappingModel::SetSourceField(int ARow, const QString &AName)
{
    // The name must match an entry of the pick list exactly, case included; anything else is
    // refused and the row stays as it was.
    if (ARow < 0 || size_t(ARow) >= FRows.size() || !FPickList.contains(AName)) {
        return false;
    }
    // Choosing the current source again succeeds without a signal.
    if (FRows[size_t(ARow)].Source != AName) {
        FRows[size_t(ARow)].Source = AName;
        const QModelIndex cell = index(ARow, SourceColumn);
        emit dataChanged(cell, cell);
    }
    return true;
}

void TFieldMappingModel::Auto()
{
    // Replaces earlier choices too: a row without a match ends up unmapped. With sources ID and
    // id, in that order, the destination Id gets ID.
    for (TRow &row : FRows) {
        // The first source of that name; its own spelling, so the choice is one of the list.
        const auto found = std::find_if(FSources.cbegin(), FSources.cend(), [&row](const QString &AName) {
            return AName.compare(row.Destination, Qt::CaseInsensitive) == 0;
        });
        row.Source = found != FSources.cend() ? *found : QString();
    }
    SourcesChanged();
}

void TFieldMappingModel::ClearAll()
{
    for (TRow &row : FRows) {
        row.Source.clear();
    }
    SourcesChanged();
}

void TFieldMappingModel::SourcesChanged()
{
    // The rows stay where they are: a view keeps its current row.
    if (!FRows.empty()) {
        emit dataChanged(index(0, SourceColumn), index(int(FRows.size()) - 1, SourceColumn));
    }
}

void TFieldMappingModel::Result(QStringList &ASourceFields, QStringList &ADestFields) const
{
    ASourceFields.clear();
    ADestFields.clear();
    // The two lists run in parallel. If the second of three rows has no source, both lists hold
    // two names, from the first and third rows. One source may appear several times, since nothing
    // ties it to a single row.
    for (const TRow &row : FRows) {
        if (!row.Source.isEmpty()) {
            ASourceFields.append(row.Source);
            ADestFields.append(row.Destination);
        }
    }
}

int TFieldMappingModel::rowCount(const QModelIndex &AParent) const
{
    // A table has no child rows, so a valid parent has to answer 0.
    return AParent.isValid() ? 0 : int(FRows.size());
}

int TFieldMappingModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : 2;
}

QVariant TFieldMappingModel::data(const QModelIndex &AIndex, int ARole) const
{
    // checkIndex rejects an index of another model or beyond the rows, which guards the unchecked
    // access to FRows below. Display and edit roles share one value, so an editor opens with the
    // text shown.
    if (!AIndex.isValid() || !checkIndex(AIndex) || (ARole != Qt::DisplayRole && ARole != Qt::EditRole)) {
        return QVariant();
    }
    const TRow &row = FRows[size_t(AIndex.row())];
    return AIndex.column() == SourceColumn ? row.Source : row.Destination;
}

bool TFieldMappingModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!AIndex.isValid() || !checkIndex(AIndex) || ARole != Qt::EditRole || AIndex.column() != SourceColumn) {
        return false;
    }
    // Returns false for text that is not in the pick list, and the cell keeps its old source.
    return SetSourceField(AIndex.row(), AValue.toString());
}

Qt::ItemFlags TFieldMappingModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid() || !checkIndex(AIndex)) {
        return Qt::NoItemFlags;
    }
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Destination names are fixed by SetFields, so only the source column opens an editor.
    return AIndex.column() == SourceColumn ? flags | Qt::ItemIsEditable : flags;
}

QVariant TFieldMappingModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) {
        // Row headers keep Qt's default, the row number counted from 1.
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    }
    switch (ASection) {
    case SourceColumn:
        return QStringLiteral("Source Field");
    case DestinationColumn:
        return QStringLiteral("Destination Field");
    default:
        return QVariant();
    }
}
