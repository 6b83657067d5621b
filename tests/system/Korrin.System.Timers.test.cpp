// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Timers.h"

#include "system/Korrin.UI.Progress.h"

#include <gtest/gtest.h>

namespace {

// Tests the stopwatch on a fake clock and the installable progress sink. The timer reads
// FakeCounter, which returns this variable, and Spend moves it on, so laps have exact lengths and
// nothing waits.
qint64 GNow = 0;
qint64 FakeCounter()
{
    return GNow;
}
void Spend(qint64 AMs)
{
    // The counter runs in nanoseconds: 30 ms adds 30000000.
    GNow += AMs * 1000000;
}

class TRecordingProgress : public IProgress {
public:
    void DoProgress(const QString &AMessage, int AValue, int ATotal) override
    {
        Last = AMessage + QStringLiteral(" %1/%2").arg(AValue).arg(ATotal);
    }
    QString Last;
};

} // namespace

TEST(HiresTimer, TotalCountsRunningLapsOnly)
{
    THiresTimer timer(FakeCounter);
    timer.Start();
    Spend(30);
    EXPECT_EQ(timer.Elapsed(), 30);
    timer.Pause();
    Spend(20);
    // Read while paused, the paused lap counts once.
    EXPECT_EQ(timer.Total(), 30);
    timer.Resume();
    Spend(10);
    EXPECT_EQ(timer.Total(), 40);
    timer.Pause();
    timer.Pause();
    EXPECT_EQ(timer.Total(), 40);
    // Start discards the 40 ms gathered so far, while Resume kept them.
    timer.Start();
    Spend(5);
    EXPECT_EQ(timer.Total(), 5);
    EXPECT_EQ(MillisecondsToStr(1500), QStringLiteral("1500 ms"));
}

TEST(Progress, SinkIgnoresMessagesUntilOneIsInstalled)
{
    std::shared_ptr<IProgress> idle = GetProgress();
    ASSERT_TRUE(idle);
    idle->DoProgress(QStringLiteral("ignored"), 1, 2);
    auto window = std::make_shared<TRecordingProgress>();
    SetProgress(window);
    GetProgress()->DoProgress(QStringLiteral("Loading"), 3, 10);
    EXPECT_EQ(window->Last, QStringLiteral("Loading 3/10"));
    // Installing null brings back a usable sink, so callers need no null check.
    SetProgress(nullptr);
    EXPECT_NE(GetProgress(), window);
    EXPECT_TRUE(GetProgress());
}
