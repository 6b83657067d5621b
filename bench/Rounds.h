// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks that print their own figures: two sides that take the round's
// number, compared round by round, and the bare library's read of a result as
// the usual reference.
#pragma once

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace BenchRatio {

inline TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

// True when the command line asks only for the list of measures
// (--benchmark_list_tests, as the registered benchmarks take it): AFigures are
// printed, one a line, and no data is made.
inline bool ListOnly(int argc, char **argv, std::initializer_list<const char *> AFigures)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--benchmark_list_tests") == 0 ||
            std::strcmp(argument, "--benchmark_list_tests=true") == 0) {
            for (const char *figure : AFigures) {
                std::printf("%s\n", figure);
            }
            return true;
        }
    }
    return false;
}

// A size taken from the environment, so a quick run can ask for less.
inline qint64 EnvRows(const char *AName, qint64 ADefault)
{
    const char *text = std::getenv(AName);
    return text && *text ? std::atoll(text) : ADefault;
}

struct TRounds {
    std::vector<double> Subject;
    std::vector<double> Reference;
    std::vector<double> Ratios;
    // CPU seconds of each side's runs, and their ratios.
    std::vector<double> SubjectCpu;
    std::vector<double> ReferenceCpu;
    std::vector<double> CpuRatios;
    TOrder Order;
};

// ARounds rounds (made even), the side that goes first alternating; APrepare (optional)
// runs untimed just before each subject run. AClock says whose CPU time each side is charged.
inline TRounds CompareRounds(int ARounds, const std::function<void(int)> &APrepare,
                             const std::function<void(int)> &ASubject, const std::function<void(int)> &AReference,
                             TCpuClock AClock = TCpuClock::Process)
{
    TRounds result;
    for (int round = 0; round < EvenRounds(ARounds); ++round) {
        TTimes s;
        TTimes r;
        auto subject = [&] {
            if (APrepare) {
                APrepare(round);
            }
            s = Times([&] { ASubject(round); }, AClock);
        };
        const bool subjectFirst = SubjectFirst(RunRounds()++);
        result.Order.Add(subjectFirst);
        if (subjectFirst) {
            subject();
            r = Times([&] { AReference(round); }, AClock);
        } else {
            r = Times([&] { AReference(round); }, AClock);
            subject();
        }
        result.Subject.push_back(s.Wall);
        result.Reference.push_back(r.Wall);
        result.Ratios.push_back(s.Wall / r.Wall);
        result.SubjectCpu.push_back(s.Cpu);
        result.ReferenceCpu.push_back(r.Cpu);
        result.CpuRatios.push_back(r.Cpu > 0 ? s.Cpu / r.Cpu : 0);
    }
    return result;
}

// Two lines: both sides' median times, the ratio's min and median, and the goal when there is one; the same
// of their CPU times; then the order.
inline void PrintRounds(const char *AName, const char *ASubjectName, const TRounds &AResult, double AGoal)
{
    const double minimum = *std::min_element(AResult.Ratios.begin(), AResult.Ratios.end());
    std::printf("%-30s %s %9.3f ms  bare %9.3f ms  ratio min %.2f median %.2f", AName, ASubjectName,
                Median(AResult.Subject) * 1000, Median(AResult.Reference) * 1000, minimum, Median(AResult.Ratios));
    if (AGoal > 0) {
        std::printf(" (goal <= %.1f)", AGoal);
    }
    std::printf("\n");
    if (!AResult.CpuRatios.empty()) {
        std::printf("%-30s cpu %9.3f ms  bare %9.3f ms  ratio min %.2f median %.2f\n", AName,
                    Median(AResult.SubjectCpu) * 1000, Median(AResult.ReferenceCpu) * 1000,
                    *std::min_element(AResult.CpuRatios.begin(), AResult.CpuRatios.end()), Median(AResult.CpuRatios));
    }
    AResult.Order.Print(AName);
}

// Steps a bare statement (with one optional integer bound), reading every column.
inline void BareRows(TDLSQLiteDatabase &ADatabase, const char *ASQL, qint64 ABound = -1)
{
    TSQLite3Driver &driver = Driver();
    sqlite3_stmt *stmt = nullptr;
    driver.sqlite3_prepare_v2(ADatabase.Handle(), ASQL, -1, &stmt, nullptr);
    if (ABound >= 0) {
        driver.sqlite3_bind_int64(stmt, 1, ABound);
    }
    while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < driver.sqlite3_column_count(stmt); ++i) {
            benchmark::DoNotOptimize(driver.sqlite3_column_text(stmt, i));
        }
    }
    driver.sqlite3_finalize(stmt);
}

} // namespace BenchRatio
