// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the desktop's handler of database files, in the user's own
// folders: a desktop entry naming the file type, a shared-MIME-info package with
// one glob per associated extension beside the SQLite header's magic, and the
// default handler in mimeapps.list. What is associated is read back from those
// files, the system's data folders included (an administrator's install).
#pragma once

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
// command) with the program: writes the desktop entry (Name ADescription, Exec
// ACommand and "%f", Icon AIcon when given) and adds the glob to the package.
// Files are rewritten only when their text changes, each atomically. Raises
// with the file's name when a write fails.
void RegisterFileType(const QString &AExtension, const QString &ADescription, const QString &ACommand,
                      const QString &AIcon, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Removes the extension's glob from the user's package.
void UnregisterExtension(const QString &AExtension, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// Removes the desktop entry, the package and the default-handler line.
void UnregisterFileType(const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
// The extensions (".db3") associated with AExecutable: the package globs of every
// data folder whose desktop entry runs that program (quoted or not).
QStringList GetRegisteredExtensions(const QString &AExecutable,
                                    const TFileTypeFolders &AFolders = TFileTypeFolders::Current());

} // namespace RegFileType
