// SPDX-License-Identifier: GPL-3.0-or-later
// The completion's context rules and the words each kind of the context adds.
#include "browser/Tessaly.CompletionProposal.h"

#include "sql/Korrin.SQLite3.Keywords.h"
#include "dataset/Korrin.Data.Identifier.h"

#include <algorithm>
#include <iterator>

namespace {

using enum TSQLTokenType;

// Stands for "any kind" in the first two columns of a rule.
constexpr TSQLTokenType Any = TSQLTokenType(-1);

// The row for rules 86 to 91 uses all six slots, so a full row has no stUnknown to end it, and
// loops over Patterns must test this bound as well. A seventh pattern in a row does not compile
// until this is raised.
constexpr int MaxPatterns = 6;
// Rule 85 needs all seven places: REFERENCES, table, open parenthesis, field, comma, field, close
// parenthesis. Such a pattern has no closing stUnknown, which is why PatternMatches checks the
// length before it reads a kind.
constexpr int MaxPatternLength = 7;
// The row for rule 92 offers exactly ten kinds and so fills the array. Shorter rows are padded
// with zero values by aggregate initialization, and the readers of the table take those as
// stUnknown.
constexpr int MaxOffered = 10;

// A row of rules that differ only in their pattern, tried in rule order. A rule
// matches when the first token's kind and the last token's section agree (Any
// agrees with all) and its pattern equals the kinds of the last tokens, ending
// with the last one. Patterns and offers end at the first stUnknown.
struct TContextRule {
    // Number of the rule that the row's first pattern stands for; the following patterns take the
    // following numbers. In the row {4, 5}, stPartition is rule 4 and stOrder is rule 5. Matching
    // ignores the numbers; they serve the compile-time check below.
    int First;
    // Number of the row's last pattern, inclusive, so Last - First + 1 has to equal the number of
    // patterns written in the row.
    int Last;
    // Compared with the first token of the text before the caret, which tells the statements
    // apart: stOn leads to a table name under stCreateIndex, but that rule stays silent in a
    // SELECT.
    TSQLTokenType FirstToken;
    // Compared with the section the parser gave the last token. It separates equal patterns within
    // one statement: after a comma, rule 188 offers fields for any section of a SELECT, while rule
    // 33 asks for stReturning.
    TSQLTokenType Section;
    // Alternatives that share the row's offers; one match is enough. Unused slots start with
    // stUnknown and must never count as a match, or an empty pattern would fit any text.
    TSQLTokenType Patterns[MaxPatterns][MaxPatternLength];
    // Kinds to switch on in the context when a pattern matches. They are kinds and not words:
    // AddItems later turns each kind into list entries.
    TSQLTokenType Offered[MaxOffered];
};

// clang-format off
constexpr TContextRule ContextRules[] = {
    {1, 1, Any, Any, {{stTableName, stDot}}, {stAllFields, stFieldName}},
    {2, 2, Any, Any, {{stCollate}}, {stCollateOption}},
    {3, 3, Any, Any, {{stCollate, stCollateOption}}, {stAscending, stDescending}},
    {4, 5, Any, Any, {{stPartition}, {stOrder}}, {stBy}},
    {6, 8, Any, Any, {{stRange}, {stRows}, {stGroups}}, {stBetween, stCurrent, stUnbounded}},
    {9, 11, Any, Any, {{stRange, stUnbounded}, {stRows, stUnbounded}, {stGroups, stUnbounded}}, {stPreceding}},
    {12, 14, Any, Any, {{stRange, stCurrent}, {stRows, stCurrent}, {stGroups, stCurrent}}, {stRow}},
    {15, 17, Any, Any, {{stRange, stBetween}, {stRows, stBetween}, {stGroups, stBetween}}, {stCurrent, stUnbounded}},
    {18, 18, Any, Any, {{stBetween, stUnbounded}}, {stPreceding}},
    {19, 19, Any, Any, {{stBetween, stCurrent}}, {stRow}},
    {20, 21, Any, Any, {{stBetween, stCurrent, stRow}, {stBetween, stUnbounded, stPreceding}}, {stAnd}},
    {22, 24, Any, Any, {{stPreceding, stAnd}, {stCurrent, stRow, stAnd}, {stFollowing, stAnd}},
     {stCurrent, stUnbounded}},
    {25, 26, Any, Any, {{stAnd, stCurrent, stRow}, {stAnd, stUnbounded, stFollowing}}, {stExclude}},
    {27, 27, Any, Any, {{stPreceding}}, {stAnd, stExclude}},
    {28, 28, Any, Any, {{stExclude}}, {stCurrent, stGroup, stNo, stTies}},
    {29, 29, Any, Any, {{stExclude, stNo}}, {stOthers}},
    {30, 30, Any, Any, {{stExclude, stCurrent}}, {stRow}},
    {31, 31, Any, Any, {{stNulls}}, {stFirst, stLast}},
    {32, 33, Any, stReturning, {{stReturning}, {stComma}}, {stAllFields, stFieldName}},
    {34, 34, Any, Any, {{stOver, stOpenParen}}, {stGroups, stOrderBy, stPartition, stRange, stRows}},
    {35, 35, Any, Any, {{stFilter, stOpenParen}}, {stWhere}},
    {36, 36, Any, Any, {{stAlter}}, {stTable}},
    {37, 37, stAlterTable, Any, {{stAlterTable}}, {stDatabaseName, stTableName}},
    {38, 38, stAlterTable, Any, {{stTableName}}, {stAdd, stAddColumn, stDrop, stRename, stRenameTo}},
    {39, 39, stAlterTable, Any, {{stDatabaseName, stDot}}, {stTableName}},
    {40, 40, stAlterTable, Any, {{stRename}}, {stColumn, stTo}},
    {41, 41, stAlterTable, Any, {{stRename, stColumn}}, {stFieldName}},
    {42, 42, stAlterTable, Any, {{stAdd}}, {stCheck, stColumn, stConstraint, stForeignKey, stPrimary, stUnique}},
    {43, 43, stAlterTable, Any, {{stDrop}}, {stColumn, stFieldName}},
    {44, 44, stAlterTable, Any, {{stDrop, stColumn}}, {stFieldName}},
    {45, 45, stAnalyze, Any, {{stAnalyze}}, {stDatabaseName, stTableName}},
    {46, 46, stAnalyze, Any, {{stDatabaseName, stDot}}, {stTableName}},
    {47, 47, stAttach, Any, {{stAttach, stFileName}}, {stAs}},
    {48, 48, stBegin, Any, {{stBegin}}, {stTransaction}},
    {49, 49, stCommit, Any, {{stCommit}}, {stTransaction}},
    {50, 50, stCreate, Any, {{stCreate}},
     {stIndex, stTable, stTemp, stTemporary, stTrigger, stUnique, stView, stVirtual}},
    {51, 52, stCreate, Any, {{stCreate, stTemp}, {stCreate, stTemporary}}, {stIndex, stTable, stTrigger, stView}},
    {53, 53, stCreate, Any, {{stCreate, stUnique}}, {stIndex}},
    {54, 54, stCreateIndex, Any, {{stCreateIndex}}, {stDatabaseName, stIfNotExists}},
    {55, 55, stCreateIndex, Any, {{stIndexName}}, {stOn}},
    {56, 56, stCreateIndex, Any, {{stOn}}, {stTableName}},
    {57, 58, stCreateIndex, Any, {{stOpenParen}, {stComma}}, {stFieldName}},
    {59, 59, stCreateIndex, Any, {{stFieldName}}, {stAscending, stCollate, stDescending}},
    {60, 60, stCreateIndex, Any, {{stCollate}}, {stCollateOption}},
    {61, 61, stCreateIndex, Any, {{stCollateOption}}, {stAscending, stDescending}},
    {62, 62, stCreateTable, Any, {{stCreateTable}}, {stDatabaseName, stIfNotExists}},
    {63, 66, stCreateTable, Any,
     {{stTableName, stOpenParen}, {stFieldName, stComma}, {stFieldType, stComma}, {stCloseParen, stComma}},
     {stFieldName}},
    {67, 67, stCreateTable, Any, {{stFieldName}}, {stFieldType}},
    {68, 68, stCreateTable, Any, {{stNot}}, {stNull}},
    {69, 70, stCreateTable, Any, {{stNotNull}, {stUnique}}, {stAbort, stFail, stIgnore, stReplace, stRollback}},
    {71, 71, stCreateTable, Any, {{stPrimary}}, {stKey}},
    {72, 72, stCreateTable, Any, {{stPrimaryKey}}, {stAscending, stDescending, stOnConflict}},
    {73, 74, stCreateTable, Any, {{stPrimaryKey, stAscending}, {stPrimaryKey, stDescending}}, {stOnConflict}},
    {75, 75, stCreateTable, Any, {{stForeign}}, {stKey}},
    {76, 76, stCreateTable, Any, {{stReferences}}, {stTableName}},
    {77, 78, stCreateTable, Any, {{stReferences, stParentTableName, stOpenParen}, {stParentFieldName, stComma}},
     {stParentFieldName}},
    {79, 80, stCreateTable, Any, {{stOnDelete}, {stOnUpdate}},
     {stCascade, stNoAction, stRestrict, stSetDefault, stSetNull}},
    {81, 82, stCreateTable, Any, {{stDeferrable}, {stNotDeferrable}}, {stInitiallyDeferred, stInitiallyImmediate}},
    {83, 85, stCreateTable, Any,
     {{stReferences, stTableName},
      {stReferences, stTableName, stOpenParen, stFieldName, stCloseParen},
      {stReferences, stTableName, stOpenParen, stFieldName, stComma, stFieldName, stCloseParen}},
     {stDeferrable, stMatch, stNotDeferrable, stOnDelete, stOnUpdate}},
    {86, 91, stCreateTable, Any,
     {{stSetNull}, {stSetDefault}, {stCascade}, {stRestrict}, {stNoAction}, {stMatch, stMatchIdentifier}},
     {stDeferrable, stNotDeferrable}},
    {92, 92, stCreateTable, Any, {{stFieldName}},
     {stCheck, stCollate, stConstraint, stDefault, stFieldType, stNotNull, stPrimaryKey, stReferences, stUnique,
      stGenerated}},
    {93, 95, stCreateTable, Any, {{stFieldType}, {stFieldSize, stCloseParen}, {stFieldScale, stCloseParen}},
     {stCheck, stCollate, stConstraint, stDefault, stNotNull, stPrimaryKey, stReferences, stUnique, stGenerated}},
    {96, 99, stCreateTable, Any,
     {{stFieldName, stComma}, {stFieldType, stComma}, {stFieldSize, stCloseParen, stComma},
      {stFieldScale, stCloseParen, stComma}},
     {stCheck, stConstraint, stForeignKey, stPrimaryKey, stUnique}},
    {100, 101, stCreateTable, Any, {{stUnique, stOpenParen}, {stUniqueFieldName, stComma}}, {stUniqueFieldName}},
    {102, 102, stCreateTable, Any, {{stCloseParen}}, {stVirtual, stWithoutRowid, stStrict, stStored}},
    {103, 103, stCreateTable, Any, {{stStrict, stComma}}, {stWithoutRowid}},
    {104, 104, stCreateTable, Any, {{stWithoutRowid, stComma}}, {stStrict}},
    {105, 105, stCreateTrigger, Any, {{stCreateTrigger}}, {stDatabaseName, stIfNotExists}},
    {106, 106, stCreateTrigger, Any, {{stTriggerName}}, {stAfter, stBefore, stInsteadOf}},
    {107, 109, stCreateTrigger, Any, {{stBefore}, {stAfter}, {stInsteadOf}}, {stDelete, stInsert, stUpdate}},
    {110, 110, stCreateTrigger, Any, {{stUpdate}}, {stOf}},
    {111, 112, stCreateTrigger, Any, {{stUpdate, stOf}, {stFieldName, stComma}}, {stFieldName}},
    {113, 113, stCreateTrigger, Any, {{stFieldName}}, {stOn}},
    {114, 114, stCreateTrigger, Any, {{stFieldName, stOn}}, {stTableName}},
    {115, 115, stCreateTrigger, Any, {{stOn, stTableName}}, {stBegin, stForEachRow, stWhen}},
    {116, 116, stCreateTrigger, Any, {{stForEachRow}}, {stBegin, stWhen}},
    {117, 117, stCreateView, Any, {{stCreateView}}, {stDatabaseName, stIfNotExists}},
    {118, 118, stCreateView, Any, {{stViewName}}, {stAs}},
    {119, 119, stCreate, Any, {{stCreate, stVirtual}}, {stTable}},
    {120, 120, stCreateVirtualTable, Any, {{stTableName}}, {stUsing}},
    {121, 121, stDelete, Any, {{stDelete}}, {stFrom}},
    {122, 122, stDelete, Any, {{stDelete, stFrom}}, {stDatabaseName, stTableName}},
    {123, 123, stDelete, Any, {{stDatabaseName, stDot}}, {stTableName}},
    {124, 125, stDelete, Any, {{stDelete, stFrom, stTableName}, {stDelete, stFrom, stDatabaseName, stDot, stTableName}},
     {stIndexedBy, stNotIndexed, stWhere, stReturning}},
    {126, 128, stDelete, Any, {{stNumber}, {stLiteral}, {stCloseParen}}, {stReturning}},
    {129, 131, stDelete, Any, {{stTableName}, {stIndexName}, {stNotIndexed}}, {stWhere}},
    {132, 132, stDelete, Any, {{stNot}}, {stIndexed}},
    {133, 133, stDelete, Any, {{stTableName, stIndexed}}, {stBy}},
    {134, 134, stDetach, Any, {{stDatabase}}, {stDatabaseName}},
    {135, 135, Any, Any, {{stDrop}}, {stIndex, stTable, stTrigger, stView}},
    {136, 136, stDropIndex, Any, {{stDropIndex}}, {stDatabaseName, stIfExists, stIndexName}},
    {137, 137, stDropIndex, Any, {{stIfExists}}, {stDatabaseName, stIndexName}},
    {138, 138, stDropIndex, Any, {{stDatabaseName, stDot}}, {stIndexName}},
    {139, 139, stDropTable, Any, {{stDropTable}}, {stDatabaseName, stIfExists, stTableName}},
    {140, 140, stDropTable, Any, {{stIfExists}}, {stDatabaseName, stTableName}},
    {141, 141, stDropTable, Any, {{stDatabaseName, stDot}}, {stTableName}},
    {142, 142, stDropTrigger, Any, {{stDropTrigger}}, {stDatabaseName, stIfExists, stTriggerName}},
    {143, 143, stDropTrigger, Any, {{stIfExists}}, {stDatabaseName, stTriggerName}},
    {144, 144, stDropTrigger, Any, {{stDatabaseName, stDot}}, {stTriggerName}},
    {145, 145, stDropView, Any, {{stDropView}}, {stDatabaseName, stIfExists, stViewName}},
    {146, 146, stDropView, Any, {{stIfExists}}, {stDatabaseName, stViewName}},
    {147, 147, stDropView, Any, {{stDatabaseName, stDot}}, {stViewName}},
    {148, 148, stEnd, Any, {{stEnd}}, {stTransaction}},
    {149, 149, stExplain, Any, {{stExplain}}, {stQueryPlan}},
    {150, 150, stInsert, Any, {{stInsert}}, {stInto, stOr}},
    {151, 151, stInsert, Any, {{stOr}}, {stAbort, stFail, stIgnore, stReplace, stRollback}},
    {152, 156, stInsert, Any, {{stRollback}, {stAbort}, {stReplace}, {stFail}, {stIgnore}}, {stInto}},
    {157, 157, stInsert, Any, {{stInto}}, {stDatabaseName, stTableName}},
    {158, 158, stInsert, Any, {{stInto, stDatabaseName, stDot}}, {stTableName}},
    {159, 159, stInsert, Any, {{stTableName}}, {stDefaultValues, stValues}},
    {160, 160, stInsert, Any, {{stFieldName, stCloseParen}}, {stValues}},
    {161, 162, stInsert, Any, {{stTableName, stOpenParen}, {stFieldName, stComma}}, {stFieldName}},
    {163, 164, stInsert, Any, {{stCloseParen}, {stDefaultValues}}, {stOnConflict, stReturning}},
    {165, 165, stInsert, Any, {{stOnConflict}}, {stDo}},
    {166, 166, stInsert, Any, {{stDo}}, {stUpdate, stNothing}},
    {167, 167, stInsert, Any, {{stDo, stUpdate}}, {stSet}},
    {168, 168, stInsert, Any, {{stSet}}, {stFieldName}},
    {169, 169, stInsert, Any, {{stNothing}}, {stReturning}},
    {170, 170, stPragma, Any, {{stPragma}}, {stPragmaName}},
    {171, 171, stReindex, Any, {{stReindex}},
     {stCollateOption, stDatabaseName, stExpression, stIndexName, stTableName}},
    {172, 172, stReindex, Any, {{stReindex, stDatabaseName, stDot}}, {stIndexName, stTableName}},
    {173, 173, stRelease, Any, {{stRelease}}, {stSavepoint, stSavepointName}},
    {174, 174, stRelease, Any, {{stRelease, stSavepoint}}, {stSavepointName}},
    {175, 175, stReplace, Any, {{stReplace}}, {stInto}},
    {176, 176, stReplace, Any, {{stInto}}, {stDatabaseName, stTableName}},
    {177, 178, stReplace, Any, {{stDatabaseName, stDot}, {stInto, stDatabaseName, stDot}}, {stTableName}},
    {179, 179, stReplace, Any, {{stTableName}}, {stDefaultValues, stValues}},
    {180, 180, stReplace, Any, {{stFieldName, stCloseParen}}, {stValues}},
    {181, 182, stReplace, Any, {{stTableName, stOpenParen}, {stFieldName, stComma}}, {stFieldName}},
    {183, 183, stRollback, Any, {{stRollback}}, {stTo, stTransaction}},
    {184, 184, stRollback, Any, {{stTransaction}}, {stTo}},
    {185, 185, stRollback, Any, {{stTo}}, {stSavepointName}},
    {186, 186, stSelect, Any, {{stLoadExtension, stOpenParen, stFileName, stComma}}, {stEntryPoint}},
    {187, 188, stSelect, Any, {{stSelect}, {stComma}},
     {stAllFields, stAll, stCount, stCURRENT_DATE, stCURRENT_TIME, stCURRENT_TIMESTAMP, stDistinct, stFieldName}},
    {189, 189, stSelect, Any, {{stOrderBy}}, {stFieldName}},
    {190, 190, stSelect, Any, {{stOrder}}, {stBy}},
    {191, 191, stSelect, Any, {{stLimit, stNumber}}, {stOffset}},
    {192, 192, stSelect, Any, {{stAllFields}}, {stFrom}},
    {193, 193, stSelect, stSelect, {{stFieldName}}, {stFrom, stGroupBy, stWhere}},
    {194, 195, stSelect, stFrom, {{stFrom}, {stComma}}, {stDatabaseName, stTableName, stViewName}},
    {196, 196, stSelect, stFrom, {{stDatabaseName, stDot}}, {stTableName, stViewName}},
    {197, 198, stSelect, stFrom, {{stTableName}, {stViewName}},
     {stCross, stFull, stInner, stJoin, stLeft, stNatural, stRight}},
    {199, 199, stSelect, stFrom, {{stNatural}}, {stFull, stInner, stJoin, stLeft, stRight}},
    {200, 202, stSelect, stFrom, {{stLeft}, {stRight}, {stFull}}, {stJoin, stOuter}},
    {203, 204, stSelect, stFrom, {{stInner}, {stCross}}, {stJoin}},
    {205, 206, stSelect, stJoin, {{stFrom}, {stComma}}, {stDatabaseName, stTableName, stViewName}},
    {207, 207, stSelect, stJoin, {{stDatabaseName, stDot}}, {stTableName, stViewName}},
    {208, 208, stSelect, Any, {{stTableName, stDot}}, {stAllFields, stFieldName}},
    {209, 209, stSelect, Any, {{stCloseParen}}, {stFilter, stOver}},
    {210, 210, stUpdate, Any, {{stUpdate}}, {stDatabaseName, stOr, stTableName}},
    {211, 211, stUpdate, Any, {{stOr}}, {stAbort, stFail, stIgnore, stReplace, stRollback}},
    {212, 216, stUpdate, Any, {{stRollback}, {stAbort}, {stReplace}, {stFail}, {stIgnore}},
     {stDatabaseName, stTableName}},
    {217, 217, stUpdate, Any, {{stDatabaseName, stDot}}, {stTableName}},
    {218, 218, stUpdate, Any, {{stTableName}}, {stIndexedBy, stNotIndexed, stSet}},
    {219, 220, stUpdate, Any, {{stIndexName}, {stNotIndexed}}, {stSet}},
    {221, 222, stUpdate, Any, {{stSet}, {stFieldName, stComma}}, {stFieldName}},
    {223, 225, stUpdate, Any, {{stNumber}, {stLiteral}, {stCloseParen}}, {stWhere, stReturning}},
    {226, 226, stWith, Any, {{stWith}}, {stRecursive}},
    {227, 227, stWith, Any, {{stAs}}, {stMaterialized, stNotMaterialized}},
    {228, 229, stVacuum, Any, {{stVacuum}, {stDatabaseName}}, {stInto}},
};
// clang-format on

// Every rule of the numbered list is here, each once and in order.
constexpr bool RulesAreNumberedInOrder()
{
    // The number the next row has to start with. A dropped row shows up at once: without the row 6
    // to 8, the row starting at 9 would meet an expected 6.
    int next = 1;
    for (const TContextRule &rule : ContextRules) {
        int patterns = 0;
        // The bound is tested before the slot is read, because the row 86 to 91 has no empty slot
        // and reading a seventh would be outside the array, which a constant expression does not
        // allow.
        while (patterns < MaxPatterns && rule.Patterns[patterns][0] != stUnknown) {
            ++patterns;
        }
        // For the row {4, 5} the span is 5 - 4 + 1 = 2 and two patterns are counted. A pattern
        // added without a new number, or a number without its pattern, fails here.
        if (rule.First != next || rule.Last - rule.First + 1 != patterns) {
            return false;
        }
        next = rule.Last + 1;
    }
    // The last row ends at 229, so the expected next number is 230. Adding a rule means
    // renumbering the rows after it and raising this value and the text of the assertion.
    return next == 230;
}
// Runs during compilation, so a misnumbered table never gets into a build. It also secures the
// padding: if stUnknown were not the zero value, short rows would seem to have six patterns and
// the count would be wrong.
static_assert(RulesAreNumberedInOrder(), "one pattern per rule number, rules 1 to 229 in order");

// What follows the start of a statement.
constexpr TSQLTokenType StatementStarters[] = {
    stAlterTable,  stAnalyze,     stAttach,        stBegin,      stCommit,
    stCreateIndex, stCreateTable, stCreateTrigger, stCreateView, stCreateVirtualTable,
    stDelete,      stDetach,      stDropIndex,     stDropTable,  stDropTrigger,
    stDropView,    stEnd,         stExplain,       stInsert,     stPragma,
    stReindex,     stRelease,     stReplace,       stRollback,   stSavepoint,
    stSelect,      stUpdate,      stVacuum};

// Ties a token kind to a text of the list. A kind may occur in several entries, as stCreateTable
// does for the plain and the temporary form, so a lookup has to go through the whole table and not
// stop at the first hit.
struct TWordItem {
    TSQLTokenType Kind;
    const char *Text;
};

// Category "command".
constexpr TWordItem CommandItems[] = {
    {stAlterTable, "ALTER TABLE"},
    {stAnalyze, "ANALYZE"},
    {stAttach, "ATTACH DATABASE"},
    {stBegin, "BEGIN"},
    {stCommit, "COMMIT"},
    {stCreateIndex, "CREATE INDEX"},
    {stCreateTable, "CREATE TABLE"},
    {stCreateTable, "CREATE TEMPORARY TABLE"},
    {stCreateTrigger, "CREATE TRIGGER"},
    {stCreateTrigger, "CREATE TEMPORARY TRIGGER"},
    {stCreateView, "CREATE VIEW"},
    {stCreateView, "CREATE TEMPORARY VIEW"},
    {stCreateVirtualTable, "CREATE VIRTUAL TABLE"},
    {stDelete, "DELETE"},
    {stDetach, "DETACH DATABASE"},
    {stDropIndex, "DROP INDEX"},
    {stDropTable, "DROP TABLE"},
    {stDropTrigger, "DROP TRIGGER"},
    {stDropView, "DROP VIEW"},
    {stEnd, "END"},
    {stExplain, "EXPLAIN"},
    {stInsert, "INSERT"},
    {stPragma, "PRAGMA"},
    {stReindex, "REINDEX"},
    {stRelease, "RELEASE"},
    {stReplace, "REPLACE"},
    {stRollback, "ROLLBACK"},
    {stSavepoint, "SAVEPOINT"},
    {stSelect, "SELECT"},
    {stUpdate, "UPDATE"},
    {stVacuum, "VACUUM"},
    {stWith, "WITH"},
};

// Category "keyword", the text made from the kind's name.
// clang-format off
constexpr TSQLTokenType NamedKeywords[] = {
    stAbort, stAdd, stAddColumn, stAfter, stAll, stAlter, stAnd, stAs, stAutoincrement, stAvg, stBefore,
    stBetween, stBy, stCascade, stCase, stCast, stCheck, stCollate, stColumn, stConflict, stConstraint, stCount,
    stCreate, stCross, stCurrent, stCURRENT_DATE, stCURRENT_TIME, stCURRENT_TIMESTAMP, stDatabase, stDefault,
    stDefaultValues, stDeferrable, stDeferred, stDistinct, stDrop, stEach, stElse, stEscape, stExcept, stExclude,
    stExclusive, stExists, stFail, stFilter, stFirst, stFollowing, stFor, stForEachRow, stForEachStatement,
    stForeign, stForeignKey, stForUpdate, stFrom, stFull, stGlob, stGroup, stGroupBy, stGroups, stHaving, stIf,
    stIfExists, stIfNotExists, stIgnore, stImmediate, stIn, stIndex, stIndexed, stIndexedBy, stInitially,
    stInitiallyDeferred, stInitiallyImmediate, stInner, stInstead, stInsteadOf, stIntersect, stInto, stIs,
    stIsNotNull, stIsNull, stJoin, stKey, stLast, stLeft, stLike, stLimit, stMatch, stMaterialized, stMax, stMin,
    stNatural, stNo, stNoAction, stNot, stNotDeferrable, stNotIndexed, stNotMaterialized, stNotNull, stNull, stNulls,
    stOf, stOffset, stOn, stOnConflict, stOnDelete, stOnUpdate, stOr, stOrder, stOrderBy, stOthers, stOuter, stOver,
    stPlan, stPreceding, stPrimary, stPrimaryKey, stQuery, stQueryPlan, stRaise, stRange, stRecursive, stReferences,
    stRegexp, stRename, stRenameTo, stRestrict, stRight, stRow, stRows, stSet, stSetDefault, stSetNull, stSum,
    stTable, stTemp, stTemporary, stThen, stTies, stTo, stTotal, stTransaction, stTrigger, stUnbounded, stUnion,
    stUnique, stUpdateOf, stUsing, stValues, stView, stVirtual, stWhen, stWhere, stWindow, stWithoutRowid, stStrict,
    stReturning, stDo, stNothing, stStored};
// clang-format on

// Category "keyword", texts of their own.
constexpr TWordItem OtherKeywords[] = {
    {stAscending, "ASC"},
    {stDescending, "DESC"},
    {stComma, ","},
    {stDot, "."},
    {stExpression, "EXPRESSIONS"},
    {stLoadExtension, "LOAD_EXTENSION"},
    {stPartition, "PARTITION BY"},
    {stValue, "NULL"},
    {stGenerated, "GENERATED ALWAYS AS"},
    {stOnConflictClause, "ROLLBACK"},
    {stOnConflictClause, "ABORT"},
    {stOnConflictClause, "FAIL"},
    {stOnConflictClause, "IGNORE"},
    {stOnConflictClause, "REPLACE"},
    {stOnDeleteAction, "SET NULL"},
    {stOnDeleteAction, "SET DEFAULT"},
    {stOnDeleteAction, "CASCADE"},
    {stOnDeleteAction, "RESTRICT"},
    {stOnDeleteAction, "NO ACTION"},
    {stOnUpdateAction, "SET NULL"},
    {stOnUpdateAction, "SET DEFAULT"},
    {stOnUpdateAction, "CASCADE"},
    {stOnUpdateAction, "RESTRICT"},
    {stOnUpdateAction, "NO ACTION"},
};

// clang-format off
constexpr const char *FieldTypes[] = {
    "AUTOINC", "BIGINT", "BINARY", "BLOB", "BLOB_TEXT", "BOOL", "BOOLEAN", "CHAR", "CLOB", "CURRENCY", "DATE",
    "DATETEXT", "DATETIME", "DEC", "DECIMAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "GRAPHIC", "GUID", "INT",
    "INT64", "INTEGER", "LARGEINT", "MEMO", "MONEY", "NCHAR", "NTEXT", "NUMBER", "NUMERIC", "NVARCHAR", "NVARCHAR2",
    "RAW", "REAL", "SMALLINT", "SMALLMONEY", "TEXT", "TIME", "TIMESTAMP", "TINYINT", "VARBINARY", "VARCHAR",
    "VARCHAR2", "WORD"};
// clang-format on
static_assert(std::size(FieldTypes) == 44);

// Pragmas that are debugging aids or gone from SQLite: never offered.
// clang-format off
constexpr const char *HiddenPragmas[] = {
    "count_changes", "data_store_directory", "default_cache_size", "empty_result_callbacks", "full_column_names",
    "short_column_names", "temp_store_directory", "parser_trace", "sql_trace", "stats", "vdbe_addoptrace",
    "vdbe_debug", "vdbe_eqp", "vdbe_listing", "vdbe_trace"};
// clang-format on

// The statements whose column lists also offer the functions.
constexpr TSQLTokenType FunctionStatements[] = {stCreateIndex, stCreateTrigger, stCreateView, stDelete, stInsert,
                                                stReplace,     stSelect,        stUpdate,     stWith};

// Linear search over a half-open range, ALast being one past the end. The tables are short and in
// no order by kind, so a binary search would not work on them.
constexpr bool Contains(const TSQLTokenType *AFirst, const TSQLTokenType *ALast, TSQLTokenType AKind)
{
    return std::find(AFirst, ALast, AKind) != ALast;
}

// Takes the length from the array type, so callers name just the table and the kind. It accepts
// real arrays only; for a pointer the three-argument form is needed.
template <std::size_t N> constexpr bool Contains(const TSQLTokenType (&AKinds)[N], TSQLTokenType AKind)
{
    return Contains(std::begin(AKinds), std::end(AKinds), AKind);
}

// IF NOT EXISTS for stIfNotExists, CURRENT_DATE for stCURRENT_DATE: a word
// starts at each capital that follows a small letter.
QString KeywordText(TSQLTokenType AKind)
{
    // The kind's name carries the prefix st, which is cut off here. The remainder has to be the
    // keyword itself, so a kind whose SQL text differs from its name, such as stAscending for ASC,
    // belongs in OtherKeywords instead.
    const QString name = QString::fromLatin1(TinyParser::SQLTokenTypeName(AKind)).mid(2);
    QString text;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Both neighbours count: in NotNull the N follows a small t and gets a space, giving NOT
        // NULL, while in CURRENT_DATE capitals follow capitals or an underscore and nothing is
        // inserted. Testing i first keeps i - 1 from going below zero.
        if (i > 0 && name.at(i).isUpper() && name.at(i - 1).isLower()) {
            text += u' ';
        }
        text += name.at(i).toUpper();
    }
    return text;
}

// Compares a pattern with the tail of the token list; what comes earlier in the statement does not
// matter to it. MatchRules passes in unused slots too, and relies on this function to turn them
// down.
bool PatternMatches(const TSQLTokenType (&APattern)[MaxPatternLength], const std::vector<TSQLTokenItem> &ATokens)
{
    int length = 0;
    while (length < MaxPatternLength && APattern[length] != stUnknown) {
        ++length;
    }
    // An empty pattern would pass the loop below without a comparison and match everything. A
    // pattern longer than the list is refused before the subtraction, which is unsigned and would
    // wrap to a huge offset.
    if (length == 0 || std::size_t(length) > ATokens.size()) {
        return false;
    }
    // Aligns the pattern with the end of the list: with five tokens and a pattern of two, the
    // offset is 3 and tokens 3 and 4 are compared.
    const std::size_t offset = ATokens.size() - std::size_t(length);
    for (int i = 0; i < length; ++i) {
        if (ATokens[offset + std::size_t(i)].FSQLToken != APattern[i]) {
            return false;
        }
    }
    return true;
}

// The offers of the first rule that matches; false when none does.
bool MatchRules(const std::vector<TSQLTokenItem> &ATokens, TCompletionContext &AContext)
{
    // Reading the front and the back requires a list that is not empty. ComputeContext keeps to
    // this by returning with the statement starters before it gets here.
    const TSQLTokenType first = ATokens.front().FSQLToken;
    const TSQLTokenType section = ATokens.back().FSection;
    for (const TContextRule &rule : ContextRules) {
        // The two cheap tests rule out a row before its patterns are looked at. Any is tested
        // first in each pair, as it is a marker and not a kind to compare with a token.
        if ((rule.FirstToken != Any && rule.FirstToken != first) || (rule.Section != Any && rule.Section != section)) {
            continue;
        }
        for (const auto &pattern : rule.Patterns) {
            if (!PatternMatches(pattern, ATokens)) {
                continue;
            }
            // Goes over all ten places and skips the padding, so a row that uses all of them needs
            // no end marker.
            for (const TSQLTokenType offered : rule.Offered) {
                if (offered != stUnknown) {
                    AContext.set(std::size_t(offered));
                }
            }
            // The first match ends the search and later rules add nothing to it. The order of rows
            // is therefore part of the rules: rule 1, a table name and a dot, wins over rule 208,
            // which has the same pattern for SELECT. A narrower rule must stand before a wider one
            // to take effect.
            return true;
        }
    }
    return false;
}

// A name as it goes into SQL: as it is when SQLite reads it so, otherwise
// quoted, keywords too (a table named order).
QString InsertableName(const QString &ARawName)
{
    // Expects a name without quotes; callers holding a quoted name pass it through
    // UnquoteIdentifier first, since existing quotes would otherwise be taken as characters of the
    // name. A name with a space fails the first test, a table named order the second, and both
    // come back quoted.
    return IsPlainIdentifier(ARawName) && !IsSQLiteKeyword(ARawName) ? ARawName : QuoteIdentifierAlways(ARawName);
}

// A possibly qualified name as a provider gives it (quoted where needed), part by part.
QString InsertableObjectName(const QString &AName)
{
    QString schema;
    QString name;
    // The parts are handled separately because quoting main.t as a whole would make it one
    // identifier containing a dot. With main and a second part that has a space, main stays plain
    // and just the second part is quoted. An empty schema means the name had no qualifier.
    SplitObjectName(AName, schema, name);
    const QString object = InsertableName(UnquoteIdentifier(name));
    return schema.isEmpty() ? object : InsertableName(UnquoteIdentifier(schema)) + u'.' + object;
}

// Common way into the list for all kinds of entries. ADisplay is what the user sees and AInsert
// what goes into the text; they differ for names that need quotes and for functions.
void AddItem(std::vector<TCompletionItem> &AItems, int AGroup, const char *ACategory, const QString &ADisplay,
             const QString &AInsert = QString())
{
    // The group is forced into 0 to 5. An empty AInsert means that the shown text is inserted as
    // it is, so an entry that inserts nothing cannot be made through this function.
    AItems.push_back(
        {std::clamp(AGroup, 0, 5), QString::fromLatin1(ACategory), ADisplay, AInsert.isEmpty() ? ADisplay : AInsert});
}

// Whether the word being typed opens with a name quote ("my ta, [my ta).
bool IsQuotedInput(const QString &ABefore, const QString &AInput)
{
    // The emptiness test has to come first, because front() must not be called on an empty string.
    // The input must also be the literal end of ABefore, since callers cut that many characters
    // off it. A single quote is not in the set: it opens a string, not a name.
    return !AInput.isEmpty() && (AInput.front() == u'[' || AInput.front() == u'"' || AInput.front() == u'`') &&
           ABefore.endsWith(AInput);
}

} // namespace

// Works out which kinds of words fit at the caret: it reads the tokens before the word being
// typed, corrects one ambiguous case and asks the rules. The tokens stay in FTokensBefore, where
// AddObjectNames and AddItems look at them, so this has to run before those for the same text.
void TCompletionProposal::ComputeContext(const QString &ABefore, QString &ACurrentInput, TCompletionContext &AContext)
{
    // The context belongs to the caller and may hold the result of an earlier call. MatchRules
    // only switches kinds on, so old ones would stay in the list.
    AContext.reset();
    FTokensBefore.clear();
    if (ABefore.isEmpty()) {
        // With no text before the caret there can be no word in progress. The parameter is a
        // reference, so the caller sees the cleared input as well.
        ACurrentInput.clear();
    }
    // The word being typed takes no part: a name inside an open quote ("my ta)
    // is one word to the list but may be several tokens, so the text before it
    // is read without it.
    const bool cut = IsQuotedInput(ABefore, ACurrentInput);
    TSQLParser parser;
    // For SELECT * FROM "my ta with the input "my ta, the parser gets SELECT * FROM and the open
    // quote never reaches it.
    parser.SetText(cut ? ABefore.left(ABefore.size() - ACurrentInput.size()) : ABefore);
    const int count = parser.TokenCount();
    FTokensBefore.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const TSQLParser::TSQLToken *token = parser.Tokens(i);
        // The parser is local to this call while the list is read later, so what the rules and the
        // name lookups need is stored in items of our own.
        FTokensBefore.push_back({token->FSQLToken, token->FSection, token->FValue});
    }
    // An unquoted word in progress was parsed along with the rest and is its last token. For
    // SELECT * FROM cu the list then ends with FROM, as the patterns expect. After a cut the word
    // is already gone, and removing another token would lose FROM itself.
    if (!cut && !ACurrentInput.isEmpty() && !FTokensBefore.empty()) {
        FTokensBefore.pop_back();
    }
    // In a join's ON clause "x." names a table or an alias: a database before a
    // dot there is one only in the ON of CREATE INDEX and CREATE TRIGGER.
    const std::size_t kept = FTokensBefore.size();
    // The size test guards both index subtractions below. The first token decides whether ON
    // belongs to an index or a trigger, where a database name before the dot is left alone.
    if (kept >= 2 && FTokensBefore[kept - 1].FSQLToken == stDot &&
        FTokensBefore[kept - 2].FSQLToken == stDatabaseName && FTokensBefore[kept - 2].FSection == stOn &&
        FTokensBefore.front().FSQLToken != stCreateIndex && FTokensBefore.front().FSQLToken != stCreateTrigger) {
        // For SELECT * FROM a JOIN b ON b. this makes rule 1 match, which offers the fields of b.
        // It also keeps AddObjectNames from taking b for a database, since that method reads the
        // same two tokens.
        FTokensBefore[kept - 2].FSQLToken = stTableName;
    }
    // Covers an empty text as well as a first word still being typed, such as SEL, whose single
    // token was removed above. Returning here also spares MatchRules an empty list.
    if (FTokensBefore.empty()) {
        for (const TSQLTokenType kind : StatementStarters) {
            AContext.set(std::size_t(kind));
        }
        return;
    }
    // When no rule knows the position, all kinds are allowed: a list that is too long is more use
    // than an empty one, and the typed word can still narrow it.
    if (!MatchRules(FTokensBefore, AContext)) {
        AContext.set();
    }
}

// Serves tables, views, triggers and indexes alike, which is why they all carry the category
// "table". What it adds depends on whether a database name and a dot stand right before the word,
// as recorded by ComputeContext.
void TCompletionProposal::AddObjectNames(const ICompletionList::TNames &AProvider, std::vector<TCompletionItem> &AItems)
{
    if (!AProvider) {
        return;
    }
    QStringList names;
    AProvider(names);
    const std::size_t count = FTokensBefore.size();
    // The count is tested first, as count - 2 would wrap around for a shorter list. The word in
    // progress is no longer in the list, so the dot is the last token even while a name is being
    // typed after it.
    const bool afterDatabase = count >= 2 && FTokensBefore[count - 1].FSQLToken == stDot &&
                               FTokensBefore[count - 2].FSQLToken == stDatabaseName;
    // The database may have been typed in quotes, so they are removed before it is compared with
    // the schemas of the provider's names.
    const QString database = afterDatabase ? UnquoteIdentifier(FTokensBefore[count - 2].FValue) : QString();
    // A name the provider gives without a schema is counted as belonging to main, so such names
    // are offered after main. but not after another database.
    const bool mainDatabase = afterDatabase && SameIdentifier(database, QStringLiteral("main"));
    for (const QString &name : std::as_const(names)) {
        QString schema;
        QString object;
        SplitObjectName(name, schema, object);
        if (afterDatabase) {
            // After aux. the name aux.t passes, while main.t and a bare t do not. SameIdentifier
            // does the comparing, so it alone decides what counts as the same name.
            const bool ofDatabase = schema.isEmpty() ? mainDatabase : SameIdentifier(schema, database);
            if (ofDatabase) {
                // The database and the dot are already in the text, so just the object part is
                // inserted; the full name would give main.main.t.
                const QString text = InsertableName(UnquoteIdentifier(object));
                AddItem(AItems, 1, "table", text);
            }
            continue;
        }
        // Without a typed database the qualified name is offered, so that objects of the same name
        // in different databases can be told apart.
        const QString text = InsertableObjectName(name);
        AddItem(AItems, 1, "table", text);
        // An object of main can be written without its schema, so main.t yields two entries,
        // main.t and t. Objects of other schemas are listed in the qualified form alone.
        if (!schema.isEmpty() && SameIdentifier(schema, QStringLiteral("main"))) {
            AddItem(AItems, 1, "table", InsertableName(UnquoteIdentifier(object)));
        }
    }
}

void TCompletionProposal::AddColumns(const QString &ABefore, const QString &AAfter, const QString &ACurrentInput,
                                     std::vector<TCompletionItem> &AItems)
{
    // A word typed inside an open quote would swallow the rest of the statement: a plain word stands for it.
    const QString statement = IsQuotedInput(ABefore, ACurrentInput)
                                  ? ABefore.left(ABefore.size() - ACurrentInput.size()) + u'x' + AAfter
                                  : ABefore + (ACurrentInput.isEmpty() ? QStringLiteral("x") : QString()) + AAfter;
    for (const QString &column : Columns(statement)) {
        // The list shows the bare column name, while the inserted text is quoted if SQL needs it.
        AddItem(AItems, 3, "field", column, InsertableName(column));
    }
}

// Adds the entries for one kind. Fixed words come from the tables at the top; names that depend on
// the database come from the providers through the switch. A kind found in neither adds nothing.
void TCompletionProposal::AddItems(TSQLTokenType AKind, const QString &ABefore, const QString &AAfter,
                                   const QString &ACurrentInput, std::vector<TCompletionItem> &AItems)
{
    // The search goes on after a hit, because one kind can have several texts: stCreateView gives
    // CREATE VIEW and CREATE TEMPORARY VIEW.
    for (const TWordItem &command : CommandItems) {
        if (command.Kind == AKind) {
            AddItem(AItems, 5, "command", QString::fromLatin1(command.Text));
        }
    }
    if (Contains(NamedKeywords, AKind)) {
        AddItem(AItems, 5, "keyword", KeywordText(AKind));
    }
    // Here too a kind may have several texts: stOnConflictClause adds five entries, ROLLBACK to
    // REPLACE.
    for (const TWordItem &keyword : OtherKeywords) {
        if (keyword.Kind == AKind) {
            AddItem(AItems, 5, "keyword", QString::fromLatin1(keyword.Text));
        }
    }
    // For providers whose names have no schema part. Unlike AddObjectNames it shows the name
    // unquoted and quotes only the inserted text, and a dot in a name is not split off.
    const auto addNames = [&](const ICompletionList::TNames &AProvider, int AGroup, const char *ACategory,
                              bool AQuote) {
        // A provider may be left unset; its kind then adds no names, and the other entries are not
        // affected.
        if (!AProvider) {
            return;
        }
        QStringList names;
        AProvider(names);
        for (const QString &name : std::as_const(names)) {
            AddItem(AItems, AGroup, ACategory, name, AQuote ? InsertableName(name) : name);
        }
    };
    switch (AKind) {
    case stAllFields:
        AddItem(AItems, 5, "field", QStringLiteral("*"));
        break;
    case stEntryPoint:
        // The single quotes are part of the text, because load_extension takes the entry point as
        // an SQL string in its second argument.
        AddItem(AItems, 5, "entry point", QStringLiteral("'sqlite3_extension_init'"));
        break;
    case stFieldType:
        for (const char *type : FieldTypes) {
            AddItem(AItems, 5, "type", QString::fromLatin1(type));
        }
        break;
    case stDatabaseName:
        addNames(FProviders.Databases, 0, "database", true);
        break;
    case stTableName:
    case stParentTableName:
        // A parent table, the one a foreign key refers to, is chosen from the same names as any
        // other table.
        AddObjectNames(FProviders.TableNames, AItems);
        break;
    case stViewName:
        AddObjectNames(FProviders.ViewNames, AItems);
        break;
    case stTriggerName:
        AddObjectNames(FProviders.TriggerNames, AItems);
        break;
    case stIndexName:
        AddObjectNames(FProviders.IndexNames, AItems);
        break;
    case stFieldName:
    case stChildFieldName:
    case stParentFieldName:
        // Child and parent fields get the same columns as a plain field; the difference between
        // the three kinds is in the functions below.
        AddColumns(ABefore, AAfter, ACurrentInput, AItems);
        // Functions are added for stFieldName alone, and only if the first token is one of
        // FunctionStatements. In a CREATE TABLE or ALTER TABLE a field name thus brings columns
        // without functions. The emptiness test has to precede front().
        if (AKind == stFieldName && !FTokensBefore.empty() &&
            Contains(FunctionStatements, FTokensBefore.front().FSQLToken) && FProviders.Functions) {
            QStringList names;
            FProviders.Functions(names);
            for (const QString &name : std::as_const(names)) {
                // SQLite lists its -> and ->> operators among the functions; no call is written so.
                if (IsPlainIdentifier(name)) {
                    // The opening parenthesis is inserted with the name but not shown, so the user
                    // can go on with the arguments.
                    AddItem(AItems, 4, "function", name, name + u'(');
                }
            }
        }
        break;
    case stCollateOption:
        // A collation name goes into SQL as an identifier, so one that is a keyword or has a space
        // is quoted like a table name.
        addNames(FProviders.Collations, 5, "collation", true);
        break;
    case stPragmaName:
        if (FProviders.Pragmas) {
            QStringList names;
            FProviders.Pragmas(names);
            for (const QString &name : std::as_const(names)) {
                const bool hidden =
                    std::any_of(std::begin(HiddenPragmas), std::end(HiddenPragmas), [&](const char *AHidden) {
                        return name.compare(QLatin1String(AHidden), Qt::CaseInsensitive) == 0;
                    });
                if (!hidden) {
                    // The name is inserted as it comes from the provider, without the quoting that
                    // other names get.
                    AddItem(AItems, 5, "pragma", name);
                }
            }
        }
        break;
    case stSavepointName:
        addNames(FProviders.Savepoints, 4, "savepoint", true);
        break;
    // Kinds that are plain words, such as stWhere, end here; their entries were already added from
    // the tables above.
    default:
        break;
    }
}
