// SPDX-License-Identifier: GPL-3.0-or-later
// The property converter for two interface-typed properties (pointers to
// registered interface types, such as ITreeViewAdapter *): the reference is
// handed over as it is, and only when it differs. One of the standard
// converters, asked before the others; main thread.
#pragma once

#include "ui/binding/Korrin.Binding.Converters.h"

class TPropertyConverterInterface : public TPropertyConverter {
public:
    QString ClassName() const override { return QStringLiteral("TPropertyConverterInterface"); }
    bool Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const override;
    // A reference of another interface type than the target's is refused
    // ("Unhandled conversion"): its address would not be the target's interface.
    void UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                        const QMetaProperty &ATargetProperty) const override;
};
