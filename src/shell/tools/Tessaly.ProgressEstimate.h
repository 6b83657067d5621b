// SPDX-License-Identifier: GPL-3.0-or-later
// Progress of long database operations that SQLite does not report: the
// connection's progress handler counts ticks, and the estimate turns them into a
// fraction and a remaining time by learning, per operation, the ticks one page of
// the database gives (the ratio) and the milliseconds one tick takes (the cost).
// Both are remembered in the key-value settings and blended with each new run.
#pragma once

#include "system/Korrin.KeyValueSettings.Intf.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One job of steps, one step per operation. Made, given its steps and finished on
// any one thread; Tick comes from the thread that runs the statement while another
// reads Fraction and the texts. The tick count is atomic; the step state that
// BeginStep moves is read and written under one guard, so a reader sees a step's
// start and its weight together. Settings are written on the main thread only.
class TProgressEstimate {
public:
    struct TStep {
        QString Operation;
        std::int64_t Estimate = 0;
        std::int64_t StartedAt = -1;
        std::int64_t StartedAtMs = -1;
    };
    struct TMeasurement {
        QString Operation;
        double Ratio = 0;
        double Weight = 0;
    };
    // Elapsed milliseconds since the job began; tests give their own.
    using TClock = std::function<std::int64_t()>;

    // Settings nullptr: the default ratios only, nothing remembered.
    explicit TProgressEstimate(std::int64_t AUnits,
                               std::shared_ptr<IKeyValueSettings> ASettings = TryGetService<IKeyValueSettings>(),
                               TClock AClock = {});
    TProgressEstimate(const TProgressEstimate &) = delete;
    TProgressEstimate &operator=(const TProgressEstimate &) = delete;

    void AddStep(const QString &AOperation);
    void BeginStep(const QString &AOperation);
    void Tick() { FTicks.fetch_add(1, std::memory_order_relaxed); }
    void SetKnownProgress(double ATotal, double ADone);
    double WorkDone() const;
    // 0 to 0.99 while running, 1 when finished, -1 when nothing can be estimated.
    double Fraction() const;
    QString ElapsedText() const;
    // "about 1:02:05 remaining", "longer than expected" or empty.
    QString RemainingText();
    static QString WidestTimeText();
    static QStringList RemainingTextCandidates();
    // Ends the job and learns from it. Off the main thread the measurements are
    // handed to the main thread, which saves them.
    void Finish();
    // Writes the measurements to the settings and forgets them; main thread.
    void Save();

    std::int64_t Ticks() const { return FTicks.load(std::memory_order_relaxed); }
    std::int64_t Total() const { return FTotal; }
    QList<TStep> Steps() const;
    QList<TMeasurement> Measurements() const;

    // The remembered ratio of an operation, else its default (0 for an unknown one).
    static double Ratio(const IKeyValueSettings *ASettings, const QString &AOperation);
    static double DefaultRatio(const QString &AOperation);
    // The remembered cost, else the average of the known operations' costs, else 1.
    static double Cost(const IKeyValueSettings *ASettings, const QString &AOperation);
    // "m:ss" below an hour, else "h:mm:ss".
    static QString FormatTime(std::int64_t AMs);
    // Blends the measurements into the settings.
    static void SaveMeasurements(IKeyValueSettings &ASettings, const QList<TMeasurement> &AMeasurements);
    // Rounds to the nearest integer, halves to the even one.
    static std::int64_t RoundHalfEven(double AValue);

private:
    std::int64_t ElapsedMs() const;
    double WorkDoneLocked() const;
    double FractionLocked() const;
    // Work per millisecond over the last few seconds; 0 until it can be told.
    double RecentRate(std::int64_t AMs, double AWork);

    std::shared_ptr<IKeyValueSettings> FSettings;
    TClock FClock;
    QElapsedTimer FWatch;
    const std::int64_t FUnits;
    std::atomic<std::int64_t> FTicks{0};
    std::atomic<bool> FDone{false};
    std::int64_t FTotal = 0;
    mutable std::mutex FGuard;
    // Below: under FGuard.
    QList<TStep> FSteps;
    QList<TMeasurement> FMeasured;
    std::int64_t FMarkMs = 0;
    double FMarkWork = 0;
    std::int64_t FNextMarkMs = 0;
    double FNextMarkWork = 0;
    bool FMarked = false;
    double FDoneBase = 0;
    double FCurrentWeight = 1.0;
    std::int64_t FCurrentFrom = -1;
    double FTotalWork = 0;
    bool FKnown = false;
    double FKnownDone = 0;
};
