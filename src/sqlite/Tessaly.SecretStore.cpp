// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.SecretStore.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Tessaly.Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// ---- the file store ---------------------------------------------------------

enum class TSecretsFile { sfMissing, sfRead, sfUnreadable, sfDamaged };

// The secrets of the file at APath; none unless it was read.
TSecretsFile ReadSecrets(const QString &APath, QJsonObject &ASecrets)
{
    // Cleared first, so the early returns for a missing, unreadable or damaged file leave no old
    // content behind; Load relies on this and ignores the status.
    ASecrets = QJsonObject();
    QFile file(APath);
    if (!file.exists()) {
        return TSecretsFile::sfMissing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return TSecretsFile::sfUnreadable;
    }
    const QByteArray text = file.readAll();
    // An empty file holds no key to lose.
    if (text.trimmed().isEmpty()) {
        return TSecretsFile::sfRead;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Valid JSON is not enough: a file holding an array, such as [1], parses but counts as damaged
    // because ids are looked up as object keys.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return TSecretsFile::sfDamaged;
    }
    ASecrets = document.object();
    return TSecretsFile::sfRead;
}

// A file name beside APath that is not taken: "<name>.damaged", then ".damaged-2", ...
QString DamagedName(const QString &APath)
{
    QString name = APath + QStringLiteral(".damaged");
    // With "keys.json.damaged" and "keys.json.damaged-2" both present, n reaches 3 and
    // "keys.json.damaged-3" is returned, so earlier damaged copies survive.
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = APath + QStringLiteral(".damaged-%1").arg(n);
    }
    return name;
}

// The secrets a change starts from. A file that cannot be read is never replaced by
// a list without its keys: a damaged one is moved aside (its keys stay there for the
// user), and either way the change is refused with an error that says so.
QJsonObject SecretsToChange(const QString &APath)
{
    QJsonObject secrets;
    // A missing file gives an empty object, which is how the first Store comes to create the file.
    switch (ReadSecrets(APath, secrets)) {
    case TSecretsFile::sfMissing:
    case TSecretsFile::sfRead:
        return secrets;
    case TSecretsFile::sfUnreadable:
        throw ECustomException(
            QStringLiteral("The file of remembered keys \"%1\" cannot be read; the key was not remembered.")
                .arg(APath));
    case TSecretsFile::sfDamaged:
        break;
    }
    const QString aside = DamagedName(APath);
    // QFile::rename refuses to overwrite an existing target, so a name taken since DamagedName
    // looked ends in the error below rather than in a lost copy.
    if (!QFile::rename(APath, aside)) {
        throw ECustomException(QStringLiteral("The file of remembered keys \"%1\" is damaged and could not be moved "
                                              "aside; the key was not remembered.")
                                   .arg(APath));
    }
    // Thrown although the move succeeded, so the user learns of it. The next Store finds no file
    // at APath and starts from an empty object.
    throw ECustomException(QStringLiteral("The file of remembered keys \"%1\" was damaged. It was kept as \"%2\" with "
                                          "the keys it holds, and the key was not remembered: remember it again to "
                                          "start a new file.")
                               .arg(APath, aside));
}

// Replaces the whole file with ASecrets, so callers must pass the full set and not just the
// changed entry. False when the file cannot be opened, written or put in place.
bool WriteSecrets(const QString &APath, const QJsonObject &ASecrets)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    // The temporary file gets the owner-only mode before any secret is written into it.
    const mode_t previous = ::umask(077);
    QSaveFile file(APath);
    // The temporary file is created by this call, so it must stay between the two umask calls: a
    // requested mode of 0666 becomes 0600 under 077. The mask belongs to the whole process and is
    // therefore restored before any return.
    const bool opened = file.open(QIODevice::WriteOnly);
    ::umask(previous);
    if (!opened) {
        return false;
    }
    // Set explicitly because QSaveFile takes over the permissions of an existing target, which may
    // be wider than owner-only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(ASecrets).toJson(QJsonDocument::Compact));
    // QSaveFile remembers a failed write, so this one result covers the write above as well; on
    // failure the previous file stays in place.
    return file.commit();
}

// ---- libsecret, loaded on first use ---------------------------------------------
// The few types its simple password calls take; their layout is part of the
// library's stable interface.

struct TSecretSchemaAttribute {
    const char *Name;
    int Type; // 0: string
};

// Handed to the library by pointer, so the order, types and array size of the fields must match
// the C struct, including the reserved ones that nothing here reads.
struct TSecretSchema {
    const char *Name;
    int Flags; // 0: none
    // An entry with a null Name ends the list, so the unused entries must be zero.
    TSecretSchemaAttribute Attributes[32];
    int Reserved;
    void *Reserved1;
    void *Reserved2;
    void *Reserved3;
    void *Reserved4;
    void *Reserved5;
    void *Reserved6;
    void *Reserved7;
};

// Matches glib's GError. The library allocates it and Failed releases it; the fields are not read
// here.
struct TGError {
    quint32 Domain;
    int Code;
    char *Message;
};

using TStoreSync = int (*)(const TSecretSchema *, const char *, const char *, const char *, void *, TGError **, ...);
using TLookupSync = char *(*)(const TSecretSchema *, void *, TGError **, ...);
using TClearSync = int (*)(const TSecretSchema *, void *, TGError **, ...);
using TPasswordFree = void (*)(char *);
using TErrorFree = void (*)(TGError *);

// The function pointers may be called once Loaded is true; a partly resolved library leaves some
// of them null.
struct TLibSecret {
    TStoreSync Store = nullptr;
    TLookupSync Lookup = nullptr;
    TClearSync Clear = nullptr;
    TPasswordFree FreePassword = nullptr;
    TErrorFree FreeError = nullptr;
    bool Loaded = false;
};

// The lookup runs once, on the first call, and its result is kept even when it failed: a library
// installed later is noticed after a restart.
const TLibSecret &LibSecret()
{
    static const TLibSecret library = [] {
        TLibSecret result;
        // Stays loaded for the process: glib keeps threads and types of it.
        void *handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return result;
        }
        result.Store = reinterpret_cast<TStoreSync>(dlsym(handle, "secret_password_store_sync"));
        result.Lookup = reinterpret_cast<TLookupSync>(dlsym(handle, "secret_password_lookup_sync"));
        result.Clear = reinterpret_cast<TClearSync>(dlsym(handle, "secret_password_clear_sync"));
        result.FreePassword = reinterpret_cast<TPasswordFree>(dlsym(handle, "secret_password_free"));
        // A glib function, found through this handle because dlsym also searches the libraries
        // that libsecret depends on.
        result.FreeError = reinterpret_cast<TErrorFree>(dlsym(handle, "g_error_free"));
        result.Loaded = result.Store && result.Lookup && result.Clear && result.FreePassword && result.FreeError;
        return result;
    }();
    return library;
}

const TSecretSchema &Schema()
{
    static const TSecretSchema schema = [] {
        // Zeroed so that the flags, the reserved fields and the attribute entries after the first
        // hold 0 or null.
        TSecretSchema value{};
        value.Name = "org.tessaly.Solo.DatabaseKey";
        // The calls below must pass this same attribute name, "id", with a string value.
        value.Attributes[0] = {"id", 0};
        return value;
    }();
    return schema;
}

// Frees AError and answers whether there was one.
bool Failed(TGError *AError)
{
    if (AError == nullptr) {
        return false;
    }
    LibSecret().FreeError(AError);
    return true;
}

// The one slot that Default and SetDefault share; null until either of them fills it. Being a
// local static, it is built on first use and not at program load.
std::unique_ptr<ISecretStore> &DefaultStore()
{
    static std::unique_ptr<ISecretStore> store;
    return store;
}

} // namespace

// ---- TFileSecretStore -------------------------------------------------------------

TFileSecretStore::TFileSecretStore(QString APath) : FPath(std::move(APath)) {}

// Reads all secrets, changes one and writes all back. The label is not used. SecretsToChange
// throws on an unreadable or damaged file, so nothing is written then.
bool TFileSecretStore::Store(const QString &AId, const QString &, const QByteArray &ASecret)
{
    QJsonObject secrets = SecretsToChange(FPath);
    // Replaces an earlier secret under the same id. Hexadecimal lets arbitrary bytes pass through
    // a JSON string: the bytes 0A FF become "0aff".
    secrets.insert(AId, QString::fromLatin1(ASecret.toHex()));
    return WriteSecrets(FPath, secrets);
}

std::optional<QByteArray> TFileSecretStore::Load(const QString &AId)
{
    QJsonObject secrets;
    ReadSecrets(FPath, secrets);
    if (!secrets.contains(AId)) {
        return std::nullopt;
    }
    // A secret stored as zero bytes comes back as an empty array, which differs from nullopt for
    // an unknown id.
    return QByteArray::fromHex(secrets.value(AId).toString().toLatin1());
}

void TFileSecretStore::Remove(const QString &AId)
{
    // A file that cannot be read holds nothing this could remove: it is left as it is.
    QJsonObject secrets;
    // Asking for the id first avoids rewriting the file when there is nothing to remove.
    if (ReadSecrets(FPath, secrets) == TSecretsFile::sfRead && secrets.contains(AId)) {
        secrets.remove(AId);
        WriteSecrets(FPath, secrets);
    }
}

QString TFileSecretStore::Description() const
{
    return QStringLiteral("Remembered encryption keys are kept in %1, which only you can read.").arg(FPath);
}

// ---- TDesktopSecretStore ----------------------------------------------------------

std::unique_ptr<TDesktopSecretStore> TDesktopSecretStore::Open()
{
    const TLibSecret &library = LibSecret();
    if (!library.Loaded) {
        return nullptr;
    }
    // A lookup of an id nobody uses tells whether a service answers at all.
    TGError *error = nullptr;
    // The attributes are passed as name and value pairs ended by a null pointer. No match gives
    // null without an error, which still proves that a service answered, so the error alone
    // decides below.
    char *found = library.Lookup(&Schema(), nullptr, &error, "id", "probe", nullptr);
    if (found != nullptr) {
        library.FreePassword(found);
    }
    if (Failed(error)) {
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<TDesktopSecretStore>(new TDesktopSecretStore);
}

bool TDesktopSecretStore::Store(const QString &AId, const QString &ALabel, const QByteArray &ASecret)
{
    TGError *error = nullptr;
    // The null collection means the default one. The secret travels as a C string, so a raw zero
    // byte would cut it short; hexadecimal prevents that. The temporary byte arrays live until the
    // call returns.
    const int stored = LibSecret().Store(&Schema(), nullptr, ALabel.toUtf8().constData(), ASecret.toHex().constData(),
                                         nullptr, &error, "id", AId.toUtf8().constData(), nullptr);
    // Failed comes first so that an error is freed whatever the call returned.
    return !Failed(error) && stored != 0;
}

std::optional<QByteArray> TDesktopSecretStore::Load(const QString &AId)
{
    TGError *error = nullptr;
    char *found = LibSecret().Lookup(&Schema(), nullptr, &error, "id", AId.toUtf8().constData(), nullptr);
    if (Failed(error) || found == nullptr) {
        return std::nullopt;
    }
    // Decoded into an own array before the library's string is freed.
    const QByteArray secret = QByteArray::fromHex(found);
    LibSecret().FreePassword(found);
    return secret;
}

void TDesktopSecretStore::Remove(const QString &AId)
{
    TGError *error = nullptr;
    LibSecret().Clear(&Schema(), nullptr, &error, "id", AId.toUtf8().constData(), nullptr);
    // Called for its side effect of freeing the error; a failed removal is not reported to the
    // caller.
    Failed(error);
}

QString TDesktopSecretStore::Description() const
{
    return QStringLiteral("Remembered encryption keys are kept in the desktop's secret store.");
}

// ---- SecretStores -----------------------------------------------------------------

namespace SecretStores {

// The store is chosen on the first call and then kept, so a secret service that starts later is
// not picked up. The reference is valid until SetDefault replaces the store.
ISecretStore &Default()
{
    std::unique_ptr<ISecretStore> &store = DefaultStore();
    if (!store) {
        store = TDesktopSecretStore::Open();
        if (!store) {
            store = std::make_unique<TFileSecretStore>(
                QDir(GetAppUserDataPath()).filePath(QStringLiteral("Settings/keys.json")));
        }
    }
    return *store;
}

// Destroys the previous store, so references from Default must not be kept across this call. A
// null AStore makes the next Default choose again.
void SetDefault(std::unique_ptr<ISecretStore> AStore)
{
    DefaultStore() = std::move(AStore);
}

// The id is the SHA-256 of the absolute path, 64 hexadecimal characters. A relative and an
// absolute name of one file agree, but a moved file, or one reached through a symbolic link, gets
// another id.
QString DatabaseKeyId(const QString &AFileName)
{
    const QString path = QFileInfo(AFileName).absoluteFilePath();
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace SecretStores
