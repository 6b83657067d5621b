// SPDX-License-Identifier: GPL-3.0-or-later
// The setter pattern of the schema model written once: a published value is
// stored and its name notified, only when the value changes. Identifier
// properties carry raw names and are published as TIdentString so that the
// comparer of identifiers, the JSON writer and the object editor know them;
// C++ callers use the QString accessors.
#pragma once

#include "system/PropertyTypes.h"

#include <QString>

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
