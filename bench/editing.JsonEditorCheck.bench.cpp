// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON editor on a 12 MB document: what the main thread spends on one edit
// (a key, the validity check that the pause after it starts, the repaint)
// against what the library's own check of the document costs, json_valid on a
// prepared statement, in the same run (goal: ratio_median well below 1, the
// check being off the main thread). verdict_ms is how long the verdict of the
// last edit took to reach the status bar. Size: TESSALY_JSON_BENCH_MB (12).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "EditorBench.h"
#include "editing/Tessaly.JsonView.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <cstdio>

namespace {

QByteArray JsonDocument(qint64 AMegabytes)
{
    const QByteArray item = R"({"id": 123456, "name": "a name of some length", "tags": ["one", "two"], "ok": true},)"
                            "\n";
    QByteArray text = "[\n";
    while (text.size() < AMegabytes * 1024 * 1024) {
        text += item;
    }
    text += "0]\n";
    return text;
}

void Paint(QWidget &AWidget)
{
    QImage image(AWidget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    AWidget.render(&painter);
}

void BM_EditATwelveMegabyteJsonDocument(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_JSON_BENCH_MB", 12);
    TBenchFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("json.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    database.Execute(QStringLiteral("create table t(id integer primary key, doc text)"));
    const QByteArray text = JsonDocument(megabytes);
    TSQLite3Driver &driver = BenchRatio::Driver();
    sqlite3_stmt *insert = nullptr;
    driver.sqlite3_prepare_v2(database.Handle(), "insert into t values (1, ?)", -1, &insert, nullptr);
    driver.sqlite3_bind_text(insert, 1, text.constData(), int(text.size()), SQLITE_STATIC);
    driver.sqlite3_step(insert);
    driver.sqlite3_finalize(insert);
    TDLSQLDataSet data;
    data.SetDatabase(&database);
    data.SetSQLStr(QStringLiteral("select * from t"));
    data.Open();

    TJsonViewController controller(data.FieldByName(QStringLiteral("doc")), &database, TJsonFieldStorage::jfText);
    TfrmJsonView form(nullptr, controller);
    form.resize(900, 660);
    form.show();
    Paint(form);
    form.Memo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(text.size() / 2));
    const auto verdict = [&form] { return form.StatusBar()->PanelText(4); };
    QElapsedTimer sinceEdit;
    const BenchRatio::TSide subject{
        nullptr, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(form.Memo(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(form.Memo(), &release);
            // What the pause after the key starts.
            form.UpdateStatusBar();
            Paint(form);
            sinceEdit.start();
        }};
    sqlite3_stmt *check = nullptr;
    driver.sqlite3_prepare_v2(database.Handle(), "select json_valid(?1, 1)", -1, &check, nullptr);
    const BenchRatio::TSide reference{nullptr, [&] {
                                          driver.sqlite3_bind_text(check, 1, text.constData(), int(text.size()),
                                                                   SQLITE_STATIC);
                                          driver.sqlite3_step(check);
                                          benchmark::DoNotOptimize(driver.sqlite3_column_int(check, 0));
                                          driver.sqlite3_reset(check);
                                      }};
    BenchRatio::Measure(AState, subject, reference, 10);
    // The last edit's verdict, as the user waits for it.
    while (verdict() == QLatin1String("Checking...") && sinceEdit.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    AState.counters["verdict_ms"] = double(sinceEdit.elapsed());
    AState.counters["megabytes"] = double(text.size()) / (1024 * 1024);
    std::printf("validity panel: %s\n", qPrintable(verdict()));
    driver.sqlite3_finalize(check);
}

} // namespace

BENCHMARK(BM_EditATwelveMegabyteJsonDocument)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return EditorBench::Main(argc, argv);
}
