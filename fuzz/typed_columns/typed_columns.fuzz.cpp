// SPDX-License-Identifier: GPL-3.0-or-later
// Typed columns of an opened file holding values of any storage class: a row
// of DATETIME, DATE, TIME, GUID, BOOLEAN and NUMERIC columns (the first part of
// the input picks each value's class, the parts after it, cut at NUL, give the
// values), read through the typed fields of a table's dataset in every form a
// grid or an editor asks for, exported as CSV, TSV and JSON, and copied by the
// grid and pasted into a table of the same columns. The pasted row, read by
// SQL, holds each value's class and bytes.
#include "FuzzSupport.h"
#include "SalvageOracle.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QApplication>

#include <cstring>
#include <iterator>

namespace {

constexpr const char *Columns = "id INTEGER PRIMARY KEY, d DATETIME, dt DATE, tm TIME, g GUID, b BOOLEAN, n NUMERIC";
constexpr int ValueColumns = 6;

struct TTables {
    TDLSQLiteDatabase Database;
    TDLSQLDataSet Source;
    TDLSQLDataSet Dest;
    TDataSource DestSource;
    TKorrinDBGrid Grid;

    TTables()
    {
        Database.SetFileName(FuzzSupport::ScratchFolder() + QStringLiteral("/typed.db"));
        Database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        Database.Execute(QStringLiteral("PRAGMA synchronous = OFF; CREATE TABLE src(%1); CREATE TABLE dst(%1)")
                             .arg(QLatin1String(Columns)));
        for (TDLSQLDataSet *dataSet : {&Source, &Dest}) {
            dataSet->SetDatabase(&Database);
            dataSet->SetBackgroundRecordCounting(false);
        }
        Source.SetSQLStr(QStringLiteral("SELECT * FROM src"));
        Dest.SetKeysetPaging(true);
        Dest.SetSQLStr(QStringLiteral("SELECT * FROM dst"));
        DestSource.SetDataSet(&Dest);
        Grid.SetDataSource(&DestSource);
    }
};

TTables &Tables()
{
    static TTables *tables = new TTables;
    return *tables;
}

// Binds the value of the class AClass picks, made from APart.
void Bind(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AIndex, std::uint8_t AClass, const QString &APart)
{
    const QByteArray bytes = APart.toUtf8();
    switch (AClass % 5) {
    case 0: {
        bool ok = false;
        qint64 value = APart.trimmed().toLongLong(&ok);
        if (!ok) {
            std::memcpy(&value, bytes.leftJustified(8, '\0').constData(), 8);
        }
        ADriver.sqlite3_bind_int64(AStmt, AIndex, value);
        break;
    }
    case 1: {
        bool ok = false;
        double value = APart.trimmed().toDouble(&ok);
        if (!ok) {
            std::memcpy(&value, bytes.leftJustified(8, '\0').constData(), 8);
        }
        ADriver.sqlite3_bind_double(AStmt, AIndex, value);
        break;
    }
    case 2:
        ADriver.sqlite3_bind_text(AStmt, AIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    case 3:
        ADriver.sqlite3_bind_blob(AStmt, AIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        ADriver.sqlite3_bind_null(AStmt, AIndex);
        break;
    }
}

// Every form a typed field gives of its value; a conversion it refuses is an answer too.
void ReadFields(TDataSet &ADataSet)
{
    ADataSet.First();
    while (!ADataSet.Eof()) {
        for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
            TField *field = ADataSet.Fields().Field(i);
            const auto read = [](const auto &ARead) {
                try {
                    ARead();
                } catch (const ECustomException &) {
                }
            };
            read([&] { field->AsString(); });
            read([&] { field->DisplayText(); });
            read([&] { field->Value(); });
            read([&] { field->AsFloat(); });
            read([&] { field->AsLargeInt(); });
            read([&] { field->AsBoolean(); });
            read([&] { field->AsDateTime(); });
        }
        ADataSet.Next();
    }
}

QByteArray Export(TDataSetExporter &AExporter, TDataSet &ADataSet)
{
    QByteArray bytes;
    AExporter.SetDataSet(&ADataSet);
    AExporter.Export(bytes);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    FuzzSupport::LoadBundledSQLite();
    ClipTools::RegisterClipboardFormats();
    Tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    TTables &tables = Tables();
    const QStringList parts = FuzzSupport::Parts(AData, ASize, ValueColumns + 1);
    const QByteArray classes = parts.value(0).toLatin1().leftJustified(ValueColumns, '\0');
    tables.Source.Close();
    tables.Dest.Close();
    tables.Database.Execute(QStringLiteral("DELETE FROM src; DELETE FROM dst"));
    sqlite3_stmt *stmt = nullptr;
    driver.sqlite3_prepare_v2(tables.Database.Handle(), "INSERT INTO src VALUES (1, ?, ?, ?, ?, ?, ?)", -1, &stmt,
                              nullptr);
    for (int i = 0; i < ValueColumns; ++i) {
        Bind(driver, stmt, i + 1, std::uint8_t(classes[i]), parts.value(i + 1));
    }
    const int inserted = driver.sqlite3_step(stmt);
    driver.sqlite3_finalize(stmt);
    FuzzSupport::Check(inserted == SQLITE_DONE, "a row of any classes goes into untyped-affinity columns");

    tables.Source.Open();
    ReadFields(tables.Source);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    for (const bool quoteAll : {false, true}) {
        TCSVExporter csv;
        csv.SetEncoding(utf16.get());
        csv.SetAlwaysQuoteTextValues(quoteAll);
        csv.SetIncludeBlobs(quoteAll);
        Export(csv, tables.Source);
    }
    TTSVExporter tsv;
    tsv.SetEncoding(utf8.get());
    Export(tsv, tables.Source);
    for (const TKorrinJsonValueFormat format :
         {TKorrinJsonValueFormat::jvfEmbedded, TKorrinJsonValueFormat::jvfText, TKorrinJsonValueFormat::jvfSource}) {
        TJSONExporter json;
        json.SetJsonValues(format);
        json.SetIncludeBlobs(true);
        Export(json, tables.Source);
    }

    // The grid's copy of the row, pasted as the rows document it puts on the clipboard.
    tables.Source.First();
    CopyDataSetToClipboard(&tables.Source, {}, {}, 0);
    tables.Source.Close();
    tables.Dest.Open();
    try {
        tables.Grid.PasteData(ClipTools::CF_JSONDATASET());
    } catch (const ECustomException &AError) {
        std::fprintf(stderr, "fuzz: %s\n", qPrintable(AError.Message()));
        FuzzSupport::Check(false, "a row the grid copied pastes");
    }
    QApplication::processEvents();
    tables.Dest.Close();
    const Salvage::TTableRows rows = Salvage::ReadRows(driver, tables.Database.FileName());
    QString table;
    Salvage::TTableRows copied;
    Salvage::TTableRows pasted;
    copied.Rows.insert(QStringLiteral("t"), rows.Rows.value(QStringLiteral("src")));
    pasted.Rows.insert(QStringLiteral("t"), rows.Rows.value(QStringLiteral("dst")));
    FuzzSupport::Check(rows.Counts.value(QStringLiteral("dst")) == 1 &&
                           Salvage::MissingRows(copied, pasted, table) == 0,
                       "a row copied and pasted keeps every value's class and bytes");
    return 0;
}
