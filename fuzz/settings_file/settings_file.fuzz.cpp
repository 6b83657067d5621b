// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: any bytes read as the per-user settings file into a fresh
// settings object (keys go to a secret store of the run's own), brought up to
// date as a loaded file is and written out as the program saves it; that file,
// read and brought up to date again as at the next start, is written out to
// the same text; and the first file written keeps each value the input gives
// a setting that keeps it (KeptValues.h).
#include "FuzzSupport.h"
#include "KeptValues.h"

#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Tessaly.Folders.h"

#include <QFile>

#include <memory>

namespace {

QByteArray ReadBytes(const QString &APath)
{
    QFile file(APath);
    FuzzSupport::Check(file.open(QIODevice::ReadOnly), "the saved settings file opens");
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    InitTessalyFolders();
    Settings::RegisterClasses();
    SecretStores::SetDefault(
        std::make_unique<TFileSecretStore>(FuzzSupport::ScratchFolder() + QStringLiteral("/keys.json")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("Settings.json"), AData, ASize);
    TTessalySettings settings;
    try {
        if (!Settings::ReadSettingsFile(settings, path)) {
            return 0;
        }
        Settings::UpgradeLoadedSettings(settings);
    } catch (const ECustomException &) {
        return 0;
    }
    const QString saved = FuzzSupport::ScratchFolder() + QStringLiteral("/saved/Settings.json");
    Settings::WriteSettingsFile(settings, saved);
    const QByteArray written = ReadBytes(saved);
    const auto parse = [](QByteArray ABytes) {
        if (ABytes.startsWith("\xEF\xBB\xBF")) {
            ABytes.remove(0, 3);
        }
        return TJSONObject::parse(ABytes.constData(), ABytes.constData() + ABytes.size(), nullptr, false);
    };
    KeptValues::Check(
        parse(QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize))), parse(written),
        [] { return std::make_unique<TTessalySettings>(); },
        [&](QObject &AObject) {
            auto &probe = static_cast<TTessalySettings &>(AObject);
            Settings::UpgradeLoadedSettings(probe);
            const QString path = FuzzSupport::ScratchFolder() + QStringLiteral("/probe/Settings.json");
            Settings::WriteSettingsFile(probe, path);
            return parse(ReadBytes(path));
        },
        // The diagnostic level is kept by the diagnostics themselves.
        {QStringLiteral("DiagnosticLevel")});
    TTessalySettings reread;
    try {
        FuzzSupport::Check(Settings::ReadSettingsFile(reread, saved), "the saved settings file is there");
        Settings::UpgradeLoadedSettings(reread);
    } catch (const ECustomException &) {
        FuzzSupport::Check(false, "the saved settings file reads back");
    }
    Settings::WriteSettingsFile(reread, saved);
    FuzzSupport::Check(ReadBytes(saved) == written, "read, written, read and written again gives the same text");
    return 0;
}
