// SPDX-License-Identifier: GPL-3.0-or-later
// The hex editor's paint and scroll cost on a 100 MB value against the same
// on a 4 KB value in the same run (vs_small, goal: about 1): a paint draws
// only the rows in view, whatever the value's size.
#include "ui/controls/Korrin.HexEditor.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Seconds per paint of a scrolled editor over a value of ASize bytes.
double PaintSeconds(qsizetype ASize, int ARounds, int64_t &APaintedRows)
{
    TKorrinHexEditor editor;
    editor.resize(800, 600);
    editor.SetAsBytes(QByteArray(ASize, '\x42'));
    editor.show();
    QImage image(editor.size(), QImage::Format_ARGB32_Premultiplied);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ARounds; ++i) {
        // A different stretch each time, as a user scrolling would see.
        editor.SetTopRow((editor.RowCount() * i / ARounds) % std::max<qint64>(1, editor.RowCount()));
        QPainter painter(&image);
        editor.render(&painter);
        APaintedRows = editor.PaintedRows();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / ARounds;
}

void BM_PaintLargeValue(benchmark::State &AState)
{
    constexpr int Rounds = 50;
    int64_t rows = 0;
    double large = 0;
    double small = 0;
    for (auto _ : AState) {
        large = PaintSeconds(100 * 1024 * 1024, Rounds, rows);
        small = PaintSeconds(4096, Rounds, rows);
        AState.SetIterationTime(large * Rounds);
    }
    AState.counters["ms_per_paint_100mb"] = large * 1000;
    AState.counters["ms_per_paint_4kb"] = small * 1000;
    AState.counters["vs_small"] = large / small;
    AState.counters["rows_painted"] = double(rows);
}

} // namespace

BENCHMARK(BM_PaintLargeValue)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
