// SPDX-License-Identifier: GPL-3.0-or-later
// The "Recover database" dialog over real files: without the recover extension
// it says why and cannot start; the free-pages switch and the table name follow
// the lost-and-found switch; a recovery into a new file reaches the rows of a
// file whose schema page SQL cannot read. Offscreen, with the dialogs scripted.
#include "maintenance/Tessaly.Recover.h"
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
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QFile>

using MaintenanceTests::Pump;

namespace {

// Holds the form in the base's FForm and runs against each SQLite library the suite is
// instantiated for. Libraries with and without the recover extension go through the same test,
// which branches on Library().Recover.
class TRecoverFormTest : public TMaintenanceFormTest<TfrmRecover> {
protected:
    // The reference returned is to the form FForm owns, so a second call destroys the earlier form
    // and leaves its reference dangling.
    TfrmRecover &ShowForm(TDLSQLiteDatabase &ADatabase)
    {
        FForm = std::make_unique<TfrmRecover>(nullptr, &FScheduler);
        FForm->BuildRecoverControls();
        FForm->SetDatabase(&ADatabase);
        FForm->resize(760, 520);
        FForm->show();
        Pump();
        return *FForm;
    }
};

} // namespace

TEST_P(TRecoverFormTest, RecoversWhatSQLCannotReadOrSaysWhyItCannotStart)
{
    const QString source = FFolder.FilePath(QStringLiteral("shop.db"));
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(3000, 31));
    // Opened before the damage is written, so the open itself meets a whole file.
    auto database = Open(source);
    // The schema's page, the file header kept: SQL reads nothing more.
    {
        // ReadWrite keeps the existing content, where WriteOnly alone would truncate the file. The
        // block closes the file, and so writes out the zeros, before the form looks at it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(100));
        // The zeros run from byte 100 to the end of the first page, so the pages after it, where
        // the rows lie, stay as they were.
        file.write(QByteArray(DamagedFiles::PageSize - 100, '\0'));
    }
    TfrmRecover &form = ShowForm(*database);
    auto *start = Child<TKorrinButton>("btnStart");
    ASSERT_FALSE(form.LogLines().isEmpty());
    EXPECT_EQ(form.Supported(), Library().Recover);
    if (!Library().Recover) {
        EXPECT_TRUE(form.LogLines().first().startsWith(
            QStringLiteral("This SQLite library was built without the recover extension.")));
        EXPECT_FALSE(start->isEnabled());
        return;
    }
    EXPECT_TRUE(start->isEnabled());
    // Both controls follow chkLostAndFound, which starts switched off.
    EXPECT_FALSE(Child<TKorrinEdit>("edLostAndFound")->isEnabled());
    EXPECT_FALSE(Child<TKorrinToggleSwitch>("chkFreelist")->isEnabled());
    Child<TKorrinToggleSwitch>("chkLostAndFound")->SetChecked(true);
    FForm->UpdateControls();
    EXPECT_TRUE(Child<TKorrinEdit>("edLostAndFound")->isEnabled());
    EXPECT_TRUE(Child<TKorrinToggleSwitch>("chkFreelist")->isEnabled());

    // The run is over when click() returns, so the new file and the log are read below without a
    // wait.
    start->click();
    // No file name was typed: this is the form's own suggestion, the source's name with
    // "_recovered" beside the source.
    const QString dest = FFolder.FilePath(QStringLiteral("shop_recovered.db"));
    TTestDatabase recovered(Driver(), dest);
    // The rows come back in lost_and_found because the schema that named their table is gone. The
    // count must match the 3000 written above.
    EXPECT_EQ(recovered.Rows(QStringLiteral("select count(*) from lost_and_found")), QStringList{"3000"});
    const QStringList log = form.LogLines();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Total time: ")));
    const QImage image = Screenshots::Save(form, QStringLiteral("maintenance_recover_done"));
    auto *memo = Child<TKorrinMemo>("mmoLog");
    const QRect area =
        PixelSamples::InImage(image, *memo->viewport(), form, QRect(0, 0, memo->viewport()->width(), 60));
    const QColor ground = PixelSamples::Ground(image, area);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, area, ground), ground), 4.5);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TRecoverFormTest);
