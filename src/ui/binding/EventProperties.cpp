// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/EventProperties.h"

// Holds an event's handler in one of two forms, a reflected QMetaMethod or a member function
// pointer stored as bytes with a thunk that calls it, and moves handlers in and out of event
// properties. Invoke picks the form at the call and does nothing once the object is gone. This
// constructor leaves both halves empty when either is missing.
TEventMethod::TEventMethod(QObject *AObject, const QMetaMethod &AMethod)
    : FObject(AMethod.isValid() ? AObject : nullptr), FMethod(AObject != nullptr ? AMethod : QMetaMethod())
{
}

QString TEventMethod::MethodName() const
{
    return FMethod.isValid() ? QString::fromLatin1(FMethod.name()) : QString();
}

bool TEventMethod::SameCode(const TEventMethod &AOther) const
{
    if (FThunk != nullptr || AOther.FThunk != nullptr) {
        // The thunks are compared first: when they match, both handlers were given in code, so
        // both FType pointers are set and may be dereferenced.
        return FThunk == AOther.FThunk && *FType == *AOther.FType && FCode == AOther.FCode;
    }
    return FMethod == AOther.FMethod;
}

bool TEventMethod::operator==(const TEventMethod &AOther) const
{
    return FObject.data() == AOther.FObject.data() && SameCode(AOther);
}

void TEventMethod::Invoke(void **AArgs) const
{
    QObject *object = FObject.data();
    if (object == nullptr) {
        return;
    }
    if (FThunk != nullptr) {
        FThunk(object, FCode.data(), AArgs);
    } else if (FMethod.isValid()) {
        // Straight into the object's own dispatch, so that an exception of the
        // handler travels back to whoever fired the event.
        object->qt_metacall(QMetaObject::InvokeMetaMethod, FMethod.methodIndex(), AArgs);
    }
}

namespace EventProperties {

TEventMethod ReadHandler(const QObject *AObj, const QMetaProperty &AProperty, const TEventTypeInfo &AType)
{
    if (AObj == nullptr || AProperty.metaType() != AType.Type) {
        return {};
    }
    return AType.Read(AProperty.read(AObj));
}

bool WriteHandler(QObject *AObj, const QMetaProperty &AProperty, const TEventTypeInfo &AType,
                  const TEventMethod &AHandler)
{
    if (AObj == nullptr || AProperty.metaType() != AType.Type) {
        return false;
    }
    // Make wraps the handler in the property's exact event class, since the types must match; an
    // unassigned handler clears the event.
    return AProperty.write(AObj, AType.Make(AHandler));
}

} // namespace EventProperties
