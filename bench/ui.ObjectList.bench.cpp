// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a block of rows in a list of 2,000 items (a table at SQLite's default
// column limit) through the object dataset, against rebuilding the rows from
// the items once: a move swaps stored rows and converts none, so the block
// costs less than one rebuild whatever its size.
#include "Ratio.h"

#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"

#include "system/Korrin.System.Collections.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Shaped like a table column: a few texts, numbers and switches.
class TBenchColumn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(QString DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(QString DefaultValue READ DefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(bool NotNull READ NotNull WRITE SetNotNull)
    Q_PROPERTY(bool PrimaryKey READ PrimaryKey WRITE SetPrimaryKey)
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
public:
    Q_INVOKABLE explicit TBenchColumn(QObject *AParent = nullptr) : QObject(AParent) {}
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    QString DataType() const { return FDataType; }
    void SetDataType(const QString &AValue) { FDataType = AValue; }
    QString DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const QString &AValue) { FDefaultValue = AValue; }
    bool NotNull() const { return FNotNull; }
    void SetNotNull(bool AValue) { FNotNull = AValue; }
    bool PrimaryKey() const { return FPrimaryKey; }
    void SetPrimaryKey(bool AValue) { FPrimaryKey = AValue; }
    int Position() const { return FPosition; }
    void SetPosition(int AValue) { FPosition = AValue; }

private:
    QString FName;
    QString FDataType;
    QString FDefaultValue;
    bool FNotNull = false;
    bool FPrimaryKey = false;
    int FPosition = 0;
};

constexpr int ItemCount = 2000;

void BM_MoveBlockAgainstRebuild(benchmark::State &AState)
{
    TKorrinObjectList<TBenchColumn> items;
    for (int i = 0; i < ItemCount; ++i) {
        auto *column = new TBenchColumn;
        column->SetName(QStringLiteral("column_%1").arg(i));
        column->SetDataType(QStringLiteral("INTEGER"));
        column->SetDefaultValue(QString::number(i));
        column->SetNotNull(i % 2 == 0);
        column->SetPosition(i);
        items.Add(column);
    }
    TDLObjectDataSet rows;
    rows.SetList(&items);
    rows.Open();
    // The block moves up one run and back down the next, so the order keeps returning.
    const int blockSize = int(AState.range(0));
    std::vector<int> block(static_cast<std::size_t>(blockSize));
    std::iota(block.begin(), block.end(), std::max(1, (ItemCount - blockSize) / 2));
    std::vector<int> movedUp(block);
    for (int &row : movedUp) {
        --row;
    }
    bool up = true;
    const BenchRatio::TSide move{nullptr, [&] {
                                     rows.MoveRows(up ? block : movedUp, up);
                                     up = !up;
                                 }};
    const BenchRatio::TSide rebuild{nullptr, [&] { rows.RefreshAll(); }};
    BenchRatio::Measure(AState, move, rebuild, 5);
    AState.counters["items"] = ItemCount;
}

} // namespace

BENCHMARK(BM_MoveBlockAgainstRebuild)->Arg(10)->Arg(200)->Arg(1999)->UseManualTime()->Iterations(4);

BENCHMARK_MAIN();

#include "ui.ObjectList.bench.moc"
