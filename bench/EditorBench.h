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

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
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

// One line of minified JSON of AMegabytes, with letters of two bytes.
inline QByteArray JsonLine(qint64 AMegabytes)
{
    const QByteArray item =
        QStringLiteral("{\"id\":12345,\"name\":\"caf\u00e9\",\"blob\":\"aGVsbG8gd29ybGQ=\"},").toUtf8();
    const qint64 size = AMegabytes * 1024 * 1024;
    QByteArray text = "[";
    text.reserve(size + item.size());
    while (text.size() < size) {
        text += item;
    }
    return text + "{}]";
}

inline void PressKey(QWidget *AWidget, Qt::Key AKey, const QString &AText = QString())
{
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
    QApplication::sendEvent(AWidget, &release);
    QCoreApplication::sendPostedEvents();
}

// The display line length the editors' cut view uses.
inline constexpr qsizetype DisplayLineBytes = 80;

// The bare side of a cut view: the value read with a prepared SELECT, cut every
// DisplayLineBytes into a bare, read-only control.
struct TBareEditor {
    QsciScintilla Editor;

    explicit TBareEditor(TOneTextValue &ATable)
    {
        TSQLite3Driver &driver = BenchRatio::Driver();
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(ATable.Database.Handle(), "select body from t where id = 1", -1, &stmt, nullptr);
        driver.sqlite3_step(stmt);
        const auto *text = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0));
        const qsizetype size = driver.sqlite3_column_bytes(stmt, 0);
        QByteArray shown;
        shown.reserve(size + size / DisplayLineBytes + 16);
        for (qsizetype at = 0; at < size; at += DisplayLineBytes) {
            shown.append(text + at, std::min(DisplayLineBytes, size - at));
            shown.append('\n');
        }
        driver.sqlite3_finalize(stmt);
        Editor.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, long(QsciScintillaBase::SC_CP_UTF8));
        Editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, uintptr_t(shown.size()), shown.constData());
        Editor.setReadOnly(true);
        Editor.resize(760, 560);
        Editor.show();
        QCoreApplication::sendPostedEvents();
        Paint(Editor);
    }
};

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
