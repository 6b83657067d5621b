// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary folder for one test, removed with everything in it afterwards,
// and helpers that place real files in it.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TempFolder {
public:
    TempFolder();
    // Absolute path of AName inside the folder.
    QString FilePath(const QString &AName) const;
    const QString &Path() const { return FPath; }
    // Writes ABytes to AName and returns the file's absolute path.
    QString WriteFile(const QString &AName, const QByteArray &ABytes) const;

private:
    QTemporaryDir FDir;
    QString FPath;
};
