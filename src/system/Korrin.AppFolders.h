// SPDX-License-Identifier: GPL-3.0-or-later
// The folder service: where the program keeps its per-user settings, its
// per-user and all-users data, or the executable's folder when it runs
// portable. The system folders follow the XDG base directories; a failing query
// falls back to the home folder, never to a folder relative to the working
// directory. Tests hand in their own environment through TFolderEnvironment.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// What the folder queries read from the process: kept in one value so tests can
// resolve folders for any combination of variables.
struct TFolderEnvironment {
    QString XdgDataHome;    // $XDG_DATA_HOME
    QString XdgConfigHome;  // $XDG_CONFIG_HOME
    QString XdgDataDirs;    // $XDG_DATA_DIRS
    QString Home;           // $HOME
    QString AccountHome;    // the home folder of the account database
    QString ExecutablePath; // absolute path of the running program

    // The running process's values (/proc/self/exe for the program).
    static TFolderEnvironment Current();
};

enum class TSpecialFolder { sfAppData, sfCommonAppData, sfUserConfig };

namespace FolderPaths {
// The system data or config folder with a trailing "/"; a query that cannot be
// answered from the XDG variables falls back to the account's home folder (then
// the temporary folder) and adds a line to AWarnings.
QString GetSpecialFolderPath(TSpecialFolder AFolder, const TFolderEnvironment &AEnv, QStringList *AWarnings = nullptr);
// Folder of the executable, with a trailing "/".
QString ExecutableFolder(const TFolderEnvironment &AEnv);
} // namespace FolderPaths

// The folder service; one process-wide instance answers for the whole run.
class IAppFolders {
public:
    virtual ~IAppFolders() = default;
    virtual void GetCommonDataPath(QString &APath) = 0;
    virtual void GetUserDataPath(QString &APath) = 0;
    virtual void GetUserConfigPath(QString &APath) = 0;
};

// The neutral service: the system folders themselves, or the executable's
// folder when portable.
class TAppFolders : public IAppFolders {
public:
    explicit TAppFolders(TFolderEnvironment AEnv = TFolderEnvironment::Current());
    virtual bool IsPortable();
    virtual QString GetAppDir();
    void GetCommonDataPath(QString &APath) override;
    void GetUserDataPath(QString &APath) override;
    void GetUserConfigPath(QString &APath) override;

    const TFolderEnvironment &Environment() const { return FEnv; }
    // Fallbacks taken while answering, for the run log.
    QStringList TakeWarnings();

private:
    QString Resolve(TSpecialFolder AFolder);

    TFolderEnvironment FEnv;
    QStringList FWarnings;
};

// The installed folder service (a TAppFolders until the product replaces it).
std::shared_ptr<IAppFolders> AppFolders();
void SetAppFolders(std::shared_ptr<IAppFolders> AFolders);
