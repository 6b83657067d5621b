// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's object copy puts on the clipboard: the alias of one
// open database and the names of its tables, views and virtual tables. It is
// a registered class, written as its JSON document under a private MIME type
// and read back by paste. What comes back is only names: the paste looks them
// up in the open databases' schemas. Main thread.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class TClipObjects : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseAlias READ DatabaseAlias WRITE SetDatabaseAlias)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
public:
    Q_INVOKABLE explicit TClipObjects(QObject *AParent = nullptr);

    QString DatabaseAlias() const { return FDatabaseAlias; }
    void SetDatabaseAlias(const QString &AValue) { FDatabaseAlias = AValue; }
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &AValue) { FItems = AValue; }

    // The clipboard format: "application/x-tessaly-schema-objects+json".
    static QString ClipboardFormat();
    // The largest document paste reads (another program may put anything under the format).
    static constexpr qsizetype MaxClipboardBytes = 1024 * 1024;
    void CopyToClipboard() const;
    // The objects on the clipboard; nil when it holds none, or a document too
    // large, malformed or of another shape.
    static std::unique_ptr<TClipObjects> FromClipboard();
    static bool ClipboardHasObjects();

private:
    QString FDatabaseAlias;
    QStringList FItems;
};

// Registers TClipObjects with the class registry; called at start-up.
void RegisterClipObjectsClass();
