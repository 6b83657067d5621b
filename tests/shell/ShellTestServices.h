// SPDX-License-Identifier: GPL-3.0-or-later
// Registering a fake the test owns as the service of the registry for the
// interfaces I...: the registry hands out the object itself, never a copy.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QString>

template <class T, class... I> class TObjectFactory : public TServiceFactory {
public:
    explicit TObjectFactory(T *AObject) : FObject(AObject) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<T>(FObject); }
    TServiceClass ClassType() const override { return TServiceClass::Of<T, I...>(QStringLiteral("TTestService")); }

private:
    T *FObject;
};
