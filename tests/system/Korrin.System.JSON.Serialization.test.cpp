// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.JSON.Serialization.h"

#include "KernelTestObjects.h"
#include "system/Korrin.System.Rtti.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the JSON text that objects are written as, and what reading such text does to an object,
// its lists and the caller. Writing goes through ObjectToJSONString or ObjectToJSON; reading
// either fills an existing object through JSONStringToObject or creates one through JSONToObject
// from the class named in Type. The fixture registers the test classes before each test, because
// JSONToObject refuses a class name that is not registered. Failures are mostly compared as exact
// message text, so changing the wording of an error breaks these tests.
class JSONSerialization : public ::testing::Test {
protected:
    void SetUp() override { RegisterKernelTestClasses(); }
};

// Turns the ECustomException thrown by the action into its message, so that a test can compare it
// as text. An action that succeeds gives "<no error>", which then shows up in the failed
// comparison. Exceptions of other types leave this helper uncaught.
template <class F> QString ErrorOf(F AAction)
{
    try {
        AAction();
    } catch (const ECustomException &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(JSONSerialization, DocumentKeepsPropertyOrderBaseClassFirst)
{
    TTestDerivedItem item;
    // The whole text is compared, so order counts: the base item's properties come first and
    // Extra, from the derived class, last. An object property such as Lines is wrapped in its own
    // Type and Value pair.
    EXPECT_EQ(ObjectToJSONString(&item),
              QStringLiteral(R"({"Type":"TTestDerivedItem","Value":{"Count":0,"Big":0,"Name":"","Enabled":false,)"
                             R"("Kind":"tkAlpha","Options":"","Ratio":0.0,"File":"","Color":0,)"
                             R"("Lines":{"Type":"TStringList","Value":{"Items":[]}},"Extra":""}})"));
    EXPECT_EQ(ObjectToJSONString(nullptr), QStringLiteral("{}"));
}

TEST_F(JSONSerialization, HolderRoundTripsThroughJson)
{
    TTestHolder source;
    source.SetTitle(QStringLiteral("t"));
    source.Nested()->SetKind(TTestItem::tkBeta);
    auto *derived = new TTestDerivedItem;
    derived->SetExtra(QStringLiteral("x"));
    source.Items()->Add(new TTestItem);
    // The derived item goes in second, so that index 1 can show after loading whether the written
    // class was created again.
    source.Items()->Add(derived);
    const QString text = ObjectToJSONString(&source);
    // A nil reference is written so that it loads back.
    EXPECT_TRUE(text.contains(QStringLiteral(R"("Peer":null)")));

    TTestItem peer;
    TTestHolder loaded;
    // The target starts out different from the source. The peer must be cleared by the null in the
    // text, and the three items must be replaced: appending would give 5 items, not 2.
    loaded.SetPeer(&peer);
    loaded.Items()->Add(new TTestItem);
    loaded.Items()->Add(new TTestItem);
    loaded.Items()->Add(new TTestItem);
    JSONStringToObject(text, &loaded);
    EXPECT_EQ(loaded.Peer(), nullptr);
    EXPECT_EQ(loaded.Nested()->Kind(), TTestItem::tkBeta);
    ASSERT_EQ(loaded.Items()->Count(), 2);
    auto *loadedDerived = qobject_cast<TTestDerivedItem *>(loaded.Items()->Items(1));
    ASSERT_NE(loadedDerived, nullptr);
    EXPECT_EQ(loadedDerived->Extra(), QStringLiteral("x"));
    // Compares the properties that were not checked one by one above.
    EXPECT_TRUE(SameObjectProperties(&source, &loaded));
}

TEST_F(JSONSerialization, LoadingIsLenientAboutKeysAndCase)
{
    TTestItem item;
    // Count is missing from the text, so the 5 must survive the load. The class name matches in
    // lower case, and the key Unknown is skipped without an error.
    item.SetCount(5);
    JSONStringToObject(QStringLiteral(R"({"Type":"ttestitem","Value":{"Name":"n","Unknown":1}})"), &item);
    EXPECT_EQ(item.Name(), QStringLiteral("n"));
    EXPECT_EQ(item.Count(), 5);
    // Empty text leaves the object as it is instead of raising a parse error.
    JSONStringToObject(QString(), &item);
    EXPECT_EQ(item.Name(), QStringLiteral("n"));
}

TEST_F(JSONSerialization, ListItemsMustBeOfTheItemClass)
{
    TTestItemList list;
    list.Add(new TTestItem);
    // Four entries: a good one, one of a wrong class, a null and another good one. Both complaints
    // arrive in one exception, a line each, raised after the good entries are in. Counts 1 and 3
    // also show that the item added beforehand is gone.
    const QString text = QStringLiteral(R"({"Type":"TTestItemList","Value":{"Items":[)"
                                        R"({"Type":"TTestItem","Value":{"Count":1}},)"
                                        R"({"Type":"TTestOther","Value":{"Note":"n"}},null,)"
                                        R"({"Type":"TTestItem","Value":{"Count":3}}]}})");
    EXPECT_EQ(ErrorOf([&] { JSONStringToObject(text, &list); }),
              QStringLiteral("JSONToObject: class \"TTestOther\" is not a TTestItem\n"
                             "JSONToObject: a list item is null"));
    // The offending items are left out (a list holds objects only); the others are loaded.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->Count(), 1);
    EXPECT_EQ(list.Items(1)->Count(), 3);

    const TJSONObject other = TJSONObject::parse(R"({"Type":"TTestOther","Value":{}})");
    // Without a second argument a registered class is accepted; with one, the created object must
    // be of that class.
    EXPECT_NE(JSONToObject(other), nullptr);
    EXPECT_THROW(JSONToObject(other, &TTestItem::staticMetaObject), ECustomException);
}

TEST_F(JSONSerialization, OneFailingPropertyDoesNotDropTheRest)
{
    TTestItem item;
    const QString error = ErrorOf([&] {
        // The two bad values stand before the good ones, so Name and Ratio are set only if loading
        // goes on past a failure. The messages are joined by a line break in the order of the
        // properties.
        JSONStringToObject(QStringLiteral(R"({"Type":"TTestItem","Value":{"Count":"many","Kind":"tkNone",)"
                                          R"("Name":"kept","Ratio":2.5}})"),
                           &item);
    });
    EXPECT_EQ(error, QStringLiteral("Invalid property value for TTestItem.Count\nInvalid property element: tkNone"));
    EXPECT_EQ(item.Name(), QStringLiteral("kept"));
    EXPECT_EQ(item.Ratio(), 2.5);
}

TEST_F(JSONSerialization, SerializerErrorTexts)
{
    TTestItem item;
    TTestVariantHolder faulty;
    // The actions run later, in the loop, and share item and faulty by reference, so a case may
    // rely only on its message and not on the state left by an earlier one. The Count case uses
    // 3000000000, which is above 2147483647, the largest signed 32-bit value.
    const struct {
        const char *name;
        std::function<void()> action;
        const char *expected;
    } cases[] = {
        {"no Type", [&] { JSONStringToObject(R"({"Value":{}})", &item); }, "Field [Type] not found in JSONToObject"},
        {"no Value", [&] { JSONStringToObject(R"({"Type":"TTestItem"})", &item); },
         "Field [Value] not found in JSONToObject"},
        {"other class", [&] { JSONStringToObject(R"({"Type":"TTestOther","Value":{}})", &item); },
         "Class type mismatch in JSONToObject"},
        {"unregistered", [&] { JSONToObject(TJSONObject::parse(R"({"Type":"TNowhere","Value":{}})")); },
         "JSONToObject: unregistered class \"TNowhere\""},
        {"missing type", [&] { JSONToObject(TJSONObject::parse(R"({"Value":{}})")); },
         "JSONToObject: missing \"Type\" property"},
        {"out of range", [&] { JSONStringToObject(R"({"Type":"TTestItem","Value":{"Count":3000000000}})", &item); },
         "Range check error"},
        // The 64-bit kind was converted and wrapped to -1 without a word.
        {"64-bit out of range",
         [&] { JSONStringToObject(R"({"Type":"TTestItem","Value":{"Big":18446744073709551615}})", &item); },
         "Range check error"},
        {"not an object", [&] { JSONStringToObject("[1,2]", &item); }, "Invalid class typecast"},
        {"unsupported write", [&] { JsonSerialization::ObjectToJSON(&faulty); },
         "TSerializer: Unsupported property type: TTestVariantHolder.Anything :tkVariant"},
        {"unsupported read",
         [&] { JSONStringToObject(R"({"Type":"TTestVariantHolder","Value":{"Anything":1}})", &faulty); },
         "TSerializer: Unsupported property type: TTestVariantHolder.Anything :tkVariant"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.action), QString::fromLatin1(c.expected));
    }
}

TEST_F(JSONSerialization, TextThatDoesNotParseRaisesAndLoadsNothing)
{
    TTestItem item;
    item.SetName(QStringLiteral("before"));
    // The two closing braces are missing, although the Name pair is complete. The old name
    // survives only if the text is parsed in full before a property is set.
    EXPECT_THROW(JSONStringToObject(QStringLiteral(R"({"Type":"TTestItem","Value":{"Name":"x")"), &item),
                 EJSONParseError);
    EXPECT_EQ(item.Name(), QStringLiteral("before"));
}

TEST_F(JSONSerialization, FailingObjectGetterIsWrittenAsNull)
{
    TTestFaulty faulty;
    faulty.SetText(QStringLiteral("t"));
    // Only the object property fails here; the document is still written, with null in its place.
    faulty.FailObjectReads = true;
    EXPECT_EQ(ObjectToJSONString(&faulty),
              QStringLiteral(R"({"Type":"TTestFaulty","Value":{"Text":"t","Bad":"","Broken":null}})"));
    // A value getter's failure is the caller's.
    faulty.FailReads = true;
    EXPECT_EQ(ErrorOf([&] { JsonSerialization::ObjectToJSON(&faulty); }), QStringLiteral("read failed"));
}

TEST_F(JSONSerialization, TextOutsideAsciiIsEscapedAndReadBack)
{
    TTestItem item;
    // The emoji lies above U+FFFF, so it is escaped as two UTF-16 halves: 1F600 less 10000 is
    // F600, which splits into d83d and de00. The tab is covered only by the round trip at the end.
    const QString name = QStringLiteral("tab\there \u00e9\u4e2d \U0001F600 \u0001");
    item.SetName(name);
    const QString text = ObjectToJSONString(&item);
    EXPECT_TRUE(text.contains(QStringLiteral(R"(\u00e9\u4e2d \ud83d\ude00 \u0001)"))) << text.toStdString();
    TTestItem loaded;
    JSONStringToObject(text, &loaded);
    EXPECT_EQ(loaded.Name(), name);
}
