// SPDX-License-Identifier: GPL-3.0-or-later
// The hex editor: a modal form that edits a cell's bytes in the hex control,
// loads and saves them from and to files, copies and pastes them, takes a
// file dropped on it and shows whether they changed, the cursor, the field,
// the size and the typing mode. The controller reads the whole value, decides
// read-only and writes back; the form only shows it. Main thread.
#pragma once

#include "editing/Korrin.StatusBar.h"
#include "editing/Korrin.UI.DragDrop.h"

#include "dataset/Fields.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.HexEditor.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QByteArray>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

// One edit of a field's bytes. Reading completes a value the row holds only in
// part; writing puts the dataset into edit state and stores the bytes as they
// are (none: NULL); the row is not posted.
class TBlobViewController {
public:
    // Raises "Could not load data for field %s" when the whole value cannot be read.
    explicit TBlobViewController(TField *AField);

    TField *Field() const { return FField; }
    QString Caption() const;
    QString FieldName() const;
    bool ReadOnly() const { return FReadOnly; }
    // The bytes as loaded.
    const QByteArray &SourceData() const { return FSourceData; }
    // Writes ABytes unless read-only, not AModified, or equal to the loaded
    // bytes; true when written.
    bool Apply(const QByteArray &ABytes, bool AModified);

private:
    QPointer<TField> FField;
    QByteArray FSourceData;
    bool FReadOnly = true;
};

class TfrmBlobView : public TViewForm {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly)
public:
    TfrmBlobView(QWidget *AOwner, TBlobViewController &AController);

    // Edits the field's bytes; nothing for no field. Errors of reading or writing reach the caller.
    static void EditBlob(TField *AField);

    bool ReadOnly() const { return FController.ReadOnly(); }
    TField *Field() const { return FController.Field(); }

    TKorrinHexEditor *HexEditor() const { return FHexEditor; }
    QScrollBar *ScrollBar() const { return FScrollBar; }
    TKorrinStatusBar *StatusBar() const { return FStatusBar; }
    TDragDrop *FileDragDrop() const { return FFileDragDrop; }
    TKorrinButton *Button(const QString &AName) const;

    void LoadClick(QObject *Sender);
    void SaveClick(QObject *Sender);
    void CopyClick(QObject *Sender);
    void PasteClick(QObject *Sender);
    void ClearClick(QObject *Sender);
    // The repeating look (every 100 ms while shown): Copy and Paste by the
    // control's state, the scroll bar when the control scrolled.
    void Tick();
    // The scroll bar by the control's rows now.
    void UpdateScrollBar();
    void UpdateStatusBar();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    void BuildControls();
    void HexChanged(QObject *Sender);
    void ScrollBarMoved(int APosition);
    void FilesDropped(QObject *Sender, const QPoint &APos, const QStringList &AFiles);
    void UpdateCursor();

    TBlobViewController &FController;
    QPointer<TKorrinHexEditor> FHexEditor;
    QPointer<QScrollBar> FScrollBar;
    QPointer<TKorrinStatusBar> FStatusBar;
    QPointer<TDragDrop> FFileDragDrop;
    QTimer FCursorTimer;
    QTimer FRepeatTimer;
    qint64 FLastTopRow = -1;
    bool FInitialized = false;
};
