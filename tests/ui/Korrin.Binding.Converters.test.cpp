// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Converters.h"

#include "UiTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Korrin.Binding.Exceptions.h"
#include "ui/binding/Reflection.h"

#include <gtest/gtest.h>

namespace {

// Exercises the property converter registry: which converter it picks for a source and target
// property, and what that converter then writes. SetUp fills the registry before each test and
// TearDown empties it. Most tests set a value on Source, run it through Copy and read it back from
// Target, an object of the same class. Target.Writes records assignments, so clearing it before a
// copy shows whether an equal value was left alone.
QMetaProperty Of(const QObject *AObj, const char *AName)
{
    return Reflection::FindProperty(AObj->metaObject(), QString::fromLatin1(AName));
}

class TConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
    }
    // The registry is reached through free functions and outlives the fixture, so converters left
    // here would still be registered when the next test starts.
    void TearDown() override { ClearPropertyConverters(); }

    // Copies Source.ASource to Target.ATarget through the converter the registry picks.
    QString Copy(const char *ASource, const char *ATarget)
    {
        const TPropertyConverter *converter =
            PropertyConverters::FindPropertyConverter(Of(&Source, ASource), Of(&Target, ATarget));
        converter->UpdateProperty(&Source, Of(&Source, ASource), &Target, Of(&Target, ATarget));
        // The class name lets a test check which converter did the work.
        return converter->ClassName();
    }

    TUiTestViewModel Source;
    TUiTestViewModel Target;
};

} // namespace

TEST_F(TConverterTest, TheLastRegisteredConverterThatHandlesThePairIsChosen)
{
    struct TCase {
        const char *Source;
        const char *Target;
        const char *Converter;
    };
    // Near neighbours show where a special converter stops applying: Count to Kind has its own,
    // but Big to Kind falls back to the generic TPropertyConverter, as do numbers and enumerations
    // paired with Text.
    const TCase cases[] = {
        {"Kind", "Count", "TPropertyConverterEnumToOrdinal"},
        {"Flag", "Count", "TPropertyConverterEnumToOrdinal"},
        {"Count", "Kind", "TPropertyConverterOrdinalToEnum"},
        {"Count", "Flag", "TPropertyConverterOrdinalToEnum"},
        {"Options", "Count", "TPropertyConverterSetToInteger"},
        {"Count", "Options", "TPropertyConverterIntegerToSet"},
        {"Peer", "Buddy", "TPropertyConverterObject"},
        {"Lines", "Lines", "TPropertyConverterStrings"},
        {"Lines", "Text", "TPropertyConverterStringsToString"},
        {"Text", "Lines", "TPropertyConverterStringToStrings"},
        {"File", "Lines", "TPropertyConverterStringToStrings"},
        {"Text", "Count", "TPropertyConverter"},
        {"Ratio", "Text", "TPropertyConverter"},
        {"Big", "Kind", "TPropertyConverter"},
        {"Kind", "Text", "TPropertyConverter"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " -> " + c.Target);
        const TPropertyConverter *converter =
            PropertyConverters::FindPropertyConverter(Of(&Source, c.Source), Of(&Target, c.Target));
        // Stops the test here, since the next check dereferences the pointer.
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(converter->ClassName(), QString::fromLatin1(c.Converter));
    }
}

TEST_F(TConverterTest, OrdinalsTravelBetweenEnumerationsSetsAndIntegers)
{
    Source.SetKind(TUiTestViewModel::ukGamma);
    Copy("Kind", "Count");
    EXPECT_EQ(Target.Count(), 2);
    Source.SetFlag(true);
    // A 64-bit integer is not of the integer kind: the generic converter copies it.
    EXPECT_EQ(Copy("Flag", "Big"), QStringLiteral("TPropertyConverter"));
    EXPECT_EQ(Target.Big(), 1);
    // Count still holds 2 from Kind, so a result of 1 can only come from this copy.
    Copy("Flag", "Count");
    EXPECT_EQ(Target.Count(), 1);

    Source.SetCount(1);
    Copy("Count", "Kind");
    EXPECT_EQ(Target.Kind(), TUiTestViewModel::ukBeta);
    Copy("Count", "Flag");
    EXPECT_TRUE(Target.Flag());

    // A set travels as its bits: uoOne and uoFour give 1 + 4 = 5, and the 6 used below splits into
    // 2 + 4, uoTwo and uoFour.
    Source.SetOptions(TUiTestViewModel::uoOne | TUiTestViewModel::uoFour);
    Copy("Options", "Count");
    EXPECT_EQ(Target.Count(), 5);
    Source.SetCount(6);
    Copy("Count", "Options");
    EXPECT_EQ(Target.Options(), TUiTestViewModel::uoTwo | TUiTestViewModel::uoFour);

    // The same ordinal again writes nothing.
    Target.Writes.clear();
    Copy("Count", "Options");
    // Source.Options is still 5 and so is Target.Count; the 6 set above went into Source.Count.
    Copy("Options", "Count");
    EXPECT_TRUE(Target.Writes.isEmpty());
}

TEST_F(TConverterTest, TheGenericConverterGoesThroughNamesAndText)
{
    Source.SetKind(TUiTestViewModel::ukBeta);
    Copy("Kind", "Text");
    EXPECT_EQ(Target.Text(), QStringLiteral("ukBeta"));
    // Enumeration names are matched without regard to case.
    Source.SetText(QStringLiteral("ukgamma"));
    Copy("Text", "Kind");
    EXPECT_EQ(Target.Kind(), TUiTestViewModel::ukGamma);
    Source.SetText(QStringLiteral("120"));
    Copy("Text", "Count");
    EXPECT_EQ(Target.Count(), 120);
    Source.SetRatio(2.5);
    Copy("Ratio", "Text");
    EXPECT_EQ(Target.Text(), QStringLiteral("2.5"));

    // Equal after conversion: no write ("120" and 120).
    Target.Writes.clear();
    Source.SetText(QStringLiteral("120"));
    // Target.Count has been 120 since the earlier copy, because the Ratio copy touched only Text.
    Copy("Text", "Count");
    EXPECT_TRUE(Target.Writes.isEmpty());

    Source.SetText(QStringLiteral("many"));
    EXPECT_THROW(Copy("Text", "Count"), EConvertError);
}

TEST_F(TConverterTest, ObjectsAreCopiedByReferenceUnlessTheSame)
{
    TUiTestViewModel peer;
    Source.SetPeer(&peer);
    EXPECT_EQ(Copy("Peer", "Peer"), QStringLiteral("TPropertyConverterObject"));
    EXPECT_EQ(Target.Peer(), &peer);
    Target.Writes.clear();
    Copy("Peer", "Peer");
    EXPECT_TRUE(Target.Writes.isEmpty());

    // An object the target's property cannot hold is refused.
    TUiTestPanel panel;
    Source.SetPeer(&panel);
    // The converter is chosen by the declared property types, but whether this object fits is
    // known only at the copy. Peer accepts a panel and Buddy does not, and the error comes before
    // Buddy is assigned.
    EXPECT_THROW(Copy("Peer", "Buddy"), EConvertError);
    EXPECT_EQ(Target.Buddy(), nullptr);
}

TEST_F(TConverterTest, TheGenericConverterLeavesAnEqualObjectInPlace)
{
    // With only the generic converter, an object of the same class and equal
    // properties counts as the same value.
    ClearPropertyConverters();
    RegisterPropertyConverter<TPropertyConverter>();
    TUiTestViewModel first;
    TUiTestViewModel twin;
    first.SetCount(3);
    twin.SetCount(3);
    Source.SetBuddy(&first);
    Target.SetBuddy(&twin);
    Copy("Buddy", "Buddy");
    EXPECT_EQ(Target.Buddy(), &twin);
    // Now 4 differs from 3, so the reference is replaced; the properties of twin are not
    // overwritten.
    twin.SetCount(4);
    Copy("Buddy", "Buddy");
    EXPECT_EQ(Target.Buddy(), &first);
}

TEST_F(TConverterTest, StringListsCompareWithoutTrailingBlanksAndLineBreaks)
{
    Source.SetLines({QStringLiteral("a"), QStringLiteral("b")});
    // Differs from the source only by the blank after "b" and an empty last line, neither of which
    // counts as a change.
    Target.SetLines({QStringLiteral("a"), QStringLiteral("b "), QString()});
    Target.Writes.clear();
    Copy("Lines", "Lines");
    EXPECT_TRUE(Target.Writes.isEmpty());
    Source.SetLines({QStringLiteral("a"), QStringLiteral("c")});
    Copy("Lines", "Lines");
    EXPECT_EQ(Target.Lines(), (QStringList{"a", "c"}));
}

TEST_F(TConverterTest, StringListsAndStringsMeetWithoutTheLastLineBreak)
{
    Source.SetLines({QStringLiteral("one"), QStringLiteral("two")});
    Copy("Lines", "Text");
    EXPECT_EQ(Target.Text(), QStringLiteral("one\ntwo"));

    Source.SetText(QStringLiteral("x\r\ny"));
    Copy("Text", "Lines");
    EXPECT_EQ(Target.Lines(), (QStringList{"x", "y"}));
    Target.Writes.clear();
    // Splits into the same two lines as the "\r\n" text, so the lists are equal and nothing is
    // assigned.
    Source.SetText(QStringLiteral("x\ny"));
    Copy("Text", "Lines");
    EXPECT_TRUE(Target.Writes.isEmpty());
    // An empty text gives a list with no lines, not a list with one empty line.
    Source.SetText(QString());
    Copy("Text", "Lines");
    EXPECT_TRUE(Target.Lines().isEmpty());
}

TEST_F(TConverterTest, AConverterAskedForPairsItDoesNotHandleSaysWhich)
{
    // Used directly, because the registry would pick the generic converter for Text to Count and
    // this error would not arise.
    TPropertyConverterEnumToOrdinal converter;
    try {
        converter.UpdateProperty(&Source, Of(&Source, "Text"), &Target, Of(&Target, "Count"));
        FAIL() << "no error";
    } catch (const EBindingException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unhandled conversion from QString to int"));
    }
}
