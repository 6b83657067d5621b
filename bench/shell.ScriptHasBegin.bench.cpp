// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a script opens its own transaction, asked of a 24 MB file that is one
// long statement, against a file of the same size made of short statements in
// the same rounds. The long one is split a few times over (goal: ratio at most
// 3); a cost that grew with the square of the statement made it over 30.
#include "shell/tools/Tessaly.Tools.h"

#include "BenchFolder.h"
#include "Ratio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

namespace {

constexpr qsizetype ScriptBytes = 24 * 1024 * 1024;

QString WriteScript(const TBenchFolder &AFolder, const QString &AName, const QByteArray &AHead, const QByteArray &ARow,
                    const QByteArray &ATail)
{
    QByteArray text = AHead;
    text.reserve(ScriptBytes + ARow.size() + ATail.size());
    while (text.size() < ScriptBytes) {
        text.append(ARow);
    }
    text.append(ATail);
    const QString path = AFolder.FilePath(AName);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
    }
    return path;
}

void BM_OneLongStatementVsShortOnes(benchmark::State &AState)
{
    TBenchFolder folder;
    const QString longOne = WriteScript(folder, QStringLiteral("long.sql"), "INSERT INTO t VALUES ",
                                        "(1, 'a; begin; b'),\n", "(2, 'end');\nBEGIN;\n");
    const QString shortOnes = WriteScript(folder, QStringLiteral("short.sql"), QByteArray(),
                                          "INSERT INTO t VALUES (1, 'a; begin; b');\n", "BEGIN;\n");
    bool found = true;
    BenchRatio::TSide subject{nullptr, [&] { found = ScriptHasBegin(longOne, nullptr) && found; }};
    BenchRatio::TSide reference{nullptr, [&] { found = ScriptHasBegin(shortOnes, nullptr) && found; }};
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["found"] = found ? 1 : 0;
}

} // namespace

BENCHMARK(BM_OneLongStatementVsShortOnes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
