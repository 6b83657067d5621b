// SPDX-License-Identifier: GPL-3.0-or-later
// The completion list and the code templates as the main view model serves
// them: names from its current database, attached ones included, and the
// settings that switch and shape both.
#include "browser/Tessaly.CompletionProposal.h"
#include "BrowserTesting.h"

#include "editing/Tessaly.AutoComplete.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "support/QtPrinters.h"

namespace {

// Checks the completion list and the code templates through a main view model without a window.
// SetUp registers the completion services and fills in the settings before it makes the model;
// TearDown undoes this in reverse. The tests then fetch the shared list and templates through
// their global getters, never from the model. One test changes the current database and asks the
// list for names, the other changes settings and watches the list and templates follow.
class TCompletionInMainViewModel : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        TBrowserTest::SetUp();
        CompletionProposal::RegisterServices();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        // The model receives pointers to FSettings and FScheduler, so it must not outlive them;
        // TearDown destroys it before the base class tears down.
        FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
    }
    void TearDown() override
    {
        // The model goes first, while the completion services it was made with are still
        // registered.
        FModel.reset();
        CompletionProposal::DoneServices();
        TBrowserTest::TearDown();
    }

    std::unique_ptr<TTessalyMainViewModel> FModel;
};

// Flattens each item to its category and the text it would insert, quoting included, such as
// "table [order]". The order of the items is kept, so the comparisons check sorting too.
QStringList Names(const TCompletionItems &AItems)
{
    QStringList names;
    for (const TCompletionItem &item : AItems) {
        names.append(item.Category + u' ' + item.Insert);
    }
    return names;
}

} // namespace

TEST_F(TCompletionInMainViewModel, NamesComeFromTheCurrentDatabase)
{
    const QString aux =
        MakeFile(QStringLiteral("aux.db"), QStringLiteral("create table moons (planet_id, [moon name]);"));
    const QString shop =
        MakeFile(QStringLiteral("shop.db"), QStringLiteral("create table [order] (id, [select]);"
                                                           "create view totals as select count(*) as n from [order];"));
    TDLSQLiteMetadata *metadata = FModel->OpenDatabaseFile(shop, QStringLiteral("shop"), {}, false);
    ASSERT_NE(metadata, nullptr);
    FModel->SetCurrentMetadata(metadata);
    // Attached after the metadata became current, so the expected lists also show that a later
    // attachment is picked up.
    metadata->Database()->Attach(aux, QStringLiteral("aux"), {});

    TCompletionProposal *list = GetCompletionProposal();
    // A view is listed under the category "table", and a table of the attached database carries
    // its prefix, as in aux.moons.
    EXPECT_EQ(Names(list->Fill(QStringLiteral("SELECT * FROM "), QString(), QString())),
              (QStringList{"database aux", "database main", "table [order]", "table aux.moons", "table totals"}));
    // The alias m is declared after the caret, so it can be resolved only from the second
    // argument. Fields are not in table order: planet_id is declared first but comes second. Only
    // the leading items are compared, because other suggestions may follow the fields.
    EXPECT_EQ(Names(list->Fill(QStringLiteral("SELECT m."), QStringLiteral(" FROM aux.moons m"), QString()).mid(0, 2)),
              (QStringList{"field [moon name]", "field planet_id"}));
    // Here id precedes [select], so the quoting bracket does not decide the order of fields.
    EXPECT_EQ(Names(list->Fill(QStringLiteral("SELECT o."), QStringLiteral(" FROM [order] o"), QString()).mid(0, 2)),
              (QStringList{"field id", "field [select]"}));
    // A WITH table's columns are the ones SQLite gives its query.
    EXPECT_EQ(Names(list->Fill(QStringLiteral("WITH c AS (SELECT n + 1 AS more FROM totals) SELECT c."),
                               QStringLiteral(" FROM c"), QString())
                        .mid(0, 1)),
              QStringList{"field more"});

    // Without a current database there are no names, and no error.
    FModel->SetCurrentMetadata(nullptr);
    EXPECT_EQ(Names(list->Fill(QStringLiteral("SELECT * FROM "), QString(), QString())), QStringList());
}

TEST_F(TCompletionInMainViewModel, TheSettingsSwitchTheListAndTheTemplates)
{
    TCompletionProposal *list = GetCompletionProposal();
    TAutoComplete *templates = GetAutoComplete();
    EXPECT_TRUE(list->Enabled());
    EXPECT_TRUE(list->AutoInvoke());
    EXPECT_EQ(list->TimerInterval(), FSettings.CodeCompletionDelay());
    EXPECT_EQ(templates->Text(), FSettings.CodeTemplates());

    // Switching the pause off left the list switched off as well, and back on
    // switched it on whatever CodeCompletionEnabled said.
    FSettings.SetCodeCompletionAutoInvoke(false);
    EXPECT_FALSE(list->AutoInvoke());
    EXPECT_TRUE(list->Enabled());
    FSettings.SetCodeCompletionEnabled(false);
    FSettings.SetCodeCompletionAutoInvoke(true);
    EXPECT_TRUE(list->AutoInvoke());
    EXPECT_FALSE(list->Enabled());
    FSettings.SetCodeCompletionDelay(250);
    EXPECT_EQ(list->TimerInterval(), 250);

    FSettings.SetCodeTemplateEnabled(false);
    EXPECT_TRUE(templates->Templates().isEmpty());
    FSettings.SetCodeTemplates(QStringLiteral("[zz | Mine]\r\nSELECT |;"));
    // New template text set while templates are off stays hidden; switching them on below brings
    // it in without setting it again.
    EXPECT_TRUE(templates->Templates().isEmpty());
    FSettings.SetCodeTemplateEnabled(true);
    // One template means that the new text replaced the earlier set instead of adding to it.
    ASSERT_EQ(templates->Templates().size(), 1);
    // The shortcut is the part of the heading before the bar, without the blank: "[zz | Mine]"
    // gives "zz".
    EXPECT_EQ(templates->Templates().first().Shortcut, QStringLiteral("zz"));
}
