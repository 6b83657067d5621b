// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor: a modal form that shows the picture of a cell and lets
// the user replace it from a file, the clipboard or a dropped file, copy it,
// save it, clear it, or edit it in another program, reloading it whenever
// that program saves. The picture keeps the bytes it came with, so an
// unchanged picture (animations and icon frames too) goes back byte for
// byte. The controller reads, decides read-only and writes back; the form
// shows. Main thread.
#pragma once

#include "editing/Korrin.StatusBar.h"
#include "editing/Korrin.UI.DragDrop.h"

#include "dataset/Fields.h"
#include "sqlite/Korrin.FileNotification.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/images/Pictures.h"
#include "system/Korrin.System.ThreadTimer.h"

#include <QByteArray>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QEvent;

// One edit of a field's picture. Reads the field's whole value as bytes;
// writing back puts the dataset into edit state and stores the picture's
// bytes as a BLOB, or NULL for no picture; the row is not posted.
class TImageViewController {
public:
    // Raises "Could not load data for field %s" when the whole value cannot be
    // fetched, and an error for a value that is no picture it can read.
    explicit TImageViewController(TField *AField);

    TField *Field() const { return FField; }
    const QString &Title() const { return FTitle; }
    bool ReadOnly() const { return FReadOnly; }
    // The value as read (empty for NULL) and the picture made of it.
    const QByteArray &Bytes() const { return FBytes; }
    const TPicture &Picture() const { return FPicture; }
    // Writes APicture unless the edit is read-only or AModified is false; true when written.
    bool Apply(const TPicture &APicture, bool AModified);

private:
    QPointer<TField> FField;
    QString FTitle;
    QByteArray FBytes;
    TPicture FPicture;
    bool FReadOnly = true;
};

class TfrmImageView : public TViewForm {
    Q_OBJECT
    Q_PROPERTY(bool ReadOnly READ ReadOnly)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
public:
    TfrmImageView(QWidget *AOwner, TImageViewController &AController);
    ~TfrmImageView() override;

    // Edits the picture of a field and writes it back on OK; nothing for no field.
    static void EditImage(TField *AField);
    // The client size for a picture on a screen (the rule is drawn in the .cpp).
    static QSize ClientSizeFor(const QSize &APicture, const QSize &AScreen, int AMinClientHeight, int AButtonColumn);

    bool ReadOnly() const { return FController.ReadOnly(); }
    const QString &Title() const { return FController.Title(); }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue);
    TField *Field() const { return FController.Field(); }

    const TPicture &Picture() const;
    TImageControl *Image() const { return FImage; }
    QWidget *PicturePanel() const { return FPanel; }
    TKorrinStatusBar *StatusBar() const { return FStatusBar; }
    TDragDrop *FileDragDrop() const { return FFileDragDrop; }
    TKorrinButton *Button(const QString &AName) const;
    // The file handed to another program; empty until the first external edit.
    const QString &ExternalFileName() const { return FFileName; }
    // Change notices of the external file, and pictures taken from them.
    int ExternalChanges() const { return FChanges; }
    int ExternalReloads() const { return FReloads; }

    void LoadClick(QObject *Sender);
    void SaveClick(QObject *Sender);
    void CopyClick(QObject *Sender);
    void PasteClick(QObject *Sender);
    void ClearClick(QObject *Sender);
    void OpenClick(QObject *Sender);
    void OpenWithClick(QObject *Sender);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BuildControls();
    void SetPicture(const TPicture &APicture);
    void UpdateState();
    void UpdateStatusBar();
    void SizeToPicture();
    void CenterOnOwner();
    void LoadFile(const QString &AFileName);
    void FilesDropped(QObject *Sender, const QPoint &APos, const QStringList &AFiles);
    void EditExternally(bool AChooseProgram);
    void ExternalFileChanged();
    void ReloadTimer();
    void EndExternalEdit();

    TImageViewController &FController;
    QPointer<QWidget> FPanel;
    QPointer<TImageControl> FImage;
    QPointer<TKorrinStatusBar> FStatusBar;
    QPointer<TDragDrop> FFileDragDrop;
    QPointer<QWidget> FButtons;
    bool FModified = false;
    bool FInitialized = false;
    int FMinClientHeight = 0;
    // The external edit: the file, what it held when last written or read, its
    // watch and the timer that turns a burst of saves into one reload.
    QString FFileName;
    QByteArray FFileBytes;
    TKorrinFileNotification *FNotif = nullptr;
    TThreadTimer FTimer;
    int FChanges = 0;
    int FReloads = 0;
};

// Opens a file with the desktop's program for it, or with a program the user
// picks (AChooseProgram); never through a shell. Raises when nothing can be started.
void ShellOpenFile(const QString &AFileName, bool AChooseProgram);

namespace ImageView {

using TShellOpener = std::function<void(const QString &AFileName, bool AChooseProgram)>;
// Replaces what ShellOpenFile does (tests); an empty opener restores the desktop's. Answers the previous one.
TShellOpener SetShellOpener(TShellOpener AOpener);

} // namespace ImageView
