// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ExtensionIntrospection.h"

#include "maintenance/Tessaly.ExtensionOptions.h"
#include "maintenance/Tessaly.SQLite3.Extension.Classes.h"

#include "ui/Korrin.Localization.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/stat.h>

namespace {

// Counted from the moment the helper has started, and also the source of the number in the timeout
// message: 15000 / 1000 gives 15 seconds.
constexpr int HelperTimeoutMs = 15000;

struct TDescription {
    QJsonArray Functions;
    QJsonArray Collations;
    QJsonArray Modules;
    QString Error;
};

QString GHelperPath;
int GHelperRuns = 0;
// Holds failed answers too, such as a crash, as long as RunHelper said they may be kept.
QHash<QString, TDescription> GCache;

QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

// The helper's answer; false, with the error said, when it is none.
bool ParseAnswer(const QByteArray &AAnswer, TDescription &AResult)
{
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(AAnswer, &parseError);
    if (parseError.error != QJsonParseError::NoError || !answer.isObject()) {
        AResult.Error = Tr("The extension helper gave no readable answer.");
        return false;
    }
    const QJsonObject object = answer.object();
    // A member that is missing or of another type reads as an empty array or string, so the answer
    // {} is accepted and describes an extension that registers nothing.
    AResult.Functions = object.value(QLatin1String("functions")).toArray();
    AResult.Collations = object.value(QLatin1String("collations")).toArray();
    AResult.Modules = object.value(QLatin1String("modules")).toArray();
    AResult.Error = object.value(QLatin1String("error")).toString();
    return true;
}

void Fill(const TDescription &ADescription, TSQLiteExtensionInfo &AInfo)
{
    // Entries are added to whatever the lists hold, so both callers clear them first.
    for (const QJsonValue &value : std::as_const(ADescription.Functions)) {
        const QJsonObject item = value.toObject();
        AInfo.Functions()->Add(new TSQLiteFunction(
            item.value(QLatin1String("name")).toString(), item.value(QLatin1String("installer")).toString(),
            item.value(QLatin1String("textRep")).toInt(), item.value(QLatin1String("args")).toInt()));
    }
    for (const QJsonValue &value : std::as_const(ADescription.Collations)) {
        const QJsonObject item = value.toObject();
        AInfo.Collations()->Add(new TSQLiteCollation(item.value(QLatin1String("name")).toString(),
                                                     item.value(QLatin1String("installer")).toString(),
                                                     item.value(QLatin1String("textRep")).toInt()));
    }
    for (const QJsonValue &value : std::as_const(ADescription.Modules)) {
        const QJsonObject item = value.toObject();
        AInfo.Modules()->Add(new TSQLiteModule(item.value(QLatin1String("name")).toString(),
                                               item.value(QLatin1String("installer")).toString()));
    }
    // Set even when empty, which wipes an earlier error.
    AInfo.SetDescribeError(ADescription.Error);
}

// Empty when the file cannot be examined: such a file is never cached.
QString CacheKey(const QString &AFileName, const QStringList &AEntryPoints, const QString &ALibrary)
{
    // Links are resolved, so two paths to one file share an entry; the result is empty when the
    // file does not exist.
    const QString path = QFileInfo(AFileName).canonicalFilePath();
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    // Any change of size, inode or modification time gives a new key, so an extension built again
    // is examined again. The parts are joined with a zero character, which no path can contain, so
    // neighbouring parts cannot run together into another file's key.
    return QStringList{path,
                       QString::number(status.st_dev),
                       QString::number(status.st_ino),
                       QString::number(status.st_size),
                       QString::number(status.st_mtim.tv_sec),
                       QString::number(status.st_mtim.tv_nsec),
                       AEntryPoints.join(u','),
                       ALibrary}
        .join(QChar(0));
}

// True when the answer may be cached (it says something about the file, not about this moment).
bool RunHelper(const QString &AFileName, const QStringList &AEntryPoints, const QString &ALibrary,
               TDescription &AResult)
{
    QProcess helper;
    // Counted before the start is known to have worked, so a helper that cannot be started counts
    // as well.
    ++GHelperRuns;
    helper.start(ExtensionIntrospection::HelperPath(), QStringList{ALibrary, AFileName} + AEntryPoints);
    if (!helper.waitForStarted()) {
        AResult.Error = Tr("The extension helper %1 could not be started.").arg(ExtensionIntrospection::HelperPath());
        return false;
    }
    // A helper that reads its standard input sees the end at once instead of waiting for data.
    helper.closeWriteChannel();
    if (!helper.waitForFinished(HelperTimeoutMs)) {
        helper.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // still runs.
        helper.waitForFinished();
        AResult.Error = Tr("The extension did not finish registering within %1 seconds.").arg(HelperTimeoutMs / 1000);
        return false;
    }
    if (helper.exitStatus() == QProcess::CrashExit) {
        AResult.Error = Tr("The extension crashed while it registered its functions.");
        // A crash is cached: the same file with the same entry points and library is not run again
        // just to crash once more.
        return true;
    }
    if (helper.exitCode() != 0) {
        // What the helper wrote to its error output becomes the message. The result is not cached,
        // so the next request tries again.
        AResult.Error = QString::fromLocal8Bit(helper.readAllStandardError()).trimmed();
        return false;
    }
    // An answer that carries an "error" of its own still counts as readable and is cached with it.
    return ParseAnswer(helper.readAllStandardOutput(), AResult);
}

} // namespace

namespace ExtensionIntrospection {

void UpdateExtensionInfo(TSQLiteExtensionInfo &AInfo, const QString &ASQLiteLibrary)
{
    AInfo.Functions()->Clear();
    AInfo.Collations()->Clear();
    AInfo.Modules()->Clear();
    AInfo.SetDescribeError({});
    // No entry point named: the ones the library itself would try.
    const QStringList entryPoints =
        AInfo.EntryPoint().isEmpty()
            ? QStringList{QStringLiteral("sqlite3_extension_init"),
                          QStringLiteral("sqlite3_") + ExtensionOptions::DerivedName(AInfo.FileName()) +
                              QStringLiteral("_init")}
            : QStringList{AInfo.EntryPoint()};
    TDescription description;
    // The entry points are part of the key, so naming another one for the same file runs the
    // helper anew.
    const QString key = CacheKey(AInfo.FileName(), entryPoints, ASQLiteLibrary);
    // A file that cannot be examined never reaches the helper.
    if (key.isEmpty()) {
        description.Error = Tr("The extension file %1 was not found.").arg(AInfo.FileName());
    } else if (const auto cached = GCache.constFind(key); cached != GCache.cend()) {
        description = *cached;
    } else if (RunHelper(AInfo.FileName(), entryPoints, ASQLiteLibrary, description)) {
        // Failures tied to the moment, such as a timeout or a helper that did not start, skip this
        // and are tried again on the next call.
        GCache.insert(key, description);
    }
    // Reached on every path, so a failure also gets its message into AInfo.
    Fill(description, AInfo);
}

bool ReadAnswer(const QByteArray &AAnswer, TSQLiteExtensionInfo &AInfo)
{
    AInfo.Functions()->Clear();
    AInfo.Collations()->Clear();
    AInfo.Modules()->Clear();
    TDescription description;
    const bool read = ParseAnswer(AAnswer, description);
    // Done for an unreadable answer as well: the lists stay empty and the error is handed over.
    Fill(description, AInfo);
    return read;
}

QString HelperPath()
{
    // Worked out on each call, since the program's directory is known only once the application
    // object exists.
    return GHelperPath.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-extension-probe")
                                 : GHelperPath;
}

void SetHelperPath(const QString &AValue)
{
    // The helper's path is not part of the cache key: answers obtained through the former helper
    // are still served until ClearCache is called.
    GHelperPath = AValue;
}

int HelperRuns()
{
    return GHelperRuns;
}

void ClearCache()
{
    // The count of runs is kept, so a caller can compare it before and after.
    GCache.clear();
}

} // namespace ExtensionIntrospection
