// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor on a cell of one 50 MB line (minified JSON). Opening: what
// the Edit command does (the whole value read, the form shown with the line
// cut into display lines, painted) against a bare editor control given the same
// value read by a bare SELECT and cut into lines of the same length by a plain
// loop, shown and painted, in the same run (goal: ratio_median about 1, at most
// 2). Key: one caret key pressed in the open form until it has repainted,
// status bar included, against the same key in the bare control (goal: key_ms,
// the subject's median, under 100 ms; ratio about 1).
// Size: TESSALY_LONG_LINE_BENCH_MB (50).
#include "EditorBench.h"
#include "editing/Tessaly.MemoView.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "Ratio.h"
#include "Rounds.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <cstdio>
#include <memory>

namespace {

using EditorBench::Paint;

using EditorBench::JsonLine;
using EditorBench::PressKey;
using EditorBench::TBareEditor;

struct TOpenForm {
    TMemoViewController Controller;
    TfrmMemoView Form;

    explicit TOpenForm(EditorBench::TOneTextValue &ATable)
        : Controller(ATable.Data.FieldByName(QStringLiteral("body"))), Form(nullptr, Controller)
    {
        Form.resize(900, 620);
        Form.show();
        QCoreApplication::sendPostedEvents();
        Paint(Form);
    }
};

void BM_OpenFiftyMegabyteLine(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_LONG_LINE_BENCH_MB", 50);
    EditorBench::TOneTextValue table(JsonLine(megabytes));
    bool cut = false;
    const BenchRatio::TSide subject{[&] {
                                        table.Data.Close();
                                        table.Data.Open();
                                    },
                                    [&] {
                                        TOpenForm open(table);
                                        cut = open.Form.CutLines();
                                    }};
    const BenchRatio::TSide reference{nullptr, [&] { TBareEditor bare(table); }};
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["megabytes"] = double(table.Bytes) / (1024 * 1024);
    std::printf("shown cut into display lines: %s\n", cut ? "yes" : "no");
}

void BM_KeyInFiftyMegabyteLine(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_LONG_LINE_BENCH_MB", 50);
    EditorBench::TOneTextValue table(JsonLine(megabytes));
    table.Data.Open();
    TOpenForm subject(table);
    TBareEditor reference(table);
    // Down and up in turn, so every key moves the caret and repaints.
    int keys = 0;
    auto key = [&keys] { return ++keys % 2 != 0 ? Qt::Key_Down : Qt::Key_Up; };
    const BenchRatio::TSide subjectSide{nullptr, [&] {
                                            PressKey(subject.Form.Memo(), key());
                                            Paint(subject.Form);
                                        }};
    const BenchRatio::TSide referenceSide{nullptr, [&] {
                                              PressKey(&reference.Editor, key());
                                              Paint(reference.Editor);
                                          }};
    BenchRatio::Measure(AState, subjectSide, referenceSide, 20);
    AState.counters["key_ms"] = AState.counters["subject_ms"];
    std::printf("caret panel: %s, size panel: %s\n", qPrintable(subject.Form.StatusBar()->PanelText(1)),
                qPrintable(subject.Form.StatusBar()->PanelText(3)));
}

} // namespace

BENCHMARK(BM_OpenFiftyMegabyteLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyInFiftyMegabyteLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return EditorBench::Main(argc, argv);
}
