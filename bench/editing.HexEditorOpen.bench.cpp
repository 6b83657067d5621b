// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a 100 MB BLOB cell in the hex editor and going to its end, against
// reading the same BLOB with sqlite3_blob_read alone, in the same run on the
// same connection (goal: ratio_median at most 1.5). The subject is what the
// Edit command does: the dataset's row holds the large value only in part, so
// the editor reads it whole, then the form shows it, Ctrl+End moves to the
// last byte and the rows in view are painted. Size: TESSALY_HEX_BENCH_MB (100).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "EditorBench.h"
#include "editing/Tessaly.BlobView.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <cstdio>

#include <dlfcn.h>

namespace {

// The incremental BLOB reader of the loaded library, which the driver has no use for.
struct TBlobApi {
    int (*Open)(sqlite3 *, const char *, const char *, const char *, sqlite3_int64, int, sqlite3_blob **) = nullptr;
    int (*Bytes)(sqlite3_blob *) = nullptr;
    int (*Read)(sqlite3_blob *, void *, int, int) = nullptr;
    int (*Close)(sqlite3_blob *) = nullptr;

    bool Load(const char *ALibrary)
    {
        void *library = dlopen(ALibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (library == nullptr) {
            return false;
        }
        Open = reinterpret_cast<decltype(Open)>(dlsym(library, "sqlite3_blob_open"));
        Bytes = reinterpret_cast<decltype(Bytes)>(dlsym(library, "sqlite3_blob_bytes"));
        Read = reinterpret_cast<decltype(Read)>(dlsym(library, "sqlite3_blob_read"));
        Close = reinterpret_cast<decltype(Close)>(dlsym(library, "sqlite3_blob_close"));
        return Open && Bytes && Read && Close;
    }
};

void BM_OpenHundredMegabytesInTheHexEditor(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_HEX_BENCH_MB", 100);
    TBenchFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("hex.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    database.Execute(QStringLiteral("create table t(id integer primary key, data blob)"));
    database.Execute(QStringLiteral("insert into t values (1, randomblob(%1))").arg(megabytes * 1024 * 1024));
    TBlobApi blob;
    if (!blob.Load(BenchPaths::BundledSQLite())) {
        AState.SkipWithError("the library has no incremental BLOB reader");
        return;
    }
    TDLSQLDataSet data;
    data.SetDatabase(&database);
    data.SetSQLStr(QStringLiteral("select * from t"));
    QByteArray expected;
    qint64 painted = 0;

    const BenchRatio::TSide subject{// The row as the grid holds it: the large value not read yet.
                                    [&] {
                                        data.Close();
                                        data.Open();
                                    },
                                    [&] {
                                        TBlobViewController controller(data.FieldByName(QStringLiteral("data")));
                                        TfrmBlobView form(nullptr, controller);
                                        form.resize(900, 620);
                                        form.show();
                                        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
                                        QApplication::sendEvent(form.HexEditor(), &end);
                                        QImage image(form.size(), QImage::Format_ARGB32_Premultiplied);
                                        QPainter painter(&image);
                                        form.render(&painter);
                                        painted = form.HexEditor()->PaintedRows();
                                        if (form.HexEditor()->Caret() != megabytes * 1024 * 1024) {
                                            AState.SkipWithError("the caret is not at the end");
                                        }
                                    }};
    const BenchRatio::TSide reference{nullptr, [&] {
                                          sqlite3_blob *handle = nullptr;
                                          if (blob.Open(database.Handle(), "main", "t", "data", 1, 0, &handle) !=
                                              SQLITE_OK) {
                                              AState.SkipWithError("sqlite3_blob_open failed");
                                              return;
                                          }
                                          const int size = blob.Bytes(handle);
                                          QByteArray bytes(size, Qt::Uninitialized);
                                          blob.Read(handle, bytes.data(), size, 0);
                                          blob.Close(handle);
                                          benchmark::DoNotOptimize(bytes.data());
                                      }};
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["rows_painted"] = double(painted);
    AState.counters["megabytes"] = double(megabytes);
}

} // namespace

BENCHMARK(BM_OpenHundredMegabytesInTheHexEditor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return EditorBench::Main(argc, argv);
}
