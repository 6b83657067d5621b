// SPDX-License-Identifier: GPL-3.0-or-later
// The private folder where the image editor puts the pictures it hands to
// another program: "Tessaly/Pictures" in the user's runtime folder (the cache
// folder when there is none), one sub-folder per running process, each made
// 0700 and refused when it is a link or belongs to someone else. Emptied at
// start and at exit; a stale sub-folder of a process that is gone goes too.
// Main thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace PrivatePictureFolder {

// "Tessaly/Pictures" below the runtime or cache folder; made and checked.
// Throws EInOutError when it is not a private folder of the user's own.
QString BaseFolder();
// This process's folder inside it; made and checked.
QString ProcessFolder();
// Writes ABytes to a new file "{GUID}" + AExtension (with its dot) that only
// its owner may read, never through an existing file or link; its full name.
QString WriteNewFile(const QString &AExtension, const QByteArray &ABytes);
// Removes this process's files and the folders of processes that are gone.
// Never throws: a folder it cannot clean is left.
void Empty();

} // namespace PrivatePictureFolder
