// SPDX-License-Identifier: GPL-3.0-or-later
// What the main window's object copy puts on the clipboard: the alias of one
// open database and the names of its tables, views and virtual tables. It is
// a registered class, written as its JSON document under its own clipboard
// format and read back by paste. Main thread.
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

    // The clipboard format: "KORRIN_COMPONENT_TClipObjects".
    static QString ClipboardFormat();
    void CopyToClipboard() const;
    // The objects on the clipboard; nil when it holds none (or a broken document).
    static std::unique_ptr<TClipObjects> FromClipboard();
    static bool ClipboardHasObjects();

private:
    QString FDatabaseAlias;
    QStringList FItems;
};

// Registers TClipObjects with the class registry; called at start-up.
void RegisterClipObjectsClass();
