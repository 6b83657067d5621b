// SPDX-License-Identifier: GPL-3.0-or-later
// The find targets of the program's text controls: the code and text editors
// search through the editor search and its dialogs; a rich-text edit
// through a find dialog of its own, forwards or backwards from its
// selection. InitFindTargets registers them and makes the process-wide
// editor search (the find dialog comes on first use); DoneFindTargets frees
// them. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.CheckBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.SynMemo.DX.h"
#include "ui/find/Tessaly.FindTarget.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>
#include <QTextEdit>

// The find dialog of rich-text edits: stays open while the user searches.
class TFindDialog : public TViewForm {
    Q_OBJECT
public:
    explicit TFindDialog(QWidget *AOwner = nullptr);

    QString FindText() const { return FFindText->Text(); }
    void SetFindText(const QString &AValue) { FFindText->SetText(AValue); }
    bool MatchCase() const { return FMatchCase->isChecked(); }
    bool WholeWord() const { return FWholeWord->isChecked(); }
    bool Down() const { return FDown->isChecked(); }
    // The control the dialog searches.
    QTextEdit *Edit() const { return FEdit; }
    void SetEdit(QTextEdit *AValue) { FEdit = AValue; }

    QPointer<TKorrinEdit> FFindText;
    QPointer<TKorrinCheckBox> FMatchCase;
    QPointer<TKorrinCheckBox> FWholeWord;
    QPointer<TKorrinRadioButton> FUp;
    QPointer<TKorrinRadioButton> FDown;
    QPointer<TKorrinButton> FFindNext;

signals:
    void Find();

private:
    QPointer<QTextEdit> FEdit;
};

// Runs the find dialog's searches.
class TFindDialogHandler : public QObject {
    Q_OBJECT
public:
    explicit TFindDialogHandler(TFindDialog *ADialog);
    // Searches the dialog's edit; false (and "Text not found") without a match.
    bool Find();

private:
    QPointer<TFindDialog> FDialog;
};

class TSynMemoFindTarget : public IFindTarget {
public:
    explicit TSynMemoFindTarget(TSynMemoDX *AMemo) : FMemo(AMemo) {}
    bool SearchesBeforeData() override { return true; }
    bool CanFind() override { return true; }
    bool CanFindNext() override;
    bool CanFindPrev() override { return CanFindNext(); }
    bool CanReplace() override;
    void ShowFind() override;
    void FindNext() override;
    void FindPrev() override;
    void ShowReplace() override;

private:
    QPointer<TSynMemoDX> FMemo;
};

class TcxRichEditFindTarget : public IFindTarget {
public:
    explicit TcxRichEditFindTarget(QTextEdit *AEdit) : FEdit(AEdit) {}
    bool SearchesBeforeData() override { return false; }
    bool CanFind() override { return true; }
    bool CanFindNext() override;
    bool CanFindPrev() override { return false; }
    bool CanReplace() override { return false; }
    void ShowFind() override;
    void FindNext() override;
    void FindPrev() override {}
    void ShowReplace() override {}

private:
    QPointer<QTextEdit> FEdit;
};

void InitFindTargets();
void DoneFindTargets();
// The rich-text edits' find dialog and its handler, made on first use
// while the targets are set up (null otherwise).
TFindDialog *RichEditFindDialog();
TFindDialogHandler *RichEditFindHandler();
