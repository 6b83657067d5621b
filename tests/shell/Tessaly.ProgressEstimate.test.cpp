// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.ProgressEstimate.h"

#include <QHash>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Checks how progress is predicted from a number of units and counted ticks, and how a finished
// run teaches the next one. The fixture builds its estimates over one in-memory settings store and
// a clock that reads FNow, so a test moves time by assigning to that field. A run plans its work
// with AddStep, then goes through BeginStep, Tick and Finish, which can store ticks per unit and
// milliseconds per tick. The store locks around both reading and writing, because one test
// finishes its run on a worker thread.
class TMemorySettings : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override
    {
        std::lock_guard lock(FGuard);
        return FValues.value(AKey);
    }
    void SetValues(const QString &AKey, const QString &AValue) override
    {
        std::lock_guard lock(FGuard);
        // An empty value removes the key, so a cleared setting and one that was never set both
        // read back as an empty string.
        if (AValue.isEmpty()) {
            FValues.remove(AKey);
        } else {
            FValues.insert(AKey, AValue);
        }
    }

private:
    // Mutable because GetValues is const and still has to lock.
    mutable std::mutex FGuard;
    QHash<QString, QString> FValues;
};

class TProgressEstimateTest : public ::testing::Test {
protected:
    std::unique_ptr<TProgressEstimate> Make(std::int64_t AUnits)
    {
        // The clock captures the fixture, not the current value: a later change of FNow reaches
        // estimates that already exist.
        return std::make_unique<TProgressEstimate>(AUnits, FSettings, [this] { return FNow; });
    }
    static void TickTimes(TProgressEstimate &AEstimate, int ACount)
    {
        for (int i = 0; i < ACount; ++i) {
            AEstimate.Tick();
        }
    }

    std::shared_ptr<TMemorySettings> FSettings = std::make_shared<TMemorySettings>();
    std::int64_t FNow = 0;
};

} // namespace

TEST_F(TProgressEstimateTest, LearnsRatioAndCostFromARun)
{
    auto estimate = Make(1000);
    estimate->AddStep(QStringLiteral("IntegrityCheck"));
    EXPECT_EQ(estimate->Total(), 5800);
    // The step is found despite the different case, while the keys read below keep the spelling
    // given to AddStep.
    estimate->BeginStep(QStringLiteral("integritycheck"));
    TickTimes(*estimate, 11600);
    FNow = 23200;
    estimate->Finish();
    // The run took 11600 / 1000 = 11.6 ticks a unit where 5.8 were expected. The stored value
    // keeps 60 per cent of the old one: 0.6 * 5.8 + 0.4 * 11.6 = 8.12.
    EXPECT_EQ(FSettings->GetValues(QStringLiteral("ProgressEstimate.IntegrityCheck")), QStringLiteral("8.12"));
    // 23200 milliseconds over 11600 ticks give 2 a tick. No cost was stored before, so nothing is
    // blended in.
    EXPECT_EQ(FSettings->GetValues(QStringLiteral("ProgressEstimate.Cost.IntegrityCheck")), QStringLiteral("2"));
    EXPECT_TRUE(estimate->Measurements().isEmpty());
    EXPECT_EQ(estimate->Fraction(), 1);
    EXPECT_TRUE(estimate->RemainingText().isEmpty());

    // The next run blends with what was learned, and the learned cost weighs unknown operations.
    auto next = Make(1000);
    next->AddStep(QStringLiteral("IntegrityCheck"));
    EXPECT_EQ(next->Total(), 8120);
    EXPECT_EQ(TProgressEstimate::Cost(FSettings.get(), QStringLiteral("Vacuum")), 2.0);
}

TEST_F(TProgressEstimateTest, RoundsEstimatesHalfToEven)
{
    struct TCase {
        std::int64_t Units;
        std::int64_t Expected;
    };
    // Repair expects 0.001 ticks a page.
    for (const TCase c : {TCase{2500, 2}, TCase{3500, 4}, TCase{500, 0}, TCase{2600, 3}}) {
        SCOPED_TRACE(c.Units);
        auto estimate = Make(c.Units);
        estimate->AddStep(QStringLiteral("Repair"));
        EXPECT_EQ(estimate->Total(), c.Expected);
    }
}

TEST_F(TProgressEstimateTest, WithoutUnitsNothingIsEstimatedOrLearned)
{
    for (std::int64_t units : {0, -5}) {
        auto estimate = Make(units);
        estimate->AddStep(QStringLiteral("Vacuum"));
        estimate->BeginStep(QStringLiteral("Vacuum"));
        TickTimes(*estimate, 50);
        // -1 means that the fraction is unknown, as opposed to 0 for a run that has just begun.
        EXPECT_EQ(estimate->Fraction(), -1);
        // The total comes first and the part done second: 50 of 200 is 0.25, which needs no units.
        estimate->SetKnownProgress(200, 50);
        EXPECT_DOUBLE_EQ(estimate->Fraction(), 0.25);
        FNow = 1000;
        estimate->Finish();
        EXPECT_TRUE(FSettings->GetValues(QStringLiteral("ProgressEstimate.Vacuum")).isEmpty());
    }
}

TEST_F(TProgressEstimateTest, RemainingTimeFollowsTheWork)
{
    auto estimate = Make(1000);
    estimate->AddStep(QStringLiteral("IntegrityCheck"));
    estimate->BeginStep(QStringLiteral("IntegrityCheck"));

    // 100 of 5800 ticks is about 1.7 per cent. The clock is set past two seconds so that the small
    // fraction alone keeps the text empty.
    TickTimes(*estimate, 100); // below 2 per cent
    FNow = 5000;
    EXPECT_TRUE(estimate->RemainingText().isEmpty());

    auto fresh = Make(1000);
    fresh->AddStep(QStringLiteral("IntegrityCheck"));
    fresh->BeginStep(QStringLiteral("IntegrityCheck"));
    TickTimes(*fresh, 2900);
    FNow = 1999;
    EXPECT_TRUE(fresh->RemainingText().isEmpty()); // the first two seconds
    // The clock's value counts as elapsed time. 2900 of 5800 ticks is half the work, so 3725
    // seconds spent leave another 3725, or 1:02:05.
    FNow = 3725000;
    // No recent rate yet: the elapsed time scaled by the fraction.
    EXPECT_EQ(fresh->RemainingText(), QStringLiteral("about 1:02:05 remaining"));

    auto fast = Make(1000);
    fast->AddStep(QStringLiteral("IntegrityCheck"));
    fast->BeginStep(QStringLiteral("IntegrityCheck"));
    TickTimes(*fast, 2900);
    FNow = 1000;
    // The result is ignored; the call leaves a sample at 2900 ticks and 1000 milliseconds, against
    // which the next call measures the recent rate.
    fast->RemainingText();
    TickTimes(*fast, 2800);
    FNow = 2000;
    // 100 ticks left at 2.8 a millisecond: shown as a second.
    EXPECT_EQ(fast->RemainingText(), QStringLiteral("about 0:01 remaining"));
    // That makes 6900 ticks against 5800 expected. The fraction stays at 0.99 until Finish, and
    // the text no longer names a time.
    TickTimes(*fast, 1200);
    EXPECT_DOUBLE_EQ(fast->Fraction(), 0.99);
    EXPECT_EQ(fast->RemainingText(), QStringLiteral("longer than expected"));
}

TEST_F(TProgressEstimateTest, StepsBeginInOrderAndWeighTheirWork)
{
    FSettings->SetValues(QStringLiteral("ProgressEstimate.Cost.Vacuum"), QStringLiteral("3"));
    auto estimate = Make(100);
    estimate->AddStep(QStringLiteral("Vacuum"));  // 320 ticks, cost 3
    estimate->AddStep(QStringLiteral("Reindex")); // 340 ticks, cost 3 (the average)
    estimate->AddStep(QStringLiteral("Vacuum"));
    estimate->BeginStep(QStringLiteral("Vacuum"));
    TickTimes(*estimate, 10);
    // Takes the next unstarted step of that name and passes over Reindex, whose StartedAt stays
    // -1. The second Vacuum starts at 10, the ticks counted so far.
    estimate->BeginStep(QStringLiteral("Vacuum"));
    TickTimes(*estimate, 5);
    estimate->BeginStep(QStringLiteral("Vacuum")); // none left: nothing happens
    const auto steps = estimate->Steps();
    EXPECT_EQ(steps.at(0).StartedAt, 0);
    EXPECT_EQ(steps.at(1).StartedAt, -1);
    EXPECT_EQ(steps.at(2).StartedAt, 10);
    // 15 ticks at cost 3 make 45.
    EXPECT_DOUBLE_EQ(estimate->WorkDone(), 45);
}

TEST(ProgressEstimateTimes, FormatsMinutesAndHours)
{
    EXPECT_EQ(TProgressEstimate::FormatTime(400), QStringLiteral("0:00"));
    EXPECT_EQ(TProgressEstimate::FormatTime(65000), QStringLiteral("1:05"));
    EXPECT_EQ(TProgressEstimate::FormatTime(3725000), QStringLiteral("1:02:05"));
    EXPECT_EQ(TProgressEstimate::WidestTimeText(), QStringLiteral("9:59:59"));
    EXPECT_EQ(TProgressEstimate::RemainingTextCandidates(),
              QStringList({QStringLiteral("about 9:59:59 remaining"), QStringLiteral("longer than expected")}));
}

TEST_F(TProgressEstimateTest, WorkerRunIsSavedByTheMainThread)
{
    auto estimate = Make(1000);
    estimate->AddStep(QStringLiteral("Vacuum"));
    std::thread worker([&] {
        estimate->BeginStep(QStringLiteral("Vacuum"));
        TickTimes(*estimate, 6400);
        estimate->Finish();
    });
    // The main thread reads while the worker ticks.
    for (double fraction = 0; fraction < 1;) {
        fraction = estimate->Fraction();
        EXPECT_TRUE(fraction <= 0.99 || fraction == 1) << fraction;
    }
    worker.join();
    estimate.reset();
    // Waiting this way runs the main thread's event loop, so the save can arrive there after the
    // estimate itself is gone.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !FSettings->GetValues(QStringLiteral("ProgressEstimate.Vacuum")).isEmpty(); }, 10000));
    // 6.4 ticks a unit were measured against 3.2 expected: 0.6 * 3.2 + 0.4 * 6.4 = 4.48.
    EXPECT_EQ(FSettings->GetValues(QStringLiteral("ProgressEstimate.Vacuum")), QStringLiteral("4.48"));
}
