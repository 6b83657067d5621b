// SPDX-License-Identifier: GPL-3.0-or-later
// How a bound value gets from a source property to a target property: a
// registry of converters, each answering for a pair of property kinds. The
// property binding asks the registry, the last registered converter first,
// for the first one that handles the pair. Every converter writes only a
// value that differs from the target's, which ends two-way bindings after
// one round. Filled by RegisterStandardPropertyConverters from main and test
// fixtures; main thread.
#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QString>

#include <memory>

// Any kind to any kind: objects unless equal, other values through their
// loosely typed form (enumerations and sets by name, C-locale text).
class TPropertyConverter {
public:
    virtual ~TPropertyConverter() = default;
    virtual QString ClassName() const { return QStringLiteral("TPropertyConverter"); }
    virtual bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const;
    virtual void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                                const QMetaProperty &ATargetProperty) const;
    // Raises "Unhandled conversion from %s to %s" when Handles says no.
    void CheckTypes(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const;
};

// Enumeration (or Boolean) to integer: the ordinal.
class TPropertyConverterEnumToOrdinal : public TPropertyConverter {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterEnumToOrdinal"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
    void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                        const QMetaProperty &ATargetProperty) const override;
};

// Integer to enumeration (or Boolean): the ordinal.
class TPropertyConverterOrdinalToEnum : public TPropertyConverterEnumToOrdinal {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterOrdinalToEnum"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
};

// Set to integer: the bits.
class TPropertyConverterSetToInteger : public TPropertyConverterEnumToOrdinal {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterSetToInteger"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
};

// Integer to set: the bits.
class TPropertyConverterIntegerToSet : public TPropertyConverterEnumToOrdinal {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterIntegerToSet"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
};

// Object to object: the reference, unless it is the same instance.
class TPropertyConverterObject : public TPropertyConverter {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterObject"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
    void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                        const QMetaProperty &ATargetProperty) const override;
};

// String list to string list: the lines, unless the texts agree but for
// trailing blanks and line breaks.
class TPropertyConverterStrings : public TPropertyConverter {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterStrings"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
    void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                        const QMetaProperty &ATargetProperty) const override;
};

// String list to string: its text without the last line break.
class TPropertyConverterStringsToString : public TPropertyConverter {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterStringsToString"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
    void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                        const QMetaProperty &ATargetProperty) const override;
};

// String to string list: the text's lines.
class TPropertyConverterStringToStrings : public TPropertyConverter {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterStringToStrings"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
    void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                        const QMetaProperty &ATargetProperty) const override;
};

// Appends a converter; a later one takes precedence over every earlier one.
void RegisterPropertyConverter(std::unique_ptr<TPropertyConverter> AConverter);
template <class T> void RegisterPropertyConverter()
{
    RegisterPropertyConverter(std::make_unique<T>());
}
// Empties the registry (teardown of the program and of test fixtures).
void ClearPropertyConverters();
// The nine converters above, in their order; the registry is emptied first.
void RegisterStandardPropertyConverters();
namespace PropertyConverters {
// The last registered converter that handles the pair, or nil.
const TPropertyConverter *FindPropertyConverter(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType);
} // namespace PropertyConverters
