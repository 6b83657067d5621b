// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Converters.Interfaces.h"

#include "system/TextFormat.h"
#include "ui/binding/Korrin.Binding.Exceptions.h"

#include <QVariant>

namespace {

// A pointer to a class that is no QObject: what an interface property holds.
bool IsInterface(const QMetaProperty &AProperty)
{
    // Only the metatype flags decide: the pointer flag must be set and the QObject one clear, so a
    // value type or a QWidget pointer is refused.
    const QMetaType type = AProperty.metaType();
    return type.flags().testFlag(QMetaType::IsPointer) && !type.flags().testFlag(QMetaType::PointerToQObject);
}

// The variant stores the pointer itself, so constData() is the address of that pointer and is read
// through once. This holds only for pointer types, which is why UpdateProperty calls CheckTypes
// first. An invalid variant counts as nil.
const void *ReferenceOf(const QVariant &AValue)
{
    return AValue.isValid() && AValue.constData() != nullptr ? *static_cast<const void *const *>(AValue.constData())
                                                             : nullptr;
}

} // namespace

bool TPropertyConverterInterface::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsInterface(ASourceType) && IsInterface(ATargetType);
}

void TPropertyConverterInterface::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty,
                                                 QObject *ATarget, const QMetaProperty &ATargetProperty) const
{
    CheckTypes(ASourceProperty, ATargetProperty);
    const QVariant source = ASourceProperty.read(ASource);
    const void *reference = ReferenceOf(source);
    // Plain addresses are compared, so nil against nil also ends here without a write.
    if (reference == ReferenceOf(ATargetProperty.read(ATarget))) {
        return;
    }
    // Only an address is known here and no cast is made, so the two types must be identical. Nil
    // fits any interface type and passes.
    if (reference != nullptr && ASourceProperty.metaType() != ATargetProperty.metaType()) {
        throw EBindingException(TextFormat::Format(
            QStringLiteral("Unhandled conversion from %s to %s"),
            {QString::fromLatin1(ASourceProperty.typeName()), QString::fromLatin1(ATargetProperty.typeName())}));
    }
    // A nil reference is written in the target's own type.
    ATargetProperty.write(ATarget, QVariant(ATargetProperty.metaType(), &reference));
}
