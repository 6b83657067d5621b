// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the SQL completion list in an editor, shown and painted: at the end
// of the generated 50 MB script against at the end of a one-statement script
// (vs_one_statement, goal: at most 1.5, since only the current statement is
// read), and against a bare QListWidget filled with the same items and shown
// (vs_list_widget, goal: at most 2). The statement asks for everything, so the
// list is long; the names come from fixed lists, so the database is not measured.
#include "browser/CompletionPopup.h"
#include "browser/Tessaly.CompletionProposal.h"

#include "ui/controls/Korrin.SynMemo.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include "GeneratedScript.h"
#include "Ratio.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times the completion list opening in two editors that share one proposal, then in a plain list
// widget. The proposal takes its names from fixed providers, and both editors are built, styled
// and registered before a round starts. Measure first compares the large script with the
// one-statement script. A second loop then sets the large script against the widget through
// TimeSide. The figures kept from both passes replace the counters Measure left, so the copies
// must be taken before the clear.
const QString LastStatement = QStringLiteral("SELECT * FROM planets p WHERE ");

// An SQL editor as the program makes one, its text styled through its end
// and the caret there, attached to the list.
std::unique_ptr<TKorrinSynMemo> MakeEditor(const QString &AText, TCompletionProposal &AProposal)
{
    auto editor = std::make_unique<TKorrinSynMemo>();
    editor->resize(800, 500);
    // Highlighter and lexer are children of the editor, so the returned pointer is the only thing
    // a caller has to keep alive.
    auto *highlighter = new TKorrinSynSQLiteSyn(editor.get());
    editor->setLexer(new THighlighterLexer(highlighter, editor.get()));
    editor->setText(AText);
    // From 0 to -1 covers the whole document, so styling the large script is paid for here and not
    // inside a timed opening.
    editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor->show();
    // Delivers the show and first paint now, otherwise the first timed opening would handle them.
    QApplication::processEvents();
    AProposal.AddEditor(editor.get());
    return editor;
}

TCompletionProposal::TProviders Providers()
{
    TCompletionProposal::TProviders providers;
    providers.Databases = [](QStringList &ANames) {
        ANames << "main"
               << "temp"
               << "aux";
    };
    providers.TableNames = [](QStringList &ANames) {
        for (int i = 0; i < 60; ++i) {
            ANames << QStringLiteral("table_%1").arg(i);
        }
    };
    providers.ViewNames = [](QStringList &ANames) {
        ANames << "big_planets"
               << "small_planets";
    };
    providers.IndexNames = [](QStringList &ANames) {
        ANames << "ix_name"
               << "ix_radius";
    };
    providers.TriggerNames = [](QStringList &ANames) { ANames << "tr_log"; };
    // The table argument is ignored: any table has these five columns.
    providers.FieldNames = [](const QString &, QStringList &ANames) {
        ANames << "id"
               << "name"
               << "radius"
               << "mass"
               << "orbit";
    };
    providers.Functions = [](QStringList &ANames) {
        for (int i = 0; i < 150; ++i) {
            ANames << QStringLiteral("function_%1").arg(i);
        }
    };
    providers.Collations = [](QStringList &ANames) {
        ANames << "BINARY"
               << "NOCASE"
               << "RTRIM";
    };
    providers.Pragmas = [](QStringList &ANames) {
        for (int i = 0; i < 60; ++i) {
            ANames << QStringLiteral("pragma_%1").arg(i);
        }
    };
    providers.Savepoints = [](QStringList &ANames) { ANames << "sp1"; };
    return providers;
}

// Serves as the Finish step of both editor sides, so closing is not timed and the next opening
// starts from a closed list. sendEvent delivers at once and takes no ownership, which is why the
// event can live on the stack.
void Close(QWidget &AEditor)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&AEditor, &escape);
}

void BM_OpenTheList(benchmark::State &AState)
{
    // Declared before the editors, so it outlives them when the function returns.
    TCompletionProposal proposal;
    proposal.SetProviders(Providers());
    QString script = GeneratedScript::Script();
    script += u'\n' + LastStatement;
    const auto large = MakeEditor(script, proposal);
    const auto small = MakeEditor(LastStatement, proposal);

    // The items of the same statement, for the bare list.
    const TCompletionItems items = proposal.Fill(LastStatement, QString(), QString());
    QListWidget bare;
    bare.setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    bare.resize(520, 200);

    const auto open = [&](TKorrinSynMemo &AEditor) {
        if (!proposal.Execute(&AEditor)) {
            // Marks the benchmark as failed but does not leave the round; the remaining rounds
            // still run.
            AState.SkipWithError("the list did not open");
        }
        // The paint arrives through the event loop, so without this call the timing would stop
        // before the list is drawn.
        QApplication::processEvents();
    };
    const BenchRatio::TSide subject{nullptr, [&] { open(*large); }, [&] { Close(*large); }};
    const BenchRatio::TSide oneStatement{nullptr, [&] { open(*small); }, [&] { Close(*small); }};
    const BenchRatio::TSide listWidget{nullptr,
                                       [&] {
                                           // Clearing and refilling are inside the timed run, as
                                           // the widget must build its rows anew at each opening.
                                           bare.clear();
                                           for (const TCompletionItem &item : items) {
                                               bare.addItem(item.Category + u'\t' + item.Display);
                                           }
                                           bare.setCurrentRow(0);
                                           bare.show();
                                           QApplication::processEvents();
                                       },
                                       [&] { bare.hide(); }};
    constexpr int Rounds = 40;
    BenchRatio::Measure(AState, subject, oneStatement, Rounds);
    // Copied now because the counters are cleared below. It is the median of large script time
    // over one-statement time.
    const double versusOne = AState.counters["ratio_median"];
    const double subjectMs = AState.counters["subject_ms"];
    const double oneMs = AState.counters["reference_ms"];
    std::vector<double> ratios;
    std::vector<double> bareMs;
    // Runs outside the benchmark's own loop, so it adds nothing to the reported time. Turns follow
    // the local index: of 40 rounds, each side goes first in 20.
    for (int round = 0; round < Rounds; ++round) {
        double s = 0;
        double r = 0;
        if (round % 2 == 0) {
            s = BenchRatio::TimeSide(subject);
            r = BenchRatio::TimeSide(listWidget);
        } else {
            r = BenchRatio::TimeSide(listWidget);
            s = BenchRatio::TimeSide(subject);
        }
        ratios.push_back(s / r);
        bareMs.push_back(r * 1000);
    }
    // Drops Measure's generic names, its CPU figures included, so that only the names set below
    // are printed.
    AState.counters.clear();
    AState.counters["items"] = double(items.size());
    AState.counters["subject_ms"] = subjectMs;
    AState.counters["one_statement_ms"] = oneMs;
    AState.counters["list_widget_ms"] = BenchRatio::Median(bareMs);
    AState.counters["vs_one_statement"] = versusOne;
    // Median of the per-round ratios, not the ratio of the printed medians: a round of 30 ms
    // against 20 ms contributes 1.5. subject_ms comes from the first pass, so dividing it by
    // list_widget_ms may give another figure.
    AState.counters["vs_list_widget"] = BenchRatio::Median(ratios);
}

} // namespace

// One iteration already holds 40 rounds, and the manual time is the sum of the subject's wall
// times in them.
BENCHMARK(BM_OpenTheList)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform when constructed; a value set by the
    // user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
