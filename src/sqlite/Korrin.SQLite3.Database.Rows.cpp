// SPDX-License-Identifier: GPL-3.0-or-later
// Single rows between SQLite and the datasets: a statement's row into a row
// buffer, a deferred value fetched again, windows of rows, and the current row of
// a dataset written back with generated INSERT, UPDATE and DELETE statements and
// read back after a post. Every value is bound; every name is quoted.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Rtti.h"
#include "system/Utf8Bytes.h"

#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace {

// Moves rows from SQLite statements into dataset rows and writes edited rows back. LoadRecords
// steps a statement through a window of rows, works out one layout, and passes wanted rows through
// LoadRecord and LoadRow to LoadColumn, which stores a value whole or leaves a large one deferred.
// LoadField and ReadStoredBytes find a deferred value again by the row's key. Posting goes through
// PerformInsert, PerformUpdate or PerformDelete, and RefreshCurrentRecord reads the stored row
// back. The old key values tie these paths together: without a usable key clause nothing is
// deferred-loaded, updated or deleted.
constexpr int RowResult = SQLITE_ROW;
constexpr int DoneResult = SQLITE_DONE;
// Values below this many bytes are always loaded whole.
constexpr int MinDeferredSize = 256;
// The bytes of UTF-8 a long text keeps as its preview.
constexpr int PreviewBytes = 512;

// One limit for the whole process. It is atomic so that one thread may set it while others load
// rows; relaxed order is enough because no other data depends on it.
std::atomic<int> GMaxBlobSize{SQLiteDatabase::DefaultMaxBlobSize};

// The field types whose long texts may be held as a preview. A long text in any other field type
// loads whole.
bool IsMemoField(const TField *AField)
{
    const TFieldType type = AField->DataType();
    return type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo || type == TFieldType::ftWideMemo;
}

bool IsBlobField(const TField *AField)
{
    return AField->DataType() == TFieldType::ftBlob || AField->DataType() == TFieldType::ftGraphic;
}

// Both bounds must be passed, and the limit itself still loads whole: with a limit of 1000, 1000
// bytes load whole and 1001 are deferred. With a limit of 100, a value of 200 bytes still loads
// whole because it is under MinDeferredSize.
bool IsLargeValue(int ABytes)
{
    return ABytes >= MinDeferredSize && ABytes > SQLiteDatabase::MaxBlobSize();
}

bool IsDataField(const TField *AField)
{
    return AField->FieldKind() == TFieldKind::fkData;
}

// Raises for a null row as well as for a row of another class, so callers can use the reference
// without a test of their own.
TDLSQLiteRecData &SQLiteRow(TDLRecData *ARow)
{
    auto *row = dynamic_cast<TDLSQLiteRecData *>(ARow);
    if (!row) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    return *row;
}

QString QuotedColumn(const QString &AName)
{
    return QuoteIdentifierAlways(AName);
}

// Where a value of a dataset's current row is stored: its table and column, and
// the row's key as a WHERE clause with the key's old values.
struct TValueSource {
    // May be empty; ReadValueDirectly then uses main where a call needs a schema name.
    QString Schema;
    QString Table;
    QString Column;
    // Starts with the word where. Its marks pair by position with Params, so the two must come
    // from the same GetKeyWhereClauseWithParams call.
    QString Where;
    TParams Params;
};

// Fills ASource for a field of the active row. False means the value cannot be found again: no
// active row, a dataset without ISQLiteRowDataSet, a field with no table behind it, or no key
// clause. ASource may be partly filled by then.
bool FindValueSource(TDLSQLiteDatabase &ADatabase, TDLDataSet *ADataSet, TField *AField, TValueSource &ASource)
{
    const auto *source = dynamic_cast<const ISQLiteRowDataSet *>(ADataSet);
    if (!ADataSet->GetActiveRecData() || !source) {
        return false;
    }
    const TFieldInfoRecs &fields = source->FieldInfoRecs();
    const TTableInfoRecs &tables = source->TableInfoRecs();
    // The field is matched by FinalName, but the column read later is the record's FieldName; the
    // two differ where the query gave the column an alias.
    const auto record = std::find_if(fields.cbegin(), fields.cend(), [AField](const TFieldInfoRec &ARecord) {
        return ARecord.FinalName.compare(AField->FieldName(), Qt::CaseInsensitive) == 0;
    });
    // A negative index marks a result column that belongs to no table of the list, so there is
    // nothing to select from.
    if (record == fields.cend() || record->TableIndex < 0 || std::size_t(record->TableIndex) >= tables.size()) {
        return false;
    }
    const TTableInfoRec &table = tables[std::size_t(record->TableIndex)];
    ASource.Where = ADatabase.GetKeyWhereClauseWithParams(ADataSet, ASource.Params);
    ASource.Schema = UnquoteIdentifier(table.DatabaseName);
    ASource.Table = UnquoteIdentifier(table.TableName);
    ASource.Column = record->FieldName;
    return !ASource.Where.isEmpty();
}

// Reads a TEXT or BLOB value (ATypeName "text" or "blob") of a rowid table with
// the incremental reader, straight into an array of its size: read through a
// statement, the value would be copied once more out of the library's own buffer.
// False (and nothing read) wherever that reader does not apply, so the caller
// reads it the usual way.
// Steps a SELECT of the source's value, its row found by the key; raises on an
// error. True when the row is there.
bool StepSourceValue(TDLSQLiteDatabase &ADatabase, const TValueSource &ASource, TStatementGuard &AStmt)
{
    // The three texts go in with one arg call, which replaces the markers in a single pass;
    // chained calls would take a %2 inside a quoted name for a marker.
    const QString sql = QStringLiteral("select %1 from %2 %3")
                            .arg(QuotedColumn(ASource.Column),
                                 Identifiers::MakeRawObjectName(ASource.Schema, ASource.Table), ASource.Where);
    // The statement belongs to the caller's guard, so the value stays readable after this function
    // returns.
    ADatabase.PrepareChecked(sql, AStmt.Ref());
    ADatabase.BindParamsToStatement(AStmt.Get(), ASource.Params, sql);
    const int result = ADatabase.Step(AStmt.Get());
    // A missing row is no error here: the result is false and the caller decides what that means.
    if (result != RowResult && result != DoneResult) {
        ADatabase.RaiseError(result, sql, &ASource.Params);
    }
    return result == RowResult;
}

// Works in three steps: find a usable name for the row id, read the row id and storage class by
// the key, then open the value by that row id. ABytes is assigned after a complete read and stays
// as it was on every false return, so the caller can go on to the ordinary statement.
bool ReadValueDirectly(TDLSQLiteDatabase &ADatabase, const TValueSource &ASource, QLatin1StringView ATypeName,
                       QByteArray &ABytes)
{
    TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    // These entry points may be absent from the loaded library; then the caller's ordinary SELECT
    // does the work.
    if (!driver.sqlite3_blob_open || !driver.sqlite3_blob_bytes || !driver.sqlite3_blob_read ||
        !driver.sqlite3_blob_close) {
        return false;
    }
    const QString object = Identifiers::MakeRawObjectName(ASource.Schema, ASource.Table);
    const QString schemaName = ASource.Schema.isEmpty() ? QStringLiteral("main") : ASource.Schema;
    // The row's key by a name of the rowid that no column of the table takes.
    QString rowid;
    {
        // Collects the row id names that real columns have taken, since such a column hides the
        // row id under that name. In a table with a column named rowid the result is rowid, and
        // the loop below settles on oid.
        const QString sql =
            QStringLiteral("select group_concat(lower(name), ' ') from pragma_table_info(?1, ?2) where lower(name) in "
                           "('rowid', 'oid', '_rowid_')");
        TStatementGuard stmt(&driver);
        ADatabase.PrepareChecked(sql, stmt.Ref());
        TParams params;
        params.Add(QString(), TFieldType::ftWideString, Variant(ASource.Table));
        params.Add(QString(), TFieldType::ftWideString, Variant(schemaName));
        ADatabase.BindParamsToStatement(stmt.Get(), params, sql);
        // An aggregate without GROUP BY returns one row even when nothing matches. The text is
        // then empty, no name counts as taken, and rowid is chosen.
        if (ADatabase.Step(stmt.Get()) != RowResult) {
            return false;
        }
        const QStringList taken = SQLiteStatement::ColumnText(&driver, stmt.Get(), 0).split(u' ');
        for (const char *name : {"rowid", "oid", "_rowid_"}) {
            if (!taken.contains(QLatin1String(name))) {
                rowid = QString::fromLatin1(name);
                break;
            }
        }
    }
    // With all three names taken by columns the row id cannot be reached by name.
    if (rowid.isEmpty()) {
        return false;
    }
    sqlite3_int64 key = 0;
    {
        // typeof() tells the storage class without reading the value.
        const QString sql = QStringLiteral("select %1, typeof(%2) from %3 %4")
                                .arg(rowid, QuotedColumn(ASource.Column), object, ASource.Where);
        TStatementGuard stmt(&driver);
        // A table without rowids has no such column: the statement does not prepare.
        if (driver.sqlite3_prepare16_v2(ADatabase.Handle(), sql.utf16(), -1, &stmt.Ref(), nullptr) != SQLITE_OK ||
            !stmt.Get()) {
            return false;
        }
        ADatabase.BindParamsToStatement(stmt.Get(), ASource.Params, sql);
        // The value may have changed since the row was loaded. If it is no longer of the expected
        // class, the read is refused rather than text being handed over as a blob or the reverse.
        if (ADatabase.Step(stmt.Get()) != RowResult ||
            SQLiteStatement::ColumnText(&driver, stmt.Get(), 1) != ATypeName) {
            return false;
        }
        // Copied out here because the statement ends with this block, before the value is opened.
        key = driver.sqlite3_column_int64(stmt.Get(), 0);
    }
    sqlite3_blob *blob = nullptr;
    // The 0 after the key opens the value for reading only.
    const int opened = driver.sqlite3_blob_open(ADatabase.Handle(), schemaName.toUtf8().constData(),
                                                ASource.Table.toUtf8().constData(), ASource.Column.toUtf8().constData(),
                                                key, 0, &blob);
    // Covers every return below, including the one after a failed open, where no handle may have
    // been set.
    const auto close = qScopeGuard([&] {
        if (blob) {
            driver.sqlite3_blob_close(blob);
        }
    });
    if (opened != SQLITE_OK || !blob) {
        return false;
    }
    // A text's size in bytes, as it is stored.
    const int length = driver.sqlite3_blob_bytes(blob);
    // Left uninitialized because the read either fills the whole length or fails, and then the
    // array is dropped.
    QByteArray bytes(length, Qt::Uninitialized);
    if (driver.sqlite3_blob_read(blob, bytes.data(), length, 0) != SQLITE_OK) {
        return false;
    }
    ABytes = bytes;
    return true;
}

// Reads a deferred BLOB of a rowid table straight into the row, which then keeps the array.
bool LoadBlobDirectly(TDLSQLiteDatabase &ADatabase, TDLSQLiteRecData &ARow, TField *AField, const TValueSource &ASource)
{
    QByteArray bytes;
    // Restricted to blobs because their stored bytes go into the row unchanged, while LoadColumn
    // decodes UTF-8 text before the row gets it.
    if (ARow.GetStorageClass(AField) != SQLiteStorageClass::scBlob ||
        !ReadValueDirectly(ADatabase, ASource, QLatin1StringView("blob"), bytes)) {
        return false;
    }
    // Both flags together mark the value as present and complete, so it no longer counts as
    // deferred.
    ARow.LoadSharedValueAt(ARow.DataSetData()->SlotOfField(AField), SQLITE_BLOB, bytes,
                           TDLRecData::HasDataFlag | TDLRecData::FullDataFlag);
    return true;
}

// A wide text the connection's type mappings cannot store travels as plain text.
bool NeedsPlainText(const TDLSQLiteDatabase &ADatabase, TFieldType AType)
{
    return !ADatabase.SupportsDataType(AType) && (AType == TFieldType::ftWideString || AType == TFieldType::ftWideMemo);
}

[[noreturn]] void RaiseEmptyRecord()
{
    throw ECustomException(QStringLiteral("Could not insert empty record"));
}

// The columns and bound values of one generated INSERT.
class TInsertStatement {
public:
    explicit TInsertStatement(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase) {}

    // FieldToParam runs first because it may choose another type, such as a storage form of a date
    // or GUID. The test then looks at the parameter's type, not the field's, and falls back to the
    // field's text.
    void AddField(const QString &AColumn, TField *AField)
    {
        Mark(AColumn);
        TParam &param = FParams.Add();
        FieldToParam(AField, param);
        if (!param.IsNull() && NeedsPlainText(FDatabase, param.DataType())) {
            param.SetDataType(TFieldType::ftString);
            param.SetValue(AField->AsString());
        }
    }
    // For values that come without a TField: type and value are bound as given, with no conversion
    // to a storage form.
    void AddValue(const QString &AColumn, TFieldType AType, const Variant &AValue)
    {
        Mark(AColumn);
        TParam &param = FParams.Add(QString(), AType, AValue);
        if (!param.IsNull() && NeedsPlainText(FDatabase, param.DataType())) {
            param.SetDataType(TFieldType::ftString);
            // An empty value becomes an empty string without going through AsString.
            param.SetValue(param.Value().IsEmpty() ? QString() : param.Value().AsString());
        }
    }
    void Execute(const QString &ATableName)
    {
        // Without columns the text would be insert into t() values(), which SQLite does not
        // accept.
        if (FColumns.isEmpty()) {
            RaiseEmptyRecord();
        }
        FDatabase.Execute(QStringLiteral("insert into %1(%2) values(%3)")
                              .arg(QuoteObjectName(ATableName), FColumns.join(QStringLiteral(", ")),
                                   FMarks.join(QStringLiteral(", "))),
                          &FParams);
    }

private:
    // Keeps names and marks in step. A caller must add exactly one parameter after it, since
    // binding is by position: columns a and b give insert into t(a, b) values(?, ?) with two
    // parameters.
    void Mark(const QString &AColumn)
    {
        FColumns.append(QuotedColumn(AColumn));
        FMarks.append(QStringLiteral("?"));
    }

    // Held by reference, so the database must outlive this object.
    TDLSQLiteDatabase &FDatabase;
    QStringList FColumns;
    QStringList FMarks;
    TParams FParams;
};

// Raised when no key clause can be built. It stops the write before a statement without WHERE
// could reach every row of the table.
[[noreturn]] void RaiseReadOnly()
{
    throw ECustomException(QStringLiteral("Cannot update a read-only dataset"));
}

} // namespace

int SQLiteDatabase::MaxBlobSize()
{
    return GMaxBlobSize.load(std::memory_order_relaxed);
}

// A new limit applies to values loaded from then on; rows already loaded keep their whole or
// deferred state.
void SQLiteDatabase::SetMaxBlobSize(int AValue)
{
    GMaxBlobSize.store(AValue, std::memory_order_relaxed);
}

// The loading code here needs rows of this class, since SQLiteRow raises for any other.
TDLRecDataClass TDLSQLiteDatabase::RecDataClass()
{
    return &TDLSQLiteRecData::Create;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

// The connection's mutex held across a row's reads. A column's value is read through
// sqlite3_value calls, which take no mutex of their own but may convert and allocate
// in the connection; one hold a row is also cheaper than a lock in every column call.
class TRowReadLock {
public:
    // The mutex is that of the connection the statement belongs to. It is recursive, so library
    // calls on the same thread that take it again do not block.
    TRowReadLock(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt)
        : FDriver(ADriver), FMutex(ADriver.sqlite3_db_mutex(ADriver.sqlite3_db_handle(AStmt)))
    {
        // SQLite returns no mutex for a connection that is not in serialized mode; there is then
        // nothing to hold.
        if (FMutex) {
            FDriver.sqlite3_mutex_enter(FMutex);
        }
    }
    ~TRowReadLock()
    {
        if (FMutex) {
            FDriver.sqlite3_mutex_leave(FMutex);
        }
    }
    // A copy would leave the mutex a second time.
    TRowReadLock(const TRowReadLock &) = delete;
    TRowReadLock &operator=(const TRowReadLock &) = delete;

private:
    TSQLite3Driver &FDriver;
    sqlite3_mutex *FMutex;
};

// Only a dataset that can find the row again may be given a value in part.
bool MayDeferValues(const TDataSet *ADataSet)
{
    // Mirrors what FindValueSource needs later, a key and ISQLiteRowDataSet. Without them a
    // deferred value could not be completed, so such datasets get every value whole.
    const auto *dataSet = qobject_cast<const TDLDataSet *>(ADataSet);
    return dataSet && !dataSet->OriginKeyFieldNames().isEmpty() && dynamic_cast<const ISQLiteRowDataSet *>(dataSet);
}

} // namespace

void TDLSQLiteDatabase::LoadColumn(TDLSQLiteRecData &ARow, sqlite3_stmt *AStmt, int AColumn, TField *AField,
                                   bool ALoadBlobs)
{
    // The overload called below takes no lock itself, so it must be held here first. LoadRow
    // instead takes it once for the whole row.
    const TRowReadLock lock(*FSQLite3Driver, AStmt);
    LoadColumn(ARow, AStmt, AColumn, ARow.DataSetData()->SlotOfField(AField), AField, ALoadBlobs,
               MayDeferValues(AField->DataSet()));
}

void TDLSQLiteDatabase::LoadColumn(TDLSQLiteRecData &ARow, sqlite3_stmt *AStmt, int AColumn, int ASlot,
                                   const TField *AField, bool ALoadBlobs, bool AMayDefer)
{
    using TRecData = TDLRecData;
    // The two flags give three states: both for a whole value, HasDataFlag alone for a deferred
    // one, FullDataFlag alone for NULL. Code that completes a value depends on telling them apart.
    constexpr std::uint8_t whole = TRecData::HasDataFlag | TRecData::FullDataFlag;
    TSQLite3Driver &driver = *FSQLite3Driver;
    // The column's value once, then its readings; the caller holds the connection's mutex (TRowReadLock).
    sqlite3_value *column = driver.sqlite3_column_value(AStmt, AColumn);
    // Read before any other access, because fetching the value in another form may convert it and
    // its type is not reliable afterwards.
    const int storageClass = driver.sqlite3_value_type(column);
    const bool mayDefer = !ALoadBlobs && AMayDefer;
    // Values go straight from the library's memory into the row: no array in between.
    switch (storageClass) {
    case SQLITE_INTEGER: {
        // Numbers are kept as eight little-endian bytes, whatever the byte order of the machine.
        const qint64 value = qToLittleEndian<qint64>(driver.sqlite3_value_int64(column));
        ARow.LoadValueAt(ASlot, storageClass, reinterpret_cast<const char *>(&value), sizeof value, whole);
        return;
    }
    case SQLITE_FLOAT: {
        const double number = driver.sqlite3_value_double(column);
        quint64 bits = 0;
        // Copies the double's bit pattern so that its bytes can be ordered as an integer; a cast
        // would convert the number.
        std::memcpy(&bits, &number, sizeof bits);
        bits = qToLittleEndian(bits);
        ARow.LoadValueAt(ASlot, storageClass, reinterpret_cast<const char *>(&bits), sizeof bits, whole);
        return;
    }
    case SQLITE_TEXT: {
        if (mayDefer && IsMemoField(AField)) {
            const auto *text = reinterpret_cast<const char *>(driver.sqlite3_value_text(column));
            // The size is asked after the text, since it then refers to the UTF-8 form just
            // returned.
            const int bytes = driver.sqlite3_value_bytes(column);
            if (text && IsLargeValue(bytes)) {
                // Never cut inside a UTF-8 sequence.
                int cut = std::min(bytes, PreviewBytes);
                // Steps back while the first byte left out is a continuation byte. If a three-byte
                // character starts at 511, bytes 512 and 513 continue it, so the cut moves from
                // 512 to 511 and the character is left out whole. A text no longer than
                // PreviewBytes is not cut.
                while (cut > 0 && cut < bytes && (std::uint8_t(text[cut]) & 0xC0) == 0x80) {
                    --cut;
                }
                const QByteArray preview = TextToBytesRaw(Utf8Bytes::Decode(text, cut));
                // The missing FullDataFlag marks the text as a preview that must be fetched again
                // before it is used as the value.
                ARow.LoadValueAt(ASlot, storageClass, preview.constData(), preview.size(), TRecData::HasDataFlag);
                return;
            }
        }
        // A database in UTF-16 already holds the text in the row's form, so its bytes are copied
        // without decoding.
        if (Encoding() != QStringConverter::Utf8) {
            const void *text = driver.sqlite3_value_text16(column);
            const int bytes = driver.sqlite3_value_bytes16(column);
            ARow.LoadValueAt(ASlot, storageClass, static_cast<const char *>(text), text ? bytes : 0, whole);
            return;
        }
        // Read as stored: a conversion to UTF-16 by the library would replace bytes that are no valid UTF-8.
        const auto *text = reinterpret_cast<const char *>(driver.sqlite3_value_text(column));
        const int bytes = driver.sqlite3_value_bytes(column);
        // Short texts, most of a row's, are decoded into one reused buffer before the row copies them.
        QString longText;
        QString &value = bytes <= ScratchTextBytes ? FTextScratch : longText;
        Utf8Bytes::DecodeInto(text, text ? bytes : 0, value);
        // The size is in bytes, not characters: a text of five letters is passed as 10.
        ARow.LoadValueAt(ASlot, storageClass, reinterpret_cast<const char *>(value.utf16()),
                         value.size() * qsizetype(sizeof(char16_t)), whole);
        return;
    }
    case SQLITE_BLOB: {
        // Only the size is asked here, so a large blob is not copied. Unlike a long text it leaves
        // no preview: the row gets no bytes, and HasDataFlag alone tells it from NULL.
        if (mayDefer && IsBlobField(AField) && IsLargeValue(driver.sqlite3_value_bytes(column))) {
            ARow.LoadValueAt(ASlot, storageClass, nullptr, 0, TRecData::HasDataFlag);
            return;
        }
        // SQLite returns a null pointer for a blob of zero length. It is loaded as an empty value
        // with both flags, which keeps it distinct from NULL.
        const void *data = driver.sqlite3_value_blob(column);
        const int bytes = driver.sqlite3_value_bytes(column);
        ARow.LoadValueAt(ASlot, storageClass, static_cast<const char *>(data), data ? bytes : 0, whole);
        return;
    }
    default:
        // Reached for NULL, which is complete but has no data.
        ARow.LoadValueAt(ASlot, storageClass, nullptr, 0, TRecData::FullDataFlag);
        return;
    }
}

// Resolves statement columns to fields and slots once, so that loading many rows needs no lookup
// by name for each value.
TDLSQLiteDatabase::TRecordLayout TDLSQLiteDatabase::RecordLayout(TDLDataSet *ADataSet, sqlite3_stmt *AStmt) const
{
    TRecordLayout layout;
    const TDLDataSetData *store = ADataSet->RecordStore();
    // Remembered so that LoadRecord can notice a replaced store, for which these slot numbers
    // would be wrong.
    layout.Store = store;
    const int columns = FSQLite3Driver->sqlite3_column_count(AStmt);
    const TFieldDefs &defs = ADataSet->FieldDefs();
    // Columns pair with field definitions by position, and columns beyond the definitions are
    // ignored. A column without a stored field still gets an entry, null with slot -1, because the
    // index into Columns is also the statement's column number.
    for (int i = 0; i < columns && i < defs.Count(); ++i) {
        TField *field = ADataSet->FindField(defs.Item(i)->Name());
        const bool stored = field && store->GetFieldIndex(field->FieldName()) >= 0;
        layout.Columns.push_back(stored ? field : nullptr);
        layout.ColumnSlots.push_back(stored ? store->SlotOfField(field) : -1);
    }
    for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
        const TField *field = ADataSet->Fields().Field(i);
        // Collects stored fields the statement does not return. LoadRow marks them as present but
        // not loaded, so they do not pass for NULL.
        if (store->GetFieldIndex(field->FieldName()) >= 0 && !IsRecNoField(field) &&
            std::find(layout.Columns.cbegin(), layout.Columns.cend(), field) == layout.Columns.cend()) {
            layout.PresentSlots.push_back(store->SlotOfField(field));
        }
    }
    layout.MayDefer = MayDeferValues(ADataSet);
    if (layout.MayDefer) {
        QStringList keys;
        SplitIdentifierList(ADataSet->KeyFieldNames(), keys, u';');
        for (QString &key : keys) {
            key = UnquoteIdentifier(key);
        }
        for (const TField *field : layout.Columns) {
            // Key fields are exempt from deferral, since the key is what finds a row again. The
            // list stays empty when nothing may be deferred, which is why LoadRow checks its size.
            layout.KeyColumns.push_back(field && keys.contains(field->FieldName(), Qt::CaseInsensitive));
        }
    }
    return layout;
}

void TDLSQLiteDatabase::LoadRecord(TDLDataSet *ADataSet, sqlite3_stmt *AStmt, bool ALoadBlobs)
{
    LoadRecord(ADataSet, AStmt, ALoadBlobs, RecordLayout(ADataSet, AStmt));
}

void TDLSQLiteDatabase::LoadRecord(TDLDataSet *ADataSet, sqlite3_stmt *AStmt, bool ALoadBlobs,
                                   const TRecordLayout &ALayout)
{
    // Slots found for another store (the layout outlived it) are found again.
    if (ADataSet->RecordStore() != ALayout.Store) {
        LoadRecord(ADataSet, AStmt, ALoadBlobs, RecordLayout(ADataSet, AStmt));
        return;
    }
    std::unique_ptr<TDLRecData> buffer = ADataSet->NewRecData();
    LoadRow(SQLiteRow(buffer.get()), AStmt, ALoadBlobs, ALayout);
    // The row joins the store once it is fully loaded; if a column raises, the buffer is freed and
    // the store is unchanged.
    ADataSet->RecordStore()->Append(std::move(buffer));
}

void TDLSQLiteDatabase::LoadRow(TDLSQLiteRecData &ARow, sqlite3_stmt *AStmt, bool ALoadBlobs,
                                const TRecordLayout &ALayout)
{
    // Set before any value goes in, because text is stored according to the database's encoding.
    ARow.SetEncoding(Encoding());
    const TRowReadLock lock(*FSQLite3Driver, AStmt);
    for (const int slot : ALayout.PresentSlots) {
        ARow.LoadAt(slot, nullptr, 0, TDLRecData::HasDataFlag);
    }
    for (std::size_t i = 0; i < ALayout.Columns.size(); ++i) {
        if (const TField *field = ALayout.Columns[i]) {
            LoadColumn(ARow, AStmt, int(i), ALayout.ColumnSlots[i], field, ALoadBlobs,
                       ALayout.MayDefer && !(i < ALayout.KeyColumns.size() && ALayout.KeyColumns[i]));
        }
    }
}

// Completes a deferred value in the active row. The blob reader is tried first, then a SELECT by
// key. If the field's source cannot be found, it returns quietly and the value stays as it is.
void TDLSQLiteDatabase::LoadField(TDLDataSet *ADataSet, TField *AField)
{
    CheckConnected();
    TValueSource source;
    if (!FindValueSource(*this, ADataSet, AField, source)) {
        return;
    }
    TDLRecData *active = ADataSet->GetActiveRecData();
    if (LoadBlobDirectly(*this, SQLiteRow(active), AField, source)) {
        // The same rule as after the SELECT below: controls are told when the completed row is the
        // one they show.
        if (ADataSet->ReadsCurrentRecord()) {
            ADataSet->DataEvent(TDataEvent::deRecordChange, AField);
        }
        return;
    }
    TStatementGuard stmt(FSQLite3Driver);
    // Without the row, or on an error (raised to the caller), the value stays deferred.
    if (StepSourceValue(*this, source, stmt)) {
        // ALoadBlobs is true here; otherwise the size test would defer the same value again.
        LoadColumn(SQLiteRow(active), stmt.Get(), 0, AField, true);
        // The controls see the whole value; completing it changes nothing, so it is
        // no field change (which would mark an edit modified and run OnChange). A row
        // probed or under a filter test is not what they show.
        if (ADataSet->ReadsCurrentRecord()) {
            ADataSet->DataEvent(TDataEvent::deRecordChange, AField);
        }
    }
}

// Hands out a text or blob as stored, without putting it into the row. False leaves AStorageClass
// untouched and covers numbers, NULL, text in a database that is not UTF-8, and a value whose row
// or class has changed.
bool TDLSQLiteDatabase::ReadStoredBytes(TDLDataSet *ADataSet, TField *AField, QByteArray &ABytes, int &AStorageClass)
{
    CheckConnected();
    TDLRecData *active = ADataSet->GetActiveRecData();
    if (!active) {
        return false;
    }
    const int storageClass = SQLiteRow(active).GetStorageClass(AField);
    // Text straight from the file only where the file holds UTF-8.
    const bool text = storageClass == SQLiteStorageClass::scText && Encoding() == QStringConverter::Utf8;
    TValueSource source;
    // The class is tested first, so other values do not cost the building of a key clause.
    if ((!text && storageClass != SQLiteStorageClass::scBlob) || !FindValueSource(*this, ADataSet, AField, source)) {
        return false;
    }
    if (ReadValueDirectly(*this, source, QLatin1StringView(text ? "text" : "blob"), ABytes)) {
        AStorageClass = storageClass;
        return true;
    }
    // A table without rowids: the library's copy of the value, copied once more.
    TStatementGuard stmt(FSQLite3Driver);
    if (!StepSourceValue(*this, source, stmt)) {
        return false;
    }
    // Asked before the value is fetched. A class other than the one the row recorded means the
    // stored value has changed since it was loaded.
    const int found = FSQLite3Driver->sqlite3_column_type(stmt.Get(), 0);
    if (found != storageClass) {
        return false;
    }
    const void *data = text ? static_cast<const void *>(FSQLite3Driver->sqlite3_column_text(stmt.Get(), 0))
                            : FSQLite3Driver->sqlite3_column_blob(stmt.Get(), 0);
    const int size = FSQLite3Driver->sqlite3_column_bytes(stmt.Get(), 0);
    // Copied because the library's memory ends with the statement. An empty blob comes back as a
    // null pointer and yields an empty array, still with true.
    ABytes = data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
    AStorageClass = storageClass;
    return true;
}

// Loads rows AOffset up to but not including AOffset + ALimit, going on from where the handle's
// statement stands. Stepping goes forward only, so a statement already past AOffset cannot supply
// the rows it has passed. The store is emptied first, even when the handle has no statement.
void TDLSQLiteDatabase::LoadRecords(TDLDataSet *ADataSet, TSQLiteSQLHandle &AHandle, qint64 AOffset, qint64 ALimit)
{
    ADataSet->RecordStore()->Clear();
    sqlite3_stmt *stmt = AHandle.Handle();
    if (!stmt) {
        return;
    }
    auto *source = dynamic_cast<ISQLiteRowDataSet *>(ADataSet);
    // Null when the store keeps no window; the highest record number is then not tracked.
    auto *window = dynamic_cast<TDLBufferedData *>(ADataSet->RecordStore());
    const QString sql = AHandle.CurrentStatement();
    // The encoding is asked once, before any step.
    Encoding();
    DoBeforeExecute(sql);
    // Every way out fires the after-execute hook and stamps the read.
    class TFinish : public TDataSetExitScope {
    public:
        TFinish(TDLSQLiteDatabase &ADatabase, const QString &ASQL) : FDatabase(ADatabase), FSQL(ASQL) {}
        // A destructor is noexcept by default, and an exception from the after-execute hook would
        // end the program. This lets it reach the caller.
        ~TFinish() noexcept(false)
        {
            FDatabase.NoteRead();
            Restore([this] { FDatabase.DoAfterExecute(FSQL); });
        }

    private:
        TDLSQLiteDatabase &FDatabase;
        // A reference to the local sql, which is declared before the guard and so is destroyed
        // after it.
        const QString &FSQL;
    } finish(*this, sql);
    const qint64 end = AOffset + ALimit;
    int steps = 0;
    std::optional<TRecordLayout> layout;
    while (true) {
        const int result = Step(stmt);
        if (result == DoneResult) {
            if (source) {
                source->NoteEndReached();
            }
            return;
        }
        // Counts every step, including rows passed over on the way to AOffset, so a long skip can
        // be cancelled too.
        if (++steps == 100) {
            steps = 0;
            bool go = true;
            DoOnProgress(go);
            if (!go) {
                if (source) {
                    source->NoteAborted();
                }
                return;
            }
        }
        // An interrupt counts as a cancellation, not an error: the rows loaded so far stay in the
        // store.
        if (result == SQLITE_INTERRUPT) {
            if (source) {
                source->NoteAborted();
            }
            return;
        }
        if (result == SQLITE_MISUSE) {
            return;
        }
        if (result != RowResult) {
            // Finalizes the handle while the exception leaves, so RaiseError runs with the
            // statement still in place and the failed statement is not kept.
            struct TFinalize {
                TSQLiteSQLHandle &Handle;
                ~TFinalize() { Handle.Finalize(); }
            } finalize{AHandle};
            RaiseError(result, sql, nullptr);
            return;
        }
        // The number of this row, counted from zero. With AOffset 100 and ALimit 50, a statement
        // standing at 40 passes rows 40 to 99, loads 100 to 149 and stops.
        const qint64 counter = AHandle.LastSteppedRecNo();
        if (counter >= AOffset && counter < end) {
            // Built at the first row wanted and reused for the rest; a window without rows does
            // not pay for it.
            if (!layout) {
                layout = RecordLayout(ADataSet, stmt);
            }
            LoadRecord(ADataSet, stmt, false, *layout);
        }
        AHandle.SetLastSteppedRecNo(counter + 1);
        // Moves upward only, so it holds the furthest row reached.
        if (window && window->LastRecNo() < counter + 1) {
            window->SetLastRecNo(counter + 1);
        }
        // Stops without another step, so a window that ends exactly on the last row does not yet
        // report the end.
        if (counter + 1 >= end) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Keys

QString TDLSQLiteDatabase::GetKeyWhereClauseWithParams(TDLDataSet *ADataSet, TParams &AParams)
{
    // AParams may already hold values; the key's are added after them and counted from here.
    const int first = AParams.Count();
    // Old values, because the stored row still has the key it was read with even when the edit
    // changes the key.
    FieldOldValuesToParams(ADataSet, ADataSet->KeyFieldNames(), AParams);
    QStringList origins;
    SplitIdentifierList(ADataSet->OriginKeyFieldNames(), origins, u';');
    // A key whose columns do not pair with its fields cannot find a row.
    if (origins.isEmpty() || origins.size() != AParams.Count() - first) {
        return QString();
    }
    QString where;
    // In SQL, = NULL matches nothing, so a null part is compared with is. A key of a and b where b
    // is null gives where a = ? and b is ?, with columns quoted and both values still bound.
    for (int i = 0; i < origins.size(); ++i) {
        where += i == 0 ? QStringLiteral("where ") : QStringLiteral(" and ");
        where += QuotedColumn(origins[i]);
        where += AParams.Items(first + i).IsNull() ? QStringLiteral(" is ?") : QStringLiteral(" = ?");
    }
    return where;
}

QString TDLSQLiteDatabase::GetKeyWhereClause(TDLDataSet *ADataSet)
{
    // Returns the text alone. It still depends on the current row, since null key values change
    // the operator.
    TParams params;
    return GetKeyWhereClauseWithParams(ADataSet, params);
}

// ---------------------------------------------------------------------------
// Writing

void TDLSQLiteDatabase::InsertCurrentRecordDL(TDLDataSet *ADataSet, const QString &ATableName, bool AInsertNulls)
{
    const bool editing = ADataSet->State() == TDataSetState::dsEdit || ADataSet->State() == TDataSetState::dsInsert;
    const TDLRecData *row = ADataSet->GetActiveRecData();
    TInsertStatement insert(*this);
    for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
        TField *field = ADataSet->Fields().Field(i);
        // Calculated and other non-data fields have no column to write, and read-only fields are
        // left to the database.
        if (!IsDataField(field) || field->ReadOnly()) {
            continue;
        }
        // A value loaded in part would be written in part.
        if (!editing && !ADataSet->RequestFullData(field)) {
            throw ECustomException(QStringLiteral("Could not load data for field [%1]").arg(field->FieldName()));
        }
        // A NULL goes in as NULL only where one was written: a field left alone
        // keeps its column's default.
        if (field->IsNull() && !(AInsertNulls && (!row || row->GetModified(field)))) {
            continue;
        }
        // The origin name is the table's own column, which differs from the field name when the
        // query gave it an alias.
        insert.AddField(GetFieldOriginName(field), field);
    }
    insert.Execute(ATableName);
}

// Copies a row into a table by field name, not origin name. Null fields are written as NULL, so
// column defaults do not apply to them, and the table needs a column for each data field not
// skipped.
void TDLSQLiteDatabase::InsertCurrentRecord(TDataSet *ADataSet, const QString &ATableName, bool AInsertNulls,
                                            const QString &ASkipFieldName)
{
    (void)AInsertNulls;
    TInsertStatement insert(*this);
    for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
        TField *field = ADataSet->Fields().Field(i);
        // An empty skip name skips nothing.
        if (!IsDataField(field) ||
            (!ASkipFieldName.isEmpty() && field->FieldName().compare(ASkipFieldName, Qt::CaseInsensitive) == 0)) {
            continue;
        }
        insert.AddField(field->FieldName(), field);
    }
    insert.Execute(ATableName);
}

void TDLSQLiteDatabase::InsertCurrentRecordIntf(IKorrinDataSet &ASource, const QString &ATableName, bool AInsertNulls)
{
    (void)AInsertNulls;
    TInsertStatement insert(*this);
    for (int i = 0; i < ASource.GetFieldCount(); ++i) {
        IKorrinField &field = ASource.GetFields(i);
        // The source exposes values through its interface, so they are bound with the type it
        // reports and get no conversion to a storage form.
        insert.AddValue(field.GetFieldName(), field.GetDataType(), field.GetAsVariant());
    }
    insert.Execute(ATableName);
}

void TDLSQLiteDatabase::InsertDataSet(TDataSet *ADataSet, const QString &ATableName, bool AInsertNulls,
                                      const QString &ASkipFieldName)
{
    // Moves the dataset's cursor and leaves it at the end. One INSERT runs per row and no
    // transaction is opened here, so a caller that wants all rows or none must provide one.
    ADataSet->First();
    while (!ADataSet->Eof()) {
        InsertCurrentRecord(ADataSet, ATableName, AInsertNulls, ASkipFieldName);
        ADataSet->Next();
    }
}

void TDLSQLiteDatabase::PerformInsert(TDLDataSet *ADataSet, const QString &ATableName)
{
    const auto *source = dynamic_cast<const ISQLiteRowDataSet *>(ADataSet);
    // A dataset without ISQLiteRowDataSet leaves null fields out, which gives their columns the
    // defaults.
    InsertCurrentRecordDL(ADataSet, ATableName, source && source->InsertNulls());
}

void TDLSQLiteDatabase::ExecuteKeyed(const QString &ASQL, const TParams &AParams, const QString &ATableName,
                                     const QString &AWhat)
{
    Execute(ASQL, &AParams);
    // The library counts no change that a view's INSTEAD OF trigger made.
    if (FStatementChanges > 0 || ViewExists(ATableName)) {
        return;
    }
    throw EDatabaseError(QStringLiteral("The row was not %1: it was changed or deleted since it was read. "
                                        "Refresh the data and try again.")
                             .arg(AWhat));
}

void TDLSQLiteDatabase::PerformUpdate(TDLDataSet *ADataSet, const QString &ATableName)
{
    TParams keyParams;
    // Built into a list of its own because the marks of the SET part come first in the statement.
    const QString where = GetKeyWhereClauseWithParams(ADataSet, keyParams);
    if (where.isEmpty()) {
        RaiseReadOnly();
    }
    TDLRecData *row = ADataSet->GetActiveRecData();
    TDLDataSetData *store = ADataSet->RecordStore();
    QString sets;
    TParams params;
    for (int i = 0; row && i < ADataSet->Fields().Count(); ++i) {
        TField *field = ADataSet->Fields().Field(i);
        // Unmodified fields stay out of the statement, so a value still deferred is not written
        // back in part, and columns this edit did not touch keep what the table holds now.
        if (!IsDataField(field) || store->GetFieldIndex(field->FieldName()) < 0 || !row->GetModified(field)) {
            continue;
        }
        if (!sets.isEmpty()) {
            sets += QStringLiteral(", ");
        }
        sets += QuotedColumn(GetFieldOriginName(field)) + QStringLiteral(" = ?");
        TParam &param = params.Add();
        FieldToParam(field, param);
        if (!field->IsNull() && NeedsPlainText(*this, field->DataType())) {
            param.SetValue(field->AsString());
        }
    }
    // Without a modified field, or without an active row, there is nothing to write and no error.
    if (sets.isEmpty()) {
        return;
    }
    // Appended last to follow the order of the marks: update t set a = ?, b = ? where id = ? binds
    // a, b, then id.
    for (const TParam &key : keyParams) {
        params.Add(key.Name(), key.DataType(), key.Value());
    }
    ExecuteKeyed(QStringLiteral("update %1 set %2 %3").arg(QuoteObjectName(ATableName), sets, where), params,
                 ATableName, QStringLiteral("saved"));
}

void TDLSQLiteDatabase::PerformDelete(TDLDataSet *ADataSet, const QString &ATableName)
{
    TParams params;
    const QString where = GetKeyWhereClauseWithParams(ADataSet, params);
    // Refuses the delete when the row has no usable key.
    if (where.isEmpty()) {
        RaiseReadOnly();
    }
    ExecuteKeyed(QStringLiteral("delete from %1 %2").arg(QuoteObjectName(ATableName), where), params, ATableName,
                 QStringLiteral("deleted"));
}

// ---------------------------------------------------------------------------
// Reading back

bool TDLSQLiteDatabase::RefreshCurrentRecord(TDLDataSet *ADataSet, const QString &ATableName)
{
    // Grows together with columns, so result column i of the SELECT belongs to fields[i].
    std::vector<TField *> fields;
    QStringList columns;
    for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
        TField *field = ADataSet->Fields().Field(i);
        if (IsDataField(field) && ADataSet->RecordStore()->GetFieldIndex(field->FieldName()) >= 0) {
            fields.push_back(field);
            // Selects the table's column under the field's name, as in "price" "cost" for a field
            // cost that comes from price.
            columns.append(QuotedColumn(GetFieldOriginName(field)) + QLatin1Char(' ') +
                           QuotedColumn(field->FieldName()));
        }
    }
    // Nothing to read back counts as success, as does a missing key clause below; false is kept
    // for a row that was not found.
    if (columns.isEmpty()) {
        return true;
    }
    const QString keyName = UnquoteIdentifier(ADataSet->KeyFieldNames());
    // A key that is the row id can be used in the clause under its own name, without pairing it
    // with origin names.
    const bool rowIDKey = !keyName.isEmpty() && IsRowIDField(ATableName, keyName);
    const QString where = rowIDKey ? QStringLiteral("where ") + QuotedColumn(keyName) + QStringLiteral(" = ?")
                                   : GetKeyWhereClause(ADataSet);
    if (where.isEmpty()) {
        return true;
    }
    TParams params;
    // After an insert the database may have chosen the row id itself, so the field may not hold it
    // yet; the connection's last inserted id finds the new row.
    if (ADataSet->State() == TDataSetState::dsInsert &&
        SameColumnName(ADataSet->OriginKeyFieldNames(), GetRowIDFieldName(ATableName))) {
        params.Add(QString(), TFieldType::ftLargeint, Variant(GetLastInsertRowID()));
    } else {
        // Current values, not old ones, because a saved edit may have changed the key and the row
        // is now stored under the new one.
        FieldsToParams(ADataSet, ADataSet->KeyFieldNames(), params);
    }
    const QString sql = QStringLiteral("select %1 from %2 %3")
                            .arg(columns.join(QStringLiteral(", ")), QuoteObjectName(ATableName), where);
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(sql, stmt.Ref());
    BindParamsToStatement(stmt.Get(), params, sql);
    const int result = Step(stmt.Get());
    // No row under the key, for instance because it has been deleted since or a trigger changed
    // its key.
    if (result == DoneResult) {
        return false;
    }
    if (result != RowResult) {
        RaiseError(result, sql, &params);
    }
    // Read into a separate row first, so an error in one of the columns leaves the active row as
    // it was.
    std::unique_ptr<TDLRecData> fresh = ADataSet->NewRecData();
    TDLSQLiteRecData &freshRow = SQLiteRow(fresh.get());
    freshRow.SetEncoding(Encoding());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Values are loaded whole here, whatever their size.
        LoadColumn(freshRow, stmt.Get(), int(i), fields[i], true);
    }
    TDLRecData *active = ADataSet->GetActiveRecData();
    if (active) {
        for (TField *field : fields) {
            // Goes through the selected fields alone; fields without a stored column keep their
            // state in the active row.
            active->CopyFieldFlags(fresh.get(), field, field);
        }
    }
    // Comes after the copy, when the active row has taken over what was read from the table.
    ADataSet->SavePostedKeyValues();
    return true;
}
