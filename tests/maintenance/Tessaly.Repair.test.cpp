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
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TRepairFormTest);
