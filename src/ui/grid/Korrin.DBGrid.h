// SPDX-License-Identifier: GPL-3.0-or-later
// TKorrinDBGrid, the data grid with the commands the main window's Copy, Paste
// and Delete actions and the object editor's list grids call: copying the
// selected rows and columns to the clipboard in every row format at once,
// pasting rows from the clipboard into the grid's dataset inside one savepoint
// (through a field mapping the owner may offer), and deleting the selected rows
// inside one savepoint after a confirmation.
#pragma once

#include "ui/grid/Korrin.DBGrid.DX.h"

#include "system/Korrin.ClipTools.h"

#include <QList>
#include <QStringList>

#include <functional>

class TDLSQLiteDatabase;
class TDLStoredMemDataSet;

// procedure (Sender; SourceDataSet; DestDataSet; SourceFields; DestFields; Prompt):
// the handler rewrites the two name lists into pairs (the i-th source name goes
// into the i-th destination field); two empty lists paste nothing.
class TMapFieldsEvent
    : public TEvent<QObject *, TDataSet *, TDataSet *, QStringList &, QStringList &, const QString &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TMapFieldsEvent";
};

Q_DECLARE_METATYPE(TMapFieldsEvent)

// Owned by its parent widget; main thread.
class TKorrinDBGrid : public TKorrinDBGridDX {
    Q_OBJECT
    Q_PROPERTY(TMapFieldsEvent OnMapFields READ OnMapFields WRITE SetOnMapFields)
    Q_PROPERTY(TKorrinNotifyEvent OnResize READ OnResize WRITE SetOnResize)

public:
    static constexpr const char *PasteSavepoint = "tessaly_paste_transaction";
    static constexpr const char *DeleteSavepoint = "tessaly_delete_transaction";
    static constexpr const char *MappingPrompt = "Please review the field mapping for the Paste operation:";

    explicit TKorrinDBGrid(QWidget *AOwner = nullptr);

    TMapFieldsEvent OnMapFields() const { return FOnMapFields; }
    void SetOnMapFields(const TMapFieldsEvent &AValue) { FOnMapFields = AValue; }
    TKorrinNotifyEvent OnResize() const { return FOnResize; }
    void SetOnResize(const TKorrinNotifyEvent &AValue) { FOnResize = AValue; }
    // Set by owners whose grid handles its own Copy and Paste keys; the main
    // window reads it, the grid does not.
    bool HandlesClipboardKeys() const { return FHandlesClipboardKeys; }
    void SetHandlesClipboardKeys(bool AValue) { FHandlesClipboardKeys = AValue; }

    // The selected rows (every row when all are selected and the count is final),
    // of the selected columns in cell selection (else every visible data field)
    // plus AExtraFieldNames, in every format. AClipboardFormat, when not 0, is put
    // there too as the copy's origin mark.
    void CopySelection(ClipTools::TClipFormat AClipboardFormat = 0, const QStringList &AExtraFieldNames = {});
    // Inserts the clipboard's rows (its best format) into the dataset as one
    // savepoint: all rows or, on an error that then reaches the caller, none. With
    // AMapFields the OnMapFields handler pairs the columns (by name without one);
    // otherwise columns go into the fields of their names. Nothing happens when
    // AClipboardFormat is not 0 and the clipboard does not offer it.
    void PasteData(ClipTools::TClipFormat AClipboardFormat = 0, bool AMapFields = false);
    // Deletes the selected rows (the current one when none is) as one savepoint:
    // all or, on an error that then reaches the caller, none.
    void DeleteSelectedRows();
    // Asks "Delete record?" or "Delete the %d selected records?", then deletes.
    void PromptDeleteSelectedRows();

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    TDataSet *DataSet() const;
    QList<TBookmark> SelectedBookmarks(TDataSet &ADataSet) const;

    TMapFieldsEvent FOnMapFields;
    TKorrinNotifyEvent FOnResize;
    bool FHandlesClipboardKeys = false;
};

// The clipboard formats a paste reads, in the order it prefers them.
QList<ClipTools::TClipFormat> PasteFormats();
// Pasted text read as a paste reads it (AUtf8Text: the clipboard's own text
// form): rows of typed fields in ARows, handed to AOnBlock a block at a time
// and emptied after each; AOnBlock answers false to stop.
void LoadPastedText(TDLStoredMemDataSet &ARows, const QByteArray &ABytes, bool AUtf8Text,
                    const std::function<bool()> &AOnBlock);
// Puts ABookmarks' rows (every row when empty) of AFieldNames (every visible data
// field when empty) on the clipboard in every format at once: the tab-separated
// text, "CSV", "CSV BINARY", "CSV BINARY QUOTED", AClipboardFormat (when not 0,
// one zero byte) and "JSON DATASET". The dataset returns to its row and the
// clipboard keeps what it held when an export fails.
void CopyDataSetToClipboard(TDataSet *ADataSet, const QList<TBookmark> &ABookmarks, const QStringList &AFieldNames,
                            ClipTools::TClipFormat AClipboardFormat);
