// SPDX-License-Identifier: GPL-3.0-or-later
// The version information of a program file, read once per file and kept
// until the program ends. Executables here carry no version resource: the
// program's own file answers what the build put in shell/TessalyVersion.h,
// any other file answers empty fields. Main thread.
#pragma once

#include <QString>

#include <map>
#include <memory>

class TVersion {
public:
    explicit TVersion(const QString &AFileName);

    QString FileName() const { return FFileName; }
    // Reads the information again for another file.
    void SetFileName(const QString &AValue);

    QString CompanyName() const { return FCompanyName; }
    QString FileDescription() const { return FFileDescription; }
    QString FileVersion() const { return FFileVersion; }
    QString InternalName() const { return FInternalName; }
    QString LegalCopyright() const { return FLegalCopyright; }
    QString LegalTradeMarks() const { return FLegalTradeMarks; }
    QString OriginalFilename() const { return FOriginalFilename; }
    QString ProductName() const { return FProductName; }
    QString ProductVersion() const { return FProductVersion; }
    QString Comments() const { return FComments; }
    QString Language() const { return FLanguage; }

    // How many times any reader read its file (tests).
    static int ReadCount();

private:
    TVersion() = default;
    void Read();

    QString FFileName;
    QString FCompanyName;
    QString FFileDescription;
    QString FFileVersion;
    QString FInternalName;
    QString FLegalCopyright;
    QString FLegalTradeMarks;
    QString FOriginalFilename;
    QString FProductName;
    QString FProductVersion;
    QString FComments;
    QString FLanguage;
};

// The readers of the process, one per file name (letter case ignored).
class TFileList {
public:
    TVersion &Version(const QString &AFileName);

private:
    std::map<QString, std::unique_ptr<TVersion>> FFiles;
};

// The version information of a file, from the process-wide list.
const TVersion &FileVersionInfo(const QString &AFileName);
// The program file's.
const TVersion &ProgramVersionInfo();
