// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor: a modal form that shows a long text, a cell's text value
// for editing or any text read-only, loads and saves it from and to files,
// takes a file dropped on it, wraps words on demand, opens web and mail links
// and shows whether the text was modified, the caret, the field and the size.
// The controller does the work that touches data (reading the whole value,
// read-only, "modified", writing back); the form only shows it. Main thread.
#pragma once

#include "editing/CutLines.h"
#include "editing/Korrin.RichEdit.h"
#include "editing/Korrin.StatusBar.h"
#include "editing/Korrin.UI.DragDrop.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "dataset/Fields.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>
#include <QString>

#include <vector>

class QEvent;

// One edit of a field's text, or one text shown read-only. Reads the field's
// whole value as the bytes it is stored in: an SQL dataset's TEXT as its UTF-8
// (bytes of no valid sequence kept as they are), a BLOB as its bytes, a number
// as its digits (a REAL's shortest round-trip text), NULL as nothing; else the
// field's text. Writing back puts the dataset into edit state and stores the
// bytes in the storage class they came in (TEXT for all but a BLOB); the row is
// not posted.
class TMemoViewController {
public:
    explicit TMemoViewController(TField *AField);
    TMemoViewController(const QString &ACaption, const QString &AText);

    TField *Field() const { return FField; }
    const QString &Caption() const { return FCaption; }
    QString FieldName() const;
    bool ReadOnly() const { return FReadOnly; }
    // The value as read, and as text (a byte of no valid UTF-8 in the data layer's kept form).
    const QByteArray &Bytes() const { return FBytes; }
    QString Text() const;
    bool Modified(const QString &AText) const;
    // Writes the text unless the edit is read-only or nothing changed; true when written.
    bool Apply(const QString &AText);
    bool ApplyBytes(const QByteArray &ABytes);

    // Whether word wrap can do without a horizontal scroll bar: fewer than 200
    // characters, or no run of more than 200 without a blank, tab or line break.
    static bool IsWrappableText(QByteArrayView AText);

private:
    QPointer<TField> FField;
    QString FCaption;
    QByteArray FBytes;
    bool FReadOnly = true;
    // The storage class the value was read in (an SQL dataset's), or -1.
    int FStorageClass = -1;
};

// The text editor's text area: its copies take the value's bytes, and a long line
// pasted or dropped into it is shown cut.
using TMemoEdit = TCutLineEditor<TKorrinRichEdit>;

// A text with a line longer than TCutLines::Limit(), as read or as loaded,
// pasted or dropped, is shown read-only with its long lines cut into display
// lines (the control would lay such a line out anew on every key); Load and
// Clear still replace it, and OK writes what it shows.
class TfrmMemoView : public TViewForm {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
public:
    TfrmMemoView(QWidget *AOwner, TMemoViewController &AController);

    // Shows AText read-only under ACaption, modally.
    static void ViewText(const QString &ACaption, const QString &AText);
    // Edits the field's text; nothing for no field. Errors of reading or writing reach the caller.
    static void EditText(TField *AField);

    bool ReadOnly() const { return FController.ReadOnly() || CutLines(); }
    // Whether the text's long lines are shown cut into display lines (and the text area is read-only).
    bool CutLines() const { return !FCut.Empty(); }
    // The text as OK would write it: the value shown, never its display lines.
    QByteArray CurrentBytes() const;
    bool WordWrap() const;
    // Applies the wrap and keeps it in the user-interface settings.
    void SetWordWrap(bool AValue);
    TField *Field() const { return FController.Field(); }

    TKorrinRichEdit *Memo() const { return FMemo; }
    TKorrinStatusBar *StatusBar() const { return FStatusBar; }
    TDragDrop *FileDragDrop() const { return FFileDragDrop; }
    TKorrinButton *Button(const QString &AName) const;
    TKorrinToggleSwitch *WordWrapSwitch() const { return FWordWrap; }

    // Load: a file chosen in the open dialog replaces the text.
    void LoadClick(QObject *Sender);
    // Save: the text goes to a file chosen in the save dialog, in UTF-8, line endings as they are.
    void SaveClick(QObject *Sender);
    void ClearClick(QObject *Sender);
    // The status bar now (it follows changes on the next turn of the event loop).
    void UpdateStatusBar();
    // Whether the text differs from the value as read.
    bool Modified() const;

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BuildControls();
    // Shows ABytes, cut when a line is too long; AAsEdit: as the user's change (Load, Clear, a paste).
    void ShowBytes(const QByteArray &ABytes, bool AAsEdit);
    // A paste or drop that would make a line too long is shown cut instead; true when taken.
    bool TakeLongLine(const QByteArray &ABytes, long AStart, long AEnd);
    void ApplyWrap();
    // A text above 1 MB is shown unwrapped (the user may still wrap it).
    void UnwrapLargeText();
    void MemoChanged(QObject *Sender);
    void WordWrapChanged(QObject *Sender);
    void FilesDropped(QObject *Sender, const QPoint &APos, const QStringList &AFiles);
    void UpdateCaret();

    TMemoViewController &FController;
    QPointer<TMemoEdit> FMemo;
    QPointer<TKorrinStatusBar> FStatusBar;
    QPointer<TKorrinToggleSwitch> FWordWrap;
    QPointer<TDragDrop> FFileDragDrop;
    bool FWrappable = true;
    bool FInitialized = false;
    // The text shown whole in place of the value (a cut view left by Load or Clear).
    bool FReplaced = false;
    TCutLines FCut;
};
