// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/PropertyValues.h"

#include "UiTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Reflection.h"

#include "system/Korrin.System.Exceptions.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Exercises the conversion of values to property types and to text, together with the name lookup
// it rests on, against the meta object of TUiTestViewModel. The tests find a property by name
// through the helper here, then either convert a loose value to its type or read and assign it on
// a live model, and compare the outcome as text, as a value or as an exception message. Where
// numbers are read or written, a German default locale is installed first, so that a conversion
// that followed it would meet a comma and fail.
QMetaProperty Property(const char *AName)
{
    return Reflection::FindProperty(&TUiTestViewModel::staticMetaObject, QString::fromLatin1(AName));
}

// Text under a locale whose decimal separator is a comma, to show that stored forms ignore it.
class TGermanLocaleScope {
public:
    // FOld is initialised before the body runs, so it captures the default locale that is about to
    // be replaced.
    TGermanLocaleScope() : FOld(QLocale()) { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // The default locale is process-wide; restoring it here also covers a test left early by an
    // exception, so later tests do not run in German.
    ~TGermanLocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

struct TConversionCase {
    const char *Property;
    QVariant Value;
    QString Expected; // the text of the converted value
};

} // namespace

TEST(Reflection, FindsPropertiesAndMethodsIgnoringAsciiCase)
{
    const QMetaObject *meta = &TUiTestViewModel::staticMetaObject;
    // The name read back is the declared spelling, which shows that the member itself was matched
    // whatever the case of the text asked for.
    EXPECT_EQ(QLatin1String(Reflection::FindProperty(meta, QStringLiteral("count")).name()), QLatin1String("Count"));
    EXPECT_EQ(QLatin1String(Reflection::FindProperty(meta, QStringLiteral("TITLE")).name()), QLatin1String("Title"));
    EXPECT_FALSE(Reflection::FindProperty(meta, QStringLiteral("Missing")).isValid());
    EXPECT_EQ(Reflection::FindMethod(meta, QStringLiteral("buttonclick")).name(), QByteArray("ButtonClick"));
    // Protected invokables are reflected but not published.
    EXPECT_FALSE(Reflection::FindMethod(meta, QStringLiteral("Hidden")).isValid());
    EXPECT_TRUE(
        Reflection::FindMethod(meta, QStringLiteral("Hidden"), Reflection::TMethodScope::msReflected).isValid());
}

TEST(PropertyValues, ConvertsToEachKindInTheCLocale)
{
    const TGermanLocaleScope german;
    // Some rows pin an edge: "$1F" is hexadecimal, 1 * 16 + 15 = 31; 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so a detour through floating point would end in 2; "uoOne,
    // uoFour" combines the bits 1 and 4 into 5, with or without brackets and spaces, and empty
    // text is the empty set.
    const TConversionCase cases[] = {
        {"Count", QStringLiteral(" -42"), QStringLiteral("-42")},
        {"Count", 7.5, QStringLiteral("8")},
        {"Count", true, QStringLiteral("1")},
        {"Count", QStringLiteral("$1F"), QStringLiteral("31")},
        {"Big", QStringLiteral("9007199254740993"), QStringLiteral("9007199254740993")},
        {"Kind", QStringLiteral("ukbeta"), QStringLiteral("1")},
        {"Kind", 2, QStringLiteral("2")},
        {"Options", QStringLiteral("uoOne, uoFour"), QStringLiteral("5")},
        {"Options", QStringLiteral("[uoTwo]"), QStringLiteral("2")},
        {"Options", QString(), QStringLiteral("0")},
        {"Flag", QStringLiteral("TRUE"), QStringLiteral("True")},
        {"Flag", QStringLiteral("false"), QStringLiteral("False")},
        {"Flag", QStringLiteral("0"), QStringLiteral("False")},
        {"Ratio", QStringLiteral("1.25"), QStringLiteral("1.25")},
        {"Ratio", 3, QStringLiteral("3")},
        {"Text", 0.1, QStringLiteral("0.1")},
        {"Text", false, QStringLiteral("False")},
        {"Text", 12, QStringLiteral("12")},
        {"File", QStringLiteral("/tmp/a.db"), QStringLiteral("/tmp/a.db")},
        {"Lines", QStringLiteral("a\r\nb\rc\n"), QStringLiteral("a\nb\nc\n")},
    };
    for (const TConversionCase &c : cases) {
        SCOPED_TRACE(std::string(c.Property) + " <- " + c.Value.toString().toStdString());
        const QMetaProperty property = Property(c.Property);
        const QVariant converted = PropertyValues::ConvertToProperty(property, c.Value);
        // The type is compared apart from the text, because the number 1 and the string "1" would
        // look alike below.
        EXPECT_EQ(converted.metaType(), property.metaType());
        // Enumerations and sets are reduced to their number, the form in which the table states
        // them.
        const QVariant shown =
            converted.metaType().flags().testFlag(QMetaType::IsEnumeration) ? QVariant(converted.toInt()) : converted;
        EXPECT_EQ(PropertyValues::ValueToText(shown), c.Expected);
    }
}

TEST(PropertyValues, RefusesValuesThatDoNotConvert)
{
    const TGermanLocaleScope german;
    struct TFailure {
        const char *Property;
        QVariant Value;
        QString Message;
    };
    // An integer that is well formed but too large for 32 bits gets a range error, not the message
    // for malformed text. "1,5" must fail although the German locale in force would accept it.
    const TFailure failures[] = {
        {"Count", QStringLiteral("abc"), QStringLiteral("'abc' is not a valid integer value")},
        {"Count", QStringLiteral("99999999999"), QStringLiteral("Range check error")},
        {"Ratio", QStringLiteral("1,5"), QStringLiteral("'1,5' is not a valid floating point value")},
        {"Flag", QStringLiteral("yes"), QStringLiteral("'yes' is not a valid boolean value")},
        {"Kind", QStringLiteral("ukDelta"), QStringLiteral("Invalid property element: ukDelta")},
        {"Options", QStringLiteral("uoOne,uoEight"), QStringLiteral("Invalid property element: uoEight")},
        {"Peer", 5, QStringLiteral("Could not convert variant of type (int) into type (QObject*)")},
    };
    for (const TFailure &f : failures) {
        SCOPED_TRACE(f.Property);
        try {
            PropertyValues::ConvertToProperty(Property(f.Property), f.Value);
            // Reached only when the conversion did not throw; the failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), f.Message);
        }
    }
}

TEST(PropertyValues, ReadsEnumerationsAndSetsAsNames)
{
    TUiTestViewModel model;
    model.SetKind(TUiTestViewModel::ukGamma);
    model.SetOptions(TUiTestViewModel::uoOne | TUiTestViewModel::uoFour);
    EXPECT_EQ(PropertyValues::GetPropValue(&model, Property("Kind")), QVariant(QStringLiteral("ukGamma")));
    EXPECT_EQ(PropertyValues::GetPropValue(&model, Property("Options")), QVariant(QStringLiteral("uoOne,uoFour")));
    // A plain property keeps its own type: the integer 0, not the text "0".
    EXPECT_EQ(PropertyValues::GetPropValue(&model, Property("Count")), QVariant(0));
}

TEST(PropertyValues, AssignsOnlyAValueThatDiffers)
{
    TUiTestViewModel model;
    model.SetCount(5);
    // Emptied after the set-up, so that the list holds only the writes that AssignIfDifferent
    // causes.
    model.Writes.clear();
    // The text is converted before it is compared, so "5" equals the integer 5 and the setter is
    // not called; the same holds below for "UKALPHA" and the model's initial kind.
    EXPECT_FALSE(PropertyValues::AssignIfDifferent(&model, Property("Count"), QStringLiteral("5")));
    EXPECT_TRUE(PropertyValues::AssignIfDifferent(&model, Property("Count"), QStringLiteral("6")));
    EXPECT_FALSE(PropertyValues::AssignIfDifferent(&model, Property("Kind"), QStringLiteral("UKALPHA")));
    EXPECT_EQ(model.Writes, QStringList{QStringLiteral("Count")});
}

TEST(PropertyValues, FloatTextReadsBackToTheSameNumber)
{
    const TGermanLocaleScope german;
    // 0.1 + 0.2 is 0.30000000000000004 as a double; text cut to 15 digits would read back as 0.3
    // and fail the exact comparison.
    for (double value : {0.1 + 0.2, 1e300, -2.5e-8, 123456789.125}) {
        const QString text = PropertyValues::ValueToText(value);
        EXPECT_FALSE(text.contains(QLatin1Char(',')));
        EXPECT_EQ(PropertyValues::ConvertToProperty(Property("Ratio"), text).toDouble(), value);
    }
}

TEST(PropertyValues, StringListTextEndsEveryLine)
{
    EXPECT_EQ(PropertyValues::ListToText({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a\nb\n"));
    EXPECT_EQ(PropertyValues::ListToText({}), QString());
    // The final line end closes the last line and does not open an empty third one, while an empty
    // line in the middle is kept.
    EXPECT_EQ(PropertyValues::TextToList(QStringLiteral("a\nb\n")), (QStringList{"a", "b"}));
    EXPECT_EQ(PropertyValues::TextToList(QStringLiteral("a\n\nb")), (QStringList{"a", "", "b"}));
    EXPECT_TRUE(PropertyValues::TextToList(QString()).isEmpty());
}
