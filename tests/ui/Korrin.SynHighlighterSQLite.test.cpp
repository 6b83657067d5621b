// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include "HighlighterTokens.h"
#include "sql/Korrin.SQLite3.Keywords.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using K = TtkTokenKind;

// Scans the word as a line of its own and returns the kind of its one token. Text that splits into
// several tokens, or yields none, gives tkNull, so a check for a real kind fails rather than
// judging the first token alone.
K KindOf(TKorrinSynSQLSyn &AHighlighter, const QString &AWord)
{
    const TScannedLine scanned = ScanLine(AHighlighter, AWord, 0, int(K::tkNull));
    return scanned.Tokens.size() == 1 ? K(scanned.Tokens.front().Kind) : K::tkNull;
}

class TFunctionListTest : public ::testing::Test {
protected:
    // The list is shared by the whole process, so names left behind by one test would change what
    // the next one sees.
    void TearDown() override { FunctionList().Clear(); }
};

TEST_F(TFunctionListTest, EveryHighlighterFollowsTheProcessWideList)
{
    TKorrinSynSQLiteSyn first;
    auto second = std::make_unique<TKorrinSynSQLiteSyn>();
    EXPECT_EQ(first.SQLDialect(), TSQLDialect::sqlSQLite);
    // The baseline: until the list names it, the word is a plain identifier.
    EXPECT_EQ(KindOf(first, QStringLiteral("my_udf")), K::tkIdentifier);

    FunctionList().Assign({QStringLiteral("my_udf")});
    // The name was assigned in lower case; the other spellings show that matching ignores case.
    EXPECT_EQ(KindOf(first, QStringLiteral("MY_UDF")), K::tkFunction);
    EXPECT_EQ(KindOf(*second, QStringLiteral("My_Udf")), K::tkFunction);
    TKorrinSynSQLiteSyn later;
    EXPECT_EQ(KindOf(later, QStringLiteral("my_udf")), K::tkFunction);
    EXPECT_EQ(later.FunctionNames(), QStringList{QStringLiteral("my_udf")});

    // A destroyed highlighter drops out; the others still follow.
    second.reset();
    // Three highlighters were built and one is gone, which leaves first and later.
    EXPECT_EQ(FunctionList().SubscriberCount(), 2);
    FunctionList().Clear();
    EXPECT_EQ(KindOf(first, QStringLiteral("my_udf")), K::tkIdentifier);
}

TEST_F(TFunctionListTest, AnUpdateBatchHandsOverOnce)
{
    TKorrinSynSQLiteSyn highlighter;
    int changes = 0;
    QObject::connect(&highlighter, &TSynCustomHighlighter::ScanRulesChanged, [&changes] { ++changes; });
    FunctionList().BeginUpdate();
    FunctionList().Add(QStringLiteral("a_fn"));
    FunctionList().Add(QStringLiteral("b_fn"));
    // Both additions stay silent while the batch is open; EndUpdate then sends one signal for the
    // two names.
    EXPECT_EQ(changes, 0);
    FunctionList().EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(KindOf(highlighter, QStringLiteral("b_fn")), K::tkFunction);
}

TEST_F(TFunctionListTest, HighlightersOutliveTheList)
{
    auto highlighter = std::make_unique<TKorrinSynSQLiteSyn>();
    FunctionList().Assign({QStringLiteral("kept_fn")});
    // The list goes while a highlighter still subscribes to it. The highlighter must keep the
    // names it was given, and its own destruction afterwards must cope with the list being gone.
    FreeFunctionList();
    EXPECT_EQ(ExistingFunctionList(), nullptr);
    EXPECT_EQ(KindOf(*highlighter, QStringLiteral("kept_fn")), K::tkFunction);
    highlighter.reset();
    // Asking through FunctionList() after the free yields a list again, and it starts empty.
    EXPECT_EQ(FunctionList().Count(), 0);
}

// The dialect follows the loaded library: its keywords, and the functions it lists.
class TKorrinSynSQLiteSynLibrary : public SQLiteLibraryTest {};

TEST_P(TKorrinSynSQLiteSynLibrary, ListsFollowTheLoadedLibrary)
{
    TKorrinSynSQLiteSyn highlighter;
    QStringList keywords;
    ASSERT_TRUE(Driver().GetKeywords(keywords));
    // Only the number of keywords is compared, not their spelling or order.
    EXPECT_EQ(highlighter.GetKeyWords(K::tkKey).split(QLatin1Char(',')).size(), keywords.size());

    EXPECT_EQ(KindOf(highlighter, QStringLiteral("json_extract")), K::tkFunction);
    EXPECT_EQ(KindOf(highlighter, QStringLiteral("bm25")), K::tkFunction);
    // JSONB and ICU functions depend on how the library was built, so the expected kind comes from
    // the library under test.
    EXPECT_EQ(KindOf(highlighter, QStringLiteral("jsonb")), Library().JSONB ? K::tkFunction : K::tkIdentifier);
    EXPECT_EQ(KindOf(highlighter, QStringLiteral("icu_load_collation")),
              Library().ICU ? K::tkFunction : K::tkIdentifier);
    // Functions that are keywords too stay keywords; operators are no words.
    for (const char *word : {"like", "glob", "replace", "current_date"}) {
        EXPECT_EQ(KindOf(highlighter, QString::fromLatin1(word)), K::tkKey) << word;
    }
    EXPECT_FALSE(highlighter.GetKeyWords(K::tkFunction).contains(QStringLiteral("->")));

    // Unloading goes back to the built-in lists for highlighters built afterwards.
    Driver().sqlite3drv_unload_library();
    TKorrinSynSQLiteSyn builtIn;
    // The same word was a function while the library was loaded, so the built-in list is what
    // answers here.
    EXPECT_EQ(KindOf(builtIn, QStringLiteral("bm25")), K::tkIdentifier);
    EXPECT_EQ(KindOf(builtIn, QStringLiteral("timediff")), K::tkFunction);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TKorrinSynSQLiteSynLibrary);

} // namespace
