// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.DBNavigator.h"

#include "ui/controls/ControlEvents.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {

// Builds a row of tool buttons and turns their clicks into moves and edits of the linked dataset.
// A click goes through ClickButton, which asks OnButtonClick first, and then to DefaultAction. The
// data link reports changes of the dataset back to UpdateButtons, which recomputes the enabling of
// the whole row from the dataset's current state. Button positions, the Looks table and
// TNavigatorButton share one numbering, so they must change together.
struct TButtonLook {
    const char *Glyph;
    const char *Hint;
};

// Indexed by TNavigatorButton, so the order here must follow the enum. The glyphs are read as
// UTF-8 because two of them lie outside ASCII.
constexpr TButtonLook Looks[TKorrinDBNavigator::Count] = {
    {"|<", "First record"}, {"<<", "Prior page"},  {"<", "Prior record"},   {">", "Next record"},
    {">>", "Next page"},    {">|", "Last record"}, {"+", "Insert record"},  {"+|", "Append record"},
    {"-", "Delete record"}, {"^", "Edit record"},  {"\u2713", "Post edit"}, {"x", "Cancel edit"},
    {"\u27f3", "Refresh"},  {"*", "Bookmark"},
};

} // namespace

// Follows the dataset's state and records to keep the buttons' enabling right.
class TKorrinDBNavigator::TNavigatorDataLink : public TDataLink {
public:
    explicit TNavigatorDataLink(TKorrinDBNavigator *ANavigator) : FNavigator(ANavigator) {}

protected:
    void ActiveChanged() override { FNavigator->UpdateButtons(); }
    void DataSetChanged() override { FNavigator->UpdateButtons(); }
    void EditingChanged() override { FNavigator->UpdateButtons(); }
    void StateChanged() override { FNavigator->UpdateButtons(); }

private:
    // Not owned: the navigator owns this link and so outlives it.
    TKorrinDBNavigator *FNavigator;
};

TKorrinDBNavigator::TKorrinDBNavigator(QWidget *AParent)
    : QWidget(AParent), FDataLink(std::make_unique<TNavigatorDataLink>(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < Count; ++i) {
        auto *button = new QToolButton(this);
        button->setText(QString::fromUtf8(Looks[i].Glyph));
        button->setToolTip(QString::fromLatin1(Looks[i].Hint));
        button->setAutoRaise(true);
        // The index is captured by value, since i changes with each turn of the loop.
        connect(button, &QToolButton::clicked, this, [this, i] { ClickButton(i); });
        layout->addWidget(button);
        FButtons[i] = button;
    }
    layout->addStretch();
    // Needs the whole FButtons array filled, as it touches each button; without an active dataset
    // they all end up disabled.
    UpdateButtons();
    // Public and replaceable, so that a caller can put another question, or none, in place of the
    // message box.
    OnConfirmDelete = [] {
        return MessageDlg(QStringLiteral("Delete record?"), TMsgDlgType::mtConfirmation,
                          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
    };
}

// Defaulted here because destroying the unique_ptr needs the complete TNavigatorDataLink, which
// the header only declares.
TKorrinDBNavigator::~TKorrinDBNavigator() = default;

TDataSource *TKorrinDBNavigator::DataSource() const
{
    return FDataLink->DataSource();
}

void TKorrinDBNavigator::SetDataSource(TDataSource *AValue)
{
    FDataLink->SetDataSource(AValue);
    UpdateButtons();
}

void TKorrinDBNavigator::ClickButton(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count) {
        return;
    }
    ControlEvents::Guarded(this, "OnButtonClick", [this, AIndex] {
        // Handed to the handler by reference; the default action runs unless the handler sets it
        // to false.
        bool proceed = true;
        FOnButtonClick(this, AIndex, proceed);
        if (proceed) {
            DefaultAction(static_cast<TNavigatorButton>(AIndex));
        }
    });
}

void TKorrinDBNavigator::DefaultAction(TNavigatorButton AButton)
{
    TDataSet *dataSet = FDataLink->DataSet();
    // Only an active dataset is required here; the finer conditions, such as not being at the end,
    // are expressed by the enabling in UpdateButtons.
    if (dataSet == nullptr || !dataSet->Active()) {
        return;
    }
    switch (AButton) {
    case TNavigatorButton::nbFirst:
        dataSet->First();
        break;
    case TNavigatorButton::nbPriorPage:
        dataSet->MoveBy(-PageSize);
        break;
    case TNavigatorButton::nbPrior:
        dataSet->Prior();
        break;
    case TNavigatorButton::nbNext:
        dataSet->Next();
        break;
    case TNavigatorButton::nbNextPage:
        dataSet->MoveBy(PageSize);
        break;
    case TNavigatorButton::nbLast:
        dataSet->Last();
        break;
    case TNavigatorButton::nbInsert:
        dataSet->Insert();
        break;
    case TNavigatorButton::nbAppend:
        dataSet->Append();
        break;
    case TNavigatorButton::nbDelete:
        // An empty OnConfirmDelete deletes without asking. A refusal returns at once, as nothing
        // has changed that the buttons should show.
        if (OnConfirmDelete && !OnConfirmDelete()) {
            return;
        }
        dataSet->Delete();
        break;
    case TNavigatorButton::nbEdit:
        dataSet->Edit();
        break;
    case TNavigatorButton::nbPost:
        dataSet->Post();
        break;
    case TNavigatorButton::nbCancel:
        dataSet->Cancel();
        break;
    case TNavigatorButton::nbRefresh:
        dataSet->Refresh();
        break;
    case TNavigatorButton::nbBookmark:
        if (FBookmark.isEmpty()) {
            FBookmark = dataSet->GetBookmark();
        } else {
            // Emptied before the jump, so the next press stores a new bookmark even when this one
            // is no longer valid. Press at record 5, move to 9, press again: back at 5 with
            // nothing stored.
            const TBookmark target = std::exchange(FBookmark, TBookmark());
            if (dataSet->BookmarkValid(target)) {
                dataSet->GotoBookmark(target);
            }
        }
        break;
    }
    UpdateButtons();
}

void TKorrinDBNavigator::UpdateButtons()
{
    TDataSet *dataSet = FDataLink->DataSet();
    // Each later test starts from this flag, which keeps a null or closed dataset from being asked
    // for its state.
    const bool active = dataSet != nullptr && dataSet->Active();
    const bool browsing = active && dataSet->State() == TDataSetState::dsBrowse;
    const bool editing =
        active && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
    const bool canModify = active && dataSet->CanModify();
    // Being at the beginning and at the end at once is taken as having no records, so there is
    // nothing to delete, edit or bookmark.
    const bool empty = active && dataSet->Bof() && dataSet->Eof();
    const auto set = [this](TNavigatorButton AButton, bool AEnabled) { Button(AButton)->setEnabled(AEnabled); };
    set(TNavigatorButton::nbFirst, active && !dataSet->Bof());
    set(TNavigatorButton::nbPriorPage, active && !dataSet->Bof());
    set(TNavigatorButton::nbPrior, active && !dataSet->Bof());
    set(TNavigatorButton::nbNext, active && !dataSet->Eof());
    set(TNavigatorButton::nbNextPage, active && !dataSet->Eof());
    set(TNavigatorButton::nbLast, active && !dataSet->Eof());
    set(TNavigatorButton::nbInsert, canModify);
    set(TNavigatorButton::nbAppend, canModify);
    set(TNavigatorButton::nbDelete, canModify && !empty);
    set(TNavigatorButton::nbEdit, canModify && browsing && !empty);
    set(TNavigatorButton::nbPost, canModify && editing);
    set(TNavigatorButton::nbCancel, canModify && editing);
    set(TNavigatorButton::nbRefresh, browsing);
    set(TNavigatorButton::nbBookmark, browsing && !empty);
}
