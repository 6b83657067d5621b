// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's clipboard rows over real SQLite tables: what a copy puts on the
// clipboard, copy and paste between tables of two databases through each
// format (checked with SQLite's typeof() and values), pastes and deletes that
// fail as a whole, inside and outside the user's transaction, the same rows
// whether a paste goes through one prepared INSERT or row by row, the round
// trip of every kind of value against SQLite's own copy of the rows, pasted
// text in date columns, names paired in any case, and the question before a
// delete.
#include "ui/grid/Korrin.DBGrid.h"

#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/grid/DBGridModel.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/DataParams.h"
#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "system/Korrin.UI.Progress.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace ClipTools;

namespace {

constexpr int LongSize = 150000;

const char *const Columns[] = {"i", "r", "t", "b", "j", "n"};

// A reader of RFC 4180 text written for the test: fields split at commas, quoted
// fields with doubled quotes inside, records ended by CR LF.
QList<QStringList> ReadRfc4180(const QString &AText)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < AText.size() && AText.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < AText.size() && AText.at(i + 1) == u'\n') {
            record << field;
            records << record;
            record.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

// UTF-16 text after its byte-order mark.
QString Utf16(const QByteArray &ABytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(ABytes.constData() + 2), (ABytes.size() - 2) / 2);
}

// Answers the confirmation the next modal message dialog asks, keeping its text.
void AnswerNextMessage(TMsgDlgBtn AButton, QString *AText)
{
    QTimer::singleShot(0, [AButton, AText] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("Message"))) {
            *AText = label->text();
        }
        dialog->findChild<QPushButton *>(MessageDialogs::ButtonName(AButton))->click();
    });
}

// The mapping a paste is asked for: "note" takes the pasted "t", "num" the pasted "i".
class TMappingHandler : public QObject {
    Q_OBJECT
public:
    void MapFields(QObject *, TDataSet *ASource, TDataSet *ADest, QStringList &ASourceFields, QStringList &ADestFields,
                   const QString &APrompt)
    {
        Prompt = APrompt;
        Offered = ASourceFields;
        EXPECT_NE(ASource, ADest);
        ASourceFields = {QStringLiteral("t"), QStringLiteral("i")};
        ADestFields = {QStringLiteral("note"), QStringLiteral("num")};
    }
    QString Prompt;
    QStringList Offered;
};

// Two databases: main with src and dst, the attached "other" with dst; src holds
// NULLs, integer extremes, REALs, text with tabs, CR LF, quotes and a character
// outside the BMP, BLOBs, JSON text in a BLOB column, a text in an INTEGER column,
// and a text and a BLOB longer than the limit of values loaded whole.
class TGridClipboard : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        RegisterClipboardFormats();
        const QString table =
            QStringLiteral("(id integer primary key, i integer, r real, t text, b blob, j blob, n integer)");
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("a.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        TDLSQLiteDatabase other;
        other.SetFileName(FFolder.FilePath(QStringLiteral("b.db")));
        other.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        other.Execute(QStringLiteral("create table dst") + table);
        other.SetConnected(false);
        FDatabase.Execute(QStringLiteral("create table src%1; create table dst%1;").arg(table));
        TParams values;
        values.Add(QString(), TFieldType::ftWideString,
                   Variant(QStringLiteral("CR\r\nLF \"quoted\" \U0001F600 \u00E9")));
        values.Add(QString(), TFieldType::ftWideString,
                   Variant(QString(LongSize, QLatin1Char('x')) + QStringLiteral("\u00E9")));
        values.Add(QString(), TFieldType::ftBlob, Variant(QByteArray(LongSize, '\x5A') + QByteArray("\x00\x01", 2)));
        FDatabase.Execute(QStringLiteral("insert into src values (1, null, null, null, null, null, null),"
                                         "(2, 9223372036854775807, 0.1, 'tab\there', x'00ff10', '{\"a\":[1,2]}', "
                                         "'twelve'), (3, -9223372036854775808, -1.5e-300, ?, x'7b7d', x'7b7d', 42),"
                                         "(4, 7, 1e300, ?, ?, null, -1)"),
                          &values);
        FDatabase.Attach(other.FileName(), QStringLiteral("other"), QByteArray());
        ASSERT_GT(LongSize, SQLiteDatabase::MaxBlobSize());
    }
    void TearDown() override
    {
        FSource.SetDataSet(nullptr);
        FTarget.SetDataSet(nullptr);
        FSourceSet.reset();
        FTargetSet.reset();
        BackgroundRecordCount::StopAll();
        QApplication::processEvents();
    }

    TDLSQLDataSet &OpenInto(TKorrinDBGrid &AGrid, TDataSource &ASource, std::unique_ptr<TDLSQLDataSet> &ADataSet,
                            const QString &ASQL)
    {
        ASource.SetDataSet(nullptr);
        ADataSet = std::make_unique<TDLSQLDataSet>();
        ADataSet->SetDatabase(&FDatabase);
        ADataSet->SetKeysetPaging(true);
        ADataSet->SetSQLStr(ASQL);
        ADataSet->Open();
        ASource.SetDataSet(ADataSet.get());
        AGrid.SetDataSource(&ASource);
        AGrid.resize(600, 300);
        AGrid.show();
        QApplication::processEvents();
        return *ADataSet;
    }
    TDLSQLDataSet &OpenSource(const QString &ASQL = QStringLiteral("select * from src"))
    {
        return OpenInto(FSourceGrid, FSource, FSourceSet, ASQL);
    }
    TDLSQLDataSet &OpenTarget(const QString &ATable)
    {
        return OpenInto(FTargetGrid, FTarget, FTargetSet, QStringLiteral("select * from ") + ATable);
    }
    void CopyAll()
    {
        OpenSource();
        FSourceGrid.View()->selectAll();
        ASSERT_EQ(FSourceGrid.GetSelectedCount(), 4);
        FSourceGrid.CopySelection();
    }
    // The rows of the table in SQLite's words: type and value of every column.
    QStringList Content(const QString &ATable, const QStringList &AColumns = {})
    {
        QStringList parts;
        for (const QString &column : AColumns.isEmpty() ? QStringList{"id", "i", "r", "t", "b", "j", "n"} : AColumns) {
            parts << QStringLiteral("typeof(%1) || ':' || quote(%1) || ':' || coalesce(length(%1), '')").arg(column);
        }
        QStringList rows;
        FDatabase.GetValues(QStringLiteral("select %1 from %2 order by id").arg(parts.join(" || '|' || "), ATable),
                            rows);
        return rows;
    }
    // Where the same rows differ by type or value (IS: a REAL 1.0 is not an INTEGER 1).
    QStringList Differences(const QString &ATable, const QStringList &AColumns)
    {
        QStringList differences;
        for (const QString &column : AColumns) {
            FDatabase.GetValues(
                QStringLiteral(
                    "select s.id || ' %1: ' || typeof(s.%1) || ' ' || coalesce(substr(quote(s.%1), 1, 40), '') "
                    "|| ' became ' || coalesce(typeof(d.%1), 'no row') || ' ' || "
                    "coalesce(substr(quote(d.%1), 1, 40), '') from src s left join %2 d on d.id = s.id "
                    "where d.id is null or typeof(s.%1) <> typeof(d.%1) or not (s.%1 is d.%1)")
                    .arg(column, ATable),
                differences);
        }
        return differences;
    }
    // Where the rows of ATable differ from those of AExpected by type or value.
    QStringList DifferencesFrom(const QString &AExpected, const QString &ATable, const QStringList &AColumns)
    {
        QStringList differences;
        for (const QString &column : AColumns) {
            FDatabase.GetValues(
                QStringLiteral(
                    "select e.id || ' %1: ' || typeof(e.%1) || ' ' || coalesce(substr(quote(e.%1), 1, 60), '') "
                    "|| ' became ' || coalesce(typeof(d.%1), 'no row') || ' ' || "
                    "coalesce(substr(quote(d.%1), 1, 60), '') from %3 e left join %2 d on d.id = e.id "
                    "where d.id is null or typeof(e.%1) <> typeof(d.%1) or not (e.%1 is d.%1)")
                    .arg(column, ATable, AExpected),
                differences);
        }
        return differences;
    }
    // Leaves only AFormat of what a copy put on the clipboard.
    static void KeepOnly(TClipFormat AFormat)
    {
        const QString mime = ClipboardMimeType(AFormat);
        auto kept = std::make_unique<QMimeData>();
        kept->setData(mime, QGuiApplication::clipboard()->mimeData()->data(mime));
        QGuiApplication::clipboard()->setMimeData(kept.release());
    }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    std::unique_ptr<TDLSQLDataSet> FSourceSet;
    std::unique_ptr<TDLSQLDataSet> FTargetSet;
    TDataSource FSource;
    TDataSource FTarget;
    TKorrinDBGrid FSourceGrid;
    TKorrinDBGrid FTargetGrid;
};

} // namespace

TEST_P(TGridClipboard, CopyOffersEveryFormatReadableByOtherReaders)
{
    OpenSource();
    FSourceGrid.View()->selectAll();
    const TClipFormat origin = RegisterClipboardFormat(QStringLiteral("KORRIN_LIST_TTestRows"));
    FSourceGrid.CopySelection(origin);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QStringList formats = {"text/plain;charset=utf-8",
                                 "text/csv",
                                 "application/x-tessaly-csv-binary",
                                 "application/x-tessaly-csv-binary-quoted",
                                 "application/x-tessaly-korrin_list_ttestrows",
                                 "application/x-tessaly-json-dataset"};
    EXPECT_EQ(data->formats(), formats);
    EXPECT_EQ(data->data(formats[4]), QByteArray(1, '\0'));

    // The document: an object of columns and rows, plain ASCII, a NULL left out.
    const QByteArray json = data->data(formats[5]);
    EXPECT_TRUE(std::all_of(json.cbegin(), json.cend(), [](char c) { return c >= 32 && c < 127; }));
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(json, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(document.value("columns").toArray().at(3).toObject(),
              QJsonObject({{"name", "t"}, {"type", "text"}, {"size", 0}}));
    const QJsonArray rows = document.value("rows").toArray();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).toObject(), QJsonObject({{"id", 1}}));
    EXPECT_EQ(rows.at(2).toObject().value("t").toString(), QStringLiteral("CR\r\nLF \"quoted\" \U0001F600 \u00E9"));
    EXPECT_EQ(QByteArray::fromBase64(rows.at(1).toObject().value("b").toString().toLatin1()),
              QByteArray("\x00\xFF\x10", 3));
    // The value longer than a row keeps is copied whole, not its preview.
    EXPECT_EQ(rows.at(3).toObject().value("t").toString().size(), LongSize + 1);
    EXPECT_EQ(QByteArray::fromBase64(rows.at(3).toObject().value("b").toString().toLatin1()).size(), LongSize + 2);

    // CSV: UTF-16 with its byte-order mark, by RFC 4180; BLOBs as literals only in the binary forms.
    struct TCsv {
        int Format;
        QString Blob;
        QString Text;
    };
    const TCsv csvs[] = {{1, QStringLiteral("(BLOB)"), QStringLiteral("tab\there")},
                         {2, QStringLiteral("x'00FF10'"), QStringLiteral("tab\there")},
                         {3, QStringLiteral("x'00FF10'"), QStringLiteral("tab\there")}};
    for (const TCsv &csv : csvs) {
        SCOPED_TRACE(formats[csv.Format].toStdString());
        const QByteArray bytes = data->data(formats[csv.Format]);
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
        const QList<QStringList> records = ReadRfc4180(Utf16(bytes));
        ASSERT_EQ(records.size(), 5);
        EXPECT_EQ(records[0], QStringList({"id", "i", "r", "t", "b", "j", "n"}));
        EXPECT_EQ(records[2],
                  QStringList({"2", "9223372036854775807", "0.1", csv.Text, csv.Blob, "{\"a\":[1,2]}", "twelve"}));
        EXPECT_EQ(records[3][3], QStringLiteral("CR\r\nLF \"quoted\" \U0001F600 \u00E9"));
        EXPECT_EQ(records[4][3].size(), LongSize + 1);
    }
    // Only the quoted form quotes every text.
    EXPECT_TRUE(Utf16(data->data(formats[3])).contains(QStringLiteral(",\"tab\there\",")));
    EXPECT_TRUE(Utf16(data->data(formats[2])).contains(QStringLiteral(",tab\there,")));

    // The text: UTF-8 (two bytes for é), tab-separated, CR LF after every line.
    const QByteArray text = data->data(formats[0]);
    EXPECT_TRUE(text.startsWith("id\ti\tr\tt\tb\tj\tn\r\n1\t\t\t\t\t\t\r\n"));
    EXPECT_TRUE(text.contains("\xC3\xA9")) << "UTF-8 é";
    EXPECT_TRUE(text.endsWith("\r\n"));

    // In cell selection only the selected columns go, in column order.
    FSourceGrid.SetCellSelect(true);
    QItemSelection cells;
    cells.select(FSourceGrid.Model()->index(1, 6), FSourceGrid.Model()->index(1, 6));
    cells.select(FSourceGrid.Model()->index(2, 1), FSourceGrid.Model()->index(2, 1));
    FSourceGrid.View()->selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
    FSourceGrid.CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(formats[0]),
              QByteArray("i\tn\r\n9223372036854775807\ttwelve\r\n-9223372036854775808\t42\r\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats().size(), 5);
}

TEST_P(TGridClipboard, PastedRowsKeepEveryValueThroughEachFormat)
{
    struct TCase {
        TClipFormat Format;
        const char *Table;
        // The columns the format carries exactly; the others it cannot.
        QStringList Exact;
    };
    const QStringList all = {"i", "r", "t", "b", "j", "n"};
    const TCase cases[] = {
        {CF_JSONDATASET(), "dst", all},
        {CF_JSONDATASET(), "other.dst", all},
        {CF_CSVBINARYQUOTED(), "other.dst", all},
        {CF_CSVBINARY(), "other.dst", all},
        // No BLOBs: they are "(BLOB)" or their JSON text.
        {CF_CSV(), "other.dst", {"i", "r", "t", "n"}},
        // No quoting: a value with a tab or a line break cannot be told apart, nor
        // NULL from an empty text.
        {CF_UNICODETEXT, "other.dst", {"i", "r"}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(ClipboardMimeType(item.Format).toStdString() + " into " + item.Table);
        FDatabase.Execute(QStringLiteral("delete from ") + QLatin1String(item.Table));
        CopyAll();
        KeepOnly(item.Format);
        TDLSQLDataSet &target = OpenTarget(QLatin1String(item.Table));
        FTargetGrid.PasteData();
        EXPECT_EQ(Differences(QLatin1String(item.Table), item.Exact), QStringList());
        EXPECT_EQ(Content(QLatin1String(item.Table), {"id"}), Content("src", {"id"}));
        EXPECT_EQ(target.RecordCount(), 4);
        EXPECT_FALSE(target.InsertNulls());
        EXPECT_EQ(FDatabase.SavepointCount(), 0);
        EXPECT_FALSE(FDatabase.InTransaction());
    }
}

TEST_P(TGridClipboard, PasteMapsFieldsOrPairsThemByName)
{
    FDatabase.Execute(QStringLiteral("create table notes(id integer primary key, note text default 'dflt', "
                                     "num integer, stamp text not null default 'none')"));
    CopyAll();
    TDLSQLDataSet &target = OpenTarget(QStringLiteral("notes"));
    // By name nothing matches but id; the fields left alone keep their defaults.
    FTargetGrid.PasteData();
    QStringList rows;
    FDatabase.GetValues(QStringLiteral("select id || ':' || note || ':' || quote(num) || ':' || stamp from notes"),
                        rows);
    EXPECT_EQ(rows, QStringList({"1:dflt:NULL:none", "2:dflt:NULL:none", "3:dflt:NULL:none", "4:dflt:NULL:none"}));
    FDatabase.Execute(QStringLiteral("delete from notes"));
    target.Refresh();
    TMappingHandler handler;
    FTargetGrid.SetOnMapFields(TMapFieldsEvent(&handler, &TMappingHandler::MapFields));
    FTargetGrid.PasteData(0, true);
    EXPECT_EQ(handler.Prompt, QStringLiteral("Please review the field mapping for the Paste operation:"));
    EXPECT_EQ(handler.Offered, QStringList({"id", "i", "r", "t", "b", "j", "n"}));
    // A copied NULL stays NULL where the column has a default.
    rows.clear();
    FDatabase.GetValues(QStringLiteral("select typeof(note) || ':' || typeof(num) || ':' || quote(stamp) from notes"),
                        rows);
    EXPECT_EQ(rows,
              QStringList({"null:null:'none'", "text:integer:'none'", "text:integer:'none'", "text:integer:'none'"}));
    // Text whose names match no field, without a mapping: nothing is inserted, nothing fails.
    FDatabase.Execute(QStringLiteral("delete from notes"));
    target.Refresh();
    QGuiApplication::clipboard()->setText(QStringLiteral("alpha\tbeta\r\n1\t2\r\n"));
    FTargetGrid.PasteData();
    EXPECT_EQ(Content(QStringLiteral("notes"), {"id"}), QStringList());
    // A format asked for that is not there: nothing happens.
    FTargetGrid.PasteData(CF_JSONDATASET(), false);
    EXPECT_EQ(target.RecordCount(), 0);
}

// A paste that fails on its third row leaves the table as it was, inside the
// user's transaction too, with no savepoint left and InsertNulls as it was.
TEST_P(TGridClipboard, FailingPasteChangesNothing)
{
    FDatabase.Execute(
        QStringLiteral("create table strict_dst(id integer primary key, i integer, r real, t text, b blob, "
                       "j blob, n integer) strict;"
                       "create table checked(id integer primary key, i integer, r real, t text, b blob, "
                       "j blob, n integer check (n is not 42));"
                       "insert into strict_dst(id) values (100); insert into checked(id) values (100)"));
    struct TCase {
        const char *Table;
        bool InTransaction;
        bool InsertNulls;
        const char *Message;
    };
    const TCase cases[] = {
        {"checked", false, false, "CHECK constraint failed"},
        {"checked", true, true, "CHECK constraint failed"},
        // The JSON text of the second row in the BLOB column j.
        {"strict_dst", true, false, "cannot store TEXT value in BLOB column strict_dst.j"},
        {"strict_dst", false, true, "cannot store TEXT value in BLOB column strict_dst.j"},
    };
    CopyAll();
    for (const TCase &item : cases) {
        SCOPED_TRACE(std::string(item.Table) + (item.InTransaction ? " in a transaction" : ""));
        TDLSQLDataSet &target = OpenTarget(QLatin1String(item.Table));
        target.SetInsertNulls(item.InsertNulls);
        if (item.InTransaction) {
            FDatabase.Execute(QStringLiteral("begin; update %1 set t = 'mine' where id = 100").arg(item.Table));
        }
        const QStringList before = Content(QLatin1String(item.Table));
        try {
            FTargetGrid.PasteData();
            ADD_FAILURE() << "the paste did not fail";
        } catch (const ECustomException &error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(item.Message))) << error.Message().toStdString();
        }
        EXPECT_EQ(Content(QLatin1String(item.Table)), before);
        EXPECT_EQ(FDatabase.SavepointCount(), 0);
        EXPECT_EQ(FDatabase.InTransaction(), item.InTransaction);
        EXPECT_EQ(target.InsertNulls(), item.InsertNulls);
        EXPECT_TRUE(target.RefreshAfterPost());
        EXPECT_EQ(target.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(target.RecordCount(), 1);
        if (item.InTransaction) {
            FDatabase.Execute(QStringLiteral("rollback"));
        }
    }
}

// A document goes into a plain table through one prepared INSERT and into a table
// with a row handler row by row: both give the same rows, and the same refusal.
TEST_P(TGridClipboard, BothPasteWaysWriteTheSameRows)
{
    const QString columns = QStringLiteral("(id integer primary key, t text, b blob, i integer, r real)");
    FDatabase.Execute(
        QStringLiteral("create table direct%1; create table by_row%1; create table strict_direct%1 strict; "
                       "create table strict_by_row%1 strict;")
            .arg(columns));
    const QByteArray document = R"({"columns":[{"name":"id","type":"Largeint","size":0},
 {"name":"t","type":"text","size":0},{"name":"b","type":"Blob","size":0},
 {"name":"i","type":"Largeint","size":0},{"name":"r","type":"Float","size":0}],
 "extra":{"x":[1,2,{}]},
 "rows":[
  {"id":1,"t":"","b":"","i":null},
  {"id":2,"t":null,"b":"plain text, not Base64","i":"123","r":"4.5","zzz":1},
  {"id":3,"b":"AAEC/w==","i":9223372036854775807,"r":1e300},
  {"id":4,"b":{"a":[1,2]},"i":-9223372036854775808,"r":-0.5,"t":"tab\there \u00e9 \ud83d\ude00"},
  {"id":5,"i":18446744073709551615,"r":12345678901234567890,"t":"{\"json\":true}","b":"QUJD"},
  {"id":6,"i":true,"r":false,"t":[1,"x"],"b":[1,{"k":null}]},
  {"id":7,"i":1.0,"t":"first","t":"last","r":-0}
 ],
 "stored":[[0,2,"text","QUJD"],[6,3,"real",2.5],[2,4,"real","-Infinity"]]})";
    struct TWay {
        const char *Table;
        bool ByRow;
        // INSERT statements the connection ran for the paste.
        int Inserts;
    };
    const TWay ways[] = {{"direct", false, 1}, {"by_row", true, 7}};
    const QStringList all = {"id", "t", "b", "i", "r"};
    QList<QStringList> contents;
    for (const TWay &way : ways) {
        SCOPED_TRACE(way.Table);
        for (const char *table : {way.Table, way.ByRow ? "strict_by_row" : "strict_direct"}) {
            auto data = std::make_unique<QMimeData>();
            data->setData(ClipboardMimeType(CF_JSONDATASET()), document);
            QGuiApplication::clipboard()->setMimeData(data.release());
            TDLSQLDataSet &target = OpenTarget(QLatin1String(table));
            if (way.ByRow) {
                target.BeforePost = [](TDataSet *) {};
            }
            int inserts = 0;
            FDatabase.BeforeExecute = [&inserts](TDLSQLiteDatabase *, const QString &ASQL) {
                inserts += ASQL.startsWith(QLatin1String("insert"), Qt::CaseInsensitive) ? 1 : 0;
            };
            QString failure;
            try {
                FTargetGrid.PasteData();
            } catch (const ECustomException &error) {
                failure = error.Message();
            }
            FDatabase.BeforeExecute = nullptr;
            EXPECT_EQ(FDatabase.SavepointCount(), 0);
            EXPECT_FALSE(target.InsertNulls());
            EXPECT_TRUE(target.RefreshAfterPost());
            if (QLatin1String(table).startsWith(QLatin1String("strict"))) {
                EXPECT_TRUE(failure.contains(QLatin1String("cannot store TEXT value in BLOB column")))
                    << failure.toStdString();
                EXPECT_EQ(Content(QLatin1String(table), all), QStringList());
                continue;
            }
            EXPECT_EQ(failure, QString());
            EXPECT_EQ(inserts, way.Inserts);
            EXPECT_EQ(target.RecordCount(), 7);
            contents.append(Content(QLatin1String(table), all));
        }
    }
    ASSERT_EQ(contents.size(), 2);
    EXPECT_EQ(contents[0], contents[1]);
    // Each member as its JSON kind (or its "stored" entry) says, then the column's affinity.
    QStringList kinds;
    FDatabase.GetValues(
        QStringLiteral("select typeof(t) || ' ' || typeof(i) || ' ' || typeof(r) || "
                       "case when id in (4, 6) then '' else ' ' || quote(b) end from direct order by id"),
        kinds);
    EXPECT_EQ(kinds, QStringList({"text null null 'QUJD'", "null integer real 'plain text, not Base64'",
                                  "null integer real X'000102FF'", "text integer real", "text real real X'414243'",
                                  "text integer real", "text real real NULL"}));
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select t || ' ' || i from direct where id = 7")),
              QStringLiteral("last 2.5"));
}

// An empty BLOB (the document's "" in a BLOB column) goes into the table as an
// empty BLOB, not as NULL.
TEST_P(TGridClipboard, AnEmptyBlobStaysOne)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(ClipboardMimeType(CF_JSONDATASET()),
                  R"({"columns":[{"name":"id","type":"Largeint","size":0},{"name":"b","type":"Blob","size":0}],)"
                  R"("rows":[{"id":1,"b":""},{"id":2,"b":null}]})");
    QGuiApplication::clipboard()->setMimeData(data.release());
    OpenTarget(QStringLiteral("dst"));
    FTargetGrid.PasteData();
    EXPECT_EQ(Content(QStringLiteral("dst"), {"id", "b"}),
              QStringList({"integer:1:1|blob:X'':0", "integer:2:1|null:NULL:"}));
}

// A document the one-pass reader does not take whole still pastes row by row, or
// fails with the tree reader's message and changes nothing.
TEST_P(TGridClipboard, DocumentsLeftToTheTreeReaderPasteRowByRow)
{
    struct TCase {
        const char *Document;
        const char *Message;
        QStringList Rows;
    };
    const TCase cases[] = {
        {R"({"rows":[{"id":1,"t":"a"},{"id":2}],"columns":[{"name":"id","type":"Largeint","size":0},)"
         R"({"name":"t","type":"text","size":0}]})",
         "",
         {"integer:1:1|text:'a':1", "integer:2:1|null:NULL:"}},
        {R"({"columns":[{"name":"id","type":"Largeint","size":0}],"rows":[{"id":1},{"id":01}]})",
         "The file does not contain a JSON object",
         {}},
        {R"({"columns":[{"name":"id","type":"Largeint","size":0}],"rows":[{"id":1},2]})", "Invalid class typecast", {}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Document);
        FDatabase.Execute(QStringLiteral("delete from dst"));
        auto data = std::make_unique<QMimeData>();
        data->setData(ClipboardMimeType(CF_JSONDATASET()), item.Document);
        QGuiApplication::clipboard()->setMimeData(data.release());
        OpenTarget(QStringLiteral("dst"));
        int inserts = 0;
        FDatabase.BeforeExecute = [&inserts](TDLSQLiteDatabase *, const QString &ASQL) {
            inserts += ASQL.startsWith(QLatin1String("insert"), Qt::CaseInsensitive) ? 1 : 0;
        };
        QString failure;
        try {
            FTargetGrid.PasteData();
        } catch (const ECustomException &error) {
            failure = error.Message();
        }
        FDatabase.BeforeExecute = nullptr;
        EXPECT_TRUE(failure.contains(QLatin1String(item.Message))) << failure.toStdString();
        EXPECT_EQ(failure.isEmpty(), QByteArray(item.Message).isEmpty());
        EXPECT_EQ(inserts, item.Rows.size());
        EXPECT_EQ(Content(QStringLiteral("dst"), {"id", "t"}), item.Rows);
        EXPECT_EQ(FDatabase.SavepointCount(), 0);
    }
}

TEST_P(TGridClipboard, DeleteTakesAllSelectedRowsOrNone)
{
    FDatabase.Execute(QStringLiteral("create trigger keep_three before delete on src when old.id = 3 "
                                     "begin select raise(abort, 'row 3 stays'); end"));
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        TDLSQLDataSet &source = OpenSource();
        if (inTransaction) {
            FDatabase.Execute(QStringLiteral("begin; update src set n = 0 where id = 1"));
        }
        const QStringList before = Content(QStringLiteral("src"));
        FSourceGrid.View()->selectAll();
        try {
            FSourceGrid.DeleteSelectedRows();
            ADD_FAILURE() << "the delete did not fail";
        } catch (const ECustomException &error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String("row 3 stays"))) << error.Message().toStdString();
        }
        EXPECT_EQ(Content(QStringLiteral("src")), before);
        EXPECT_EQ(source.RecordCount(), 4);
        EXPECT_EQ(FDatabase.SavepointCount(), 0);
        EXPECT_EQ(FDatabase.InTransaction(), inTransaction);
        if (inTransaction) {
            FDatabase.Execute(QStringLiteral("rollback"));
        }
    }
    FDatabase.Execute(QStringLiteral("drop trigger keep_three"));
    TDLSQLDataSet &source = OpenSource();
    FSourceGrid.View()->selectionModel()->select(
        QItemSelection(FSourceGrid.Model()->index(1, 0), FSourceGrid.Model()->index(2, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FSourceGrid.DeleteSelectedRows();
    EXPECT_EQ(Content(QStringLiteral("src"), {"id"}), QStringList({"integer:1:1", "integer:4:1"}));
    EXPECT_EQ(source.RecordCount(), 2);
    EXPECT_EQ(FDatabase.SavepointCount(), 0);
}

TEST_P(TGridClipboard, DeleteAsksFirst)
{
    OpenSource();
    struct TCase {
        int Rows;
        TMsgDlgBtn Answer;
        const char *Question;
        QStringList Left;
    };
    const TCase cases[] = {
        {2,
         TMsgDlgBtn::mbNo,
         "Delete the 2 selected records?",
         {"integer:1:1", "integer:2:1", "integer:3:1", "integer:4:1"}},
        {1, TMsgDlgBtn::mbYes, "Delete record?", {"integer:2:1", "integer:3:1", "integer:4:1"}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Question);
        FSourceGrid.View()->selectionModel()->select(
            QItemSelection(FSourceGrid.Model()->index(0, 0), FSourceGrid.Model()->index(item.Rows - 1, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QString question;
        AnswerNextMessage(item.Answer, &question);
        FSourceGrid.PromptDeleteSelectedRows();
        EXPECT_EQ(question, QLatin1String(item.Question));
        EXPECT_EQ(Content(QStringLiteral("src"), {"id"}), item.Left);
    }
}

// Pasted text goes into date and time columns as SQLite stores the same literal
// there: '0' an INTEGER, '12:34:56' that text, never a date the paste read into it.
TEST_P(TGridClipboard, PastedTextInDateColumnsIsStoredAsSQLiteStoresIt)
{
    const QString columns = QStringLiteral("(id integer primary key, d date, dt datetime, t time, ts timestamp)");
    FDatabase.Execute(QStringLiteral("create table dates%1; create table dates_exp%1;").arg(columns));
    const QStringList values = {"0",          "12:34:56", "2024-02-29", "2024-02-29 13:45:30", "45000.5",
                                "2460000.25", "-1",       "1e3",        "not a date",          "13:45:30.250"};
    QString tsv = QStringLiteral("id\td\tdt\tt\tts\r\n");
    QString csv = QStringLiteral("id,d,dt,t,ts\r\n");
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString &value = values.at(i);
        tsv += QStringLiteral("%1\t%2\t%2\t%2\t%2\r\n").arg(i + 1).arg(value);
        csv += QStringLiteral("%1,%2,%2,%2,%2\r\n").arg(i + 1).arg(value);
        FDatabase.Execute(QStringLiteral("insert into dates_exp values (?, ?, ?, ?, ?)"),
                          {Variant(qint64(i + 1)), Variant(value), Variant(value), Variant(value), Variant(value)});
    }
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char *>(csv.utf16()), csv.size() * 2);
    struct TCase {
        TClipFormat Format;
        QByteArray Bytes;
    };
    const TCase cases[] = {{CF_UNICODETEXT, tsv.toUtf8()}, {CF_CSV(), utf16}};
    for (const TCase &item : cases) {
        SCOPED_TRACE(ClipboardMimeType(item.Format).toStdString());
        FDatabase.Execute(QStringLiteral("delete from dates"));
        auto data = std::make_unique<QMimeData>();
        data->setData(ClipboardMimeType(item.Format), item.Bytes);
        QGuiApplication::clipboard()->setMimeData(data.release());
        OpenTarget(QStringLiteral("dates"));
        FTargetGrid.PasteData();
        EXPECT_EQ(DifferencesFrom(QStringLiteral("dates_exp"), QStringLiteral("dates"), {"id", "d", "dt", "t", "ts"})
                      .join(u'\n')
                      .toStdString(),
                  "");
    }
}

// Regression: a large pasted text was read whole into memory before any row went in.
// By blocks now: every row lands, and a row refused in the last block takes back the
// blocks written before it.
TEST_P(TGridClipboard, LargePastedTextGoesInByBlocksAsOnePaste)
{
    constexpr int Rows = 10000;
    FDatabase.Execute(QStringLiteral("create table blocks(id integer primary key, t text, n integer check (n <> -1))"));
    QByteArray text("id\tt\tn\r\n");
    for (int i = 1; i <= Rows; ++i) {
        text += QStringLiteral("%1\trow %1\t%1\r\n").arg(i).toUtf8();
    }
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        bool Fails;
        QStringList Counts;
    };
    const TCase cases[] = {
        {"every row", text, false, {QString::number(Rows)}},
        {"refused at the end", text + "99999\tlast\t-1\r\n", true, {"0"}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        FDatabase.Execute(QStringLiteral("delete from blocks"));
        auto data = std::make_unique<QMimeData>();
        data->setData(ClipboardMimeType(CF_UNICODETEXT), item.Bytes);
        QGuiApplication::clipboard()->setMimeData(data.release());
        OpenTarget(QStringLiteral("blocks"));
        bool failed = false;
        try {
            FTargetGrid.PasteData();
        } catch (const ECustomException &error) {
            failed = true;
            EXPECT_TRUE(error.Message().contains(QLatin1String("CHECK constraint failed")))
                << error.Message().toStdString();
        }
        EXPECT_EQ(failed, item.Fails);
        QStringList counts;
        FDatabase.GetValues(QStringLiteral("select count(*) from blocks where t = 'row ' || id and n = id"), counts);
        EXPECT_EQ(counts, item.Counts);
        EXPECT_EQ(FDatabase.SavepointCount(), 0);
    }
}

// Regression: pasted text went in row by row, each row searching the table for
// itself. A plain table now takes text and documents through one INSERT, and the
// last row pasted is then the current row, wherever the cursor was before.
TEST_P(TGridClipboard, OneInsertPasteEndsOnTheLastPastedRow)
{
    struct TCase {
        const char *Name;
        TClipFormat Format;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        {"document", CF_JSONDATASET(),
         R"({"columns":[{"name":"id","type":"Largeint","size":0},{"name":"t","type":"text","size":0}],)"
         R"("rows":[{"id":10,"t":"one"},{"id":12,"t":"two"},{"id":11,"t":"three"}]})"},
        {"text", CF_UNICODETEXT, "id\tt\r\n10\tone\r\n12\ttwo\r\n11\tthree\r\n"},
    };
    for (const TCase &item : cases) {
        for (const int start : {1, 3}) {
            SCOPED_TRACE(std::string(item.Name) + " from row " + std::to_string(start));
            FDatabase.Execute(
                QStringLiteral("delete from dst; insert into dst(id, t) values (1, 'a'), (2, 'b'), (3, 'c')"));
            auto data = std::make_unique<QMimeData>();
            data->setData(ClipboardMimeType(item.Format), item.Bytes);
            QGuiApplication::clipboard()->setMimeData(data.release());
            TDLSQLDataSet &target = OpenTarget(QStringLiteral("dst"));
            target.SetRecNo(start);
            int inserts = 0;
            FDatabase.BeforeExecute = [&inserts](TDLSQLiteDatabase *, const QString &ASQL) {
                inserts += ASQL.startsWith(QLatin1String("insert"), Qt::CaseInsensitive) ? 1 : 0;
            };
            FTargetGrid.PasteData();
            FDatabase.BeforeExecute = nullptr;
            QApplication::processEvents();
            EXPECT_EQ(inserts, 1);
            EXPECT_EQ(Content(QStringLiteral("dst"), {"id", "t"}).size(), 6);
            EXPECT_EQ(target.RecordCount(), 6);
            EXPECT_EQ(target.FieldByName(QStringLiteral("id"))->AsString(), QStringLiteral("11"));
            EXPECT_EQ(FTargetGrid.View()->currentIndex().row(), target.RecNo() - 1);
        }
    }
}

// Columns pair with fields of the same name in any case, by either paste way.
TEST_P(TGridClipboard, PasteTellsNoCaseInFieldNames)
{
    const QByteArray document = R"({"columns":[{"name":"ID","type":"Largeint","size":0},)"
                                R"({"name":"T","type":"text","size":0},{"name":"B","type":"Blob","size":0}],)"
                                R"("rows":[{"ID":1,"T":"one","B":"AAE="},{"ID":2,"T":"two"}]})";
    struct TCase {
        const char *Name;
        TClipFormat Format;
        QByteArray Bytes;
        bool ByRow;
        QStringList Rows;
    };
    const QStringList withBlob = {"integer:1:1|text:'one':3|blob:X'0001':2", "integer:2:1|text:'two':3|null:NULL:"};
    const TCase cases[] = {
        {"document in one INSERT", CF_JSONDATASET(), document, false, withBlob},
        {"document row by row", CF_JSONDATASET(), document, true, withBlob},
        {"text",
         CF_UNICODETEXT,
         "Id\tT\r\n1\tone\r\n2\ttwo\r\n",
         true,
         {"integer:1:1|text:'one':3|null:NULL:", "integer:2:1|text:'two':3|null:NULL:"}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        FDatabase.Execute(QStringLiteral("delete from dst"));
        auto data = std::make_unique<QMimeData>();
        data->setData(ClipboardMimeType(item.Format), item.Bytes);
        QGuiApplication::clipboard()->setMimeData(data.release());
        TDLSQLDataSet &target = OpenTarget(QStringLiteral("dst"));
        if (item.ByRow) {
            target.BeforePost = [](TDataSet *) {};
        }
        FTargetGrid.PasteData();
        EXPECT_EQ(Content(QStringLiteral("dst"), {"id", "t", "b"}), item.Rows);
    }
}

// Ctrl+A selects every row of the dataset, not only the rows the grid holds, and
// a copy then takes them all; a click on one row selects that row alone.
TEST_P(TGridClipboard, SelectAllTakesEveryRowOfTheDataSet)
{
    constexpr int Rows = 5000;
    FDatabase.Execute(QStringLiteral("create table many(id integer primary key, t text);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                     "insert into many select i, 'row ' || i from n")
                          .arg(Rows));
    OpenSource(QStringLiteral("select * from many"));
    ASSERT_LT(FSourceGrid.Model()->rowCount(), Rows) << "the grid holds only some of the rows";
    FSourceGrid.View()->setFocus();
    QTest::keyClick(FSourceGrid.View(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(FSourceGrid.AllRowsSelected());
    // Once the count is known, the selection counts every row.
    EXPECT_TRUE(QTest::qWaitFor([&] { return FSourceGrid.GetSelectedCount() == Rows; }));
    EXPECT_EQ(FSourceGrid.SelectedRows().size(), size_t(Rows));
    // Far down the rows the grid now holds are selected too.
    FSourceSet->Last();
    QApplication::processEvents();
    EXPECT_EQ(FSourceGrid.GetSelectedCount(), Rows);
    EXPECT_EQ(FSourceGrid.View()->selectionModel()->selectedRows().size(), FSourceGrid.Model()->rowCount());
    FSourceGrid.CopySelection();
    const QByteArray text = QGuiApplication::clipboard()->mimeData()->data(ClipboardMimeType(CF_UNICODETEXT));
    EXPECT_EQ(text.count("\r\n"), Rows + 1);
    EXPECT_TRUE(text.endsWith("5000\trow 5000\r\n"));

    const QModelIndex cell = FSourceGrid.Model()->index(3, 1);
    QTest::mouseClick(FSourceGrid.View()->viewport(), Qt::LeftButton, {},
                      FSourceGrid.View()->visualRect(cell).center());
    EXPECT_FALSE(FSourceGrid.AllRowsSelected());
    EXPECT_EQ(FSourceGrid.GetSelectedCount(), 1);
}

namespace {

// Records the progress a copy reports; presses Escape at the report AStopAt.
class TProgressRecorder : public IProgress {
public:
    void DoProgress(const QString &AMessage, int AValue, int ATotal) override
    {
        Reports.append({AMessage, AValue, ATotal});
        if (Reports.size() == StopAt && Target) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(Target, &escape);
        }
    }
    struct TReport {
        QString Message;
        int Value;
        int Total;
    };
    QList<TReport> Reports;
    qsizetype StopAt = -1;
    QWidget *Target = nullptr;
};

} // namespace

// A copy of every row reports its progress to the progress panel, and Escape
// pressed meanwhile stops it: the clipboard keeps what it held.
TEST_P(TGridClipboard, CopyReportsProgressAndEscapeStopsIt)
{
    constexpr int Rows = 3000;
    FDatabase.Execute(QStringLiteral("create table many(id integer primary key, t text);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                     "insert into many select i, 'row ' || i from n")
                          .arg(Rows));
    OpenSource(QStringLiteral("select * from many"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FSourceSet->ValidRecordCount(); }));
    auto recorder = std::make_shared<TProgressRecorder>();
    SetProgress(recorder);
    FSourceGrid.View()->selectAll();
    FSourceGrid.CopySelection();
    ASSERT_FALSE(recorder->Reports.isEmpty());
    const auto &last = recorder->Reports.last();
    EXPECT_EQ(last.Message, QString()) << "the panel is given back";
    const auto &full = recorder->Reports.at(recorder->Reports.size() - 2);
    EXPECT_EQ(full.Message, QStringLiteral("Copying rows to the clipboard"));
    EXPECT_EQ(full.Value, full.Total);
    EXPECT_EQ(full.Total, Rows * 5);
    for (qsizetype i = 1; i + 1 < recorder->Reports.size(); ++i) {
        EXPECT_GE(recorder->Reports.at(i).Value, recorder->Reports.at(i - 1).Value);
    }

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    recorder->Reports.clear();
    recorder->StopAt = 2;
    recorder->Target = FSourceGrid.View();
    QString failure;
    try {
        FSourceGrid.CopySelection();
    } catch (const ECustomException &error) {
        failure = error.Message();
    }
    SetProgress(nullptr);
    EXPECT_EQ(failure, QStringLiteral("The copy was stopped"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_EQ(recorder->Reports.size(), 3) << "no report after the stop but the panel's release";
    EXPECT_EQ(FDatabase.SavepointCount(), 0);
}

// Shift+click selects every row from the current one to the clicked one, the rows
// the grid no longer holds included.
TEST_P(TGridClipboard, ShiftClickSelectsRowsTheGridNoLongerHolds)
{
    constexpr int Rows = 5000;
    FDatabase.Execute(QStringLiteral("create table many(id integer primary key, t text);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                     "insert into many select i, 'row ' || i from n")
                          .arg(Rows));
    OpenSource(QStringLiteral("select * from many"));
    auto click = [this](int ALocalRow, Qt::KeyboardModifiers AModifiers) {
        const QModelIndex cell = FSourceGrid.Model()->index(ALocalRow, 1);
        QTest::mouseClick(FSourceGrid.View()->viewport(), Qt::LeftButton, AModifiers,
                          FSourceGrid.View()->visualRect(cell).center());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return FSourceGrid.Model()->Total() == Rows; }));
    click(2, {});
    ASSERT_EQ(FSourceSet->RecNo(), 3);
    // Far down, without moving the current row.
    FSourceGrid.SetTopRow(4000);
    QApplication::processEvents();
    ASSERT_GT(FSourceGrid.Model()->Offset(), 2) << "row 3 has left the grid's rows";
    const int local = FSourceGrid.TopRow() - FSourceGrid.Model()->Offset() + 1;
    const int target = FSourceGrid.Model()->Offset() + local;
    click(local, Qt::ShiftModifier);
    EXPECT_EQ(FSourceSet->RecNo(), target + 1);
    const std::vector<int> rows = FSourceGrid.SelectedRows();
    ASSERT_EQ(rows.size(), size_t(target - 2 + 1));
    EXPECT_EQ(rows.front(), 2);
    EXPECT_EQ(rows.back(), target);
    FSourceGrid.CopySelection();
    const QByteArray text = QGuiApplication::clipboard()->mimeData()->data(ClipboardMimeType(CF_UNICODETEXT));
    EXPECT_EQ(text.count("\r\n"), target - 2 + 2);
    EXPECT_TRUE(text.startsWith("id\tt\r\n3\trow 3\r\n"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TGridClipboard);

namespace {

// Every value of the table of values in a table with one column of each declared
// type; the expected rows are SQLite's own "insert ... select" of the source.
class TGridRoundTrip : public TGridClipboard {
protected:
    static QStringList TypedColumns()
    {
        return {"c_int integer",       "c_big bigint",   "c_real real",     "c_float float", "c_num numeric",
                "c_dec decimal(10,2)", "c_text text",    "c_vc varchar(5)", "c_ch char(3)",  "c_nvc nvarchar(4)",
                "c_blob blob",         "c_none",         "c_date date",     "c_dt datetime", "c_time time",
                "c_bool boolean",      "c_cur currency", "c_guid guid"};
    }
    static QStringList ColumnNames()
    {
        QStringList names;
        for (const QString &column : TypedColumns()) {
            names.append(column.section(QLatin1Char(' '), 0, 0));
        }
        return names;
    }
    void MakeTables()
    {
        const QString table = QStringLiteral("(id integer primary key, %1)").arg(TypedColumns().join(", "));
        FDatabase.Execute(QStringLiteral("create table rt_src%1; create table rt_exp%1; create table rt_dst%1;"
                                         "create table other.rt_dst%1;")
                              .arg(table));
        // SQL literals; each goes into every column of one row.
        const QStringList values = {
            "null",
            "0",
            "1",
            "9223372036854775807",
            "-9223372036854775808",
            "0.30000000000000004",
            "-1.2345678901234567e-300",
            "1e300",
            "'0'",
            "'1.5'",
            "'9223372036854775807'",
            "'a text longer than every declared length'",
            "''",
            "x''",
            "x'00ff10'",
            "zeroblob(150001)",
            "char(65279) || 'after a BOM'",
            "char(65279)",
            "'12:34:56'",
            "'2024-02-29'",
            "'2024-01-01 10:00:00.125'",
            "'tab\there'",
            "'true'",
            "'{11111111-2222-3333-4444-555555555555}'",
            "'\u00e9\U0001F600 longer'",
            // Texts that are no valid UTF-8, and texts with a NUL inside, short and longer than a declared length.
            "cast(x'61ff62e282' as text)",
            "'nul' || char(0) || 'inside'",
            "cast(x'4100ff' as text)",
        };
        for (qsizetype i = 0; i < values.size(); ++i) {
            QStringList row;
            for (qsizetype c = 0; c < TypedColumns().size(); ++c) {
                row.append(values.at(i));
            }
            FDatabase.Execute(
                QStringLiteral("insert into rt_src values (%1, %2)").arg(i + 1).arg(row.join(QStringLiteral(", "))));
        }
        FDatabase.Execute(QStringLiteral("insert into rt_exp select * from rt_src"));
        FRows = int(values.size());
    }
    // Where the pasted rows differ from SQLite's by type or value.
    QStringList RoundTripDifferences(const QString &ATable)
    {
        return DifferencesFrom(QStringLiteral("rt_exp"), ATable, QStringList{"id"} + ColumnNames());
    }

    int FRows = 0;
};

} // namespace

// Copy and paste give the rows SQLite's own copy gives: every storage class, texts
// longer than the declared length, empty and large BLOBs, a leading U+FEFF, 64-bit
// integers, 17-digit REALs and texts in date columns, by either paste way, into the
// main and an attached database.
TEST_P(TGridRoundTrip, PastedTablesEqualSQLitesOwnCopy)
{
    MakeTables();
    // The grid shows a text longer than its VARCHAR(5) whole.
    OpenSource(QStringLiteral("select * from rt_src"));
    const int longText = 11;
    const int column = FSourceGrid.Model()->ColumnOfField(FSourceSet->FieldByName(QStringLiteral("c_vc")));
    EXPECT_EQ(FSourceGrid.Model()->index(longText, column).data().toString(),
              QStringLiteral("a text longer than every declared length"));
    struct TCase {
        const char *Table;
        bool ByRow;
    };
    const TCase cases[] = {{"rt_dst", false}, {"other.rt_dst", false}, {"rt_dst", true}, {"other.rt_dst", true}};
    for (const TCase &item : cases) {
        SCOPED_TRACE(std::string(item.Table) + (item.ByRow ? " row by row" : " in one INSERT"));
        FDatabase.Execute(QStringLiteral("delete from ") + QLatin1String(item.Table));
        OpenSource(QStringLiteral("select * from rt_src"));
        FSourceGrid.View()->selectAll();
        ASSERT_EQ(FSourceGrid.GetSelectedCount(), FRows);
        FSourceGrid.CopySelection();
        KeepOnly(CF_JSONDATASET());
        TDLSQLDataSet &target = OpenTarget(QLatin1String(item.Table));
        if (item.ByRow) {
            target.BeforePost = [](TDataSet *) {};
        }
        FTargetGrid.PasteData();
        EXPECT_EQ(RoundTripDifferences(QLatin1String(item.Table)).join(u'\n').toStdString(), "");
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TGridRoundTrip);

namespace {

// Rows whose count is still an estimate: it claims fewer rows than it holds.
class TEstimatedRows : public TDLMemDataSet {
public:
    bool ValidRecordCount() override { return !Estimating; }
    int GetRecordCount() const override
    {
        return Estimating ? std::min(TDLMemDataSet::GetRecordCount(), 2) : TDLMemDataSet::GetRecordCount();
    }
    bool Estimating = false;
};

} // namespace

// With the count not final, a selection as large as the count is not every row.
TEST(TKorrinDBGrid, CopiesEveryRowOnlyOnAFinalCount)
{
    RegisterClipboardFormats();
    TEstimatedRows rows;
    AddField<TLargeintField>(rows, QStringLiteral("a"));
    rows.Open();
    for (int i = 1; i <= 3; ++i) {
        rows.Append();
        rows.FieldByName(QStringLiteral("a"))->SetAsLargeInt(i);
        rows.Post();
    }
    rows.First();
    rows.Estimating = true;
    TDataSource source;
    source.SetDataSet(&rows);
    TKorrinDBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(300, 200);
    grid.show();
    QApplication::processEvents();
    grid.View()->selectionModel()->select(QItemSelection(grid.Model()->index(0, 0), grid.Model()->index(1, 0)),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(grid.GetSelectedCount(), 2);
    grid.CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(ClipboardMimeType(CF_UNICODETEXT)),
              QByteArray("a\r\n1\r\n2\r\n"));
}

#include "Korrin.DBGrid.test.moc"

// Regression: a copy wrote text that is no valid UTF-8 as "?" and cut text with a
// NUL inside at the NUL in a sized column; the paste stored what it got.
TEST_P(TGridRoundTrip, TextsOfAnyBytesComeBackThroughEveryFormatThatHoldsThem)
{
    FDatabase.Execute(QStringLiteral("create table tx(id integer primary key, t text, vc varchar(5), ch char(3));"
                                     "create table tx_dst(id integer primary key, t text, vc varchar(5), ch char(3));"
                                     "insert into tx select 1, v, v, v from (select cast(x'61ff62e282' as text) as v);"
                                     "insert into tx select 2, v, v, v from (select 'nul' || char(0) || 'inside' as v);"
                                     "insert into tx select 3, v, v, v from (select cast(x'4100ff' as text) as v);"
                                     "insert into tx select 4, v, v, v from (select 'plain' as v);"));
    // Not the plain text: it is read as UTF-8 text, where a byte of no valid sequence is U+FFFD.
    const TClipFormat formats[] = {CF_JSONDATASET(), CF_CSVBINARYQUOTED(), CF_CSVBINARY(), CF_CSV()};
    for (const TClipFormat format : formats) {
        SCOPED_TRACE(ClipboardMimeType(format).toStdString());
        FDatabase.Execute(QStringLiteral("delete from tx_dst"));
        OpenSource(QStringLiteral("select * from tx"));
        FSourceGrid.View()->selectAll();
        FSourceGrid.CopySelection();
        KeepOnly(format);
        OpenTarget(QStringLiteral("tx_dst"));
        FTargetGrid.PasteData();
        EXPECT_EQ(DifferencesFrom(QStringLiteral("tx"), QStringLiteral("tx_dst"), {"id", "t", "vc", "ch"})
                      .join(u'\n')
                      .toStdString(),
                  "");
    }
}
