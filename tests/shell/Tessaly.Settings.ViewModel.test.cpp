// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Tessaly.Settings.ViewModel.h"

#include "shell/Tessaly.Settings.ThemeProp.h"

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
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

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
    ASSERT_EQ(model.Properties().Count(), 70);
    QStringList pages;
    for (const TProperty *row : model.Properties()) {
        if (!pages.contains(row->Page())) {
            pages.append(row->Page());
        }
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
    EXPECT_EQ(quotes->Items(), QStringList({"qcDoubleQuotes", "qcBrackets"}));
    EXPECT_EQ(quotes->DisplayValues(), QStringList({"Double quotes (\"\")", "Square brackets ([])"}));
    EXPECT_EQ(quotes->EditorType(), TPickListProperty::plRadioGroup);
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

class TOptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings::RegisterClasses();
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
        InitActionBinding();
        RegisterVclEventHandlers(ActionBinding());
        RegisterUxGuideService();
        FMainForm = std::make_unique<QWidget>();
        GetUxGuide()->SetMainForm(FMainForm.get());
        InitObjectEditor();
        SettingsViewModels::RegisterViewModels();
    }
    void TearDown() override
    {
        FForm.reset();
        DoneObjectEditor();
        DoneActionBinding();
        DonePropertyBinding();
        ClearPropertyConverters();
        GetUxGuide()->SetMainForm(nullptr);
        FMainForm.reset();
        DoneUxGuideService();
        ClearServiceFactories();
    }

    std::unique_ptr<QWidget> FMainForm;
    std::unique_ptr<TViewForm> FForm;
};

TEST_F(TOptionsDialogTest, PagesInBothSkins)
{
    TLookScope look;
    TTessalySettings settings;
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
        Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(skin.Skin)));
        FForm = std::make_unique<TViewForm>();
        FForm->SetName(QStringLiteral("TTessalySettings_Editor"));
        auto *controller = static_cast<TVclHelper *>(
            ObjectEditorClass().MakeObjectView(&TTessalySettings::staticMetaObject, FForm.get()));
        controller->SetSource(&settings);
        FForm->resize(760, 560);
        FForm->show();
        QCoreApplication::processEvents();
        ASSERT_NE(controller->PageList(), nullptr);
        EXPECT_EQ(controller->PageList()->topLevelItemCount(), 17);
        for (const auto &page : pages) {
            SCOPED_TRACE(page.Page);
            int index = 0;
            for (; index < controller->PageList()->topLevelItemCount(); ++index) {
                if (controller->PageList()->topLevelItem(index)->text(0) == QLatin1String(page.Page)) {
                    break;
                }
            }
            controller->SetTabIndex(index);
            QCoreApplication::processEvents();
            const QImage image = Screenshots::Save(*FForm, QStringLiteral("options_") + QLatin1String(page.Name) +
                                                               QLatin1Char('_') + QLatin1String(skin.Skin));
            const QWidget *buttons = controller->OkButton()->parentWidget();
            const QPoint at = buttons->mapTo(FForm.get(), QPoint(2, 2));
            const QColor window = image.pixelColor(at * image.devicePixelRatio());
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
        EXPECT_LT(Luma(drawn.pixelColor(QPoint(30, 40) * drawn.devicePixelRatio())), 90);
        FForm.reset();
    }
}

} // namespace
