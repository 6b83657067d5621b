// SPDX-License-Identifier: GPL-3.0-or-later
// The "Backup database" dialog over real files: a finished copy holds the same
// rows and shows a full bar, a cancelled one leaves no file behind, and the
// dialog never deletes or writes over a database the program has open.
// Offscreen, with the dialogs scripted.
#include "maintenance/Tessaly.Backup.h"
#include "MaintenanceFormTesting.h"

#include "support/PixelSamples.h"
#include "support/SmallFileSystem.h"
#include "ui/Screenshots.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

using MaintenanceTests::Pump;

namespace {

// Lowers the process's file-size limit for the scope; a write past it fails
// (EFBIG) instead of ending the process.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t ABytes)
    {
        FSignal = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit lowered = FSaved;
        lowered.rlim_cur = ABytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        signal(SIGXFSZ, FSignal);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FSaved{};
    sighandler_t FSignal = SIG_DFL;
};

class TBackupDatabaseTest : public TMaintenanceFormTest<TfrmBackupDatabase> {
protected:
    TfrmBackupDatabase &ShowForm(TDLSQLiteDatabase &ADatabase)
    {
        FForm = std::make_unique<TfrmBackupDatabase>(nullptr, &FScheduler);
        FForm->SetDatabase(&ADatabase);
        FForm->OpenDialog().SetInitialDir(FFolder.Path());
        FForm->show();
        Pump();
        return *FForm;
    }
    void SetFileName(const QString &AName) { Child<TKorrinEdit>("edFileName")->SetText(AName); }
    void ClickStart() { Child<TKorrinButton>("btnStart")->click(); }
    void WaitForEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                Pump();
                return !FForm->Running();
            },
            60000));
        FForm->Tick();
    }
    // About 1,500 pages: more than one step of the copy.
    QString MakeLargeFile(const QString &AName)
    {
        return MakeFile(AName, QStringLiteral("create table t(a, b);"
                                              "insert into t with recursive n(i) as (select 1 union all select i + 1 "
                                              "from n where i < 20000) select i, printf('%0250d', i) from n;"));
    }
};

} // namespace

TEST_P(TBackupDatabaseTest, AFinishedCopyHoldsTheRowsAndShowsAFullBar)
{
    const QString source = MakeLargeFile(QStringLiteral("source.db"));
    // Fault pinned: the copy of a private file was readable by everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
    auto database = Open(source);
    TfrmBackupDatabase &form = ShowForm(*database);
    EXPECT_FALSE(Child<TKorrinButton>("btnStart")->isEnabled()) << "no file named yet";
    // A bare name lands in the dialog's folder once the edit is left.
    SetFileName(QStringLiteral("copy.db"));
    emit Child<TKorrinEdit>("edFileName")->editingFinished();
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    EXPECT_EQ(form.FileName(), target);
    EXPECT_TRUE(Child<TKorrinButton>("btnStart")->isEnabled());
    ClickStart();
    WaitForEnd();

    EXPECT_FALSE(form.Aborted());
    EXPECT_EQ(Child<TKorrinLabel>("lblProgress")->Caption(), QStringLiteral("Backup complete!"));
    auto *bar = Child<TKorrinProgressBar>("pbProgress");
    EXPECT_GT(bar->Max(), 1000);
    EXPECT_EQ(bar->Position(), bar->Max());
    EXPECT_EQ(Child<TKorrinButton>("btnStart")->Caption(), QStringLiteral("Start"));
    TTestDatabase copy(Driver(), target);
    EXPECT_EQ(copy.Rows(QStringLiteral("select count(*), sum(a), sum(length(b)) from t")),
              QStringList{QStringLiteral("20000|200010000|5000000")});
    EXPECT_EQ(copy.Rows(QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QImage image =
        Screenshots::Save(form, QStringLiteral("maintenance_backup_done_") + QString::fromLatin1(Library().Name));
    // The full bar is drawn in its chunk colour near its right end.
    const QRect area = PixelSamples::InImage(image, *bar, form, QRect(bar->width() - 12, 2, 8, bar->height() - 4));
    const QColor ground = PixelSamples::Ground(image, PixelSamples::InImage(image, form, form, QRect(2, 2, 4, 4)));
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ground(image, area), ground), 1.5);
}

TEST_P(TBackupDatabaseTest, ACancelledCopyLeavesNoFileAndAnEmptyBar)
{
    const QString source = MakeLargeFile(QStringLiteral("source.db"));
    auto database = Open(source);
    TfrmBackupDatabase &form = ShowForm(*database);
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    SetFileName(target);
    FDialogs.AnswerOption(0);
    ClickStart();
    // Cancel asks nothing: the copy, more than one step long, stops after its first.
    EXPECT_EQ(Child<TKorrinButton>("btnStart")->Caption(), QStringLiteral("Cancel"));
    EXPECT_FALSE(Child<TKorrinButton>("btnClose")->isEnabled());
    EXPECT_FALSE(form.close()) << "closing is refused during a copy";
    ClickStart();
    WaitForEnd();

    EXPECT_TRUE(form.Aborted());
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions().first().Prompt, QStringLiteral("Backup operation was canceled."));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(Child<TKorrinProgressBar>("pbProgress")->Position(), 0);
    EXPECT_TRUE(Child<TKorrinLabel>("lblProgress")->Caption().isEmpty());
    EXPECT_TRUE(Child<TKorrinButton>("btnClose")->isEnabled());
}

// Each case is a copy that cannot be written whole: no file of it stays
// behind, an existing file it was to replace stays byte for byte, and the
// message says which file and why. A small file system of its own is the full
// disk where one can be mounted, else a limit on the size of files.
TEST_P(TBackupDatabaseTest, ACopyThatCannotBeWrittenLeavesTheTargetAsItWasAndSaysWhy)
{
    auto database = Open(MakeLargeFile(QStringLiteral("source.db")));
    const struct {
        const char *Name;
        // The file named holds these bytes before the copy; none when empty.
        QByteArray Existing;
    } cases[] = {
        // Fault pinned: a copy that failed left its half-made file behind, where only a cancelled one was removed.
        {"a new file", QByteArray()},
        // Fault pinned: the existing file was deleted before the copy, which then failed on the full disk.
        {"over an existing file", QByteArray("an earlier backup, kept until a whole one replaces it")},
    };
    int number = 0;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString folder = FFolder.FilePath(QStringLiteral("full%1").arg(++number));
        const TSmallFileSystem small(folder, 256 * 1024);
        const QString target = folder + QStringLiteral("/copy.db");
        if (!test.Existing.isEmpty()) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(test.Existing);
        }
        TfrmBackupDatabase &form = ShowForm(*database);
        SetFileName(target);
        // Yes to "Overwrite existing file?", then OK to the error.
        for (int i = test.Existing.isEmpty() ? 1 : 0; i < 2; ++i) {
            FDialogs.AnswerOption(0);
        }
        {
            std::optional<TFileSizeLimit> limit;
            if (!small.Mounted()) {
                limit.emplace(64 * 1024);
            }
            ClickStart();
            WaitForEnd();
        }
        EXPECT_EQ(FDialogs.PendingAnswers(), 0);
        EXPECT_FALSE(form.Aborted());
        ASSERT_FALSE(FDialogs.Questions().isEmpty());
        const auto &error = FDialogs.Questions().last();
        EXPECT_EQ(error.Caption, QStringLiteral("Error"));
        const QString expected = QStringLiteral("Could not write the backup to ") + target +
                                 (small.Mounted() ? QStringLiteral(": the disk that holds it is full.")
                                                  : QStringLiteral(": the disk could not be written"));
        EXPECT_TRUE(error.Prompt.startsWith(expected)) << error.Prompt.toStdString();
        EXPECT_EQ(error.Prompt.endsWith(QStringLiteral(" The existing file has been left as it was.")),
                  !test.Existing.isEmpty());
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (test.Existing.isEmpty()) {
            EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        } else {
            EXPECT_EQ(left, QStringList{QStringLiteral("copy.db")});
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), test.Existing);
        }
        EXPECT_EQ(Child<TKorrinProgressBar>("pbProgress")->Position(), 0);
        FForm.reset();
    }
}

// Fault pinned: another connection committing between the steps of a copy in
// rollback-journal mode made the library start it over each time, for ever.
TEST_P(TBackupDatabaseTest, ACopyTakenWhileAnotherConnectionWritesEnds)
{
    const QString source = MakeLargeFile(QStringLiteral("source.db"));
    auto database = Open(source);
    TfrmBackupDatabase &form = ShowForm(*database);
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    SetFileName(target);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    // Commits a row each time the copy has taken a step.
    std::thread writer([&] {
        TTestDatabase connection(Driver(), source);
        connection.Exec(QStringLiteral("pragma busy_timeout = 20"));
        std::int64_t seen = -1;
        while (!stop.load()) {
            const std::int64_t left = form.PagesLeft();
            if (left == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = left;
            if (connection.Exec(QStringLiteral("insert into t values (0, 'written')")).isEmpty()) {
                ++written;
            }
        }
    });
    ClickStart();
    WaitForEnd();
    stop.store(true);
    writer.join();

    EXPECT_FALSE(form.Aborted());
    EXPECT_TRUE(FDialogs.Questions().isEmpty()) << FDialogs.Questions().first().Prompt.toStdString();
    EXPECT_GE(written.load(), TDLSQLiteDatabase::MaxBackupRestarts);
    EXPECT_EQ(Child<TKorrinLabel>("lblProgress")->Caption(), QStringLiteral("Backup complete!"));
    TTestDatabase copy(Driver(), target);
    EXPECT_EQ(copy.Rows(QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(copy.Rows(QStringLiteral("select count(*) from t where a > 0")), QStringList{QStringLiteral("20000")});
}

TEST_P(TBackupDatabaseTest, RefusesTargetsThatAreOpenDatabasesBeforeAskingToOverwrite)
{
    const QString source = MakeFile(QStringLiteral("source.db"), QStringLiteral("create table t(a); insert into t "
                                                                                "values (1);"));
    const QString other = MakeFile(QStringLiteral("other.db"), QStringLiteral("create table o(a);"));
    auto database = Open(source);
    database->Execute(QStringLiteral("pragma journal_mode = wal"));
    database->Execute(QStringLiteral("insert into t values (2)"));
    const QString wal = source + QStringLiteral("-wal");
    ASSERT_TRUE(QFileInfo::exists(wal));
    const QByteArray sourceBytes = [&] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ShowForm(*database);
    // The open file, its companion, and a file another connection of the program has open.
    FForm->SetIsOpenFile([&](const QString &AName) { return FileIdentity::IsFileOrCompanion(AName, other); });
    for (const QString &target : {source, wal, other}) {
        FDialogs.AnswerOption(0);
        SetFileName(target);
        ClickStart();
        Pump();
        ASSERT_FALSE(FDialogs.Questions().isEmpty());
        EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Error")) << target.toStdString();
        EXPECT_FALSE(FForm->Running());
        EXPECT_TRUE(QFileInfo::exists(target));
    }
    EXPECT_EQ(FDialogs.PendingAnswers(), 0);
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), sourceBytes);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("2"));

    // A file of no database: No to the question keeps it.
    const QString plain = FFolder.FilePath(QStringLiteral("plain.txt"));
    {
        QFile out(plain);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("keep me");
    }
    FDialogs.AnswerOption(1);
    SetFileName(plain);
    ClickStart();
    Pump();
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Overwrite existing file?"));
    EXPECT_FALSE(FForm->Running());
    QFile kept(plain);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TBackupDatabaseTest);
