// SPDX-License-Identifier: GPL-3.0-or-later
// The extension commands in the real main window, offscreen: Load Extension
// asks for the options with the entry point guessed from the chosen file and
// loads the library as chosen; the Extensions tab lists it with what it
// registers and marks it when it is to be loaded with the database.
#include "maintenance/ExtensionWindowTest.h"
#include "maintenance/MaintenanceTestPaths.h"

#include "maintenance/Tessaly.ExtensionCatalog.h"
#include "maintenance/Tessaly.ExtensionsView.h"
#include "maintenance/Tessaly.ExtensionsViewModel.h"

#include "dataset/DataSet.h"
#include "shell/update/Korrin.VersionCheck.h"
#include "shell/update/Korrin.WebUpdate.Tools.h"
#include "shell/update/Korrin.WebUpdate.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include "UpdateTestServer.h"

#include <QAbstractItemView>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

// Drives the real main window through three ways for an extension to reach an open database: the
// load command, a direct call on the database, and the catalogue. Each test opens the window, then
// a database, and only then uses an action. Modal sheets are answered by a script queued before
// the action is triggered, and a count of zero steps left shows that every expected sheet
// appeared. Results are checked at the far end, by running SQL functions from the extension,
// reading the stored profiles or looking at pixels of the drawn view.
TEST_F(TExtensionWindowTest, LoadExtensionGuessesTheEntryPointAndLoadsIntoTheCurrentDatabase)
{
    OpenWindow();
    OpenNewDatabase(QStringLiteral("shop.db"));
    ASSERT_NE(Action("acLoadExtension"), nullptr);
    ASSERT_TRUE(Action("acLoadExtension")->isEnabled());

    QString guessed;
    TModalScript script;
    // The step has to be queued before the trigger below, because the sheet is answered while the
    // command is still running. The guess is copied out through a reference and compared only
    // after the sheet has closed.
    script.Then([&guessed](QWidget &ASheet) {
        ASheet.findChild<TKorrinEdit *>(QStringLiteral("edFileName"))->SetText(MaintenanceTestPaths::SampleExtension());
        // Events are processed before the entry point is read, so that work queued by the change
        // of file name is done by then.
        QCoreApplication::processEvents();
        guessed = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edEntryPoint"))->Text();
        ASheet.findChild<TKorrinToggleSwitch *>(QStringLiteral("tglLoadWithDatabase"))->SetChecked(true);
        QCoreApplication::processEvents();
        ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
    });
    Action("acLoadExtension")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(guessed, QStringLiteral("sqlite3_testext_init"));
    TDLSQLiteDatabase *database = CurrentDatabase();
    ASSERT_NE(database, nullptr);
    // Both overloads must be there: half(4) gives 2 and half(1, 3) must give the other 2, so the
    // sum is 4. A missing overload would make the statement fail.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select half(4) + half(1, 3)")).toDouble(), 4.0);
    // The profile is stored under database file, library and entry point together; it is expected
    // here because the script switched on loading with the database.
    EXPECT_TRUE(FSettings.ExtensionProfiles()->Contains(database->FileName(), MaintenanceTestPaths::SampleExtension(),
                                                        QStringLiteral("sqlite3_testext_init")));
    // The SQL function stays shut: only the program's own command loads native code.
    EXPECT_THROW(database->QuerySingleValue(
                     QStringLiteral("select load_extension('%1')").arg(MaintenanceTestPaths::DefaultEntryExtension())),
                 ECustomException);
}

namespace {

// Whether the first row of a grid shows text: an empty row is drawn in one or two colours.
bool FirstRowShowsText(const QImage &AImage, QWidget &AView, TKorrinDBGrid *AGrid)
{
    QAbstractItemView *table = AGrid->View();
    const QRect cell = table->visualRect(table->model()->index(0, 1));
    // With no rows the index is invalid and so is its rectangle, which counts as showing no text.
    if (!cell.isValid()) {
        return false;
    }
    // visualRect answers in viewport coordinates, while the picture starts at the view's top left
    // corner, hence the mapping.
    const QRect area(table->viewport()->mapTo(&AView, cell.topLeft()), cell.size());
    // The picture may hold more than one pixel per logical unit: at a ratio of 2, the point (10,
    // 20) is read at (20, 40).
    const qreal ratio = AImage.devicePixelRatio();
    QSet<QRgb> colours;
    // The outermost pixels are skipped so that grid lines do not add colours. QRect's bottom() is
    // the last row inside, so a cell 20 high starting at 100 is read from 101 to 118.
    for (int y = area.top() + 1; y < area.bottom(); ++y) {
        for (int x = area.left() + 1; x < area.right(); ++x) {
            colours.insert(AImage.pixel(QPoint(x, y) * ratio));
        }
    }
    // Smoothed glyph edges bring in many shades, so more than four colours means text, with some
    // margin over an empty row.
    return colours.size() > 4;
}

} // namespace

TEST_F(TExtensionWindowTest, TheExtensionsTabShowsTheLoadedExtensionWithItsFunctionsAndCollations)
{
    OpenWindow();
    OpenNewDatabase(QStringLiteral("shop.db"));
    auto *database = qobject_cast<TDLSQLiteDatabaseExt *>(CurrentDatabase());
    ASSERT_NE(database, nullptr);

    TTessalyExtensionsViewModel *model = FindViewModel<TTessalyExtensionsViewModel>();
    ASSERT_NE(model, nullptr) << "the Extensions tab is among the tabs";
    // The tab's view is built when the tab first comes in front.
    FModel->ViewModels()->SetSelected(model);
    Pump();
    auto *view = Window()->findChild<TTessalyExtensionsView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(model->Metadata(), FModel->MetadataList()->CurrentMetadata());
    EXPECT_EQ(model->Extensions().Count(), 0);

    // Loading must be enabled first. The extension is loaded on the database itself, not by a
    // command, so the view model has to notice the change by itself, and the test waits for that.
    database->SetLoadExtensionEnabled(true);
    database->LoadExtension(MaintenanceTestPaths::SampleExtension(), QStringLiteral("sqlite3_testext_init"));
    ASSERT_TRUE(QTest::qWaitFor([model] { return model->Extensions().Count() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 10000));
    // The selected extension is the one the shell's extension commands act on.
    EXPECT_EQ(FModel->CurrentExtension(), model->CurrentExtension());
    // The four are half with one argument, half with two, twice16 and Twice: overloads count as
    // separate rows.
    EXPECT_EQ(view->FunctionsDataSource()->DataSet()->RecordCount(), 4);
    EXPECT_EQ(view->CollationsDataSource()->DataSet()->RecordCount(), 1);
    // The two lower boxes share the width.
    EXPECT_LE(std::abs(view->FunctionsBox()->width() - view->CollationsBox()->width()), 1);

    // Taken only after the view is visible and its data has arrived; all three grids are then
    // judged from this one picture.
    const QImage image = Screenshots::Save(*view, QStringLiteral("extensions_view"));
    auto *functions = view->findChild<TKorrinDBGrid *>(QStringLiteral("grdFunctions"));
    auto *collations = view->findChild<TKorrinDBGrid *>(QStringLiteral("grdCollations"));
    ASSERT_NE(functions, nullptr);
    ASSERT_NE(collations, nullptr);
    EXPECT_TRUE(FirstRowShowsText(image, *view, view->ExtensionsGrid()));
    EXPECT_TRUE(FirstRowShowsText(image, *view, functions));
    EXPECT_TRUE(FirstRowShowsText(image, *view, collations));

    // Load With This Database marks it in the grid.
    FModel->UpdateActions();
    Pump();
    ASSERT_TRUE(Action("acExtensionForDatabase")->isEnabled());
    Action("acExtensionForDatabase")->trigger();
    Pump();
    ASSERT_NE(model->CurrentExtension(), nullptr);
    EXPECT_TRUE(model->CurrentExtension()->LoadWithDatabase());
    EXPECT_TRUE(FSettings.ExtensionProfiles()->Contains(database->FileName(), MaintenanceTestPaths::SampleExtension(),
                                                        QStringLiteral("sqlite3_testext_init")));

    // The height of the list's box comes back in a new view.
    view->SetExtensionsHeight(150);
    // The new view is given nothing of the first one, so the height can only come from state kept
    // outside both. It is made 500 high to leave room for the 150, and two pixels of difference
    // are accepted.
    TTessalyExtensionsView another(nullptr);
    another.resize(600, 500);
    another.show();
    Pump();
    EXPECT_NEAR(another.ExtensionsHeight(), 150, 2);
}

TEST_F(TExtensionWindowTest, AvailableExtensionsRefreshesTheCatalogueAndLoadsTheLocatedFile)
{
    // Declared ahead of the guard below, as are the messages and the folder: locals are destroyed
    // in reverse order, so the global settings are put back before the objects they refer to go
    // away.
    TUpdateTestServer server;
    WebUpdateTools::SetSslConfiguration(server.ClientConfiguration());
    QStringList messages;
    WebUpdate::UserInterface().Message = [&messages](const QString &AText, TMsgDlgType) { messages << AText; };
    TempFolder copies;
    TExtensionCatalog::SetFileNames(copies.FilePath(QStringLiteral("user.json")),
                                    copies.FilePath(QStringLiteral("shipped.json")));
    // Read before the site is replaced, since the guard needs the old value to restore it.
    const QString site = VersionCheck::UpdateSite();
    ASSERT_TRUE(VersionCheck::SetUpdateSite(server.Url(QString())));
    const auto restore = qScopeGuard([&site] {
        VersionCheck::SetUpdateSite(site);
        TExtensionCatalog::SetFileNames({}, {});
        WebUpdate::ResetUserInterface();
        WebUpdateTools::ResetSslConfiguration();
    });
    QFile sample(MaintenanceTestPaths::SampleExtension());
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // Computed from the library at run time, so the catalogue entry matches whichever build of the
    // sample is being tested.
    const QByteArray digest = QCryptographicHash::hash(sample.readAll(), QCryptographicHash::Sha256).toHex();
    server.SetBody(QStringLiteral("/v6/extensions.json"),
                   R"json({"updated": "now", "extensions": [{"name": "Sample", "fileName": "libtestext.so",
                   "entryPoint": "sqlite3_testext_init", "platforms": [")json" +
                       TExtensionCatalog::ThisPlatform().toUtf8() + R"json("], "sha256": ")json" + digest +
                       R"json("}]})json");

    OpenWindow();
    OpenNewDatabase(QStringLiteral("shop.db"));
    ASSERT_TRUE(Action("acBrowseExtensions")->isEnabled());
    // The answer for the file dialog must be in place before the script clicks Locate.
    FDialogs.AnswerFile(MaintenanceTestPaths::SampleExtension());
    QString presetEntry;
    TModalScript script;
    // Refresh comes first because the catalogue files point into a new temporary folder, so the
    // entry has to come from the server. Locate then leads to the options sheet, which the second
    // step answers.
    script.Then([](QWidget &ACatalog) {
        ACatalog.findChild<TKorrinButton *>(QStringLiteral("btnRefresh"))->click();
        ACatalog.findChild<TKorrinButton *>(QStringLiteral("btnLocate"))->click();
    });
    script.Then([&presetEntry](QWidget &AOptions) {
        // Nothing is typed here: the entry point must already be filled in when the sheet opens.
        presetEntry = AOptions.findChild<TKorrinEdit *>(QStringLiteral("edEntryPoint"))->Text();
        AOptions.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
    });
    Action("acBrowseExtensions")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    // The text in brackets is the "updated" value served above. Comparing the whole list also
    // rules out any further message.
    EXPECT_EQ(messages, QStringList{"The extension list is up to date (now)."});
    EXPECT_EQ(presetEntry, QStringLiteral("sqlite3_testext_init"));
    EXPECT_EQ(CurrentDatabase()->QuerySingleValue(QStringLiteral("select half(10)")).toDouble(), 5.0);
}
