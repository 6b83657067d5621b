// SPDX-License-Identifier: GPL-3.0-or-later
// For a table of an open database, the columns its data view shows, in order;
// the data view's column chooser fills it and the field rebuild reads it. The
// settings object writes it with the object serialization.
#pragma once

#include "system/Korrin.System.Collections.h"

#include <QObject>
#include <QStringList>

class TColumnsCacheItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString TableName READ TableName WRITE SetTableName)
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
public:
    Q_INVOKABLE explicit TColumnsCacheItem(QObject *AParent = nullptr) : QObject(AParent) {}

    const QString &AliasName() const { return FAliasName; }
    void SetAliasName(const QString &AValue) { FAliasName = AValue; }
    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &AValue) { FTableName = AValue; }
    const QStringList &Columns() const { return FColumns; }
    void SetColumns(const QStringList &AValue) { FColumns = AValue; }

private:
    QString FAliasName;
    QString FTableName;
    QStringList FColumns;
};

// At most one item per (alias, table); names compare exactly.
class TColumnsCache : public TKorrinObjectList<TColumnsCacheItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TColumnsCache(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}

    TColumnsCacheItem *Find(const QString &AAliasName, const QString &ATableName) const;
    // An empty list forgets the pair.
    void SetColumns(const QString &AAliasName, const QString &ATableName, const QStringList &AColumns);
    void ClearAlias(const QString &AAliasName);
    void RenameAlias(const QString &AOldAliasName, const QString &ANewAliasName);
    void RenameTable(const QString &AAliasName, const QString &AOldTableName, const QString &ANewTableName);
};

namespace ColumnsCache {

// Makes the cache classes creatable by class name; at start-up.
void RegisterClasses();

} // namespace ColumnsCache
