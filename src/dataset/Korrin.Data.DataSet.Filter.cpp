// SPDX-License-Identifier: GPL-3.0-or-later
// TDLDataSet: the local filter, its reading of the rows and the numbering of
// the rows it lets through.
#include "dataset/Korrin.Data.DataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Expr.h"
#include "dataset/Korrin.Data.Fields.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <typeinfo>

// ---------------------------------------------------------------------------
// Filtering

bool TDLDataSet::HasLocalFilter() const
{
    // A handler counts as a local filter even when the server evaluates the text; the text alone
    // counts only when the server does not.
    return Filtered() && (OnFilterRecord() || (!Filter().isEmpty() && !ServerFilter()));
}

// Decides on one row in two stages: the filter text first, then the OnFilterRecord handler, which
// is called with the verdict so far, also when the text has already rejected the row.
bool TDLDataSet::FilterRecord(TDLRecData *ARow)
{
    // This test comes before the one for a missing row, so with no filter in force even a null row
    // passes.
    if (!Filtered() || (!OnFilterRecord() && Filter().isEmpty())) {
        return true;
    }
    if (!ARow) {
        return false;
    }
    // The field readers take no row as an argument but ask GetActiveRecData for it, so the row
    // under test has to be put in place for the whole evaluation, the handler's call included.
    TFilterScope scope(*this, ARow);
    bool accept = true;
    if (!Filter().isEmpty() && !ServerFilter()) {
        try {
            // Set when it changes, not for every row.
            if (HasCustomLike() != bool(FExpr->OnCustomLike)) {
                FExpr->OnCustomLike =
                    HasCustomLike() ? TCustomLikeEvent([this](const Variant &AValue, const Variant &APattern,
                                                              bool &AResult) { CustomLike(AValue, APattern, AResult); })
                                    : TCustomLikeEvent();
            }
            FExpr->SetExpression(Filter());
            FExpr->Execute();
            const Variant &value = FExpr->Value();
            // Only a Boolean true accepts the row: a filter that yields a number, a text or Null
            // rejects it. The type is tested first so that no other kind is converted to Boolean.
            accept = value.Type() == TVarType::vtBoolean && value.AsBoolean();
        } catch (...) {
            // Any error of the evaluation, such as a value that does not convert, rejects the row
            // instead of stopping the scan. FilterProblem is where a faulty text gets a message.
            accept = false;
        }
    }
    if (OnFilterRecord()) {
        OnFilterRecord()(this, accept);
    }
    return accept;
}

// Leaves AResult as the caller set it. FilterRecord connects this to the evaluator only while
// HasCustomLike is true.
void TDLDataSet::CustomLike(const Variant &AValue, const Variant &APattern, bool &AResult)
{
    (void)AValue;
    (void)APattern;
    (void)AResult;
}

void TDLDataSet::BeginFilterTest()
{
    // The count goes up only while there is something to filter by, since the && stops before the
    // increment otherwise. Nested tests set FFiltering once, at the step from 0 to 1.
    if (Filtered() && (OnFilterRecord() || !Filter().isEmpty()) && FFilteringCount++ == 0) {
        FFiltering = true;
    }
}

void TDLDataSet::EndFilterTest()
{
    // The flag falls when the outermost test ends. The check against 0 keeps the count from going
    // negative when the matching begin counted nothing.
    if (FFilteringCount > 0 && --FFilteringCount == 0) {
        FFiltering = false;
    }
}

namespace {

// The field name a filter identifier stands for: brackets taken off, or double
// quotes with the doubled quotes inside them undoubled.
QString FilterFieldName(const QString &AName)
{
    // The length test matters for the quotes below as well: a lone quote both starts and ends with
    // a quote, and is left as it is.
    if (AName.size() >= 2 && AName.startsWith(u'[') && AName.endsWith(u']')) {
        return AName.mid(1, AName.size() - 2);
    }
    if (AName.size() >= 2 && AName.startsWith(u'"') && AName.endsWith(u'"')) {
        // The outer quotes go first, then the doubled ones inside: "a""b" in quotes stands for the
        // name a"b.
        return AName.mid(1, AName.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return AName;
}

} // namespace

Variant TDLDataSet::GetFilterIdentifier(const QString &AName)
{
    const QString name = FilterFieldName(AName);
    if (name.isEmpty()) {
        return Variant::Null();
    }
    return FieldByName(name)->AsVariant();
}

// Gives the field's position in Fields(), the same numbering that ReadFilterNumber and
// ReadFilterField take as AIndex, or -1 when there is no such field.
int TDLDataSet::ResolveFilterIdentifier(const QString &AName) const
{
    const QString name = FilterFieldName(AName);
    // An empty or unknown name keeps its answer per row (null, or the error that rejects the row).
    const TField *field = name.isEmpty() ? nullptr : FindField(name);
    return field ? Fields().IndexOf(field) : -1;
}

// Checks the filter text without reading a row: first its syntax, then each name in it against the
// fields. Returns a message for the first problem, or an empty string when there is none, when the
// text is blank or when the server evaluates it.
QString TDLDataSet::FilterProblem()
{
    if (Filter().trimmed().isEmpty() || ServerFilter()) {
        return QString();
    }
    FExpr->SetExpression(Filter());
    const QStringList names = FExpr->Identifiers();
    if (!FExpr->Successful()) {
        const TDLExprError &error = FExpr->ErrorList().front();
        return QStringLiteral("Error in the filter at line %1, column %2: %3")
            .arg(error.Line)
            .arg(error.Col)
            .arg(error.Message);
    }
    for (const QString &name : names) {
        // A name that is empty once its brackets are off, as in [], also resolves to -1 and is
        // reported here.
        if (ResolveFilterIdentifier(name) < 0) {
            return QStringLiteral("Field '%1' not found").arg(FilterFieldName(name));
        }
    }
    return QString();
}

namespace {

// A number the way the field reads it: its bytes copied into a zeroed buffer of
// its size, little-endian.
template <typename T> long long RowNumber(const QByteArray &ABytes)
{
    uchar buffer[sizeof(T)] = {};
    // Missing bytes stay zero and surplus ones are left out: the single byte FF read as a qint32
    // gives 255, not -1.
    std::memcpy(buffer, ABytes.constData(), std::size_t(std::min<qsizetype>(ABytes.size(), qsizetype(sizeof(T)))));
    return static_cast<long long>(qFromLittleEndian<T>(buffer));
}

double RowFloat(const QByteArray &ABytes)
{
    // Goes through a 64-bit integer so that the byte order is settled and a short value padded
    // before the bits are taken as a double; the casts keep all 64 bits.
    return std::bit_cast<double>(static_cast<quint64>(RowNumber<quint64>(ABytes)));
}

// BytesToText into AText, reusing its storage when nothing else shares it.
void RowText(const QByteArray &ABytes, QString &AText)
{
    const qsizetype size = ABytes.size();
    AText.resize((size + 1) / 2);
    // data() detaches the string if another copy still shares it, so writing the next row's text
    // cannot change a value handed out before.
    char16_t *text = reinterpret_cast<char16_t *>(AText.data());
    const auto *data = reinterpret_cast<const uchar *>(ABytes.constData());
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(text, data, std::size_t(size & ~qsizetype(1)));
    } else {
        for (qsizetype i = 0; i < size / 2; ++i) {
            text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
        }
    }
    if (size % 2) {
        text[size / 2] = char16_t(data[size - 1]);
    }
}

} // namespace

// Works out once for a field how its value can be read straight from the row's bytes, and keeps
// the answer for the rows that follow. The reference it returns holds only until a call with a
// higher index makes the vector grow.
TDLDataSet::TFilterReader &TDLDataSet::FilterReader(int AIndex, TDLRecData &ARow)
{
    TField *field = Fields()[AIndex];
    if (std::size_t(AIndex) >= FFilterReaders.size()) {
        FFilterReaders.resize(std::size_t(AIndex) + 1);
    }
    TFilterReader &reader = FFilterReaders[std::size_t(AIndex)];
    // A different row store or a different field object at this index makes the kept answer stale:
    // the slot and the field's class may both have changed.
    if (reader.Store != ARow.DataSetData() || reader.Field != field) {
        using TKind = TFilterReader::TKind;
        reader.Store = ARow.DataSetData();
        reader.Field = field;
        // The fallback, reading through the field itself, stands unless all the tests below pass.
        reader.Kind = TKind::Field;
        reader.Slot = reader.Store ? reader.Store->SlotOfField(field) : -1;
        // The fields whose own reading is exactly the one below, and no other.
        if (reader.Slot >= 0 && reader.Slot < ARow.FieldCount() && field->FieldKind() == TFieldKind::fkData &&
            field->DataSet() == this && !IsRecNoField(field)) {
            // typeid matches the exact class, where a dynamic_cast would also let in a descendant
            // that may read its value in its own way. The size tests that follow fit the 8 or 4
            // bytes RowNumber and RowFloat take.
            const std::type_info &type = typeid(*field);
            if (type == typeid(TLargeintField) && field->GetDataSize() == 8) {
                reader.Kind = TKind::Int64;
            } else if (type == typeid(TIntegerField) && field->GetDataSize() == 4) {
                reader.Kind = TKind::Int32;
            } else if (type == typeid(TFloatField) && field->GetDataSize() == 8) {
                reader.Kind = TKind::Double;
            } else if (type == typeid(TDLWideStringField)) {
                reader.Kind = TKind::Text;
            }
        }
    }
    return reader;
}

// Reads a number without making a Variant. The result tells which output was set: AInteger for
// rnInteger, AFloat for rnFloat, neither for rnOther, which covers nulls, texts and fields without
// a direct reading.
TResolvedNumber TDLDataSet::ReadFilterNumber(int AIndex, std::int64_t &AInteger, double &AFloat)
{
    TDLRecData *row = GetActiveRecData();
    if (!row || typeid(*row) != typeid(TDLRecData)) {
        return TResolvedNumber::rnOther;
    }
    const TFilterReader &reader = FilterReader(AIndex, *row);
    // A null reads through the Variant, whose rules order it.
    if (reader.Slot < 0 || !row->HasDataAt(reader.Slot)) {
        return TResolvedNumber::rnOther;
    }
    switch (reader.Kind) {
    case TFilterReader::TKind::Int64:
        AInteger = RowNumber<qint64>(row->RawDataAt(reader.Slot));
        return TResolvedNumber::rnInteger;
    case TFilterReader::TKind::Int32:
        AInteger = RowNumber<qint32>(row->RawDataAt(reader.Slot));
        return TResolvedNumber::rnInteger;
    case TFilterReader::TKind::Double:
        AFloat = RowFloat(row->RawDataAt(reader.Slot));
        return TResolvedNumber::rnFloat;
    default:
        return TResolvedNumber::rnOther;
    }
}

Variant TDLDataSet::ReadFilterField(int AIndex)
{
    TField *field = Fields()[AIndex];
    TDLRecData *row = GetActiveRecData();
    // Only a plain row: a descendant's row may keep its values in other forms.
    if (!row || typeid(*row) != typeid(TDLRecData)) {
        return field->AsVariant();
    }
    TFilterReader &reader = FilterReader(AIndex, *row);
    // The direct kinds are given only to a field with a valid slot, so the cases below use the
    // slot without testing it again.
    switch (reader.Kind) {
    case TFilterReader::TKind::Int64:
        return row->HasDataAt(reader.Slot) ? Variant(RowNumber<qint64>(row->RawDataAt(reader.Slot))) : Variant::Null();
    case TFilterReader::TKind::Int32:
        return row->HasDataAt(reader.Slot) ? Variant(RowNumber<qint32>(row->RawDataAt(reader.Slot))) : Variant::Null();
    case TFilterReader::TKind::Double:
        return row->HasDataAt(reader.Slot) ? Variant(RowFloat(row->RawDataAt(reader.Slot))) : Variant::Null();
    case TFilterReader::TKind::Text:
        if (!row->HasDataAt(reader.Slot)) {
            return Variant::Null();
        }
        RowText(row->RawDataAt(reader.Slot), reader.Text);
        return Variant(reader.Text);
    case TFilterReader::TKind::Field:
        break;
    }
    return field->AsVariant();
}

// Builds the list of the positions, among all rows, that pass the filter. The scan goes upwards,
// so the list is ascending, as the binary searches below need. If rows 0, 2 and 4 pass, the list
// is {0, 2, 4} and the second filtered row is position 2.
void TDLDataSet::NumberFilteredRows()
{
    FFilteredPositions.clear();
    // Stays false until the scan has ended, so an error thrown by the filter handler does not
    // leave a half-built list marked as complete.
    FFilterNumbered = false;
    if (!FRecs || !HasLocalFilter()) {
        return;
    }
    CalcRecordCount();
    const int count = UnfilteredCount();
    for (int position = 0; position < count; ++position) {
        TDLRecData *row = FRecs->GetItems(position);
        if (!row) {
            break;
        }
        if (FilterRecord(row)) {
            FFilteredPositions.push_back(position);
        }
    }
    FFilterNumbered = true;
}

int TDLDataSet::FilteredIndexOf(int APosition) const
{
    const auto it = std::lower_bound(FFilteredPositions.begin(), FFilteredPositions.end(), APosition);
    // lower_bound gives the first entry not below APosition, which need not be equal to it: in {0,
    // 2, 4} position 4 gives 2, while position 3 stops at the entry 4 and gives -1.
    return it != FFilteredPositions.end() && *it == APosition ? int(it - FFilteredPositions.begin()) : -1;
}

void TDLDataSet::FilteredRowChanged(int APosition)
{
    // A row appended while the count is unknown has no position to file it under yet.
    if (!TracksFilteredRows() || APosition < 0 || APosition >= UnfilteredCount()) {
        return;
    }
    const auto it = std::lower_bound(FFilteredPositions.begin(), FFilteredPositions.end(), APosition);
    const bool listed = it != FFilteredPositions.end() && *it == APosition;
    // Only this one row is tested again; the other entries stay as they are, since no position has
    // moved.
    const bool passes = FilterRecord(FRecs->GetItems(APosition));
    if (passes && !listed) {
        // Inserting where lower_bound stopped keeps the list ascending.
        FFilteredPositions.insert(it, APosition);
    } else if (!passes && listed) {
        FFilteredPositions.erase(it);
    }
}

void TDLDataSet::FilteredRowInserted(int APosition)
{
    if (!TracksFilteredRows()) {
        return;
    }
    // The rows from APosition on have moved up by one, and their entries must follow before the
    // new row is tested; otherwise the entry of the row pushed up would be taken for the new one.
    // With {0, 2, 4} and an insert at 2 the list becomes {0, 3, 5}, and then {0, 2, 3, 5} if the
    // new row passes.
    for (int &position : FFilteredPositions) {
        if (position >= APosition) {
            ++position;
        }
    }
    FilteredRowChanged(APosition);
}

void TDLDataSet::FilteredRowDeleted(int APosition)
{
    if (!TracksFilteredRows()) {
        return;
    }
    const auto it = std::lower_bound(FFilteredPositions.begin(), FFilteredPositions.end(), APosition);
    // The deleted row's own entry goes first, then the later ones move down: deleting 2 from {0,
    // 2, 4} leaves {0, 3}.
    if (it != FFilteredPositions.end() && *it == APosition) {
        FFilteredPositions.erase(it);
    }
    for (int &position : FFilteredPositions) {
        if (position > APosition) {
            --position;
        }
    }
}

// A filter evaluated on the server changes the query, so the dataset reopens;
// a local one is applied to the rows in place (reopening would discard the rows
// of a dataset that lives only in memory).
void TDLDataSet::ReopenForFilter()
{
    ResetInitialization();
    if (!Active()) {
        return;
    }
    TDisabledControlsScope controls(*this);
    if (ServerFilter()) {
        Close();
        Open();
    } else {
        NumberFilteredRows();
    }
    // The row the cursor stood on may not pass the new filter, so the cursor starts again from the
    // first row.
    First();
}

void TDLDataSet::SetFilterText(const QString &AValue)
{
    if (AValue == Filter()) {
        return;
    }
    // The new text has to be stored before the reopening, because numbering the rows reads it back
    // through Filter().
    TDataSet::SetFilterText(AValue);
    if (Filtered()) {
        ReopenForFilter();
    } else {
        ResetInitialization();
    }
}

void TDLDataSet::SetFiltered(bool AValue)
{
    if (AValue == Filtered()) {
        return;
    }
    TDataSet::SetFiltered(AValue);
    // Needed when filtering is turned off too: for a local filter the numbering then just empties
    // the list, and all rows show again.
    ReopenForFilter();
}

void TDLDataSet::SetFilterOptions(TFilterOptions AValue)
{
    const bool changed = AValue != FilterOptions();
    TDataSet::SetFilterOptions(AValue);
    // Passed on before the rows are tested again below, so that the new pass already compares with
    // the new case rule.
    FExpr->SetCaseInsensitive((AValue & int(TFilterOption::foCaseInsensitive)) != 0);
    // With no filter text the options change nothing about which rows pass, so a handler alone
    // does not cause a new pass.
    if (changed && Filtered() && !Filter().isEmpty()) {
        ReopenForFilter();
    }
}

void TDLDataSet::SetOnFilterRecord(const TFilterRecordEvent &AValue)
{
    if (Active()) {
        CheckBrowseMode();
    }
    TDataSet::SetOnFilterRecord(AValue);
    // There is no comparison with the old handler, so setting one filters the rows again even if
    // it is the same.
    if (Filtered()) {
        ReopenForFilter();
    }
}
