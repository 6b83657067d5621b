// SPDX-License-Identifier: GPL-3.0-or-later
// The record navigator of data views: fourteen buttons over a data source
// (move, insert, append, delete, edit, post, cancel, refresh, bookmark).
// OnButtonClick hears every click first and may stop the button's own
// action; a delete is confirmed before it deletes. Owned by its parent widget; main thread.
#pragma once

#include "dataset/DataSet.h"
#include "ui/binding/EventProperties.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QToolButton;

// procedure (Sender; ADefaultIndex; var Continue): a navigator button was pressed.
class TNavigatorButtonClickEvent : public TEvent<QObject *, int, bool &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TNavigatorButtonClickEvent";
};
Q_DECLARE_METATYPE(TNavigatorButtonClickEvent)

namespace NavigatorButtons {
Q_NAMESPACE

// The buttons by their index. nbBookmark remembers the current record and,
// pressed again, goes back to it.
enum class TNavigatorButton {
    nbFirst,
    nbPriorPage,
    nbPrior,
    nbNext,
    nbNextPage,
    nbLast,
    nbInsert,
    nbAppend,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbBookmark
};
Q_ENUM_NS(TNavigatorButton)

} // namespace NavigatorButtons

using NavigatorButtons::TNavigatorButton;

class TKorrinDBNavigator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TNavigatorButtonClickEvent OnButtonClick READ OnButtonClick WRITE SetOnButtonClick)
    Q_PROPERTY(int ButtonCount READ ButtonCount)
public:
    static constexpr int Count = 14;
    // Records a page button moves.
    static constexpr int PageSize = 10;

    explicit TKorrinDBNavigator(QWidget *AParent = nullptr);
    ~TKorrinDBNavigator() override;

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *AValue);
    TNavigatorButtonClickEvent OnButtonClick() const { return FOnButtonClick; }
    void SetOnButtonClick(const TNavigatorButtonClickEvent &AValue) { FOnButtonClick = AValue; }
    int ButtonCount() const { return Count; }

    QToolButton *Button(TNavigatorButton AButton) const { return FButtons[static_cast<int>(AButton)]; }
    // Presses a button: OnButtonClick, then the default action unless stopped.
    void ClickButton(int AIndex);
    // Enables the buttons the dataset's state allows.
    void UpdateButtons();
    // Asked before the delete button deletes the current record; the default asks the user.
    std::function<bool()> OnConfirmDelete;

private:
    void DefaultAction(TNavigatorButton AButton);

    class TNavigatorDataLink;
    std::unique_ptr<TNavigatorDataLink> FDataLink;
    std::array<QToolButton *, Count> FButtons{};
    TNavigatorButtonClickEvent FOnButtonClick;
    TBookmark FBookmark;
};
