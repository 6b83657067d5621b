// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.ViewModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives a list of view models through selection changes made on the list, by an item on itself
// and by taking items out, and checks that the list's Selected and the items' own flags agree
// afterwards. TNoticeLog keeps the sender and property name of each notice it hears. The fixture
// attaches it to the list itself, not to the items, so one change of selection should show up as
// one entry however many flags were switched. Tests that count notices for a single step clear
// Names just before it.
class TNoticeLog : public QObject {
public:
    void Changed(QObject *ASender, const QString &AName)
    {
        Senders.append(ASender);
        Names.append(AName);
    }
    QList<QObject *> Senders;
    QStringList Names;
};

// A list of three view models with an observer of the list's own notices.
class TViewModelListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto *&model : Models) {
            model = new TViewModel;
            List.Add(model);
        }
        // Attached after the three Add calls, so the log starts empty whatever adding announces.
        List.AddObserver(TPropertyChangedEvent(&Log, &TNoticeLog::Changed));
    }

    // Every item's flag agrees with the list's Selected.
    void ExpectConsistent()
    {
        for (TViewModel *item : List) {
            // With nothing selected, Selected() is null and equals no item, so every flag must
            // then be false. The index is streamed in to tell which item failed.
            EXPECT_EQ(item->Selected(), item == List.Selected()) << List.IndexOf(item);
        }
    }

    TViewModelList List;
    TViewModel *Models[3] = {};
    TNoticeLog Log;
};

} // namespace

TEST(TViewModel, TitleNotifiesOnlyADifferentText)
{
    TViewModel model;
    TNoticeLog log;
    model.AddObserver(TPropertyChangedEvent(&log, &TNoticeLog::Changed));
    model.SetTitle(QStringLiteral("Query"));
    model.SetTitle(QStringLiteral("Query"));
    model.SetTitle(QStringLiteral("query"));
    model.SetSelected(true);
    model.SetSelected(true);
    // Five calls give three notices: the first "Query" replaces the empty title, its repeat is
    // silent, "query" differs in letter case and counts, and only the first SetSelected(true)
    // changes the flag.
    EXPECT_EQ(log.Names, (QStringList{"Title", "Title", "Selected"}));
    EXPECT_FALSE(model.IsMainViewModel());
    EXPECT_FALSE(model.IsSplashScreen());
}

TEST_F(TViewModelListTest, SelectingOneDeselectsTheOthersWithOneNotice)
{
    for (int first = 0; first < 3; ++first) {
        for (int second = 0; second < 3; ++second) {
            SCOPED_TRACE(QStringLiteral("%1 then %2").arg(first).arg(second).toStdString());
            List.SetSelected(Models[first]);
            // Selecting the first model may itself notify, depending on what the previous pair
            // left selected, so its notices are dropped before the measured step.
            Log.Names.clear();
            List.SetSelected(Models[second]);
            EXPECT_EQ(List.Selected(), Models[second]);
            ExpectConsistent();
            // Choosing the model already selected must stay silent; going from 0 to 2 switches two
            // flags but is still one notice.
            EXPECT_EQ(Log.Names.size(), first == second ? 0 : 1);
        }
    }
    // The loops clear Names but not Senders, so entry 0 is still the first notice sent. value(0)
    // gives null instead of asserting should the log be empty.
    EXPECT_EQ(Log.Senders.value(0), &List);
}

TEST_F(TViewModelListTest, AViewModelThatSelectsItselfBecomesTheListsSelected)
{
    for (int first = 0; first < 3; ++first) {
        for (int second = 0; second < 3; ++second) {
            SCOPED_TRACE(QStringLiteral("%1 then %2").arg(first).arg(second).toStdString());
            Models[first]->SetSelected(true);
            Log.Names.clear();
            // Only the item is called here, so the list has to learn of the change from the item's
            // notice and clear the flag of the one selected before.
            Models[second]->SetSelected(true);
            EXPECT_EQ(List.Selected(), Models[second]);
            ExpectConsistent();
            EXPECT_EQ(Log.Names.size(), first == second ? 0 : 1);
        }
    }
}

TEST_F(TViewModelListTest, AViewModelThatDeselectsItselfHandsOver)
{
    List.SetSelected(Models[1]);
    Models[1]->SetSelected(false);
    EXPECT_EQ(List.Selected(), nullptr);
    ExpectConsistent();
    // Names was not cleared, so the first entry comes from selecting Models[1] and the second from
    // its deselecting itself.
    EXPECT_EQ(Log.Names, (QStringList{"Selected", "Selected"}));
}

TEST_F(TViewModelListTest, RemovingTheSelectedViewModelLeavesNoneSelected)
{
    List.SetSelected(Models[2]);
    Log.Names.clear();
    List.Remove(Models[0]);
    EXPECT_EQ(List.Selected(), Models[2]);
    EXPECT_TRUE(Log.Names.isEmpty());

    List.Remove(Models[2]);
    EXPECT_EQ(List.Selected(), nullptr);
    EXPECT_EQ(Log.Names, QStringList{QStringLiteral("Selected")});
    ExpectConsistent();

    // Extracted, the view model is handed back no longer selected.
    List.SetSelected(Models[1]);
    // Extract hands ownership to the caller, hence the unique_ptr. Models 0 and 2 were removed
    // above, so the list ends up empty.
    std::unique_ptr<TViewModel> extracted(List.Extract(Models[1]));
    EXPECT_EQ(List.Selected(), nullptr);
    EXPECT_FALSE(extracted->Selected());
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(TViewModelListTest, DeletingAndClearingKeepSelectedInTheList)
{
    List.SetSelected(Models[1]);
    List.Delete(1);
    EXPECT_EQ(List.Selected(), nullptr);
    List.SetSelected(Models[2]);
    List.Clear();
    EXPECT_EQ(List.Selected(), nullptr);
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(TViewModelListTest, AnAddedSelectedViewModelDoesNotTakeOverByItself)
{
    List.SetSelected(Models[0]);
    auto *added = new TViewModel;
    added->SetSelected(true);
    // The flag was set before the list knew the item, so Add has to clear it for the consistency
    // check to hold. That also makes the later SetSelected(true) a real change, which does take
    // over.
    List.Add(added);
    EXPECT_EQ(List.Selected(), Models[0]);
    ExpectConsistent();
    added->SetSelected(true);
    EXPECT_EQ(List.Selected(), added);
    ExpectConsistent();
}

// While the list sets the flags, a view model that selects its neighbour when
// it loses the selection must not take the selection from the one chosen.
TEST_F(TViewModelListTest, SelectionsMadeWhileTheFlagsAreSetDoNotWin)
{
    struct THandOver : QObject {
        TViewModel *From = nullptr;
        TViewModel *To = nullptr;
        void Changed(QObject *, const QString &AName)
        {
            // The notice carries no value, so the flag is read back; without that test the
            // handover would also run when From gains the selection.
            if (AName == QLatin1String("Selected") && !From->Selected()) {
                To->SetSelected(true);
            }
        }
    } handOver;
    handOver.From = Models[0];
    handOver.To = Models[1];
    List.SetSelected(Models[0]);
    Models[0]->AddObserver(TPropertyChangedEvent(&handOver, &THandOver::Changed));
    Log.Names.clear();
    // Clearing the flag of Models[0] makes handOver select Models[1] in the middle of the switch
    // to Models[2]. The end result must still be Models[2], with one notice.
    List.SetSelected(Models[2]);
    EXPECT_EQ(List.Selected(), Models[2]);
    ExpectConsistent();
    EXPECT_EQ(Log.Names, QStringList{QStringLiteral("Selected")});
}

TEST_F(TViewModelListTest, ASelectedNoticeInAnotherLetterCaseCounts)
{
    // Announces its own changes in lower case.
    class TLowerCaseViewModel : public TViewModel {
    public:
        using TNotifyPropertyChanged::NotifyPropertyChanged;
        void NotifyPropertyChanged(const QString &AName) override
        {
            // The list hears "selected" instead of "Selected" and must still follow the item.
            TViewModel::NotifyPropertyChanged(AName.toLower());
        }
    };
    auto *lower = new TLowerCaseViewModel;
    List.Add(lower);
    List.SetSelected(Models[0]);
    lower->SetSelected(true);
    EXPECT_EQ(List.Selected(), lower);
    ExpectConsistent();
}

TEST_F(TViewModelListTest, ItemNoticesReachTheCollectionObserversNotTheListsOwn)
{
    struct TCollectionLog : QObject {
        void Notice(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
        {
            if (AAction == TKorrinCollectionNotification::vnModified) {
                Items.append(AItem);
            }
        }
        QList<QObject *> Items;
    } collection;
    // The qualified name picks the base list's AddObserver, which takes collection notices; the
    // fixture's log is registered for property notices instead.
    List.TKorrinObjectListBase::AddObserver(TKorrinCollectionNotifyEvent(&collection, &TCollectionLog::Notice));
    Models[1]->SetTitle(QStringLiteral("Tab"));
    EXPECT_EQ(collection.Items, QList<QObject *>{Models[1]});
    EXPECT_TRUE(Log.Names.isEmpty());
}
