// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.FileNotification.h"

#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using TOption = TKorrinFileNotification::TKorrinFileNotifyOption;

// Long enough for a notice on its way to arrive; only a "nothing fired" check waits it out.
constexpr int QuietMs = 300;
// An upper bound, not a delay: WaitForChanges returns as soon as the count is reached, so only a
// failing wait spends all 20 seconds.
constexpr int WaitMs = 20000;

// A watch and the notices it gave.
struct TWatch {
    TKorrinFileNotification Component;
    int Changes = 0;
    TWatch()
    {
        // The handler keeps this object's address, so a TWatch must stay where it was built: a
        // copy or a move would leave the handler counting into the old object.
        Component.SetOnChanged([this](TKorrinFileNotification *) { ++Changes; });
    }
};

// The ASSERT leaves this helper only, not the calling test. The bytes are flushed and the file is
// closed when it goes out of scope, so both the write and the close have happened on return.
void Append(const QString &APath, const QByteArray &ABytes)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(ABytes);
}

// ACount is the total since the watch was made, not the number still to come. True means at least
// that many, which is why tests that need an exact count call Settle and compare afterwards.
bool WaitForChanges(const TWatch &AWatch, int ACount)
{
    QDeadlineTimer deadline(WaitMs);
    while (AWatch.Changes < ACount && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return AWatch.Changes >= ACount;
}

// Spends the whole quiet time with no early way out, so that a surplus notice is counted before
// the caller compares.
void Settle()
{
    QDeadlineTimer deadline(QuietMs);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

// Changes is not reset between steps, so the numbers run on: 0 after the neighbour's write, 1
// after the file's own, still 1 after chmod, 2 after removal, 3 after creation.
TEST(TKorrinFileNotification, AWatchedFileFiresOnItsOwnChangesOnly)
{
    TempFolder folder;
    const QString watched = folder.WriteFile("watched.db", "start");
    const QString other = folder.WriteFile("other.db", "start");
    TWatch watch;
    watch.Component.SetFileName(watched);
    watch.Component.Start();
    EXPECT_TRUE(watch.Component.Enabled());

    Append(other, "more");
    Settle();
    EXPECT_EQ(watch.Changes, 0) << "a neighbour's change fired";

    // One write wakes the reader twice (modify, close): one notice.
    Append(watched, "more");
    ASSERT_TRUE(WaitForChanges(watch, 1));
    Settle();
    EXPECT_EQ(watch.Changes, 1);

    ASSERT_EQ(::chmod(QFile::encodeName(watched).constData(), 0600), 0);
    Settle();
    EXPECT_EQ(watch.Changes, 1) << "attributes alone count only with their option";

    ASSERT_TRUE(QFile::remove(watched));
    // The wait also keeps removal and creation apart; back to back they could arrive together and
    // count as one change.
    ASSERT_TRUE(WaitForChanges(watch, 2)) << "deleting the file is a change";
    folder.WriteFile("watched.db", "again");
    ASSERT_TRUE(WaitForChanges(watch, 3)) << "so is creating it again";
}

TEST(TKorrinFileNotification, AWatchedFilesExistenceCountsWhateverTheOptions)
{
    // What a file watch compares: existence first, then only what the options name.
    FileNotification::TFileState present;
    present.Exists = true;
    // No option is given, yet one state exists and the default one does not, so they differ.
    EXPECT_TRUE(FileNotification::StateDiffers(present, FileNotification::TFileState(), 0));
    FileNotification::TFileState grown = present;
    grown.Size = 10;
    // Both exist and differ in size alone, so the answer turns on foNotifySize.
    EXPECT_FALSE(FileNotification::StateDiffers(present, grown, 0));
    EXPECT_TRUE(FileNotification::StateDiffers(present, grown, TOption::foNotifySize));

    TempFolder folder;
    const QString watched = folder.WriteFile("watched.db", "start");
    TWatch watch;
    watch.Component.SetFileName(watched);
    watch.Component.SetOptions({});
    watch.Component.Start();
    Append(watched, "more");
    Settle();
    EXPECT_EQ(watch.Changes, 0) << "a write counts only with its option";
    ASSERT_TRUE(QFile::remove(watched));
    ASSERT_TRUE(WaitForChanges(watch, 1)) << "the file went";
    folder.WriteFile("watched.db", "again");
    ASSERT_TRUE(WaitForChanges(watch, 2)) << "the file came back";
}

// The reader posts one notice per event; the component turns all that arrive
// together into one change, as a database writer's burst is one change to check.
TEST(TKorrinFileNotification, NoticesThatArriveTogetherAreOneChange)
{
    TempFolder folder;
    const QString watched = folder.WriteFile("watched.db", "start");
    TWatch files;
    files.Component.SetFileName(watched);
    files.Component.SetOptions(TOption::foNotifySize);
    files.Component.Start();
    TWatch names;
    names.Component.SetDirectory(folder.Path());
    names.Component.Start();
    // No event is handled while the burst happens: the notices wait together.
    for (int i = 0; i < 20; ++i) {
        Append(watched, "more");
        folder.WriteFile(QStringLiteral("new%1.txt").arg(i), "x");
    }
    // Blocks this thread without handling events, giving the reader time to post its notices for
    // all 20 rounds. Settle here would hand them over piecemeal and could raise the count above 1.
    QThread::msleep(QuietMs);
    ASSERT_TRUE(WaitForChanges(files, 1));
    ASSERT_TRUE(WaitForChanges(names, 1));
    Settle();
    EXPECT_EQ(files.Changes, 1);
    EXPECT_EQ(names.Changes, 1);
}

TEST(TKorrinFileNotification, AttributesCountWhenAsked)
{
    TempFolder folder;
    const QString watched = folder.WriteFile("watched.db", "start");
    TWatch watch;
    watch.Component.SetFileName(watched);
    watch.Component.SetOptions(TOption::foNotifyAttributes);
    watch.Component.Start();
    ASSERT_EQ(::chmod(QFile::encodeName(watched).constData(), 0600), 0);
    EXPECT_TRUE(WaitForChanges(watch, 1));
}

TEST(TKorrinFileNotification, AFolderWatchSeesNewSubfoldersWithSubtree)
{
    TempFolder folder;
    TWatch watch;
    watch.Component.SetDirectory(folder.Path());
    watch.Component.SetSubtree(true);
    watch.Component.Start();
    ASSERT_TRUE(QDir(folder.Path()).mkdir("sub"));
    ASSERT_TRUE(WaitForChanges(watch, 1)) << "a new folder is a change of names";
    Settle();
    // Making one folder may give more than one notice, so the base is the settled count, not a
    // fixed 1.
    const int before = watch.Changes;
    folder.WriteFile("sub/new.txt", "x");
    ASSERT_TRUE(WaitForChanges(watch, before + 1)) << "a file made in the new subfolder";
}

TEST(TKorrinFileNotification, TwoWatchesOfOneFolderStopIndependently)
{
    TempFolder folder;
    const QString watched = folder.WriteFile("a.db", "start");
    TWatch first;
    TWatch second;
    first.Component.SetFileName(watched);
    second.Component.SetDirectory(folder.Path());
    first.Component.Start();
    second.Component.Start();
    // Watches are counted, not folders: two on the same folder make 2. The exact counts in this
    // test need every other watch in the process to have ended.
    EXPECT_EQ(FileNotification::ActiveWatches(), 2);
    first.Component.Stop();
    Settle();
    // Read after Stop and Settle, so that a notice already under way at the stop is not blamed on
    // the later write.
    const int firstBefore = first.Changes;
    folder.WriteFile("b.db", "new name");
    ASSERT_TRUE(WaitForChanges(second, 1)) << "the other watch of the same folder still works";
    Settle();
    EXPECT_EQ(first.Changes, firstBefore) << "a stopped watch fired";
    second.Component.Stop();
    EXPECT_EQ(FileNotification::ActiveWatches(), 0);
    EXPECT_FALSE(FileNotification::ReaderRunning()) << "the reader runs only while something is watched";
}

TEST(TKorrinFileNotification, AMissingFolderStartsAWatchThatNeverFires)
{
    TempFolder folder;
    TWatch watch;
    watch.Component.SetDirectory(folder.FilePath("missing"));
    watch.Component.Start();
    // Enabled tells that the watch was started, not that its folder was there; creating the folder
    // later does not bring the watch to life.
    EXPECT_TRUE(watch.Component.Enabled());
    ASSERT_TRUE(QDir(folder.Path()).mkdir("missing"));
    folder.WriteFile("missing/x", "x");
    Settle();
    EXPECT_EQ(watch.Changes, 0);
    watch.Component.SetEnabled(false);
    EXPECT_FALSE(watch.Component.Enabled());
}

TEST(TKorrinFileNotification, FileNameAndDirectoryExcludeEachOther)
{
    TKorrinFileNotification component;
    // Each setter clears the other property, so the last one called decides whether a file or a
    // folder is watched.
    component.SetDirectory("/tmp");
    component.SetFileName("/tmp/x.db");
    EXPECT_TRUE(component.Directory().isEmpty());
    component.SetDirectory("/var");
    EXPECT_TRUE(component.FileName().isEmpty());
    EXPECT_EQ(component.Options(),
              TKorrinFileNotification::TKorrinFileNotifyOptions(TOption::foNotifyFilename | TOption::foNotifyDirname |
                                                                TOption::foNotifyLastWrite));
}
