// SPDX-License-Identifier: GPL-3.0-or-later
// Datasets as plain text, for the Data tab's text presentations: a table of
// aligned columns or one record after another, written under a memory limit;
// the one-line and full text of a cell, BLOB values summarised by their kind
// and size, JSONB shown as its JSON; and TDataSetTextPresenter, which keeps a
// rich edit showing a data source's rows and writes them again only when they
// changed. Main thread.
#pragma once

#include "dataset/DataSet.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TField;
class TKorrinRichEdit;

// The cell texts a table layout scanned: FieldCount columns, rows made empty on demand.
class TDataSetData {
public:
    explicit TDataSetData(int AFieldCount) : FFieldCount(AFieldCount) {}

    int FieldCount() const { return FFieldCount; }
    int RowCount() const { return int(FRows.size()); }
    const QString &Value(int ACol, int ARow) const;
    // Appends empty rows until ARow exists.
    void SetValue(int ACol, int ARow, const QString &AValue);

private:
    int FFieldCount;
    std::vector<QStringList> FRows;
};

namespace DataTools {

// How the rows are written: a table (any value but tlRecords) or record by record.
enum TTextLayout { tlTable = 0, tlRecords = 1 };
using TProgress = std::function<void(const QString &)>;

struct TTextOptions {
    // BLOBs that the connection's library reads as JSONB show as their JSON (the user's setting).
    bool JsonbAsText = false;
};

// "(%s, %d bytes)" with the kind ("blob" when none) and the size; "(blob)" when the value is not held whole.
QString BlobSummary(const QByteArray &ABytes, bool AKnown);
// "JPG", "PNG", "GIF", "TIFF", "BMP", "ICO", "PDF", "ZIP", "SQLite database", "RTF", "MP3", "GZIP" or empty.
QString BlobKind(const QByteArray &ABytes);
// A BLOB cell: its JSON when it is JSONB (indented by 2 with AFormatted), else its summary. A failing JSONB
// test shows the summary.
QString BlobText(TField *AField, bool AFormatted, const TTextOptions &AOptions = {});
// "(null)", a BLOB's text, or the field's display text; with AFull false compacted to one line of at most 60.
QString CellText(TField *AField, bool AFull, const TTextOptions &AOptions = {});
// Clears ALines and, for an open dataset, writes its rows as ALayout lays them out; past ALimit
// characters the text ends with the memory-limit message. The dataset returns to its first record.
void RecordsAsText(TDataSet *ADataSet, QStringList &ALines, int ALayout, const TProgress &AProgress, qint64 ALimit,
                   const TTextOptions &AOptions = {});
// The same text as AEdit's whole text, lines joined by CR LF, the caret at the start.
void RecordsToRichEdit(TDataSet *ADataSet, TKorrinRichEdit *AEdit, int ALayout, const TProgress &AProgress,
                       qint64 ALimit, const TTextOptions &AOptions = {});

} // namespace DataTools

// Keeps AEdit showing the rows of its data source as text. The rows are written
// again (one queued rewrite for a burst of events) only when the dataset opened,
// closed, changed its rows or fields, or the layout, limit or options changed;
// moving the current row writes nothing. Owned by its parent; main thread.
class TDataSetTextPresenter : public QObject, public TDataLink {
    Q_OBJECT

public:
    TDataSetTextPresenter(TKorrinRichEdit *AEdit, QObject *AParent);

    void SetLayout(int AValue);
    void SetLimit(qint64 AValue);
    void SetOptions(const DataTools::TTextOptions &AValue);
    // Whether the text is shown; a hidden presenter writes nothing until shown again.
    void SetEnabled(bool AValue);
    // Writes the text now when it is out of date.
    void Update();
    // How often the text was written, for tests.
    int Writes() const { return FWrites; }

protected:
    void ActiveChanged() override { Changed(); }
    void DataSetChanged() override { Changed(); }
    void LayoutChanged() override { Changed(); }
    void RecordChanged(TField *) override { Changed(); }
    // Another current row shows the same text.
    void DataSetScrolled(int) override {}

private:
    void Changed();

    QPointer<TKorrinRichEdit> FEdit;
    int FLayout = DataTools::tlTable;
    qint64 FLimit = 1024 * 1024;
    DataTools::TTextOptions FOptions;
    bool FEnabled = false;
    bool FStale = true;
    bool FQueued = false;
    bool FWriting = false;
    int FWrites = 0;
};
