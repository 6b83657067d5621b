// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one property notice that updates one binding, with no other
// bindings in the engine (the reference) and with many bindings of other
// objects: the buckets by source address keep the second close to the first.
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"

#include "system/Korrin.System.NotifyProperty.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class TBenchModel : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE SetCount)
public:
    int Count() const { return FCount; }
    void SetCount(int AValue)
    {
        if (FCount != AValue) {
            FCount = AValue;
            NotifyPropertyChanged(QStringLiteral("Count"));
        }
    }

private:
    int FCount = 0;
};

void BM_NoticeUpdatesOneBinding(benchmark::State &AState)
{
    RegisterStandardPropertyConverters();
    InitPropertyBinding();
    std::vector<std::unique_ptr<TBenchModel>> others;
    for (int i = 0; i < AState.range(0); ++i) {
        others.push_back(std::make_unique<TBenchModel>());
        others.push_back(std::make_unique<TBenchModel>());
        PropertyBinding().Add(others[others.size() - 2].get(), QStringLiteral("Count"), others.back().get(),
                              QStringLiteral("Count"));
    }
    TBenchModel source;
    TBenchModel target;
    PropertyBinding().Add(&source, QStringLiteral("Count"), &target, QStringLiteral("Count"));
    int value = 0;
    for (auto _ : AState) {
        source.SetCount(++value);
        benchmark::DoNotOptimize(target.Count());
    }
    AState.counters["bindings"] = double(PropertyBinding().BindInfos().Count());
    DonePropertyBinding();
    ClearPropertyConverters();
}

} // namespace

BENCHMARK(BM_NoticeUpdatesOneBinding)->Arg(0)->Arg(10000);

BENCHMARK_MAIN();

#include "ui.PropertyBinding.bench.moc"
