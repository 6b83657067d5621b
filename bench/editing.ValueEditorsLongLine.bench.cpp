// SPDX-License-Identifier: GPL-3.0-or-later
// The value editors on a cell of one long line (minified JSON). Key in a 1 MB
// line: one caret key pressed in the JSON editor, the value inspector and the
// record editor open on the value (the line shown cut) until the form has
// repainted, against the same key in a bare control showing the same display
// lines (goal: key_ms, the subject's median, under 100 ms; ratio about 1; the
// text editor's is editing.TextEditorLongLine). Typing at the limit: a
// character typed into a line as long as the longest the JSON editor still
// lets the user type in, coloured by its JSON lexer, against a bare control
// with QScintilla's JSON lexer typing into the same line (goal: key_ms under
// 100 ms; ratio about 1). Size: TESSALY_VALUE_LINE_BENCH_MB (1).
#include "EditorBench.h"
#include "editing/Tessaly.JsonView.h"
#include "editing/Tessaly.RecordEditor.h"
#include "editing/Tessaly.ValueInspector.h"

#include "Ratio.h"
#include "Rounds.h"

#include <Qsci/qscilexerjson.h>

#include <cstdio>

namespace {

using EditorBench::Paint;
using EditorBench::PressKey;

struct TOpenForm {
    TJsonViewController Controller;
    TfrmJsonView Form;

    explicit TOpenForm(EditorBench::TOneTextValue &ATable)
        : Controller(ATable.Data.FieldByName(QStringLiteral("body")), &ATable.Database, TJsonFieldStorage::jfText),
          Form(nullptr, Controller)
    {
        Form.resize(900, 660);
        Form.show();
        QCoreApplication::sendPostedEvents();
        Paint(Form);
    }
};

// Caret keys in AEditor of AForm against the same keys in the bare control of the value's display lines.
void MeasureKeys(benchmark::State &AState, EditorBench::TOneTextValue &ATable, QWidget &AForm, QWidget *AEditor,
                 bool ACut)
{
    EditorBench::TBareEditor reference(ATable);
    // Down and up in turn, so every key moves the caret and repaints.
    int keys = 0;
    auto key = [&keys] { return ++keys % 2 != 0 ? Qt::Key_Down : Qt::Key_Up; };
    const BenchRatio::TSide subjectSide{nullptr, [&] {
                                            PressKey(AEditor, key());
                                            Paint(AForm);
                                        }};
    const BenchRatio::TSide referenceSide{nullptr, [&] {
                                              PressKey(&reference.Editor, key());
                                              Paint(reference.Editor);
                                          }};
    BenchRatio::Measure(AState, subjectSide, referenceSide, 20);
    AState.counters["key_ms"] = AState.counters["subject_ms"];
    AState.counters["megabytes"] = double(ATable.Bytes) / (1024 * 1024);
    std::printf("shown cut: %s\n", ACut ? "yes" : "no");
}

qint64 Megabytes()
{
    return BenchRatio::EnvRows("TESSALY_VALUE_LINE_BENCH_MB", 1);
}

void BM_JsonKeyInOneMegabyteLine(benchmark::State &AState)
{
    EditorBench::TOneTextValue table(EditorBench::JsonLine(Megabytes()));
    table.Data.Open();
    TOpenForm subject(table);
    MeasureKeys(AState, table, subject.Form, subject.Form.Memo(), subject.Form.CutLines());
}

void BM_InspectorKeyInOneMegabyteLine(benchmark::State &AState)
{
    EditorBench::TOneTextValue table(EditorBench::JsonLine(Megabytes()));
    table.Data.Open();
    TValueInspectorController controller(table.Data.FieldByName(QStringLiteral("body")), &table.Database);
    TfrmValueInspector form(nullptr, controller);
    form.resize(700, 620);
    form.show();
    QCoreApplication::sendPostedEvents();
    Paint(form);
    MeasureKeys(AState, table, form, form.ValueMemo(), form.ValueMemo()->isReadOnly());
}

void BM_RecordEditorKeyInOneMegabyteLine(benchmark::State &AState)
{
    EditorBench::TOneTextValue table(EditorBench::JsonLine(Megabytes()));
    table.Data.Open();
    TfrmRecordEditor form;
    form.SetDataSet(&table.Data);
    form.Build();
    form.resize(700, 620);
    form.show();
    QCoreApplication::sendPostedEvents();
    Paint(form);
    auto *memo = qobject_cast<QsciScintilla *>(form.EditorOf(QStringLiteral("body")));
    MeasureKeys(AState, table, form, memo, memo != nullptr && memo->isReadOnly());
}

void BM_JsonTypeInLineAtTheLimit(benchmark::State &AState)
{
    const QByteArray whole = EditorBench::JsonLine(1);
    const QByteArray line = whole.left(whole.lastIndexOf(',', TCutLines::Limit() - 2)) + "]";
    EditorBench::TOneTextValue table(line);
    table.Data.Open();
    TOpenForm subject(table);
    QsciScintilla bare;
    bare.setUtf8(true);
    auto *lexer = new QsciLexerJSON(&bare);
    bare.setLexer(lexer);
    bare.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, uintptr_t(line.size()), line.constData());
    bare.resize(760, 560);
    bare.show();
    QCoreApplication::sendPostedEvents();
    Paint(bare);
    // Typed in the line's middle, where the lexer and the layout both see a long line on either side.
    subject.Form.Memo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(line.size() / 2));
    bare.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, long(line.size() / 2));
    const BenchRatio::TSide subjectSide{nullptr, [&] {
                                            PressKey(subject.Form.Memo(), Qt::Key_1, QStringLiteral("1"));
                                            Paint(subject.Form);
                                        }};
    const BenchRatio::TSide referenceSide{nullptr, [&] {
                                              PressKey(&bare, Qt::Key_1, QStringLiteral("1"));
                                              Paint(bare);
                                          }};
    BenchRatio::Measure(AState, subjectSide, referenceSide, 20);
    AState.counters["key_ms"] = AState.counters["subject_ms"];
    AState.counters["line_kb"] = double(line.size()) / 1024;
    std::printf("shown cut: %s\n", subject.Form.CutLines() ? "yes" : "no");
}

} // namespace

BENCHMARK(BM_JsonKeyInOneMegabyteLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectorKeyInOneMegabyteLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordEditorKeyInOneMegabyteLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonTypeInLineAtTheLimit)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return EditorBench::Main(argc, argv);
}
