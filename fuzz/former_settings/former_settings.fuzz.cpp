// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file an earlier build kept in the data folder, moved to the
// config folder at the first start that finds it: any bytes as that file. The
// move keeps every byte in a file and a folder only the owner may open, takes
// the old file away, and the moved file reads as the old one read.
#include "FuzzSupport.h"

#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Tessaly.Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

QByteArray ReadBytes(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings a file gives, as the program writes them; empty when it gives none.
QByteArray SettingsOf(const QString &APath)
{
    TTessalySettings settings;
    try {
        if (!Settings::ReadSettingsFile(settings, APath)) {
            return {};
        }
        Settings::UpgradeLoadedSettings(settings);
    } catch (const ECustomException &AError) {
        return "refused: " + AError.Message().toUtf8();
    }
    const QString written = FuzzSupport::ScratchFolder() + QStringLiteral("/written/Settings.json");
    Settings::WriteSettingsFile(settings, written);
    return ReadBytes(written);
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
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const QString former = FormerUserSettingsFilePath();
    const QString target = UserSettingsFilePath();
    FuzzSupport::Check(!former.isEmpty() && former != target, "an installed build has a former settings file");
    QFile::remove(target);
    QDir().mkpath(QFileInfo(former).absolutePath());
    {
        QFile file(former);
        FuzzSupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                           "the former settings file is written");
    }
    const QByteArray asItWas = SettingsOf(former);

    FuzzSupport::Check(MoveFormerSettingsFile(), "a former settings file is moved");
    FuzzSupport::Check(!QFileInfo::exists(former), "the former settings file is gone");
    FuzzSupport::Check(ReadBytes(target) == bytes, "the moved file holds every byte");
    FuzzSupport::Check((QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                           QFileDevice::WriteGroup | QFileDevice::WriteOther)) == 0,
                       "only the owner may read the moved file");
    FuzzSupport::Check((QFileInfo(QFileInfo(target).absolutePath()).permissions() &
                        (QFileDevice::ExeGroup | QFileDevice::ExeOther)) == 0,
                       "only the owner may enter its folder");
    FuzzSupport::Check(!MoveFormerSettingsFile(), "a file moved once is not moved again");
    FuzzSupport::Check(SettingsOf(target) == asItWas, "the moved file reads as the former one");
    return 0;
}
