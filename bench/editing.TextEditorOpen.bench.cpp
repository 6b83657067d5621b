// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor on a 100 MB text cell. Opening: what the Edit command does
// (the dataset's row holds the large value only in part, so the editor reads
// it whole, then the form shows it and paints) against reading the same text
// with a bare prepared SELECT, step and column read into the program's memory,
// in the same run on the same connection (goal: ratio_median at most 3).
// Typing: one key pressed in the middle of the open editor until the form has
// repainted, status bar included, against the same key in the same form on a
// text of 4 KB (goal: key_ms, the subject's median, at most 100 ms; ratio about
// 1; key_ms_max is the first key, which moves the editor's gap to the caret;
// ctrl_end_ms is Ctrl+End with its paint).
// Size: TESSALY_TEXT_BENCH_MB (100).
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

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using EditorBench::Paint;

// Lines of words as a long document has them, every eighth line with a few
// letters outside ASCII, about AMegabytes of UTF-8 in all.
QByteArray DocumentText(qint64 AMegabytes)
{
    const QByteArray plain = "The quick brown fox jumps over the lazy dog while the text editor keeps every byte.\n";
    const QByteArray accented =
        QStringLiteral("Fa\u00e7ade na\u00efve caf\u00e9 \u00fcber sm\u00f8rrebr\u00f8d "
                       "\u2014 \u00e9t\u00e9, \u0434\u043e\u043c, \u03bb\u03cc\u03b3\u03bf\u03c2.\n")
            .toUtf8();
    const qint64 size = AMegabytes * 1024 * 1024;
    QByteArray text;
    text.reserve(size + plain.size());
    for (int line = 0; text.size() < std::max<qint64>(size, 4096); ++line) {
        text += line % 8 == 7 ? accented : plain;
    }
    return text;
}

void PressKey(QWidget *AWidget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(AWidget, &release);
}

void BM_OpenHundredMegabyteTextInTheTextEditor(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_TEXT_BENCH_MB", 100);
    EditorBench::TOneTextValue table(DocumentText(megabytes));
    TSQLite3Driver &driver = BenchRatio::Driver();
    QString shown;
    const BenchRatio::TSide subject{// The row as the grid holds it: the large value not read yet.
                                    [&] {
                                        table.Data.Close();
                                        table.Data.Open();
                                    },
                                    [&] {
                                        TMemoViewController controller(table.Data.FieldByName(QStringLiteral("body")));
                                        TfrmMemoView form(nullptr, controller);
                                        form.resize(900, 620);
                                        form.show();
                                        QCoreApplication::sendPostedEvents();
                                        Paint(form);
                                        shown = form.StatusBar()->PanelText(3);
                                    }};
    const BenchRatio::TSide reference{
        nullptr, [&] {
            sqlite3_stmt *stmt = nullptr;
            driver.sqlite3_prepare_v2(table.Database.Handle(), "select body from t where id = 1", -1, &stmt, nullptr);
            driver.sqlite3_step(stmt);
            const auto *text = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0));
            const QByteArray bytes(text, driver.sqlite3_column_bytes(stmt, 0));
            driver.sqlite3_finalize(stmt);
            benchmark::DoNotOptimize(bytes.data());
        }};
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["megabytes"] = double(table.Bytes) / (1024 * 1024);
    std::printf("size panel: %s\n", qPrintable(shown));
}

// A form of the text editor on the text of AData's row, shown and painted, the caret in the middle.
struct TOpenEditor {
    TMemoViewController Controller;
    TfrmMemoView Form;

    explicit TOpenEditor(TDLSQLDataSet &AData)
        : Controller(AData.FieldByName(QStringLiteral("body"))), Form(nullptr, Controller)
    {
        Form.resize(900, 620);
        Form.show();
        QCoreApplication::sendPostedEvents();
        Paint(Form);
        // Typing in the middle of the text, where a change moves the most behind it.
        Form.Memo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(Controller.Bytes().size() / 2));
    }

    void Type()
    {
        PressKey(Form.Memo());
        // The status bar follows on the next turn of the loop.
        QCoreApplication::sendPostedEvents();
        Paint(Form);
    }
};

void BM_KeyPressInAHundredMegabyteText(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_TEXT_BENCH_MB", 100);
    EditorBench::TOneTextValue large(DocumentText(megabytes));
    large.Data.Open();
    TOpenEditor subject(large.Data);
    // The same form on a text of 4 KB: a key should cost the same whatever the text's size.
    EditorBench::TOneTextValue small(DocumentText(0));
    small.Database.Execute(QStringLiteral("update t set body = substr(body, 1, 4096)"));
    small.Data.Open();
    TOpenEditor reference(small.Data);
    std::vector<double> keys;
    const BenchRatio::TSide subjectSide{nullptr, [&] {
                                            const double seconds = BenchRatio::Seconds([&] { subject.Type(); });
                                            keys.push_back(seconds * 1000);
                                        }};
    const BenchRatio::TSide referenceSide{nullptr, [&] { reference.Type(); }};
    BenchRatio::Measure(AState, subjectSide, referenceSide, 20);
    AState.counters["key_ms"] = AState.counters["subject_ms"];
    AState.counters["key_ms_max"] = *std::max_element(keys.begin(), keys.end());
    AState.counters["ctrl_end_ms"] = BenchRatio::Seconds([&] {
                                         QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
                                         QApplication::sendEvent(subject.Form.Memo(), &end);
                                         QCoreApplication::sendPostedEvents();
                                         Paint(subject.Form);
                                     }) *
                                     1000;
    std::printf("size panel: %s, modified panel: %s\n", qPrintable(subject.Form.StatusBar()->PanelText(3)),
                qPrintable(subject.Form.StatusBar()->PanelText(0)));
}

} // namespace

BENCHMARK(BM_OpenHundredMegabyteTextInTheTextEditor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPressInAHundredMegabyteText)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return EditorBench::Main(argc, argv);
}
