// SPDX-License-Identifier: GPL-3.0-or-later
// The walk-any-list interface: JSON serialization and the object editor reach
// the items of every object list through it without knowing the item class.
#pragma once

class QMetaObject;
class QObject;

class IObjectList {
public:
    virtual ~IObjectList() = default;
    virtual void SetItem(int AIndex, QObject *AItem) = 0;
    virtual QObject *Item(int AIndex) const = 0;
    virtual int Count() const = 0;
    virtual int Add(QObject *AItem) = 0;
    virtual void Delete(int AIndex) = 0;
    virtual void Clear() = 0;
    // The class every item must be or inherit from.
    virtual const QMetaObject *ItemClass() const = 0;
};
