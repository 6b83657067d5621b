// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Tessaly.Folders.h"

#include "system/Korrin.System.Exceptions.h"

#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Checks where the program's data, settings and shared folders land for a given environment, and
// how settings files are carried over from earlier places. A test typically builds a
// TFolderEnvironment inside its own temporary folder and hands it to InitTessalyFolders, after
// which the free path functions answer from it. That state is shared by the whole process, so the
// fixture resets it after each test. Where portable mode is wanted, bin/tessaly.ini is written
// before InitTessalyFolders is called.
TFolderEnvironment EnvIn(const TempFolder &ATemp)
{
    TFolderEnvironment env;
    // Home and AccountHome get different folders, so a test can tell from a path which of the two
    // was used. The XDG fields are left alone; a test that needs them sets them itself.
    env.Home = ATemp.FilePath(QStringLiteral("home"));
    env.AccountHome = ATemp.FilePath(QStringLiteral("account"));
    env.ExecutablePath = ATemp.FilePath(QStringLiteral("bin/tessaly"));
    QDir().mkpath(ATemp.FilePath(QStringLiteral("bin")));
    return env;
}

class TessalyFolders : public ::testing::Test {
protected:
    // Runs while FTemp still exists, as members are destroyed after TearDown. Without it the next
    // user of the path functions would get paths into this test's temporary folder.
    void TearDown() override { InitTessalyFolders(); }
    TempFolder FTemp;
};

} // namespace

TEST_F(TessalyFolders, ResolvesDataFoldersFromTheEnvironment)
{
    const QString t = FTemp.Path();
    struct Case {
        const char *name;
        QString xdgDataHome, xdgConfigHome, xdgDataDirs, home;
        bool portable;
        QString user, config, common;
    };
    // The name ends in a slash, which is why the tests append "Settings/..." straight to it and
    // why the expected paths end in one.
    const QString app = TessalyAppDirName();
    // Of the shared folders in xdgDataDirs the first absolute one wins: t/sys1 in the first row,
    // but t/sys2 in the third, where "rel" ahead of it is skipped. Unset or relative XDG values
    // fall back to .local/share and .config below the home folder. In portable mode all three
    // paths are the program's own folder, even though XDG values are set.
    const Case cases[] = {
        {"xdg set", t + "/data", t + "/config", t + "/sys1:" + t + "/sys2", t + "/home", false, t + "/data/" + app,
         t + "/config/" + app, t + "/sys1/" + app},
        {"xdg unset", "", "", "", t + "/home", false, t + "/home/.local/share/" + app, t + "/home/.config/" + app,
         "/usr/local/share/" + app},
        {"relative xdg ignored", "rel/data", "rel/config", "rel:" + t + "/sys2", t + "/home", false,
         t + "/home/.local/share/" + app, t + "/home/.config/" + app, t + "/sys2/" + app},
        // A missing HOME must not make the folder relative to the working directory.
        {"no home", "", "", "", "", false, t + "/account/.local/share/" + app, t + "/account/.config/" + app,
         "/usr/local/share/" + app},
        {"portable", t + "/data", t + "/config", "", t + "/home", true, t + "/bin/", t + "/bin/", t + "/bin/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFolderEnvironment env = EnvIn(FTemp);
        env.XdgDataHome = c.xdgDataHome;
        env.XdgConfigHome = c.xdgConfigHome;
        env.XdgDataDirs = c.xdgDataDirs;
        // Replaces the home folder EnvIn chose. In the "no home" row this empties it, so only
        // AccountHome is left to build on.
        env.Home = c.home;
        // The rows share one temporary folder, so a switch file left by an earlier row would make
        // a later one portable too.
        QFile::remove(FTemp.FilePath(QStringLiteral("bin/tessaly.ini")));
        if (c.portable) {
            FTemp.WriteFile(QStringLiteral("bin/tessaly.ini"), "[Settings]\nPortable=1\n");
        }
        // Comes after the ini file is written or removed, so that the row's portable setting is
        // the one in force.
        InitTessalyFolders(env);
        EXPECT_EQ(PortableMode::IsPortableMode(), c.portable);
        EXPECT_EQ(GetAppUserDataPath(), c.user);
        EXPECT_EQ(GetAppUserConfigPath(), c.config);
        EXPECT_EQ(GetAppCommonDataPath(), c.common);
        EXPECT_TRUE(QDir::isAbsolutePath(GetAppUserDataPath()));
    }
}

TEST_F(TessalyFolders, FallbackToAccountHomeIsReported)
{
    TFolderEnvironment env = EnvIn(FTemp);
    env.Home.clear();
    // A local TAppFolders is asked instead of the shared one, so the warnings counted below belong
    // to this environment alone.
    TAppFolders folders(env);
    QString path;
    folders.GetUserDataPath(path);
    const QStringList warnings = folders.TakeWarnings();
    // ASSERT, because warnings[0] would be out of range on an empty list.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(env.AccountHome));
}

TEST_F(TessalyFolders, MovesTheSettingsFileFromTheDataFolderOnce)
{
    TFolderEnvironment env = EnvIn(FTemp);
    env.XdgDataHome = FTemp.FilePath(QStringLiteral("data"));
    env.XdgConfigHome = FTemp.FilePath(QStringLiteral("config"));
    InitTessalyFolders(env);
    // Both paths are relative to the temporary folder: WriteFile takes them as they are, and
    // FilePath makes them full for comparing. They differ only in the root, data before the move
    // and config after it.
    const QString former = QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Settings/Settings.json");
    const QString moved = QStringLiteral("config/") + TessalyAppDirName() + QStringLiteral("Settings/Settings.json");
    EXPECT_EQ(UserSettingsFilePath(), FTemp.FilePath(moved));
    EXPECT_EQ(FormerUserSettingsFilePath(), FTemp.FilePath(former));
    // With no old file there is nothing to move, which is a plain false and not an error.
    EXPECT_FALSE(MoveFormerSettingsFile());

    // The test makes only the old file's folder; the one below config is left to the code under
    // test.
    QDir().mkpath(QFileInfo(FTemp.FilePath(former)).absolutePath());
    FTemp.WriteFile(former, "{\"v\":1}");
    EXPECT_EQ(FindPreviousSettingsFolder(), QString()) << "a file waiting to move is the current one";
    EXPECT_TRUE(MoveFormerSettingsFile());
    EXPECT_FALSE(QFileInfo::exists(FTemp.FilePath(former)));
    QFile json(FTemp.FilePath(moved));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_EQ(json.readAll(), QByteArray("{\"v\":1}"));
    // The settings must not be readable by group or others. The mask keeps the owner's bits out of
    // the comparison.
    EXPECT_EQ(json.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // A file in the config folder wins: an older one left in the data folder is not moved over it.
    FTemp.WriteFile(former, "{\"v\":0}");
    EXPECT_FALSE(MoveFormerSettingsFile());
    EXPECT_TRUE(QFileInfo::exists(FTemp.FilePath(former)));

    // When the new file cannot be written the old one stays.
    QFile::remove(FTemp.FilePath(moved));
    // The folder has to go before a plain file can take its name. With a file called Settings in
    // the way, Settings/Settings.json cannot be created below it, so the move must throw.
    QDir(FTemp.FilePath(QStringLiteral("config/") + TessalyAppDirName() + QStringLiteral("Settings")))
        .removeRecursively();
    FTemp.WriteFile(QStringLiteral("config/") + TessalyAppDirName() + QStringLiteral("Settings"), "x");
    EXPECT_THROW(MoveFormerSettingsFile(), EInOutError);
    EXPECT_TRUE(QFileInfo::exists(FTemp.FilePath(former)));
}

TEST_F(TessalyFolders, PortableSwitchNeedsTheKeyInSettings)
{
    // The switch is read from tessaly.ini beside the given path; the program file itself is never
    // made here. A missing ini file means not portable, the key counts only below [Settings], and
    // "true" works as well as the 1 used in other tests.
    const QString exe = FTemp.FilePath(QStringLiteral("bin/tessaly"));
    QDir().mkpath(FTemp.FilePath(QStringLiteral("bin")));
    EXPECT_FALSE(PortableMode::ReadPortableSwitch(exe));
    FTemp.WriteFile(QStringLiteral("bin/tessaly.ini"), "[Other]\nPortable=1\n");
    EXPECT_FALSE(PortableMode::ReadPortableSwitch(exe));
    FTemp.WriteFile(QStringLiteral("bin/tessaly.ini"), "[Settings]\nPortable=true\n");
    EXPECT_TRUE(PortableMode::ReadPortableSwitch(exe));
}

TEST_F(TessalyFolders, FindsAndCopiesPreviousSettings)
{
    TFolderEnvironment env = EnvIn(FTemp);
    env.XdgDataHome = FTemp.FilePath(QStringLiteral("data"));
    InitTessalyFolders(env);
    // No older folder exists yet, and the answer for that is an empty string.
    EXPECT_EQ(FindPreviousSettingsFolder(), QString());

    const QString old32 = QStringLiteral("data/Tessaly/Solo 5 - 32bit/Settings/");
    const QString old64 = QStringLiteral("data/Tessaly/Solo 5 - 64bit/Settings/");
    QDir().mkpath(FTemp.FilePath(old32 + "sub"));
    FTemp.WriteFile(old32 + "Settings.json", "{\"v\":32}");
    // The 32-bit folder is accepted while it is the only one with settings. Once the 64-bit folder
    // holds a Settings.json too, the second lookup must prefer that one.
    EXPECT_EQ(FindPreviousSettingsFolder(), FTemp.FilePath(old32));
    QDir().mkpath(FTemp.FilePath(old64));
    FTemp.WriteFile(old64 + "Settings.json", "{\"v\":64}");
    FTemp.WriteFile(old64 + "debug.ini", "[Debug]\nLevel=2\n");
    QDir().mkpath(FTemp.FilePath(old64 + "sub"));
    const QString previous = FindPreviousSettingsFolder();
    EXPECT_EQ(previous, FTemp.FilePath(old64));

    // An older copy already there is overwritten; sub-folders are not copied.
    const QString current = QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Settings/");
    QDir().mkpath(FTemp.FilePath(current));
    FTemp.WriteFile(current + "debug.ini", "old");
    // The copy lands below data, the place FormerUserSettingsFilePath points to, and not below
    // config. MoveFormerSettingsFile can then carry Settings.json on from there.
    CopyPreviousSettings(previous);
    QFile json(FTemp.FilePath(current + "Settings.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_EQ(json.readAll(), QByteArray("{\"v\":64}"));
    QFile ini(FTemp.FilePath(current + "debug.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), QByteArray("[Debug]\nLevel=2\n"));
    EXPECT_FALSE(QFileInfo::exists(FTemp.FilePath(current + "sub")));

    // With the current settings file in place no older folder is considered.
    EXPECT_EQ(FindPreviousSettingsFolder(), QString());
}

// Regression: the folder was named "Solo 6 - 32bit" on 64-bit builds too.
TEST_F(TessalyFolders, IsNamedForTheBuildsBitnessAndTakesOverTheMisnamedFolder)
{
    // The pointer size decides the name: 8 bytes give "64bit", anything else "32bit".
    EXPECT_EQ(TessalyAppDirName(), sizeof(void *) == 8 ? QStringLiteral("Tessaly/Solo 6 - 64bit/")
                                                       : QStringLiteral("Tessaly/Solo 6 - 32bit/"));
    // On a 32-bit build "Solo 6 - 32bit" is the current folder itself, so there is no misnamed one
    // to take over.
    if (sizeof(void *) != 8) {
        return;
    }
    TFolderEnvironment env = EnvIn(FTemp);
    env.XdgDataHome = FTemp.FilePath(QStringLiteral("data"));
    InitTessalyFolders(env);
    const QString misnamed = QStringLiteral("data/Tessaly/Solo 6 - 32bit/Settings/");
    const QString older = QStringLiteral("data/Tessaly/Solo 5 - 64bit/Settings/");
    QDir().mkpath(FTemp.FilePath(misnamed));
    QDir().mkpath(FTemp.FilePath(older));
    FTemp.WriteFile(misnamed + "Settings.json", "{\"v\":6}");
    FTemp.WriteFile(older + "Settings.json", "{\"v\":5}");
    // Both folders hold a settings file. The misnamed one wins because it belongs to Solo 6,
    // although the Solo 5 folder has the matching bitness.
    EXPECT_EQ(FindPreviousSettingsFolder(), FTemp.FilePath(misnamed));
}

TEST_F(TessalyFolders, PortableModeNeverLooksForPreviousSettings)
{
    TFolderEnvironment env = EnvIn(FTemp);
    env.XdgDataHome = FTemp.FilePath(QStringLiteral("data"));
    // This folder and its file would be found in normal mode, as the tests above show, so the
    // empty answer at the end comes from the portable switch.
    QDir().mkpath(FTemp.FilePath(QStringLiteral("data/Tessaly/Solo 5 - 64bit/Settings")));
    FTemp.WriteFile(QStringLiteral("data/Tessaly/Solo 5 - 64bit/Settings/Settings.json"), "{}");
    FTemp.WriteFile(QStringLiteral("bin/tessaly.ini"), "[Settings]\nPortable=1\n");
    InitTessalyFolders(env);
    EXPECT_EQ(FindPreviousSettingsFolder(), QString());
}

TEST_F(TessalyFolders, FailedCopyRaisesInOutError)
{
    TFolderEnvironment env = EnvIn(FTemp);
    env.XdgDataHome = FTemp.FilePath(QStringLiteral("data"));
    InitTessalyFolders(env);
    // "Settings" exists as a file, so the folder cannot be made.
    QDir().mkpath(FTemp.FilePath(QStringLiteral("data/") + TessalyAppDirName()));
    FTemp.WriteFile(QStringLiteral("data/") + TessalyAppDirName() + QStringLiteral("Settings"), "x");
    // The source is a folder that exists, so what fails is making the target.
    EXPECT_THROW(CopyPreviousSettings(FTemp.Path()), EInOutError);
}
