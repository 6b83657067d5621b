// SPDX-License-Identifier: GPL-3.0-or-later
// The extension catalogue file: any bytes as "extensions.json", read into a
// catalogue that already holds entries. A file that loads gives only entries
// with a name, web pages over http or https and a well-formed SHA-256; one that
// does not leaves the entries as they were.
#include "FuzzSupport.h"

#include "maintenance/Tessaly.ExtensionCatalog.h"

#include <QRegularExpression>

namespace {

const QString Known = QStringLiteral(
    R"({"updated": 20240501, "extensions": [{"name": "Known", "homepage": "https://example.org/known"}]})");

bool IsWebPage(const QString &AUrl)
{
    return AUrl.isEmpty() || AUrl.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
           AUrl.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    TExtensionCatalog catalog;
    QString error;
    FuzzSupport::Check(catalog.LoadFromText(Known, error), "the known catalogue loads");
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("extensions.json"), AData, ASize);
    if (!catalog.LoadFromFile(path, error)) {
        FuzzSupport::Check(!error.isEmpty(), "a refused file says why");
        FuzzSupport::Check(catalog.Count() == 1 && catalog.GetItems(0)->Name() == QStringLiteral("Known"),
                           "a refused file leaves the entries");
        return 0;
    }
    FuzzSupport::Check(catalog.Count() > 0, "a file that loads has an entry");
    for (int i = 0; i < catalog.Count(); ++i) {
        const TCatalogEntry *entry = catalog.GetItems(i);
        FuzzSupport::Check(!entry->Name().isEmpty(), "every entry has a name");
        FuzzSupport::Check(IsWebPage(entry->Homepage_) && IsWebPage(entry->DownloadPage_), "pages are http or https");
        FuzzSupport::Check(entry->Sha256_.isEmpty() || sha256.match(entry->Sha256_).hasMatch(),
                           "a digest is 64 lower-case hexadecimal digits");
        entry->PlatformText();
        entry->RunsHere();
    }
    return 0;
}
