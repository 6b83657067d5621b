// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON editor: a modal form for a cell that holds JSON as text or as
// JSONB in a BLOB. It shows the JSON highlighted with line numbers, formats
// it, loads and saves it from and to files, tells (a moment after typing
// stops, for a large document from a worker thread) whether the connection's
// library calls it valid JSON, and writes it back in the storage it came in.
// The controller decides the storage, reads, checks and writes; the form only
// shows it. Main thread, but for that worker's check.
#pragma once

#include "editing/CutLines.h"
#include "editing/Korrin.StatusBar.h"
#include "editing/Korrin.UI.DragDrop.h"

#include "dataset/Fields.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <Qsci/qscilexerjson.h>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTimer>

class TDLSQLiteDatabase;

enum class TJsonFieldStorage { jfText, jfBinary };

// One edit of a field's JSON. JSONB is taken only on a library that has it and
// only for bytes it accepts and decodes; text fields always open. A value left
// as it was is never written, so a short BLOB that merely happens to pass as
// JSONB keeps its bytes.
class TJsonViewController {
public:
    TJsonViewController(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage AStorage);

    // Whether the field holds JSON and how: JSONB, or a JSON object or array as
    // text (a JSON scalar is plain text); a null text field is text, a null BLOB
    // field JSONB where the library has it.
    static bool DetectStorage(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage &AStorage);
    // Whether the editor opens the field: text fields always, others as DetectStorage says.
    static bool CanEdit(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage &AStorage);

    TField *Field() const { return FField; }
    TDLSQLiteDatabase *Database() const { return FDatabase; }
    TJsonFieldStorage Storage() const { return FStorage; }
    QString Caption() const;
    QString FieldName() const;
    bool ReadOnly() const { return FReadOnly; }
    // The JSON as read (JSONB as indented text).
    const QString &Text() const { return FText; }
    // The line ending the value's lines keep when written as text.
    const QString &LineBreak() const { return FLineBreak; }
    // The text as the editor first held it: what "modified" compares with.
    const QString &Source() const { return FSource; }
    void SetSource(const QString &AText) { FSource = AText; }
    bool Modified(const QString &AText) const { return AText != FSource; }
    bool IsValid(const QString &AText) const;

    enum class TCheck { ckUnchanged, ckWritable, ckNotJson, ckNotEncoded };
    // What OK would do with AText: nothing, write it, or refuse it as not
    // JSON or (JSONB) not encodable by the library.
    TCheck Check(const QString &AText);
    // Writes AText as Check allowed it; true when written. The row is not posted.
    bool Apply(const QString &AText);

private:
    QPointer<TField> FField;
    TDLSQLiteDatabase *FDatabase;
    TJsonFieldStorage FStorage;
    QString FText;
    QString FSource;
    QString FLineBreak;
    QByteArray FEncoded;
    bool FReadOnly = true;
    // JSON text the table holds as a BLOB, written back as one.
    bool FBlobText = false;
};

// The JSON editor's text area: its copies take the value's bytes, and a long
// line pasted or dropped into it is shown cut.
using TJsonMemo = TCutLineEditor<TKorrinSynMemo>;

// The text is shown byte for byte (NULs and bytes of no valid UTF-8 too), so
// only what the user types changes. A text with a line longer than
// TCutLines::Limit(), as read or as loaded, formatted, pasted or dropped, is
// shown read-only without colours, its long lines cut into display lines;
// Format (which makes short lines of it), Load and Clear still replace it, and
// OK writes what it shows.
class TfrmJsonView : public TViewForm {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly)
public:
    TfrmJsonView(QWidget *AOwner, TJsonViewController &AController);

    static bool DetectStorage(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage &AStorage)
    {
        return TJsonViewController::DetectStorage(AField, ADatabase, AStorage);
    }
    static bool CanEdit(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage &AStorage)
    {
        return TJsonViewController::CanEdit(AField, ADatabase, AStorage);
    }
    // Edits the field's JSON and writes it back on OK; nothing for no field.
    static void EditJson(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage AStorage);

    // The wait between the last change and the validity check.
    static constexpr int ValidityDelay = 300;
    // Above this many bytes the check runs on a worker thread and the status bar
    // reads "Checking..." until its verdict comes.
    static constexpr long SyncCheckBytes = 256 * 1024;

    bool ReadOnly() const { return FController.ReadOnly(); }
    // Whether the text's long lines are shown cut into display lines (and the text area is read-only).
    bool CutLines() const { return !FCut.Empty(); }
    // The text as OK writes it: the value shown, never its display lines.
    QByteArray CurrentBytes() const;
    QString CurrentText() const;
    TKorrinSynMemo *Memo() const { return FMemo; }
    QsciLexerJSON *Lexer() const { return FLexer; }
    TKorrinStatusBar *StatusBar() const { return FStatusBar; }
    TDragDrop *FileDragDrop() const { return FFileDragDrop; }
    TKorrinButton *Button(const QString &AName) const;
    // Whether a validity check waits for typing to stop.
    bool ValidityPending() const { return FValidityTimer.isActive(); }

    void FormatClick(QObject *Sender);
    void LoadClick(QObject *Sender);
    void SaveClick(QObject *Sender);
    void ClearClick(QObject *Sender);
    void OKClick(QObject *Sender);
    // Every panel now, the validity included.
    void UpdateStatusBar();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BuildControls();
    void ColourLexer();
    // Shows ABytes, cut when a line is too long, with the modified flag AModified.
    void ShowBytes(const QByteArray &ABytes, bool AModified);
    void MemoChanged();
    void FilesDropped(QObject *Sender, const QPoint &APos, const QStringList &AFiles);
    void UpdateModified();
    void UpdateCaret();
    void UpdateValidity();
    void Warn(const QString &AText);

    TJsonViewController &FController;
    QPointer<TJsonMemo> FMemo;
    QPointer<QsciLexerJSON> FLexer;
    QPointer<TKorrinStatusBar> FStatusBar;
    QPointer<TDragDrop> FFileDragDrop;
    QTimer FCursorTimer;
    QTimer FValidityTimer;
    // The number of the last validity check: only its verdict is shown.
    quint64 FCheck = 0;
    QByteArray FCheckText;
    bool FChangePending = false;
    bool FSettingText = false;
    bool FInitialized = false;
    TCutLines FCut;
    // The text was replaced whole (Load, Format, Clear, a long paste): modified whatever the control says.
    bool FReplaced = false;
};
