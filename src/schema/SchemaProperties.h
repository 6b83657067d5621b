// SPDX-License-Identifier: GPL-3.0-or-later
// The setter pattern of the schema model written once: a published value is
// stored and its name notified, only when the value changes. Identifier
// properties carry raw names and are published as TIdentString so that the
// comparer of identifiers, the JSON writer and the object editor know them;
// C++ callers use the QString accessors.
#pragma once

#include "schema/NamePool.h"

#include "system/PropertyTypes.h"

#include <QString>

#include <memory>

// Generates the accessors of the model's classes: placed in a class body, each macro expands to a
// getter and a setter that compares, stores and then calls NotifyPropertyChanged with the
// property's name, so a listener that reads the property back finds the new value. The class has
// to provide that method. The plain macros also declare a protected field, while the sparse ones
// read and write a store that the class declares itself. The identifier macros add a TIdentString
// pair on top of the QString pair and share its path. Each expansion ends in a protected section,
// so members written after it need their own access specifier.
#define SCHEMA_VALUE_PROPERTY(Type, Name)                                                                              \
public:                                                                                                                \
    const Type &Name() const                                                                                           \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void Set##Name(const Type &AValue)                                                                                 \
    {                                                                                                                  \
        if (!(F##Name == AValue)) {                                                                                    \
            F##Name = AValue;                                                                                          \
            NotifyPropertyChanged(QStringLiteral(#Name));                                                              \
        }                                                                                                              \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    Type F##Name{};

// A short text many objects repeat (a type, a collation, a sort order): stored
// as the name pool's shared copy.
#define SCHEMA_NAME_PROPERTY(Name)                                                                                     \
public:                                                                                                                \
    const QString &Name() const                                                                                        \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void Set##Name(const QString &AValue)                                                                              \
    {                                                                                                                  \
        if (F##Name != AValue) {                                                                                       \
            F##Name = NamePool::Intern(AValue);                                                                        \
            NotifyPropertyChanged(QStringLiteral(#Name));                                                              \
        }                                                                                                              \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    QString F##Name;

// Used with the name Table, this gives Table, SetTable, TableIdent, SetTableIdent and the field
// FTable. Both setters end in SetTable, so there is one comparison and one notification, and the
// name notified is "Table", also when the change came through SetTableIdent. If FTable is "A",
// setting "A" again does nothing, while "a" is stored and notified, because QString compares
// case-sensitively; a null and an empty QString count as equal. TableIdent builds a new value on
// each call, so changing what it returns does not change the property. The text is kept as given
// and is not passed through the name pool here.
#define SCHEMA_IDENT_PROPERTY(Name)                                                                                    \
    SCHEMA_VALUE_PROPERTY(QString, Name)                                                                               \
public:                                                                                                                \
    TIdentString Name##Ident() const                                                                                   \
    {                                                                                                                  \
        return TIdentString{F##Name};                                                                                  \
    }                                                                                                                  \
    void Set##Name##Ident(const TIdentString &AValue)                                                                  \
    {                                                                                                                  \
        Set##Name(AValue.Value);                                                                                       \
    }                                                                                                                  \
                                                                                                                       \
protected:

// The empty text a sparse property answers while it has no store.
inline const QString &SchemaEmptyText()
{
    // The sparse getter returns a reference, so its answer without a store must be an object that
    // outlives the call. The static local does that: it is made on the first call, its
    // initialisation is thread-safe, and because the function is inline all source files share the
    // one object. Writing QString() in the getter's conditional expression instead would make the
    // result a temporary, and the returned reference would dangle even when a store exists.
    static const QString empty;
    // Const, since every sparse property without a store answers this same object, and a write to
    // it would show in all of them. A reference taken while there is no store stays bound to it:
    // after the property is set to "x", the old reference still reads empty, and only a new call
    // of the getter answers "x".
    return empty;
}

// A text that most objects leave empty, kept in a side store (Store, a
// std::unique_ptr to a struct with a QString member Name) made on the first
// value that is not empty: a model of many columns holds one pointer each.
#define SCHEMA_SPARSE_PROPERTY(Store, Name)                                                                            \
public:                                                                                                                \
    const QString &Name() const                                                                                        \
    {                                                                                                                  \
        return Store ? Store->Name : SchemaEmptyText();                                                                \
    }                                                                                                                  \
    void Set##Name(const QString &AValue)                                                                              \
    {                                                                                                                  \
        if (!(Name() == AValue)) {                                                                                     \
            if (!Store) {                                                                                              \
                Store = std::make_unique<typename decltype(Store)::element_type>();                                    \
            }                                                                                                          \
            Store->Name = AValue;                                                                                      \
            NotifyPropertyChanged(QStringLiteral(#Name));                                                              \
        }                                                                                                              \
    }                                                                                                                  \
                                                                                                                       \
protected:

// Reads through the getter and not through a field, because a sparse property has no field of its
// own and Store may still be null. The setter goes through the QString setter and so keeps its
// rules. Setting an empty identifier on an object without a store compares equal to the shared
// empty text: nothing is allocated and nothing notified. Setting "A" creates the store, fills the
// member and notifies once. Setting it back to empty stores the empty text and notifies, but the
// store stays allocated. Properties may name the same Store; the first value that is not empty
// creates it for all of them.
#define SCHEMA_SPARSE_IDENT_PROPERTY(Store, Name)                                                                      \
    SCHEMA_SPARSE_PROPERTY(Store, Name)                                                                                \
public:                                                                                                                \
    TIdentString Name##Ident() const                                                                                   \
    {                                                                                                                  \
        return TIdentString{Name()};                                                                                   \
    }                                                                                                                  \
    void Set##Name##Ident(const TIdentString &AValue)                                                                  \
    {                                                                                                                  \
        Set##Name(AValue.Value);                                                                                       \
    }                                                                                                                  \
                                                                                                                       \
protected:
