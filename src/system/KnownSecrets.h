// SPDX-License-Identifier: GPL-3.0-or-later
// The encryption keys the process's connections know, and their masking in any
// text that leaves a connection or reaches the run log. A connection registers
// every key it sets, attaches with or rekeys to through its TKnownSecrets
// member; the keys leave the registry with that member. Callable from any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace KnownSecrets {

// AText with every registered key replaced by "***" in each form it may be
// written in: as text, with its quotes doubled, percent-encoded and as hex
// digits (any letter case).
QString Mask(const QString &AText);
// The same for the given keys only.
QString Mask(const QString &AText, const QList<QByteArray> &AKeys);
// Whether any key is registered now; one atomic read.
bool Any();

} // namespace KnownSecrets

// The keys one owner has registered; owned by a connection, used on its thread.
class TKnownSecrets {
public:
    TKnownSecrets() = default;
    TKnownSecrets(const TKnownSecrets &) = delete;
    TKnownSecrets &operator=(const TKnownSecrets &) = delete;
    ~TKnownSecrets();

    // Registers AKey until this set goes; an empty or already added key is ignored.
    void Add(const QByteArray &AKey);
    const QList<QByteArray> &Keys() const { return FKeys; }

private:
    QList<QByteArray> FKeys;
};
