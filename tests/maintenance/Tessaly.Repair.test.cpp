// SPDX-License-Identifier: GPL-3.0-or-later
// The "Repair database" dialog over real files: when Start may be pressed, a
// repair into a new file with its log and result, a stop confirmed during the
// copy, Esc refused during a run, and a destination that is an open database
// refused before any question. Offscreen, with the dialogs scripted.
#include "maintenance/Tessaly.Repair.h"
#include "DamagedFiles.h"
#include "MaintenanceFormTesting.h"

#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using MaintenanceTests::Pump;

namespace {

class TRepairFormTest : public TMaintenanceFormTest<TfrmRepair> {
protected:
    TfrmRepair &ShowForm(TDLSQLiteDatabase &ADatabase)
    {
        FForm = std::make_unique<TfrmRepair>(nullptr, &FScheduler);
        FForm->BuildControls(QStringLiteral("frmRepair"), QStringLiteral("Repair database"), QStringLiteral("Repair"));
        FForm->SetDatabase(&ADatabase);
        FForm->resize(700, 420);
        FForm->show();
        Pump();
        return *FForm;
    }
    TKorrinButton *Start() const { return Child<TKorrinButton>("btnStart"); }
};

} // namespace

TEST_P(TRepairFormTest, RepairsIntoTheNewFileAndLogsTheOutcome)
{
    const QString source = FFolder.FilePath(QStringLiteral("shop.db"));
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(3000, 21));
    DamagedFiles::ZeroLeaves(Driver(), source, QStringLiteral("t"), 2, 8);
    auto database = Open(source);
    TfrmRepair &form = ShowForm(*database);
    const QString suggested = FFolder.FilePath(QStringLiteral("shop_repaired.db"));
    EXPECT_EQ(Child<TKorrinEdit>("edFileName")->Text(), suggested);
    EXPECT_TRUE(Start()->isEnabled());
    // Start needs a file other than the database's own, or "Same file".
    for (const QString &name : {QString(), source}) {
        Child<TKorrinEdit>("edFileName")->SetText(name);
        EXPECT_FALSE(Start()->isEnabled()) << name.toStdString();
    }
    Child<TKorrinRadioButton>("rbSameDatabase")->SetChecked(true);
    EXPECT_TRUE(Start()->isEnabled());
    EXPECT_FALSE(Child<TKorrinEdit>("edFileName")->isEnabled());
    Child<TKorrinRadioButton>("rbNewDatabase")->SetChecked(true);
    Child<TKorrinEdit>("edFileName")->SetText(suggested);

    Start()->click();
    const QStringList log = form.LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log[log.size() - 2].startsWith(QStringLiteral("Repair finished with problems: ")))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Total time: ")));
    // A progress text takes the place of the one before it, and a placeholder never stays.
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("^Counting records: \\d+$"))).size(), 1);
    const QRegularExpression copied(QStringLiteral("^Copied \\d+ records\\.$"));
    for (int i = 1; i < log.size(); ++i) {
        EXPECT_FALSE(copied.match(log[i - 1]).hasMatch() && copied.match(log[i]).hasMatch()) << log[i].toStdString();
    }
    EXPECT_FALSE(log.contains(QStringLiteral(" "))) << log.join(u'\n').toStdString();
    EXPECT_EQ(Start()->Caption(), QStringLiteral("Start"));
    EXPECT_TRUE(Child<TKorrinButton>("btnClose")->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(suggested));
    const QImage image =
        Screenshots::Save(form, QStringLiteral("maintenance_repair_done_") + QString::fromLatin1(Library().Name));
    auto *memo = Child<TKorrinMemo>("mmoLog");
    const QRect area =
        PixelSamples::InImage(image, *memo->viewport(), form, QRect(0, 0, memo->viewport()->width(), 60));
    const QColor ground = PixelSamples::Ground(image, area);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, area, ground), ground), 4.5);

    // The same file again: No to the question leaves it as it is.
    const QByteArray bytes = [&] {
        QFile file(suggested);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    FDialogs.AnswerOption(1);
    Start()->click();
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Overwrite existing file?"));
    QFile file(suggested);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_P(TRepairFormTest, AStopConfirmedDuringTheCopyEndsTheRunAndEscWaitsForIt)
{
    const QString source = FFolder.FilePath(QStringLiteral("large.db"));
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(20000, 22));
    auto database = Open(source);
    TfrmRepair &form = ShowForm(*database);
    bool visibleAfterEsc = false;
    // Runs inside the engine's first pump of the event loop, while the run is on.
    QMetaObject::invokeMethod(
        &form,
        [&] {
            QTest::keyClick(&form, Qt::Key_Escape);
            QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
            visibleAfterEsc = form.isVisible() && form.Running();
            FDialogs.AnswerOption(0);
            Start()->click();
        },
        Qt::QueuedConnection);
    Start()->click();

    EXPECT_TRUE(visibleAfterEsc);
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Stop repair?"));
    const QStringList log = form.LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Repair aborted!"));
    EXPECT_FALSE(form.Running());
    // The new file keeps what was copied before the stop.
    EXPECT_TRUE(QFileInfo::exists(FFolder.FilePath(QStringLiteral("large_repaired.db"))));
}

TEST_P(TRepairFormTest, RefusesADestinationOpenInTheProgram)
{
    const QString source = FFolder.FilePath(QStringLiteral("a.db"));
    const QString other = FFolder.FilePath(QStringLiteral("b.db"));
    DamagedFiles::Make(Driver(), source, QStringLiteral("create table t(a);"));
    DamagedFiles::Make(Driver(), other, QStringLiteral("create table o(a);"));
    auto database = Open(source);
    ShowForm(*database);
    FForm->SetIsOpenFile([&](const QString &AName) { return AName == other; });
    const QByteArray bytes = [&] {
        QFile file(other);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    Child<TKorrinEdit>("edFileName")->SetText(other);
    FDialogs.AnswerOption(0);
    Start()->click();
    EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Error"));
    EXPECT_TRUE(FForm->LogLines().isEmpty());
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("The destination is a database open in the program."));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    // Fault pinned: a folder was taken and the copy left beside it, and a link to the database was said to be
    // another database open in the program.
    const QString folder = FFolder.FilePath(QStringLiteral("folder.db"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = FFolder.FilePath(QStringLiteral("link.db"));
    ASSERT_TRUE(QFile::link(source, link));
    for (const auto &[target, reason] :
         {std::pair{folder, QStringLiteral("The destination is a folder.")},
          std::pair{link, QStringLiteral("The destination is the database itself, or one of its companion files.")}}) {
        Child<TKorrinEdit>("edFileName")->SetText(target);
        FDialogs.AnswerOption(0);
        Start()->click();
        EXPECT_EQ(FDialogs.Questions().last().Prompt, reason);
        EXPECT_TRUE(FForm->LogLines().isEmpty());
    }
    EXPECT_TRUE(QDir(FFolder.Path()).entryList({QStringLiteral("*.partial*")}).isEmpty());
}

namespace {

// Logs as the engine does for a table whose every row the new file refuses:
// each line followed by a placeholder, a progress text every 1000 rows.
class TRefusingForm : public TfrmRepair {
public:
    static constexpr int Rows = 40000;
    static QString Skipped(int ARow)
    {
        return QStringLiteral("Skipped record %1: UNIQUE constraint failed: t.a").arg(ARow);
    }
    static QString Result()
    {
        return QStringLiteral("Repair finished with problems: %1 record(s) skipped, 0 object(s) not copied.").arg(Rows);
    }

protected:
    void RunEngine(const QString &, bool) override
    {
        bool goOn = true;
        LogCallback(QStringLiteral("Copying table t"), goOn);
        LogCallback(QStringLiteral(" "), goOn);
        for (int i = 1; i <= Rows; ++i) {
            LogCallback(Skipped(i), goOn);
            LogCallback(QStringLiteral(" "), goOn);
            if (i % 1000 == 0) {
                LogCallback(QStringLiteral("\bCopied %1 records.").arg(i), goOn);
            }
        }
        LogCallback(QStringLiteral("Records copied: 0, skipped: %1").arg(Rows), goOn);
        LogCallback(Result(), goOn);
    }
};

} // namespace

// Fault pinned: the log took each line on its own and slowed as it grew; the
// lines now reach it in batches, and every one of them must arrive, in order.
// The result line, wider than the log, is wrapped to show whole.
TEST_P(TRepairFormTest, EveryLineLoggedArrivesAndTheResultLineShowsWhole)
{
    const QString source = FFolder.FilePath(QStringLiteral("refusing.db"));
    DamagedFiles::Make(Driver(), source, QStringLiteral("create table t(a);"));
    auto database = Open(source);
    auto form = std::make_unique<TRefusingForm>();
    form->BuildControls(QStringLiteral("frmRepair"), QStringLiteral("Repair database"), QStringLiteral("Repair"));
    form->SetDatabase(database.get());
    form->resize(form->minimumSizeHint().width(), 420);
    form->show();
    Pump();
    form->btnStartClick(nullptr);
    Pump();

    QStringList expected{QStringLiteral("Copying table t")};
    for (int i = 1; i <= TRefusingForm::Rows; ++i) {
        expected << TRefusingForm::Skipped(i);
        if (i % 1000 == 0) {
            expected << QStringLiteral("Copied %1 records.").arg(i);
        }
    }
    expected << QStringLiteral("Records copied: 0, skipped: %1").arg(TRefusingForm::Rows) << TRefusingForm::Result();
    auto *memo = form->findChild<TKorrinMemo *>(QStringLiteral("mmoLog"));
    ASSERT_NE(memo, nullptr);
    // What the memo itself holds, not lines still on their way to it.
    QStringList shown = memo->Text().split(u'\n');
    ASSERT_EQ(shown.size(), expected.size() + 1);
    EXPECT_TRUE(shown.last().startsWith(QStringLiteral("Total time: "))) << shown.last().toStdString();
    shown.removeLast();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(form->LogLines(), memo->Text().split(u'\n'));

    // The result line is wider than the log, so it takes more than one row,
    // and its end is drawn inside the log's visible area.
    const int line = int(expected.size()) - 1;
    QWidget *viewport = memo->viewport();
    const QByteArray text = TRefusingForm::Result().toUtf8();
    ASSERT_GT(memo->SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, QsciScintillaBase::STYLE_DEFAULT, text.constData()),
              viewport->width());
    EXPECT_TRUE(memo->WordWrap());
    EXPECT_GE(memo->SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, line), 2);
    const long end = memo->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
    const int x = int(memo->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, end));
    const int y = int(memo->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, end));
    const int height = int(memo->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
    EXPECT_GT(x, 0);
    EXPECT_LE(x, viewport->width());
    EXPECT_GE(y, 0);
    EXPECT_LE(y + height, viewport->height());
    const QImage image = Screenshots::Save(*form, QStringLiteral("maintenance_repair_result_line_") +
                                                      QString::fromLatin1(Library().Name));
    // The last characters of the line are drawn: ink just left of its end.
    const QRect area = PixelSamples::InImage(image, *viewport, *form, QRect(std::max(0, x - 24), y, 24, height));
    const QColor ground = PixelSamples::Ground(image, PixelSamples::InImage(image, *viewport, *form, viewport->rect()));
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, area, ground), ground), 4.5);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TRepairFormTest);
