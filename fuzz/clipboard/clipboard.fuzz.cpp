// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard: any bytes put on it in one of the formats a paste reads (the
// first byte picks JSON rows, the three CSV forms or plain text), then pasted
// by the data grid into a table of every column kind in a database of the
// bundled library, as the Paste command does. The table is emptied after each
// paste, so every input meets the same table. A paste of text whose columns
// name a column of the table lands every row the paste's reader reads, and a
// CSV export of those rows reads back to the same values. The same bytes also
// give known texts (cut at RS, 0x1E), put on the clipboard as a CSV file of
// them is written and pasted: the table, read by SQL, holds each text.
#include "FuzzSupport.h"
#include "TextRoundTrip.h"

#include "dataset/DataSet.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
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

void Empty(TPasteTarget &ATarget)
{
    ATarget.DataSet.Close();
    ATarget.Database.Execute(QStringLiteral("DELETE FROM dst"));
    ATarget.DataSet.Open();
}

// Whether a paste of these rows pairs any of their columns with the table's.
bool PairsAColumn(TDataSet &ARows, TDataSet &ADest)
{
    QStringList dest;
    for (int i = 0; i < ADest.Fields().Count(); ++i) {
        dest << ADest.Fields().Field(i)->FieldName();
    }
    for (int i = 0; i < ARows.Fields().Count(); ++i) {
        if (dest.contains(ARows.Fields().Field(i)->FieldName(), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Known texts, numbered, pasted as a CSV file of columns i and t (UTF-16 with
// its byte order mark, as the program copies CSV) and read back from the table
// by SQL. A text that reads as a number may land as that number.
void CheckKnownPaste(TPasteTarget &ATarget, const QString &AText)
{
    QStringList texts = AText.split(QChar(0x1E)).mid(0, 64);
    QString csv = QStringLiteral("\"i\",\"t\"\r\n");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        texts[i].remove(QChar(0)); // SQLite's text ends at a NUL
        csv += QStringLiteral("%1,\"%2\"\r\n").arg(i + 1).arg(QString(texts[i]).replace(u'"', QStringLiteral("\"\"")));
    }
    if (!QStringView(csv).isValidUtf16()) {
        return;
    }
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(csv.utf16()), csv.size() * 2);
    ClipTools::SetClipboardBytes(ClipTools::CF_CSV(), bytes);
    try {
        ATarget.Grid.PasteData(ClipTools::CF_CSV());
    } catch (const ECustomException &AError) {
        std::fprintf(stderr, "fuzz: %s\n", qPrintable(AError.Message()));
        FuzzSupport::Check(false, "a CSV file of texts pastes");
    }
    QApplication::processEvents();
    sqlite3 *db = ATarget.Database.Handle();
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    sqlite3_stmt *stmt = nullptr;
    driver.sqlite3_prepare_v2(db, "SELECT i, ifnull(t, '') FROM dst ORDER BY i", -1, &stmt, nullptr);
    qsizetype row = 0;
    while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
        FuzzSupport::Check(row < texts.size() && driver.sqlite3_column_int64(stmt, 0) == row + 1,
                           "the pasted rows land once each");
        const QString landed = QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 1)),
                                                 driver.sqlite3_column_bytes(stmt, 1));
        if (FuzzText::Canonical(landed) != FuzzText::Canonical(texts[row])) {
            std::fprintf(stderr, "fuzz: row %lld pasted %s\nfuzz:        landed %s\n", static_cast<long long>(row + 1),
                         qPrintable(texts[row]), qPrintable(landed));
        }
        FuzzSupport::Check(FuzzText::Canonical(landed) == FuzzText::Canonical(texts[row]),
                           "the table holds the text pasted");
        ++row;
    }
    driver.sqlite3_finalize(stmt);
    FuzzSupport::Check(row == texts.size(), "every pasted row lands");
    Empty(ATarget);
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
        bool paired = false;
        TDLStoredMemDataSet rows;
        try {
            LoadPastedText(rows, bytes, format == ClipTools::CF_UNICODETEXT, [&] {
                paired = paired || PairsAColumn(rows, target.DataSet);
                read += rows.RecordCount();
                FuzzText::CheckCsvRoundTrip(rows);
                return true;
            });
        } catch (const ECustomException &) {
            readThrough = false;
        }
        // Rows whose columns name none of the table's have nowhere to land.
        FuzzSupport::Check(!readThrough || (paired ? landed == read : landed == 0),
                           "a paste keeps every row its reader reads");
    }
    Empty(target);
    CheckKnownPaste(target, FuzzSupport::Utf8Text(AData + 1, ASize - 1));
    return 0;
}
