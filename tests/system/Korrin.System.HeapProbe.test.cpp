// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.HeapProbe.h"

#include "system/Korrin.System.DebugSwitches.h"
#include "system/Tessaly.Folders.h"

#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A copy of APointer that the compiler cannot trace to its allocation, so
// that the uses of released memory below stay in the program as written, and
// the object's virtual table pointer is in memory before it is released.
template <typename T> T *Untraced(T *APointer)
{
    // The empty template emits no instruction, but "+r" makes the pointer an output as well as an
    // input, so the optimizer must treat the result as an unknown address. The "memory" clobber
    // makes it complete pending stores before this point.
    asm volatile("" : "+r"(APointer) : : "memory");
    return APointer;
}

// Kept out of line so that the optimizer cannot merge this use with the release in the caller. The
// undefined-behaviour checks are off so that they do not step in ahead of the probe.
__attribute__((noinline, no_sanitize("undefined"))) void UseReleased(TProbeSample *ASample)
{
    Untraced(ASample)->Touch();
}

// Overwrites Link with the sample's own address, a value that differs from the fill pattern. The
// volatile access stops the compiler from dropping the store as dead.
__attribute__((noinline, no_sanitize("undefined"))) void WriteIntoReleased(TProbeSample *ASample)
{
    *reinterpret_cast<TProbeSample *volatile *>(&Untraced(ASample)->Link) = ASample;
}

// The unused parameter gives this the same signature as the other fault functions, so that
// RunGuarded can call it.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull(TProbeSample *)
{
    // The pointer itself is volatile, so its value has to be read back from memory. Otherwise the
    // compiler could see the null and remove or replace the faulting store.
    volatile int *volatile nothing = nullptr;
    *nothing = 42;
}

uint64_t FirstWord(const void *ABlock)
{
    // Copying with memcpy reads the word without aliasing or alignment assumptions. The block must
    // hold at least eight bytes and still be mapped.
    uint64_t word;
    std::memcpy(&word, Untraced(ABlock), sizeof(word));
    return word;
}

// Returns a pointer to an object that is already destroyed. It can be dereferenced only while the
// probe keeps the block parked; after that it is no more than an address to compare.
TProbeSample *MakeAndRelease()
{
    auto sample = std::make_unique<TProbeSample>();
    TProbeSample *released = Untraced(sample.get());
    sample.reset();
    return released;
}

// Arms the probe in this process for one test; nothing reaches a run log.
class HeapProbeArmed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeapProbe::IsAvailable()) {
            GTEST_SKIP() << "this build's sanitizer owns allocation";
        }
        // The ring gets 64 entries, the number that the lap test below counts on.
        ASSERT_TRUE(HeapProbe::Arm(QStringLiteral("64")));
    }
    // This also runs after a skipped SetUp and after a test that has disarmed the probe itself, so
    // Disarm has to accept a probe that is not armed.
    void TearDown() override { HeapProbe::Disarm(); }
};

} // namespace

TEST(HeapProbe, QuarantineFollowsTheSwitch)
{
    struct Case {
        const char *value;
        int size;
    };
    // "1" only switches the probe on, so it gives the default of 16384, as do empty, unreadable,
    // zero and negative values. Other numbers round up to a power of two, 3 to 4 and 100000 to
    // 131072, with a ceiling of 16777216. A number too large for 32 bits meets the ceiling too,
    // not the default.
    const Case cases[] = {
        {"1", 16384},
        {"", 16384},
        {"abc", 16384},
        {"0", 16384},
        {"-5", 16384},
        {" 100000 ", 131072},
        {"50000000", 16777216},
        {"2", 2},
        {"3", 4},
        {"16384", 16384},
        {"99999999999", 16777216},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HeapProbe::QuarantineSize(QString::fromLatin1(c.value)), c.size);
    }
}

TEST_F(HeapProbeArmed, ParksOnlyBlocksOfEightTo1024Bytes)
{
    struct Case {
        size_t size;
        bool parked;
    };
    const Case cases[] = {{7, false}, {8, true}, {16, true}, {1024, true}, {1025, false}, {2000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        auto block = std::make_unique<char[]>(c.size);
        // The address is taken before the release because reset() leaves the pointer null.
        const void *address = Untraced(block.get());
        block.reset();
        EXPECT_EQ(HeapProbe::IsParked(address), c.parked);
    }
}

TEST_F(HeapProbeArmed, FillsAReleasedObjectAndKeepsItForOneLapOfTheRing)
{
    TProbeSample *released = MakeAndRelease();
    ASSERT_TRUE(HeapProbe::IsParked(released));
    EXPECT_EQ(FirstWord(released), 0xBADD0000BADD0000u);
    EXPECT_EQ(FirstWord(reinterpret_cast<char *>(released) + 8), 0xBADD0000BADD0000u);
    // 64 later releases go round the ring once and push it out.
    for (int i = 0; i < 64; ++i) {
        // Nothing is allocated after the last release, so the address that was pushed out cannot
        // be handed out and parked again before the check.
        MakeAndRelease();
    }
    EXPECT_FALSE(HeapProbe::IsParked(released));
}

TEST_F(HeapProbeArmed, ASecondReleaseOfAParkedBlockIsAFindingNotAFree)
{
    TProbeSample *released = MakeAndRelease();
    // Comparing with an earlier count keeps the test independent of findings made before it.
    const int before = HeapProbe::FindingCount();
    ::operator delete(Untraced(released));
    EXPECT_EQ(HeapProbe::FindingCount(), before + 1);
    EXPECT_TRUE(HeapProbe::IsParked(released));
}

TEST_F(HeapProbeArmed, AWriteIntoAParkedBlockIsFoundWhenItLeaves)
{
    TProbeSample *released = MakeAndRelease();
    const int before = HeapProbe::FindingCount();
    WriteIntoReleased(released);
    // Disarming empties the ring, and a block's fill is checked as it leaves, so the finding is
    // counted here and not at the write.
    HeapProbe::Disarm();
    EXPECT_EQ(HeapProbe::FindingCount(), before + 1);
}

TEST(HeapProbe, ParkedBytesStayUnderTheCap)
{
    if (!HeapProbe::IsAvailable()) {
        GTEST_SKIP() << "this build's sanitizer owns allocation";
    }
    // 200 blocks of 1000 bytes come to 200000, about three times this cap of 65536, while the ring
    // of 4096 entries never fills. Only the cap can push blocks out here.
    constexpr size_t Cap = 64 * 1024;
    ASSERT_TRUE(HeapProbe::Arm(QStringLiteral("4096"), Cap));
    for (int i = 0; i < 200; ++i) {
        auto block = std::make_unique<char[]>(1000);
        const void *address = Untraced(block.get());
        block.reset();
        EXPECT_LE(HeapProbe::ParkedBytes(), Cap + 2048);
        // The newest always stays; the ring alone would have kept all 200.
        EXPECT_TRUE(HeapProbe::IsParked(address));
    }
    // The lower bound shows that the cap releases no more than it must: at least 63488 bytes stay
    // parked.
    EXPECT_GE(HeapProbe::ParkedBytes(), Cap - 2048);
    HeapProbe::Disarm();
    EXPECT_EQ(HeapProbe::ParkedBytes(), 0u);
}

// The faults themselves run in a child: this binary again, with one of the
// HeapProbeChild tests below, the probe armed by the diagnostics start-up and
// its run log in a temporary folder.
class HeapProbeReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeapProbe::IsAvailable()) {
            GTEST_SKIP() << "this build's sanitizer owns allocation";
        }
    }
    struct TChild {
        bool Crashed = false;
        // Stays -1 for a child that timed out, so a case that expects exit code 0 fails as well.
        int ExitCode = -1;
        QString Log;
    };
    TChild RunChild(const char *ATest, bool ASelfTest = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), FTemp.Path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), FTemp.FilePath(QStringLiteral("data")));
        env.insert(QStringLiteral("KORRIN_DIAG_DIR"), FTemp.FilePath(QStringLiteral("diag")));
        env.insert(QStringLiteral("KORRIN_HEAP_PROBE"), QStringLiteral("1"));
        // The parent's own environment may carry this switch, and it must not reach the other
        // children.
        env.remove(QStringLiteral("KORRIN_HEAP_PROBE_SELFTEST"));
        if (ASelfTest) {
            env.insert(QStringLiteral("KORRIN_HEAP_PROBE_SELFTEST"), QStringLiteral("1"));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=HeapProbeChild.DISABLED_") + QLatin1String(ATest)});
        TChild result;
        if (!child.waitForFinished(120000)) {
            child.kill();
            // Waits for the killed process to end before the QProcess object is destroyed.
            child.waitForFinished();
            ADD_FAILURE() << "child " << ATest << " did not finish";
            return result;
        }
        result.Crashed = child.exitStatus() == QProcess::CrashExit;
        result.ExitCode = child.exitCode();
        const QDir diag(FTemp.FilePath(QStringLiteral("diag")));
        // Joins every log in the folder, so a caller that runs several children must clear it
        // between runs.
        for (const QString &name : diag.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile file(diag.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                result.Log += QString::fromUtf8(file.readAll());
            }
        }
        return result;
    }

    TempFolder FTemp;
};

TEST_F(HeapProbeReport, NamesTheReleasedObjectThatWasUsedOrWrittenTo)
{
    struct Case {
        const char *child;
        bool selfTest;
        bool crashes;
        const char *heading;
        int reports;
        const char *also;
    };
    const Case cases[] = {
        {"SelfTest", true, false, "=== a released object was used again ===", 2, "marked    : yes, as released memory"},
        {"UseWithoutGuard", false, true, "=== a released object was used again ===", 1,
         "unhandled exception: SIGSEGV \"SEGMENTATION FAULT\""},
        {"WriteAfterRelease", false, false, "=== a released object was written to after its release ===", 1,
         "its contents changed while it was parked"},
        {"ReleaseTwice", false, false, "=== a released object was released again ===", 1, "released again at:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.child);
        const TChild child = RunChild(c.child, c.selfTest);
        EXPECT_EQ(child.Crashed, c.crashes) << qPrintable(child.Log);
        // The exit code means something only after a normal exit.
        if (!c.crashes) {
            EXPECT_EQ(child.ExitCode, 0);
        }
        EXPECT_TRUE(child.Log.contains(QStringLiteral("heap probe armed: quarantine 16384 entries")));
        EXPECT_EQ(child.Log.count(QLatin1String(c.heading)), c.reports) << qPrintable(child.Log);
        // A report may also describe an earlier sample that a stale value points at.
        EXPECT_GE(child.Log.count(QStringLiteral("  it was: TProbeSample\r\n")), c.reports);
        EXPECT_FALSE(child.Log.contains(QStringLiteral("not an object")));
        EXPECT_TRUE(child.Log.contains(QLatin1String(c.also))) << qPrintable(child.Log);
        EXPECT_TRUE(child.Log.contains(QStringLiteral("  released at:\r\n    ")));
        EXPECT_TRUE(child.Log.contains(QStringLiteral("  block now:\r\n    +0000000000000000 ")));
        // Without this the next child's log would include these reports and its count would be
        // wrong.
        QDir(FTemp.FilePath(QStringLiteral("diag"))).removeRecursively();
    }
}

TEST_F(HeapProbeReport, AFaultAwayFromReleasedMemoryWritesNothing)
{
    const TChild child = RunChild("UnrelatedFault");
    EXPECT_FALSE(child.Crashed);
    EXPECT_EQ(child.ExitCode, 0);
    // Shows that a log was written, so the missing headings below are not just the result of an
    // empty one.
    EXPECT_TRUE(child.Log.contains(QStringLiteral("heap probe armed")));
    EXPECT_FALSE(child.Log.contains(QStringLiteral("===")));
}

// The children: each starts diagnostics as the program does, with the switches
// that the parent put into its environment.
class HeapProbeChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitTessalyFolders();
        InitDiagnostics();
        ASSERT_TRUE(HeapProbe::IsArmed());
    }
    void TearDown() override { DoneDiagnostics(); }
};

// The body is empty because diagnostics make the reports themselves when the self-test switch is
// set.
TEST_F(HeapProbeChild, DISABLED_SelfTest) {}

TEST_F(HeapProbeChild, DISABLED_UseWithoutGuard)
{
    UseReleased(MakeAndRelease());
}

TEST_F(HeapProbeChild, DISABLED_WriteAfterRelease)
{
    WriteIntoReleased(MakeAndRelease());
}

TEST_F(HeapProbeChild, DISABLED_ReleaseTwice)
{
    ::operator delete(Untraced(MakeAndRelease()));
}

TEST_F(HeapProbeChild, DISABLED_UnrelatedFault)
{
    // True means that the fault was caught, so the child goes on and can exit with 0.
    EXPECT_TRUE(HeapProbe::RunGuarded(WriteThroughNull, nullptr));
    EXPECT_EQ(HeapProbe::FindingCount(), 0);
}
