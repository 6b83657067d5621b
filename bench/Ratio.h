// SPDX-License-Identifier: GPL-3.0-or-later
// A path measured against its reference in the same run: each round times both
// sides, the order alternating from round to round so that neither always runs
// on a warm cache or after the other's garbage, and the per-round ratios give
// the figures (min and median), which hold on a busy machine where times do not.
// The order a run used is printed with its figures, so a reader can see the turns.
// Each side's CPU time is taken beside its wall time (the whole process's,
// children included once waited for, or the measuring thread's alone), since a
// loaded machine lengthens wall time with waits for a core and CPU time not.
// A run's rounds continue one alternation across iterations and repetitions:
// with an even count in each, either side goes first as often.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace BenchRatio {

// Whether the subject goes first in a run's round ARound (counted over the whole
// run, not per iteration): the sides take turns.
inline bool SubjectFirst(size_t ARound)
{
    return ARound % 2 == 0;
}

// The rounds measured so far in this process: the alternation goes on from one
// call of a benchmark to the next (--benchmark_repetitions calls it again).
inline size_t &RunRounds()
{
    static size_t rounds = 0;
    return rounds;
}

// At least ARounds and at least 10, an even number: each side goes first in half of them,
// and no one noisy round decides a median.
constexpr int EvenRounds(int ARounds)
{
    return std::max(ARounds + ARounds % 2, 10);
}

// Which CPU time a side is charged: the whole process's (children included
// once they have been waited for, so a side that runs a program pays for it),
// or the measuring thread's alone (a window's work, beside threads that the
// side does not wait for).
enum class TCpuClock { Process, Thread };

inline double CpuSeconds(TCpuClock AClock)
{
    if (AClock == TCpuClock::Thread) {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval &time : {usage.ru_utime, usage.ru_stime}) {
            seconds += double(time.tv_sec) + double(time.tv_usec) / 1e6;
        }
    }
    return seconds;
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
    // The CPU seconds of the timed run, for a side whose work runs in a process it does not wait for;
    // asked after the run, before Finish. Unset: the measuring clock's.
    std::function<double()> Cpu{};
};

inline double Seconds(const std::function<void()> &AAction)
{
    const auto start = std::chrono::steady_clock::now();
    AAction();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall and CPU seconds of one timed run.
struct TTimes {
    double Wall = 0;
    double Cpu = 0;
};

inline TTimes Times(const std::function<void()> &AAction, TCpuClock AClock)
{
    const double cpu = CpuSeconds(AClock);
    TTimes times;
    times.Wall = Seconds(AAction);
    times.Cpu = CpuSeconds(AClock) - cpu;
    return times;
}

inline double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n == 0 ? 0 : n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

inline TTimes TimeSideTimes(const TSide &ASide, TCpuClock AClock)
{
    if (ASide.Prepare) {
        ASide.Prepare();
    }
    TTimes times = Times(ASide.Run, AClock);
    if (ASide.Cpu) {
        times.Cpu = ASide.Cpu();
    }
    if (ASide.Finish) {
        ASide.Finish();
    }
    return times;
}

inline double TimeSide(const TSide &ASide)
{
    return TimeSideTimes(ASide, TCpuClock::Process).Wall;
}

// The min and median of subject / reference CPU time as counters, with both sides' median CPU times in ms.
inline void CpuCounters(benchmark::State &AState, const std::vector<double> &ASubject,
                        const std::vector<double> &AReference)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < ASubject.size() && i < AReference.size(); ++i) {
        ratios.push_back(AReference[i] > 0 ? ASubject[i] / AReference[i] : 0);
    }
    if (ratios.empty()) {
        return;
    }
    AState.counters["cpu_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    AState.counters["cpu_ratio_median"] = Median(ratios);
    AState.counters["subject_cpu_ms"] = Median(ASubject) * 1000;
    AState.counters["reference_cpu_ms"] = Median(AReference) * 1000;
}

// Runs ARounds rounds (made even) per benchmark iteration and reports ratio_min, ratio_median
// and ratio_max of subject time / reference time (with AThroughput instead
// share_max and share_median of reference time / subject time, the subject's
// share of the reference's throughput), and both sides' median times in ms; the same of
// AClock's CPU time as cpu_ratio_min and cpu_ratio_median. The benchmark's own time is the subject's.
inline void Measure(benchmark::State &AState, const TSide &ASubject, const TSide &AReference, int ARounds,
                    bool AThroughput = false, TCpuClock AClock = TCpuClock::Process)
{
    std::vector<double> subject;
    std::vector<double> reference;
    std::vector<double> subjectCpu;
    std::vector<double> referenceCpu;
    std::vector<double> ratios;
    TOrder order;
    for (auto _ : AState) {
        double iteration = 0;
        for (int round = 0; round < EvenRounds(ARounds); ++round) {
            TTimes s;
            TTimes r;
            const bool subjectFirst = SubjectFirst(RunRounds()++);
            order.Add(subjectFirst);
            if (subjectFirst) {
                s = TimeSideTimes(ASubject, AClock);
                r = TimeSideTimes(AReference, AClock);
            } else {
                r = TimeSideTimes(AReference, AClock);
                s = TimeSideTimes(ASubject, AClock);
            }
            subject.push_back(s.Wall);
            reference.push_back(r.Wall);
            subjectCpu.push_back(s.Cpu);
            referenceCpu.push_back(r.Cpu);
            ratios.push_back(AThroughput ? r.Wall / s.Wall : s.Wall / r.Wall);
            iteration += s.Wall;
        }
        AState.SetIterationTime(iteration);
    }
    CpuCounters(AState, subjectCpu, referenceCpu);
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
