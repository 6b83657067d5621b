// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about/Korrin.System.Version.h"

#include "shell/TessalyVersion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {

// FileVersionInfo looks a name up in one static TFileList, whose TVersion readers fill themselves
// through Read when they are made. Reads counts every such pass, including those that leave the
// fields empty.
int Reads = 0;

QString ProgramFile()
{
    return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString();
}

bool IsProgramFile(const QString &AFileName)
{
    const QString program = ProgramFile();
    // Canonical paths let a link or a relative spelling match; a missing file gives an empty path
    // and never matches.
    return !program.isEmpty() && QFileInfo(AFileName).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
}

} // namespace

TVersion::TVersion(const QString &AFileName) : FFileName(AFileName)
{
    Read();
}

void TVersion::SetFileName(const QString &AValue)
{
    FFileName = AValue;
    Read();
}

int TVersion::ReadCount()
{
    return Reads;
}

void TVersion::Read()
{
    ++Reads;
    // Saved first because the assignment below clears every field, the name included, so no value
    // of an earlier file survives.
    const QString name = FFileName;
    *this = TVersion();
    FFileName = name;
    if (!IsProgramFile(name)) {
        return;
    }
    const QString product = QString::fromLatin1(TessalyVersion::ProductName);
    FFileDescription = product;
    FFileVersion = QString::fromLatin1(TessalyVersion::Text);
    FInternalName = QStringLiteral("tessaly");
    FOriginalFilename = QFileInfo(name).fileName();
    FProductName = product;
    FProductVersion = FFileVersion;
    FLanguage = QLocale::languageToString(QLocale::English);
}

TVersion &TFileList::Version(const QString &AFileName)
{
    // A.EXE and a.exe share one reader, which keeps the spelling that came first.
    std::unique_ptr<TVersion> &reader = FFiles[AFileName.toCaseFolded()];
    if (!reader) {
        reader = std::make_unique<TVersion>(AFileName);
    }
    return *reader;
}

const TVersion &FileVersionInfo(const QString &AFileName)
{
    static TFileList files;
    return files.Version(AFileName);
}

const TVersion &ProgramVersionInfo()
{
    return FileVersionInfo(ProgramFile());
}
