// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/update/Korrin.WebUpdate.h"

#include "shell/update/Korrin.WebUpdate.Tools.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "system/Korrin.System.Logging.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <memory>

#include <dlfcn.h>

namespace {

// The public half of the release signing key; its private half never leaves the release machine.
constexpr unsigned char ReleasePublicKey[32] = {0x59, 0xbb, 0xd6, 0x82, 0x67, 0xfd, 0x1d, 0x09, 0x85, 0xd1, 0x42,
                                                0xbf, 0xda, 0xdb, 0x62, 0x29, 0x7a, 0x6a, 0x5c, 0x36, 0xc9, 0x43,
                                                0xb9, 0xed, 0x24, 0x62, 0x04, 0x44, 0x88, 0xb1, 0x64, 0x61};

constexpr int Ed25519KeySize = 32;
constexpr int Ed25519SignatureSize = 64;

// Empty means that no key was injected, in which case TrustedPublicKey falls back to the built-in
// one.
QByteArray &InjectedPublicKey()
{
    static QByteArray key;
    return key;
}

// Text that is not a whole decimal number, or that overflows an int, counts as 0: "12" gives 12,
// while "12b" and an empty part give 0.
int PartValue(const QString &APart)
{
    bool ok = false;
    const int value = APart.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// The crypto library's entry points the check needs. It is loaded at the first
// check, not linked: every start would map and relocate it for a check that runs
// only once an installer has been downloaded. All null when it cannot be loaded,
// and then no signature holds.
struct TCrypto {
    // The types are taken from the library's own declarations, so a call through a pointer is
    // checked by the compiler like a direct call.
    decltype(&EVP_PKEY_new_raw_public_key) NewRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) PkeyFree = nullptr;
    decltype(&EVP_MD_CTX_new) MdCtxNew = nullptr;
    decltype(&EVP_MD_CTX_free) MdCtxFree = nullptr;
    decltype(&EVP_DigestVerifyInit) DigestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) DigestVerify = nullptr;
    // One pointer can speak for all six: DigestVerify is resolved last, and Crypto() replaces a
    // partly filled table with an empty one.
    bool Loaded() const { return DigestVerify != nullptr; }
};

// F is deduced from the field that receives the address, so the cast matches the declared
// signature. A missing symbol leaves the field null and returns false.
template <class F> bool Resolve(void *AHandle, const char *AName, F &AFunction)
{
    AFunction = reinterpret_cast<F>(dlsym(AHandle, AName));
    return AFunction != nullptr;
}

const TCrypto &Crypto()
{
    // The lambda runs once, at the first call, and its result is kept, failure included: a library
    // installed later is noticed only after a restart.
    static const TCrypto crypto = [] {
        // The library of the major version the build's headers describe.
        const QByteArray name = QByteArrayLiteral("libcrypto.so.") + QByteArray::number(OPENSSL_VERSION_MAJOR);
        // RTLD_NOW makes unresolved dependencies fail here rather than in a later call. RTLD_LOCAL
        // keeps the library's symbols from being used to resolve those of libraries loaded
        // afterwards.
        void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        TCrypto loaded;
        if (handle == nullptr ||
            !(Resolve(handle, "EVP_PKEY_new_raw_public_key", loaded.NewRawPublicKey) &&
              Resolve(handle, "EVP_PKEY_free", loaded.PkeyFree) && Resolve(handle, "EVP_MD_CTX_new", loaded.MdCtxNew) &&
              Resolve(handle, "EVP_MD_CTX_free", loaded.MdCtxFree) &&
              Resolve(handle, "EVP_DigestVerifyInit", loaded.DigestVerifyInit) &&
              Resolve(handle, "EVP_DigestVerify", loaded.DigestVerify))) {
            return TCrypto{};
        }
        // Kept for the process's life: what it made may be freed by a later check.
        return loaded;
    }();
    return crypto;
}

// unique_ptr does not call its deleter on null, so these two deleters run only for objects the
// loaded library made, when the function pointers are known to be set.
struct TEvpPkeyFree {
    void operator()(EVP_PKEY *AKey) const { Crypto().PkeyFree(AKey); }
};
struct TEvpMdCtxFree {
    void operator()(EVP_MD_CTX *AContext) const { Crypto().MdCtxFree(AContext); }
};

// The signature as its 64 bytes: the file holds them raw, or as base64 text.
QByteArray SignatureBytes(const QByteArray &ASignature)
{
    // Size alone decides the form. 64 bytes are taken as raw; the base64 text of a signature has
    // 88 characters, so the two cannot be confused. The raw form must not be trimmed, since a
    // signature byte may equal a space or line break.
    if (ASignature.size() == Ed25519SignatureSize) {
        return ASignature;
    }
    const auto decoded = QByteArray::fromBase64Encoding(ASignature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Text that is not strict base64 gives an empty array, which VerifySignature rejects by its
    // size.
    return decoded ? *decoded : QByteArray();
}

// The default place of a downloaded installer: the user's downloads folder.
QString DefaultTargetFileName(const TUpdateInfo &AInfo)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(WebUpdateTools::UrlFileName(AInfo.UrlInstaller));
}

WebUpdate::TUserInterface DefaultUserInterface()
{
    WebUpdate::TUserInterface ui;
    ui.Message = [](const QString &AText, TMsgDlgType AType) { MessageDlg(AText, AType, {TMsgDlgBtn::mbOK}); };
    ui.OpenUrl = [](const QUrl &AUrl) { return QDesktopServices::openUrl(AUrl); };
    ui.ShowDialog = [](const QString &AOld, const QString &ANew, const TUpdateInfo &AInfo) {
        ShowUpdateDialog(AOld, ANew, AInfo);
    };
    return ui;
}

} // namespace

namespace WebUpdate {

TVersion ParseVersion(const QString &AText)
{
    TVersion version;
    version.FValue = AText.trimmed();
    QString rest = version.FValue;
    int *parts[] = {&version.FMajor, &version.FMinor, &version.FRelease};
    for (int *part : parts) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            *part = PartValue(rest);
            return version;
        }
        *part = PartValue(rest.left(dot));
        rest = rest.mid(dot + 1);
    }
    // Whatever follows the third dot is read as one number, so a remainder such as "4.5" counts as
    // 0.
    version.FBuild = PartValue(rest);
    return version;
}

// Positive when A is newer, negative when B is, 0 when all four numbers agree. The parts compare
// as numbers, not text: "1.10.0" against "1.9.5" gives 10 - 9 = 1. The first difference decides
// and later parts are ignored.
qint64 CompareVersions(const QString &A, const QString &B)
{
    const TVersion a = ParseVersion(A);
    const TVersion b = ParseVersion(B);
    if (a.FMajor != b.FMajor) {
        // Widened before the subtraction, because the difference of two ints may not fit in an
        // int.
        return qint64(a.FMajor) - b.FMajor;
    }
    if (a.FMinor != b.FMinor) {
        return qint64(a.FMinor) - b.FMinor;
    }
    if (a.FRelease != b.FRelease) {
        return qint64(a.FRelease) - b.FRelease;
    }
    return qint64(a.FBuild) - b.FBuild;
}

QByteArray TrustedPublicKey()
{
    if (!InjectedPublicKey().isEmpty()) {
        return InjectedPublicKey();
    }
    return QByteArray(reinterpret_cast<const char *>(ReleasePublicKey), sizeof(ReleasePublicKey));
}

void SetTrustedPublicKey(const QByteArray &AValue)
{
    InjectedPublicKey() = AValue;
}

// Returns true only for a valid Ed25519 signature over the whole of AData. Wrong sizes, an
// unloadable library and failures inside it all give false, so a caller cannot tell a bad
// signature from a check that could not run.
bool VerifySignature(const QByteArray &AData, const QByteArray &ASignature, const QByteArray &APublicKey)
{
    const QByteArray signature = SignatureBytes(ASignature);
    const TCrypto &crypto = Crypto();
    // The sizes must be settled before the key and signature reach the library, and Loaded() must
    // hold before a function pointer is called.
    if (signature.size() != Ed25519SignatureSize || APublicKey.size() != Ed25519KeySize || !crypto.Loaded()) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, TEvpPkeyFree> key(crypto.NewRawPublicKey(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(APublicKey.constData()), APublicKey.size()));
    // Declared after the key, so it is freed before the key it was set up with.
    const std::unique_ptr<EVP_MD_CTX, TEvpMdCtxFree> context(crypto.MdCtxNew());
    // Ed25519 does its own hashing, so the digest argument must be null, and the data goes in as
    // one piece through EVP_DigestVerify rather than in updates.
    if (!key || !context || crypto.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // The call returns 1 for a match, 0 for a mismatch and possibly a negative value for an error.
    // Testing for anything but exactly 1 would let an error pass as a match.
    return crypto.DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                               signature.size(), reinterpret_cast<const unsigned char *>(AData.constData()),
                               AData.size()) == 1;
}

// Returns a reference to the one shared set of callbacks, so a caller can replace single entries;
// ResetUserInterface puts the defaults back. The dialog looks its callbacks up here at each use,
// so a replacement takes effect at once.
TUserInterface &UserInterface()
{
    static TUserInterface ui = DefaultUserInterface();
    return ui;
}

void ResetUserInterface()
{
    UserInterface() = DefaultUserInterface();
}

} // namespace WebUpdate

// Builds the form in code from top to bottom: the version box with its rows, file line and
// progress bar, then the button. The widths are fitted last, because they depend on the captions
// and the target name. No download starts here; that waits for the button.
TfrmWebUpdate::TfrmWebUpdate(QWidget *AOwner, const QString &AOldVersion, const QString &ANewVersion,
                             const TUpdateInfo &AInfo)
    : TViewForm(AOwner), FInfo(AInfo), FTargetFileName(DefaultTargetFileName(AInfo))
{
    QBoxLayout *layout =
        Dialogs::SetUpDialog(*this, QStringLiteral("frmWebUpdate"), QStringLiteral("Check for update"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();

    gbVersion = new TKorrinGroupBox(panel);
    gbVersion->setObjectName(QStringLiteral("gbVersion"));
    gbVersion->SetCaption(QStringLiteral("New version available:"));
    auto *boxLayout = new QVBoxLayout(gbVersion);
    boxLayout->setContentsMargins(0, 0, 0, marginVert);
    boxLayout->setSpacing(0);
    // Name is the stem of the object names: "Latest" gives pnlLatest, lblLatest and
    // lblLatestCaption. SpaceAbove sets the installed and latest versions apart from the product
    // rows.
    const struct {
        const char *Name;
        const char *Caption;
        QString Value;
        int SpaceAbove;
    } rows[] = {
        {"Product", "Product name:", AInfo.ProductName, guide->GetSpacingFirstControlInGroupBoxVert()},
        {"Publisher", "Publisher:", AInfo.CompanyName, 0},
        {"Installed", "Installed version:", AOldVersion, 2 * guide->GetSpacingUnrelatedControlsVert()},
        {"Latest", "Latest version:", ANewVersion, 0},
    };
    for (const auto &row : rows) {
        auto *rowPanel = new TKorrinPanel(gbVersion);
        rowPanel->setObjectName(QStringLiteral("pnl") + QLatin1String(row.Name));
        auto *rowLayout = new QHBoxLayout(rowPanel);
        rowLayout->setContentsMargins(marginHorz, 0, marginHorz, 0);
        rowLayout->setSpacing(0);
        auto *caption = new TKorrinLabel(rowPanel);
        caption->setObjectName(QStringLiteral("lbl") + QLatin1String(row.Name) + QStringLiteral("Caption"));
        caption->SetCaption(QString::fromLatin1(row.Caption));
        caption->SetLayout(TTextLayout::tlTop);
        auto *value = new TKorrinLabel(rowPanel);
        value->setObjectName(QStringLiteral("lbl") + QLatin1String(row.Name));
        value->SetCaption(row.Value);
        value->SetLayout(TTextLayout::tlTop);
        rowLayout->addWidget(caption);
        rowLayout->addWidget(value, 1);
        boxLayout->addSpacing(row.SpaceAbove);
        boxLayout->addWidget(rowPanel);
        // Collected so that the captions can share one width once all of them exist.
        FCaptionLabels.append(caption);
    }
    auto *bevel = new QFrame(gbVersion);
    bevel->setObjectName(QStringLiteral("bvlFile"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setFixedHeight(2);
    boxLayout->addSpacing(guide->GetSpacingRelatedControlsVert());
    boxLayout->addWidget(bevel);

    // The manual link lies over the file text, right-justified, in the same bounds.
    auto *fileCell = new QGridLayout();
    fileCell->setContentsMargins(marginHorz, guide->GetSpacingRelatedControlsVert(), marginHorz, 0);
    lblFile = new TKorrinLabel(gbVersion);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setMinimumHeight(guide->GetTextLabelHeight());
    lblManualDownload = new TKorrinLabel(gbVersion);
    lblManualDownload->setObjectName(QStringLiteral("lblManualDownload"));
    lblManualDownload->SetCaption(QStringLiteral("Manual download"));
    lblManualDownload->SetAlignment(TAlignment::taRightJustify);
    QFont linkFont = lblManualDownload->font();
    linkFont.setUnderline(true);
    lblManualDownload->setFont(linkFont);
    lblManualDownload->setCursor(Qt::PointingHandCursor);
    lblManualDownload->setTextInteractionFlags(Qt::NoTextInteraction);
    lblManualDownload->setForegroundRole(QPalette::Link);
    lblManualDownload->hide();
    // The label serves as a link through eventFilter, which turns a mouse release on it into
    // ManualDownloadClick.
    lblManualDownload->installEventFilter(this);
    fileCell->addWidget(lblFile, 0, 0);
    fileCell->addWidget(lblManualDownload, 0, 0);
    boxLayout->addLayout(fileCell);

    pbDownload = new TKorrinProgressBar(gbVersion);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setFixedHeight(guide->GetProgressBarHeight());
    auto *barRow = new QHBoxLayout();
    barRow->setContentsMargins(marginHorz, guide->GetSpacingRelatedControlsVert(), marginHorz, 0);
    barRow->addWidget(pbDownload);
    boxLayout->addLayout(barRow);

    auto *boxRow = new QHBoxLayout();
    boxRow->setContentsMargins(marginHorz, marginVert, marginHorz, 0);
    boxRow->addWidget(gbVersion);
    layout->addLayout(boxRow);

    btnUpdate = new TKorrinButton(panel);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnUpdate->SetCaption(QStringLiteral("Download and Install"));
    btnUpdate->setFixedHeight(2 * guide->GetCommandButtonHeight());
    btnUpdate->SetDefault(true);
    btnUpdate->SetOnClick(TKorrinNotifyEvent(this, &TfrmWebUpdate::UpdateButtonClick));
    auto *buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(2 * marginHorz, marginVert, 2 * marginHorz, marginVert);
    buttonRow->addWidget(btnUpdate);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
    setTabOrder(gbVersion, btnUpdate);

    acEscape = new QAction(QStringLiteral("Escape"), this);
    acEscape->setObjectName(QStringLiteral("acEscape"));
    acEscape->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(acEscape, &QAction::triggered, this, &QWidget::close);
    addAction(acEscape);
    SetOnCloseQuery(TCloseQueryEvent(this, &TfrmWebUpdate::CloseQuery));

    // The captions line up: each as wide as the widest, measured with a "Z" more.
    const QFontMetrics metrics(font());
    int captionWidth = 0;
    for (TKorrinLabel *caption : FCaptionLabels) {
        captionWidth = std::max(captionWidth, metrics.horizontalAdvance(caption->Caption() + QLatin1Char('Z')));
    }
    for (TKorrinLabel *caption : FCaptionLabels) {
        caption->setFixedWidth(captionWidth);
    }
    FitWidth();
}

TfrmWebUpdate::~TfrmWebUpdate() = default;

// Makes the form wide enough for the download text with the full target path. Four of the six
// margins are the left and right ones of the box's row and of the file cell.
void TfrmWebUpdate::FitWidth()
{
    const int textWidth =
        QFontMetrics(font()).horizontalAdvance(QStringLiteral("Downloading file %1").arg(FTargetFileName)) +
        6 * GetUxGuide()->GetSpacingDialogBoxMarginHorz();
    // The client height ends below the button.
    Dialogs::FitDialog(*this, QSize(textWidth, 0));
}

QString TfrmWebUpdate::FileText() const
{
    return lblFile->Caption();
}

bool TfrmWebUpdate::ManualDownloadVisible() const
{
    // Asks relative to the form, so the answer also holds while the form itself is not on screen.
    return lblManualDownload->isVisibleTo(this);
}

void TfrmWebUpdate::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // The constructor hides the link, so this is what offers it when the form appears.
    // UpdateButtonClick takes it away while the file line is in use.
    lblManualDownload->show();
}

bool TfrmWebUpdate::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lblManualDownload && AEvent->type() == QEvent::MouseButtonRelease) {
        ManualDownloadClick();
        // The release is consumed here, so the label does not handle it as well.
        return true;
    }
    return TViewForm::eventFilter(AWatched, AEvent);
}

void TfrmWebUpdate::ManualDownloadClick()
{
    // The maker's page, where the user can judge what to download; the installer's address itself as a fallback.
    WebUpdate::UserInterface().OpenUrl(QUrl(FInfo.UrlHomePage.isEmpty() ? FInfo.UrlInstaller : FInfo.UrlHomePage));
}

void TfrmWebUpdate::CloseQuery(QObject *, bool &ACanClose)
{
    // The window stays open during a download; the user has to cancel it with the button first.
    ACanClose = !Downloading();
}

void TfrmWebUpdate::SetFileText(const QString &AText)
{
    lblFile->SetCaption(AText);
}

// The one button both starts and cancels, and FDownload decides which: while it is set, a click
// cancels. The cancel itself is reported later, through the Finished signal, and the matching
// handler restores the form.
void TfrmWebUpdate::UpdateButtonClick(QObject *)
{
    lblManualDownload->hide();
    if (FDownload) {
        FDownload->Cancel();
        return;
    }
    const auto dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetTitle(QStringLiteral("Save the installer"));
    dialog->SetInitialDir(QFileInfo(FTargetFileName).absolutePath());
    dialog->SetFileName(QFileInfo(FTargetFileName).fileName());
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt | OpenDialogs::ofPathMustExist);
    // Without a chosen file nothing has changed yet, so bringing the link back is enough.
    if (!dialog->Execute()) {
        lblManualDownload->show();
        return;
    }
    FTargetFileName = dialog->GetFileName();
    // Results of an earlier attempt are dropped, so that a failure now cannot leave the old file
    // name or bytes behind.
    FSavedFileName.clear();
    FInstaller.clear();
    SetFileText(QStringLiteral("Downloading file %1").arg(FTargetFileName));
    btnUpdate->SetCaption(QStringLiteral("Cancel"));
    // No target file is set, so the installer stays in memory and reaches the chosen path only
    // after its signature has been checked. A length is required, which lets a connection cut
    // short be recognised.
    FDownload = new TDownload(FInfo.UrlInstaller, true, WebUpdate::MaxInstallerSize, this);
    FDownload->SetOnProgress([this](qint64 ATotal, qint64 AReceived) {
        // The total is limited before it is narrowed to the int the bar takes.
        pbDownload->SetMax(int(std::min<qint64>(ATotal, WebUpdate::MaxInstallerSize)));
        pbDownload->SetPosition(double(AReceived));
    });
    connect(FDownload, &TDownload::Finished, this, &TfrmWebUpdate::InstallerFinished);
    FDownload->Start();
}

// First of two steps: keeps the installer's bytes and fetches the signature for them. A failure or
// a cancel ends the sequence here.
void TfrmWebUpdate::InstallerFinished()
{
    TDownload *download = FDownload;
    if (!download->Succeeded()) {
        // Read before EndDownload, which schedules the object's deletion. The message shown
        // further down may run an event loop in which that deletion happens.
        const bool cancelled = download->Cancelled();
        if (!cancelled) {
            TLogging::Log(QStringLiteral("update: ") + download->ErrorText());
        }
        EndDownload();
        if (cancelled) {
            SetFileText(QStringLiteral("Download aborted."));
            lblManualDownload->show();
        } else {
            WebUpdate::UserInterface().Message(QStringLiteral("Cannot download data!"), TMsgDlgType::mtError);
        }
        return;
    }
    // Kept in the member because the download object goes away before the signature arrives.
    FInstaller = download->Data();
    download->deleteLater();
    // The signature comes from the same server; only the built-in key makes it worth anything.
    FDownload = new TDownload(FInfo.UrlSignature, false, WebUpdate::MaxSignatureSize, this);
    connect(FDownload, &TDownload::Finished, this, &TfrmWebUpdate::SignatureFinished);
    // FDownload now points at the signature download, so the button still reads Cancel and still
    // works during this step.
    FDownload->Start();
}

void TfrmWebUpdate::SignatureFinished()
{
    TDownload *download = FDownload;
    const bool cancelled = download->Cancelled();
    // All three must hold: the signature arrived, an address for it was given, and it matches the
    // installer under the trusted key. A signature that cannot be fetched therefore counts the
    // same as a wrong one.
    const bool trusted = download->Succeeded() && !FInfo.UrlSignature.isEmpty() &&
                         WebUpdate::VerifySignature(FInstaller, download->Data(), WebUpdate::TrustedPublicKey());
    if (!download->Succeeded() && !cancelled) {
        TLogging::Log(QStringLiteral("update: ") + download->ErrorText());
    }
    // Empties the member on every path below, so a rejected or cancelled installer does not stay
    // in the form.
    const QByteArray installer = std::exchange(FInstaller, QByteArray());
    EndDownload();
    // Tested before the trust result, because a cancelled download is also untrusted and would
    // otherwise be reported as a failed signature check.
    if (cancelled) {
        SetFileText(QStringLiteral("Download aborted."));
        lblManualDownload->show();
        return;
    }
    if (!trusted) {
        SetFileText(QStringLiteral("Setup file failed signature check!"));
        lblManualDownload->show();
        WebUpdate::UserInterface().Message(
            QStringLiteral("The setup file is not signed by a trusted publisher and will not be run."),
            TMsgDlgType::mtError);
        return;
    }
    // QSaveFile replaces the target only in commit(). If opening, writing or committing fails, a
    // file already there keeps its contents.
    QSaveFile file(FTargetFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(installer) != installer.size() || !file.commit()) {
        SetFileText(QStringLiteral("Error downloading new version."));
        WebUpdate::UserInterface().Message(
            QStringLiteral("Cannot save %1: %2").arg(FTargetFileName, file.errorString()), TMsgDlgType::mtError);
        return;
    }
    // Set only after the commit succeeded, so a name here stands for a checked and fully written
    // file.
    FSavedFileName = FTargetFileName;
    SetFileText(QStringLiteral("Saved to %1").arg(FTargetFileName));
    // Opens the folder that holds the installer, not the installer; starting it is left to the
    // user.
    WebUpdate::UserInterface().OpenUrl(QUrl::fromLocalFile(QFileInfo(FTargetFileName).absolutePath()));
}

// Returns the form to its idle state after success, failure or cancel. The pointer and the caption
// must change together, since UpdateButtonClick goes by the pointer. Deletion is deferred because
// the callers run inside the download's own signal.
void TfrmWebUpdate::EndDownload()
{
    if (FDownload) {
        FDownload->deleteLater();
        FDownload = nullptr;
    }
    btnUpdate->SetCaption(QStringLiteral("Download and Install"));
    pbDownload->SetPosition(0);
}

void ShowUpdateDialog(const QString &AOldVersion, const QString &ANewVersion, const TUpdateInfo &AInfo)
{
    // The form lives on the stack, so it and the downloads it owns are gone once ShowModal has
    // returned and the function ends.
    TfrmWebUpdate form(Dialogs::DialogOwner(), AOldVersion, ANewVersion, AInfo);
    form.ShowModal();
}
