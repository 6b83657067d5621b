// SPDX-License-Identifier: GPL-3.0-or-later
// The DDL tab's view and its factory: a read-only SQL editor over the tab
// model's text and the "Format SQL" switch, remembered under the key-value
// setting "FormatSQL". The factory builds the view into the main window's tab
// sheet and binds it to the model by name.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"

#include <QFont>
#include <QWidget>

class THighlighterLexer;
class TKorrinSynMemo;
class TKorrinToggleSwitch;

// Owned by its tab sheet; main thread.
class TTessalyDDLView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ShowFormatted READ ShowFormatted WRITE SetShowFormatted)
    Q_PROPERTY(TKorrinNotifyEvent OnFormatSQLChange READ OnFormatSQLChange WRITE SetOnFormatSQLChange)
    Q_PROPERTY(QFont EditorFont READ EditorFont WRITE SetEditorFont)
public:
    static constexpr const char *FormatSQLKey = "FormatSQL";

    explicit TTessalyDDLView(QWidget *AParent = nullptr);
    ~TTessalyDDLView() override;

    QString Text() const;
    void SetText(const QString &AValue);
    bool ShowFormatted() const;
    void SetShowFormatted(bool AValue);
    TKorrinNotifyEvent OnFormatSQLChange() const { return FOnFormatSQLChange; }
    void SetOnFormatSQLChange(const TKorrinNotifyEvent &AValue) { FOnFormatSQLChange = AValue; }

    // The editor's and its highlighter's font.
    QFont EditorFont() const;
    void SetEditorFont(const QFont &AValue);
    // Puts the current editor theme's colours on the highlighter again.
    Q_INVOKABLE void HighlightersChange(QObject *ASender);

    TKorrinSynMemo *SynMemo() const { return FSynMemo; }
    TKorrinToggleSwitch *FormatSwitch() const { return FFormatSwitch; }

private:
    void FormatSwitchClicked();

    TKorrinSynMemo *FSynMemo = nullptr;
    THighlighterLexer *FLexer = nullptr;
    TKorrinToggleSwitch *FFormatSwitch = nullptr;
    TKorrinNotifyEvent FOnFormatSQLChange;
};

class TTessalyDDLViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
    // The tab may be brought to the front while the window is busy.
    void PrepareViewContainer(TViewModel *AViewModel, QObject *AView) const override;
};
