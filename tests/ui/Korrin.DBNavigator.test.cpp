// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.DBNavigator.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "dataset/DataSetFields.h"

#include "MessageAnswers.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Five rows of one column behind a navigator.
class TKorrinDBNavigatorTest : public ::testing::Test {
protected:
    // Each test starts on row 1 of five rows with IDs 1 to 5. The field is added before Open, and
    // First undoes the move to the last row that the appends leave behind, so the navigator is
    // attached to a dataset already at its start.
    void SetUp() override
    {
        FId = AddField<TLargeintField>(FData, QStringLiteral("ID"));
        FData.Open();
        for (int id = 1; id <= 5; ++id) {
            FData.Append();
            FId->SetAsLargeInt(id);
            FData.Post();
        }
        FData.First();
        FSource.SetDataSet(&FData);
        FNavigator.SetDataSource(&FSource);
        // Replaces the default question with a counter and a preset answer, so a delete opens no
        // dialog until a test puts the default back.
        FNavigator.OnConfirmDelete = [this] {
            ++FAsked;
            return FAgree;
        };
    }

    qint64 Current() { return FId->AsLargeInt(); }

    // Members are destroyed in reverse order, so the navigator goes before the source it points
    // to, and the source before the dataset.
    TDLMemDataSet FData;
    TLargeintField *FId = nullptr;
    TDataSource FSource;
    TKorrinDBNavigator FNavigator;
    int FAsked = 0;
    bool FAgree = true;
};

// Answers Continue per button: the delete button is refused.
class TRefusesDelete : public QObject {
public:
    // The answer goes back through AContinue: false for the delete button, true for other indexes.
    // Both arguments are recorded either way, so a refused click is still listed.
    void ButtonClick(QObject *ASender, int AIndex, bool &AContinue)
    {
        Senders.append(ASender);
        Indexes.append(AIndex);
        AContinue = AIndex != static_cast<int>(TNavigatorButton::nbDelete);
    }
    QList<QObject *> Senders;
    QList<int> Indexes;
};

} // namespace

TEST_F(TKorrinDBNavigatorTest, ButtonsMoveAndEditTheDataSet)
{
    EXPECT_EQ(FNavigator.ButtonCount(), 14);
    EXPECT_FALSE(FNavigator.Button(TNavigatorButton::nbPrior)->isEnabled()) << "at the first row";
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbNext));
    EXPECT_EQ(Current(), 2);
    EXPECT_TRUE(FNavigator.Button(TNavigatorButton::nbPrior)->isEnabled());
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbLast));
    EXPECT_EQ(Current(), 5);
    EXPECT_FALSE(FNavigator.Button(TNavigatorButton::nbNext)->isEnabled());
    // The same button does two jobs: the first press remembers row 5, and the press after the move
    // to row 1 jumps back to it.
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbBookmark));
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbFirst));
    EXPECT_EQ(Current(), 1);
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbBookmark));
    EXPECT_EQ(Current(), 5) << "the bookmark brings the remembered row back";

    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbAppend));
    EXPECT_EQ(FData.State(), TDataSetState::dsInsert);
    EXPECT_TRUE(FNavigator.Button(TNavigatorButton::nbPost)->isEnabled());
    FId->SetAsLargeInt(6);
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbPost));
    EXPECT_EQ(FData.RecordCount(), 6);
    EXPECT_FALSE(FNavigator.Button(TNavigatorButton::nbPost)->isEnabled());
}

TEST_F(TKorrinDBNavigatorTest, AHandlerThatStopsTheDeleteKeepsTheRow)
{
    TRefusesDelete handler;
    FNavigator.SetOnButtonClick(TNavigatorButtonClickEvent(&handler, &TRefusesDelete::ButtonClick));
    // Here click() goes through the real button, which Qt ignores while the button is disabled.
    // FAgree is true, so only the handler can keep the row.
    FNavigator.Button(TNavigatorButton::nbDelete)->click();
    EXPECT_EQ(FData.RecordCount(), 5);
    FNavigator.Button(TNavigatorButton::nbNext)->click();
    EXPECT_EQ(Current(), 2) << "other buttons go on";
    // 8 is the index of the delete button and 3 that of the next button, in click order.
    EXPECT_EQ(handler.Indexes, (QList<int>{8, 3}));
    EXPECT_EQ(handler.Senders, (QList<QObject *>{&FNavigator, &FNavigator}));

    // An empty event takes the handler away, so the same delete now goes through and five rows
    // become four.
    FNavigator.SetOnButtonClick(TNavigatorButtonClickEvent());
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbDelete));
    EXPECT_EQ(FData.RecordCount(), 4);
}

// The navigator's delete went ahead without asking, where the grid's asks.
TEST_F(TKorrinDBNavigatorTest, DeleteAsksFirst)
{
    FAgree = false;
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbDelete));
    EXPECT_EQ(FAsked, 1);
    EXPECT_EQ(FData.RecordCount(), 5);
    FAgree = true;
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbDelete));
    EXPECT_EQ(FData.RecordCount(), 4);

    // Unless told otherwise, the user answers in the message dialog.
    FNavigator.OnConfirmDelete = TKorrinDBNavigator().OnConfirmDelete;
    QString asked;
    // Has to come before the click, because the question has already been answered by the time
    // ClickButton returns and asked is checked.
    MessageAnswers::AnswerNext(Qt::Key_Escape, asked);
    FNavigator.ClickButton(static_cast<int>(TNavigatorButton::nbDelete));
    EXPECT_EQ(asked, QStringLiteral("Delete record?"));
    EXPECT_EQ(FData.RecordCount(), 4) << "No keeps the record";
}
