// SPDX-License-Identifier: GPL-3.0-or-later
// Where remembered encryption keys live instead of the settings file: the
// desktop's secret service when one answers, else a file only its owner may
// read. The settings keep a reference to the key, never the key itself.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// One secret per id; main thread.
class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // False when the secret could not be stored; an ECustomException the caller
    // shows when the user must learn why (the store's own data cannot be read).
    virtual bool Store(const QString &AId, const QString &ALabel, const QByteArray &ASecret) = 0;
    // Nothing when there is no secret under AId (or the store cannot be read).
    virtual std::optional<QByteArray> Load(const QString &AId) = 0;
    virtual void Remove(const QString &AId) = 0;
    // One sentence for the options: where the keys are kept.
    virtual QString Description() const = 0;
};

// A JSON file of hexadecimal secrets, created readable and writable by its
// owner only and replaced atomically on every change. A file that does not parse
// is never overwritten: Store moves it aside as "<file>.damaged" and raises an
// error naming both files, storing nothing; Load and Remove find nothing in it.
class TFileSecretStore : public ISecretStore {
public:
    explicit TFileSecretStore(QString APath);
    bool Store(const QString &AId, const QString &ALabel, const QByteArray &ASecret) override;
    std::optional<QByteArray> Load(const QString &AId) override;
    void Remove(const QString &AId) override;
    QString Description() const override;
    const QString &Path() const { return FPath; }

private:
    QString FPath;
};

// The desktop's secret service through libsecret, loaded on first use.
class TDesktopSecretStore : public ISecretStore {
public:
    // Null when libsecret is missing or no secret service answers.
    static std::unique_ptr<TDesktopSecretStore> Open();
    bool Store(const QString &AId, const QString &ALabel, const QByteArray &ASecret) override;
    std::optional<QByteArray> Load(const QString &AId) override;
    void Remove(const QString &AId) override;
    QString Description() const override;

private:
    TDesktopSecretStore() = default;
};

namespace SecretStores {

// The desktop's store when one answers, else "Settings/keys.json" of the user data folder.
ISecretStore &Default();
// Replaces the default (tests and the program's start-up).
void SetDefault(std::unique_ptr<ISecretStore> AStore);
// The id under which a database file's key is kept.
QString DatabaseKeyId(const QString &AFileName);

} // namespace SecretStores
