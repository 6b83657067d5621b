// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.LastChangeScript.h"

#include <gtest/gtest.h>

namespace {

// Checks that a store of script texts looks each one up by alias and name, and that a script's
// outcome message turns into SQL comment lines. The store lives outside the fixture object, so the
// fixture empties it before and after each test, and no text leaks from one test into the next.
// Within the first test the steps build on each other, so their order matters.
class TLastChangeScriptTest : public ::testing::Test {
protected:
    void SetUp() override { LastChangeScripts::Clear(); }
    void TearDown() override { LastChangeScripts::Clear(); }
};

TEST_F(TLastChangeScriptTest, KeepsOneTextPerAliasAndNameIgnoringAsciiCase)
{
    StoreLastChangeScript(QStringLiteral("Main"), QStringLiteral("T1"), QStringLiteral("first\r\n"));
    StoreLastChangeScript(QStringLiteral("Other"), QStringLiteral("T1"), QStringLiteral("other"));
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("main"), QStringLiteral("t1")), QStringLiteral("first\r\n"));
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("OTHER"), QStringLiteral("t1")), QStringLiteral("other"));

    // The second text replaces the first; the text is kept as passed, blanks included.
    StoreLastChangeScript(QStringLiteral("main"), QStringLiteral("t1"), QStringLiteral("  second  "));
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("Main"), QStringLiteral("T1")), QStringLiteral("  second  "));

    // Only ASCII letters fold, as SQLite's names do: these are two tables.
    StoreLastChangeScript(QStringLiteral("main"), QStringLiteral("\u00c4pfel"), QStringLiteral("upper"));
    // A QString() expectation means no record: it equals an empty string too, so the check does
    // not tell a null result from an empty one.
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("main"), QStringLiteral("\u00e4pfel")), QString());
    // Alias and name cannot run into each other.
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("mainT"), QStringLiteral("1")), QString());

    // A blank text forgets the record; a blank name records nothing.
    StoreLastChangeScript(QStringLiteral("MAIN"), QStringLiteral("T1"), QStringLiteral(" \r\n"));
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("main"), QStringLiteral("t1")), QString());
    StoreLastChangeScript(QStringLiteral("main"), QStringLiteral("  "), QStringLiteral("lost"));
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("main"), QStringLiteral("  ")), QString());
    // Forgetting T1 under one alias leaves T1 under the other alias in place.
    EXPECT_EQ(FindLastChangeScript(QStringLiteral("other"), QStringLiteral("t1")), QStringLiteral("other"));
}

TEST_F(TLastChangeScriptTest, OutcomeCommentsCutTheMessageAtEveryLineBreak)
{
    // A message of blanks alone counts as success. A CR LF pair is one break, so "a\r\nb" gives
    // two lines, while a break at the very end still opens an empty "-- " line.
    const struct {
        const char *Message;
        const char *Comment;
    } cases[] = {
        {"", "-- This executed with no errors.\r\n"},
        {" \t\r\n", "-- This executed with no errors.\r\n"},
        {"no such table: t", "-- Error: no such table: t\r\n"},
        {"a\r\nb\rc\nd", "-- Error: a\r\n-- b\r\n-- c\r\n-- d\r\n"},
        {"ends\n", "-- Error: ends\r\n-- \r\n"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Message);
        EXPECT_EQ(ScriptOutcomeComment(QString::fromUtf8(item.Message)), QString::fromUtf8(item.Comment));
    }
}

} // namespace
