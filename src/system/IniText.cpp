// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/IniText.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace IniText {

namespace {

bool IsSection(const QString &ALine, QString *AName)
{
    QString line = ALine.trimmed();
    if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']'))) {
        return false;
    }
    *AName = line.mid(1, line.size() - 2).trimmed();
    return true;
}

bool IsKey(const QString &ALine, const QString &AKey, QString *AValue)
{
    qsizetype eq = ALine.indexOf(QLatin1Char('='));
    // The name is everything before the first '=', so a value may itself contain '='. A commented
    // line such as ";Key=1" has the name ";Key" and does not match "Key".
    if (eq < 0 || ALine.left(eq).trimmed().compare(AKey, Qt::CaseInsensitive) != 0) {
        return false;
    }
    if (AValue) {
        *AValue = ALine.mid(eq + 1).trimmed();
    }
    return true;
}

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// ABom tells whether the file starts with a UTF-8 byte-order mark, which is
// not part of the first line.
QStringList ReadLines(const QString &AFileName, bool *AOk, bool *ABom = nullptr)
{
    QFile file(AFileName);
    *AOk = file.open(QIODevice::ReadOnly);
    if (!*AOk) {
        return {};
    }
    QByteArray bytes = file.readAll();
    const bool bom = bytes.startsWith(Utf8Bom);
    if (bom) {
        bytes.remove(0, 3);
    }
    if (ABom) {
        *ABom = bom;
    }
    QString text = QString::fromUtf8(bytes);
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text that ends in a newline splits into one empty extra piece. Left in, it would make
    // WriteValue add a blank line to the file at every save.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

} // namespace

std::optional<QString> ReadValue(const QString &AFileName, const QString &ASection, const QString &AKey)
{
    bool ok = false;
    const QStringList lines = ReadLines(AFileName, &ok);
    bool inSection = false;
    for (const QString &line : lines) {
        QString name;
        QString value;
        if (IsSection(line, &name)) {
            // Any section header sets this anew, so keys of other sections are skipped. If a
            // section or key occurs more than once, the first match in the file wins.
            inSection = name.compare(ASection, Qt::CaseInsensitive) == 0;
        } else if (inSection && IsKey(line, AKey, &value)) {
            return value;
        }
    }
    return std::nullopt;
}

bool WriteValue(const QString &AFileName, const QString &ASection, const QString &AKey, const QString &AValue)
{
    bool exists = false;
    bool bom = false;
    QStringList lines = ReadLines(AFileName, &exists, &bom);
    const QString entry = AKey + QLatin1Char('=') + AValue;
    // Index just behind the section's last non-blank line, or -1 while the section has not been
    // found. For "[A]", "x=1", "", "[B]" it ends at 2, so a new key goes below "x=1" and the blank
    // line still separates the sections.
    qsizetype sectionEnd = -1;
    bool inSection = false;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (IsSection(lines[i], &name)) {
            // The next header ends the search, so only the first section of that name is looked
            // at, and a new key goes there.
            if (inSection) {
                break;
            }
            inSection = name.compare(ASection, Qt::CaseInsensitive) == 0;
            if (inSection) {
                sectionEnd = i + 1;
            }
        } else if (inSection) {
            if (IsKey(lines[i], AKey, nullptr)) {
                lines[i] = entry;
                done = true;
            } else if (!lines[i].trimmed().isEmpty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            lines << QLatin1Char('[') + ASection + QLatin1Char(']') << entry;
        } else {
            lines.insert(sectionEnd, entry);
        }
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(). A failed write makes
    // commit() return false and leaves the old file as it was.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Lines are written with CRLF whatever ending they were read with, because ReadLines strips
    // it; the byte-order mark returns only if the file had one.
    file.write((bom ? QByteArray(Utf8Bom) : QByteArray()) +
               (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
}

bool IsTrue(const QString &AValue)
{
    const QString value = AValue.trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
           value == QLatin1String("on");
}

} // namespace IniText
