// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"

#include "ui/LookScope.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/PixelSamples.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Whether text is drawn in the left half of the widget's area of the sheet's
// grab (where a combo box's arrow is not).
bool ShowsText(const QImage &AImage, QWidget &ASheet, const QWidget *AWidget)
{
    // Two pixels are left out at the edges so that a frame doesn't count as text. A widget of 100
    // by 24 gives a rectangle at (2, 2) of 48 by 20, which ends at the middle.
    const QRect left(QPoint(2, 2), QSize(AWidget->width() / 2 - 2, AWidget->height() - 4));
    const QRect area = PixelSamples::InImage(AImage, *AWidget, ASheet, left);
    const QColor ground = PixelSamples::Ground(AImage, area);
    return PixelSamples::Contrast(PixelSamples::Ink(AImage, area, ground), ground) >= 4.5;
}

TEST(TPickAliasContext, RefusesBlankAndTakenAliases)
{
    // The second argument is the alias being edited. It is also in the list of taken names, so the
    // check has to let it pass while it refuses the others.
    TPickAliasContext context({QStringLiteral("main"), QStringLiteral("Sales"), QStringLiteral("archive")},
                              QStringLiteral("main"));
    const struct {
        const char *Alias;
        const char *Error;
    } cases[] = {
        {"main", ""},                      // unchanged
        {"Main", ""},                      // the same alias in other letter case
        {"reports", ""},                   // free
        {"sales", "Alias already exists"}, // another database's, whatever the case
        {"archive", "Alias already exists"},
        {"   ", "Alias is blank"},
        {"", "Alias is blank"},
        {" reports ", ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Alias);
        TPickAlias pick;
        pick.SetAlias(QString::fromLatin1(item.Alias));
        // The leftover entry shows that Validate empties the list first: even a good alias must
        // come back with no error at all.
        QStringList errors{QStringLiteral("stale")};
        context.Validate(&pick, errors);
        EXPECT_EQ(errors.join(u'\n'), QString::fromLatin1(item.Error));
        // IsValid has to agree with Validate, true just where the expected message is the empty
        // string.
        EXPECT_EQ(context.IsValid(&pick), *item.Error == '\0');
    }
    EXPECT_EQ(context.GetValidatorRows(), 1);
    TPickAlias fresh;
    context.SetDefault(&fresh);
    // SetDefault fills a fresh object with the alias the context was made for.
    EXPECT_EQ(fresh.Alias(), QStringLiteral("main"));
}

// The two sheets shown through the object editor with the editor's controls.
class TAliasDialogTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        // Both registrations come before any test body, since the sheets and the class lookup in
        // the first test find their view models through them.
        PickAlias::RegisterViewModels();
        SelectAttachedDatabase::RegisterViewModels();
        // Connect opens real databases, so a SQLite library has to be loaded first; the first one
        // of the known cases will do.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(SQLiteLibraryCases().front().Path)));
    }

    // A connection to a new file AName, with AAttached databases attached under their names.
    std::unique_ptr<TDLSQLiteDatabase> Connect(const QString &AName, const QStringList &AAttached)
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(FFolder.FilePath(AName));
        database->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // A temporary table puts "temp" in the connection's list.
        database->Execute(QStringLiteral("create temp table scratch(a)"));
        for (const QString &alias : AAttached) {
            // The file is named after the alias: "sales" is attached from sales.db in the test's
            // folder.
            database->Attach(FFolder.FilePath(alias + QStringLiteral(".db")), alias, QByteArray());
        }
        return database;
    }
    static QString ValidatorText(QWidget &ASheet)
    {
        // A sheet without a validator or without its memo gives an empty text, the same answer as
        // a validator with nothing to say.
        auto *validator = ASheet.findChild<TValidator *>();
        return validator && validator->Memo() ? validator->Memo()->Text().trimmed() : QString();
    }

    // The connections are locals of the test bodies, so they are gone before the fixture gives up
    // this folder.
    TempFolder FFolder;
    TLookScope FLook;
};

TEST_F(TAliasDialogTest, PickAliasAcceptsTheUnchangedAliasAndRefusesATakenOne)
{
    TPickAliasViewModel model;
    EXPECT_EQ(model.Title(), QStringLiteral("Select Alias"));
    EXPECT_FALSE(model.ShowApplyButton());
    ASSERT_EQ(model.Properties().Count(), 1);
    EXPECT_EQ(model.Properties().First()->Label(), QStringLiteral("Alias"));
    EXPECT_EQ(ObjectViewModels::FindObjectViewModelClass(&TPickAlias::staticMetaObject),
              &TPickAliasViewModel::staticMetaObject);

    const QStringList inUse{QStringLiteral("main"), QStringLiteral("Sales")};
    // The flags start at the opposite of what is expected, so a script that did not run, or that
    // stopped halfway, fails the checks after the dialog.
    struct TSeen {
        bool OkAtStart = false, OkWhenTaken = true, OkWhenBlank = true;
        bool MessageDrawn = false;
        QString Taken, Blank, Caption;
    } seen;
    TModalScript script;
    // Queued before Pick is called, because Pick blocks in its modal loop and this step runs
    // inside it. An ASSERT in here leaves only the lambda, not the test.
    script.Then([&seen](QWidget &ASheet) {
        seen.Caption = ASheet.windowTitle();
        auto *ok = ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"));
        auto *edit = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edAlias"));
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(edit, nullptr);
        seen.OkAtStart = ok->isEnabled();
        // The list holds "Sales", so this also shows that the sheet compares without regard to
        // letter case.
        edit->SetText(QStringLiteral("SALES"));
        // Lets pending events run, so that the button and the message are read after they followed
        // the new text.
        QCoreApplication::processEvents();
        seen.OkWhenTaken = ok->isEnabled();
        seen.Taken = ValidatorText(ASheet);
        const QImage image = Screenshots::Save(ASheet, QStringLiteral("pick_alias_taken"));
        seen.MessageDrawn = ShowsText(image, ASheet, ASheet.findChild<TValidator *>()->Memo());
        edit->SetText(QStringLiteral("  "));
        QCoreApplication::processEvents();
        seen.OkWhenBlank = ok->isEnabled();
        seen.Blank = ValidatorText(ASheet);
        // A free alias enables OK again. A click on a disabled button does nothing, and the sheet
        // would stay open.
        edit->SetText(QStringLiteral("reports"));
        QCoreApplication::processEvents();
        ok->click();
    });
    QString alias;
    ASSERT_TRUE(PickAlias::Pick(inUse, QStringLiteral("main"), alias));
    EXPECT_EQ(alias, QStringLiteral("reports"));
    EXPECT_EQ(seen.Caption, QStringLiteral("Select Alias"));
    EXPECT_TRUE(seen.OkAtStart);
    EXPECT_FALSE(seen.OkWhenTaken);
    EXPECT_EQ(seen.Taken, QStringLiteral("Alias already exists"));
    EXPECT_TRUE(seen.MessageDrawn);
    EXPECT_FALSE(seen.OkWhenBlank);
    EXPECT_EQ(seen.Blank, QStringLiteral("Alias is blank"));

    // Cancel leaves the caller's value alone.
    script.Then([](QWidget &ASheet) { ASheet.findChild<TKorrinButton *>(QStringLiteral("btnCancel"))->click(); });
    alias = QStringLiteral("kept");
    EXPECT_FALSE(PickAlias::Pick(inUse, QStringLiteral("main"), alias));
    EXPECT_EQ(alias, QStringLiteral("kept"));
}

TEST_F(TAliasDialogTest, DetachOffersOnlyAttachedDatabasesAndDetachesTheChosenOne)
{
    TSelectAttachedDatabaseViewModel model;
    EXPECT_EQ(model.Title(), QStringLiteral("Select Attached Database"));
    EXPECT_FALSE(model.ShowApplyButton());
    // The cast gives null for a row of another kind, so the check below covers both the name and
    // the type of the row.
    const auto *row = qobject_cast<TPickListProperty *>(model.GetPropertyByName(QStringLiteral("Alias")));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Label(), QStringLiteral("Alias"));
    EXPECT_EQ(row->EditorType(), TPickListProperty::plDropDownList);
    TSelectAttachedDatabaseContext context;
    // This context makes no view model for the class of the other dialog.
    EXPECT_EQ(context.CreateViewModel(&TPickAlias::staticMetaObject), nullptr);

    // Only main and temp: nothing to offer.
    {
        auto database = Connect(QStringLiteral("alone.db"), {});
        QStringList names;
        database->GetDatabaseNames(names);
        // Without "temp" in the connection's own list, the empty result below would not show that
        // it is filtered out.
        ASSERT_TRUE(names.contains(QStringLiteral("temp"))) << names.join(u',').toStdString();
        EXPECT_TRUE(SelectAttachedDatabase::AttachedAliases(*database).isEmpty());
        // Starts with an entry so that an empty list afterwards proves that the script ran and
        // read the combo box.
        QStringList offered{QStringLiteral("stale")};
        TModalScript script;
        script.Then([&offered](QWidget &ASheet) {
            offered = ASheet.findChild<TKorrinComboBox *>(QStringLiteral("cbAlias"))->Items();
            ASheet.findChild<TKorrinButton *>(QStringLiteral("btnCancel"))->click();
        });
        EXPECT_FALSE(SelectAttachedDatabase::DetachDatabase(*database));
        EXPECT_TRUE(offered.isEmpty()) << offered.join(u',').toStdString();
    }

    auto database = Connect(QStringLiteral("main.db"), {QStringLiteral("sales"), QStringLiteral("archive")});
    // Comes in the order of attaching, with main and temp left out.
    EXPECT_EQ(SelectAttachedDatabase::AttachedAliases(*database),
              (QStringList{QStringLiteral("sales"), QStringLiteral("archive")}));
    QStringList offered;
    bool okBeforeChoice = true;
    bool choiceDrawn = false;
    TModalScript script;
    script.Then([&](QWidget &ASheet) {
        auto *combo = ASheet.findChild<TKorrinComboBox *>(QStringLiteral("cbAlias"));
        auto *ok = ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"));
        offered = combo->Items();
        okBeforeChoice = ok->isEnabled();
        // Picks the second entry on purpose: code that detached the first one whatever was chosen
        // would remove sales and fail the checks at the end. A missing name would give index -1,
        // which selects nothing.
        combo->setCurrentIndex(int(combo->Items().indexOf(QStringLiteral("archive"))));
        QCoreApplication::processEvents();
        const QImage image = Screenshots::Save(ASheet, QStringLiteral("select_attached_database"));
        choiceDrawn = ShowsText(image, ASheet, combo);
        ok->click();
    });
    ASSERT_TRUE(SelectAttachedDatabase::DetachDatabase(*database));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("sales"), QStringLiteral("archive")}));
    // With nothing chosen yet there is nothing to detach, so OK has to wait for a choice.
    EXPECT_FALSE(okBeforeChoice);
    EXPECT_TRUE(choiceDrawn);
    QStringList names;
    // Asks the connection again rather than the dialog, so the detaching itself is checked and not
    // just the answer of the sheet.
    database->GetDatabaseNames(names);
    EXPECT_TRUE(names.contains(QStringLiteral("sales")));
    EXPECT_FALSE(names.contains(QStringLiteral("archive")));
}

} // namespace
