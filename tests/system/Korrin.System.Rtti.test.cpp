// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Rtti.h"

#include "KernelTestObjects.h"
#include "system/Korrin.System.JSON.Serialization.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

// Exercises copying, comparing, cloning and JSON round trips of QObjects through their properties,
// along with object creation by class and the comparer registry. A table of single-property cases
// drives the first test; the later ones take nested and owned objects, error texts, null or
// mismatched classes and a custom comparer in turn. The small classes defined here supply an
// identifier property and a property whose type has no equality. The fixture registers the kernel
// test classes before each test. A registered comparer outlives the call that registers it, so the
// test that adds one also takes it out again.
class TNamed : public QObject {
    Q_OBJECT
    Q_PROPERTY(TIdentString TableName READ TableName WRITE SetTableName)
public:
    // CreateObjectOfClass makes this class through its meta-object, as nothing here registers it.
    // Without Q_INVOKABLE the constructor would not be listed there.
    Q_INVOKABLE explicit TNamed(QObject *AParent = nullptr) : QObject(AParent) {}
    TIdentString TableName() const { return FName; }
    void SetTableName(const TIdentString &AValue) { FName = AValue; }

private:
    TIdentString FName;
};

// A value type without equality: nothing can tell two of them apart.
struct TOpaqueValue {
    int Data = 0;
};
// Lets the struct travel in a QVariant, the form in which QObject::property hands values over.
Q_DECLARE_METATYPE(TOpaqueValue)

class TOpaqueHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(TOpaqueValue Value READ Value WRITE SetValue)
public:
    TOpaqueValue Value() const { return FValue; }
    void SetValue(const TOpaqueValue &AValue) { FValue = AValue; }

private:
    TOpaqueValue FValue;
};

namespace {

// One property and a value for it. The setter must move exactly that property away from its
// default, because the test expects the list of changes against a fresh object to hold this one
// name.
struct PropertyCase {
    const char *property;
    std::function<void(TTestItem &)> set;
    const char *json; // how the value appears in the document
};

const PropertyCase PropertyCases[] = {
    {"Count", [](TTestItem &o) { o.SetCount(-42); }, R"("Count":-42)"},
    {"Big", [](TTestItem &o) { o.SetBig(9000000000LL); }, R"("Big":9000000000)"},
    {"Name", [](TTestItem &o) { o.SetName(QStringLiteral("Zoë \"q\"\n")); }, R"("Name":"Zo\u00eb \"q\"\n")"},
    {"Enabled", [](TTestItem &o) { o.SetEnabled(true); }, R"("Enabled":true)"},
    {"Kind", [](TTestItem &o) { o.SetKind(TTestItem::tkGamma); }, R"("Kind":"tkGamma")"},
    {"Options", [](TTestItem &o) { o.SetOptions(TTestItem::toOne | TTestItem::toFour); },
     R"("Options":"toOne,toFour")"},
    {"Ratio", [](TTestItem &o) { o.SetRatio(0.1); }, R"("Ratio":0.1)"},
    {"File", [](TTestItem &o) { o.SetFile(TFileName{QStringLiteral("/tmp/a.db")}); }, R"("File":"/tmp/a.db")"},
    {"Color", [](TTestItem &o) { o.SetColor(TColor{0x00FF8000}); }, R"("Color":16744448)"},
    {"Lines",
     [](TTestItem &o) {
         o.SetLines({QStringLiteral("one"), QStringLiteral("two")});
     },
     R"("Lines":{"Type":"TStringList","Value":{"Items":["one","two"]}})"},
};

// Named apart from the namespace under test: clang finds both names in a TEST_F.
class RttiTest : public ::testing::Test {
protected:
    // Runs before each test, so within one run the registration has to bear being repeated.
    void SetUp() override { RegisterKernelTestClasses(); }
};

// Case-insensitive identifiers, standing in for the schema model's comparer.
class TCaseInsensitiveComparer : public TPropertyComparer {
public:
    // RegisterComparer takes no type argument; this answer ties the comparer to TIdentString, the
    // type later passed to UnregisterComparer.
    QMetaType GetTypeInfo() const override { return QMetaType::fromType<TIdentString>(); }
    bool SameProperty(const QObject *ASource, const QObject *ATarget, const QString &AName) const override
    {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the property call. Splitting this into two statements would need a
        // named array.
        const QString a = ASource->property(AName.toLatin1().constData()).value<TIdentString>().Value;
        const QString b = ATarget->property(AName.toLatin1().constData()).value<TIdentString>().Value;
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
};

// Turns an action into its error text so that cases can be compared as strings. Other exception
// types pass through and fail the test, and the closing text shows that nothing was thrown.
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

TEST_F(RttiTest, PropertyKindsCopyCompareCloneAndRoundTrip)
{
    for (const PropertyCase &c : PropertyCases) {
        SCOPED_TRACE(c.property);
        const char *name = c.property;
        TTestItem source;
        c.set(source);
        // Read back through the property system, so that the copy, the clone and the loaded object
        // are all held to the same QVariant.
        const QVariant expected = source.property(name);

        TTestItem fresh;
        // Guards the case itself: a value equal to the default would let the copy checks below
        // pass without any copying.
        EXPECT_FALSE(SameObjectProperties(&source, &fresh));
        QStringList changed;
        GetChangedProperties(&fresh, &source, changed);
        EXPECT_EQ(changed, QStringList{QString::fromLatin1(name)});

        TTestItem copy;
        CopyObjectProperties(&source, &copy);
        EXPECT_EQ(copy.property(name), expected);
        EXPECT_TRUE(SameObjectProperties(&source, &copy));

        std::unique_ptr<TTestItem> clone = CloneObject(&source);
        EXPECT_EQ(clone->property(name), expected);
        EXPECT_TRUE(SameObjectProperties(&source, clone.get()));

        const QString text = ObjectToJSONString(&source);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.json))) << text.toStdString();
        // The JSON text must be pure ASCII, so the ë of the name has to arrive escaped. Each
        // UTF-16 unit is checked.
        for (QChar ch : text) {
            EXPECT_LT(ch.unicode(), 128);
        }
        TTestItem loaded;
        JSONStringToObject(text, &loaded);
        EXPECT_EQ(loaded.property(name), expected);
        EXPECT_TRUE(SameObjectProperties(&source, &loaded));
    }
}

TEST_F(RttiTest, OwnedObjectsCopyDeepReferencesStayReferences)
{
    // Declared before the holders, so it outlives them; they refer to it without owning it.
    TTestItem peer;
    TTestHolder source;
    source.SetTitle(QStringLiteral("t"));
    source.Nested()->SetName(QStringLiteral("nested"));
    auto *item = new TTestItem;
    item->SetCount(3);
    source.Items()->Add(item);
    source.SetPeer(&peer);

    TTestHolder target;
    // Remembered to show that copying fills the nested object already in place and does not
    // replace it.
    TTestItem *targetNested = target.Nested();
    CopyObjectProperties(&source, &target);
    EXPECT_EQ(target.Nested(), targetNested);
    EXPECT_EQ(target.Nested()->Name(), QStringLiteral("nested"));
    ASSERT_EQ(target.Items()->Count(), 1);
    // A different pointer with the same count shows a deep copy, while the peer below must remain
    // the very same pointer.
    EXPECT_NE(target.Items()->Items(0), item);
    EXPECT_EQ(target.Items()->Items(0)->Count(), 3);
    EXPECT_EQ(target.Peer(), &peer);
    EXPECT_TRUE(SameObjectProperties(&source, &target));

    // Changing the copy's owned parts leaves the source alone and is seen as a difference.
    target.Items()->Items(0)->SetCount(4);
    EXPECT_EQ(item->Count(), 3);
    EXPECT_FALSE(SameObjectProperties(&source, &target));
    target.Nested()->SetName(QStringLiteral("other"));
    QStringList changed;
    GetChangedProperties(&source, &target, changed);
    // The items were changed before the nested object, yet Nested comes first: the order of the
    // list does not follow the order of the edits.
    EXPECT_EQ(changed, (QStringList{"Nested", "Items"}));

    std::unique_ptr<TTestHolder> clone = CloneObject(&source);
    EXPECT_NE(clone->Nested(), source.Nested());
    EXPECT_EQ(clone->Nested()->parent(), clone.get());
    EXPECT_TRUE(SameObjectProperties(&source, clone.get()));
    // QPointer turns null when its object is destroyed, which shows below that the cloned item
    // ends with the cloned holder.
    QPointer<TTestItem> cloneItem = clone->Items()->Items(0);
    clone.reset();
    EXPECT_TRUE(cloneItem.isNull());
    EXPECT_EQ(item->Count(), 3);

    // A writable owned object the target lacks: the target gets a clone of its own.
    auto *spare = new TTestItem(&source);
    spare->SetName(QStringLiteral("spare"));
    source.SetSpare(spare);
    TTestHolder other;
    CopyObjectProperties(&source, &other);
    ASSERT_NE(other.Spare(), nullptr);
    EXPECT_NE(other.Spare(), spare);
    // The parent makes the new object the target's own, so it is freed with the target and not
    // with the source.
    EXPECT_EQ(other.Spare()->parent(), &other);
    EXPECT_EQ(other.Spare()->Name(), QStringLiteral("spare"));
}

TEST_F(RttiTest, RegistryAndHelperErrorTexts)
{
    TTestItem base;
    TTestDerivedItem derived;
    TTestFaulty faulty;
    TTestImpostor impostor;
    // The order matters: the last case leaves faulty with failing reads, and the failing setter
    // case above it copies from that same object.
    const struct {
        const char *name;
        std::function<void()> action;
        const char *expected;
    } cases[] = {
        {"no constructor", [] { CreateObjectOfClass(&TTestUnmakeable::staticMetaObject); },
         "Constructor not found for class TTestUnmakeable"},
        {"copy into a base", [&] { CopyObjectProperties(&derived, &base); },
         "Cannot copy TTestDerivedItem to TTestItem"},
        {"wrong class made", [&] { CloneObject(&impostor); },
         "Error creating class: expected TTestImpostor actual TTestOther"},
        {"failing setter",
         [&] {
             TTestFaulty target;
             target.FailWrites = true;
             CopyObjectProperties(&faulty, &target);
         },
         "Can not copy property TTestFaulty.Bad"},
        {"a kind with no comparison",
         [] {
             // Regression: two values of an unknown kind were compared with the
             // variant's equality, which answers "different" for every pair.
             TOpaqueHolder a;
             TOpaqueHolder b;
             // Calls the plain comparer directly. It must raise an error, since a false answer
             // would report equal values as different.
             TPropertyComparer().SameProperty(&a, &b, QStringLiteral("Value"));
         },
         "Unsupported property type"},
        {"failing getter",
         [&] {
             TTestFaulty other;
             faulty.FailReads = true;
             SameObjectProperties(&faulty, &other);
         },
         "Can not compare property TTestFaulty.Bad"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.action), QString::fromLatin1(c.expected));
    }
    // Undoes what the last case left behind, so that the copy below gets past the read and fails
    // at the write.
    faulty.FailReads = false;
    TTestFaulty target;
    target.FailWrites = true;
    try {
        CopyObjectProperties(&faulty, &target);
    } catch (const ECustomException &e) {
        // The outer message names class and property; the setter's own text is kept as a parameter
        // of the exception.
        EXPECT_EQ(e.GetParam(QStringLiteral("InnerException")), QStringLiteral("write failed"));
    }
}

TEST_F(RttiTest, CopyingIntoADerivedObjectAndCloningKeepTheClass)
{
    TTestItem base;
    base.SetName(QStringLiteral("b"));
    TTestDerivedItem derived;
    derived.SetExtra(QStringLiteral("kept"));
    CopyObjectProperties(&base, &derived);
    EXPECT_EQ(derived.Name(), QStringLiteral("b"));
    // Extra does not exist in the source class, so the copy must leave it alone.
    EXPECT_EQ(derived.Extra(), QStringLiteral("kept"));
    // The cast hides the real class from the compiler, so the clone has to follow the object's
    // runtime meta-object.
    EXPECT_EQ(CloneObject(static_cast<QObject *>(&derived))->metaObject(), &TTestDerivedItem::staticMetaObject);
    EXPECT_EQ(CloneObject(static_cast<QObject *>(nullptr)), nullptr);
    // An unregistered class is made through its invokable constructor.
    EXPECT_EQ(CreateObjectOfClass(&TNamed::staticMetaObject)->metaObject(), &TNamed::staticMetaObject);
}

TEST_F(RttiTest, SameObjectPropertiesEdges)
{
    TTestItem a;
    TTestDerivedItem b;
    EXPECT_TRUE(SameObjectProperties(nullptr, nullptr));
    EXPECT_TRUE(SameObjectProperties(&a, &a));
    EXPECT_FALSE(SameObjectProperties(&a, nullptr));
    // Different classes are never the same here, even with both objects in their initial state,
    // and the difference is reported as the single entry ClassType.
    EXPECT_FALSE(SameObjectProperties(&a, &b));
    QStringList changed;
    GetChangedProperties(&a, &b, changed);
    EXPECT_EQ(changed, QStringList{"ClassType"});
    // Emptied first, or the ClassType entry would still be there and the check for an empty list
    // would fail.
    changed.clear();
    GetChangedProperties(&a, nullptr, changed);
    EXPECT_TRUE(changed.isEmpty());

    TTestItemList one;
    TTestItemList two;
    one.Add(new TTestItem);
    EXPECT_FALSE(SameObjectProperties(&one, &two));
    two.Add(new TTestItem);
    // Lists compare by content: two distinct items with equal properties count as the same, while
    // one item against none did not.
    EXPECT_TRUE(SameObjectProperties(&one, &two));
}

TEST_F(RttiTest, RegisteredComparerDecidesForItsType)
{
    TNamed a;
    TNamed b;
    a.SetTableName(TIdentString{QStringLiteral("Users")});
    b.SetTableName(TIdentString{QStringLiteral("USERS")});
    // Without a registered comparer the letter case counts, so Users and USERS differ.
    EXPECT_FALSE(SameObjectProperties(&a, &b));
    EXPECT_EQ(GetPropertyTypeInfo(&a, QStringLiteral("TableName")), QMetaType::fromType<TIdentString>());
    EXPECT_FALSE(GetPropertyTypeInfo(&a, QStringLiteral("Nothing")).isValid());

    TPropertyComparer::RegisterComparer(std::make_unique<TCaseInsensitiveComparer>());
    EXPECT_TRUE(SameObjectProperties(&a, &b));
    EXPECT_EQ(ErrorOf([] { TPropertyComparer::RegisterComparer(std::make_unique<TCaseInsensitiveComparer>()); }),
              QStringLiteral("Property comparer already registered"));
    // Has to be undone here: a comparer left in place would change how later tests compare
    // identifiers and make a new registration for the type fail.
    TPropertyComparer::UnregisterComparer(QMetaType::fromType<TIdentString>());
    EXPECT_FALSE(SameObjectProperties(&a, &b));
}

#include "Korrin.System.Rtti.test.moc"
