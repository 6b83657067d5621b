// SPDX-License-Identifier: GPL-3.0-or-later
// The statement classifier: word and context rules over the tokenizer's tokens.
#include "sql/Korrin.SQLite3.TinyParser.h"

#include <QStringList>

#include <iterator>

namespace {

using T = TSQLTokenType;

// Stands for "any role" in a context rule.
constexpr TSQLTokenType Any = TSQLTokenType(-1);

// clang-format off
const char *const TokenTypeNames[] = {
    "stUnknown", "stAbort", "stAction", "stAdd", "stAddColumn", "stAfter", "stAllFields", "stAll", "stAlter",
    "stAlterTable", "stAnalyze", "stAnd", "stAs", "stAscending", "stAttach", "stAutoincrement", "stAvg", "stBefore",
    "stBegin", "stBetween", "stBy", "stCascade", "stCase", "stCast", "stCheck", "stCheckExpr", "stChildFieldName",
    "stCloseParen", "stCollate", "stCollateOption", "stColumn", "stComma", "stCommit", "stConflict", "stConstraint",
    "stConstraintName", "stCount", "stCreate", "stCreateIndex", "stCreateTable", "stCreateTrigger", "stCreateView",
    "stCreateVirtualTable", "stCross", "stCurrent", "stCURRENT_DATE", "stCURRENT_TIME", "stCURRENT_TIMESTAMP",
    "stDatabase", "stDatabaseName", "stDefault", "stDefaultValue", "stDefaultValues", "stDeferrable", "stDeferred",
    "stDelete", "stDescending", "stDetach", "stDistinct", "stDot", "stDrop", "stDropIndex", "stDropTable",
    "stDropTrigger", "stDropView", "stEach", "stElse", "stEnd", "stEntryPoint", "stEscape", "stExcept", "stExclude",
    "stExclusive", "stExists", "stExplain", "stExpression", "stFail", "stFieldAlias", "stFieldName", "stFieldScale",
    "stFieldSize", "stFieldType", "stFileName", "stFilter", "stFirst", "stFollowing", "stFor", "stForEachRow",
    "stForEachStatement", "stForeign", "stForeignKey", "stForUpdate", "stFrom", "stFull", "stGlob", "stGroup",
    "stGroupBy", "stGroups", "stHaving", "stIf", "stIfExists", "stIfNotExists", "stIgnore", "stImmediate", "stIn",
    "stIndex", "stIndexed", "stIndexedBy", "stIndexName", "stInitially", "stInitiallyDeferred",
    "stInitiallyImmediate", "stInner", "stInsert", "stInstead", "stInsteadOf", "stIntersect", "stInto", "stIs",
    "stIsNotNull", "stIsNull", "stJoin", "stKey", "stLast", "stLeft", "stLike", "stLimit", "stLiteral",
    "stLoadExtension", "stMatch", "stMatchIdentifier", "stMaterialized", "stMax", "stMin", "stModuleName",
    "stModuleArgument", "stNatural", "stNo", "stNoAction", "stNot", "stNotDeferrable", "stNotIndexed",
    "stNotMaterialized", "stNotNull", "stNull", "stNulls", "stNumber", "stOf", "stOffset", "stOn", "stOnConflict",
    "stOnConflictClause", "stOnDelete", "stOnDeleteAction", "stOnUpdate", "stOnUpdateAction", "stOpenParen",
    "stOperator", "stOr", "stOrder", "stOrderBy", "stOthers", "stOuter", "stOver", "stParam", "stParentFieldName",
    "stParentTableName", "stPartition", "stPlan", "stPragma", "stPragmaName", "stPreceding", "stPredicate",
    "stPrimary", "stPrimaryKey", "stPrimaryKeyFieldName", "stQuery", "stQueryPlan", "stRaise", "stRange",
    "stRecursive", "stReferences", "stRegexp", "stReindex", "stRelease", "stRename", "stRenameTo", "stReplace",
    "stRestrict", "stRight", "stRollback", "stRow", "stRows", "stSavepoint", "stSavepointName", "stSelect",
    "stSemicolon", "stSet", "stSetDefault", "stSetNull", "stSum", "stTable", "stTableAlias", "stTableName", "stTemp",
    "stTemporary", "stThen", "stTies", "stTo", "stTotal", "stTransaction", "stTrigger", "stTriggerName",
    "stUnbounded", "stUnion", "stUnique", "stUniqueFieldName", "stUpdate", "stUpdateOf", "stUsing", "stVacuum",
    "stValue", "stValues", "stView", "stViewName", "stVirtual", "stWhen", "stWhere", "stWindow", "stWith",
    "stWithoutRowid", "stStrict", "stReturning", "stDo", "stNothing", "stGenerated", "stStored",
};
// clang-format on
static_assert(std::size(TokenTypeNames) == size_t(TSQLTokenType::stStored) + 1, "one name per role");

// One table row pairing a spelling with the role it gives. WordRoles rows are compared with a
// single token's text, while PhraseRoles rows are handed to MatchPhrase, which expects several
// tokens in a row. Both lookups stop at the first row that matches.
struct TWordRole {
    // Latin-1 text, matched without regard to case. In a phrase the words must be separated by
    // exactly one space, because MatchPhrase splits on each space and a doubled one would yield an
    // empty word that has to match a token of its own.
    const char *Word;
    // Several rows may share a role: TEMP and TEMPORARY both give stTemporary, and the CREATE TEMP
    // TABLE phrase gives stCreateTable just as CREATE TABLE does, so the context rules need only
    // one form.
    TSQLTokenType Role;
};

// Words that take the role named after them, and the other single words.
const TWordRole WordRoles[] = {
    {"REFERENCES", T::stReferences},
    {"CASCADE", T::stCascade},
    {"RESTRICT", T::stRestrict},
    {"MATCH", T::stMatch},
    {"DEFERRABLE", T::stDeferrable},
    {"SELECT", T::stSelect},
    {"UPDATE", T::stUpdate},
    {"INSERT", T::stInsert},
    {"DELETE", T::stDelete},
    {"BEGIN", T::stBegin},
    {"COMMIT", T::stCommit},
    {"DATABASE", T::stDatabase},
    {"TRANSACTION", T::stTransaction},
    {"CREATE", T::stCreate},
    {"INDEX", T::stIndex},
    {"ALTER", T::stAlter},
    {"ANALYZE", T::stAnalyze},
    {"ATTACH", T::stAttach},
    {"TEMPORARY", T::stTemporary},
    {"DETACH", T::stDetach},
    {"DROP", T::stDrop},
    {"ROLLBACK", T::stRollback},
    {"REPLACE", T::stReplace},
    {"REINDEX", T::stReindex},
    {"PRAGMA", T::stPragma},
    {"EXPLAIN", T::stExplain},
    {"VACUUM", T::stVacuum},
    {"LIMIT", T::stLimit},
    {"OFFSET", T::stOffset},
    {"END", T::stEnd},
    {"DISTINCT", T::stDistinct},
    {"ASCENDING", T::stAscending},
    {"DESCENDING", T::stDescending},
    {"AUTOINCREMENT", T::stAutoincrement},
    {"AND", T::stAnd},
    {"OR", T::stOr},
    {"ON", T::stOn},
    {"AS", T::stAs},
    {"LIKE", T::stLike},
    {"FROM", T::stFrom},
    {"WHERE", T::stWhere},
    {"HAVING", T::stHaving},
    {"UNION", T::stUnion},
    {"PLAN", T::stPlan},
    {"COLLATE", T::stCollate},
    {"CONSTRAINT", T::stConstraint},
    {"UNIQUE", T::stUnique},
    {"VALUES", T::stValues},
    {"DEFAULT", T::stDefault},
    {"INTO", T::stInto},
    {"ALL", T::stAll},
    {"AVG", T::stAvg},
    {"COUNT", T::stCount},
    {"MAX", T::stMax},
    {"MIN", T::stMin},
    {"SUM", T::stSum},
    {"TOTAL", T::stTotal},
    {"CHECK", T::stCheck},
    {"BEFORE", T::stBefore},
    {"AFTER", T::stAfter},
    {"INTERSECT", T::stIntersect},
    {"EXCEPT", T::stExcept},
    {"WHEN", T::stWhen},
    {"TO", T::stTo},
    {"SAVEPOINT", T::stSavepoint},
    {"RELEASE", T::stRelease},
    {"TABLE", T::stTable},
    {"VIEW", T::stView},
    {"TRIGGER", T::stTrigger},
    {"VIRTUAL", T::stVirtual},
    {"ABORT", T::stAbort},
    {"ACTION", T::stAction},
    {"ADD", T::stAdd},
    {"BETWEEN", T::stBetween},
    {"BY", T::stBy},
    {"CASE", T::stCase},
    {"CAST", T::stCast},
    {"COLUMN", T::stColumn},
    {"CONFLICT", T::stConflict},
    {"CROSS", T::stCross},
    {"DEFERRED", T::stDeferred},
    {"EACH", T::stEach},
    {"ELSE", T::stElse},
    {"ESCAPE", T::stEscape},
    {"EXCLUSIVE", T::stExclusive},
    {"EXISTS", T::stExists},
    {"FAIL", T::stFail},
    {"FOR", T::stFor},
    {"FOREIGN", T::stForeign},
    {"FULL", T::stFull},
    {"GLOB", T::stGlob},
    {"GROUP", T::stGroup},
    {"IF", T::stIf},
    {"IGNORE", T::stIgnore},
    {"IMMEDIATE", T::stImmediate},
    {"IN", T::stIn},
    {"INDEXED", T::stIndexed},
    {"INITIALLY", T::stInitially},
    {"INNER", T::stInner},
    {"INSTEAD", T::stInstead},
    {"IS", T::stIs},
    {"JOIN", T::stJoin},
    {"KEY", T::stKey},
    {"LEFT", T::stLeft},
    {"NATURAL", T::stNatural},
    {"NO", T::stNo},
    {"NOT", T::stNot},
    {"NULL", T::stNull},
    {"OF", T::stOf},
    {"ORDER", T::stOrder},
    {"OUTER", T::stOuter},
    {"PRIMARY", T::stPrimary},
    {"QUERY", T::stQuery},
    {"RAISE", T::stRaise},
    {"REGEXP", T::stRegexp},
    {"RENAME", T::stRename},
    {"RIGHT", T::stRight},
    {"ROW", T::stRow},
    {"SET", T::stSet},
    {"THEN", T::stThen},
    {"USING", T::stUsing},
    {"WITH", T::stWith},
    {"STRICT", T::stStrict},
    {"RETURNING", T::stReturning},
    {"STORED", T::stStored},
    {"DO", T::stDo},
    {"NOTHING", T::stNothing},
    {"WINDOW", T::stWindow},
    {"FILTER", T::stFilter},
    {"OVER", T::stOver},
    {"PARTITION", T::stPartition},
    {"RANGE", T::stRange},
    {"RECURSIVE", T::stRecursive},
    {"UNBOUNDED", T::stUnbounded},
    {"PRECEDING", T::stPreceding},
    {"FOLLOWING", T::stFollowing},
    {"CURRENT", T::stCurrent},
    {"*", T::stAllFields},
    {"TEMP", T::stTemporary},
    {"ASC", T::stAscending},
    {"DESC", T::stDescending},
    {"LOAD_EXTENSION", T::stLoadExtension},
    {"CURRENT_DATE", T::stCURRENT_DATE},
    {"CURRENT_TIME", T::stCURRENT_TIME},
    {"CURRENT_TIMESTAMP", T::stCURRENT_TIMESTAMP},
    {"||", T::stOperator},
    {"/", T::stOperator},
    {"%", T::stOperator},
    {"+", T::stOperator},
    {"-", T::stOperator},
    {"<<", T::stOperator},
    {">>", T::stOperator},
    {"&", T::stOperator},
    {"|", T::stOperator},
    {"<", T::stOperator},
    {"<=", T::stOperator},
    {">", T::stOperator},
    {">=", T::stOperator},
    {"=", T::stOperator},
    {"==", T::stOperator},
    {"!=", T::stOperator},
    {"<>", T::stOperator},
};

// Phrases, in the order they are tried.
const TWordRole PhraseRoles[] = {
    {"FOREIGN KEY", T::stForeignKey},
    {"ON DELETE", T::stOnDelete},
    {"ON UPDATE", T::stOnUpdate},
    {"SET NULL", T::stSetNull},
    {"SET DEFAULT", T::stSetDefault},
    {"DEFAULT VALUES", T::stDefaultValues},
    {"NO ACTION", T::stNoAction},
    {"NOT DEFERRABLE", T::stNotDeferrable},
    {"INITIALLY DEFERRED", T::stInitiallyDeferred},
    {"INITIALLY IMMEDIATE", T::stInitiallyImmediate},
    {"UPDATE OF", T::stUpdateOf},
    {"CREATE TABLE", T::stCreateTable},
    {"CREATE VIRTUAL TABLE", T::stCreateVirtualTable},
    {"CREATE TEMPORARY TABLE", T::stCreateTable},
    {"CREATE TEMP TABLE", T::stCreateTable},
    {"CREATE VIEW", T::stCreateView},
    {"CREATE TEMPORARY VIEW", T::stCreateView},
    {"CREATE TEMP VIEW", T::stCreateView},
    {"CREATE TRIGGER", T::stCreateTrigger},
    {"CREATE TEMPORARY TRIGGER", T::stCreateTrigger},
    {"CREATE TEMP TRIGGER", T::stCreateTrigger},
    {"CREATE INDEX", T::stCreateIndex},
    {"CREATE UNIQUE INDEX", T::stCreateIndex},
    {"INDEXED BY", T::stIndexedBy},
    {"NOT INDEXED", T::stNotIndexed},
    {"ALTER TABLE", T::stAlterTable},
    {"DETACH DATABASE", T::stDetach},
    {"DROP TABLE", T::stDropTable},
    {"DROP INDEX", T::stDropIndex},
    {"DROP VIEW", T::stDropView},
    {"DROP TRIGGER", T::stDropTrigger},
    {"ON CONFLICT", T::stOnConflict},
    {"IS NULL", T::stIsNull},
    {"IS NOT NULL", T::stIsNotNull},
    {"NOT NULL", T::stNotNull},
    {"IF EXISTS", T::stIfExists},
    {"IF NOT EXISTS", T::stIfNotExists},
    {"GROUP BY", T::stGroupBy},
    {"ORDER BY", T::stOrderBy},
    {"FOR UPDATE", T::stForUpdate},
    {"PRIMARY KEY", T::stPrimaryKey},
    {"INSTEAD OF", T::stInsteadOf},
    {"FOR EACH ROW", T::stForEachRow},
    {"FOR EACH STATEMENT", T::stForEachStatement},
    {"ADD COLUMN", T::stAddColumn},
    {"RENAME TO", T::stRenameTo},
    {"QUERY PLAN", T::stQueryPlan},
    {"WITHOUT ROWID", T::stWithoutRowid},
    {"GENERATED ALWAYS", T::stGenerated},
};

// A context rule: the statement kind so far, the current section, the roles of
// the two tokens before, whether the next token is "." and the role it gives.
struct TContextRule {
    // Compared with FSQLCommand, which stays stUnknown until some token has taken a statement
    // role. The token that fixes the kind is itself still judged with stUnknown, because the kind
    // is stored at the end of its pass.
    TSQLTokenType Statement;
    // Compared with the last section role seen outside parentheses. Inside the column list of
    // CREATE TABLE this is still stCreateTable, which is what lets the column rules work there.
    TSQLTokenType Section;
    // Unless it is Any, a token must exist two places back and already hold this role. In DROP
    // TABLE main.t the name t is reached with stDatabaseName two back and stDot one back, so
    // fallback rule 107 gives stTableName.
    TSQLTokenType TwoBefore;
    // The role of the token directly before, as left by its own pass. Phrases count as one token
    // here, so the name after CREATE TABLE IF NOT EXISTS sees stIfNotExists and not the role of a
    // lone EXISTS.
    TSQLTokenType Before;
    // True demands a dot after the token; false means the next token is not looked at, not that a
    // dot is forbidden. Where two rows differ only in this flag, the row with true has to come
    // first to be reached: in FROM main.t, fallback rule 8 takes main before rule 9 could call it
    // a table.
    bool NextIsDot;
    // May be stUnknown. In the fallback table such a row still ends the search, which keeps
    // broader rows below it from naming the token.
    TSQLTokenType Gives;
};

// Tried first; the first that applies wins.
const TContextRule FirstRules[] = {
    {T::stCreateTable, Any, Any, T::stOnConflict, false, T::stOnConflictClause},            // 1
    {T::stCreateTable, T::stCreateTable, Any, T::stCreateTable, false, T::stTableName},     // 2
    {T::stCreateTable, T::stCreateTable, Any, T::stIfNotExists, false, T::stTableName},     // 3
    {T::stCreateTable, T::stCreateTable, Any, T::stConstraint, false, T::stConstraintName}, // 4
};

// Each that applies sets the role.
const TContextRule LaterRules[] = {
    {T::stCreateVirtualTable, T::stCreateVirtualTable, Any, T::stUsing, false, T::stModuleName}, // 1
    {T::stCreateTable, Any, Any, T::stOnDelete, false, T::stOnDeleteAction},                     // 2
    {T::stCreateTable, Any, Any, T::stOnUpdate, false, T::stOnUpdateAction},                     // 3
    {T::stCreateTable, Any, T::stConstraintName, T::stPrimaryKey, false, T::stFieldName},        // 4
};

// Each that applies sets the role, except on constraint keywords.
const TContextRule ColumnRules[] = {
    {T::stCreateTable, T::stCreateTable, Any, T::stOpenParen, false, T::stFieldName},           // 1
    {T::stCreateTable, T::stCreateTable, Any, T::stComma, false, T::stFieldName},               // 2
    {T::stCreateTable, Any, T::stParentTableName, T::stOpenParen, false, T::stParentFieldName}, // 3
    {T::stCreateTable, Any, T::stParentFieldName, T::stComma, false, T::stParentFieldName},     // 4
};

// Each that applies sets the role.
const TContextRule KeyRules[] = {
    {T::stCreateTable, Any, T::stPrimaryKey, T::stOpenParen, false, T::stPrimaryKeyFieldName},      // 1
    {T::stCreateTable, Any, T::stPrimaryKeyFieldName, T::stComma, false, T::stPrimaryKeyFieldName}, // 2
    {T::stCreateTable, Any, T::stUnique, T::stOpenParen, false, T::stUniqueFieldName},              // 3
    {T::stCreateTable, Any, T::stUniqueFieldName, T::stComma, false, T::stUniqueFieldName},         // 4
    {T::stAttach, Any, Any, T::stAttach, false, T::stFileName},                                     // 5
    {T::stAttach, Any, T::stAttach, T::stDatabase, false, T::stFileName},                           // 6
    {T::stCreateTable, Any, T::stForeignKey, T::stOpenParen, false, T::stChildFieldName},           // 7
    {T::stCreateTable, Any, T::stChildFieldName, T::stComma, false, T::stChildFieldName},           // 8
};

// For tokens still unknown; the first that applies wins, "stays unknown" included.
const TContextRule FallbackRules[] = {
    {T::stSelect, T::stSelect, Any, T::stOperator, false, T::stExpression},                            // 1
    {Any, Any, T::stFieldName, T::stComma, true, T::stTableName},                                      // 2
    {Any, Any, T::stFieldName, T::stComma, false, T::stFieldName},                                     // 3
    {Any, Any, T::stTableName, T::stComma, true, T::stDatabaseName},                                   // 4
    {Any, Any, T::stTableName, T::stComma, false, T::stTableName},                                     // 5
    {Any, Any, T::stValue, T::stComma, false, T::stValue},                                             // 6
    {Any, Any, Any, T::stCollate, false, T::stCollateOption},                                          // 7
    {Any, Any, Any, T::stFrom, true, T::stDatabaseName},                                               // 8
    {Any, Any, Any, T::stFrom, false, T::stTableName},                                                 // 9
    {Any, Any, Any, T::stOn, false, T::stTableName},                                                   // 10
    {Any, Any, Any, T::stOn, true, T::stDatabaseName},                                                 // 11
    {Any, Any, T::stIndexed, T::stBy, false, T::stIndexName},                                          // 12
    {Any, Any, Any, T::stIndexedBy, false, T::stIndexName},                                            // 13
    {Any, Any, T::stTableName, T::stDot, false, T::stFieldName},                                       // 14
    {Any, T::stReturning, Any, T::stReturning, false, T::stFieldName},                                 // 15
    {Any, T::stReturning, Any, T::stComma, false, T::stFieldName},                                     // 16
    {T::stAlterTable, Any, Any, T::stAlterTable, true, T::stDatabaseName},                             // 17
    {T::stAlterTable, Any, Any, T::stAlterTable, false, T::stTableName},                               // 18
    {T::stAlterTable, Any, T::stRename, T::stTo, false, T::stTableName},                               // 19
    {T::stAlterTable, Any, T::stAdd, T::stColumn, false, T::stFieldName},                              // 20
    {T::stAnalyze, Any, Any, T::stAnalyze, true, T::stTableName},                                      // 21
    {T::stAnalyze, Any, Any, T::stAnalyze, false, T::stDatabaseName},                                  // 22
    {T::stAttach, Any, T::stFileName, T::stAs, false, T::stDatabaseName},                              // 23
    {T::stCreateTable, Any, Any, T::stReferences, false, T::stParentTableName},                        // 24
    {T::stCreateTable, Any, Any, T::stMatch, false, T::stMatchIdentifier},                             // 25
    {T::stCreateTable, T::stCreateTable, Any, T::stFieldName, false, T::stFieldType},                  // 26
    {T::stCreateTable, Any, Any, T::stDefault, false, T::stDefaultValue},                              // 27
    {T::stCreateTable, Any, T::stConstraintName, T::stPrimaryKey, false, T::stFieldName},              // 28
    {T::stCreateTable, T::stCreateTable, T::stFieldType, T::stOpenParen, false, T::stFieldSize},       // 29
    {T::stCreateTable, T::stCreateTable, T::stFieldSize, T::stComma, false, T::stFieldScale},          // 30
    {T::stCreateTable, Any, T::stPrimaryKey, T::stOpenParen, false, T::stPrimaryKeyFieldName},         // 31
    {T::stCreateTable, Any, T::stPrimaryKeyFieldName, T::stComma, false, T::stPrimaryKeyFieldName},    // 32
    {T::stCreateTable, Any, T::stUnique, T::stOpenParen, false, T::stUniqueFieldName},                 // 33
    {T::stCreateTable, Any, T::stUniqueFieldName, T::stComma, false, T::stUniqueFieldName},            // 34
    {T::stCreateTable, T::stCreateTable, T::stCheck, T::stOpenParen, false, T::stUnknown},             // 35
    {T::stCreateTable, T::stCreateTable, Any, T::stOpenParen, false, T::stFieldName},                  // 36
    {T::stCreateTable, T::stCreateTable, Any, T::stComma, false, T::stFieldName},                      // 37
    {T::stCreateIndex, T::stCreateIndex, Any, T::stCreateIndex, true, T::stDatabaseName},              // 38
    {T::stCreateIndex, T::stCreateIndex, T::stCreateIndex, T::stIfNotExists, true, T::stDatabaseName}, // 39
    {T::stCreateIndex, T::stCreateIndex, T::stDatabaseName, T::stDot, false, T::stIndexName},          // 40
    {T::stCreateIndex, T::stCreateIndex, Any, T::stCreateIndex, false, T::stIndexName},                // 41
    {T::stCreateIndex, T::stCreateIndex, T::stCreateIndex, T::stIfNotExists, false, T::stIndexName},   // 42
    {T::stCreateIndex, Any, Any, T::stOpenParen, false, T::stFieldName},                               // 43
    {T::stCreateIndex, Any, Any, T::stComma, false, T::stFieldName},                                   // 44
    {T::stCreateView, T::stCreateView, Any, T::stCreateView, true, T::stDatabaseName},                 // 45
    {T::stCreateView, T::stCreateView, Any, T::stIfNotExists, true, T::stDatabaseName},                // 46
    {T::stCreateView, T::stCreateView, T::stDatabaseName, T::stDot, false, T::stViewName},             // 47
    {T::stCreateView, T::stCreateView, Any, T::stCreateView, false, T::stViewName},                    // 48
    {T::stCreateView, T::stCreateView, Any, T::stIfNotExists, false, T::stViewName},                   // 49
    {T::stCreateView, T::stCreateView, Any, T::stAs, false, T::stUnknown},                             // 50
    {T::stCreateView, T::stCreateView, Any, Any, false, T::stViewName},                                // 51
    {T::stCreateTrigger, T::stOn, T::stDatabaseName, T::stDot, false, T::stTableName},                 // 52
    {T::stCreateTrigger, Any, Any, T::stCreateTrigger, true, T::stDatabaseName},                       // 53
    {T::stCreateTrigger, Any, Any, T::stIfNotExists, true, T::stDatabaseName},                         // 54
    {T::stCreateTrigger, Any, T::stDatabaseName, T::stDot, false, T::stTriggerName},                   // 55
    {T::stCreateTrigger, Any, Any, T::stCreateTrigger, false, T::stTriggerName},                       // 56
    {T::stCreateTrigger, Any, T::stCreateTrigger, T::stIfNotExists, false, T::stTriggerName},          // 57
    {T::stCreateTrigger, Any, Any, T::stUpdateOf, false, T::stFieldName},                              // 58
    {T::stCreateTrigger, Any, Any, T::stFieldName, false, T::stFieldName},                             // 59
    {T::stDelete, T::stDelete, T::stDelete, T::stFrom, true, T::stDatabaseName},                       // 60
    {T::stDelete, T::stDelete, T::stDelete, T::stFrom, false, T::stTableName},                         // 61
    {T::stDelete, T::stDelete, T::stDatabaseName, T::stDot, false, T::stTableName},                    // 62
    {T::stDetach, Any, Any, T::stDetach, false, T::stDatabaseName},                                    // 63
    {T::stInsert, T::stInsert, Any, T::stInto, true, T::stDatabaseName},                               // 64
    {T::stInsert, T::stInsert, T::stDatabaseName, T::stDot, false, T::stTableName},                    // 65
    {T::stInsert, T::stInsert, Any, T::stInto, false, T::stTableName},                                 // 66
    {T::stInsert, T::stValues, Any, T::stValues, false, T::stValue},                                   // 67
    {T::stInsert, T::stInsert, Any, T::stOpenParen, false, T::stFieldName},                            // 68
    {T::stPragma, Any, Any, T::stPragma, false, T::stPragmaName},                                      // 69
    {T::stReindex, Any, Any, Any, true, T::stDatabaseName},                                            // 70
    {T::stReindex, Any, T::stDatabaseName, T::stDot, false, T::stTableName},                           // 71
    {T::stReindex, Any, Any, T::stReindex, false, T::stTableName},                                     // 72
    {T::stReplace, T::stReplace, Any, T::stInto, true, T::stDatabaseName},                             // 73
    {T::stReplace, T::stReplace, Any, T::stInto, false, T::stTableName},                               // 74
    {T::stReplace, T::stValues, Any, T::stValues, false, T::stValue},                                  // 75
    {T::stReplace, T::stReplace, Any, T::stOpenParen, false, T::stFieldName},                          // 76
    {T::stRollback, Any, Any, T::stSavepoint, false, T::stSavepointName},                              // 77
    {T::stRollback, Any, Any, T::stTo, false, T::stSavepointName},                                     // 78
    {T::stSelect, Any, T::stLoadExtension, T::stOpenParen, false, T::stFileName},                      // 79
    {T::stSelect, T::stLoadExtension, T::stFileName, T::stComma, false, T::stEntryPoint},              // 80
    {T::stSelect, T::stFrom, Any, Any, true, T::stDatabaseName},                                       // 81
    {T::stSelect, T::stJoin, Any, Any, true, T::stDatabaseName},                                       // 82
    {T::stSelect, T::stFrom, T::stDatabaseName, T::stDot, false, T::stTableName},                      // 83
    {T::stSelect, T::stJoin, T::stDatabaseName, T::stDot, false, T::stTableName},                      // 84
    {T::stSelect, Any, T::stFieldName, T::stAs, false, T::stFieldAlias},                               // 85
    {T::stSelect, Any, T::stTableName, T::stAs, false, T::stTableAlias},                               // 86
    {T::stSelect, T::stFrom, Any, T::stTableName, false, T::stTableAlias},                             // 87
    {T::stSelect, T::stJoin, Any, T::stTableName, false, T::stTableAlias},                             // 88
    {T::stSelect, T::stFrom, Any, Any, false, T::stTableName},                                         // 89
    {T::stSelect, T::stJoin, Any, Any, false, T::stTableName},                                         // 90
    {T::stSelect, Any, Any, T::stFieldName, false, T::stFieldAlias},                                   // 91
    {T::stSelect, T::stSelect, Any, Any, true, T::stTableName},                                        // 92
    {T::stSelect, T::stSelect, Any, Any, false, T::stFieldName},                                       // 93
    {T::stSelect, T::stOrderBy, Any, T::stOrderBy, true, T::stTableName},                              // 94
    {T::stSelect, T::stOrderBy, Any, T::stOrderBy, false, T::stFieldName},                             // 95
    {T::stSelect, T::stGroupBy, Any, T::stGroupBy, true, T::stTableName},                              // 96
    {T::stSelect, T::stGroupBy, Any, T::stGroupBy, false, T::stFieldName},                             // 97
    {T::stUpdate, T::stUpdate, Any, Any, true, T::stDatabaseName},                                     // 98
    {T::stUpdate, T::stUpdate, T::stDatabaseName, T::stDot, false, T::stTableName},                    // 99
    {T::stUpdate, T::stUpdate, Any, Any, false, T::stTableName},                                       // 100
    {T::stUpdate, Any, Any, T::stSet, false, T::stFieldName},                                          // 101
    {T::stUpdate, Any, Any, T::stComma, false, T::stFieldName},                                        // 102
    {T::stSavepoint, Any, Any, T::stSavepoint, false, T::stSavepointName},                             // 103
    {T::stRelease, Any, Any, T::stSavepoint, false, T::stSavepointName},                               // 104
    {T::stRelease, Any, Any, Any, false, T::stSavepointName},                                          // 105
    {T::stDropTable, Any, Any, Any, true, T::stDatabaseName},                                          // 106
    {T::stDropTable, Any, T::stDatabaseName, T::stDot, false, T::stTableName},                         // 107
    {T::stDropTable, Any, Any, Any, false, T::stTableName},                                            // 108
    {T::stDropView, Any, Any, Any, true, T::stDatabaseName},                                           // 109
    {T::stDropView, Any, T::stDatabaseName, T::stDot, false, T::stViewName},                           // 110
    {T::stDropView, Any, Any, Any, false, T::stViewName},                                              // 111
    {T::stDropTrigger, Any, Any, Any, true, T::stDatabaseName},                                        // 112
    {T::stDropTrigger, Any, T::stDatabaseName, T::stDot, false, T::stTriggerName},                     // 113
    {T::stDropTrigger, Any, Any, Any, false, T::stTriggerName},                                        // 114
    {T::stDropIndex, Any, Any, Any, true, T::stDatabaseName},                                          // 115
    {T::stDropIndex, Any, T::stDatabaseName, T::stDot, false, T::stIndexName},                         // 116
    {T::stDropIndex, Any, Any, Any, false, T::stIndexName},                                            // 117
    {T::stCreateVirtualTable, Any, Any, T::stCreateVirtualTable, true, T::stDatabaseName},             // 118
    {T::stCreateVirtualTable, Any, T::stDatabaseName, T::stDot, false, T::stTableName},                // 119
    {T::stCreateVirtualTable, Any, Any, T::stCreateVirtualTable, false, T::stTableName},               // 120
    {Any, Any, Any, Any, true, T::stTableName},                                                        // 121
};

} // namespace

namespace {

// Linear search over a short list written at the call; an empty list gives false.
bool IsOneOf(TSQLTokenType AType, std::initializer_list<TSQLTokenType> ATypes)
{
    for (TSQLTokenType type : ATypes) {
        if (AType == type) {
            return true;
        }
    }
    return false;
}

// Roles that open a new section. Classify stores the latest of them seen at parenthesis depth 0,
// and the context rules test against it. Adding a role here changes which rows apply to the tokens
// after it, so the Section column of the rule tables has to be checked as well.
bool IsSectionRole(TSQLTokenType AType)
{
    return IsOneOf(AType, {T::stCreateIndex, T::stCreateTable, T::stCreateVirtualTable, T::stFrom, T::stGroupBy,
                           T::stInsert, T::stJoin, T::stLoadExtension, T::stOn, T::stOrderBy, T::stSelect, T::stUpdate,
                           T::stValues, T::stWhere, T::stReturning});
}

// Roles that can fix the kind of the whole command; the first token to take one decides. Merged
// roles such as stCreateTable are listed and plain stCreate is not, so a CREATE that joins no
// phrase leaves the kind open. WITH is not listed either, so a command that starts with it gets
// its kind from a later token.
bool IsStatementRole(TSQLTokenType AType)
{
    return IsOneOf(AType,
                   {T::stAlterTable,  T::stAnalyze,     T::stAttach,        T::stBegin,      T::stCommit,
                    T::stCreateIndex, T::stCreateTable, T::stCreateTrigger, T::stCreateView, T::stCreateVirtualTable,
                    T::stDelete,      T::stDetach,      T::stDropIndex,     T::stDropTable,  T::stDropTrigger,
                    T::stDropView,    T::stEnd,         T::stExplain,       T::stInsert,     T::stPragma,
                    T::stReindex,     T::stRelease,     T::stReplace,       T::stRollback,   T::stSavepoint,
                    T::stSelect,      T::stUpdate,      T::stVacuum});
}

// Translates the tokenizer's type into a starting role. Only stUnknown and stLiteral are open to
// the keyword and context rules in Classify; a token that starts with another role is passed over
// there and just records its section.
TSQLTokenType InitialRole(TTokenType AType)
{
    // There is no default label, so a compiler that checks switches over enums can point out an
    // enumerator without a case.
    switch (AType) {
    case TTokenType::ttUnknown:
        return T::stUnknown;
    case TTokenType::ttPredicate:
        return T::stPredicate;
    case TTokenType::ttNumber:
        return T::stNumber;
    case TTokenType::ttComma:
        return T::stComma;
    case TTokenType::ttDot:
        return T::stDot;
    case TTokenType::ttOpenParen:
        return T::stOpenParen;
    case TTokenType::ttCloseParen:
        return T::stCloseParen;
    case TTokenType::ttSemicolon:
        return T::stSemicolon;
    case TTokenType::ttParam:
        return T::stParam;
    case TTokenType::ttLiteral:
        return T::stLiteral;
    }
    // Reached only for a value that matches no case; such a token is then treated as an
    // unclassified word.
    return T::stUnknown;
}

// Compares the whole text, ignoring case, so select and SELECT are the same word but selected is
// not.
bool SameWord(const QString &AValue, const char *AWord)
{
    return AValue.compare(QLatin1String(AWord), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace TinyParser {

// Returns the text for a role by using its numeric value as an index, so TokenTypeNames has to
// follow the enum's order exactly. The static_assert checks the number of names but not their
// order: two swapped entries would still compile. The pointer refers to a string literal, so the
// caller must not free it.
const char *SQLTokenTypeName(TSQLTokenType AType)
{
    const int index = int(AType);
    // Both ends are checked, since Any is made from -1 and is no index into the table. A role
    // outside the table gives an empty string instead of a null pointer.
    return index >= 0 && index < int(std::size(TokenTypeNames)) ? TokenTypeNames[index] : "";
}

} // namespace TinyParser

// Returns the kind found by Classify, or stUnknown when no token took a statement role. For
// several statements in one text it is the kind of the first, since Classify does not replace a
// kind once it is set.
TSQLTokenType TSQLParser::SQLCommand()
{
    // Has to come before the read: FSQLCommand gets its value as a by-product of Classify, so
    // reading it first could return what Reset or an earlier run left there.
    CheckTokens();
    return FSQLCommand;
}

// Extends the base tokenizer with classification. The base call must run first, because Classify
// works on the finished FTokens list, looks ahead in it and also shortens it by merging phrases.
// After this call a token can therefore stand for several words of the text.
void TSQLParser::Tokenize()
{
    TTokenizer::Tokenize();
    Classify();
}

// The factory for the tokens of this parser. At casts list entries to TSQLToken without a check,
// so the tokens in FTokens have to be of this type; returning a plain TToken here would make that
// cast undefined behaviour.
std::unique_ptr<TToken> TSQLParser::CreateToken()
{
    return std::make_unique<TSQLToken>();
}

// Clears the statement kind along with the base state, so the kind of the previous text is not
// reported for the next one.
void TSQLParser::Reset()
{
    TTokenizer::Reset();
    FSQLCommand = T::stUnknown;
}

// Gives nullptr for an index before the first or past the last token. The rules depend on this:
// they ask for neighbours such as AIndex - 2 or i + 3 without checking the range, and treat
// nullptr as no match. The pointer belongs to FTokens and must not be used after that token has
// been deleted by a merge.
TSQLParser::TSQLToken *TSQLParser::At(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FTokens.Count()) {
        return nullptr;
    }
    // An unchecked cast, valid because CreateToken makes TSQLToken objects.
    return static_cast<TSQLToken *>(FTokens.GetToken(AIndex));
}

// The phrase's words at AIndex merge into the token there; its role is set by the caller.
bool TSQLParser::MatchPhrase(int AIndex, const char *APhrase)
{
    const QStringList words = QString::fromLatin1(APhrase).split(u' ');
    // Compares all the words before anything is changed, so a failed match leaves the tokens as
    // they were and the caller can go on to the next phrase. A list that ends in the middle of the
    // phrase is a failed match too.
    for (int i = 0; i < words.size(); ++i) {
        const TSQLToken *token = At(AIndex + i);
        if (!token || token->FValue.compare(words[i], Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    TSQLToken *first = At(AIndex);
    // Points at a token that the loop below removes, so it may only be used before that loop.
    const TSQLToken *last = At(AIndex + int(words.size()) - 1);
    // Collects the tokens' own spelling and not the phrase's, so the merged token keeps the letter
    // case of the SQL text.
    QStringList values;
    for (int i = 0; i < words.size(); ++i) {
        values.append(At(AIndex + i)->FValue);
    }
    // The size runs from the start of the first word to the end of the last, including whatever
    // stands between them. If IF starts at 13 and EXISTS starts at 21 with size 6, the merged size
    // is 21 + 6 - 13 = 14.
    first->FSize = last->FStartPos + last->FSize - first->FStartPos;
    // The words are joined by one space whatever separated them in the text, so the length of
    // FValue can be smaller than FSize. Use FStartPos and FSize to find the phrase in the source,
    // not the length of the value.
    first->FValue = values.join(u' ');
    for (int i = 1; i < words.size(); ++i) {
        // The index stays the same on purpose: each deletion moves the following tokens down by
        // one, so the next word to remove is again at AIndex + 1. A three-word phrase deletes
        // twice and leaves one token.
        FTokens.Delete(AIndex + 1);
    }
    return true;
}

// Tests one rule row against the token at AIndex and changes nothing. All conditions have to hold,
// and Any switches a condition off. The roles looked at are those of earlier tokens, which the
// main loop has already been through, so the result depends on the list being handled from left to
// right.
bool TSQLParser::RuleApplies(int AIndex, TSQLTokenType AStatement, TSQLTokenType ASection, TSQLTokenType ATwoBefore,
                             TSQLTokenType ABefore, bool ANextIsDot, TSQLTokenType ACurrentSection) const
{
    if (AStatement != Any && AStatement != FSQLCommand) {
        return false;
    }
    if (ASection != Any && ASection != ACurrentSection) {
        return false;
    }
    // A missing neighbour fails the condition, so a row that names a role here cannot apply to the
    // first two tokens. With Any the neighbour is not looked at.
    if (ATwoBefore != Any && (!At(AIndex - 2) || At(AIndex - 2)->FSQLToken != ATwoBefore)) {
        return false;
    }
    if (ABefore != Any && (!At(AIndex - 1) || At(AIndex - 1)->FSQLToken != ABefore)) {
        return false;
    }
    // The next token is judged by its text, since its own turn in the loop has not come yet. With
    // ANextIsDot false the result is true whatever follows.
    return !ANextIsDot || (At(AIndex + 1) && At(AIndex + 1)->FValue == QLatin1String("."));
}

// The cascade of rule tables; see the tables above for what each contributes.
void TSQLParser::Classify()
{
    // The starting roles must be in place for the whole list before the main loop, because that
    // loop looks ahead for stDot at i + 1 and i + 3. The pass also overwrites roles left by an
    // earlier classification.
    for (int i = 0; i < FTokens.Count(); ++i) {
        At(i)->FSQLToken = InitialRole(At(i)->FTokenType);
    }
    // Cleared before the loop because the rules read it while it runs; an old kind would make rows
    // of another statement apply to the first tokens.
    FSQLCommand = T::stUnknown;
    TSQLTokenType section = T::stUnknown;
    // Counts open parentheses. Sections change only at depth 0, so a subquery or a column list
    // does not replace the section around it.
    int depth = 0;
    // Captures section by reference, so each call sees the value as it stands at that moment and
    // not the one from before the loop.
    auto applies = [&](int AIndex, const TContextRule &ARule) {
        return RuleApplies(AIndex, ARule.Statement, ARule.Section, ARule.TwoBefore, ARule.Before, ARule.NextIsDot,
                           section);
    };
    // The count is read again on each pass because MatchPhrase can shorten the list.
    for (int i = 0; i < FTokens.Count(); ++i) {
        // The pointer stays usable through the whole pass: a merge keeps the first token and
        // deletes only those after it.
        TSQLToken *token = At(i);
        // Parentheses are counted before the early exit below, which they take themselves; moving
        // this after it would leave depth at 0 for good.
        if (token->FSQLToken == T::stOpenParen) {
            ++depth;
        } else if (token->FSQLToken == T::stCloseParen) {
            // With a closing parenthesis too many the depth goes to -1, and the section then stays
            // unchanged until the depth is 0 again.
            --depth;
        }
        // Commas, dots, numbers, parameters and the like keep their starting role and only record
        // the section. Literals go on, since their place can give them a meaning: in ATTACH 'a.db'
        // AS x, key rule 5 turns a literal 'a.db' into stFileName, after which fallback rule 23
        // makes x an stDatabaseName.
        if (token->FSQLToken != T::stUnknown && token->FSQLToken != T::stLiteral) {
            token->FSection = section;
            continue;
        }
        // Set once a phrase or a first rule has given the role, and it then keeps the keyword
        // lookups from replacing it. It does not stop the later, column and key rules, which run
        // for each token that gets this far.
        bool decided = false;
        // Tried ahead of the first rules because of CREATE TABLE IF NOT EXISTS t. There the IF
        // follows stCreateTable, so first rule 2 would call it a table name. Merged here, it
        // becomes stIfNotExists, and t then gets stTableName from first rule 3.
        if (MatchPhrase(i, "IF NOT EXISTS")) {
            token->FSQLToken = T::stIfNotExists;
            decided = true;
        } else {
            // Runs before the keyword lookup so that a name spelled like a keyword stays a name:
            // in CREATE TABLE action (...) the word action becomes stTableName by rule 2 and not
            // stAction.
            for (const TContextRule &rule : FirstRules) {
                if (applies(i, rule)) {
                    token->FSQLToken = rule.Gives;
                    decided = true;
                    break;
                }
            }
        }
        // Tokens flagged FIsIdent skip the keyword lookup, so an identifier that reads like a
        // keyword gets its role from its context alone.
        if (!decided && !token->FIsIdent) {
            // Phrases go before single words, since a word match would take the first word alone:
            // NOT NULL would become stNot followed by stNull, and rows that expect stOnDelete or
            // stPrimaryKey before a token would not apply.
            for (const TWordRole &phrase : PhraseRoles) {
                if (MatchPhrase(i, phrase.Word)) {
                    token->FSQLToken = phrase.Role;
                    decided = true;
                    break;
                }
            }
            if (!decided) {
                // Reached only when no phrase matched. A word missing from the table keeps its
                // starting role, which leaves an stUnknown token to the fallback rules further
                // down.
                for (const TWordRole &word : WordRoles) {
                    if (SameWord(token->FValue, word.Word)) {
                        token->FSQLToken = word.Role;
                        break;
                    }
                }
            }
        }
        // Dots at i + 1 and i + 3 mean a three-part name such as main.t.x. Here main becomes
        // stDatabaseName and t becomes stTableName at once. When the loop reaches t it is no
        // longer stUnknown, so it is passed over, and x then gets stFieldName from fallback rule
        // 14.
        if (At(i + 1) && At(i + 1)->FSQLToken == T::stDot && At(i + 3) && At(i + 3)->FSQLToken == T::stDot) {
            token->FSQLToken = T::stDatabaseName;
            // No check is needed on this token: the test above found one at i + 3, so i + 2 is
            // inside the list.
            At(i + 2)->FSQLToken = T::stTableName;
        }
        // There is no break, so the last row that applies wins, and it may replace a keyword role.
        // In a CREATE TABLE with ON DELETE CASCADE, the word lookup gives stCascade and rule 2
        // then makes it stOnDeleteAction.
        for (const TContextRule &rule : LaterRules) {
            if (applies(i, rule)) {
                token->FSQLToken = rule.Gives;
            }
        }
        // Column rules turn what follows an opening parenthesis or a comma in CREATE TABLE into a
        // field name. These five roles start a constraint in the same places, so they are left
        // out: in t(a, b, PRIMARY KEY(a, b)) the merged PRIMARY KEY follows a comma and would
        // otherwise become stFieldName.
        if (!IsOneOf(token->FSQLToken, {T::stCheck, T::stConstraint, T::stForeignKey, T::stPrimaryKey, T::stUnique})) {
            for (const TContextRule &rule : ColumnRules) {
                if (applies(i, rule)) {
                    token->FSQLToken = rule.Gives;
                }
            }
        }
        // Must follow the column rules, whose results it refines. In PRIMARY KEY(a, b) the column
        // rules first call both names stFieldName. Key rule 1 then makes a an
        // stPrimaryKeyFieldName because stPrimaryKey and stOpenParen precede it, and rule 2 does
        // the same for b because a already has that role. Lists after UNIQUE and FOREIGN KEY are
        // followed in the same way.
        for (const TContextRule &rule : KeyRules) {
            if (applies(i, rule)) {
                token->FSQLToken = rule.Gives;
            }
        }
        // Only tokens without a role get here, so a keyword or literal is not renamed by the broad
        // rows of this table.
        if (token->FSQLToken == T::stUnknown) {
            // The order of the rows decides, with narrow rows meant to stand above the broad ones.
            // In SELECT a, b FROM t the name a gets stFieldName from rule 93, b gets it from rule
            // 3 because a field and a comma precede it, and t becomes stTableName by rule 9. The
            // final row catches a still unnamed word before a dot as a table name.
            for (const TContextRule &rule : FallbackRules) {
                if (applies(i, rule)) {
                    token->FSQLToken = rule.Gives;
                    // Stops even when the row gave stUnknown, so a rule can settle that a token
                    // stays without a role.
                    break;
                }
            }
        }
        // Uses the role after all the rules have run, so a keyword that turned out to be a name
        // opens no section. In WHERE x IN (SELECT y FROM u) the section remains stWhere throughout
        // the parentheses.
        if (IsSectionRole(token->FSQLToken) && depth == 0) {
            section = token->FSQLToken;
        }
        // The first statement role wins and depth plays no part. EXPLAIN SELECT 1 stays stExplain,
        // and CREATE TABLE t AS SELECT stays stCreateTable although a SELECT follows.
        if (FSQLCommand == T::stUnknown && IsStatementRole(token->FSQLToken)) {
            FSQLCommand = token->FSQLToken;
        }
        // Stored after the update above, so a token that opens a section belongs to it: FROM
        // itself has stFrom as its section, not stSelect.
        token->FSection = section;
    }
    // The correction below applies only to commands whose kind is stSelect; for other kinds the
    // roles are final at this point.
    if (FSQLCommand != T::stSelect) {
        return;
    }
    // A second pass is needed because a field is classified before the token after it has its
    // role. It starts at 1 since each step looks back at i - 1.
    for (int i = 1; i < FTokens.Count(); ++i) {
        const TSQLToken *token = At(i);
        // A field directly before one of these operators is part of a larger expression. In SELECT
        // a AND b FROM t both names first become stFieldName; at AND the pass changes a to
        // stExpression, while b keeps its role because FROM follows it. The section test limits
        // this to the result list, so fields in WHERE or ORDER BY are left alone.
        if (token->FSection == T::stSelect && At(i - 1)->FSQLToken == T::stFieldName &&
            IsOneOf(token->FSQLToken, {T::stAnd, T::stGlob, T::stIn, T::stIs, T::stLike, T::stMatch, T::stOperator,
                                       T::stOr, T::stRegexp})) {
            At(i - 1)->FSQLToken = T::stExpression;
        }
    }
}
