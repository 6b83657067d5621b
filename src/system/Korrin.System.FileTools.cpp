// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.FileTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace FileTools {

namespace {

// Moves whole texts between QString and files or streams. The file functions open the device and
// leave the bytes to the stream functions, which encode after writing the byte-order mark or
// decode after dropping it. A null encoding means UTF-8 when writing but detection when reading.
[[noreturn]] void RaiseFileError(const QFileDevice &AFile, const QString &AFileName)
{
    throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, AFile.errorString()));
}

} // namespace

std::int64_t GetFileSize64(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    const QString pattern = info.fileName();
    // A path ending in a slash has no name part.
    if (pattern.isEmpty()) {
        return 0;
    }
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'))) {
        return info.isFile() ? info.size() : 0;
    }
    const QDir dir = info.dir();
    const QFileInfoList matches =
        dir.entryInfoList(QStringList{pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return matches.isEmpty() ? 0 : matches.first().size();
}

void WriteTextToStream(const QString &AText, QIODevice &AStream, const TEncoding *AEncoding)
{
    std::unique_ptr<TEncoding> utf8;
    if (!AEncoding) {
        utf8 = TEncoding::UTF8();
        AEncoding = utf8.get();
    }
    const QByteArray bytes = AEncoding->GetBytes(AText);
    if (bytes.isEmpty()) {
        return;
    }
    const QByteArray preamble = AEncoding->GetPreamble();
    // A short write counts as a failure too, and a failed mark stops the text from being written.
    if ((!preamble.isEmpty() && AStream.write(preamble) != preamble.size()) || AStream.write(bytes) != bytes.size()) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}

void SaveTextToFile(const QString &AText, const QString &AFileName, const TEncoding *AEncoding)
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        RaiseFileError(file, AFileName);
    }
    // If this throws, the QSaveFile is destroyed uncommitted, which discards the temporary file
    // and keeps the old one.
    WriteTextToStream(AText, file, AEncoding);
    if (!file.commit()) {
        RaiseFileError(file, AFileName);
    }
}

QString ReadTextFromStream(QIODevice &AStream, const TEncoding &AEncoding)
{
    QByteArray bytes = AStream.readAll();
    if (bytes.isEmpty()) {
        return QString();
    }
    const QByteArray preamble = AEncoding.GetPreamble();
    // GetString would keep the mark as U+FEFF at the start of the text.
    if (!preamble.isEmpty() && bytes.startsWith(preamble)) {
        bytes.remove(0, preamble.size());
    }
    return AEncoding.GetString(bytes);
}

QString LoadTextFromFileAs(const QString &AFileName, const TEncoding *AEncoding)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        RaiseFileError(file, AFileName);
    }
    std::unique_ptr<TEncoding> detected;
    if (!AEncoding) {
        // Detection goes by name, so this file's read position stays at the start.
        detected = DetectFileEncoding(AFileName);
        AEncoding = detected.get();
    }
    return ReadTextFromStream(file, *AEncoding);
}

QString LoadTextFromFile(const QString &AFileName)
{
    const std::unique_ptr<TEncoding> encoding = DetectFileEncoding(AFileName);
    return LoadTextFromFileAs(AFileName, encoding.get());
}

void LoadStringsFromFile(QStringList &AStrings, const QString &AFileName)
{
    // CR LF must come first, or "a\r\nb" would split into three lines instead of two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QString text = LoadTextFromFile(AFileName);
    AStrings = text.split(lineEnd);
    // A final line end ends the last line; it does not start an empty one.
    if (!AStrings.isEmpty() && AStrings.last().isEmpty()) {
        // "a\n" splits into "a" and "", leaving one line; "a\n\n" keeps one empty line after "a".
        // Empty text splits into a single empty string, so the list ends up empty.
        AStrings.removeLast();
    }
}

} // namespace FileTools
