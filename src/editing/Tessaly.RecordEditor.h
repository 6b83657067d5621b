// SPDX-License-Identifier: GPL-3.0-or-later
// The record editor: the current row of a dataset as a vertical form of one
// labelled editor per visible data field, bound to the live dataset through a
// small field-to-widget mapper, with a navigator, buttons that open the BLOB
// editors, and OK and Cancel that post or cancel the row. The shell's Record
// Editor command opens it modally; main thread.
#pragma once

#include "dataset/DataSet.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QGroupBox;
class QScrollArea;
class TField;
class TKorrinButton;
class TKorrinDBNavigator;

// Kinds of editor, chosen by the field's type.
enum class TRecordEditorKind { ekText, ekMemo, ekNumber, ekBoolean, ekDate, ekTime, ekDateTime, ekBlob };

// Moves values between the fields of the current row and their widgets: the
// widgets are filled on every row change, and the ones the user changed are
// written into their fields when the dataset posts (UpdateData). Owned by the
// form; main thread.
class TRecordFieldMapper : public TDataLink {
public:
    struct TEntry {
        QPointer<TField> Field;
        TRecordEditorKind Kind;
        QWidget *Editor;
        bool Modified = false;
    };

    // Raises "Unsupported field type" for a type no editor shows.
    static TRecordEditorKind KindOf(TField &AField);
    void Add(TField *AField, TRecordEditorKind AKind, QWidget *AEditor);
    const std::vector<TEntry> &Entries() const { return FEntries; }
    // The widget's value changed by the user: the row goes into edit state.
    void EditorChanged(QWidget *AEditor);
    // Fills every widget from its field.
    void Load();
    // Writes the changed widgets into their fields.
    void Store();
    std::function<void()> OnRowChanged;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField *AField) override;
    void UpdateData() override { Store(); }
    void EditingChanged() override;

private:
    void LoadEntry(TEntry &AEntry);
    void StoreEntry(TEntry &AEntry);

    std::vector<TEntry> FEntries;
    bool FLoading = false;
    bool FStoring = false;
    bool FEntering = false;
};

class TfrmRecordEditor : public TViewForm {
    Q_OBJECT
public:
    explicit TfrmRecordEditor(QWidget *AOwner = nullptr);
    ~TfrmRecordEditor() override;

    TDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet *AValue) { FDataSet = AValue; }
    // Builds the editors and shows the form modally; raises "Unsupported field type" first.
    int Execute();
    // Builds the editors without showing the form (Execute's first half).
    void Build();

    QGroupBox *RecordGroupBox() const { return FRecordGroupBox; }
    TKorrinDBNavigator *Navigator() const { return FNavigator; }
    TKorrinButton *OKButton() const { return FOKButton; }
    TKorrinButton *CancelButton() const { return FCancelButton; }
    QScrollArea *ScrollArea() const { return FScrollArea; }
    TRecordFieldMapper &Mapper() { return FMapper; }
    // The editor of the field named AName; null when there is none.
    QWidget *EditorOf(const QString &AName) const;
    // Opens the BLOB field AName: "Auto", "Hex Editor", "Image Editor" or "Text Editor".
    void OpenBlob(const QString &AName, const QString &AButton);

    // Which editor "Auto" opens for a value: "Image Editor", "Text Editor" or "Hex Editor".
    static QString AutoEditorFor(TField *AField);

private:
    void OKClick(QObject *ASender);
    void CancelClick(QObject *ASender);
    void RowChanged();
    void EditorChanged(QWidget *AEditor);
    QWidget *CreateEditor(TField *AField, TRecordEditorKind AKind, QWidget *AParent);

    QPointer<TDataSet> FDataSet;
    TDataSource FDataSource;
    TRecordFieldMapper FMapper;
    TKorrinDBNavigator *FNavigator = nullptr;
    QScrollArea *FScrollArea = nullptr;
    QGroupBox *FRecordGroupBox = nullptr;
    TKorrinButton *FOKButton = nullptr;
    TKorrinButton *FCancelButton = nullptr;
};
