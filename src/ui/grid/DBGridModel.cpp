// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridModel.h"

#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridFormatRules.h"
#include "ui/grid/DBGridLinks.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/MainThreadBusy.h"
#include "system/Utf8Bytes.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

namespace {

bool IsBlobType(TFieldType AType)
{
    // Memo fields are text, though the framework counts them as blobs.
    return AType == TFieldType::ftBlob || AType == TFieldType::ftGraphic || AType == TFieldType::ftBytes ||
           AType == TFieldType::ftVarBytes || AType == TFieldType::ftTypedBinary || AType == TFieldType::ftOraBlob;
}

bool IsTextType(TFieldType AType)
{
    return AType == TFieldType::ftString || AType == TFieldType::ftWideString || AType == TFieldType::ftMemo ||
           AType == TFieldType::ftWideMemo || AType == TFieldType::ftFmtMemo || AType == TFieldType::ftFixedChar ||
           AType == TFieldType::ftFixedWideChar;
}

// A BLOB stored in a column of another type (SQLite keeps whatever it is given).
bool HoldsBinaryValue(TDLRecData *ARow, TField *AField)
{
    const auto *row = dynamic_cast<TDLSQLiteRecData *>(ARow);
    if (!row || AField->FieldKind() != TFieldKind::fkData || GridCells::IsBlobLikeType(AField->DataType())) {
        return false;
    }
    try {
        return row->GetHasData(AField) && row->GetStorageClass(AField) == SQLiteStorageClass::scBlob;
    } catch (...) {
        // A field the row keeps no value for.
        return false;
    }
}

// Marks the picture a BLOB cell holds; only values up to the data layer's BLOB size are examined.
void NotePicture(TDLRecData *ARow, TField *AField, TGridCell &ACell)
{
    if (!ARow || (AField->DataType() != TFieldType::ftBlob && AField->DataType() != TFieldType::ftGraphic)) {
        return;
    }
    QByteArray bytes;
    try {
        bytes = ARow->GetRawData(AField);
    } catch (...) {
        // A field the row keeps no value for shows as any BLOB.
        return;
    }
    qint64 offset = 0;
    const TImageFormat format = GridCells::PictureFormat(bytes, SQLiteDatabase::MaxBlobSize(), offset);
    if (format != TImageFormat::ifUnknown) {
        ACell.Picture = std::uint8_t(format);
        ACell.PictureOffset = std::uint8_t(offset);
        ACell.PictureKey = std::uint64_t(qHash(bytes)) ^ (std::uint64_t(bytes.size()) << 40) ^ std::uint64_t(format);
    }
}

} // namespace

// What cells are drawn in: values in the text colour on their row's ground; a
// value stored against its column's type on a mark of the selection's hue that
// no row colour takes, its text still the text colour; NULL and BLOB stand-ins
// muted, yet at 4.5:1 against whatever ground they stand on.
struct TGridColors {
    qint64 PaletteKey = 0;
    QColor Base;
    QColor Text;
    QColor Mark;
    QColor MarkText;
    // Stand-in colours by their ground, made as grounds turn up.
    std::vector<std::pair<QRgb, QColor>> PlaceHolders;

    QColor PlaceHolder(const QColor &AGround)
    {
        const QRgb ground = AGround.rgb();
        for (const auto &[rgb, color] : PlaceHolders) {
            if (rgb == ground) {
                return color;
            }
        }
        const QColor color = ColorTools::WithContrast(ColorTools::Mix(Text, AGround, 55), AGround, 4.5);
        PlaceHolders.emplace_back(ground, color);
        return color;
    }
};

TKorrinGridModel::TKorrinGridModel(QObject *AParent) : QAbstractTableModel(AParent) {}

TGridColors &TKorrinGridModel::Colors() const
{
    const QPalette palette = QApplication::palette();
    if (!FColors || FColors->PaletteKey != palette.cacheKey()) {
        FColors = std::make_unique<TGridColors>();
        FColors->PaletteKey = palette.cacheKey();
        FColors->Base = palette.color(QPalette::Active, QPalette::Base);
        FColors->Text = palette.color(QPalette::Active, QPalette::Text);
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        // Apart from the base and from the alternate rows' colours.
        for (int percent = 35; percent <= 65; percent += 10) {
            FColors->Mark = ColorTools::Mix(highlight, FColors->Base, percent);
            bool apart = ColorTools::ContrastRatio(FColors->Mark, FColors->Base) >= 1.2;
            for (const QColor &row : {FOptions.OddRowColor, FOptions.EvenRowColor}) {
                apart = apart && (!row.isValid() || ColorTools::ContrastRatio(FColors->Mark, row) >= 1.15);
            }
            if (apart) {
                break;
            }
        }
        FColors->MarkText = ColorTools::WithContrast(FColors->Text, FColors->Mark, 4.5);
    }
    return *FColors;
}

TKorrinGridModel::~TKorrinGridModel()
{
    QObject::disconnect(FCountConnection);
}

TDLDataSet *TKorrinGridModel::GridDataSet() const
{
    return qobject_cast<TDLDataSet *>(DataSet());
}

TField *TKorrinGridModel::ColumnField(int AColumn) const
{
    return !FColumnsGone && AColumn >= 0 && AColumn < int(FColumns.size()) ? FColumns[std::size_t(AColumn)] : nullptr;
}

int TKorrinGridModel::ColumnOfField(const TField *AField) const
{
    const auto it = std::find(FColumns.begin(), FColumns.end(), AField);
    return it == FColumns.end() ? -1 : int(it - FColumns.begin());
}

void TKorrinGridModel::ConnectDataSet()
{
    TDLDataSet *dataSet = Active() ? GridDataSet() : nullptr;
    if (dataSet == FConnected) {
        return;
    }
    QObject::disconnect(FCountConnection);
    FConnected = dataSet;
    if (dataSet) {
        // Queued: the count may move while a row is being read for the view.
        FCountConnection = connect(
            dataSet, &TDLDataSet::RowCountChanged, this,
            [this] {
                if (!FIgnoreEvents && Active()) {
                    RefreshCount();
                }
            },
            Qt::QueuedConnection);
    }
}

void TKorrinGridModel::Reset()
{
    if (OnResetting) {
        OnResetting(true);
    }
    const auto resetDone = qScopeGuard([notice = OnResetting] {
        if (notice) {
            notice(false);
        }
    });
    ++FResetCount;
    ++FGeneration;
    // A new load of the dataset: its first unreadable row is reported again.
    FLoadErrorReported = false;
    FQueuedFirst = FQueuedLast = -1;
    beginResetModel();
    ConnectDataSet();
    FColumns.clear();
    for (const QMetaObject::Connection &watch : FColumnWatches) {
        disconnect(watch);
    }
    FColumnWatches.clear();
    FColumnsGone = false;
    TDLDataSet *dataSet = Active() ? GridDataSet() : nullptr;
    if (dataSet) {
        for (int i = 0; i < dataSet->Fields().Count(); ++i) {
            TField *field = dataSet->Fields()[i];
            if (field->Visible()) {
                FColumns.push_back(field);
                FColumnWatches.push_back(connect(field, &QObject::destroyed, this, [this] { FColumnsGone = true; }));
            }
        }
    }
    ReadCounts(dataSet);
    FRowCount = std::min(BufferRows, FTotal);
    FOffset = std::clamp(FOffset, 0, FTotal - FRowCount);
    FCells.assign(std::size_t(FRowCount), {});
    FLoaded.assign(std::size_t(FRowCount), false);
    endResetModel();
    if (OnColumnsChanged) {
        OnColumnsChanged();
    }
    if (OnCountChanged) {
        OnCountChanged();
    }
}

void TKorrinGridModel::ReadCounts(TDLDataSet *ADataSet)
{
    FInsertAt = ADataSet ? ADataSet->InsertedRow() : -1;
    FTotal = (ADataSet ? ADataSet->RowCount() : 0) + (FInsertAt >= 0 ? 1 : 0);
}

bool TKorrinGridModel::IsPendingRow(TDLDataSet &ADataSet, int ARow) const
{
    if (IsInsertedRow(ARow)) {
        return true;
    }
    const int edited = ADataSet.EditedRow();
    return edited >= 0 && edited == DataSetRow(FOffset + ARow);
}

void TKorrinGridModel::RefreshCount()
{
    TDLDataSet *dataSet = Active() ? GridDataSet() : nullptr;
    ReadCounts(dataSet);
    const int rows = std::min(BufferRows, FTotal);
    if (rows > FRowCount) {
        beginInsertRows(QModelIndex(), FRowCount, rows - 1);
        FRowCount = rows;
        FCells.resize(std::size_t(rows));
        FLoaded.resize(std::size_t(rows), false);
        endInsertRows();
    } else if (rows < FRowCount) {
        beginRemoveRows(QModelIndex(), rows, FRowCount - 1);
        FRowCount = rows;
        FCells.resize(std::size_t(rows));
        FLoaded.resize(std::size_t(rows));
        endRemoveRows();
    }
    FOffset = std::clamp(FOffset, 0, FTotal - FRowCount);
    Invalidate();
    if (OnCountChanged) {
        OnCountChanged();
    }
}

void TKorrinGridModel::SetOffset(int AOffset)
{
    const int offset = std::clamp(AOffset, 0, std::max(0, FTotal - FRowCount));
    if (offset == FOffset) {
        return;
    }
    FOffset = offset;
    Invalidate();
    if (FRowCount > 0) {
        emit headerDataChanged(Qt::Vertical, 0, FRowCount - 1);
    }
}

void TKorrinGridModel::Invalidate()
{
    ++FGeneration;
    // Rows queued for loading stood for the rows before; paints ask again for the new ones.
    FQueuedFirst = FQueuedLast = -1;
    FColors.reset();
    std::fill(FLoaded.begin(), FLoaded.end(), false);
    EmitAllChanged();
}

void TKorrinGridModel::EmitAllChanged()
{
    if (FRowCount > 0 && !FColumns.empty()) {
        emit dataChanged(index(0, 0), index(FRowCount - 1, int(FColumns.size()) - 1));
    }
}

const std::vector<TGridCell> &TKorrinGridModel::Row(int ARow) const
{
    if (FColumnsGone) {
        FStandIn.assign(FColumns.size(), {});
        return FStandIn;
    }
    std::vector<TGridCell> &cells = FCells[std::size_t(ARow)];
    if (FLoaded[std::size_t(ARow)]) {
        return cells;
    }
    TDLDataSet *dataSet = GridDataSet();
    // Neither a paint nor a read that comes while the dataset loads other rows (from
    // the events that load lets through) loads a row: the dataset cannot give it
    // then. The row is queued for one load after the paint and the running work.
    auto *holder = dynamic_cast<IDLCursorHolder *>(dataSet);
    const bool loading = holder && holder->IsLoading();
    if (dataSet && (TMainThreadBusy::Instance().Painting() || loading) && !IsInsertedRow(ARow) &&
        !dataSet->RowLoaded(DataSetRow(FOffset + ARow))) {
        QueueLoad(ARow);
        cells.assign(FColumns.size(), {});
        for (TGridCell &cell : cells) {
            cell.Flags = TGridCell::cfPending;
        }
        return cells;
    }
    const std::size_t columns = FColumns.size();
    const std::uint64_t generation = FGeneration;
    std::vector<TGridCell> read;
    LoadRow(ARow, read);
    if (generation != FGeneration) {
        // The buffer changed while the row was read: it is read again when next asked for.
        if (FStandIn.size() < columns) {
            FStandIn.resize(columns);
        }
        return FStandIn;
    }
    FCells[std::size_t(ARow)] = std::move(read);
    FLoaded[std::size_t(ARow)] = true;
    return FCells[std::size_t(ARow)];
}

void TKorrinGridModel::QueueLoad(int ARow) const
{
    FQueuedFirst = FQueuedFirst < 0 ? ARow : std::min(FQueuedFirst, ARow);
    FQueuedLast = std::max(FQueuedLast, ARow);
    if (FLoadQueued) {
        return;
    }
    FLoadQueued = true;
    // After the paint, and after a statement that is running now.
    QPointer<TKorrinGridModel> self(const_cast<TKorrinGridModel *>(this));
    TMainThreadBusy::Instance().Defer([self] {
        if (self) {
            self->LoadQueuedRows();
        }
    });
}

void TKorrinGridModel::LoadQueuedRows()
{
    FLoadQueued = false;
    const int first = std::max(FQueuedFirst, 0);
    const int last = std::min(FQueuedLast, FRowCount - 1);
    FQueuedFirst = FQueuedLast = -1;
    const std::uint64_t generation = FGeneration;
    int loadedFirst = -1;
    int loadedLast = -1;
    for (int row = first; row <= last && generation == FGeneration; ++row) {
        if (FLoaded[std::size_t(row)]) {
            continue;
        }
        std::vector<TGridCell> read;
        LoadRow(row, read);
        if (generation != FGeneration) {
            break;
        }
        FCells[std::size_t(row)] = std::move(read);
        FLoaded[std::size_t(row)] = true;
        loadedFirst = loadedFirst < 0 ? row : loadedFirst;
        loadedLast = row;
    }
    if (loadedFirst >= 0 && !FColumns.empty()) {
        emit dataChanged(index(loadedFirst, 0), index(loadedLast, int(FColumns.size()) - 1));
    }
}

void TKorrinGridModel::ReportLoadError(const QString &AText) const
{
    if (FLoadErrorReported || !OnLoadError) {
        return;
    }
    FLoadErrorReported = true;
    // A message box from inside a paint would paint again under it.
    QPointer<const TKorrinGridModel> self(this);
    TMainThreadBusy::Instance().Defer([self, AText] {
        if (self && self->OnLoadError) {
            self->OnLoadError(AText);
        }
    });
}

void TKorrinGridModel::LoadRow(int ARow, std::vector<TGridCell> &ACells) const
{
    ACells.assign(FColumns.size(), {});
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet) {
        return;
    }
    const int row = DataSetRow(FOffset + ARow);
    ++FRowsRead;
    TDLRecData *rec = nullptr;
    // The row of an unposted edit or insert shows its values, as its fields read them.
    const bool pending = IsPendingRow(*dataSet, ARow);
    try {
        rec = pending ? dataSet->GetActiveRecData() : dataSet->RowRecData(row);
    } catch (const std::exception &error) {
        for (TGridCell &cell : ACells) {
            cell.Flags = TGridCell::cfUnreadable;
        }
        ReportLoadError(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        for (TGridCell &cell : ACells) {
            cell.Flags = TGridCell::cfUnreadable;
        }
        ReportLoadError(QStringLiteral("The row cannot be read"));
        return;
    }
    if (!rec) {
        return;
    }
    // Display handlers are the field's own code: a failure shows what was read.
    try {
        // One visit of the row for all its cells: each value is tested and turned into text once.
        const auto readCells = [&] {
            QString text;
            for (std::size_t i = 0; i < FColumns.size(); ++i) {
                TField *field = FColumns[i];
                TGridCell &cell = ACells[i];
                if (field->IsNull()) {
                    cell.Flags = TGridCell::cfNull;
                    cell.WholeText = !pending;
                    continue;
                }
                // What is stored shows when it does not fit the column's type.
                const bool suspicious = dataSet->SuspiciousValueAsText(field, text);
                bool preview = false;
                if (HoldsBinaryValue(rec, field)) {
                    cell.Flags = TGridCell::cfBinary | (suspicious ? TGridCell::cfSuspicious : 0);
                    cell.Text = QStringLiteral("(blob)");
                    continue;
                }
                if (suspicious) {
                    cell.Flags = TGridCell::cfSuspicious;
                } else if (IsBlobType(field->DataType())) {
                    cell.Flags = TGridCell::cfBlob;
                    if (FOptions.BlobText && FOptions.BlobText(field, cell.Text)) {
                        cell.Flags |= TGridCell::cfOwnerText;
                    } else {
                        cell.Text = QStringLiteral("(blob)");
                        if (FOptions.ShowImages) {
                            NotePicture(rec, field, cell);
                        }
                    }
                    continue;
                } else {
                    // A long value left out of the row shows the start it holds, marked as cut.
                    const TDLDataSet::TPreviewScope previews(*dataSet);
                    text = field->DisplayText();
                    preview = !dataSet->HasFullData(field);
                }
                const bool keptBytes = Utf8Bytes::HasKeptBytes(text);
                if (keptBytes) {
                    // Stored bytes that are no valid UTF-8: marked, the value itself keeps them.
                    cell.Flags |= TGridCell::cfSuspicious;
                    text = Utf8Bytes::Shown(text);
                }
                if (FOptions.ShowHyperlinks && IsTextType(field->DataType()) &&
                    GridLinks::Classify(text).Kind != GridLinks::TLinkKind::lkNone) {
                    cell.Flags |= TGridCell::cfLink;
                }
                cell.Text = GridCells::DisplayCut(text, FOptions.MaxDisplayTextLength);
                if (preview && !cell.Text.endsWith(QLatin1String(GridCells::CutMark))) {
                    cell.Text += QLatin1String(GridCells::CutMark);
                }
                // An unposted edit's values are not the row's; replaced bytes are not the value's.
                cell.WholeText = !pending && !keptBytes && cell.Text == text;
            }
        };
        if (pending) {
            readCells();
        } else {
            dataSet->ReadAtRow(row, readCells);
        }
    } catch (...) {
    }
}

bool TKorrinGridModel::SizingText(int ARow, int AColumn, bool AReadRow, QString &AText) const
{
    if (FColumnsGone || ARow < 0 || ARow >= FRowCount || AColumn < 0 || AColumn >= int(FColumns.size()) ||
        (!AReadRow && !FLoaded[std::size_t(ARow)])) {
        return false;
    }
    const TGridCell &cell = Row(ARow)[std::size_t(AColumn)];
    if (!cell.WholeText || (cell.Flags & (TGridCell::cfUnreadable | TGridCell::cfPending))) {
        return false;
    }
    AText = DisplayText(cell);
    return true;
}

int TKorrinGridModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FRowCount;
}

int TKorrinGridModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : int(FColumns.size());
}

QString TKorrinGridModel::DisplayText(const TGridCell &ACell) const
{
    if (ACell.Flags & TGridCell::cfUnreadable) {
        return QStringLiteral("(unreadable)");
    }
    if (ACell.Flags & TGridCell::cfNull) {
        return FOptions.ShowNullValues ? QStringLiteral("(null)") : QString();
    }
    return ACell.Text;
}

const TFormatRule *TKorrinGridModel::MatchingRule(const TGridCell &ACell, TField *AField) const
{
    // No value to match in a row not read.
    if (!FRules || (ACell.Flags & (TGridCell::cfUnreadable | TGridCell::cfPending))) {
        return nullptr;
    }
    return FRules->Match(AField->FieldName(), ACell.Flags & TGridCell::cfNull, ACell.Text);
}

QColor TKorrinGridModel::Background(const TGridCell &ACell, const TFormatRule *ARule, int ARow) const
{
    if (ARule && ARule->Background.isValid()) {
        return ARule->Background;
    }
    if (((ACell.Flags & TGridCell::cfSuspicious) && FOptions.HighlightSuspiciousValues) ||
        (ACell.Flags & TGridCell::cfUnreadable)) {
        return Colors().Mark;
    }
    if (FOptions.AlternateRowColor) {
        return (FOffset + ARow) % 2 ? FOptions.OddRowColor : FOptions.EvenRowColor;
    }
    return {};
}

QColor TKorrinGridModel::Foreground(const TGridCell &ACell, const TFormatRule *ARule, const QColor &ABackground) const
{
    if (ARule && ARule->Foreground.isValid()) {
        return ARule->Foreground;
    }
    // The owner's text for a BLOB is a value of its own.
    const bool standIn = (ACell.Flags & (TGridCell::cfNull | TGridCell::cfBinary | TGridCell::cfUnreadable)) ||
                         ((ACell.Flags & TGridCell::cfBlob) && !(ACell.Flags & TGridCell::cfOwnerText));
    TGridColors &colors = Colors();
    if (standIn) {
        return colors.PlaceHolder(ABackground.isValid() ? ABackground : colors.Base);
    }
    if ((ACell.Flags & TGridCell::cfSuspicious) && FOptions.HighlightSuspiciousValues) {
        return colors.MarkText;
    }
    if (ABackground.isValid() && ColorTools::ContrastRatio(colors.Text, ABackground) < 4.5) {
        return ColorTools::WithContrast(colors.Text, ABackground, 4.5);
    }
    return {};
}

Qt::Alignment TKorrinGridModel::Alignment(TField *AField) const
{
    if (FOptions.CellAlignment) {
        return FOptions.CellAlignment(AField);
    }
    return FieldTypes::IsNumericFieldType(AField->DataType()) ? Qt::AlignRight | Qt::AlignVCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter;
}

bool TKorrinGridModel::EditButton(const TGridCell &ACell, int AColumn) const
{
    // A row not read (yet) has no value to edit.
    return !(ACell.Flags & (TGridCell::cfUnreadable | TGridCell::cfPending)) && FOptions.HasEditButton &&
           FOptions.HasEditButton(AColumn);
}

GridCells::TCellEditor TKorrinGridModel::Editor(const TGridCell &ACell, TField *AField, int AColumn) const
{
    // A row not read (yet) shows its text only: no check box, picture or link of a value it does not have.
    if (ACell.Flags & (TGridCell::cfUnreadable | TGridCell::cfPending)) {
        return GridCells::TCellEditor::ceReadOnlyText;
    }
    GridCells::TCellFacts facts;
    facts.Type = AField->DataType();
    facts.Required = AField->Required();
    facts.Null = ACell.Flags & TGridCell::cfNull;
    facts.Binary = ACell.Flags & TGridCell::cfBinary;
    facts.Suspicious = ACell.Flags & TGridCell::cfSuspicious;
    facts.OwnerText = ACell.Flags & TGridCell::cfOwnerText;
    facts.Picture = TImageFormat(ACell.Picture);
    facts.Link = ACell.Flags & TGridCell::cfLink;
    facts.EditButton = FOptions.NeedsEditButton && FOptions.NeedsEditButton(AColumn);
    return GridCells::ChooseEditor(facts);
}

TGridCellLook TKorrinGridModel::CellLook(const QModelIndex &AIndex) const
{
    TGridCellLook look;
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid)) {
        return look;
    }
    if (FColumnsGone) {
        return look;
    }
    const TGridCell &cell = Row(AIndex.row())[std::size_t(AIndex.column())];
    // Reading the row may have run the loop, and a reset with it.
    if (FColumnsGone || AIndex.column() >= int(FColumns.size())) {
        return look;
    }
    TField *field = FColumns[std::size_t(AIndex.column())];
    look.Text = DisplayText(cell);
    const TFormatRule *rule = MatchingRule(cell, field);
    look.Background = Background(cell, rule, AIndex.row());
    look.Foreground = Foreground(cell, rule, look.Background);
    look.Alignment = Alignment(field);
    look.Editor = Editor(cell, field, AIndex.column());
    look.EditButton = EditButton(cell, AIndex.column());
    return look;
}

QVariant TKorrinGridModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (FColumnsGone || !checkIndex(AIndex, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    TField *field = FColumns[std::size_t(AIndex.column())];
    auto optional = [](const QColor &AColor) { return AColor.isValid() ? QVariant(AColor) : QVariant(); };
    switch (ARole) {
    case Qt::DisplayRole:
        return DisplayText(Row(AIndex.row())[std::size_t(AIndex.column())]);
    case Qt::EditRole: {
        const TGridCell &cell = Row(AIndex.row())[std::size_t(AIndex.column())];
        if (cell.Flags & TGridCell::cfNull) {
            return QString();
        }
        // The editor needs the whole value, never the cut display text or a preview:
        // what it gives back is stored. A value that cannot be read whole gives none.
        TDLDataSet *dataSet = GridDataSet();
        if (!dataSet) {
            return {};
        }
        QString text;
        try {
            const bool pending = IsPendingRow(*dataSet, AIndex.row());
            const int row = DataSetRow(FOffset + AIndex.row());
            if (cell.Flags & TGridCell::cfSuspicious) {
                // What is stored, not the field's reading of it: an untouched editor must give the value back.
                if (pending) {
                    return dataSet->SuspiciousValueAsText(field, text) ? text : field->DisplayText();
                }
                if (dataSet->RowDisplayValue(row, field, text)) {
                    return text;
                }
            } else if (pending || (dataSet->State() == TDataSetState::dsBrowse && dataSet->RecNo() == row + 1)) {
                return field->Text();
            } else if (dataSet->ReadAtRow(row, [&] { text = field->Text(); })) {
                return text;
            }
        } catch (...) {
        }
        return {};
    }
    case Qt::ForegroundRole: {
        const TGridCell &cell = Row(AIndex.row())[std::size_t(AIndex.column())];
        const TFormatRule *rule = MatchingRule(cell, field);
        return optional(Foreground(cell, rule, Background(cell, rule, AIndex.row())));
    }
    case Qt::BackgroundRole: {
        const TGridCell &cell = Row(AIndex.row())[std::size_t(AIndex.column())];
        return optional(Background(cell, MatchingRule(cell, field), AIndex.row()));
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Alignment(field));
    default:
        return CellData(AIndex, ARole);
    }
}

QVariant TKorrinGridModel::CellData(const QModelIndex &AIndex, int ARole) const
{
    if (FColumnsGone || ARole < GridCells::crEditor || ARole > GridCells::crEditButton) {
        return {};
    }
    TField *field = FColumns[std::size_t(AIndex.column())];
    const TGridCell &cell = Row(AIndex.row())[std::size_t(AIndex.column())];
    switch (ARole) {
    case GridCells::crEditor:
        return int(Editor(cell, field, AIndex.column()));
    case GridCells::crEditButton:
        return EditButton(cell, AIndex.column());
    case GridCells::crPictureKey:
        return qulonglong(cell.PictureKey);
    case GridCells::crPictureFormat:
        return int(cell.Picture);
    case GridCells::crPictureBytes: {
        TDLDataSet *dataSet = GridDataSet();
        try {
            TDLRecData *row = !dataSet || !cell.Picture ? nullptr
                              : IsPendingRow(*dataSet, AIndex.row())
                                  ? dataSet->GetActiveRecData()
                                  : dataSet->RowRecData(DataSetRow(FOffset + AIndex.row()));
            return row ? row->GetRawData(field).mid(cell.PictureOffset) : QByteArray();
        } catch (...) {
            return QByteArray();
        }
    }
    case GridCells::crLinkText: {
        QString text;
        TDLDataSet *dataSet = GridDataSet();
        if ((cell.Flags & TGridCell::cfLink) && dataSet) {
            try {
                if (IsPendingRow(*dataSet, AIndex.row())) {
                    text = field->DisplayText();
                } else {
                    dataSet->RowDisplayValue(DataSetRow(FOffset + AIndex.row()), field, text);
                }
            } catch (...) {
                text.clear();
            }
        }
        return text;
    }
    default:
        return {};
    }
}

QVariant TKorrinGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (ARole != Qt::DisplayRole) {
        return {};
    }
    if (AOrientation == Qt::Horizontal) {
        TField *field = ColumnField(ASection);
        return field ? field->DisplayName() : QVariant();
    }
    // The row indicator carries no text.
    return QString();
}

Qt::ItemFlags TKorrinGridModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    TDLDataSet *dataSet = GridDataSet();
    TField *field = ColumnField(AIndex.column());
    // A row that could not be read is not edited: nothing of it was shown.
    bool unreadable = false;
    if (AIndex.row() < FRowCount && FLoaded[std::size_t(AIndex.row())]) {
        const std::vector<TGridCell> &cells = FCells[std::size_t(AIndex.row())];
        unreadable = AIndex.column() < int(cells.size()) &&
                     (cells[std::size_t(AIndex.column())].Flags & TGridCell::cfUnreadable);
    }
    if (!FOptions.ReadOnly && dataSet && dataSet->CanModify() && field && !field->ReadOnly() &&
        field->FieldKind() == TFieldKind::fkData && !IsBlobType(field->DataType()) && !unreadable) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

bool TKorrinGridModel::MoveToRow(int ARow)
{
    TDLDataSet *dataSet = GridDataSet();
    // The row being inserted or edited is where the dataset stands: a move would post it first.
    if (IsPendingRow(*dataSet, ARow)) {
        return true;
    }
    const int recNo = DataSetRow(FOffset + ARow) + 1;
    if (dataSet->RecNo() != recNo) {
        dataSet->SetRecNo(recNo);
    }
    return dataSet->State() == TDataSetState::dsBrowse && dataSet->RecNo() == recNo;
}

bool TKorrinGridModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (ARole != Qt::EditRole || !(flags(AIndex) & Qt::ItemIsEditable)) {
        return false;
    }
    // An editor closed without a change writes nothing.
    if (AValue.toString() == data(AIndex, Qt::EditRole).toString()) {
        return true;
    }
    TDLDataSet *dataSet = GridDataSet();
    TField *field = ColumnField(AIndex.column());
    // The row being inserted takes the value and stays in insert state: it is posted as a
    // whole when the user leaves it or posts it (its other cells may still be required).
    const bool inserting = IsInsertedRow(AIndex.row());
    const bool post = !inserting && !FHoldEdits;
    bool startedEdit = false;
    try {
        if (!MoveToRow(AIndex.row())) {
            return false;
        }
        if (!inserting) {
            // A value that cannot be read whole is not replaced: no editor could have shown it.
            dataSet->ReadWholeValue(field);
            startedEdit = dataSet->State() == TDataSetState::dsBrowse;
            dataSet->Edit();
        }
        field->SetText(AValue.toString());
        if (post) {
            dataSet->Post();
        }
    } catch (const std::exception &e) {
        // A value the row took stays in it, unposted, for the user to post again or cancel;
        // an edit this call began that took nothing is dropped.
        if (startedEdit && dataSet->State() == TDataSetState::dsEdit && !dataSet->Modified()) {
            try {
                dataSet->Cancel();
            } catch (...) {
            }
        }
        if (OnEditError) {
            OnEditError(QString::fromUtf8(e.what()));
        }
        return false;
    }
    return true;
}

void TKorrinGridModel::ActiveChanged()
{
    if (!FIgnoreEvents) {
        FOffset = 0;
        Reset();
    }
}

void TKorrinGridModel::LayoutChanged()
{
    if (!FIgnoreEvents) {
        Reset();
    }
}

void TKorrinGridModel::DataSetChanged()
{
    if (FIgnoreEvents) {
        return;
    }
    RefreshCount();
    if (OnCurrentChanged) {
        OnCurrentChanged();
    }
}

void TKorrinGridModel::DataSetScrolled(int ADistance)
{
    (void)ADistance;
    if (!FIgnoreEvents && OnCurrentChanged) {
        OnCurrentChanged();
    }
}

void TKorrinGridModel::RecordChanged(TField *AField)
{
    (void)AField;
    if (FIgnoreEvents) {
        return;
    }
    TDLDataSet *dataSet = GridDataSet();
    // The record number is 0 while an edit or insert is pending.
    const int edited = dataSet ? dataSet->EditedRow() : -1;
    const int gridRow = !dataSet         ? -1
                        : FInsertAt >= 0 ? FInsertAt
                        : edited >= 0    ? GridRow(edited)
                                         : GridRow(dataSet->RecNo() - 1);
    const int row = gridRow < 0 ? -1 : gridRow - FOffset;
    if (row >= 0 && row < FRowCount) {
        FLoaded[std::size_t(row)] = false;
        if (!FColumns.empty()) {
            emit dataChanged(index(row, 0), index(row, int(FColumns.size()) - 1));
        }
    }
}
