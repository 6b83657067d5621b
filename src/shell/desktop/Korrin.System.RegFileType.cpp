// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktop/Korrin.System.RegFileType.h"

#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace {

// The same file name is used under each data folder, which is how GetRegisteredExtensions finds a
// system-wide package as well as the user's own.
const QString PackageName = QStringLiteral("tessaly-solo-databases.xml");

// Ends a folder with exactly one added slash when it has none, so paths can be joined by plain
// concatenation. An empty path stays empty and does not turn into the root folder.
QString WithSlash(QString APath)
{
    if (!APath.isEmpty() && !APath.endsWith(QLatin1Char('/'))) {
        APath += QLatin1Char('/');
    }
    return APath;
}

QString PackagePath(const QString &ADataDir)
{
    return WithSlash(ADataDir) + QStringLiteral("mime/packages/") + PackageName;
}

QString EntryPath(const QString &ADataDir)
{
    return WithSlash(ADataDir) + QStringLiteral("applications/") + RegFileType::DesktopEntryId();
}

QString MimeAppsPath(const TFileTypeFolders &AFolders)
{
    return WithSlash(AFolders.ConfigHome) + QStringLiteral("mimeapps.list");
}

// A missing file reads as empty text, which lets SetDefaultHandler start a new mimeapps.list by
// the same steps that edit an existing one.
QString ReadFile(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Atomic, and only when the bytes change, so that an unchanged association costs no write.
void WriteBytes(const QString &APath, const QByteArray &ABytes)
{
    QFile old(APath);
    // The sizes are compared first, so a file of another length is never read.
    if (old.open(QIODevice::ReadOnly) && old.size() == ABytes.size() && old.readAll() == ABytes) {
        return;
    }
    if (!QDir().mkpath(QFileInfo(APath).absolutePath())) {
        throw ECustomException(QStringLiteral("Failed to create folder: ") + QFileInfo(APath).absolutePath());
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the old file as it was.
    QSaveFile file(APath);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) < 0 || !file.commit()) {
        throw ECustomException(QStringLiteral("Cannot write ") + APath + QStringLiteral(": ") + file.errorString());
    }
}

void WriteFile(const QString &APath, const QString &AText)
{
    WriteBytes(APath, AText.toUtf8());
}

// A file that is not there is no error, so removal can be repeated; only a file that exists and
// cannot be deleted throws.
void RemoveFile(const QString &APath)
{
    if (QFileInfo::exists(APath) && !QFile::remove(APath)) {
        throw ECustomException(QStringLiteral("Cannot remove ") + APath);
    }
}

// The globs ("*.db3") of one package file, in file order.
QStringList ReadGlobs(const QString &APath)
{
    QStringList globs;
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        return globs;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("glob")) {
            const QString pattern = xml.attributes().value(QLatin1String("pattern")).toString();
            // Takes plain extension patterns only: "*.db3" passes, while "*." has nothing after
            // the dot and "data*" has the wrong start.
            if (pattern.startsWith(QLatin1String("*.")) && pattern.size() > 2) {
                globs.append(pattern);
            }
        }
    }
    // An XML error anywhere discards the globs already collected, so callers get a full list or an
    // empty one, never the first part of a damaged file.
    return xml.hasError() ? QStringList() : globs;
}

// Replaces &, <, > and the double quote, which is enough for an attribute value in double quotes.
QString XmlEscaped(const QString &AText)
{
    return AText.toHtmlEscaped();
}

// Builds the whole package anew from the globs, so nothing else of an earlier file survives a
// rewrite. The magic rule is written even when AGlobs is empty: databases are then still
// recognised by their first bytes, whatever their extension.
QString PackageText(const QStringList &AGlobs)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                  "  <mime-type type=\"") +
                   RegFileType::DatabaseMimeType() +
                   QStringLiteral("\">\n"
                                  "    <comment>SQLite Database</comment>\n"
                                  "    <magic priority=\"50\">\n"
                                  "      <match type=\"string\" offset=\"0\" value=\"SQLite format 3\"/>\n"
                                  "    </magic>\n");
    for (const QString &glob : AGlobs) {
        text += QStringLiteral("    <glob pattern=\"") + XmlEscaped(glob) + QStringLiteral("\"/>\n");
    }
    return text + QStringLiteral("  </mime-type>\n</mime-info>\n");
}

// A value of a desktop entry's string type: the escapes of the format.
QString EntryString(const QString &AText)
{
    QString out;
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ACommand goes in as given, followed by " %f" for the file to open, so a path in it must already
// be quoted with DesktopExecArgument. EntryString then adds the format's own escapes on top of
// that quoting. The Icon line is left out when AIcon is empty.
QString EntryText(const QString &AName, const QString &ACommand, const QString &AIcon)
{
    // Shown, so that "Open with" lists and the menus offer the program.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + EntryString(AName) +
                   QStringLiteral("\nExec=") + EntryString(ACommand + QStringLiteral(" %f")) +
                   QStringLiteral("\nMimeType=") + RegFileType::DatabaseMimeType() +
                   QStringLiteral(";\nCategories=Development;Database;\nTerminal=false\n");
    if (!AIcon.isEmpty()) {
        text += QStringLiteral("Icon=") + EntryString(AIcon) + QLatin1Char('\n');
    }
    return text;
}

QString IconFolder(const TFileTypeFolders &AFolders)
{
    return WithSlash(AFolders.DataHome) + QStringLiteral("icons/hicolor/");
}

// Runs a desktop tool on AFolder when it is installed; a missing tool leaves
// the cache for the desktop's next update.
void RunCacheTool(const char *ATool, const QString &AFolder)
{
    const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(ATool));
    if (tool.isEmpty() || !QFileInfo(AFolder).isDir()) {
        return;
    }
    QProcess process;
    process.setProgram(tool);
    process.setArguments({AFolder});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Waits at most 30 seconds and ignores the outcome. A tool still running then is killed when
    // process goes out of scope.
    process.waitForFinished(30000);
}

// The value of a key in the [Desktop Entry] group, unescaped; empty when absent.
QString EntryValue(const QString &AText, const QString &AKey)
{
    bool inGroup = false;
    for (const QString &raw : AText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Other groups, such as those for extra actions, can hold the same keys, so only lines
            // under the main header count. The first match wins.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inGroup && line.startsWith(AKey + QLatin1Char('='))) {
            QString value = line.mid(AKey.size() + 1);
            // Escaped backslashes are parked as \x01 while the other escapes are replaced.
            // Otherwise a backslash pair followed by "n" would have its second half read as a line
            // break; it must come out as one backslash and an "n".
            value.replace(QLatin1String("\\\\"), QLatin1String("\x01"));
            value.replace(QLatin1String("\\s"), QLatin1String(" "));
            value.replace(QLatin1String("\\n"), QLatin1String("\n"));
            value.replace(QLatin1String("\\t"), QLatin1String("\t"));
            value.replace(QLatin1String("\x01"), QLatin1String("\\"));
            return value;
        }
    }
    return {};
}

// Whether the entry's Exec runs AExecutable on the file, its path quoted or bare.
bool RunsProgram(const QString &AEntryText, const QString &AExecutable)
{
    // An entry that does not list the database type says nothing about database files, even when
    // it starts this program.
    if (!EntryValue(AEntryText, QStringLiteral("MimeType"))
             .split(QLatin1Char(';'))
             .contains(RegFileType::DatabaseMimeType())) {
        return false;
    }
    const QString exec = EntryValue(AEntryText, QStringLiteral("Exec")).trimmed();
    for (const QString &program : {RegFileType::DesktopExecArgument(AExecutable), AExecutable}) {
        for (const QString &field :
             {QStringLiteral(" %f"), QStringLiteral(" %F"), QStringLiteral(" %u"), QStringLiteral(" %U")}) {
            // The whole command must match: "/opt/t %f" counts for "/opt/t", but "/opt/t --new %f"
            // does not. The quoted spelling is the one EntryText stores when the command was made
            // with DesktopExecArgument.
            if (exec == program + field) {
                return true;
            }
        }
    }
    return false;
}

// The desktop IDs of a "type=a.desktop;b.desktop;" line, in order.
QStringList HandlerIds(const QString &ALine)
{
    // Takes all after the first equals sign; skipping empty parts drops the blank piece that the
    // closing semicolon would leave.
    return ALine.section(QLatin1Char('='), 1).trimmed().split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QString HandlerLine(const QStringList &AIds)
{
    return RegFileType::DatabaseMimeType() + QLatin1Char('=') + AIds.join(QLatin1Char(';')) + QLatin1Char(';');
}

// Edits the database type's line of [Default Applications]: AOn puts the
// program first, before the handlers already named there; off takes only the
// program out. Other programs' handlers always stay. A file that needs no
// change is not written.
void SetDefaultHandler(const TFileTypeFolders &AFolders, bool AOn)
{
    const QString path = MimeAppsPath(AFolders);
    if (!AOn && !QFileInfo::exists(path)) {
        return;
    }
    const QString text = ReadFile(path);
    QStringList lines = text.split(QLatin1Char('\n'));
    // A text ending in a line break splits into one empty last piece. It is dropped here because
    // the write below adds the final line break again; without this the file would grow by a line
    // at each change.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    const QString own = RegFileType::DesktopEntryId();
    QString group;
    // groupLine is the first [Default Applications] header and placed tells whether the program
    // already heads a line of it. Lines removed below always come after groupLine, so the index
    // stays valid for the insertion at the end.
    int groupLine = -1;
    bool placed = false;
    bool changed = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            group = trimmed;
            if (group == QLatin1String("[Default Applications]") && groupLine < 0) {
                groupLine = i;
            }
            continue;
        }
        if (group != QLatin1String("[Default Applications]") ||
            trimmed.section(QLatin1Char('='), 0, 0).trimmed() != RegFileType::DatabaseMimeType()) {
            continue;
        }
        QStringList ids = HandlerIds(trimmed);
        // Only the first line for the type gets the program at its front: "b;own;c" becomes
        // "own;b;c". On any further line for the type, and whenever AOn is false, the program is
        // taken out.
        if (AOn && !placed) {
            placed = true;
            // value(0) gives an empty string for a line without handlers, so such a line is filled
            // in rather than failing here.
            if (ids.value(0) == own) {
                continue;
            }
            ids.removeAll(own);
            ids.prepend(own);
        } else if (!ids.contains(own)) {
            continue;
        } else {
            ids.removeAll(own);
        }
        changed = true;
        if (ids.isEmpty()) {
            // The next line moves into the freed place; stepping i back makes the loop visit it
            // instead of skipping it.
            lines.removeAt(i--);
        } else {
            lines[i] = HandlerLine(ids);
        }
    }
    // No line for the type was found. It goes right below the existing group header, or into a new
    // group at the end of the file, set off by a blank line when the last line has text.
    if (AOn && !placed) {
        changed = true;
        if (groupLine < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
                lines.append(QString());
            }
            lines << QStringLiteral("[Default Applications]") << HandlerLine({own});
        } else {
            lines.insert(groupLine + 1, HandlerLine({own}));
        }
    }
    if (changed) {
        WriteFile(path, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
}

// Lets callers write "db3" or ".db3" for the same extension. The result can be empty, which
// RegisterFileType checks for.
QString NormalizedExtension(const QString &AExtension)
{
    QString ext = AExtension;
    ext.remove(QLatin1Char('.'));
    return ext;
}

} // namespace

// Reads the XDG base folders from the environment. An unset, empty or relative value counts as not
// given and the standard default takes its place, so the paths built from these folders do not
// depend on the working directory.
TFileTypeFolders TFileTypeFolders::Current()
{
    TFileTypeFolders folders;
    const QString home = QDir::homePath();
    folders.DataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (folders.DataHome.isEmpty() || QDir::isRelativePath(folders.DataHome)) {
        folders.DataHome = home + QStringLiteral("/.local/share");
    }
    folders.ConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (folders.ConfigHome.isEmpty() || QDir::isRelativePath(folders.ConfigHome)) {
        folders.ConfigHome = home + QStringLiteral("/.config");
    }
    for (const QString &dir : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isRelativePath(dir)) {
            folders.DataDirs.append(dir);
        }
    }
    // Reached also when the variable was set but held no absolute folder. The order of the list is
    // kept, since GetRegisteredExtensions searches it from front to back.
    if (folders.DataDirs.isEmpty()) {
        folders.DataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    return folders;
}

QString RegFileType::DatabaseMimeType()
{
    return QStringLiteral("application/vnd.sqlite3");
}

QString RegFileType::DesktopEntryId()
{
    return QStringLiteral("tessaly-solo.desktop");
}

// Quotes a program path for an Exec line, or returns it unchanged when it has no reserved
// character. "/opt/a b" only gains the quotes; "/opt/50%$x" becomes "/opt/50%%\$x" inside quotes.
// The escapes of the entry's string type are not applied here; EntryString adds them on writing.
QString RegFileType::DesktopExecArgument(const QString &AExecutable)
{
    static const QRegularExpression reserved(QStringLiteral("[\\s\"'\\\\><~|&;$*?#()`=%]"));
    if (!AExecutable.contains(reserved)) {
        return AExecutable;
    }
    QString quoted = AExecutable;
    // Backslashes must be doubled first, else the ones added by the next replacements would be
    // doubled too.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    quoted.replace(QLatin1Char('`'), QLatin1String("\\`"));
    quoted.replace(QLatin1Char('$'), QLatin1String("\\$"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Rewrites the single desktop entry with the latest name, command and icon, and adds the extension
// to the shared package, so repeated calls gather extensions under one program. An empty extension
// or command changes nothing. The default handler and the desktop's caches are left alone;
// MakeDefaultHandler and UpdateDesktopCaches are separate steps.
void RegFileType::RegisterFileType(const QString &AExtension, const QString &AName, const QString &ACommand,
                                   const QString &AIcon, const TFileTypeFolders &AFolders)
{
    const QString ext = NormalizedExtension(AExtension);
    if (ext.isEmpty() || ACommand.isEmpty()) {
        return;
    }
    WriteFile(EntryPath(AFolders.DataHome), EntryText(AName, ACommand, AIcon));
    const QString package = PackagePath(AFolders.DataHome);
    // The present globs are read back first because PackageText replaces the whole file.
    QStringList globs = ReadGlobs(package);
    const QString glob = QStringLiteral("*.") + ext;
    // Case is ignored: adding "DB3" after "db3" keeps the first spelling and makes no second glob.
    if (!globs.contains(glob, Qt::CaseInsensitive)) {
        globs.append(glob);
    }
    WriteFile(package, PackageText(globs));
}

void RegFileType::MakeDefaultHandler(const TFileTypeFolders &AFolders)
{
    SetDefaultHandler(AFolders, true);
}

// Takes out one extension only. The package with its magic rule, the desktop entry and the default
// handler all remain, even when the last glob goes; UnregisterFileType removes those.
void RegFileType::UnregisterExtension(const QString &AExtension, const TFileTypeFolders &AFolders)
{
    const QString package = PackagePath(AFolders.DataHome);
    if (!QFileInfo::exists(package)) {
        return;
    }
    QStringList globs = ReadGlobs(package);
    const QString glob = QStringLiteral("*.") + NormalizedExtension(AExtension);
    globs.removeIf([&](const QString &AGlob) { return AGlob.compare(glob, Qt::CaseInsensitive) == 0; });
    WriteFile(package, PackageText(globs));
}

bool RegFileType::UnregisterFileType(const TFileTypeFolders &AFolders)
{
    // Noted before the files are deleted, as it is the return value. A leftover line in
    // mimeapps.list does not count as present, but it is cleaned up below all the same.
    const bool present =
        QFileInfo::exists(PackagePath(AFolders.DataHome)) || QFileInfo::exists(EntryPath(AFolders.DataHome));
    RemoveFile(PackagePath(AFolders.DataHome));
    RemoveFile(EntryPath(AFolders.DataHome));
    SetDefaultHandler(AFolders, false);
    return present;
}

// Stores each image as size folder, "apps", then name and suffix within the hicolor theme.
// WriteBytes skips images that are already there unchanged and throws on the first failure,
// leaving the images written before it.
void RegFileType::InstallIcon(const QString &AName, const QList<TIconImage> &AImages, const TFileTypeFolders &AFolders)
{
    for (const TIconImage &image : AImages) {
        WriteBytes(IconFolder(AFolders) + image.SizeFolder + QStringLiteral("/apps/") + AName + QLatin1Char('.') +
                       image.Suffix,
                   image.Bytes);
    }
}

// Looks for the scalable SVG alone, so an icon installed only as bitmaps counts as absent.
bool RegFileType::HasIcon(const QString &AName, const TFileTypeFolders &AFolders)
{
    return QFileInfo::exists(IconFolder(AFolders) + QStringLiteral("scalable/apps/") + AName + QStringLiteral(".svg"));
}

void RegFileType::RemoveIcon(const QString &AName, const TFileTypeFolders &AFolders)
{
    const QDir theme(IconFolder(AFolders));
    if (AName.isEmpty() || !theme.exists()) {
        return;
    }
    // Goes through the size folders found on disk, so icons of any size and suffix are removed
    // without a list of what InstallIcon once wrote.
    for (const QString &size : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir apps(theme.filePath(size + QStringLiteral("/apps")));
        for (const QString &file : apps.entryList({AName + QStringLiteral(".*")}, QDir::Files)) {
            RemoveFile(apps.filePath(file));
        }
    }
}

// Call it after the files are written or removed, since the tools build their caches from what the
// folders hold then. Only the user's data folder is refreshed.
void RegFileType::UpdateDesktopCaches(const TFileTypeFolders &AFolders)
{
    RunCacheTool("update-mime-database", WithSlash(AFolders.DataHome) + QStringLiteral("mime"));
    RunCacheTool("update-desktop-database", WithSlash(AFolders.DataHome) + QStringLiteral("applications"));
}

// Collects the extensions, dot included, from each data folder whose desktop entry runs
// AExecutable for the database type. The user's folder comes first, so its spelling wins when a
// system folder lists the same extension in another case.
QStringList RegFileType::GetRegisteredExtensions(const QString &AExecutable, const TFileTypeFolders &AFolders)
{
    QStringList result;
    QSet<QString> seen;
    QStringList dirs{AFolders.DataHome};
    dirs += AFolders.DataDirs;
    for (const QString &dir : std::as_const(dirs)) {
        const QString entry = EntryPath(dir);
        if (!QFileInfo::exists(entry) || !RunsProgram(ReadFile(entry), AExecutable)) {
            continue;
        }
        for (const QString &glob : ReadGlobs(PackagePath(dir))) {
            // Drops only the asterisk: "*.db3" gives ".db3".
            const QString ext = glob.mid(1);
            if (!seen.contains(ext.toLower())) {
                seen.insert(ext.toLower());
                result.append(ext);
            }
        }
    }
    return result;
}
