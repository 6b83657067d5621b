// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar parser's text tables: the error text of every terminal and
// production, and the keywords with their terminals.
#include "sql/Korrin.SQLite3.BaseParser.h"

#include "sql/Korrin.SQLite3.Keywords.h"

#include <array>
#include <string_view>

namespace {

// Turns error codes into texts and folded words into terminals, from constant tables that share
// one numbering. A word from the scanner goes through a hash table filled from the keyword list
// and comes back as a keyword's terminal or as a plain identifier. The parser's look-ahead text is
// served from shared strings when it is a single ASCII character or a keyword in upper case. Error
// codes index the two text arrays directly, so the order of their entries matters as much as their
// wording. The lookup structures are built on first use and only read after that.
const char *const TerminalErrorTexts[] = {
    "EOF expected",
    "ident expected",
    "integer_literal expected",
    "floating_point_literal expected",
    "string_literal expected",
    "blob_literal expected",
    "bind_param expected",
    "\";\" expected",
    "\"EXPLAIN\" expected",
    "\"QUERY\" expected",
    "\"PLAN\" expected",
    "\"ALTER\" expected",
    "\"TABLE\" expected",
    "\".\" expected",
    "\"RENAME\" expected",
    "\"ADD\" expected",
    "\"CONSTRAINT\" expected",
    "\"CHECK\" expected",
    "\"(\" expected",
    "\")\" expected",
    "\"COLUMN\" expected",
    "\"DROP\" expected",
    "\"ANALYZE\" expected",
    "\"ATTACH\" expected",
    "\"DATABASE\" expected",
    "\"AS\" expected",
    "\"KEY\" expected",
    "\"BEGIN\" expected",
    "\"DEFERRED\" expected",
    "\"IMMEDIATE\" expected",
    "\"EXCLUSIVE\" expected",
    "\"TRANSACTION\" expected",
    "\"PRIMARY\" expected",
    "\"ASC\" expected",
    "\"DESC\" expected",
    "\"AUTOINCREMENT\" expected",
    "\"NOT\" expected",
    "\"NULL\" expected",
    "\"UNIQUE\" expected",
    "\"DEFAULT\" expected",
    "\"TRUE\" expected",
    "\"FALSE\" expected",
    "\"COLLATE\" expected",
    "\"GENERATED\" expected",
    "\"ALWAYS\" expected",
    "\"STORED\" expected",
    "\"VIRTUAL\" expected",
    "\"COMMIT\" expected",
    "\"END\" expected",
    "\"ON\" expected",
    "\"CONFLICT\" expected",
    "\"ROLLBACK\" expected",
    "\"ABORT\" expected",
    "\"FAIL\" expected",
    "\"IGNORE\" expected",
    "\"REPLACE\" expected",
    "\"UNION\" expected",
    "\"ALL\" expected",
    "\"INTERSECT\" expected",
    "\"EXCEPT\" expected",
    "\"CREATE\" expected",
    "\"TEMP\" expected",
    "\"TEMPORARY\" expected",
    "\"INDEX\" expected",
    "\"IF\" expected",
    "\"EXISTS\" expected",
    "\",\" expected",
    "\"WHERE\" expected",
    "\"STRICT\" expected",
    "\"WITHOUT\" expected",
    "\"ROWID\" expected",
    "\"WITH\" expected",
    "\"RECURSIVE\" expected",
    "\"MATERIALIZED\" expected",
    "\"TRIGGER\" expected",
    "\"BEFORE\" expected",
    "\"AFTER\" expected",
    "\"INSTEAD\" expected",
    "\"OF\" expected",
    "\"DELETE\" expected",
    "\"INSERT\" expected",
    "\"UPDATE\" expected",
    "\"FOR\" expected",
    "\"EACH\" expected",
    "\"ROW\" expected",
    "\"STATEMENT\" expected",
    "\"WHEN\" expected",
    "\"*\" expected",
    "\"RETURNING\" expected",
    "\"FROM\" expected",
    "\"ORDER\" expected",
    "\"BY\" expected",
    "\"LIMIT\" expected",
    "\"OFFSET\" expected",
    "\"DO\" expected",
    "\"NOTHING\" expected",
    "\"SET\" expected",
    "\"OR\" expected",
    "\"INTO\" expected",
    "\"VALUES\" expected",
    "\"=\" expected",
    "\"VIEW\" expected",
    "\"USING\" expected",
    "\"DETACH\" expected",
    "\"REFERENCES\" expected",
    "\"DEFERRABLE\" expected",
    "\"INITIALLY\" expected",
    "\"CASCADE\" expected",
    "\"RESTRICT\" expected",
    "\"NO\" expected",
    "\"ACTION\" expected",
    "\"MATCH\" expected",
    "\"NATURAL\" expected",
    "\"CROSS\" expected",
    "\"INNER\" expected",
    "\"LEFT\" expected",
    "\"RIGHT\" expected",
    "\"FULL\" expected",
    "\"OUTER\" expected",
    "\"JOIN\" expected",
    "\"CURRENT_TIME\" expected",
    "\"CURRENT_DATE\" expected",
    "\"CURRENT_TIMESTAMP\" expected",
    "\"NULLS\" expected",
    "\"FIRST\" expected",
    "\"LAST\" expected",
    "\"PRAGMA\" expected",
    "\"INDEXED\" expected",
    "\"RAISE\" expected",
    "\"REINDEX\" expected",
    "\"RELEASE\" expected",
    "\"SAVEPOINT\" expected",
    "\"TO\" expected",
    "\"SELECT\" expected",
    "\"DISTINCT\" expected",
    "\"GROUP\" expected",
    "\"HAVING\" expected",
    "\"WINDOW\" expected",
    "\"+\" expected",
    "\"-\" expected",
    "\"FOREIGN\" expected",
    "\"VACUUM\" expected",
    "\"AND\" expected",
    "\"CAST\" expected",
    "\"CASE\" expected",
    "\"THEN\" expected",
    "\"ELSE\" expected",
    "\"~\" expected",
    "\"ISNULL\" expected",
    "\"NOTNULL\" expected",
    "\"IS\" expected",
    "\"==\" expected",
    "\"!=\" expected",
    "\"<>\" expected",
    "\"LIKE\" expected",
    "\"GLOB\" expected",
    "\"REGEXP\" expected",
    "\"ESCAPE\" expected",
    "\"BETWEEN\" expected",
    "\"IN\" expected",
    "\"<\" expected",
    "\"<=\" expected",
    "\">\" expected",
    "\">=\" expected",
    "\"<<\" expected",
    "\">>\" expected",
    "\"&\" expected",
    "\"|\" expected",
    "\"/\" expected",
    "\"%\" expected",
    "\"||\" expected",
    "\"->\" expected",
    "\"->>\" expected",
    "\"FILTER\" expected",
    "\"OVER\" expected",
    "\"UNBOUNDED\" expected",
    "\"PRECEDING\" expected",
    "\"FOLLOWING\" expected",
    "\"CURRENT\" expected",
    "\"PARTITION\" expected",
    "\"RANGE\" expected",
    "\"ROWS\" expected",
    "\"GROUPS\" expected",
    "\"EXCLUDE\" expected",
    "\"OTHERS\" expected",
    "\"TIES\" expected",
    "not expected",
};
// Catches a text added or dropped, but not two texts swapped: the position of each entry has to
// equal the number of its terminal. Positions run from 0 for "EOF expected" to 186 for "not
// expected".
static_assert(std::size(TerminalErrorTexts) == 187, "one text per terminal");

// Production errors continue the numbering where the terminals stop, so entry 0 is code 187.
// Several codes share one text because a production can fail at more than one place, each with a
// code of its own.
const char *const ProductionErrorTexts[] = {
    "invalid frame_limit_expr",    // 187
    "invalid frame_limit_no_expr", // 188
    "invalid frame_limit_no_expr", // 189
    "invalid operand_inner",       // 190
    "invalid expr_current_time",   // 191
    "invalid operand",             // 192
    "invalid operand",             // 193
    "invalid operand",             // 194
    "invalid window_defn",         // 195
    "invalid select_core",         // 196
    "invalid raise_function",      // 197
    "invalid join_constraint",     // 198
    "invalid join_op",             // 199
    "invalid join_op",             // 200
    "invalid deferrable_clause",   // 201
    "invalid deferrable_clause",   // 202
    "invalid foreign_key_rule",    // 203
    "invalid foreign_key_rule",    // 204
    "invalid foreign_key_rule",    // 205
    "invalid foreign_key_rule",    // 206
    "invalid upsert_clause",       // 207
    "invalid ordering_term",       // 208
    "invalid table_constraint",    // 209
    "invalid create_trigger_stmt", // 210
    "invalid create_table_stmt",   // 211
    "invalid create_table_stmt",   // 212
    "invalid compound_operator",   // 213
    "invalid literal_value",       // 214
    "invalid signed_number",       // 215
    "invalid column_constraint",   // 216
    "invalid column_constraint",   // 217
    "invalid conflict_clause",     // 218
    "invalid expr",                // 219
    "invalid expr",                // 220
    "invalid with_stmt",           // 221
    "invalid update_stmt",         // 222
    "invalid insert_stmt",         // 223
    "invalid insert_stmt",         // 224
    "invalid explain_stmt",        // 225
    "invalid drop_stmt",           // 226
    "invalid create_stmt",         // 227
    "invalid create_stmt",         // 228
    "invalid commit_stmt",         // 229
    "invalid attach_stmt",         // 230
    "invalid alter_table_stmt",    // 231
    "invalid sql_stmt",            // 232
};
// Codes 187 to 232 make 46 entries. GrammarErrorText relies on this count for its upper bound.
static_assert(std::size(ProductionErrorTexts) == 232 - 186, "one text per production error");

// Serves both as a row of the keyword list and as a slot of the hash table. The word is a view of
// a string literal, so copying a row copies no characters.
struct TKeyword {
    std::string_view Word;
    // Zero marks an empty slot in the hash table, so no keyword may have terminal 0.
    int Terminal;
};

// Words are in upper case because the scanner folds to upper case before it looks them up. The
// lookup does not depend on the alphabetical order. A new word must also fit in MaxKeywordLength,
// or KeywordOrIdent returns syIdent without searching; the longest one here, CURRENT_TIMESTAMP,
// has 17 characters.
constexpr TKeyword Keywords[] = {
    {"ABORT", syAbort},
    {"ACTION", syAction},
    {"ADD", syAdd},
    {"AFTER", syAfter},
    {"ALL", syAll},
    {"ALTER", syAlter},
    {"ALWAYS", syAlways},
    {"ANALYZE", syAnalyze},
    {"AND", syAnd},
    {"AS", syAs},
    {"ASC", syAsc},
    {"ATTACH", syAttach},
    {"AUTOINCREMENT", syAutoincrement},
    {"BEFORE", syBefore},
    {"BEGIN", syBegin},
    {"BETWEEN", syBetween},
    {"BY", syBy},
    {"CASCADE", syCascade},
    {"CASE", syCase},
    {"CAST", syCast},
    {"CHECK", syCheck},
    {"COLLATE", syCollate},
    {"COLUMN", syColumn},
    {"COMMIT", syCommit},
    {"CONFLICT", syConflict},
    {"CONSTRAINT", syConstraint},
    {"CREATE", syCreate},
    {"CROSS", syCross},
    {"CURRENT", syCurrent},
    {"CURRENT_DATE", syCurrentDate},
    {"CURRENT_TIME", syCurrentTime},
    {"CURRENT_TIMESTAMP", syCurrentTimestamp},
    {"DATABASE", syDatabase},
    {"DEFAULT", syDefault},
    {"DEFERRABLE", syDeferrable},
    {"DEFERRED", syDeferred},
    {"DELETE", syDelete},
    {"DESC", syDesc},
    {"DETACH", syDetach},
    {"DISTINCT", syDistinct},
    {"DO", syDo},
    {"DROP", syDrop},
    {"EACH", syEach},
    {"ELSE", syElse},
    {"END", syEnd},
    {"ESCAPE", syEscape},
    {"EXCEPT", syExcept},
    {"EXCLUDE", syExclude},
    {"EXCLUSIVE", syExclusive},
    {"EXISTS", syExists},
    {"EXPLAIN", syExplain},
    {"FAIL", syFail},
    {"FALSE", syFalse},
    {"FILTER", syFilter},
    {"FIRST", syFirst},
    {"FOLLOWING", syFollowing},
    {"FOR", syFor},
    {"FOREIGN", syForeign},
    {"FROM", syFrom},
    {"FULL", syFull},
    {"GENERATED", syGenerated},
    {"GLOB", syGlob},
    {"GROUP", syGroup},
    {"GROUPS", syGroups},
    {"HAVING", syHaving},
    {"IF", syIf},
    {"IGNORE", syIgnore},
    {"IMMEDIATE", syImmediate},
    {"IN", syIn},
    {"INDEX", syIndex},
    {"INDEXED", syIndexed},
    {"INITIALLY", syInitially},
    {"INNER", syInner},
    {"INSERT", syInsert},
    {"INSTEAD", syInstead},
    {"INTERSECT", syIntersect},
    {"INTO", syInto},
    {"IS", syIs},
    {"ISNULL", syIsnull},
    {"JOIN", syJoin},
    {"KEY", syKey},
    {"LAST", syLast},
    {"LEFT", syLeft},
    {"LIKE", syLike},
    {"LIMIT", syLimit},
    {"MATCH", syMatch},
    {"MATERIALIZED", syMaterialized},
    {"NATURAL", syNatural},
    {"NO", syNo},
    {"NOT", syNot},
    {"NOTHING", syNothing},
    {"NOTNULL", syNotnull},
    {"NULL", syNull},
    {"NULLS", syNulls},
    {"OF", syOf},
    {"OFFSET", syOffset},
    {"ON", syOn},
    {"OR", syOr},
    {"ORDER", syOrder},
    {"OTHERS", syOthers},
    {"OUTER", syOuter},
    {"OVER", syOver},
    {"PARTITION", syPartition},
    {"PLAN", syPlan},
    {"PRAGMA", syPragma},
    {"PRECEDING", syPreceding},
    {"PRIMARY", syPrimary},
    {"QUERY", syQuery},
    {"RAISE", syRaise},
    {"RANGE", syRange},
    {"RECURSIVE", syRecursive},
    {"REFERENCES", syReferences},
    {"REGEXP", syRegexp},
    {"REINDEX", syReindex},
    {"RELEASE", syRelease},
    {"RENAME", syRename},
    {"REPLACE", syReplace},
    {"RESTRICT", syRestrict},
    {"RETURNING", syReturning},
    {"RIGHT", syRight},
    {"ROLLBACK", syRollback},
    {"ROW", syRow},
    {"ROWID", syRowid},
    {"ROWS", syRows},
    {"SAVEPOINT", sySavepoint},
    {"SELECT", sySelect},
    {"SET", sySet},
    {"STATEMENT", syStatement},
    {"STORED", syStored},
    {"STRICT", syStrict},
    {"TABLE", syTable},
    {"TEMP", syTemp},
    {"TEMPORARY", syTemporary},
    {"THEN", syThen},
    {"TIES", syTies},
    {"TO", syTo},
    {"TRANSACTION", syTransaction},
    {"TRIGGER", syTrigger},
    {"TRUE", syTrue},
    {"UNBOUNDED", syUnbounded},
    {"UNION", syUnion},
    {"UNIQUE", syUnique},
    {"UPDATE", syUpdate},
    {"USING", syUsing},
    {"VACUUM", syVacuum},
    {"VALUES", syValues},
    {"VIEW", syView},
    {"VIRTUAL", syVirtual},
    {"WHEN", syWhen},
    {"WHERE", syWhere},
    {"WINDOW", syWindow},
    {"WITH", syWith},
    {"WITHOUT", syWithout},
};
// Only the number of rows is checked here; that each word stands beside its own terminal is up to
// the list.
static_assert(std::size(Keywords) == 153, "the keyword table");

// Open addressing over the folded words: one hash and usually one compare per
// identifier, without allocating.
class TKeywordTable {
public:
    // Inserts every keyword at its hash slot or, if that is taken, at the next free one, wrapping
    // from slot 511 to slot 0. The loop ends because 153 words can't fill 512 slots.
    TKeywordTable()
    {
        for (const TKeyword &keyword : Keywords) {
            size_t slot = Hash(keyword.Word);
            while (FSlots[slot].Terminal != 0) {
                slot = (slot + 1) % SlotCount;
            }
            FSlots[slot] = keyword;
        }
    }

    // Expects a word already folded to upper case, since the comparison is exact: "select" would
    // come back as syIdent.
    int Find(std::string_view AWord) const
    {
        // Has to probe in the same steps as the constructor, or a word that was moved on by a
        // collision would not be found.
        for (size_t slot = Hash(AWord);; slot = (slot + 1) % SlotCount) {
            const TKeyword &entry = FSlots[slot];
            // An empty slot ends the search: had the word been a keyword, the constructor would
            // have put it here at the latest. This holds because entries are never removed.
            if (entry.Terminal == 0) {
                return syIdent;
            }
            if (entry.Word == AWord) {
                return entry.Terminal;
            }
        }
    }

private:
    // Must stay larger than the number of keywords. With no empty slot left, the search for an
    // ordinary identifier would never end. At 153 of 512 the table is under a third full, which
    // keeps the probe runs short.
    static constexpr size_t SlotCount = 512;

    static size_t Hash(std::string_view AWord)
    {
        // Starting from the length and multiplying by 31 makes both the length and the order of
        // the letters count. For "AS": 2 * 31 + 65 = 127, then 127 * 31 + 83 = 4020, and 4020 %
        // 512 gives slot 436. Overflow in a long word merely wraps, as size_t is unsigned.
        size_t hash = AWord.size();
        for (char c : AWord) {
            hash = hash * 31 + size_t(c);
        }
        return hash % SlotCount;
    }

    // The braces zero every Terminal, which is what makes all slots empty before the constructor
    // fills them.
    std::array<TKeyword, SlotCount> FSlots{};
};

const TKeywordTable &KeywordTable()
{
    // Built on the first call, and by one thread only, since C++ guards the initialisation of
    // local statics. This also avoids any dependence on the order in which other globals are set
    // up.
    static const TKeywordTable table;
    return table;
}

// Terminals of keywords that the name rule refuses as bare names.
const std::array<bool, 187> &ReservedTerminals()
{
    // IsReservedWord is asked once per keyword and the answers are kept by terminal, so later
    // checks are an array read with no string built. Terminals that belong to no keyword stay
    // false.
    static const std::array<bool, 187> reserved = [] {
        std::array<bool, 187> result{};
        for (const TKeyword &keyword : Keywords) {
            result[size_t(keyword.Terminal)] =
                IsReservedWord(QString::fromLatin1(keyword.Word.data(), qsizetype(keyword.Word.size())));
        }
        return result;
    }();
    return reserved;
}

const std::array<bool, 187> &KeywordTerminals()
{
    // Needed beside the reserved flags because false there has two meanings: a keyword that is not
    // reserved, or a terminal such as a comma that is no keyword at all.
    static const std::array<bool, 187> keywords = [] {
        std::array<bool, 187> result{};
        for (const TKeyword &keyword : Keywords) {
            result[size_t(keyword.Terminal)] = true;
        }
        return result;
    }();
    return keywords;
}

} // namespace

// Returns a shared string equal to AText, or null when there is none and the caller has to make
// its own. The pointer stays valid for the life of the process, and the caller must not free it.
const QString *TSQLiteBaseParser::FixedTokenText(int ATerminal, QStringView AText)
{
    // Texts over static characters: never freed, so the model's copies stay valid
    // to the end, and copying them touches no reference count.
    struct TTexts {
        // The strings below point into these two character arrays, so a TTexts must not be copied
        // or moved once it is filled.
        std::array<char16_t, 128> Chars{};
        std::array<QString, 128> Ascii;
        std::array<char16_t, 4096> KeywordChars{};
        std::array<QString, 187> Keywords;
    };
    // Allocated and deliberately never deleted: strings handed out may still be in use while other
    // statics are being destroyed at exit.
    static const TTexts *const texts = [] {
        auto *result = new TTexts;
        for (size_t c = 0; c < result->Chars.size(); ++c) {
            result->Chars[c] = char16_t(c);
            // fromRawData stores the address without copying. The characters lie back to back, so
            // a string made here has no terminating zero after it.
            result->Ascii[c] = QString::fromRawData(reinterpret_cast<const QChar *>(&result->Chars[c]), 1);
        }
        size_t used = 0;
        for (const TKeyword &keyword : Keywords) {
            // The words are packed one after another, and "used" is the index of the next free
            // character. The assertion matters when keywords are added, as the buffer has a fixed
            // size.
            Q_ASSERT(used + keyword.Word.size() <= result->KeywordChars.size());
            char16_t *start = &result->KeywordChars[used];
            for (const char c : keyword.Word) {
                result->KeywordChars[used++] = char16_t(c);
            }
            result->Keywords[size_t(keyword.Terminal)] =
                QString::fromRawData(reinterpret_cast<const QChar *>(start), qsizetype(keyword.Word.size()));
        }
        return result;
    }();
    // Checked first and without regard to the terminal, so punctuation, one-digit numbers and
    // one-letter names all get a shared string in the case they were written in.
    if (AText.size() == 1 && AText[0].unicode() < 128) {
        return &texts->Ascii[AText[0].unicode()];
    }
    // Terminal 0 is left out and the upper end is checked before the number is used as an index.
    if (ATerminal > 0 && ATerminal < int(texts->Keywords.size())) {
        const QString &keyword = texts->Keywords[size_t(ATerminal)];
        // The text has to match exactly: SELECT gets the shared string, while "Select" returns
        // null so that its spelling is kept. The null test comes first because Qt treats a null
        // string as equal to an empty one, and terminals without a keyword have null strings here.
        if (!keyword.isNull() && keyword == AText) {
            return &keyword;
        }
    }
    return nullptr;
}

// The scanner's way into the table. It takes the folded word and returns syIdent for anything that
// is not a keyword.
int TSQLiteBaseParserScanner::KeywordTerminal(std::string_view AFoldedWord)
{
    return KeywordTable().Find(AFoldedWord);
}

// Maps a code to its static text, or to null outside 0 to 232, which tells ErrorStr to try its
// other sources.
const char *TSQLiteBaseParser::GrammarErrorText(int AErrorCode)
{
    if (AErrorCode >= 0 && AErrorCode <= 186) {
        return TerminalErrorTexts[AErrorCode];
    }
    if (AErrorCode >= 187 && AErrorCode <= 232) {
        // Shifts the code to the start of the second array: 213 becomes index 26, "invalid
        // compound_operator".
        return ProductionErrorTexts[AErrorCode - 187];
    }
    return nullptr;
}

bool TSQLiteBaseParser::IsUnreservedKeyword(int ATerminal)
{
    // The range test has to come first, as it protects both array reads. Being a keyword and not
    // being reserved are both required, so syIdent and punctuation give false.
    return ATerminal > 0 && ATerminal < 186 && KeywordTerminals()[size_t(ATerminal)] &&
           !ReservedTerminals()[size_t(ATerminal)];
}
