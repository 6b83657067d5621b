// SPDX-License-Identifier: GPL-3.0-or-later
// What every row writer is told: the dataset, which of its fields in which order,
// which rows (all, given record numbers, or given bookmarks), where warnings go
// and who hears of progress. The grid's copy sets these before exporting.
#pragma once

#include "dataset/DataSet.h"

#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

// Progress of an export: the rows written so far.
using TExportProgressEvent = std::function<void(QObject *ASender, std::int64_t ACount)>;

// Owned by its caller; used on the dataset's thread.
class TBaseDataSetExporter : public QObject {
    Q_OBJECT

public:
    explicit TBaseDataSetExporter(QObject *AOwner = nullptr) : QObject(AOwner) {}

    TDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet *AValue) { FDataSet = AValue; }
    // 1-based record numbers; when given, exactly these rows in this order.
    const QList<std::int32_t> &RecordNumbers() const { return FRecordNumbers; }
    void SetRecordNumbers(const QList<std::int32_t> &AValue) { FRecordNumbers = AValue; }
    // The fields to write, in column order; empty means every visible data field.
    QStringList &FieldNames() { return FFieldNames; }
    void SetFieldNames(const QStringList &AValue) { FFieldNames = AValue; }
    // Used when there are no record numbers: exactly these rows in this order.
    const QList<TBookmark> &Bookmarks() const { return FBookmarks; }
    void SetBookmarks(const QList<TBookmark> &AValue) { FBookmarks = AValue; }
    // Not owned; formats add their warnings to it when set.
    QStringList *ErrorLog() const { return FErrorLog; }
    void SetErrorLog(QStringList *AValue) { FErrorLog = AValue; }

    TExportProgressEvent OnProgress;

protected:
    QPointer<TDataSet> FDataSet;
    QList<std::int32_t> FRecordNumbers;
    QStringList FFieldNames;
    QList<TBookmark> FBookmarks;
    QStringList *FErrorLog = nullptr;
};
