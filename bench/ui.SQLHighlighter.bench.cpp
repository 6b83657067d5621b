// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL highlighter's scanning speed, line by line with the range carried,
// over the generated 50 MB script the splitter benchmark uses, at three sizes
// to show it grows linearly, with its speed as a ratio to the splitter's on
// the same text in the same iterations (vs_splitter, goal: at least 0.5); and
// what one typed keystroke in a 100,000-line editor restyles.
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include "GeneratedScript.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QStringView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

// The first ASize characters of the script, cut at a line end.
const QString &ScriptPrefix(qsizetype ASize)
{
    static std::map<qsizetype, QString> prefixes;
    auto it = prefixes.find(ASize);
    if (it == prefixes.end()) {
        const QString &script = GeneratedScript::Script();
        const qsizetype end = ASize >= script.size() ? script.size() : script.lastIndexOf(u'\n', ASize) + 1;
        it = prefixes.emplace(ASize, script.left(end)).first;
    }
    return it->second;
}

double Seconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Line by line as an editor scans, the range carried from line to line.
int64_t TokenizeLines(TSynCustomHighlighter &AHighlighter, QStringView AText, int64_t &ALines)
{
    int64_t tokens = 0;
    ALines = 0;
    int range = 0;
    qsizetype start = 0;
    while (start < AText.size()) {
        qsizetype end = AText.indexOf(u'\n', start);
        end = end < 0 ? AText.size() : end + 1;
        AHighlighter.SetRange(range);
        AHighlighter.SetLine(AText.mid(start, end - start));
        while (!AHighlighter.GetEol()) {
            ++tokens;
            AHighlighter.Next();
        }
        range = AHighlighter.GetRange();
        ++ALines;
        start = end;
    }
    return tokens;
}

// The reference alone, on the whole script.
void BM_SplitterReference(benchmark::State &AState)
{
    const QString &script = GeneratedScript::Script();
    QStringList statements;
    for (auto _ : AState) {
        SplitSQLStatementsFast(script, statements);
        benchmark::DoNotOptimize(statements.size());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * script.size());
}

// Each iteration splits and then tokenizes the same text, so the ratio of the
// two holds under whatever else the machine does; the reported time is the
// tokenizer's.
void BM_TokenizeLines(benchmark::State &AState)
{
    const QString &text = ScriptPrefix(AState.range(0));
    TKorrinSynSQLiteSyn highlighter;
    QStringList statements;
    int64_t tokens = 0;
    int64_t lines = 0;
    double splitterSeconds = 0;
    double tokenizerSeconds = 0;
    for (auto _ : AState) {
        auto start = std::chrono::steady_clock::now();
        SplitSQLStatementsFast(text, statements);
        benchmark::DoNotOptimize(statements.size());
        splitterSeconds += Seconds(start);
        start = std::chrono::steady_clock::now();
        tokens = TokenizeLines(highlighter, text, lines);
        benchmark::DoNotOptimize(tokens);
        const double seconds = Seconds(start);
        tokenizerSeconds += seconds;
        AState.SetIterationTime(seconds);
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * text.size());
    AState.SetComplexityN(text.size());
    AState.counters["lines"] = double(lines);
    AState.counters["tokens"] = double(tokens);
    AState.counters["vs_splitter"] = splitterSeconds / tokenizerSeconds;
}

// One keystroke into a shown 100,000-line document, painted: the lines the
// lexer restyles for it.
void BM_RestyleAfterKeystroke(benchmark::State &AState)
{
    constexpr int LineCount = 100000;
    QString text;
    for (int i = 0; i < LineCount; ++i) {
        text += QStringLiteral("SELECT a%1, 'v' FROM t WHERE id = %1; -- row\n").arg(i);
    }
    QsciScintilla editor;
    editor.resize(800, 600);
    TKorrinSynSQLiteSyn highlighter;
    auto *lexer = new THighlighterLexer(&highlighter, &editor);
    editor.setLexer(lexer);
    editor.setText(text);
    editor.show();
    editor.setFirstVisibleLine(LineCount / 2);
    editor.grab();
    editor.setCursorPosition(LineCount / 2 + 5, 0);
    int64_t keystrokes = 0;
    lexer->ResetStyledLineCount();
    for (auto _ : AState) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&editor, &press);
        editor.grab();
        ++keystrokes;
    }
    AState.counters["document_lines"] = LineCount;
    AState.counters["lines_on_screen"] = double(editor.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    AState.counters["restyled_per_key"] = double(lexer->StyledLineCount()) / double(std::max<int64_t>(keystrokes, 1));
}

} // namespace

BENCHMARK(BM_SplitterReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeLines)
    ->UseManualTime()
    ->Arg(GeneratedScript::ScriptSize / 4)
    ->Arg(GeneratedScript::ScriptSize / 2)
    ->Arg(GeneratedScript::ScriptSize)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestyleAfterKeystroke)->Unit(benchmark::kMicrosecond);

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
