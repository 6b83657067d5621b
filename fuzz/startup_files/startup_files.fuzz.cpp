// SPDX-License-Identifier: GPL-3.0-or-later
// Files read at start: the file of remembered keys (an even first byte) and the
// INI files (the portable switch, debug.ini, the profiler's; an odd one). A key
// stored into any keys file is loaded back and keeps every key the file held,
// or the file, when it is not a keys file, is moved aside whole and the store
// refused; removing it keeps the others. A value written into any INI file is
// read back and every other value the file gave stays as it was.
#include "FuzzSupport.h"

#include "sqlite/Tessaly.SecretStore.h"
#include "system/IniText.h"
#include "system/Korrin.System.Exceptions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QRegularExpression>

namespace {

QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void CheckKeysFile(const QByteArray &ABytes)
{
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("keys.json"),
                                                       reinterpret_cast<const std::uint8_t *>(ABytes.constData()),
                                                       std::size_t(ABytes.size()));
    QFile::remove(path + QStringLiteral(".damaged"));
    TFileSecretStore store(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(ABytes, &error);
    const bool readable =
        ABytes.trimmed().isEmpty() || (error.error == QJsonParseError::NoError && document.isObject());
    QMap<QString, std::optional<QByteArray>> before;
    for (const QString &id : document.object().keys()) {
        before.insert(id, store.Load(id));
    }
    const QString id = QStringLiteral("fuzz-key");
    const QByteArray secret = ABytes.left(16);
    const bool had = document.object().contains(id);
    bool stored = false;
    try {
        stored = store.Store(id, QStringLiteral("label"), secret);
    } catch (const ECustomException &) {
        FuzzSupport::Check(!readable, "only a file that is not a keys file refuses a key");
        FuzzSupport::Check(!QFile::exists(path) && ReadFile(path + QStringLiteral(".damaged")) == ABytes,
                           "a damaged keys file is kept aside whole");
        return;
    }
    FuzzSupport::Check(readable && stored, "a keys file takes a key");
    FuzzSupport::Check(store.Load(id) == secret, "a stored key loads back");
    for (auto key = before.cbegin(); key != before.cend(); ++key) {
        if (key.key() != id) {
            FuzzSupport::Check(store.Load(key.key()) == key.value(), "storing a key keeps the others");
        }
    }
    store.Remove(id);
    FuzzSupport::Check(!store.Load(id).has_value() || had, "a removed key is gone");
    for (auto key = before.cbegin(); key != before.cend(); ++key) {
        if (key.key() != id) {
            FuzzSupport::Check(store.Load(key.key()) == key.value(), "removing a key keeps the others");
        }
    }
}

void CheckIniFile(const QByteArray &ABytes)
{
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("program.ini"),
                                                       reinterpret_cast<const std::uint8_t *>(ABytes.constData()),
                                                       std::size_t(ABytes.size()));
    // The sections and keys the text names, and the ones the program reads.
    const QString text = QString::fromUtf8(ABytes);
    QStringList sections{QStringLiteral("Settings"), QStringLiteral("Debug"), QStringLiteral("Profiler")};
    QStringList keys{QStringLiteral("Portable"), QStringLiteral("Level"), QStringLiteral("Enabled")};
    static const QRegularExpression section(QStringLiteral("^\\s*\\[([^\\]\\r\\n]*)\\]"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression key(QStringLiteral("^([^=\\r\\n\\[]*)="), QRegularExpression::MultilineOption);
    for (auto match = section.globalMatch(text); match.hasNext() && sections.size() < 12;) {
        sections << match.next().captured(1).trimmed();
    }
    for (auto match = key.globalMatch(text); match.hasNext() && keys.size() < 12;) {
        keys << match.next().captured(1).trimmed();
    }
    QMap<QPair<QString, QString>, std::optional<QString>> before;
    for (const QString &name : std::as_const(sections)) {
        for (const QString &item : std::as_const(keys)) {
            const std::optional<QString> value = IniText::ReadValue(path, name, item);
            if (value) {
                IniText::IsTrue(*value);
            }
            before.insert({name.toLower(), item.toLower()}, value);
        }
    }
    // Cut by characters, not in the middle of a surrogate pair.
    const QString written = QString::fromUtf8(text.left(20).toUtf8()).remove(u'\n').remove(u'\r').trimmed();
    const QString where = sections.value(3, QStringLiteral("Settings"));
    const QString what = keys.value(3, QStringLiteral("Portable"));
    if (where.isEmpty() || what.isEmpty() || where.contains(u']') || what.contains(u'=')) {
        return;
    }
    FuzzSupport::Check(IniText::WriteValue(path, where, what, written), "a file in a scratch folder can be written");
    FuzzSupport::Check(IniText::ReadValue(path, where, what) == written, "a written value reads back");
    for (auto value = before.cbegin(); value != before.cend(); ++value) {
        if (value.key() == qMakePair(where.toLower(), what.toLower())) {
            continue;
        }
        FuzzSupport::Check(IniText::ReadValue(path, value.key().first, value.key().second) == value.value(),
                           "writing a value keeps every other value");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
    if (AData[0] & 1) {
        CheckIniFile(bytes);
    } else {
        CheckKeysFile(bytes);
    }
    return 0;
}
