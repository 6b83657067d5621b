// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Tessaly.SynHighlighters.h"

#include "support/QtPrinters.h"
#include "ui/highlighters/JSONHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the lists of highlighters that ResetDefaultHighlighters and AddDefaultHighlighters leave
// behind. Resetting throws away what the list held, while adding keeps it and fills in what is
// missing; DisplayNames reduces a list to its names, so that order and content are compared in one
// step. The tests hand highlighters to the list with release(), so from then on the list owns
// them.
QStringList DisplayNames(const TKorrinSyntaxHighlighterList &AList)
{
    QStringList names;
    for (const TSynCustomHighlighter *highlighter : AList) {
        names.append(GetHighlighterDisplayName(*highlighter));
    }
    return names;
}

TEST(TessalySynHighlighters, ResetGivesTheFourDefaultSetsInOrder)
{
    TKorrinSyntaxHighlighterList list;
    // An entry from before the reset: if it survived, the list of names below would have five
    // entries.
    list.Add(std::make_unique<TSynJSONSyn>().release());
    ResetDefaultHighlighters(list);
    EXPECT_EQ(DisplayNames(list), (QStringList{QStringLiteral("SQL"), QStringLiteral("SQL Dark"),
                                               QStringLiteral("JSON"), QStringLiteral("JSON Dark")}));
    // The class name comes from the object's run-time type, which shows that the light and dark
    // sets differ only in their settings and not in their class.
    EXPECT_STREQ(list.Items(0)->metaObject()->className(), "TKorrinSynSQLiteSyn");
    EXPECT_STREQ(list.Items(1)->metaObject()->className(), "TKorrinSynSQLiteSyn");
    EXPECT_STREQ(list.Items(2)->metaObject()->className(), "TSynJSONSyn");
    EXPECT_STREQ(list.Items(3)->metaObject()->className(), "TSynJSONSyn");

    // Foregrounds by storage name; every background is the set's own.
    const struct {
        // Index into the list checked above: 0 is SQL, 1 SQL Dark, 2 JSON and 3 JSON Dark.
        int Set;
        const char *Attribute;
        TColor Foreground;
    } colours[] = {
        {0, "Comment", clGray},
        {0, "ConditionalComment", clGray},
        {0, "ReservedWord", clNavy},
        {0, "String", clGreen},
        {0, "Number", clGreen},
        {0, "Function", clBlack},
        {0, "DefaultPackages", clBlack},
        {0, "SQLPlus-Command", clBlack},
        {1, "Comment", clSilver},
        {1, "ReservedWord", clAqua},
        {1, "String", clLime},
        {1, "TableName", clWhite},
        {1, "Exception", clWhite},
        {2, "Key", clNavy},
        {2, "String", clGreen},
        {2, "Number", clGreen},
        {2, "Reserved", clPurple},
        {2, "Escape", clOlive},
        {2, "IllegalChar", clRed},
        {2, "Symbol", clBlack},
        {3, "Key", clAqua},
        {3, "Number", clLime},
        {3, "Reserved", clYellow},
        {3, "Escape", clFuchsia},
        {3, "IllegalChar", clRed},
        {3, "Space", clWhite},
    };
    for (const auto &c : colours) {
        SCOPED_TRACE(c.Attribute);
        const TSynHighlighterAttributes *attribute =
            list.Items(c.Set)->AttributeByName(QString::fromLatin1(c.Attribute));
        // Stops the test at a name the highlighter does not know, before the pointer is used.
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->Foreground().Value, c.Foreground.Value) << c.Set;
    }
    for (int set = 0; set < list.Count(); ++set) {
        // Light and dark sets alternate, so even indexes have a white background and odd ones
        // black. The loop visits every attribute, including those without a row in the table.
        const TColor background = set % 2 == 0 ? clWhite : clBlack;
        for (int i = 0; i < list.Items(set)->AttrCount(); ++i) {
            EXPECT_EQ(list.Items(set)->Attribute(i)->Background(), background) << set << " " << i;
        }
    }
    // Styles stay the constructors'.
    EXPECT_EQ(static_cast<TKorrinSynSQLSyn *>(list.Items(1))->KeyAttri()->Style(), TSynHighlighterAttributes::fsBold);
    EXPECT_EQ(static_cast<TKorrinSynSQLSyn *>(list.Items(0))->CommentAttri()->Style(),
              TSynHighlighterAttributes::fsItalic);
}

TEST(TessalySynHighlighters, AddFillsInTheMissingSetsAfterTheStoredOnes)
{
    TKorrinSyntaxHighlighterList list;
    auto stored = std::make_unique<TKorrinSynSQLiteSyn>();
    // Colours the whole set first and the keywords after it, so that the red is not overwritten.
    // The red then serves as the mark of a stored set the user has changed.
    SetHighlighterColors(*stored, ColorTools::RGBColor(255, 250, 240));
    stored->KeyAttri()->SetForeground(clRed);
    // Taken before release() empties the unique_ptr, to recognise the same object in the list
    // later.
    TSynCustomHighlighter *kept = stored.get();
    list.Add(stored.release());

    AddDefaultHighlighters(list);
    EXPECT_EQ(DisplayNames(list), (QStringList{QStringLiteral("SQL"), QStringLiteral("SQL Dark"),
                                               QStringLiteral("JSON"), QStringLiteral("JSON Dark")}));
    // Comparing pointers shows that the stored set was kept as it is and not replaced by a fresh
    // one of the same name.
    EXPECT_EQ(list.Items(0), kept);
    EXPECT_EQ(static_cast<TKorrinSynSQLSyn *>(kept)->KeyAttri()->Foreground(), clRed);

    // With all four sets present a second call must add nothing, so it can be repeated on a
    // complete list.
    AddDefaultHighlighters(list);
    EXPECT_EQ(list.Count(), 4);
}

} // namespace
