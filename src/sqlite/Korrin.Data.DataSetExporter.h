// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the rows that every row writer shares: the field list, the row
// selection, progress every 673 rows, and the four steps a format fills in
// (begin, header, one record, end). Exports go to a stream, a file or bytes.
#pragma once

#include "sqlite/Korrin.Data.BaseDataSetExporter.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;
class TDLDataSet;
class TDLSQLDataSet;
class TDLSQLiteRecData;
class TField;
class Variant;

// Owned by its caller; used on the dataset's thread. The dataset's position is
// not restored after a walk over its rows; a whole result read from a statement
// of its own (ReadRowsDirectly) leaves it where it was.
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
    // The value of a REAL read by its storage class; false for any other value.
    bool SuspiciousReal(TField *AField, double &AValue) const;
    // The field's own IsNull and AsString for the current row.
    bool FieldIsNull(TField *AField) const;
    QString FieldString(TField *AField) const;
    // The SQLite row of the current record when its values are read from the row
    // itself; nullptr when everything is read through the fields.
    TDLSQLiteRecData *CurrentRow() const { return FRow; }

    int FCurrent = 0;
    std::int32_t FRecNo = 0;
    bool FIncludeBlobs = true;
    // False reads every value through its field and the dataset (what the row reads must equal).
    bool FReadRowSlots = true;

private:
    // How one exported field's value is read from a row of the SQL dataset's
    // store, worked out once per export: the slot, whether the column has a
    // declared type (the dataset's rule for showing a value by its storage
    // class), and which of the field's reads are plain reads of the slot.
    struct TColumnReader {
        const TField *Field = nullptr;
        int Slot = -1;
        bool Declared = false;
        // A text type: a value shown by its storage class is the stored value's text.
        bool TextType = false;
        // The field reads the slot's stored text as it stands (IsNull and AsString).
        bool StoredText = false;
    };

    const TColumnReader *Reader(const TField *AField) const;
    void ResolveReaders();
    // Takes the current record's row once; nullptr when its slots are not the readers'.
    void TakeRow();
    bool RenderByClass(const TColumnReader &AReader) const;

    QList<TField *> FExportFields;
    bool FFieldsResolved = false;
    mutable const TField *FProbedField = nullptr;
    mutable std::int32_t FProbedRecNo = -1;
    mutable bool FProbedByClass = false;
    TDLSQLDataSet *FSQLData = nullptr;
    const void *FReaderStore = nullptr;
    std::vector<TColumnReader> FReaders;
    mutable std::size_t FReaderHint = 0;
    TDLSQLiteRecData *FRow = nullptr;

    bool ByStorageClass(TField *AField) const;

    // A value the row holds only in part (a long text's preview, a large BLOB left
    // out) is read whole before the row is written: an export never writes a preview.
    void LoadWholeValues(TDLDataSet &ADataSet);
    // Every row straight from a statement of the SQL dataset (TDLSQLDataSet::ReadRowsDirectly),
    // each written and then handed to ARowWritten; false when the rows are walked instead.
    bool ReadRowsDirectly(QIODevice &AStream, const std::function<void()> &ARowWritten);
    void FirstRow();
    void NextRow();
    bool AtEnd() const;
};
