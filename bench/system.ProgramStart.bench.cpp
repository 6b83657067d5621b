// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start, from exec to exit, with --sqlite-info (it loads its library,
// describes it and stops, without a window), against a bare Qt program that prints one line (goal: at most 1.5), and
// against the same bare program linked to the shared libraries the program links:
// the share of the start that loading Qt's GUI libraries takes before main.
#include "BenchPaths.h"
#include "Ratio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char **environ;

namespace {

// Runs AProgram (with --sqlite-info when it is the program) with its output discarded and waits for it.
void Run(const char *AProgram)
{
    const bool program = std::strcmp(AProgram, BenchPaths::Program()) == 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char sqliteInfo[] = "--sqlite-info";
    char *argv[] = {const_cast<char *>(AProgram), program ? sqliteInfo : nullptr, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, AProgram, &actions, nullptr, argv, environ) != 0) {
        std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::abort();
    }
}

// The start of ASubject against that of AReference, after a warm start of each,
// as a user's second start is.
void MeasureStarts(benchmark::State &AState, const char *ASubject, const char *AReference)
{
    BenchRatio::TSide subject{nullptr, [ASubject] { Run(ASubject); }};
    BenchRatio::TSide reference{nullptr, [AReference] { Run(AReference); }};
    Run(ASubject);
    Run(AReference);
    BenchRatio::Measure(AState, subject, reference, 21);
}

} // namespace

BENCHMARK_CAPTURE(MeasureStarts, ProgramStart, BenchPaths::Program(), BenchPaths::BareQtProgram())
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasureStarts, ProgramStartOverLinkedFloor, BenchPaths::Program(), BenchPaths::BareQtLinkedProgram())
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasureStarts, LinkedFloorOverBareProgram, BenchPaths::BareQtLinkedProgram(),
                  BenchPaths::BareQtProgram())
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
