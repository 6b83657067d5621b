// SPDX-License-Identifier: GPL-3.0-or-later
// The update dialog and what it stands on: the comparison of version texts,
// the signature check of a downloaded installer and the ways the update code
// reaches the user (messages, opening a page or a folder), which tests
// replace. An installer is saved where the user chooses once its detached
// signature verifies against the program's own public key; it is never run.
// Main thread.
#pragma once

#include "shell/update/Korrin.WebUpdate.Tools.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class TKorrinButton;
class TKorrinGroupBox;
class TKorrinLabel;
class TKorrinPanel;
class TKorrinProgressBar;
class QAction;

// Where a new version is found; filled by the caller (VersionCheck::DefaultUpdateInfo).
struct TUpdateInfo {
    QString CompanyName;
    QString ProductName;
    // The maker's site; the "Manual download" link opens it.
    QString UrlHomePage;
    QString UrlVersion;
    QString UrlInstaller;
    // The installer's detached signature.
    QString UrlSignature;
};

namespace WebUpdate {

// A version text cut into its four numbers (a namesake of the version-resource class).
struct TVersion {
    QString FValue;
    int FMajor = 0;
    int FMinor = 0;
    int FRelease = 0;
    int FBuild = 0;
};

// Cut at the first "." each time (the rest after the third is the fourth
// part); missing parts and parts that are not decimal numbers read as 0.
TVersion ParseVersion(const QString &AText);
// Below 0 when A is older than B, 0 when equal, above 0 when newer.
qint64 CompareVersions(const QString &A, const QString &B);

// Caps on what the server may send.
constexpr qint64 MaxVersionTextSize = 1024;
constexpr qint64 MaxSignatureSize = 4096;
constexpr qint64 MaxInstallerSize = qint64(512) * 1024 * 1024;

// The public half of the release signing key (32 bytes of an Ed25519 key).
QByteArray TrustedPublicKey();
// Tests trust a key of their own; an empty value restores the program's key.
void SetTrustedPublicKey(const QByteArray &AValue);
// True when ASignature (64 raw bytes, or their base64 text) is an Ed25519
// signature of AData by APublicKey.
bool VerifySignature(const QByteArray &AData, const QByteArray &ASignature, const QByteArray &APublicKey);

// How the update code reaches the user. Every member is set; tests replace them.
struct TUserInterface {
    std::function<void(const QString &AText, TMsgDlgType AType)> Message;
    std::function<bool(const QUrl &AUrl)> OpenUrl;
    std::function<void(const QString &AOldVersion, const QString &ANewVersion, const TUpdateInfo &AInfo)> ShowDialog;
};
TUserInterface &UserInterface();
// The message dialog, the desktop's URL handler and the modal update dialog.
void ResetUserInterface();

} // namespace WebUpdate

// The update dialog: the new version, and a button that downloads the
// installer, checks its signature and saves it where the user chose. Owned by
// ShowUpdateDialog (or a test); main thread.
//   idle --button: file chosen--> downloading installer --> downloading signature
//        --> idle (saved and its folder shown | "Download aborted." | message)
// While downloading, the button reads "Cancel" and the dialog does not close.
class TfrmWebUpdate : public TViewForm {
    Q_OBJECT
public:
    TfrmWebUpdate(QWidget *AOwner, const QString &AOldVersion, const QString &ANewVersion, const TUpdateInfo &AInfo);
    ~TfrmWebUpdate() override;

    bool Downloading() const { return FDownload != nullptr; }
    QString FileText() const;
    bool ManualDownloadVisible() const;
    // Where the installer was saved last (empty until one verified).
    QString SavedFileName() const { return FSavedFileName; }

    // The button: starts a download, or cancels the one running.
    void UpdateButtonClick(QObject *Sender);
    void ManualDownloadClick();

    QPointer<TKorrinGroupBox> gbVersion;
    QPointer<TKorrinButton> btnUpdate;
    QPointer<TKorrinLabel> lblFile;
    QPointer<TKorrinLabel> lblManualDownload;
    QPointer<TKorrinProgressBar> pbDownload;
    QPointer<QAction> acEscape;

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CloseQuery(QObject *Sender, bool &ACanClose);
    void InstallerFinished();
    void SignatureFinished();
    void EndDownload();
    void SetFileText(const QString &AText);
    void FitWidth();

    TUpdateInfo FInfo;
    QString FTargetFileName;
    QString FSavedFileName;
    QByteArray FInstaller;
    QPointer<TDownload> FDownload;
    QList<TKorrinLabel *> FCaptionLabels;
};

// Shows the update dialog modally and frees it.
void ShowUpdateDialog(const QString &AOldVersion, const QString &ANewVersion, const TUpdateInfo &AInfo);
