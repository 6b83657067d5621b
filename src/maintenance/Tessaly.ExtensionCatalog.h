// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of SQLite extensions the user can download from their
// publishers: what each does, who publishes it, its licence, the file to look
// for, its entry point, the platforms it is built for and, when the catalogue
// gives one, the SHA-256 of its file. Read from "extensions.json" in the
// user's data folder, else the copy installed with the program; refreshed
// over HTTPS. Main thread.
#pragma once

#include "system/Korrin.System.Collections.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TCatalogEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString Summary READ Summary)
    Q_PROPERTY(QString License READ License)
    Q_PROPERTY(QString Platforms READ PlatformText)
public:
    Q_INVOKABLE explicit TCatalogEntry(QObject *AParent = nullptr) : QObject(AParent) {}

    QString Name() const { return Name_; }
    QString Summary() const { return Summary_; }
    QString License() const { return License_; }
    // The builds, as the catalogue names them ("linux-x86_64", ...), or "none".
    QString PlatformText() const;
    // A build for this program's platform and architecture exists.
    bool RunsHere() const;

    QString Id_, Name_, Summary_, Publisher_, License_, LicenseNote_, Homepage_, DownloadPage_, FileName_, EntryPoint_,
        Notes_;
    // Lower case.
    QStringList Platforms_;
    // 64 lower-case hexadecimal digits; empty: the catalogue gives none.
    QString Sha256_;
};

class TExtensionCatalog : public QObject {
    Q_OBJECT
public:
    explicit TExtensionCatalog(QObject *AParent = nullptr);

    TKorrinObjectList<TCatalogEntry> &Items() { return FItems; }
    int Count() const { return FItems.Count(); }
    // Raises an out-of-range error outside the list.
    TCatalogEntry *GetItems(int AIndex) const { return FItems.Items(AIndex); }
    const QString &Updated() const { return FUpdated; }

    // False with AError for a document that is no JSON object or has no usable
    // entry; the entries are then left as they were. Entries that are not
    // objects, have no name, name a page that is not http or https, or give a
    // malformed SHA-256 are dropped.
    bool LoadFromText(const QString &AText, QString &AError);
    bool LoadFromFile(const QString &AFileName, QString &AError);
    // The user copy when it loads, else the installed one.
    bool Load(QString &AError);
    // Downloads the catalogue from AUrl (HTTPS only, size-capped), requires it
    // to load, writes it over the user copy and loads it. A failure leaves the
    // entries and the user copy as they were.
    bool Refresh(const QString &AUrl, QString &AError);

    static QString UserFileName();
    static QString ShippedFileName();
    // Tests put both copies elsewhere; empty names restore the folders'.
    static void SetFileNames(const QString &AUser, const QString &AShipped);
    // "linux-" and the processor architecture, as catalogue entries name builds.
    static QString ThisPlatform();
    // Caps the size of a downloaded catalogue.
    static constexpr qint64 MaxSize = 4 * 1024 * 1024;

private:
    TKorrinObjectList<TCatalogEntry> FItems;
    QString FUpdated;
};

namespace ExtensionCatalog {

// Whether AFileName's SHA-256 is the hexadecimal AExpected (letter case ignored).
bool FileMatchesSha256(const QString &AFileName, const QString &AExpected);

} // namespace ExtensionCatalog
