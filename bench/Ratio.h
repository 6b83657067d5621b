// SPDX-License-Identifier: GPL-3.0-or-later
// A path measured against its reference in the same run: each round times both
// sides, the order alternating from round to round so that neither always runs
// on a warm cache or after the other's garbage, and the per-round ratios give
// the figures (min and median), which hold on a busy machine where times do not.
// The order a run used is printed with its figures, so a reader can see the turns.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace BenchRatio {

// Whether the subject goes first in a run's round ARound (counted over the whole
// run, not per iteration): the sides take turns.
inline bool SubjectFirst(size_t ARound)
{
    return ARound % 2 == 0;
}

// The order of a run's rounds, one group a round: "SR RS SR ..." (S the subject,
// R the reference; a benchmark of more sides names its own letters).
class TOrder {
public:
    void Add(bool ASubjectFirst) { AddRound(ASubjectFirst ? "SR" : "RS"); }
    void AddRound(const std::string &ARound)
    {
        if (!FText.empty()) {
            FText += ' ';
        }
        FText += ARound;
    }
    const std::string &Text() const { return FText; }
    // As the benchmark's label, printed at the end of its line.
    void Label(benchmark::State &AState) const { AState.SetLabel("order " + FText); }
    // On a line of its own, for figures printed without the benchmark library.
    void Print(const char *AName) const
    {
        std::printf("%s order %s\n", AName, FText.c_str());
        std::fflush(stdout);
    }

private:
    std::string FText;
};

struct TSide {
    // Work done before each timed run (a fresh table, a cleared cache); not timed.
    std::function<void()> Prepare;
    std::function<void()> Run;
    // Work done after each timed run (stopping a process the run started); not timed. Braced: the sides that
    // name only the first two stay complete aggregates.
    std::function<void()> Finish{};
};

inline double Seconds(const std::function<void()> &AAction)
{
    const auto start = std::chrono::steady_clock::now();
    AAction();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n == 0 ? 0 : n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

inline double TimeSide(const TSide &ASide)
{
    if (ASide.Prepare) {
        ASide.Prepare();
    }
    const double seconds = Seconds(ASide.Run);
    if (ASide.Finish) {
        ASide.Finish();
    }
    return seconds;
}

// Runs ARounds rounds per benchmark iteration and reports ratio_min, ratio_median
// and ratio_max of subject time / reference time (with AThroughput instead
// share_max and share_median of reference time / subject time, the subject's
// share of the reference's throughput), and both sides' median times in ms. The benchmark's own time is the subject's.
inline void Measure(benchmark::State &AState, const TSide &ASubject, const TSide &AReference, int ARounds,
                    bool AThroughput = false)
{
    std::vector<double> subject;
    std::vector<double> reference;
    std::vector<double> ratios;
    TOrder order;
    for (auto _ : AState) {
        double iteration = 0;
        for (int round = 0; round < ARounds; ++round) {
            double s = 0;
            double r = 0;
            const bool subjectFirst = SubjectFirst(ratios.size());
            order.Add(subjectFirst);
            if (subjectFirst) {
                s = TimeSide(ASubject);
                r = TimeSide(AReference);
            } else {
                r = TimeSide(AReference);
                s = TimeSide(ASubject);
            }
            subject.push_back(s);
            reference.push_back(r);
            ratios.push_back(AThroughput ? r / s : s / r);
            iteration += s;
        }
        AState.SetIterationTime(iteration);
    }
    order.Label(AState);
    if (AThroughput) {
        // A share of throughput is best at its largest.
        AState.counters["share_max"] = *std::max_element(ratios.begin(), ratios.end());
        AState.counters["share_median"] = Median(ratios);
    } else {
        AState.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        AState.counters["ratio_median"] = Median(ratios);
        AState.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    }
    AState.counters["subject_ms"] = Median(subject) * 1000;
    AState.counters["reference_ms"] = Median(reference) * 1000;
    AState.counters["rounds"] = double(ratios.size());
}

} // namespace BenchRatio
