// SPDX-License-Identifier: GPL-3.0-or-later
#include "VectorDataSet.h"

#include <QBuffer>
#include <QtEndian>

// Keeps a dataset's rows in memory and serves them to TDataSet through record buffers. GetRecord
// moves FCur over FRows and copies the row it stops on into a TBuffer; field reads and writes then
// work on the active buffer, and InternalPost copies its values back into FRows. Rows are known by
// Id rather than by position, so bookmarks, GetRecNo and old-value reads look the id up with
// IndexOfId. While a filter handler runs, FFilterRow replaces the active buffer as the source of
// field values.
struct TVectorDataSet::TBuffer : TRecordBuffer {
    quint32 Id = 0;
    TBookmarkFlag Flag = TBookmarkFlag::bfCurrent;
    std::vector<std::optional<QByteArray>> Values;
};

namespace {

// Writes its content back into the field when it is closed after a write.
class TBlobWriter : public QBuffer {
public:
    explicit TBlobWriter(std::function<void(const QByteArray &)> AStore) : FStore(std::move(AStore)) {}
    // The bytes are handed over on destruction, even when nothing was written; an empty value is
    // stored then, not a null.
    ~TBlobWriter() override { FStore(buffer()); }

private:
    std::function<void(const QByteArray &)> FStore;
};

} // namespace

TVectorDataSet::TVectorDataSet(QObject *AOwner) : TDataSet(AOwner) {}

TVectorDataSet::~TVectorDataSet()
{
    // Has to happen here: in the base destructor a virtual call no longer reaches this class's
    // InternalClose.
    Close();
}

void TVectorDataSet::InternalOpen()
{
    // Default fields are created first so that BindFields has them to bind; InternalClose undoes
    // the two steps in reverse.
    if (DefaultFields()) {
        CreateFields();
    }
    BindFields(true);
    for (TRow &row : FRows) {
        // Rows put in through Rows() may hold too few values; the missing ones become null, so
        // that FieldNo - 1 stays a valid slot. A row that already has an id keeps it when the
        // dataset is opened again.
        row.Values.resize(std::size_t(FieldDefs().Count()));
        if (row.Id == 0) {
            row.Id = FNextId++;
        }
    }
    // Before the first row, so that the first gmNext steps to 0.
    FCur = -1;
    FOpen = true;
}

void TVectorDataSet::InternalClose()
{
    BindFields(false);
    if (DefaultFields()) {
        DestroyFields();
    }
    FOpen = false;
}

std::unique_ptr<TRecordBuffer> TVectorDataSet::AllocRecordBuffer()
{
    auto buffer = std::make_unique<TBuffer>();
    buffer->Values.resize(std::size_t(FieldDefs().Count()));
    return buffer;
}

void TVectorDataSet::InternalInitRecord(TRecordBuffer *ABuffer)
{
    auto *buffer = static_cast<TBuffer *>(ABuffer);
    buffer->Id = 0;
    for (auto &value : buffer->Values) {
        value.reset();
    }
}

bool TVectorDataSet::Accepts(int AIndex)
{
    if (!Filtered() || !OnFilterRecord()) {
        return true;
    }
    // Under dsFilter, GetFieldData reads row FFilterRow, so the handler sees the candidate and not
    // the active record.
    FFilterRow = AIndex;
    const TDataSetState old = SetTempState(TDataSetState::dsFilter);
    bool accept = true;
    try {
        OnFilterRecord()(this, accept);
    } catch (...) {
        // A handler that throws rejects the row; catching here also lets the state and FFilterRow
        // be restored below.
        accept = false;
    }
    RestoreState(old);
    FFilterRow = -1;
    return accept;
}

TGetResult TVectorDataSet::GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck)
{
    const int count = int(FRows.size());
    // Steps on in the same direction until a row passes the filter or the rows run out. With 3
    // rows, gmNext at FCur 2 gives grEOF and leaves FCur at 2; after InternalLast FCur is 3, so
    // gmPrior lands on 2.
    while (true) {
        switch (AGetMode) {
        case TGetMode::gmNext:
            if (FCur >= count - 1) {
                return TGetResult::grEOF;
            }
            ++FCur;
            break;
        case TGetMode::gmPrior:
            if (FCur <= 0) {
                return TGetResult::grBOF;
            }
            --FCur;
            break;
        case TGetMode::gmCurrent:
            if (FCur < 0 || FCur >= count) {
                if (ADoCheck) {
                    DataSetErrors::DatabaseError(QStringLiteral("Record not found"), this);
                }
                return TGetResult::grError;
            }
            break;
        }
        if (Accepts(FCur)) {
            break;
        }
        if (AGetMode == TGetMode::gmCurrent) {
            // A rejected current row would be tested forever, so the search goes backward from it:
            // with row 2 rejected and row 1 accepted, FCur ends at 1. If no earlier row passes,
            // the result is grBOF.
            AGetMode = TGetMode::gmPrior;
        }
    }
    auto *buffer = static_cast<TBuffer *>(ABuffer);
    buffer->Id = FRows[std::size_t(FCur)].Id;
    buffer->Values = FRows[std::size_t(FCur)].Values;
    buffer->Flag = TBookmarkFlag::bfCurrent;
    return TGetResult::grOK;
}

void TVectorDataSet::InternalSetToRecord(TRecordBuffer *ABuffer)
{
    ++InternalSetToRecordCalls;
    // Goes by id, so the buffer still leads to its row after inserts or deletes have shifted the
    // positions.
    InternalGotoBookmark(GetBookmarkData(ABuffer));
}

TBookmarkFlag TVectorDataSet::GetBookmarkFlag(TRecordBuffer *ABuffer)
{
    return static_cast<TBuffer *>(ABuffer)->Flag;
}

void TVectorDataSet::SetBookmarkFlag(TRecordBuffer *ABuffer, TBookmarkFlag AValue)
{
    static_cast<TBuffer *>(ABuffer)->Flag = AValue;
}

TBookmark TVectorDataSet::GetBookmarkData(TRecordBuffer *ABuffer)
{
    TBookmark bookmark(4, '\0');
    qToLittleEndian<quint32>(static_cast<TBuffer *>(ABuffer)->Id, bookmark.data());
    return bookmark;
}

void TVectorDataSet::SetBookmarkData(TRecordBuffer *ABuffer, const TBookmark &AData)
{
    // Data of another size gives id 0, which lies outside the ids handed out from 1 up.
    static_cast<TBuffer *>(ABuffer)->Id = AData.size() == 4 ? qFromLittleEndian<quint32>(AData.constData()) : 0;
}

int TVectorDataSet::IndexOfId(quint32 AId) const
{
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Id == AId) {
            return int(i);
        }
    }
    return -1;
}

void TVectorDataSet::InternalGotoBookmark(const TBookmark &ABookmark)
{
    const int index = ABookmark.size() == 4 ? IndexOfId(qFromLittleEndian<quint32>(ABookmark.constData())) : -1;
    if (index < 0) {
        DataSetErrors::DatabaseError(QStringLiteral("Bookmark not found"), this);
    }
    FCur = index;
}

bool TVectorDataSet::BookmarkValid(const TBookmark &ABookmark)
{
    return ABookmark.size() == 4 && IndexOfId(qFromLittleEndian<quint32>(ABookmark.constData())) >= 0;
}

int TVectorDataSet::CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2)
{
    const quint32 a = ABookmark1.size() == 4 ? qFromLittleEndian<quint32>(ABookmark1.constData()) : 0;
    const quint32 b = ABookmark2.size() == 4 ? qFromLittleEndian<quint32>(ABookmark2.constData()) : 0;
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TVectorDataSet::InternalPost()
{
    // Fails before a row or FNextId is touched, so the same post can be tried again.
    if (FailingPosts > 0) {
        --FailingPosts;
        DataSetErrors::DatabaseError(QStringLiteral("disk full"), this);
    }
    auto *buffer = static_cast<TBuffer *>(ActiveBuffer());
    if (State() == TDataSetState::dsEdit) {
        FRows[std::size_t(FCur)].Values = buffer->Values;
        return;
    }
    TRow row{FNextId++, buffer->Values};
    // A buffer flagged bfEOF is appended; otherwise the new row goes in before the current one.
    // FCur 1 puts it at 1 and moves the old row 1 to 2; FCur -1 is raised to 0.
    if (buffer->Flag == TBookmarkFlag::bfEOF) {
        FRows.push_back(row);
        FCur = int(FRows.size()) - 1;
    } else {
        const int at = std::max(FCur, 0);
        FRows.insert(FRows.begin() + at, row);
        FCur = at;
    }
}

void TVectorDataSet::InternalDelete()
{
    FRows.erase(FRows.begin() + FCur);
    // Deleting index 2 of 3 rows leaves size 2, so FCur falls back to 1; deleting the only row
    // gives -1.
    if (FCur >= int(FRows.size())) {
        FCur = int(FRows.size()) - 1;
    }
}

int TVectorDataSet::GetRecordCount() const
{
    return int(FRows.size());
}

int TVectorDataSet::GetRecNo() const
{
    if (State() == TDataSetState::dsInsert || !HasActiveRecord()) {
        return 0;
    }
    // Counts over all rows, filtered-out ones included; an unknown id gives -1 + 1 = 0.
    return IndexOfId(static_cast<TBuffer *>(ActiveBuffer())->Id) + 1;
}

TVectorDataSet::TBuffer *TVectorDataSet::Current()
{
    return static_cast<TBuffer *>(ActiveBuffer());
}

bool TVectorDataSet::GetFieldData(TField *AField, TValueBuffer &ABuffer)
{
    const std::size_t slot = std::size_t(AField->FieldNo() - 1);
    const std::optional<QByteArray> *value = nullptr;
    if (State() == TDataSetState::dsFilter) {
        value = &FRows[std::size_t(FFilterRow)].Values[slot];
    } else if (State() == TDataSetState::dsOldValue) {
        // The stored row keeps the values from before the edit until InternalPost overwrites it.
        // An id found in no row reads as null.
        const int index = IndexOfId(Current()->Id);
        if (index < 0) {
            return false;
        }
        value = &FRows[std::size_t(index)].Values[slot];
    } else if (HasActiveRecord()) {
        value = &Current()->Values[slot];
    }
    if (!value || !*value) {
        return false;
    }
    const QByteArray &bytes = **value;
    // Text is given whole, whatever the field's size: the buffer grows.
    const TFieldType type = AField->DataType();
    if ((type == TFieldType::ftString || type == TFieldType::ftWideString || type == TFieldType::ftFixedChar ||
         type == TFieldType::ftFixedWideChar) &&
        ABuffer.size() < bytes.size()) {
        ABuffer.resize(bytes.size());
    }
    // Clears the whole buffer first, so a shorter value ends in zeros; a longer value that is not
    // text is cut to the buffer's size.
    ABuffer.fill('\0');
    std::copy_n(bytes.constData(), std::min(bytes.size(), ABuffer.size()), ABuffer.data());
    return true;
}

void TVectorDataSet::StoreValue(TField *AField, const std::optional<QByteArray> &AValue)
{
    if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert) {
        DataSetErrors::DatabaseError(QStringLiteral("Not editing"), this);
    }
    // Changes the active buffer only; FRows gets the value at InternalPost. The event comes after
    // the change, so its handlers read the new value.
    Current()->Values[std::size_t(AField->FieldNo() - 1)] = AValue;
    DataEvent(TDataEvent::deFieldChange, AField);
}

void TVectorDataSet::SetFieldData(TField *AField, const TValueBuffer *ABuffer)
{
    StoreValue(AField, ABuffer ? std::optional<QByteArray>(*ABuffer) : std::nullopt);
}

std::unique_ptr<QIODevice> TVectorDataSet::CreateBlobStream(TField *AField, TBlobStreamMode AMode)
{
    if (AMode == TBlobStreamMode::bmRead) {
        auto stream = std::make_unique<QBuffer>();
        TValueBuffer bytes;
        if (HasActiveRecord()) {
            const auto &value = Current()->Values[std::size_t(AField->FieldNo() - 1)];
            // A null value and an empty one both read as an empty stream.
            bytes = value.value_or(QByteArray());
        }
        stream->setData(bytes);
        stream->open(QIODevice::ReadOnly);
        return stream;
    }
    if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert) {
        DataSetErrors::DatabaseError(QStringLiteral("Not editing"), this);
    }
    // Nothing reaches the field until the stream is destroyed. That must happen while AField
    // exists and the dataset is still in edit or insert state, as StoreValue checks the state
    // again.
    auto stream =
        std::make_unique<TBlobWriter>([this, AField](const QByteArray &ABytes) { StoreValue(AField, ABytes); });
    stream->open(QIODevice::WriteOnly);
    return stream;
}
