// SPDX-License-Identifier: GPL-3.0-or-later
#include "KernelTestObjects.h"

#include "system/ClassRegistry.h"

// Registers the property types and then the test classes with the global registry. TTestUnmakeable
// is left out on purpose, and TTestImpostor is paired with a creator that returns a TTestOther, so
// lookups and creation can be seen to fail.
void RegisterKernelTestClasses()
{
    PropertyTypes::RegisterPropertyTypes();
    ClassRegistry::RegisterClass<TTestItem>();
    ClassRegistry::RegisterClass<TTestDerivedItem>();
    ClassRegistry::RegisterClass<TTestOther>();
    ClassRegistry::RegisterClass<TTestItemList>();
    ClassRegistry::RegisterClass<TTestHolder>();
    ClassRegistry::RegisterClass<TTestFaulty>();
    ClassRegistry::RegisterClass<TTestVariantHolder>();
    ClassRegistry::RegisterClass(&TTestImpostor::staticMetaObject,
                                 []() -> std::unique_ptr<QObject> { return std::make_unique<TTestOther>(); });
}
