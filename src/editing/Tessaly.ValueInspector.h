// SPDX-License-Identifier: GPL-3.0-or-later
// The value inspector: one cell of a grid explained the way SQLite sees it
// (declared type, affinity or STRICT type, the stored class and exact value, a
// number read as dates, JSONB decoded) and, where the row can be found again,
// the value rewritten by a storage class of the user's choice with its own
// UPDATE. A controller that reads, decides and writes, and a thin modal form
// over it; the shell's cell commands open it. Main thread.
#pragma once

#include "editing/CutLines.h"
#include "editing/Korrin.RichEdit.h"
#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "dataset/DataParams.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QsciScintilla;
class TDLSQLiteDatabase;
class TField;
class TKorrinButton;
class TKorrinComboBox;
class TKorrinToggleSwitch;

namespace ValueInspector {

// Readers of the stored value behind a field of an SQL dataset; NULL, empty or
// 0 for any other field.
TSQLiteStorageClass FieldStorageClass(TField *AField);
// Integers in decimal, doubles in their exact shortest form with ".".
QString FieldActualText(TField *AField);
double FieldActualFloat(TField *AField);
QByteArray FieldRawBytes(TField *AField);
QString FieldDeclaredType(TField *AField);
bool FieldIsSuspicious(TField *AField);

} // namespace ValueInspector

// Reads one cell when made; answers what the form shows and writes the value
// back. Owned by the caller for one inspection; main thread.
class TValueInspectorController {
public:
    TValueInspectorController(TField *AField, TDLSQLiteDatabase *ADatabase);

    QString Caption() const;
    TField *Field() const { return FField; }
    bool CanWrite() const { return FCanWrite; }
    const QString &WhyReadOnly() const { return FWhyReadOnly; }
    bool Strict() const { return FStrict; }
    TSQLiteStorageClass Storage() const { return FStorage; }
    const QString &OriginalText() const { return FOriginalText; }
    const QString &JsonText() const { return FJsonText; }
    const QString &TableName() const { return FTableName; }
    const QString &KeyShown() const { return FKeyShown; }

    // The report's lines joined with CR LF; AClipWidth: characters of one report line (0: not measured).
    QString BuildReport(const QString &AMessage = {}, int AClipWidth = 0) const;
    // What the memo's text stands for (see the .cpp).
    QString EditedText(const QString &AMemoText) const;
    // Refills the offered options for the memo's text; answers the index to select,
    // the option whose stored class was selected before (ASelected: -1 for none).
    int RefreshOptions(const QString &AMemoText, int ASelected);
    const TSQLiteStorageOptions &Options() const { return FOptions; }
    QString StorageLabel() const;
    bool StorageBoxEnabled() const { return FCanWrite && FOptions.size() >= 2; }
    // The stored class of the option chosen when the value was loaded.
    TSQLiteStorageClass LoadedStored() const { return FLoadedStored; }
    void SetLoadedStored(TSQLiteStorageClass AValue) { FLoadedStored = AValue; }
    bool ApplyEnabled(const QString &AMemoText, int ASelected) const;

    // The refusal of a text that cannot be read as the option's bound class; empty when it can.
    QString Refusal(const QString &AMemoText, int ASelected) const;
    QString UpdateSQL() const;
    QString Confirmation(const QString &AMemoText, int ASelected) const;
    // Runs the UPDATE and re-reads the row (the whole dataset where the row cannot be).
    void Apply(const QString &AMemoText, int ASelected);

private:
    void FindRowKey();
    void LoadJson();

    QPointer<TField> FField;
    TDLSQLiteDatabase *FDatabase = nullptr;
    QString FTableName;
    QString FKeyWhere;
    QString FKeyShown;
    TParams FKeyParams;
    QString FColumnName;
    bool FHasKey = false;
    bool FCanWrite = false;
    QString FWhyReadOnly;
    bool FStrict = false;
    TSQLiteStorageClass FStorage = TSQLiteStorageClass::scNull;
    QString FOriginalText;
    QString FLineBreak;
    QString FOriginalAsEdited;
    TSQLiteStorageClass FLoadedStored = TSQLiteStorageClass::scNull;
    TSQLiteStorageOptions FOptions;
    QString FJsonText;
    bool FCapped = false;
};

// The value's text area: its copies take the value's bytes, and a long line
// pasted or dropped into it is shown cut.
using TInspectorMemo = TCutLineEditor<TKorrinRichEdit>;

// A value with a line longer than TCutLines::Limit() shows read-only, its long
// lines cut into display lines; its storage class can still be changed.
class TfrmValueInspector : public TViewForm {
    Q_OBJECT
public:
    TfrmValueInspector(QWidget *AOwner, TValueInspectorController &AController);

    // Inspects AField of ADatabase modally; nothing for the row-number column.
    static void Inspect(TField *AField, TDLSQLiteDatabase *ADatabase);

    QPlainTextEdit *Report() const { return FReport; }
    TKorrinRichEdit *ValueMemo() const { return FValueMemo; }
    TKorrinComboBox *StorageCombo() const { return FStorageCombo; }
    QLabel *StorageLabel() const { return FStorageLabel; }
    TKorrinButton *ApplyButton() const { return FApplyButton; }
    TKorrinButton *CloseButton() const { return FCloseButton; }
    TKorrinToggleSwitch *WordWrapSwitch() const { return FWordWrap; }
    QWidget *JsonPanel() const { return FJsonPanel; }
    QsciScintilla *JsonMemo() const { return FJsonMemo; }
    // The Apply button's work: refuse, confirm, write, close.
    void ApplyClick(QObject *ASender);

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void BuildControls();
    void BuildReport();
    void MemoChanged(QObject *ASender);
    // Shows AText in the value's area, cut (and read-only) when a line is too long.
    void ShowMemoText(const QString &AText);
    // The value's text as shown (a cut view's value, never its display lines).
    QString MemoText() const;
    void StorageChanged();
    void UpdateApply();
    void WordWrapChanged(QObject *ASender);
    void SaveSplitters();
    int SelectedOption() const;
    int ClipWidth() const;

    TValueInspectorController &FController;
    QPlainTextEdit *FReport = nullptr;
    TKorrinButton *FApplyButton = nullptr;
    TKorrinButton *FCloseButton = nullptr;
    QSplitter *FSplitter = nullptr;
    QSplitter *FJsonSplitter = nullptr;
    QLabel *FStorageLabel = nullptr;
    TKorrinComboBox *FStorageCombo = nullptr;
    TKorrinToggleSwitch *FWordWrap = nullptr;
    TInspectorMemo *FValueMemo = nullptr;
    TCutLines FCut;
    QWidget *FJsonPanel = nullptr;
    QsciScintilla *FJsonMemo = nullptr;
    bool FFilling = false;
    bool FRestoring = false;
    bool FInitialized = false;
};
