// SPDX-License-Identifier: GPL-3.0-or-later
// What the "Repair database" dialog's log costs a run that logs a line for
// each of 40,000 refused rows (TESSALY_BENCH_LOG_LINES), as the engine logs
// them (each line followed by a placeholder, a progress text every 1000 rows),
// against the same lines given to a callback that only pumps the event loop,
// as the dialog's does. "ratio_median" is the dialog's run, the log wrapped and
// drawn at its end included, over that; "late_over_early" the time per line of
// the run's last quarter over its first (goal: about 1, a line costing the
// same however long the log has grown).
#include "BenchPaths.h"
#include "maintenance/Tessaly.Repair.h"

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const int LogLines = int(BenchRatio::EnvRows("TESSALY_BENCH_LOG_LINES", 40000));

// The engine's texts for LogLines refused rows, to ALog; the time each quarter took into AQuarters.
void LogRefusedRows(const std::function<void(const QString &)> &ALog, std::vector<double> &AQuarters)
{
    AQuarters.assign(4, 0);
    QElapsedTimer clock;
    clock.start();
    ALog(QStringLiteral("Copying table t"));
    ALog(QStringLiteral(" "));
    for (int i = 1; i <= LogLines; ++i) {
        ALog(QStringLiteral("Skipped record %1: UNIQUE constraint failed: t.a").arg(i));
        ALog(QStringLiteral(" "));
        if (i % 1000 == 0) {
            ALog(QStringLiteral("\bCopied %1 records.").arg(i));
        }
        if (i % (LogLines / 4) == 0 && i / (LogLines / 4) <= 4) {
            AQuarters[std::size_t(i / (LogLines / 4) - 1)] = double(clock.nsecsElapsed()) / 1e9;
            clock.restart();
        }
    }
    ALog(QStringLiteral("Records copied: 0, skipped: %1").arg(LogLines));
}

class TLoggingForm : public TfrmRepair {
public:
    std::vector<double> Quarters;

protected:
    void RunEngine(const QString &, bool) override
    {
        LogRefusedRows(
            [this](const QString &AText) {
                bool goOn = true;
                LogCallback(AText, goOn);
            },
            Quarters);
    }
};

void MeasureLog(benchmark::State &AState)
{
    PropertyTypes::RegisterPropertyTypes();
    RegisterStandardPropertyConverters();
    InitPropertyBinding();
    InitActionBinding();
    RegisterVclEventHandlers(ActionBinding());
    RegisterUxGuideService();
    auto mainForm = std::make_unique<QWidget>();
    GetUxGuide()->SetMainForm(mainForm.get());
    std::unique_ptr<TLoggingForm> form;
    std::vector<double> lateOverEarly;
    std::vector<double> quarters;
    BenchRatio::TSide subject{[&] {
                                  form = std::make_unique<TLoggingForm>();
                                  form->BuildControls(QStringLiteral("frmRepair"), QStringLiteral("Repair database"),
                                                      QStringLiteral("Repair"));
                                  form->SetSourceFile(QStringLiteral("/nonexistent/bench.db"));
                                  form->resize(700, 420);
                                  form->show();
                                  QCoreApplication::processEvents();
                              },
                              [&] {
                                  form->btnStartClick(nullptr);
                                  // The log wrapped and drawn after the run.
                                  form->repaint();
                                  QCoreApplication::processEvents();
                              },
                              [&] {
                                  if (form->LogLines().size() < LogLines) {
                                      std::abort();
                                  }
                                  lateOverEarly.push_back(form->Quarters[3] / form->Quarters[0]);
                                  form.reset();
                              }};
    BenchRatio::TSide reference{
        {}, [&] { LogRefusedRows([](const QString &) { QCoreApplication::processEvents(); }, quarters); }};
    BenchRatio::Measure(AState, subject, reference, 4);
    AState.counters["late_over_early_median"] = BenchRatio::Median(lateOverEarly);
    AState.counters["late_over_early_max"] = *std::max_element(lateOverEarly.begin(), lateOverEarly.end());
    GetUxGuide()->SetMainForm(nullptr);
    mainForm.reset();
    DoneActionBinding();
    DonePropertyBinding();
    ClearPropertyConverters();
    DoneUxGuideService();
    ClearServiceFactories();
}

} // namespace

BENCHMARK(MeasureLog)->Name("repair log of many lines")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv, {"repair log of many lines"})) {
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
