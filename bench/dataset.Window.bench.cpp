// SPDX-License-Identifier: GPL-3.0-or-later
// Scrolling a windowed store over a 1,000,000-row result from the first row to
// the last, the loader creating the rows the window asks for, against creating
// each row once (goal: at most 1.2, and every row loaded once: rows_loaded_per_row).
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "Ratio.h"

#include <benchmark/benchmark.h>

namespace {

// Both loops, the record count and the loader's upper bound use this one value, so the two sides
// of the ratio cover the same rows at whatever size is set.
constexpr int Rows = 1000000;

// Three columns, a result of Rows rows.
class TResultDataSet : public TDLMemDataSet {
public:
    TResultDataSet()
    {
        Id = AddField(std::make_unique<TLargeintField>(), QStringLiteral("id"));
        Name = AddField(std::make_unique<TDLWideStringField>(), QStringLiteral("name"), 40);
        Value = AddField(std::make_unique<TDLFloatField>(), QStringLiteral("value"));
        Open();
    }
    // Closes while this class is still whole: once its destructor has ended, a virtual call would
    // no longer reach the StoreRecordCount override.
    ~TResultDataSet() override { Close(); }
    int StoreRecordCount() override { return Rows; }

    TField *Id;
    TField *Name;
    TField *Value;

private:
    // Name and size are set before the move, which leaves AField null. Ownership goes to Fields(),
    // and the caller keeps only the plain pointer that Add returns. An ASize of 0 leaves the
    // field's own size alone.
    TField *AddField(std::unique_ptr<TField> AField, const QString &AName, int ASize = 0)
    {
        AField->SetFieldName(AName);
        if (ASize > 0) {
            AField->SetSize(ASize);
        }
        return Fields().Add(std::move(AField));
    }
};

// One row as the SQL dataset fills it from a statement row.
std::unique_ptr<TDLRecData> MakeRow(TDLDataSetData &AStore, TResultDataSet &AData, std::int64_t APosition)
{
    // Id and Value go in as raw bytes, each followed by its own SetHasData call, while Name goes
    // through SetAsString without one. Position 3 gives Id 3 and Value 1.5.
    auto row = AStore.CreateRecData(&TDLRecData::Create);
    row->SetRawData(AData.Id, Int64ToBytes(APosition));
    row->SetHasData(AData.Id, true);
    row->SetAsString(AData.Name, QStringLiteral("row name"));
    row->SetRawData(AData.Value, DoubleToBytes(double(APosition) / 2));
    row->SetHasData(AData.Value, true);
    return row;
}

void BM_ScrollWindow(benchmark::State &AState)
{
    TResultDataSet data;
    std::int64_t loaded = 0;
    std::int64_t checksum = 0;
    BenchRatio::TSide subject{nullptr, [&] {
                                  // Built inside the measured step, so no round starts with rows
                                  // left by the one before.
                                  TDLBufferedReadOnlyData store(&data);
                                  store.OnLoadRecords = [&](TDLBufferedData *AStore, std::int64_t ALimit,
                                                            std::int64_t AOffset) {
                                      // Cuts the last request at the end of the result: offset
                                      // 999,900 with limit 200 stops at 1,000,000 and appends 100
                                      // rows.
                                      const std::int64_t end = std::min<std::int64_t>(AOffset + ALimit, Rows);
                                      for (std::int64_t i = AOffset; i < end; ++i) {
                                          AStore->Append(MakeRow(*AStore, data, i));
                                          ++loaded;
                                      }
                                  };
                                  for (int i = 0; i < Rows; ++i) {
                                      checksum += store.GetItems(i)->Index();
                                  }
                              }};
    BenchRatio::TSide reference{nullptr, [&] {
                                    TDLBufferedReadOnlyData store(&data);
                                    for (int i = 0; i < Rows; ++i) {
                                        // The row is freed at the end of each pass, so this side
                                        // never holds more than one.
                                        std::unique_ptr<TDLRecData> row = MakeRow(store, data, i);
                                        checksum += row->FieldCount();
                                    }
                                }};
    BenchRatio::Measure(AState, subject, reference, 5);
    benchmark::DoNotOptimize(checksum);
    // loaded adds up over the rounds, hence the division: 5,000,000 loads in 5 rounds give 1,
    // 6,000,000 give 1.2. It must follow Measure, which runs the loader.
    AState.counters["rows_loaded_per_row"] = double(loaded) / (double(Rows) * AState.counters["rounds"]);
}

} // namespace

BENCHMARK(BM_ScrollWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
