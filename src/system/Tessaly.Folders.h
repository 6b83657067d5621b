// SPDX-License-Identifier: GPL-3.0-or-later
// The product's folders: "Tessaly/Solo 6 - 64bit/" (the build's bitness) below the system data
// and config folders, or the executable's folder when the ini file beside it asks for
// portable mode. Also finds and copies the settings of an older version on
// first start, and moves the settings file out of the data folder where earlier
// builds kept it. InitTessalyFolders installs the service at start-up.
#pragma once

#include "system/Korrin.AppFolders.h"

// The product's folder service.
class TTessalyAppFolders : public TAppFolders {
public:
    TTessalyAppFolders(TFolderEnvironment AEnv, bool APortable);
    bool IsPortable() override;
    QString GetAppDir() override;

private:
    bool FPortable;
};

// Reads the portable switch beside AEnv's executable and installs a
// TTessalyAppFolders as the process-wide folder service.
void InitTessalyFolders(const TFolderEnvironment &AEnv = TFolderEnvironment::Current());
namespace PortableMode {
// "<folder>/<name without extension>.ini" beside the executable, where the
// portable and profiler switches live.
QString ExecutableIniPath(const QString &AExecutablePath);
// The portable switch: [Settings] Portable of "<executable>.ini"; False when
// the file or key is missing.
bool ReadPortableSwitch(const QString &AExecutablePath);
bool IsPortableMode();
} // namespace PortableMode

// "Tessaly/Solo 6 - 64bit/" on a 64-bit build, "... - 32bit/" on a 32-bit one.
QString TessalyAppDirName();
QString GetAppCommonDataPath();
QString GetAppUserDataPath();
QString GetAppUserConfigPath();
// The per-user settings file: "Settings/Settings.json" in the user config folder.
QString UserSettingsFilePath();
// The same file in the user data folder, where earlier builds kept it; empty when
// both are one (portable mode).
QString FormerUserSettingsFilePath();
// Moves the settings file of the data folder to the config folder while the
// config folder has none: the new file is written (owner-only, in an owner-only
// folder) before the old one is removed. True when a file was moved; throws
// EInOutError when the new file cannot be written, the old one then left as it was.
bool MoveFormerSettingsFile();
// Writes ABytes atomically to a file only its owner may read, in a folder only
// its owner may enter (made when missing); throws EInOutError. A file or folder
// its owner made read-only is refused and left so.
void WritePrivateFile(const QString &AFileName, const QByteArray &ABytes);
// The settings folder of an older version to take over, or the empty text.
QString FindPreviousSettingsFolder();
// Copies the files directly in AFolder into "Settings/" of the user data
// folder; throws EInOutError when a copy fails.
void CopyPreviousSettings(const QString &AFolder);
