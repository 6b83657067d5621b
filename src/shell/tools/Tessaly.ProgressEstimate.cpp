// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.ProgressEstimate.h"

#include "system/Korrin.System.Async.h"
#include "system/NumberFormat.h"
#include "system/ThreadIdentity.h"

#include <cmath>

namespace {

// Estimates how far a job of several steps has come and how long it still needs, and learns from
// each finished run. AddStep turns an operation into expected ticks (ratio times units) and weighs
// them by cost, the milliseconds per tick; BeginStep and the running tick count then give the work
// done, unless SetKnownProgress supplies it directly. Finish measures the real ratios and costs,
// which are blended into the settings on the main thread for the next estimate. Steps should be
// added before they are begun, in the order they run; FGuard covers the state that threads share.
struct TDefaultRatio {
    const char16_t *Operation;
    double Ratio;
};

// Ticks per page of each operation before any run was measured.
constexpr TDefaultRatio DefaultRatios[] = {
    {u"IntegrityCheck", 5.8}, {u"ForeignKeyCheck", 1.7}, {u"SchemaCheck", 0.0}, {u"IndexCheck", 4.2},
    {u"Vacuum", 3.2},         {u"VacuumInto", 3.2},      {u"Reindex", 3.4},     {u"Repair", 0.001},
    {u"Recover", 0.001},      {u"CompareDamage", 0.0},
};

// The operation's name follows the prefix, so the ratio of Vacuum is stored under
// "ProgressEstimate.Vacuum" and its cost under "ProgressEstimate.Cost.Vacuum".
const QString RatioKey = QStringLiteral("ProgressEstimate.");
const QString CostKey = QStringLiteral("ProgressEstimate.Cost.");

// The stored number under AKey when it is one above 0, else 0.
double StoredPositive(const IKeyValueSettings *ASettings, const QString &AKey)
{
    if (!ASettings) {
        return 0;
    }
    double value = 0;
    // Text that is no number, infinities, zero and negative values all count as nothing stored, so
    // a damaged setting falls back to the defaults.
    if (NumberFormat::TryStrToFloat(ASettings->GetValues(AKey), value) && std::isfinite(value) && value > 0) {
        return value;
    }
    return 0;
}

// The widest remaining time shown: 9:59:59.
constexpr std::int64_t WidestTimeMs = 35999000;

} // namespace

// A count of units below 0 becomes 0. All estimates are then 0, the fraction is unknown unless
// progress is supplied, and Finish measures nothing.
TProgressEstimate::TProgressEstimate(std::int64_t AUnits, std::shared_ptr<IKeyValueSettings> ASettings, TClock AClock)
    : FSettings(std::move(ASettings)), FClock(std::move(AClock)), FUnits(AUnits > 0 ? AUnits : 0)
{
    FWatch.start();
}

std::int64_t TProgressEstimate::RoundHalfEven(double AValue)
{
    const double floor = std::floor(AValue);
    const double diff = AValue - floor;
    if (diff > 0.5) {
        return std::int64_t(floor) + 1;
    }
    if (diff < 0.5) {
        return std::int64_t(floor);
    }
    // Exactly halfway goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const auto whole = std::int64_t(floor);
    return whole % 2 == 0 ? whole : whole + 1;
}

double TProgressEstimate::DefaultRatio(const QString &AOperation)
{
    for (const TDefaultRatio &entry : DefaultRatios) {
        if (AOperation.compare(QStringView(entry.Operation), Qt::CaseInsensitive) == 0) {
            return entry.Ratio;
        }
    }
    return 0;
}

double TProgressEstimate::Ratio(const IKeyValueSettings *ASettings, const QString &AOperation)
{
    const double stored = StoredPositive(ASettings, RatioKey + AOperation);
    return stored > 0 ? stored : DefaultRatio(AOperation);
}

double TProgressEstimate::Cost(const IKeyValueSettings *ASettings, const QString &AOperation)
{
    const double stored = StoredPositive(ASettings, CostKey + AOperation);
    if (stored > 0) {
        return stored;
    }
    // Without a cost of its own, the operation gets the mean of those known: with 2 and 4 stored,
    // 3. If none is known, each tick weighs 1.0, and only the tick counts matter.
    double sum = 0;
    int count = 0;
    for (const TDefaultRatio &entry : DefaultRatios) {
        const double cost = StoredPositive(ASettings, CostKey + QString::fromUtf16(entry.Operation));
        if (cost > 0) {
            sum += cost;
            ++count;
        }
    }
    return count > 0 ? sum / count : 1.0;
}

QString TProgressEstimate::FormatTime(std::int64_t AMs)
{
    // Part seconds are cut off: 65,000 ms is "1:05" and 3,665,000 ms is "1:01:05".
    if (AMs < 3600000) {
        return QStringLiteral("%1:%2").arg(AMs / 60000).arg((AMs / 1000) % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2:%3")
        .arg(AMs / 3600000)
        .arg((AMs / 60000) % 60, 2, 10, QLatin1Char('0'))
        .arg((AMs / 1000) % 60, 2, 10, QLatin1Char('0'));
}

QString TProgressEstimate::WidestTimeText()
{
    return FormatTime(WidestTimeMs);
}

QStringList TProgressEstimate::RemainingTextCandidates()
{
    // The texts RemainingText can show, the first with the widest time; a change in its wording
    // must be made here too.
    return {QStringLiteral("about %1 remaining").arg(WidestTimeText()), QStringLiteral("longer than expected")};
}

std::int64_t TProgressEstimate::ElapsedMs() const
{
    return FClock ? FClock() : FWatch.elapsed();
}

void TProgressEstimate::AddStep(const QString &AOperation)
{
    // With 1,000 units and a ratio of 5.8, 5,800 ticks are expected; at a cost of 0.5 they add
    // 2,900 to the total work.
    const std::int64_t estimate = RoundHalfEven(Ratio(FSettings.get(), AOperation) * double(FUnits));
    const double cost = Cost(FSettings.get(), AOperation);
    std::lock_guard lock(FGuard);
    FSteps.append(TStep{AOperation, estimate, -1, -1});
    FTotal += estimate;
    FTotalWork += cost * double(estimate);
}

void TProgressEstimate::BeginStep(const QString &AOperation)
{
    const double cost = Cost(FSettings.get(), AOperation);
    const std::int64_t ticks = Ticks();
    const std::int64_t ms = ElapsedMs();
    std::lock_guard lock(FGuard);
    for (TStep &step : FSteps) {
        // The first step of that name not yet begun is taken, so an operation added twice is begun
        // in turn. A name that matches none changes nothing.
        if (step.StartedAt >= 0 || step.Operation.compare(AOperation, Qt::CaseInsensitive) != 0) {
            continue;
        }
        step.StartedAt = ticks;
        step.StartedAtMs = ms;
        if (FCurrentFrom >= 0) {
            // The step before is closed with its own weight, before the new one replaces it: 300
            // ticks at weight 2 add 600.
            FDoneBase += double(ticks - FCurrentFrom) * FCurrentWeight;
        }
        FCurrentWeight = cost;
        FCurrentFrom = ticks;
        return;
    }
}

void TProgressEstimate::SetKnownProgress(double ATotal, double ADone)
{
    std::lock_guard lock(FGuard);
    // From here on ticks no longer count towards the work done, and the total from AddStep is
    // replaced.
    FKnown = true;
    FKnownDone = ADone;
    FTotalWork = ATotal;
}

// The caller holds FGuard, as for the other methods ending in Locked and for RecentRate.
double TProgressEstimate::WorkDoneLocked() const
{
    if (FKnown) {
        return FKnownDone;
    }
    double work = FDoneBase;
    if (FCurrentFrom >= 0) {
        work += double(Ticks() - FCurrentFrom) * FCurrentWeight;
    }
    return work;
}

double TProgressEstimate::WorkDone() const
{
    std::lock_guard lock(FGuard);
    return WorkDoneLocked();
}

double TProgressEstimate::FractionLocked() const
{
    if (FDone.load()) {
        return 1;
    }
    if ((!FKnown && FTotal <= 0) || FTotalWork <= 0) {
        // -1 means that no fraction can be given yet.
        return -1;
    }
    // Work beyond the estimate stops at 0.99; only Finish brings the fraction to 1.
    return std::min(WorkDoneLocked() / FTotalWork, 0.99);
}

double TProgressEstimate::Fraction() const
{
    std::lock_guard lock(FGuard);
    return FractionLocked();
}

QString TProgressEstimate::ElapsedText() const
{
    return FormatTime(ElapsedMs());
}

double TProgressEstimate::RecentRate(std::int64_t AMs, double AWork)
{
    if (!FMarked) {
        FMarked = true;
        FMarkMs = FNextMarkMs = AMs;
        FMarkWork = FNextMarkWork = AWork;
        return 0;
    }
    if (AMs - FNextMarkMs >= 2000) {
        // Two marks make the window slide. With calls at 0, 2,000 and 4,000 ms, the last one
        // measures from 2,000, so under frequent calls the rate covers roughly the last 2 to 4
        // seconds.
        FMarkMs = FNextMarkMs;
        FMarkWork = FNextMarkWork;
        FNextMarkMs = AMs;
        FNextMarkWork = AWork;
    }
    if (AMs - FMarkMs >= 750 && AWork - FMarkWork > 0) {
        return (AWork - FMarkWork) / double(AMs - FMarkMs);
    }
    // 0 tells the caller that there is no usable rate, because too little time has passed or no
    // work was done.
    return 0;
}

QString TProgressEstimate::RemainingText()
{
    if (FDone.load()) {
        return {};
    }
    const std::int64_t ms = ElapsedMs();
    std::lock_guard lock(FGuard);
    const double fraction = FractionLocked();
    const double work = WorkDoneLocked();
    // Asked before the early return, so that the marks are already set when the first text is due.
    const double rate = RecentRate(ms, work);
    // This also catches the -1 of an unknown fraction, so the division by it below is sound.
    if (fraction < 0.02 || ms < 2000) {
        return {};
    }
    if (FKnown || FTotalWork > work) {
        std::int64_t remaining =
            rate > 0 ? RoundHalfEven((FTotalWork - work) / rate) : RoundHalfEven(double(ms) / fraction) - ms;
        remaining = std::max<std::int64_t>(remaining, 1000);
        return QStringLiteral("about %1 remaining").arg(FormatTime(remaining));
    }
    return QStringLiteral("longer than expected");
}

void TProgressEstimate::Finish()
{
    FDone.store(true);
    const std::int64_t ticks = Ticks();
    const std::int64_t ms = ElapsedMs();
    QList<TMeasurement> measured;
    {
        std::lock_guard lock(FGuard);
        if (FUnits > 0) {
            for (qsizetype i = 0; i < FSteps.size(); ++i) {
                const TStep &step = FSteps.at(i);
                if (step.StartedAt < 0) {
                    continue;
                }
                // A step ends where the next one in the list began, or now if that was not begun.
                // Started at tick 100 and followed at 3,300, with 1,000 units, it has a ratio of
                // 3.2; if that took 1,600 ms, its cost is 0.5.
                const bool nextBegun = i + 1 < FSteps.size() && FSteps.at(i + 1).StartedAt >= 0;
                const std::int64_t stepTicks = (nextBegun ? FSteps.at(i + 1).StartedAt : ticks) - step.StartedAt;
                const std::int64_t stepMs = (nextBegun ? FSteps.at(i + 1).StartedAtMs : ms) - step.StartedAtMs;
                if (stepTicks > 0) {
                    FMeasured.append(TMeasurement{step.Operation, double(stepTicks) / double(FUnits),
                                                  stepMs > 0 ? double(stepMs) / double(stepTicks) : 0.0});
                }
            }
        }
        if (!ThreadIdentity::IsMainThread() && FSettings) {
            measured.swap(FMeasured);
        }
    }
    if (ThreadIdentity::IsMainThread()) {
        Save();
    } else if (!measured.isEmpty()) {
        // The estimate may be gone by the time the main thread runs this: the call
        // carries the measurements and its own reference to the settings.
        MainThreadCalls::Queue([settings = FSettings, measured] { SaveMeasurements(*settings, measured); });
    }
}

void TProgressEstimate::Save()
{
    QList<TMeasurement> measured;
    {
        std::lock_guard lock(FGuard);
        // Swapped out under the lock and written outside it; a second Save finds an empty list and
        // blends nothing twice.
        measured.swap(FMeasured);
    }
    if (FSettings) {
        SaveMeasurements(*FSettings, measured);
    }
}

void TProgressEstimate::SaveMeasurements(IKeyValueSettings &ASettings, const QList<TMeasurement> &AMeasurements)
{
    for (const TMeasurement &m : AMeasurements) {
        if (m.Ratio <= 0) {
            continue;
        }
        const double previous = Ratio(&ASettings, m.Operation);
        // A new run moves the stored value by 40 percent of the difference: 3.2 and a measured 4.2
        // give 3.6. The previous value may be the built-in default; if that is 0, the measurement
        // is taken as it is.
        const double ratio = previous > 0 ? 0.6 * previous + 0.4 * m.Ratio : m.Ratio;
        ASettings.SetValues(RatioKey + m.Operation, NumberFormat::FloatToStr(ratio));
        if (m.Weight > 0) {
            const double cost = StoredPositive(&ASettings, CostKey + m.Operation);
            const double blended = cost > 0 ? 0.6 * cost + 0.4 * m.Weight : m.Weight;
            ASettings.SetValues(CostKey + m.Operation, NumberFormat::FloatToStr(blended));
        }
    }
}

QList<TProgressEstimate::TStep> TProgressEstimate::Steps() const
{
    std::lock_guard lock(FGuard);
    return FSteps;
}

QList<TProgressEstimate::TMeasurement> TProgressEstimate::Measurements() const
{
    std::lock_guard lock(FGuard);
    return FMeasured;
}
