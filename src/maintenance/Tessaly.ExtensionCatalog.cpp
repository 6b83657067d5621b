// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionCatalog.h"

#include "shell/update/Korrin.WebUpdate.Tools.h"
#include "ui/Korrin.Localization.h"
#include "system/Tessaly.Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QUrl>

#include <memory>

namespace {

// Reads a JSON list of extensions into entry objects, keeps a user copy of that list on disk and
// can replace it from the web. Text from a file or a download ends up in LoadFromText, which
// builds entries through EntryOf and swaps them in only once at least one is usable. Refresh tries
// the download on a throwaway catalogue, saves it, and only then loads it into the live one. The
// two file-name overrides here are shared by every catalogue in the process. A separate helper
// compares a file on disk with an expected SHA-256.
QString GUserFileName;
QString GShippedFileName;

QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

// Accepts any JSON type, so a number or a flag in the catalogue still gives readable text. Null
// and missing values give an empty string, which the callers treat as "not given".
QString TextOf(const QJsonValue &AValue)
{
    switch (AValue.type()) {
    case QJsonValue::String:
        return AValue.toString();
    case QJsonValue::Double:
        // A bare number can't be a JSON document of its own, so it is wrapped in an array and the
        // brackets are cut off again: 3 becomes "[3]", then "3]", then "3".
        return QString::fromUtf8(QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    case QJsonValue::Bool:
        return AValue.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// Only web pages are opened: an empty address is allowed, anything else must be http or https.
bool IsWebPage(const QString &AAddress)
{
    if (AAddress.isEmpty()) {
        return true;
    }
    // QUrl gives the scheme in lower case, so "HTTPS" passes too. The host check turns away
    // addresses such as "https:" that have a scheme but lead nowhere.
    const QUrl url(AAddress, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Returns null for an entry that must be dropped; LoadFromText skips those and keeps the rest.
// Missing optional fields are no reason to drop one, they just stay empty.
std::unique_ptr<TCatalogEntry> EntryOf(const QJsonObject &AObject)
{
    auto entry = std::make_unique<TCatalogEntry>();
    const auto text = [&AObject](const char *AName) { return TextOf(AObject.value(QLatin1String(AName))); };
    entry->Id_ = text("id");
    entry->Name_ = text("name");
    entry->Summary_ = text("summary");
    entry->Publisher_ = text("publisher");
    entry->License_ = text("license");
    entry->LicenseNote_ = text("licenseNote");
    entry->Homepage_ = text("homepage");
    entry->DownloadPage_ = text("downloadPage");
    entry->FileName_ = text("fileName");
    entry->EntryPoint_ = text("entryPoint");
    entry->Notes_ = text("notes");
    // Trimmed and lower-cased before the check below, whose pattern accepts lower-case digits
    // only; a hash published in capitals is therefore kept.
    entry->Sha256_ = text("sha256").trimmed().toLower();
    for (const QJsonValue &platform : AObject.value(QLatin1String("platforms")).toArray()) {
        if (platform.isString() && !platform.toString().trimmed().isEmpty()) {
            // RunsHere compares whole strings with case, so the names are normalised here: "
            // Linux-X86_64 " is stored as "linux-x86_64". Elements that are blank or not strings
            // are ignored.
            entry->Platforms_.append(platform.toString().trimmed().toLower());
        }
    }
    // Static, so the pattern is built once and not again for each entry.
    static const QRegularExpression Sha256(QStringLiteral("^[0-9a-f]{64}$"));
    if (entry->Name_.trimmed().isEmpty() || !IsWebPage(entry->Homepage_) || !IsWebPage(entry->DownloadPage_) ||
        (!entry->Sha256_.isEmpty() && !Sha256.match(entry->Sha256_).hasMatch())) {
        return nullptr;
    }
    // Only a bare file name is looked for: no folders.
    if (entry->FileName_.contains(u'/') || entry->FileName_.contains(u'\\')) {
        entry->FileName_ = QFileInfo(entry->FileName_).fileName();
    }
    return entry;
}

} // namespace

QString TCatalogEntry::PlatformText() const
{
    return Platforms_.isEmpty() ? QStringLiteral("none") : Platforms_.join(QStringLiteral(", "));
}

bool TCatalogEntry::RunsHere() const
{
    return Platforms_.contains(TExtensionCatalog::ThisPlatform());
}

TExtensionCatalog::TExtensionCatalog(QObject *AParent) : QObject(AParent) {}

// Works in two stages: everything that can fail happens on local data, and FItems and FUpdated are
// touched only after the last check has passed.
bool TExtensionCatalog::LoadFromText(const QString &AText, QString &AError)
{
    QJsonParseError parseError;
    // One leading byte order mark is dropped; Refresh writes the user copy with such a mark.
    const QString text = AText.startsWith(QChar(0xFEFF)) ? AText.mid(1) : AText;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        AError = Tr("The extension catalogue is not valid JSON.");
        return false;
    }
    const QJsonObject root = document.object();
    // A missing "extensions" value, or one that is no array, gives an empty array here and so ends
    // in the "no entries" error below.
    const QJsonArray extensions = root.value(QLatin1String("extensions")).toArray();
    std::vector<std::unique_ptr<TCatalogEntry>> entries;
    for (const QJsonValue &value : extensions) {
        if (value.isObject()) {
            if (auto entry = EntryOf(value.toObject())) {
                entries.push_back(std::move(entry));
            }
        }
    }
    if (entries.empty()) {
        AError = Tr("The extension catalogue has no entries.");
        return false;
    }
    FItems.BeginUpdate();
    FItems.Clear();
    for (auto &entry : entries) {
        // The unique_ptr gives up the entry here, so from now on the list holds the pointer.
        FItems.Add(entry.release());
    }
    FItems.EndUpdate();
    FUpdated = TextOf(root.value(QLatin1String("updated")));
    return true;
}

bool TExtensionCatalog::LoadFromFile(const QString &AFileName, QString &AError)
{
    QFile file(AFileName);
    if (!file.exists()) {
        AError = Tr("The extension catalogue file was not found: %1").arg(AFileName);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        AError = file.errorString();
        return false;
    }
    return LoadFromText(QString::fromUtf8(file.readAll()), AError);
}

// A user copy that is missing or can't be loaded leads to the shipped one. AError can still hold
// the user copy's message when the shipped copy then loads, so read it only after a false result.
bool TExtensionCatalog::Load(QString &AError)
{
    if (QFileInfo::exists(UserFileName()) && LoadFromFile(UserFileName(), AError)) {
        return true;
    }
    return LoadFromFile(ShippedFileName(), AError);
}

// Blocks its caller until the download ends, but runs a nested event loop meanwhile, so other
// events of this thread are still handled during the call.
bool TExtensionCatalog::Refresh(const QString &AUrl, QString &AError)
{
    const QString failed = Tr("The extension catalogue could not be downloaded from %1").arg(AUrl);
    const QUrl url(AUrl);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        AError = failed;
        return false;
    }
    TDownload download(AUrl, false, MaxSize);
    QEventLoop loop;
    // Connected before Start, so that the end of the download can stop the loop.
    QObject::connect(&download, &TDownload::Finished, &loop, &QEventLoop::quit);
    download.Start();
    loop.exec();
    const QString text = QString::fromUtf8(download.Data());
    if (!download.Succeeded() || text.trimmed().isEmpty()) {
        AError = failed;
        return false;
    }
    // The trial load uses a separate object: a broken download is refused before the user copy or
    // the live entries change.
    TExtensionCatalog checked;
    if (!checked.LoadFromText(text, AError)) {
        return false;
    }
    QDir().mkpath(QFileInfo(UserFileName()).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit. If any write in
    // the chain below fails, commit is not reached and the earlier user copy stays.
    QSaveFile file(UserFileName());
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF") != 3 ||
        file.write(text.toUtf8()) != text.toUtf8().size() || !file.commit()) {
        AError = Tr("The extension catalogue was downloaded but could not be saved: %1").arg(file.errorString());
        return false;
    }
    return LoadFromText(text, AError);
}

// Affects all catalogues, as the names are global; set them before Load or Refresh, which ask for
// the paths on each call.
void TExtensionCatalog::SetFileNames(const QString &AUser, const QString &AShipped)
{
    GUserFileName = AUser;
    GShippedFileName = AShipped;
}

QString TExtensionCatalog::UserFileName()
{
    if (!GUserFileName.isEmpty()) {
        return GUserFileName;
    }
    return QDir(GetAppUserDataPath()).filePath(QStringLiteral("extensions.json"));
}

QString TExtensionCatalog::ShippedFileName()
{
    if (!GShippedFileName.isEmpty()) {
        return GShippedFileName;
    }
    return QDir(GetAppCommonDataPath()).filePath(QStringLiteral("Data/extensions.json"));
}

QString TExtensionCatalog::ThisPlatform()
{
    return QStringLiteral("linux-") + QSysInfo::currentCpuArchitecture();
}

namespace ExtensionCatalog {

// The file is hashed from the device, without loading it whole here. A file that can't be opened
// or read counts as not matching, and so does an empty AExpected, since the computed text has 64
// digits.
bool FileMatchesSha256(const QString &AFileName, const QString &AExpected)
{
    QFile file(AFileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return false;
    }
    return QString::fromLatin1(hash.result().toHex()).compare(AExpected.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace ExtensionCatalog
