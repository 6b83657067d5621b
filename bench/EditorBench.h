// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor benchmarks share: a database of one row holding one text
// value, a widget painted as the screen would paint it, and a main() on the
// offscreen platform with the bundled library and the UX guide the forms size by.
#pragma once

#include "BenchFolder.h"
#include "BenchPaths.h"
#include "Rounds.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace EditorBench {

// `t(id, body)` with AText as row 1's body, and a dataset reading it.
struct TOneTextValue {
    TBenchFolder Folder;
    TDLSQLiteDatabase Database;
    TDLSQLDataSet Data;
    qint64 Bytes = 0;

    explicit TOneTextValue(const QByteArray &AText)
    {
        Database.SetFileName(Folder.FilePath(QStringLiteral("text.db")));
        Database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        Database.Execute(QStringLiteral("create table t(id integer primary key, body text)"));
        Bytes = AText.size();
        TSQLite3Driver &driver = BenchRatio::Driver();
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(Database.Handle(), "insert into t values (1, ?)", -1, &stmt, nullptr);
        driver.sqlite3_bind_text(stmt, 1, AText.constData(), int(AText.size()), SQLITE_STATIC);
        driver.sqlite3_step(stmt);
        driver.sqlite3_finalize(stmt);
        Data.SetDatabase(&Database);
        Data.SetSQLStr(QStringLiteral("select * from t"));
    }
};

inline void Paint(QWidget &AWidget)
{
    QImage image(AWidget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    AWidget.render(&painter);
}

inline int Main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::fprintf(stderr, "cannot load %s\n", BenchPaths::BundledSQLite());
        return 1;
    }
    RegisterUxGuideService();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DoneUxGuideService();
    return 0;
}

} // namespace EditorBench
