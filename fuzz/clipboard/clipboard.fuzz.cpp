// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard: any bytes put on it in one of the formats a paste reads (the
// first byte picks JSON rows, the three CSV forms or plain text), then pasted
// by the data grid into a table of every column kind in a database of the
// bundled library, as the Paste command does. The table is emptied after each
// paste, so every input meets the same table. A paste of text that lands keeps
// every row the paste's reader reads, and a CSV export of those rows reads back
// to the same values.
#include "FuzzSupport.h"
#include "TextRoundTrip.h"

#include "dataset/DataSet.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/StoredMemDataSet.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QApplication>

#include <memory>

namespace {

struct TPasteTarget {
    TDLSQLiteDatabase Database;
    TDLSQLDataSet DataSet;
    TDataSource Source;
    TKorrinDBGrid Grid;

    TPasteTarget()
    {
        Database.SetFileName(FuzzSupport::ScratchFolder() + QStringLiteral("/paste.db"));
        Database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        Database.Execute(QStringLiteral("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;"
                                        "CREATE TABLE dst(id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, "
                                        "b BLOB, j BLOB, n NUMERIC, d DATETIME, g GUID, x)"));
        DataSet.SetDatabase(&Database);
        DataSet.SetBackgroundRecordCounting(false);
        DataSet.SetKeysetPaging(true);
        DataSet.SetSQLStr(QStringLiteral("SELECT * FROM dst"));
        DataSet.Open();
        Source.SetDataSet(&DataSet);
        Grid.SetDataSource(&Source);
    }
};

TPasteTarget &Target()
{
    static TPasteTarget *target = new TPasteTarget;
    return *target;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    FuzzSupport::LoadBundledSQLite();
    ClipTools::RegisterClipboardFormats();
    Target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const QList<ClipTools::TClipFormat> formats = PasteFormats();
    const ClipTools::TClipFormat format = formats[AData[0] % formats.size()];
    ClipTools::SetClipboardBytes(format, QByteArray(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1)));
    TPasteTarget &target = Target();
    bool pasted = true;
    try {
        target.Grid.PasteData(format);
    } catch (const ECustomException &) {
        pasted = false;
    }
    QApplication::processEvents();
    QByteArray bytes;
    if (pasted && format != ClipTools::CF_JSONDATASET() && ClipTools::GetClipboardBytes(format, bytes) &&
        !bytes.isEmpty()) {
        const int landed = target.Database.QuerySingleValue(QStringLiteral("SELECT count(*) FROM dst")).toInt();
        std::int64_t read = 0;
        bool readThrough = true;
        TDLStoredMemDataSet rows;
        try {
            LoadPastedText(rows, bytes, format == ClipTools::CF_UNICODETEXT, [&] {
                read += rows.RecordCount();
                FuzzText::CheckCsvRoundTrip(rows);
                return true;
            });
        } catch (const ECustomException &) {
            readThrough = false;
        }
        FuzzSupport::Check(!readThrough || landed == 0 || landed == read, "a paste keeps every row its reader reads");
    }
    target.DataSet.Close();
    target.Database.Execute(QStringLiteral("DELETE FROM dst"));
    target.DataSet.Open();
    return 0;
}
