// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.System.StringBuilder.h"

#include "support/QtPrinters.h"
#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

namespace {

// Runs AAction, expects ERangeError with AMessage and the text left as it was.
template <class F> void ExpectRangeError(TStringBuilder &ABuilder, const QString &AMessage, F AAction)
{
    // The snapshot covers the capacity as well as the text, so a call that grows or shrinks the
    // buffer before it finds its argument invalid fails here even when the characters survive.
    const QString before = ABuilder.ToString();
    const int capacity = ABuilder.Capacity();
    try {
        // An exception of another type is not caught here. It leaves the helper and fails the
        // test, and the two comparisons below are then skipped.
        AAction();
        ADD_FAILURE() << "no ERangeError, expected " << AMessage.toStdString();
    } catch (const ERangeError &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), AMessage);
    }
    EXPECT_EQ(ABuilder.ToString(), before);
    EXPECT_EQ(ABuilder.Capacity(), capacity);
}

} // namespace

// Growth tries twice the old capacity first and falls back to twice the needed length. 17
// characters fit in 2 * 16 = 32, while 100 do not, so the second builder goes straight to 2 * 100
// = 200.
TEST(TStringBuilder, GrowsByDoublingOrToTwiceTheNewLength)
{
    TStringBuilder builder;
    EXPECT_EQ(builder.Capacity(), 16);
    builder.Append(QString(17, u'x'));
    EXPECT_EQ(builder.Capacity(), 32);
    TStringBuilder large;
    large.Append(QString(100, u'x'));
    EXPECT_EQ(large.Capacity(), 200);
    EXPECT_EQ(large.Length(), 100);

    // Starts at 4 with a limit of 10. Seven characters fit in the doubled 8; nine would double to
    // 16 and are held at 10; eleven exceed the limit, and the error names the length that was
    // asked for.
    TStringBuilder bounded(4, 10);
    bounded.Append(QStringLiteral("abcdefg"));
    EXPECT_EQ(bounded.Capacity(), 8);
    bounded.Append(QStringLiteral("hi"));
    EXPECT_EQ(bounded.Capacity(), 10) << "growth stops at MaxCapacity";
    ExpectRangeError(bounded, QStringLiteral("List capacity out of bounds (11)"),
                     [&] { bounded.Append(QStringLiteral("jk")); });
}

TEST(TStringBuilder, AppendsEveryKindOfValue)
{
    TStringBuilder builder;
    // Three steps are easy to misread. The list with QChar(0) adds only "cd", because a whole
    // array ends at its first zero character; the array with 1, 2 adds two characters from index
    // 1, "yz"; and the two bytes are UTF-8 for one character.
    builder.Append(QStringLiteral("a"))
        .Append(u'b')
        .Append(u'-', 3)
        .Append(QList<QChar>{u'c', u'd', QChar(0), u'e'})
        .Append(QList<QChar>{u'x', u'y', u'z'}, 1, 2)
        .Append("\xc3\xa4")
        .Append(true)
        .Append(-42)
        .Append(std::int64_t(1) << 40)
        .Append(2.5)
        .AppendFormat(QStringLiteral("<%s:%d>"), {QStringLiteral("n"), 7});
    EXPECT_EQ(builder.ToString(), QStringLiteral("ab---cdyz\u00e4True-4210995116277762.5<n:7>"));
    // The text is 38 characters long by now, more than the initial 16, so a capacity of 16 shows
    // that Clear also gives up the grown buffer.
    builder.Clear();
    EXPECT_EQ(builder.Length(), 0);
    EXPECT_EQ(builder.Capacity(), 16);
    // The line end is CR LF on every platform, and the call without a text adds just that.
    builder.AppendLine(QStringLiteral("x")).AppendLine();
    EXPECT_EQ(builder.ToString(), QStringLiteral("x\r\n\r\n"));
}

TEST(TStringBuilder, InsertsAnywhereUpToTheEnd)
{
    TStringBuilder builder(QStringLiteral("ace"));
    // Each index refers to the text left by the call before: "ace", "abce", "abcde", "abcde7",
    // "Falseabcde7". The 5 equals the length at that moment, which is a valid place to insert.
    builder.Insert(1, u'b').Insert(3, QStringLiteral("d")).Insert(5, 7).Insert(0, false);
    EXPECT_EQ(builder.ToString(), QStringLiteral("Falseabcde7"));
    builder.Insert(builder.Length(), QStringLiteral("!"));
    EXPECT_EQ(builder.ToString(), QStringLiteral("Falseabcde7!"));
    builder.Insert(0, QList<QChar>{u'1', u'2', u'3'}, 1, 2);
    EXPECT_EQ(builder.ToString(), QStringLiteral("23Falseabcde7!"));
    // Fourteen characters are held, so index 14 would still append and 15 is the first one
    // refused.
    ExpectRangeError(builder, QStringLiteral("List index out of bounds (15)"),
                     [&] { builder.Insert(builder.Length() + 1, QStringLiteral("x")); });
    ExpectRangeError(builder, QStringLiteral("Parameter Index cannot be a negative value"),
                     [&] { builder.Insert(-1, QStringLiteral("x")); });
    // Only one character remains from index 2 of a three-character array, so two cannot be taken.
    // The source range is checked even though the target index 0 is fine.
    ExpectRangeError(builder, QStringLiteral("Input buffer exceeded for StartIndex = 2, CharCount = 2"), [&] {
        builder.Insert(0, QList<QChar>{u'1', u'2', u'3'}, 2, 2);
    });
}

TEST(TStringBuilder, RemoveGivesMemoryBack)
{
    // Capacity starts at 256 for 100 characters. Emptying the text halves it to 128 in one call;
    // it drops neither to the new length nor to the default of 16.
    TStringBuilder builder(QString(100, u'x'), 256);
    builder.Remove(0, builder.Length());
    EXPECT_EQ(builder.Length(), 0);
    EXPECT_EQ(builder.Capacity(), 128);

    TStringBuilder text(QStringLiteral("abcdef"));
    // Removing two characters at index 1 of "abcdef" leaves "adef". A length of zero is allowed
    // and changes nothing.
    text.Remove(1, 2).Remove(0, 0);
    EXPECT_EQ(text.ToString(), QStringLiteral("adef"));
    // Three characters from index 2 would reach index 4, while the last one of "adef" is 3. The
    // request is refused as a whole and is not shortened to what is there.
    ExpectRangeError(text, QStringLiteral("List index out of bounds (4)"), [&] { text.Remove(2, 3); });
    ExpectRangeError(text, QStringLiteral("Parameter RemLength cannot be a negative value"),
                     [&] { text.Remove(0, -1); });
}

TEST(TStringBuilder, ReplacesTextsAndCharacters)
{
    struct TCase {
        QString Text, Old, New, Expected;
    };
    // The "aaa" row shows that inserted text is not searched again: three matches become six
    // characters, where a rescan would not end. An empty search text matches nothing and leaves
    // the text alone.
    const TCase cases[] = {
        {"abab", "ab", "xyz", "xyzxyz"}, {"abab", "ab", "", ""},  {"abab", "ba", "B", "aBb"},
        {"aaa", "a", "aa", "aaaaaa"},    {"abc", "", "x", "abc"}, {"abc", "zz", "x", "abc"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString() + " " + c.Old.toStdString());
        TStringBuilder builder(c.Text);
        EXPECT_EQ(builder.Replace(c.Old, c.New).ToString(), c.Expected);
    }
    TStringBuilder ranged(QStringLiteral("ab ab ab"));
    // The last two arguments are a start and a count, so the range is indexes 2 to 5 of "ab ab
    // ab". Only the middle "ab" at 3 and 4 lies wholly inside.
    ranged.Replace(QStringLiteral("ab"), QStringLiteral("X"), 2, 4);
    EXPECT_EQ(ranged.ToString(), QStringLiteral("ab X ab")) << "only occurrences inside the range";
    // The second call covers index 0 alone, which holds "A" after the first call, so no "b" is
    // changed.
    ranged.Replace(u'a', u'A').Replace(u'b', u'B', 0, 1);
    EXPECT_EQ(ranged.ToString(), QStringLiteral("Ab X Ab"));
    // The text is seven characters long now, and 5 + 5 runs past it.
    ExpectRangeError(ranged, QStringLiteral("Input buffer exceeded for StartIndex = 5, Count = 5"),
                     [&] { ranged.Replace(QStringLiteral("A"), QStringLiteral("B"), 5, 5); });
}

TEST(TStringBuilder, IndexedAccessCopyAndCompare)
{
    TStringBuilder builder(QStringLiteral("hello"));
    EXPECT_EQ(builder.GetChars(1), QChar(u'e'));
    // Changes "hello" to "jello" in place; the checks below read that text.
    builder.SetChars(0, u'j');
    EXPECT_EQ(builder.ToString(1, 3), QStringLiteral("ell"));
    // A start equal to the length is accepted when the count is zero.
    EXPECT_EQ(builder.ToString(5, 0), QString());
    QList<QChar> target(4, u'.');
    // The arguments are source index, target, target index and count: "ell" lands at 1 to 3 and
    // the first dot stays.
    builder.CopyTo(1, target, 1, 3);
    EXPECT_EQ(QString(target.constData(), target.size()), QStringLiteral(".ell"));
    ExpectRangeError(builder, QStringLiteral("List index out of bounds (5)"), [&] { builder.GetChars(5); });
    // The target keeps its four elements and is not enlarged, so 2 + 3 is one too many.
    ExpectRangeError(builder, QStringLiteral("Input buffer exceeded for DestinationIndex = 2, Count = 3"),
                     [&] { builder.CopyTo(0, target, 2, 3); });
    ExpectRangeError(builder, QStringLiteral("Parameter StrLength cannot be a negative value"),
                     [&] { builder.ToString(0, -1); });
    // A capacity below the current length of five is refused, since it would cut the text.
    ExpectRangeError(builder, QStringLiteral("List capacity out of bounds (2)"), [&] { builder.SetCapacity(2); });
    ExpectRangeError(builder, QStringLiteral("Parameter Value cannot be a negative value"),
                     [&] { builder.SetLength(-1); });

    // The call returns the resulting capacity. It also makes this builder differ from the next one
    // in capacity alone, which the comparison has to ignore.
    EXPECT_EQ(builder.EnsureCapacity(40), 40);
    TStringBuilder same(QStringLiteral("jello"));
    EXPECT_TRUE(builder.Equals(&same)) << "capacity takes no part";
    EXPECT_FALSE(builder.Equals(nullptr));
    // Same text but a limit of 100 instead of the default, and that is enough to make the two
    // unequal.
    TStringBuilder bounded(16, 100);
    bounded.Append(QStringLiteral("jello"));
    EXPECT_FALSE(builder.Equals(&bounded)) << "MaxCapacity differs";
}
