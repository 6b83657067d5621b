// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the rows that every row writer shares: the field list, the row
// selection, progress every 673 rows, and the four steps a format fills in
// (begin, header, one record, end). Exports go to a stream, a file or bytes.
#pragma once

#include "sqlite/Korrin.Data.BaseDataSetExporter.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class TDLDataSet;
class TField;
class Variant;

// Owned by its caller; used on the dataset's thread. The dataset's position is
// not restored after an export.
class TDataSetExporter : public TBaseDataSetExporter {
    Q_OBJECT

public:
    static constexpr int ProgressInterval = 673;

    explicit TDataSetExporter(QObject *AOwner = nullptr) : TBaseDataSetExporter(AOwner) {}

    // Whether BLOB values are written as data (each format says how) or replaced.
    bool IncludeBlobs() const { return FIncludeBlobs; }
    void SetIncludeBlobs(bool AValue) { FIncludeBlobs = AValue; }

    // Writes the dataset; nothing at all without a dataset. A failing step ends
    // the export after EndExport ran, and its exception reaches the caller.
    void Export(QIODevice &AStream);
    // Writes a temporary file and renames it over AFileName once the export succeeded.
    void Export(const QString &AFileName);
    // The exported bytes, exactly as many as were written.
    void Export(QByteArray &ABytes);

    // Field types the text formats write as text (the TSV and CSV writers).
    static bool IsTextWritableType(TFieldType AType);

protected:
    virtual void BeginExport(QIODevice &AStream) { (void)AStream; }
    virtual void WriteHeader(QIODevice &AStream) { (void)AStream; }
    virtual void WriteRecord(QIODevice &AStream, std::int64_t ARecNo)
    {
        (void)AStream;
        (void)ARecNo;
    }
    virtual void EndExport(QIODevice &AStream) { (void)AStream; }
    // The fields of FieldNames, looked up by name once per export; a missing name
    // raises the dataset's error.
    const QList<TField *> &ExportFields();
    // The dataset's readings of a value by its storage class, for the current row.
    // A format asks several of them for one value; the dataset is probed once.
    bool SuspiciousText(TField *AField, QString &AText) const;
    bool SuspiciousBytes(TField *AField, QByteArray &ABytes) const;
    bool SuspiciousVariant(TField *AField, Variant &AValue) const;

    int FCurrent = 0;
    std::int32_t FRecNo = 0;
    bool FIncludeBlobs = true;

private:
    QList<TField *> FExportFields;
    bool FFieldsResolved = false;
    mutable const TField *FProbedField = nullptr;
    mutable std::int32_t FProbedRecNo = -1;
    mutable bool FProbedByClass = false;

    bool ByStorageClass(TField *AField) const;

    // A value the row holds only in part (a long text's preview, a large BLOB left
    // out) is read whole before the row is written: an export never writes a preview.
    void LoadWholeValues(TDLDataSet &ADataSet);
    void FirstRow();
    void NextRow();
    bool AtEnd() const;
};
