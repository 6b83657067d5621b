// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: any bytes read as the per-user settings file into a fresh
// settings object (keys go to a secret store of the run's own), brought up to
// date as a loaded file is, written out as JSON again and read back.
#include "FuzzSupport.h"

#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Tessaly.Folders.h"

#include <memory>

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
    const QString written = ObjectToJSONString(&settings);
    TTessalySettings reread;
    try {
        JSONStringToObject(written, &reread);
    } catch (const EJSONParseError &) {
        FuzzSupport::Check(false, "the settings written read back as JSON");
    } catch (const ECustomException &) {
    }
    return 0;
}
