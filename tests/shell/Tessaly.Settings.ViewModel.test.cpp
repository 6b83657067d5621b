// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.Settings.ViewModel.h"

#include "shell/settings/Tessaly.Settings.ThemeProp.h"

#include "ui/forms/WindowPlacement.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/LookScope.h"
#include "ui/Screenshots.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/grid/DBGridModel.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "support/PixelSamples.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"
#include "system/Tessaly.Folders.h"

#include <QApplication>

#include <QComboBox>
#include <QScrollBar>
#include <QScrollArea>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

// Checks the Options dialog from its description to its pixels: the view model's rows and pages,
// then the real form built over a settings object. The fixture's Open builds and shows the form in
// FForm, ShowPage picks a page by its caption, and ListRow and SetCell reach into the grids of the
// list settings. Edits go to a working copy that OK writes back and Cancel drops, so the tests
// read the settings again after closing the form. Where drawing matters, a screenshot's pixels are
// reduced to a brightness from 0 to 255, weighted 30, 59 and 11 per cent for red, green and blue,
// and compared with loose limits.
int Luma(const QColor &AColor)
{
    return (AColor.red() * 30 + AColor.green() * 59 + AColor.blue() * 11) / 100;
}

TEST(TTessalySettingsViewModel, DescribesEveryRowOnItsPage)
{
    TTessalySettingsViewModel model;
    EXPECT_EQ(model.Title(), QStringLiteral("Options"));
    EXPECT_FALSE(model.ShowApplyButton());
    EXPECT_TRUE(model.ShowResetButton());
    // A setting added to or removed from the dialog changes this count, and a new page also
    // changes the list below and the number of page entries expected in PagesInBothSkins.
    ASSERT_EQ(model.Properties().Count(), 71);
    QStringList pages;
    for (const TProperty *row : model.Properties()) {
        // Pages are collected at their first appearance, so the comparison below checks their
        // order as well as their names.
        if (!pages.contains(row->Page())) {
            pages.append(row->Page());
        }
        // A row is tied to its setting by name alone. indexOfProperty gives -1 for a name the
        // settings class does not declare as a property, so a misspelt or renamed one fails here.
        EXPECT_GE(TTessalySettings::staticMetaObject.indexOfProperty(row->Name().toLatin1().constData()), 0)
            << row->Name().toStdString();
    }
    EXPECT_EQ(pages, QStringList({"General", "Tree panel", "Editors", "Designer", "Fonts", "Data", "Values", "Grids",
                                  "Grid contents", "Code generation", "Code completion", "SQLite library",
                                  "Type mappings", "File associations", "Themes", "Diagnostics", "Updates"}));
    const auto *rowid = model.GetPropertyByName(QStringLiteral("ShowRowid"));
    EXPECT_EQ(rowid->Label(), QStringLiteral("Show \"rowid\" on Data tab"));
    const auto *quotes = qobject_cast<TPickListProperty *>(model.GetPropertyByName(QStringLiteral("QuoteChars")));
    ASSERT_NE(quotes, nullptr);
    // Items holds the stored values and DisplayValues the texts shown for them. The two lists run
    // in parallel, so a reordering has to change both.
    EXPECT_EQ(quotes->Items(), QStringList({"qcDoubleQuotes", "qcBrackets"}));
    EXPECT_EQ(quotes->DisplayValues(), QStringList({"Double quotes (\"\")", "Square brackets ([])"}));
    EXPECT_EQ(quotes->EditorType(), TPickListProperty::plRadioGroup);
    // Limits and hints are read by attribute name, and the limit comes back as text, not as a
    // number.
    EXPECT_EQ(model.GetPropertyByName(QStringLiteral("MaxTextLength"))->GetValue(QStringLiteral("Max")),
              QStringLiteral("100000"));
    EXPECT_TRUE(model.GetPropertyByName(QStringLiteral("DiagnosticLevel"))
                    ->GetValue(QStringLiteral("Hint"))
                    .startsWith(QStringLiteral("Diagnostic logging records")));
    const auto *library = qobject_cast<TPickListProperty *>(model.GetPropertyByName(QStringLiteral("SQLiteLibrary")));
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->Items().contains(QStringLiteral("libsqlite3.so.0")));
    const QStringList types = TTypeMappingViewModel::DataTypeNames();
    EXPECT_TRUE(types.contains(QStringLiteral("Largeint"), Qt::CaseInsensitive)) << types.join(u',').toStdString();
}

class TOptionsDialogTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        Settings::RegisterClasses();
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        SettingsViewModels::RegisterViewModels();
    }
    void TearDown() override
    {
        // The form goes before the base fixture is torn down, the reverse of the order in which
        // they came up.
        FForm.reset();
        TObjectEditorFixture::TearDown();
    }

    // Shows the dialog over ASettings; its controller.
    TVclHelper *Open(TTessalySettings &ASettings)
    {
        // The new form is created before the assignment destroys an earlier one. Pointers to
        // controls or rows of the earlier dialog are dead from here on.
        FForm = std::make_unique<TViewForm>();
        FForm->SetName(QStringLiteral("TTessalySettings_Editor"));
        // The cast is unchecked: it relies on the registered object editor making a TVclHelper for
        // this form.
        auto *controller = static_cast<TVclHelper *>(
            ObjectEditorClass().MakeObjectView(&TTessalySettings::staticMetaObject, FForm.get()));
        controller->SetSource(&ASettings);
        // A fixed size keeps the screenshots and the sampled points comparable between runs.
        FForm->resize(760, 560);
        FForm->show();
        // Lets the pending show and layout events run, so that callers find visible controls at
        // their final places.
        QCoreApplication::processEvents();
        return controller;
    }
    static void ShowPage(TVclHelper &AController, const QString &APage)
    {
        for (int index = 0; index < AController.PageList()->topLevelItemCount(); ++index) {
            // The position in the page list doubles as the tab index. A caption that matches
            // nothing leaves the current page as it is, without a failure.
            if (AController.PageList()->topLevelItem(index)->text(0) == APage) {
                AController.SetTabIndex(index);
            }
        }
        QCoreApplication::processEvents();
    }
    TVclHelper *OpenOn(TTessalySettings &ASettings, const QString &APage)
    {
        TVclHelper *controller = Open(ASettings);
        ShowPage(*controller, APage);
        return controller;
    }
    // The list row of the setting AName in the open dialog.
    TListPropertyHelper *ListRow(const QString &AName) const
    {
        // Searches the form in FForm, so a dialog has to be open. A setting that has no list row
        // gives nullptr, which the callers assert against before they use the row.
        for (auto *row : FForm->findChildren<TListPropertyHelper *>()) {
            if (row->PropertyName() == AName) {
                return row;
            }
        }
        return nullptr;
    }
    // Puts AValue into the cell of row ARowIndex under the field AField, as the cell editor would.
    static void SetCell(TListPropertyHelper &ARow, int ARowIndex, const QString &AField, const QVariant &AValue)
    {
        TKorrinGridModel *model = ARow.Grid()->Model();
        // The column is looked up by its field, so the tests do not depend on the order of the
        // grid's columns.
        const int column = model->ColumnOfField(ARow.DataSet()->FieldByName(AField));
        // A failed assertion leaves only this helper, not the test that called it; the test goes
        // on to its own checks.
        ASSERT_GE(column, 0) << AField.toStdString();
        ASSERT_TRUE(model->setData(model->index(ARowIndex, column), AValue, Qt::EditRole));
    }

    std::unique_ptr<TViewForm> FForm;
};

TEST_F(TOptionsDialogTest, PagesInBothSkins)
{
    TLookScope look;
    TTessalySettings settings;
    // As start-up leaves it.
    settings.SetThemeMode(QStringLiteral("System"));
    const struct {
        const char *Skin;
        bool Dark;
    } skins[] = {{"DeepWhite", false}, {"DeepBlack", true}};
    const struct {
        const char *Page;
        const char *Name;
    } pages[] = {{"General", "general"},
                 {"Grid contents", "grid_contents"},
                 {"Code generation", "code_generation"},
                 {"Themes", "themes"}};
    for (const auto &skin : skins) {
        SCOPED_TRACE(skin.Skin);
        // The skin is applied before the dialog is built, and the form is dropped at the end of
        // each round, so no dialog lives through a change of skin.
        Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(skin.Skin)));
        TVclHelper *controller = Open(settings);
        ASSERT_NE(controller->PageList(), nullptr);
        // One entry for each of the 17 page names listed in DescribesEveryRowOnItsPage.
        EXPECT_EQ(controller->PageList()->topLevelItemCount(), 17);
        for (const auto &page : pages) {
            SCOPED_TRACE(page.Page);
            ShowPage(*controller, QString::fromLatin1(page.Page));
            const QImage image = Screenshots::Save(*FForm, QStringLiteral("options_") + QLatin1String(page.Name) +
                                                               QLatin1Char('_') + QLatin1String(skin.Skin));
            const QWidget *buttons = controller->OkButton()->parentWidget();
            // A point two pixels inside the corner of the OK button's parent shows its background
            // rather than a button. It is mapped to the form because the screenshot covers the
            // whole form.
            const QPoint at = buttons->mapTo(FForm.get(), QPoint(2, 2));
            // Widget coordinates are logical while the image holds device pixels: at a ratio of 2
            // the point (10, 20) is read at (20, 40).
            const QColor window = image.pixelColor(at * image.devicePixelRatio());
            // The limits lie far apart, 90 and 180, so a skin may change its shades a little, but
            // a window left in the other skin's colours fails.
            if (skin.Dark) {
                EXPECT_LT(Luma(window), 90);
            } else {
                EXPECT_GT(Luma(window), 180);
            }
        }
        // The dark theme's preview draws a dark content area whatever skin the dialog wears.
        auto *preview = FForm->findChild<TThemePreview *>(QStringLiteral("pvDarkTheme"));
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->ThemeName(), QStringLiteral("DeepBlack"));
        const QImage drawn = preview->grab().toImage();
        // The preview is grabbed by itself, so the point counts from its own corner, again scaled
        // to device pixels.
        EXPECT_LT(Luma(drawn.pixelColor(QPoint(30, 40) * drawn.devicePixelRatio())), 90);
        FForm.reset();
    }
}

TEST_F(TOptionsDialogTest, TypeMappingsAndFileAssociationsEditInTheirListsAndHoldOnlyOnOk)
{
    TLookScope look;
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("DeepWhite")));
    TTessalySettings settings;
    settings.TypeMappings()->Assign(DefaultTypeMappings());
    settings.FileAssociations()->AddAssociation(QStringLiteral(".db"), true);
    settings.FileAssociations()->AddAssociation(QStringLiteral(".sqlite"), false);
    // Kept from before any dialog opens, to show later that typing into the grid has not yet
    // touched the settings.
    const QString firstType = settings.TypeMappings()->Items(0)->DeclaredType();

    const struct {
        const char *Page;
        const char *Setting;
        const char *Shot;
    } pages[] = {{"Type mappings", "TypeMappings", "options_type_mappings"},
                 {"File associations", "FileAssociations", "options_file_associations"}};
    for (const auto &page : pages) {
        SCOPED_TRACE(page.Page);
        OpenOn(settings, QString::fromLatin1(page.Page));
        TListPropertyHelper *row = ListRow(QString::fromLatin1(page.Setting));
        ASSERT_NE(row, nullptr) << "drawn by the list editor";
        ASSERT_NE(row->Grid(), nullptr);
        EXPECT_TRUE(row->Grid()->isVisible());
        EXPECT_TRUE(row->Button(TListPropertyHelper::lcAdd)->isVisible());
        const QImage image = Screenshots::Save(*FForm, QString::fromLatin1(page.Shot));
        // The grid's first cell shows a row's text on the light skin's window: dark ink somewhere in the row.
        const QRect cell = row->Grid()->View()->visualRect(row->Grid()->Model()->index(0, 0));
        // The cell is trimmed by two pixels at the sides and one at top and bottom, to keep its
        // border from being taken for text.
        const QRect text =
            PixelSamples::InImage(image, *row->Grid()->View()->viewport(), *FForm, cell.adjusted(2, 1, -2, -1));
        const QColor ground = PixelSamples::Ground(image, text);
        EXPECT_LT(Luma(PixelSamples::Ink(image, text, ground)), 120) << "the first row's text is drawn";
        FForm.reset();
    }

    // Cancel: the edits of the working copy never reach the settings.
    {
        TVclHelper *controller = OpenOn(settings, QStringLiteral("File associations"));
        TListPropertyHelper *row = ListRow(QStringLiteral("FileAssociations"));
        ASSERT_NE(row, nullptr);
        // Both rows are edited, a flag in one and a text in the other, so the checks after Cancel
        // cover two kinds of cell.
        SetCell(*row, 1, QStringLiteral("Selected"), true);
        SetCell(*row, 0, QStringLiteral("Extension"), QStringLiteral(".dbx"));
        controller->CancelButton()->click();
        // Handles what the click may have queued before the form is destroyed.
        QCoreApplication::processEvents();
        FForm.reset();
        // Read from the settings object itself once the dialog is gone. The unchanged .db and the
        // unselected second row are also what the last block of this test starts from.
        EXPECT_EQ(settings.FileAssociations()->Items(0)->Extension(), QStringLiteral(".db"));
        EXPECT_FALSE(settings.FileAssociations()->Items(1)->Selected());
    }
    // OK: the edited rows are the settings' own.
    {
        TVclHelper *controller = OpenOn(settings, QStringLiteral("Type mappings"));
        TListPropertyHelper *row = ListRow(QStringLiteral("TypeMappings"));
        ASSERT_NE(row, nullptr);
        SetCell(*row, 0, QStringLiteral("DeclaredType"), QStringLiteral("PRICE_IN_CENTS"));
        EXPECT_EQ(settings.TypeMappings()->Items(0)->DeclaredType(), firstType) << "only the copy changed yet";
        controller->OkButton()->click();
        QCoreApplication::processEvents();
        FForm.reset();
        EXPECT_EQ(settings.TypeMappings()->Items(0)->DeclaredType(), QStringLiteral("PRICE_IN_CENTS"));
    }
    {
        TVclHelper *controller = OpenOn(settings, QStringLiteral("File associations"));
        TListPropertyHelper *row = ListRow(QStringLiteral("FileAssociations"));
        ASSERT_NE(row, nullptr);
        // The same edit as in the cancelled round: the flag of .sqlite goes from false to true,
        // and this time OK has to carry it over.
        SetCell(*row, 1, QStringLiteral("Selected"), true);
        controller->OkButton()->click();
        QCoreApplication::processEvents();
        FForm.reset();
        EXPECT_TRUE(settings.FileAssociations()->Items(1)->Selected());
    }
}

// The lists' grids start cell editing as the user chose for every grid, and follow a change of that choice.
TEST_F(TOptionsDialogTest, ListGridsFollowTheImmediateEditorSetting)
{
    TempFolder keys;
    // The secret store is in place before the global settings are created, and the scope below
    // takes the two down in the opposite order.
    SecretStores::SetDefault(std::make_unique<TFileSecretStore>(keys.FilePath(QStringLiteral("keys.json"))));
    InitTessalyFolders();
    Settings::CreateGlobalSettings({});
    // Cleans up in its destructor, so the global settings are also freed when an assertion leaves
    // the test early. It is declared after the temporary folder and therefore runs before that
    // folder object is destroyed.
    struct TGlobalScope {
        ~TGlobalScope()
        {
            Settings::FreeGlobalSettings();
            SecretStores::SetDefault(nullptr);
        }
    } scope;
    TTessalySettings &global = *TTessalySettings::Global();
    global.SetImmediateEditor(false);
    // The dialog edits this separate object while the choice is changed in the global one, so the
    // grid has to take its behaviour from the global settings and not from the dialog's source.
    TTessalySettings edited;
    edited.FileAssociations()->AddAssociation(QStringLiteral(".db"), true);
    OpenOn(edited, QStringLiteral("File associations"));
    TListPropertyHelper *row = ListRow(QStringLiteral("FileAssociations"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->Grid()->ImmediateEditor());
    // Changed while the dialog is open: the existing grid must follow at once, without being built
    // again and without events being processed in between.
    global.SetImmediateEditor(true);
    EXPECT_TRUE(row->Grid()->ImmediateEditor());
    FForm.reset();
    global.SetImmediateEditor(false); // no grid left to reach
}

} // namespace

// The Options dialog showed its pages twice, in a list and as clipped tabs, and
// its Theme row was empty after Reset. The list alone leads to the pages, and
// the Theme row shows the mode in use.
TEST_F(TOptionsDialogTest, PagesComeFromTheListAloneAndTheThemeRowShowsTheMode)
{
    TLookScope look;
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("DeepWhite")));
    TTessalySettings settings;
    settings.SetThemeMode(QStringLiteral("Dark"));
    TVclHelper *controller = OpenOn(settings, QStringLiteral("Themes"));
    ASSERT_NE(controller->PageList(), nullptr);
    EXPECT_TRUE(controller->PageList()->isVisible());
    // The page controls may exist as containers of the pages, but their tab bars have to stay
    // hidden.
    for (auto *pages : FForm->findChildren<TKorrinPageControl *>(QStringLiteral("PageControl"))) {
        EXPECT_FALSE(pages->tabBar()->isVisible()) << "no second way to the same pages";
    }
    auto *theme = FForm->findChild<QComboBox *>(QStringLiteral("cbThemeMode"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->currentText(), QStringLiteral("Dark"));
    settings.Reset();
    // The dialog is closed and opened again, so the row is filled from the settings as Reset left
    // them.
    FForm.reset();
    OpenOn(settings, QStringLiteral("Themes"));
    // Looked up again because the earlier combo box was destroyed with its form.
    theme = FForm->findChild<QComboBox *>(QStringLiteral("cbThemeMode"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->currentText(), QStringLiteral("System"));
}

// The object editor gave every page the height of all its rows: on a screen
// lower than that the window was cut off at the work area's edge. A page
// taller than the room scrolls, and its last row can be reached.
TEST_F(TOptionsDialogTest, APageTallerThanTheScreenScrolls)
{
    TLookScope look;
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("DeepWhite")));
    // One monitor, 420 pixels high with a work area of 400. The second rectangle is the work area,
    // the limit the form's height is checked against below.
    const QList<WindowPlacement::TMonitor> monitors{{QRect(0, 0, 1024, 420), QRect(0, 0, 1024, 400)}};
    FormPlacement::SetMonitorSource([monitors] { return monitors; });
    TTessalySettings settings;
    settings.SetThemeMode(QStringLiteral("System"));
    // Does not use Open, which would force a size of 760 by 560; here the dialog has to choose its
    // own height. The container owns the form and, being declared after the settings, is destroyed
    // before them.
    std::unique_ptr<QObject> container = ObjectEditorClass().CreateFormContainer(QStringLiteral("Options_Test"));
    auto *form = qobject_cast<TViewForm *>(container.get());
    ASSERT_NE(form, nullptr);
    // Set before the form is shown, so that a remembered size or position has no part in the
    // height measured below.
    form->SetPersistPlacement(false);
    auto *controller =
        static_cast<TVclHelper *>(ObjectEditorClass().MakeObjectView(&TTessalySettings::staticMetaObject, form));
    controller->SetSource(&settings);
    form->show();
    QCoreApplication::processEvents();
    ShowPage(*controller, QStringLiteral("Grid contents"));
    EXPECT_LE(form->height(), 400) << "the window fits the work area";
    auto *page = qobject_cast<QWidget *>(controller->PageContainer(controller->TabIndex()));
    ASSERT_NE(page, nullptr);
    // QScrollArea places its widget inside a viewport, so the scroll area is the page's
    // grandparent, not its parent.
    auto *scroll = qobject_cast<QScrollArea *>(page->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    // A maximum above 0 means the page is taller than the viewport. With 0 everything would fit
    // and the rest of the test would prove nothing.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the rows scroll";
    QWidget *last = nullptr;
    for (QWidget *control : page->findChildren<QWidget *>()) {
        // Finds the visible control whose top edge lies lowest. Positions are mapped to the page
        // because nested controls report theirs relative to their own parents; hidden controls
        // have no place to scroll to.
        if (control->isVisible() &&
            (last == nullptr || control->mapTo(page, QPoint(0, 0)).y() > last->mapTo(page, QPoint(0, 0)).y())) {
            last = control;
        }
    }
    ASSERT_NE(last, nullptr);
    scroll->ensureWidgetVisible(last);
    QCoreApplication::processEvents();
    // The control's rectangle in viewport coordinates, taken after scrolling. It has to lie inside
    // completely, so a last row that is cut off at the edge fails too.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last row can be scrolled to";
    Screenshots::Save(*form, QStringLiteral("options_scrolled_page"));
    // The source is set for the whole process, not for this form, so it is cleared to keep the low
    // screen out of later tests.
    FormPlacement::SetMonitorSource(nullptr);
}
