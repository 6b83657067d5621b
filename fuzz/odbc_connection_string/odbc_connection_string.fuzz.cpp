// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC connection string: any text as the connection editor loads it and
// gives it back, taken apart by the pair rules the import uses, and stripped
// of its secrets as the import's settings and the data transfer wizard's saved
// state keep it. No secret the driver manager would read survives a stripping.
// After a NUL, a second part is the driver "Build..." puts in.
#include "FuzzSupport.h"

#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/OdbcApi.h"
#include "transfer/OdbcImportService.h"
#include "transfer/Tessaly.DataTransferWizard.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include <QRegularExpression>

namespace {

bool IsSecretKey(const QString &AKey)
{
    static const QRegularExpression secret(QStringLiteral("pwd|password|passphrase|key|secret|token"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(AKey).hasMatch();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    // The editor's dialog frame asks for the look its buttons follow.
    RegisterUxGuideService();
    TfrmConnEdit::SetDataLinkFolder(FuzzSupport::ScratchFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    namespace CS = Odbc::ConnectionString;
    const QStringList parts = FuzzSupport::Parts(AData, ASize, 2);
    const QString text = parts.value(0);
    const QString driver = parts.value(1);

    // Made once: the editor is a form with its controls.
    static TfrmConnEdit *editor = new TfrmConnEdit(nullptr);
    editor->Load(text);
    const QString result = editor->Result();
    if (text.startsWith(QStringLiteral("FILEDSN="))) {
        FuzzSupport::Check(result.isEmpty() || result.startsWith(QStringLiteral("FILEDSN=")),
                           "a file DSN comes back as a file DSN");
    } else if (!text.contains(u'\n') && !text.contains(u'\r') && text.size() < 1000) {
        FuzzSupport::Check(result == text, "the editor gives back the string it loaded");
    }

    for (const QString &key : {QStringLiteral("PWD"), QStringLiteral("Driver"), QStringLiteral("FILEDSN")}) {
        FuzzSupport::Check(!CS::Value(CS::Without(text, key), key), "a key taken out is gone");
    }
    const QString built = CS::With(CS::Without(text, QStringLiteral("Driver")), QStringLiteral("Driver"), driver);
    CS::Value(built, QStringLiteral("Driver"));

    const QString stored = OdbcImportService::WithoutPassword(text);
    FuzzSupport::Check(!CS::Value(stored, QStringLiteral("PWD")) && !CS::Value(stored, QStringLiteral("Password")),
                       "the import keeps no password");
    for (const CS::TEntry &entry : CS::Entries(TDataTransferWizardForm::WithoutSecrets(text))) {
        FuzzSupport::Check(!IsSecretKey(entry.Key), "the wizard's saved state keeps no secret");
    }
    return 0;
}
