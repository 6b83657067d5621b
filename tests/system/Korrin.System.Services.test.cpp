// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Services.h"

#include "system/Korrin.Binding.PersistedProperties.Intf.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.UI.TextPopup.Intf.h"
#include "system/Tessaly.BaseSettings.Intf.h"
#include "system/Tessaly.StartupSettings.Intf.h"
#include "system/Tessaly.TextPopup.Intf.h"

#include <QHash>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Exercises the service registry: which factory answers a lookup by interface identifier, what
// comes back when none does, and how errors reach the caller. The tests register small factories
// that wrap a function, then ask through typed getters or through GetService and TryGetService. Of
// several factories listing the same identifier, the one registered first decides, even when it
// answers nil. Registered factories outlast the call that adds them, so the fixture empties the
// registry before and after each test.
class TTestSettings : public ITessalyBaseSettings, public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override
    {
        // An empty value removes the key, so an empty setting and one never set read the same:
        // both give an empty string.
        if (AValue.isEmpty()) {
            FValues.remove(AKey);
        } else {
            FValues.insert(AKey, AValue);
        }
    }

private:
    QHash<QString, QString> FValues;
};

// Serves a single interface. That makes it both a rival for the first factory and an object that
// lacks an interface its factory claims.
class TOtherSettings : public ITessalyBaseSettings {};

// A factory over a function, for the cases below.
class TTestFactory : public TServiceFactory {
public:
    TTestFactory(TServiceClass AClass, std::function<TInterfaceRef()> ACreate)
        : FClass(std::move(AClass)), FCreate(std::move(ACreate))
    {
    }
    // Runs the function on each call and keeps nothing, so whether callers share one object is up
    // to the function.
    TInterfaceRef CreateService() const override { return FCreate(); }
    TServiceClass ClassType() const override { return FClass; }

private:
    TServiceClass FClass;
    std::function<TInterfaceRef()> FCreate;
};

// Named apart from the namespace under test: clang finds both names in a TEST_F.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { ClearServiceFactories(); }
    // Factories may hold lambdas that point at this fixture, so they are dropped while it still
    // exists.
    void TearDown() override { ClearServiceFactories(); }

    // Owned by the fixture and handed out through a non-owning reference, so releasing a service
    // must not delete it.
    TTestSettings FSettings;
};

QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const ECustomException &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(ServicesTest, FirstRegisteredFactoryServesEveryInterfaceOfItsClass)
{
    // Counts what the second factory makes. It must stay 0, because the first one already serves
    // the interface.
    int made = 0;
    // The result is the position in the registry: 0 for this factory and 1 for the next.
    EXPECT_EQ(RegisterServiceFactory(std::make_unique<TTestFactory>(
                  TServiceClass::Of<TTestSettings, ITessalyBaseSettings, IKeyValueSettings>("TTestSettings"),
                  [this] { return NonOwningServiceRef<ITessalyBaseSettings>(&FSettings); })),
              0);
    EXPECT_EQ(RegisterServiceFactory(std::make_unique<TTestFactory>(
                  TServiceClass::Of<TOtherSettings, ITessalyBaseSettings>("TOtherSettings"),
                  [&made]() -> TInterfaceRef {
                      ++made;
                      return std::make_shared<TOtherSettings>();
                  })),
              1);

    EXPECT_EQ(dynamic_cast<TTestSettings *>(GetTessalyBaseSettings().get()), &FSettings);
    // The factory returns the object as ITessalyBaseSettings, yet this getter reaches its other
    // interface, and the write lands in the same FSettings.
    GetKeyValueSettings()->SetValues(QStringLiteral("LastDatabaseFolder"), QStringLiteral("/data"));
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("LastDatabaseFolder")), QStringLiteral("/data"));
    EXPECT_EQ(made, 0);
    // Identifiers match whatever their letter case.
    EXPECT_NE(TryGetService(QStringLiteral("{f12f5db3-460e-4e29-8fbc-4c17940ca85e}")), nullptr);
}

TEST_F(ServicesTest, NothingRegisteredOrNilAnswered)
{
    // The startup settings are required, so their getter raises an error, while the two getters
    // below answer null when nothing is registered.
    EXPECT_EQ(ErrorOf([] { GetTessalyStartupSettings(); }),
              QStringLiteral("Service factory not found for {17D3A984-AAD1-4060-BF5E-6CFC7C501BBD}"));
    EXPECT_EQ(TryGetService(QString::fromLatin1(ITessalyStartupSettings::IID)), nullptr);
    EXPECT_EQ(GetKorrinTextPopup(), nullptr);
    EXPECT_EQ(GetPersistedProperties(), nullptr);

    // A factory whose service does not exist yet answers nil, and the lookup stops there.
    const QString layoutCache = QStringLiteral("{a866ea1b-3556-4c6c-88ec-d117ac9a533b}");
    RegisterServiceFactory(std::make_unique<TTestFactory>(TServiceClass{QStringLiteral("TMetadataList"), {layoutCache}},
                                                          [] { return TInterfaceRef(); }));
    // Lists the same identifier and could serve it, but is not reached, since the first factory's
    // nil answer ends the lookup.
    RegisterServiceFactory(std::make_unique<TTestFactory>(TServiceClass{QStringLiteral("TLater"), {layoutCache}},
                                                          [] { return std::make_shared<TOtherSettings>(); }));
    EXPECT_EQ(TryGetService(layoutCache), nullptr);
    // GetService turns the nil answer into an error. The identifier is passed in lower case and
    // appears in upper case in the text.
    EXPECT_EQ(ErrorOf([&] { GetService(layoutCache); }),
              QStringLiteral("Service factory not found for {A866EA1B-3556-4C6C-88EC-D117AC9A533B}"));
}

TEST_F(ServicesTest, ObjectWithoutTheInterfaceFailsTheTypedCast)
{
    // The class claims both interfaces, but the object serves only one.
    RegisterServiceFactory(std::make_unique<TTestFactory>(
        TServiceClass{QStringLiteral("TLiar"),
                      {QString::fromLatin1(ITessalyTextPopup::IID), QString::fromLatin1(IKorrinTextPopup::IID)}},
        [] { return std::make_shared<TOtherSettings>(); }));
    // The factory is found and makes an object, so the failure is in the cast. The getter for the
    // optional popup answers null in the same situation.
    EXPECT_THROW(GetTessalyTextPopup(), EIntfCastError);
    EXPECT_EQ(GetKorrinTextPopup(), nullptr);
}

TEST_F(ServicesTest, FactoryErrorsPassThrough)
{
    // The lambda only throws, so without its stated return type it would be deduced as void and
    // would not fit the factory's function.
    RegisterServiceFactory(std::make_unique<TTestFactory>(
        TServiceClass::Of<TOtherSettings, ITessalyBaseSettings>("TOtherSettings"),
        []() -> TInterfaceRef { throw ECustomException(QStringLiteral("no settings yet")); }));
    EXPECT_EQ(ErrorOf([] { GetTessalyBaseSettings(); }), QStringLiteral("no settings yet"));
    // TryGetService is quiet about a missing service only; an error raised by a factory still
    // comes through.
    EXPECT_EQ(ErrorOf([] { TryGetService<ITessalyBaseSettings>(); }), QStringLiteral("no settings yet"));
}
