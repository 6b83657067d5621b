// SPDX-License-Identifier: GPL-3.0-or-later
// Where the script import's one-pass scan finds the statements of a script to
// end, against sqlite3_complete asked from each statement's start at every
// semicolon, for every block size the import may read the text in, once per
// library.
#include "transfer/ScriptStatementEnds.h"

#include "support/SQLiteLibraryTest.h"

#include <utility>
#include <vector>

namespace {

using TEnds = std::vector<qsizetype>;

// Holds both sides of the comparison. Reference asks the loaded SQLite library and Scanned runs
// the scan over a growing buffer. Both give each end as the offset just past the semicolon,
// counted from the start of the whole text, so the two lists compare directly.
class TScriptStatementEndsTest : public SQLiteLibraryTest {
protected:
    // A semicolon the library does not accept leaves start where it is, so the next question
    // covers a longer text. For "select ';';" the semicolon at 8 is refused and the one at 10
    // accepted, which gives the single end 11.
    TEnds Reference(const QByteArray &AText)
    {
        TEnds ends;
        qsizetype start = 0;
        for (qsizetype at = AText.indexOf(';'); at >= 0; at = AText.indexOf(';', at + 1)) {
            if (Driver().sqlite3_complete(AText.mid(start, at + 1 - start).constData()) != 0) {
                ends.push_back(at + 1);
                start = at + 1;
            }
        }
        return ends;
    }

    // Feeds the text block by block and drops each finished statement from the buffer. With blocks
    // of 8, "select 1; select 2;" gives no end at first, then 9 from the second block. After 9
    // bytes are dropped, the third block gives 10 in the buffer, which is 19 in the text.
    static TEnds Scanned(const QByteArray &AText, qsizetype ABlock, qsizetype *ANulAt = nullptr)
    {
        TScriptStatementEnds scan;
        TEnds ends;
        QByteArray pending;
        qsizetype dropped = 0;
        for (qsizetype at = 0; at < AText.size() && scan.NulAt() < 0; at += ABlock) {
            pending.append(AText.mid(at, ABlock));
            qsizetype start = 0;
            for (qsizetype end = scan.NextEnd(pending); end >= 0; end = scan.NextEnd(pending)) {
                ends.push_back(dropped + end);
                start = end;
            }
            // Taken before the drop below, while the scan's position and dropped still refer to
            // the same buffer.
            if (ANulAt && scan.NulAt() >= 0) {
                *ANulAt = dropped + scan.NulAt();
            }
            // The buffer and the scan must give up the same number of bytes, otherwise the scan's
            // next offsets would point at the wrong place in pending.
            pending.remove(0, start);
            scan.Drop(start);
            dropped += start;
        }
        return ends;
    }
};

TEST_P(TScriptStatementEndsTest, EndsWhereSQLiteSaysAStatementIsComplete)
{
    const char *const scripts[] = {
        "select 1; select 2;select 3 ;",
        "insert into t values('a;b', \"c;d\", [e;f], `g;h`); select ';'';';",
        "select 1 -- a comment; with a semicolon\n; select 2 /* and; here */;",
        "select 1 /* unterminated; comment",
        "select '; unterminated literal",
        "create trigger tr after insert on t begin insert into u values(1); update u set x = 2; end; select 3;",
        "CREATE TEMP TRIGGER tr AFTER DELETE ON t BEGIN SELECT 1; END ; SELECT 2;",
        "create temporary trigger if not exists tr before update on t begin select 'end;'; end;x;",
        "explain create trigger tr after insert on t begin select 1; end; select 2;",
        "create table trigger_log(x); create table t(end, create, temp);",
        "create trigger tr after insert on t begin select 1; endx; end; select 2;",
        "create view v as select 1 as end; select 2;",
        "  ;;\n;\t; -;/; -- last\n",
        "select 1 - -2; select 3/2;select$a;select x\xC3\xA9;",
        "create trigger tr instead of insert on v begin select 1; end",
        "select [a;b; select 2;",
        "select 1\f;\vselect 2;",
    };
    for (const char *script : scripts) {
        const QByteArray text(script);
        const TEnds wanted = Reference(text);
        for (const qsizetype block : {1, 2, 3, 5, 8, 64, 4096}) {
            SCOPED_TRACE(testing::Message() << script << " in blocks of " << block);
            EXPECT_EQ(Scanned(text, block), wanted);
        }
    }
}

TEST_P(TScriptStatementEndsTest, StopsAtANulWhereverItStands)
{
    // The lengths are passed because a QByteArray built from a bare literal would end at the NUL.
    // Lines and columns count from 1: in the first case the NUL is the first character after the
    // line break, so 2 and 1.
    const struct {
        QByteArray Text;
        qsizetype Line;
        qsizetype Column;
    } cases[] = {
        {QByteArray("select 1;\n\0select 2;", 20), 2, 1},
        {QByteArray("select 1; select 'a\0b';", 24), 1, 20},
        {QByteArray("select 1;\n-- note \0\nselect 2;", 30), 2, 9},
        {QByteArray("select 'caf\xC3\xA9', /*\n x \0 */ 2;", 29), 2, 4},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Text.toStdString());
        const qsizetype nul = item.Text.indexOf('\0');
        // sqlite3_complete takes a C string and could not see beyond the NUL, so the reference
        // gets only the text before it.
        const TEnds wanted = Reference(item.Text.left(nul));
        for (const qsizetype block : {1, 3, 4096}) {
            qsizetype nulAt = -1;
            EXPECT_EQ(Scanned(item.Text, block, &nulAt), wanted);
            EXPECT_EQ(nulAt, nul);
        }
        // A fresh scan over the undivided text, with nothing dropped, so that its position, line
        // and column all count from the text's start.
        TScriptStatementEnds scan;
        while (scan.NextEnd(item.Text) >= 0) {
        }
        EXPECT_EQ(scan.NulAt(), nul);
        EXPECT_EQ(scan.Line(), item.Line);
        EXPECT_EQ(scan.Column(), item.Column);
    }
}

} // namespace

INSTANTIATE_SQLITE_LIBRARY_TEST(TScriptStatementEndsTest);
