// SPDX-License-Identifier: GPL-3.0-or-later
// The update check's answers: any bytes as the version text the site answers
// (served from a local file, which the download reads as it reads the site),
// checked against an older, the same or a newer running version, silently or
// not, with what it tells the user caught; and the same bytes as the detached
// signature of an installer, checked against the program's own key.
#include "FuzzSupport.h"

#include "shell/update/Korrin.VersionCheck.h"
#include "shell/update/Korrin.WebUpdate.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// What the last check told the user: messages and update dialogs.
int GTold = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    WebUpdate::TUserInterface &ui = WebUpdate::UserInterface();
    ui.Message = [](const QString &, TMsgDlgType) { ++GTold; };
    ui.OpenUrl = [](const QUrl &) { return true; };
    ui.ShowDialog = [](const QString &, const QString &, const TUpdateInfo &) { ++GTold; };
    VersionCheck::SetDebuggerProbe([] { return false; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const QByteArray answer(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
    static const char *const running[] = {"6.0.0", "0.0.0.0", "99999.99999.99999.99999", "6.0.0.1.2", ""};
    const QString old = QString::fromLatin1(running[AData[0] % 5]);

    TUpdateInfo info;
    info.ProductName = QStringLiteral("Tessaly Solo");
    info.UrlHomePage = QStringLiteral("https://localhost/");
    info.UrlVersion = FuzzSupport::WriteScratchFile(QStringLiteral("version.txt"), AData + 1, ASize - 1);
    const bool silent = (AData[0] & 0x80) != 0;
    GTold = 0;
    FuzzSupport::Check(StartVersionCheck(old, info, silent), "a check starts when none runs");
    while (VersionCheck::Running()) {
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked for, a check always tells what it found: a newer version, this one, or no answer.
    FuzzSupport::Check(silent || GTold == 1, "an explicit check tells the user once");

    const QString text = QString::fromUtf8(answer);
    WebUpdate::ParseVersion(text);
    WebUpdate::CompareVersions(text, old);
    WebUpdate::VerifySignature(QByteArrayLiteral("installer"), answer, WebUpdate::TrustedPublicKey());
    return 0;
}
