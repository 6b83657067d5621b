// SPDX-License-Identifier: GPL-3.0-or-later
// The smallest dataset one can write over TDataSet: rows in a vector, each value
// kept in the field-buffer form, bookmarks as row ids. Tests drive the base's
// navigation, edit cycle, fields and data links through it.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/Fields.h"

#include <optional>
#include <vector>

class TVectorDataSet : public TDataSet {
    Q_OBJECT

public:
    struct TRow {
        quint32 Id = 0;
        std::vector<std::optional<QByteArray>> Values;
    };

    explicit TVectorDataSet(QObject *AOwner = nullptr);
    ~TVectorDataSet() override;

    std::vector<TRow> &Rows() { return FRows; }
    int GetRecordCount() const override;
    int GetRecNo() const override;
    bool GetFieldData(TField *AField, TValueBuffer &ABuffer) override;
    void SetFieldData(TField *AField, const TValueBuffer *ABuffer) override;
    std::unique_ptr<QIODevice> CreateBlobStream(TField *AField, TBlobStreamMode AMode) override;
    bool BookmarkValid(const TBookmark &ABookmark) override;
    int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2) override;
    bool GetCanModify() const override { return !FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }

    // Counts of the Internal... calls, for tests of the protocol.
    int InternalSetToRecordCalls = 0;
    // How many of the next posts fail.
    int FailingPosts = 0;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FOpen; }
    void InternalInitFieldDefs() override {}
    std::unique_ptr<TRecordBuffer> AllocRecordBuffer() override;
    void InternalInitRecord(TRecordBuffer *ABuffer) override;
    TGetResult GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck) override;
    void InternalFirst() override { FCur = -1; }
    void InternalLast() override { FCur = int(FRows.size()); }
    void InternalSetToRecord(TRecordBuffer *ABuffer) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer *ABuffer) override;
    void SetBookmarkFlag(TRecordBuffer *ABuffer, TBookmarkFlag AValue) override;
    TBookmark GetBookmarkData(TRecordBuffer *ABuffer) override;
    void SetBookmarkData(TRecordBuffer *ABuffer, const TBookmark &AData) override;
    void InternalGotoBookmark(const TBookmark &ABookmark) override;
    void InternalPost() override;
    void InternalDelete() override;

private:
    struct TBuffer;

    TBuffer *Current();
    int IndexOfId(quint32 AId) const;
    bool Accepts(int AIndex);
    void StoreValue(TField *AField, const std::optional<QByteArray> &AValue);

    std::vector<TRow> FRows;
    int FCur = -1;
    bool FOpen = false;
    bool FReadOnly = false;
    quint32 FNextId = 1;
    int FFilterRow = -1;
};
