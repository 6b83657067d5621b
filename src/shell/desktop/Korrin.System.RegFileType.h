// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the desktop's handler of database files, in the user's own
// folders: a desktop entry naming the file type, a shared-MIME-info package with
// one glob per associated extension beside the SQLite header's magic, and the
// default handler in mimeapps.list when the user asks. What is associated is read back from those
// files, the system's data folders included (an administrator's install).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Where the association files live; the running process's XDG folders unless a
// test hands in its own.
struct TFileTypeFolders {
    QString DataHome;     // $XDG_DATA_HOME, else ~/.local/share
    QStringList DataDirs; // $XDG_DATA_DIRS, else /usr/local/share and /usr/share
    QString ConfigHome;   // $XDG_CONFIG_HOME, else ~/.config
    static TFileTypeFolders Current();
};

namespace RegFileType {

// The MIME type database files are filed under.
QString DatabaseMimeType();
// The desktop entry of the program ("tessaly-solo.desktop").
QString DesktopEntryId();
// AExecutable quoted for an Exec line of a desktop entry.
QString DesktopExecArgument(const QString &AExecutable);

// Associates AExtension (dots removed; nothing for an empty one or an empty
// command) with the program: writes the desktop entry (Name AName, Exec
// ACommand and "%f", Icon AIcon when given) and adds the glob to the package.
// The default handler stays as it is. Files are rewritten only when their text
// changes, each atomically. Raises with the file's name when a write fails.
void RegisterFileType(const QString &AExtension, const QString &AName, const QString &ACommand, const QString &AIcon,
                      const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Removes the extension's glob from the user's package.
void UnregisterExtension(const QString &AExtension, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Makes the program the default handler of database files: its entry goes first
// in mimeapps.list's line, the other programs named there stay after it. Only
// when the user asks for it.
void MakeDefaultHandler(const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Removes the desktop entry, the package and the program from the default-handler
// line (another program's handler stays). Whether the entry or package was there.
bool UnregisterFileType(const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// One image of an icon: its size folder in the theme ("48x48", "scalable"), its
// file suffix ("png", "svg") and the file's bytes.
struct TIconImage {
    QString SizeFolder;
    QString Suffix;
    QByteArray Bytes;
};
// Writes the images into the user's hicolor icon theme as AName, which a
// desktop entry's Icon key names; only files whose bytes change are written.
void InstallIcon(const QString &AName, const QList<TIconImage> &AImages,
                 const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Whether the user's hicolor icon theme has a scalable image of AName.
bool HasIcon(const QString &AName, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Removes every image of AName from the user's hicolor icon theme.
void RemoveIcon(const QString &AName, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Runs update-mime-database and update-desktop-database on the user's folders
// (each when installed), so that the desktop's file types and "Open with" lists
// see what was written.
void UpdateDesktopCaches(const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// The extensions (".db3") associated with AExecutable: the package globs of every
// data folder whose desktop entry runs that program (quoted or not).
QStringList GetRegisteredExtensions(const QString &AExecutable,
                                    const TFileTypeFolders &AFolders = TFileTypeFolders::Current());

} // namespace RegFileType
