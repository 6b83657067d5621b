// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/Korrin.DBGrid.h"

#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/WaitCursor.h"
#include "ui/grid/DBGridModel.h"

#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/JsonDataSetInsert.h"
#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.Data.TextDetection.h"
#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/Korrin.SQLite3.CursorPager.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "sqlite/StoredMemDataSet.h"
#include "sqlite/TableRowsInsert.h"

#include "dataset/DataSetBuilding.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.UI.Progress.h"
#include "system/MainThreadBusy.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace ClipTools;

namespace {

// Goes back to the row it was made on when the block ends, however it ends.
class TPositionScope : public TDataSetExitScope {
public:
    explicit TPositionScope(TDataSet &ADataSet) : FDataSet(ADataSet)
    {
        if (FDataSet.Active() && !FDataSet.IsEmpty()) {
            FBookmark = FDataSet.GetBookmark();
        }
    }
    ~TPositionScope() noexcept(false)
    {
        Restore([this] {
            if (!FBookmark.isEmpty() && FDataSet.Active() && FDataSet.BookmarkValid(FBookmark)) {
                FDataSet.GotoBookmark(FBookmark);
            }
        });
    }

private:
    TDataSet &FDataSet;
    TBookmark FBookmark;
};

// A savepoint of the connection for the block: released by Release; rolled back
// to and then released on any other way out, so none is left on the stack. Where
// it began the transaction, releasing it ends that too.
class TSavepointScope : public TDataSetExitScope {
public:
    TSavepointScope(TDLSQLiteDatabase *ADatabase, const QString &AName) : FDatabase(ADatabase), FName(AName)
    {
        if (FDatabase) {
            FDatabase->Execute(QStringLiteral("savepoint ") + FName);
            FOpen = true;
        }
    }
    ~TSavepointScope() noexcept(false)
    {
        if (FOpen) {
            Restore([this] { RollBack(); });
        }
    }
    void Release()
    {
        if (FOpen) {
            FOpen = false;
            FDatabase->Execute(QStringLiteral("release savepoint ") + FName);
        }
    }

private:
    void RollBack()
    {
        FOpen = false;
        // The library may have ended the transaction itself (a full disk, an interrupt).
        if (FDatabase->InTransaction() && FDatabase->Savepoints().Names().contains(FName)) {
            FDatabase->Execute(QStringLiteral("rollback to savepoint ") + FName);
            FDatabase->Execute(QStringLiteral("release savepoint ") + FName);
        }
    }

    TDLSQLiteDatabase *FDatabase;
    QString FName;
    bool FOpen = false;
};

// The SQL dataset's switches a paste changes, given back on every way out: NULLs
// are inserted as NULLs (not left to the column's default) and rows are not read
// back one by one.
class TPasteSwitchesScope : public TDataSetExitScope {
public:
    explicit TPasteSwitchesScope(TDLSQLDataSet *ADataSet) : FDataSet(ADataSet)
    {
        if (FDataSet) {
            FInsertNulls = FDataSet->InsertNulls();
            FRefreshAfterPost = FDataSet->RefreshAfterPost();
            FDataSet->SetInsertNulls(true);
            FDataSet->SetRefreshAfterPost(false);
        }
    }
    ~TPasteSwitchesScope() noexcept(false)
    {
        if (FDataSet) {
            Restore([this] {
                FDataSet->SetInsertNulls(FInsertNulls);
                FDataSet->SetRefreshAfterPost(FRefreshAfterPost);
            });
        }
    }

private:
    TDLSQLDataSet *FDataSet;
    bool FInsertNulls = false;
    bool FRefreshAfterPost = true;
};

// Reads the dataset's rows again when the block ends: always, or only when it
// fails (the rows it wrote or deleted were rolled back in the database).
class TRefreshScope : public TDataSetExitScope {
public:
    TRefreshScope(TDataSet &ADataSet, bool AOnlyOnFailure)
        : FDataSet(ADataSet), FOnlyOnFailure(AOnlyOnFailure), FUncaught(std::uncaught_exceptions())
    {
    }
    ~TRefreshScope() noexcept(false)
    {
        if (FOnlyOnFailure && std::uncaught_exceptions() <= FUncaught) {
            return;
        }
        Restore([this] {
            if (DataSetStates::IsEditMode(FDataSet.State())) {
                FDataSet.Cancel();
            }
            if (FDataSet.Active()) {
                // Rows written unread or rolled back: the dataset cannot tell from its own writes.
                if (auto *rows = qobject_cast<TDLSQLDataSet *>(&FDataSet)) {
                    rows->RowsMayHaveMoved();
                }
                FDataSet.Refresh();
            }
        });
    }

private:
    TDataSet &FDataSet;
    bool FOnlyOnFailure;
    int FUncaught;
};

// A copy in progress: every format's pass over the rows reports to the progress
// panel and lets the loop through (the busy state keeps all input away but Escape
// and the Stop action), and Escape stops the copy: the connection's statement is
// interrupted and the copy fails, so the clipboard keeps what it held.
class TCopyRun : public QObject {
public:
    TCopyRun(TDataSet *ADataSet, std::int64_t ARows) : FBusy(this), FRows(std::max<std::int64_t>(ARows, 0))
    {
        if (auto *rows = qobject_cast<TDLSQLDataSet *>(ADataSet); rows && rows->Database()) {
            FConnection = rows->Database();
        }
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TCopyRun() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        GetProgress()->DoProgress(QString(), 0, 0);
    }
    TCopyRun(const TCopyRun &) = delete;
    TCopyRun &operator=(const TCopyRun &) = delete;

    // The progress of the current format's pass, ACount rows into it.
    TExportProgressEvent Progress()
    {
        return [this](QObject *, std::int64_t ACount) {
            CheckStopped();
            const std::int64_t total = FRows * Passes;
            const std::int64_t done = std::min(FPass * FRows + ACount, total);
            // The panel counts in int: a huge copy is shown in thousands of rows.
            const std::int64_t scale = total > std::numeric_limits<int>::max() ? 1000 : 1;
            GetProgress()->DoProgress(QStringLiteral("Copying rows to the clipboard"), int(done / scale),
                                      int(total / scale));
            TMainThreadBusy::Instance().PumpEvents();
            CheckStopped();
        };
    }
    void NextPass()
    {
        CheckStopped();
        ++FPass;
    }

    // The formats a copy writes, one pass over the rows each.
    static constexpr int Passes = 5;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape) {
            FStopped = true;
            if (FConnection && FConnection->Connected()) {
                FConnection->Interrupt();
            }
            return true;
        }
        return false;
    }

private:
    void CheckStopped() const
    {
        if (FStopped) {
            throw ECustomException(QStringLiteral("The copy was stopped"));
        }
    }

    TMainThreadBusy::TScope FBusy;
    QPointer<TDLSQLiteDatabase> FConnection;
    std::int64_t FRows;
    std::int64_t FPass = 0;
    bool FStopped = false;
};

QByteArray Export(TDataSetExporter &AExporter, TDataSet *ADataSet, const QList<TBookmark> &ABookmarks,
                  const QStringList &AFieldNames, TCopyRun *ARun = nullptr)
{
    if (ARun) {
        AExporter.OnProgress = ARun->Progress();
    }
    AExporter.SetDataSet(ADataSet);
    AExporter.SetBookmarks(ABookmarks);
    AExporter.SetFieldNames(AFieldNames);
    QByteArray bytes;
    AExporter.Export(bytes);
    if (ARun) {
        ARun->NextPass();
    }
    return bytes;
}

QByteArray ExportCSV(TDataSet *ADataSet, const QList<TBookmark> &ABookmarks, const QStringList &AFieldNames,
                     const TEncoding &AEncoding, bool ABlobs, bool AQuoted, TCopyRun *ARun)
{
    TCSVExporter exporter;
    exporter.SetDelimiter(QLatin1Char(','));
    exporter.SetEncoding(&AEncoding);
    exporter.SetWriteEncodingPreamble(true);
    exporter.SetIncludeBlobs(ABlobs);
    exporter.SetAlwaysQuoteTextValues(AQuoted);
    return Export(exporter, ADataSet, ABookmarks, AFieldNames, ARun);
}

// The encoding of pasted text: its byte-order mark, UTF-8 for the clipboard's own
// text form, else what the detector makes of the bytes.
std::unique_ptr<TEncoding> PasteEncoding(const QByteArray &ABytes, bool AUtf8Text)
{
    if (ABytes.startsWith("\xFF\xFE")) {
        return TEncoding::Unicode();
    }
    if (ABytes.startsWith("\xFE\xFF")) {
        return TEncoding::BigEndianUnicode();
    }
    if (AUtf8Text || ABytes.startsWith("\xEF\xBB\xBF")) {
        return TEncoding::UTF8();
    }
    return DetectBytesEncoding(ABytes.constData(), ABytes.size());
}

// Rows of pasted text held at a time: a large text is read and written block by block.
constexpr int PasteBlockRows = 4096;

// Pasted text as rows of typed fields, handed to AOnBlock by blocks; more columns
// than a table can hold is refused before any field is made.
void LoadText(TDLStoredMemDataSet &ARows, const QByteArray &ABytes, bool AUtf8Text,
              const std::function<bool()> &AOnBlock)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    const std::unique_ptr<TEncoding> encoding = PasteEncoding(ABytes, AUtf8Text);
    QChar delimiter = TextDetection::DetectDelimiter(buffer, encoding.get());
    if (delimiter.isNull()) {
        delimiter = AUtf8Text ? QLatin1Char('\t') : QLatin1Char(',');
    }
    buffer.seek(0);
    const QChar decimal = TextDetection::DetectDecimalSeparator(buffer, encoding.get(), delimiter, true);
    {
        buffer.seek(0);
        const std::unique_ptr<TTextParser> reader = TextParsers::CreateTextParser(delimiter, &buffer, encoding.get());
        const qsizetype columns = reader->ReadValues().size();
        if (columns > JsonDataSet::MaxColumns) {
            throw ECustomException(QStringLiteral("The pasted rows have %1 columns, more than a table can hold (%2)")
                                       .arg(columns)
                                       .arg(JsonDataSet::MaxColumns));
        }
    }
    TTextImporter::LoadTextIntoMemDataSet(&ARows, buffer, encoding.get(), decimal, delimiter, AOnBlock, PasteBlockRows);
}

// JSON held by a BLOB column of the document as JSONB of the target connection;
// nothing where the connection cannot make JSONB (the value then stays JSON text).
TJsonbConverter JsonbConverter(TDLSQLiteDatabase *AConnection)
{
    return [AConnection](const QString &AText) {
        if (!AConnection || !AConnection->Connected() || !SQLiteJson::SupportsJsonb(AConnection)) {
            return QByteArray();
        }
        return TextToJsonb(AConnection, AText);
    };
}

// The first format offered, in the paste's order, and its bytes; false when none
// is offered or the first one offered is empty.
bool ReadClipboardRows(TClipFormat &AFormat, QByteArray &ABytes)
{
    for (const TClipFormat format : PasteFormats()) {
        if (GetClipboardBytes(format, ABytes)) {
            AFormat = format;
            return !ABytes.isEmpty();
        }
    }
    return false;
}

QStringList DestinationFieldNames(const TDataSet &ADataSet)
{
    QStringList names;
    const TFields &fields = ADataSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField *field = fields.Field(i);
        if (field->FieldKind() == TFieldKind::fkData && !field->ReadOnly()) {
            names.append(field->FieldName());
        }
    }
    return names;
}

// Keeps the source names that name a destination field (ignoring case); the two
// lists then pair by name.
void PairByName(QStringList &ASource, QStringList &ADest)
{
    QStringList kept;
    for (const QString &name : std::as_const(ASource)) {
        if (ADest.contains(name, Qt::CaseInsensitive)) {
            kept.append(name);
        }
    }
    ASource = kept;
    ADest = kept;
}

struct TFieldPair {
    TField *Source = nullptr;
    TField *Dest = nullptr;
};

// Writes one source value into the row being inserted. Stored values go across as
// they are, so the column's affinity treats them as it treats the same literal: an
// INTEGER column keeps a text it held, and pasted text in a date or time column is
// that text, never a date the program read into it.
void CopyValue(TDLStoredMemDataSet &ASource, const TFieldPair &APair, TDLDataSet *ADest)
{
    TField *source = APair.Source;
    TField *dest = APair.Dest;
    if (source->IsNull()) {
        dest->Clear();
        return;
    }
    Variant stored;
    if (ADest && ASource.StoredValue(source, stored) && ADest->SetStoredValue(dest, stored)) {
        return;
    }
    dest->SetAsVariant(source->AsVariant());
}

// Whether pasted rows may go into the table through one prepared INSERT instead of
// row by row through the dataset: a plain SQL, query or table dataset of one table
// (no master link filling keys) that can write, in browse state, with no handler
// that a row-by-row insert would run: nothing could see or change a row there.
bool DirectInsertTarget(TDLSQLDataSet *ADataSet, TDLSQLiteDatabase *AConnection)
{
    if (!ADataSet || !AConnection || ADataSet->State() != TDataSetState::dsBrowse || !ADataSet->CanModify() ||
        ADataSet->InternalTableName().isEmpty()) {
        return false;
    }
    const QMetaObject *meta = ADataSet->metaObject();
    if (meta != &TDLSQLDataSet::staticMetaObject && meta != &TDLQuery::staticMetaObject &&
        meta != &TDLTable::staticMetaObject) {
        return false;
    }
    if (const auto *table = qobject_cast<TDLTable *>(ADataSet); table && table->MasterSource()) {
        return false;
    }
    const TDataSet &rows = *ADataSet;
    for (const TDataSetNotifyEvent *event :
         {&rows.BeforeInsert, &rows.AfterInsert, &rows.OnNewRecord, &rows.BeforePost, &rows.AfterPost,
          &rows.BeforeScroll, &rows.AfterScroll, &rows.BeforeCancel, &rows.AfterCancel, &rows.OnCalcFields}) {
        if (*event) {
            return false;
        }
    }
    if (rows.OnPostError) {
        return false;
    }
    for (int i = 0; i < rows.Fields().Count(); ++i) {
        if (rows.Fields().Field(i)->OnChange) {
            return false;
        }
    }
    return true;
}

// The pairs of source and destination fields the paste writes: by the owner's
// mapping, or by name.
std::vector<TFieldPair> PairFields(QObject *ASender, const TMapFieldsEvent &AHandler, TDataSet &ASource,
                                   TDataSet &ADest, bool AMapFields)
{
    QStringList sourceNames;
    for (int i = 0; i < ASource.Fields().Count(); ++i) {
        sourceNames.append(ASource.Fields().Field(i)->FieldName());
    }
    QStringList destNames = DestinationFieldNames(ADest);
    if (AMapFields && AHandler.IsAssigned()) {
        AHandler(ASender, &ASource, &ADest, sourceNames, destNames, QString::fromLatin1(TKorrinDBGrid::MappingPrompt));
    } else {
        PairByName(sourceNames, destNames);
    }
    std::vector<TFieldPair> pairs;
    for (qsizetype i = 0; i < std::min(sourceNames.size(), destNames.size()); ++i) {
        TFieldPair pair{ASource.FindField(sourceNames.at(i)), ADest.FindField(destNames.at(i))};
        if (pair.Source && pair.Dest && pair.Dest->FieldKind() == TFieldKind::fkData && !pair.Dest->ReadOnly()) {
            pairs.push_back(pair);
        }
    }
    return pairs;
}

// The columns a paste writes and the source field each takes its value from. A
// destination field paired twice takes the last pair, as the last assignment of a
// row would.
struct TPasteColumns {
    QStringList Names;
    std::vector<TField *> Sources;
};

TPasteColumns PasteColumns(const std::vector<TFieldPair> &APairs)
{
    TPasteColumns columns;
    std::vector<TField *> written;
    for (const TFieldPair &pair : APairs) {
        const auto same = std::find(written.begin(), written.end(), pair.Dest);
        if (same != written.end()) {
            columns.Sources[size_t(same - written.begin())] = pair.Source;
            continue;
        }
        written.push_back(pair.Dest);
        columns.Names.append(GetFieldOriginName(pair.Dest));
        columns.Sources.push_back(pair.Source);
    }
    return columns;
}

// The field of ADataSet, a dataset of one table, that holds the table's row id;
// nullptr when none does.
TField *RowIDField(TDLSQLDataSet &ADataSet)
{
    const TTableInfoRecs &tables = ADataSet.TableInfoRecs();
    const TFieldInfoRecs &fields = ADataSet.FieldInfoRecs();
    if (tables.size() != 1) {
        return nullptr;
    }
    const TTableInfoRec &table = tables.front();
    if (table.RowIDField.isEmpty() || table.RowIDIndex < 0 || size_t(table.RowIDIndex) >= fields.size()) {
        return nullptr;
    }
    return ADataSet.FindField(fields[size_t(table.RowIDIndex)].FinalName);
}

// A paste straight into the dataset's table, in the same savepoint, switches and
// refresh as a paste row by row; once it is finished, the last row written is the
// current one, as after a paste row by row.
class TDirectPaste {
public:
    explicit TDirectPaste(TDLSQLDataSet &ADest)
        : FDest(ADest), FSwitches(&ADest), FControls(ADest), FRefresh(std::in_place, ADest, false),
          FSavepoint(std::in_place, ADest.Database(), QString::fromLatin1(TKorrinDBGrid::PasteSavepoint))
    {
    }
    // AWrote: whether any row went in.
    void Finish(bool AWrote)
    {
        TDLSQLiteDatabase &connection = *FDest.Database();
        const qint64 lastRow = connection.GetLastInsertRowID();
        FSavepoint->Release();
        FSavepoint.reset();
        FRefresh.reset();
        TField *field = AWrote && FDest.Active() ? RowIDField(FDest) : nullptr;
        if (!field) {
            return;
        }
        // Knowing the total, the pager tells the row of a key without a search, where
        // its key is the row id.
        qint64 row = -1;
        auto *keyset = dynamic_cast<TKeysetCursorPager *>(FDest.Pager());
        if (keyset && FDest.EnsureRandomAccess() && keyset->RowOfKey(lastRow, row) && row >= 0 &&
            row < std::numeric_limits<int>::max()) {
            FDest.SetRecNo(int(row + 1));
            if (!field->IsNull() && field->AsLargeInt() == lastRow) {
                return;
            }
        }
        // A search as bounded as the one after each row posted.
        FDest.LocateWithin(field->FieldName(), Variant(lastRow), TDLDataSet::PostedRowSearchRows, {});
    }

private:
    TDLSQLDataSet &FDest;
    TPasteSwitchesScope FSwitches;
    TDisabledControlsScope FControls;
    std::optional<TRefreshScope> FRefresh;
    std::optional<TSavepointScope> FSavepoint;
};

// The document's rows into the dataset's table through one prepared INSERT.
void PasteRows(const std::vector<TFieldPair> &APairs, TDataSet &AColumns, const TJsonDataSetRows &ARows,
               TDLSQLDataSet &ADest)
{
    const TPasteColumns columns = PasteColumns(APairs);
    if (columns.Names.isEmpty()) {
        return;
    }
    std::vector<int> cells;
    for (TField *source : columns.Sources) {
        cells.push_back(AColumns.Fields().IndexOf(source));
    }
    TDirectPaste paste(ADest);
    InsertJsonDataSetRows(*ADest.Database(), ADest.InternalTableName(), columns.Names, cells, ARows);
    paste.Finish(ARows.RowCount() > 0);
}

// Pasted text into the dataset's table through one prepared INSERT, block by block
// as it is read; APairFields pairs the text's columns with the table's once the
// first block is read.
void PasteTextRows(const QByteArray &ABytes, bool AUtf8Text, TDLSQLDataSet &ADest,
                   const std::function<std::vector<TFieldPair>(TDataSet &)> &APairFields)
{
    TDLStoredMemDataSet rows;
    std::vector<TField *> sources;
    std::optional<TDirectPaste> paste;
    std::optional<TTableRowsInsert> insert;
    bool wrote = false;
    LoadText(rows, ABytes, AUtf8Text, [&] {
        if (!paste) {
            TPasteColumns columns = PasteColumns(APairFields(rows));
            if (columns.Names.isEmpty()) {
                return false;
            }
            sources = std::move(columns.Sources);
            paste.emplace(ADest);
            insert.emplace(*ADest.Database(), ADest.InternalTableName(), columns.Names);
        }
        InsertDataSetRows(*insert, rows, sources);
        wrote = wrote || !rows.IsEmpty();
        return true;
    });
    if (paste) {
        insert->Finish();
        insert.reset();
        paste->Finish(wrote);
    }
}

} // namespace

void LoadPastedText(TDLStoredMemDataSet &ARows, const QByteArray &ABytes, bool AUtf8Text,
                    const std::function<bool()> &AOnBlock)
{
    LoadText(ARows, ABytes, AUtf8Text, AOnBlock);
}

QList<TClipFormat> PasteFormats()
{
    return {CF_JSONDATASET(), CF_CSVBINARYQUOTED(), CF_CSVBINARY(), CF_CSV(), CF_UNICODETEXT};
}

void CopyDataSetToClipboard(TDataSet *ADataSet, const QList<TBookmark> &ABookmarks, const QStringList &AFieldNames,
                            TClipFormat AClipboardFormat)
{
    if (!ADataSet) {
        return;
    }
    TWaitCursorScope wait;
    TPositionScope position(*ADataSet);
    TDisabledControlsScope controls(*ADataSet);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    TClipboardUpdate update;
    // Every row read in the dataset's windows: the copy is one run of the connection's steps.
    std::unique_ptr<TDLSQLiteDatabase::TStepRunScope> stepRun;
    if (auto *rows = qobject_cast<TDLSQLDataSet *>(ADataSet); rows && rows->Database()) {
        stepRun = std::make_unique<TDLSQLiteDatabase::TStepRunScope>(*rows->Database());
    }
    TCopyRun run(ADataSet, ABookmarks.isEmpty() ? ADataSet->RecordCount() : ABookmarks.size());
    {
        TTSVExporter exporter;
        exporter.SetDelimiter(QLatin1Char('\t'));
        exporter.SetEncoding(utf8.get());
        exporter.SetIncludeBlobs(false);
        SetClipboardBytes(CF_UNICODETEXT, Export(exporter, ADataSet, ABookmarks, AFieldNames, &run));
    }
    SetClipboardBytes(CF_CSV(), ExportCSV(ADataSet, ABookmarks, AFieldNames, *utf16, false, false, &run));
    SetClipboardBytes(CF_CSVBINARY(), ExportCSV(ADataSet, ABookmarks, AFieldNames, *utf16, true, false, &run));
    SetClipboardBytes(CF_CSVBINARYQUOTED(), ExportCSV(ADataSet, ABookmarks, AFieldNames, *utf16, true, true, &run));
    if (AClipboardFormat != 0) {
        SetClipboardBytes(AClipboardFormat, QByteArray(1, '\0'));
    }
    TJSONExporter exporter;
    exporter.SetIndented(false);
    exporter.SetJsonValues(TKorrinJsonValueFormat::jvfSource);
    exporter.SetIncludeBlobs(true);
    SetClipboardBytes(CF_JSONDATASET(), Export(exporter, ADataSet, ABookmarks, AFieldNames, &run));
}

TKorrinDBGrid::TKorrinDBGrid(QWidget *AOwner) : TKorrinDBGridDX(AOwner) {}

TDataSet *TKorrinDBGrid::DataSet() const
{
    return DataSource() ? DataSource()->DataSet() : nullptr;
}

void TKorrinDBGrid::resizeEvent(QResizeEvent *AEvent)
{
    TKorrinDBGridDX::resizeEvent(AEvent);
    FOnResize(this);
}

// The rows selected, in the dataset's order; the current row when none is.
QList<TBookmark> TKorrinDBGrid::SelectedBookmarks(TDataSet &ADataSet) const
{
    QList<TBookmark> bookmarks;
    auto *dataSet = qobject_cast<TDLDataSet *>(&ADataSet);
    const std::vector<int> rows = SelectedRows();
    if (!dataSet || rows.empty()) {
        if (ADataSet.Active() && !ADataSet.IsEmpty()) {
            bookmarks.append(ADataSet.GetBookmark());
        }
        return bookmarks;
    }
    for (const int row : rows) {
        const TBookmark bookmark = dataSet->GetBookmarkForRecNo(row + 1);
        if (!bookmark.isEmpty()) {
            bookmarks.append(bookmark);
        }
    }
    return bookmarks;
}

void TKorrinDBGrid::CopySelection(TClipFormat AClipboardFormat, const QStringList &AExtraFieldNames)
{
    TDataSet *dataSet = DataSet();
    if (!View() || !dataSet || !dataSet->Active()) {
        return;
    }
    // Every row only when every row is known to be selected: a provisional count
    // (a background count still running) could stand for fewer rows than there are.
    auto *rows = qobject_cast<TDLDataSet *>(dataSet);
    const int selected = GetSelectedCount();
    QList<TBookmark> bookmarks;
    if (!AllRowsSelected() &&
        !(rows && rows->ValidRecordCount() && selected > 0 && selected == dataSet->RecordCount())) {
        bookmarks = SelectedBookmarks(*dataSet);
    }
    QStringList fields;
    if (CellSelect()) {
        std::set<int> columns;
        for (const QModelIndex &index : View()->selectionModel()->selectedIndexes()) {
            columns.insert(index.column());
        }
        for (const int column : columns) {
            if (TField *field = Model()->ColumnField(column)) {
                fields.append(field->FieldName());
            }
        }
    }
    if (!AExtraFieldNames.isEmpty()) {
        if (fields.isEmpty()) {
            for (int i = 0; i < dataSet->Fields().Count(); ++i) {
                fields.append(dataSet->Fields().Field(i)->FieldName());
            }
        }
        for (const QString &name : AExtraFieldNames) {
            if (!fields.contains(name, Qt::CaseInsensitive)) {
                fields.append(name);
            }
        }
    }
    CopyDataSetToClipboard(dataSet, bookmarks, fields, AClipboardFormat);
}

void TKorrinDBGrid::PasteData(TClipFormat AClipboardFormat, bool AMapFields)
{
    if (AClipboardFormat != 0 && !HasClipboardFormat(AClipboardFormat)) {
        return;
    }
    TDataSet *dest = DataSet();
    TClipFormat format = 0;
    QByteArray bytes;
    if (!dest || !dest->Active() || !ReadClipboardRows(format, bytes)) {
        return;
    }
    auto *sqlDest = qobject_cast<TDLSQLDataSet *>(dest);
    TDLSQLiteDatabase *connection =
        sqlDest && sqlDest->Database() && sqlDest->Database()->Connected() ? sqlDest->Database() : nullptr;
    TWaitCursorScope wait;
    const bool fromText = format != CF_JSONDATASET();
    // The rows straight into the table where nothing needs them as dataset rows;
    // otherwise (or for a document that reader leaves alone) row by row.
    if (DirectInsertTarget(sqlDest, connection)) {
        if (fromText) {
            PasteTextRows(bytes, format == CF_UNICODETEXT, *sqlDest,
                          [&](TDataSet &ARows) { return PairFields(this, FOnMapFields, ARows, *sqlDest, AMapFields); });
            return;
        }
        TDLStoredMemDataSet columns;
        TJsonDataSetRows document;
        if (document.Read(bytes, columns, JsonbConverter(connection))) {
            PasteRows(PairFields(this, FOnMapFields, columns, *sqlDest, AMapFields), columns, document, *sqlDest);
            return;
        }
    }
    auto *destRows = qobject_cast<TDLDataSet *>(dest);
    TDLStoredMemDataSet rows;
    std::vector<TFieldPair> pairs;
    std::optional<TPasteSwitchesScope> switches;
    std::optional<TDisabledControlsScope> controls;
    std::optional<TRefreshScope> refresh;
    std::optional<TSavepointScope> savepoint;
    // The rows read so far into the table; the first call pairs the fields and opens the paste.
    const std::function<bool()> insertRows = [&] {
        if (!savepoint) {
            pairs = PairFields(this, FOnMapFields, rows, *dest, AMapFields);
            if (pairs.empty()) {
                return false;
            }
            switches.emplace(sqlDest);
            controls.emplace(*dest);
            refresh.emplace(*dest, false);
            savepoint.emplace(connection, QString::fromLatin1(PasteSavepoint));
        }
        rows.First();
        while (!rows.Eof()) {
            TNewRowScope row(*dest, TNewRowScope::TPlace::Insert);
            for (const TFieldPair &pair : pairs) {
                CopyValue(rows, pair, destRows);
            }
            row.Post();
            rows.Next();
            dest->Next();
        }
        return true;
    };
    if (fromText) {
        LoadText(rows, bytes, format == CF_UNICODETEXT, insertRows);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        LoadJsonDataSet(&rows, buffer, JsonbConverter(connection));
        bytes.clear();
        insertRows();
    }
    if (savepoint) {
        savepoint->Release();
    }
}

void TKorrinDBGrid::DeleteSelectedRows()
{
    TDataSet *dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || !dataSet->CanModify()) {
        return;
    }
    const QList<TBookmark> bookmarks = SelectedBookmarks(*dataSet);
    if (bookmarks.isEmpty()) {
        return;
    }
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet);
    TDLSQLiteDatabase *connection =
        sqlData && sqlData->Database() && sqlData->Database()->Connected() ? sqlData->Database() : nullptr;
    TWaitCursorScope wait;
    {
        TDisabledControlsScope controls(*dataSet);
        TRefreshScope refresh(*dataSet, true);
        TSavepointScope savepoint(connection, QString::fromLatin1(DeleteSavepoint));
        for (const TBookmark &bookmark : bookmarks) {
            if (dataSet->BookmarkValid(bookmark)) {
                dataSet->GotoBookmark(bookmark);
                dataSet->Delete();
            }
        }
        savepoint.Release();
    }
    ClearSelection();
}

void TKorrinDBGrid::PromptDeleteSelectedRows()
{
    TDataSet *dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || !dataSet->CanModify() || dataSet->IsEmpty()) {
        return;
    }
    const int count = GetSelectedCount();
    const QString question =
        count > 1 ? QStringLiteral("Delete the %1 selected records?").arg(count) : QStringLiteral("Delete record?");
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) ==
        MessageDialogs::ButtonResult(TMsgDlgBtn::mbYes)) {
        DeleteSelectedRows();
    }
}
