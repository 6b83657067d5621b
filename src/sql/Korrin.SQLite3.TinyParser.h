// SPDX-License-Identifier: GPL-3.0-or-later
// The small hand-written SQL scanner and the script splitter built on it. The
// tokenizer cuts a text into a flat list of tokens (no grammar, no keywords) for
// the statement classifier, the parser's fallback and every place that walks SQL
// by hand. The splitter cuts scripts into statements without cutting inside
// strings, quoted names, comments or CREATE TRIGGER bodies, and keeps recent
// results in a bounded, locked process-wide cache.
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

enum class TTokenType {
    ttUnknown,
    ttPredicate,
    ttNumber,
    ttComma,
    ttDot,
    ttOpenParen,
    ttCloseParen,
    ttSemicolon,
    ttParam,
    ttLiteral
};

// One token of a TTokenizer; owned by its token list.
class TToken {
public:
    virtual ~TToken() = default;

    TTokenType FTokenType = TTokenType::ttUnknown;
    // Scanned as one quoted unit: "name", `name`, [name] or a 'string'.
    bool FIsIdent = false;
    // The token's text as in the source, quotes and brackets included.
    QString FValue;
    // 1-based position of the first character in the source (UTF-16 units).
    int FStartPos = 0;
    // Length in UTF-16 units.
    int FSize = 0;
};

// An owning list of tokens.
class TTokenList {
public:
    int Count() const { return int(FItems.size()); }
    TToken *GetToken(int AIndex) const;
    // Replaces (and frees) the token at AIndex.
    void SetToken(int AIndex, std::unique_ptr<TToken> AToken);
    void Add(std::unique_ptr<TToken> AToken);
    // Removes and frees the token at AIndex.
    void Delete(int AIndex);
    void Clear() { FItems.clear(); }

private:
    void CheckIndex(int AIndex) const;

    std::vector<std::unique_ptr<TToken>> FItems;
};

// Cuts Text into tokens on first use; one thread at a time. Descendants (the
// statement classifier) create their own token class and refine Tokenize.
class TTokenizer {
public:
    TTokenizer();
    virtual ~TTokenizer();
    TTokenizer(const TTokenizer &) = delete;
    TTokenizer &operator=(const TTokenizer &) = delete;

    const QString &Text() const { return FText; }
    // A different text marks the token list stale; the same text does nothing.
    void SetText(const QString &AText);

    int TokenCount();
    // The token at the 0-based AIndex; EAssertionFailed outside the list.
    TToken *GetTokens(int AIndex);
    TToken *Tokens(int AIndex) { return GetTokens(AIndex); }
    // Removes and frees the token at AIndex (the classifier merges phrases).
    void DeleteToken(int AIndex);

protected:
    virtual void Tokenize();
    virtual std::unique_ptr<TToken> CreateToken();
    virtual void Reset();

    // Rebuilds the token list when it is stale.
    void CheckTokens();

    QString FText;
    bool FInitialized = false;
    TTokenList FTokens;
};

// The syntactic role of a classified token, and the clause it stands in.
enum class TSQLTokenType {
    stUnknown,
    stAbort,
    stAction,
    stAdd,
    stAddColumn,
    stAfter,
    stAllFields,
    stAll,
    stAlter,
    stAlterTable,
    stAnalyze,
    stAnd,
    stAs,
    stAscending,
    stAttach,
    stAutoincrement,
    stAvg,
    stBefore,
    stBegin,
    stBetween,
    stBy,
    stCascade,
    stCase,
    stCast,
    stCheck,
    stCheckExpr,
    stChildFieldName,
    stCloseParen,
    stCollate,
    stCollateOption,
    stColumn,
    stComma,
    stCommit,
    stConflict,
    stConstraint,
    stConstraintName,
    stCount,
    stCreate,
    stCreateIndex,
    stCreateTable,
    stCreateTrigger,
    stCreateView,
    stCreateVirtualTable,
    stCross,
    stCurrent,
    stCURRENT_DATE,
    stCURRENT_TIME,
    stCURRENT_TIMESTAMP,
    stDatabase,
    stDatabaseName,
    stDefault,
    stDefaultValue,
    stDefaultValues,
    stDeferrable,
    stDeferred,
    stDelete,
    stDescending,
    stDetach,
    stDistinct,
    stDot,
    stDrop,
    stDropIndex,
    stDropTable,
    stDropTrigger,
    stDropView,
    stEach,
    stElse,
    stEnd,
    stEntryPoint,
    stEscape,
    stExcept,
    stExclude,
    stExclusive,
    stExists,
    stExplain,
    stExpression,
    stFail,
    stFieldAlias,
    stFieldName,
    stFieldScale,
    stFieldSize,
    stFieldType,
    stFileName,
    stFilter,
    stFirst,
    stFollowing,
    stFor,
    stForEachRow,
    stForEachStatement,
    stForeign,
    stForeignKey,
    stForUpdate,
    stFrom,
    stFull,
    stGlob,
    stGroup,
    stGroupBy,
    stGroups,
    stHaving,
    stIf,
    stIfExists,
    stIfNotExists,
    stIgnore,
    stImmediate,
    stIn,
    stIndex,
    stIndexed,
    stIndexedBy,
    stIndexName,
    stInitially,
    stInitiallyDeferred,
    stInitiallyImmediate,
    stInner,
    stInsert,
    stInstead,
    stInsteadOf,
    stIntersect,
    stInto,
    stIs,
    stIsNotNull,
    stIsNull,
    stJoin,
    stKey,
    stLast,
    stLeft,
    stLike,
    stLimit,
    stLiteral,
    stLoadExtension,
    stMatch,
    stMatchIdentifier,
    stMaterialized,
    stMax,
    stMin,
    stModuleName,
    stModuleArgument,
    stNatural,
    stNo,
    stNoAction,
    stNot,
    stNotDeferrable,
    stNotIndexed,
    stNotMaterialized,
    stNotNull,
    stNull,
    stNulls,
    stNumber,
    stOf,
    stOffset,
    stOn,
    stOnConflict,
    stOnConflictClause,
    stOnDelete,
    stOnDeleteAction,
    stOnUpdate,
    stOnUpdateAction,
    stOpenParen,
    stOperator,
    stOr,
    stOrder,
    stOrderBy,
    stOthers,
    stOuter,
    stOver,
    stParam,
    stParentFieldName,
    stParentTableName,
    stPartition,
    stPlan,
    stPragma,
    stPragmaName,
    stPreceding,
    stPredicate,
    stPrimary,
    stPrimaryKey,
    stPrimaryKeyFieldName,
    stQuery,
    stQueryPlan,
    stRaise,
    stRange,
    stRecursive,
    stReferences,
    stRegexp,
    stReindex,
    stRelease,
    stRename,
    stRenameTo,
    stReplace,
    stRestrict,
    stRight,
    stRollback,
    stRow,
    stRows,
    stSavepoint,
    stSavepointName,
    stSelect,
    stSemicolon,
    stSet,
    stSetDefault,
    stSetNull,
    stSum,
    stTable,
    stTableAlias,
    stTableName,
    stTemp,
    stTemporary,
    stThen,
    stTies,
    stTo,
    stTotal,
    stTransaction,
    stTrigger,
    stTriggerName,
    stUnbounded,
    stUnion,
    stUnique,
    stUniqueFieldName,
    stUpdate,
    stUpdateOf,
    stUsing,
    stVacuum,
    stValue,
    stValues,
    stView,
    stViewName,
    stVirtual,
    stWhen,
    stWhere,
    stWindow,
    stWith,
    stWithoutRowid,
    stStrict,
    stReturning,
    stDo,
    stNothing,
    stGenerated,
    stStored
};

// The statement classifier: a tokenizer that gives every token its role (which
// keyword, which kind of name, which clause) from word and context rules over
// the flat token list, without a grammar, so that unfinished statements classify
// too. SQL completion reads the roles. Multi-word phrases (CREATE TEMP TABLE, IF
// NOT EXISTS, ORDER BY ...) merge into one token. One thread at a time.
class TSQLParser : public TTokenizer {
public:
    class TSQLToken : public TToken {
    public:
        TSQLTokenType FSQLToken = TSQLTokenType::stUnknown;
        // The role of the last clause keyword met at parenthesis depth 0 up to here.
        TSQLTokenType FSection = TSQLTokenType::stUnknown;
    };

    // The statement kind: the first statement role met; stUnknown when none.
    TSQLTokenType SQLCommand();
    TSQLToken *GetTokens(int AIndex) { return static_cast<TSQLToken *>(TTokenizer::GetTokens(AIndex)); }
    TSQLToken *Tokens(int AIndex) { return GetTokens(AIndex); }

protected:
    void Tokenize() override;
    std::unique_ptr<TToken> CreateToken() override;
    void Reset() override;

private:
    void Classify();
    TSQLToken *At(int AIndex) const;
    bool MatchPhrase(int AIndex, const char *APhrase);
    bool RuleApplies(int AIndex, TSQLTokenType AStatement, TSQLTokenType ASection, TSQLTokenType ATwoBefore,
                     TSQLTokenType ABefore, bool ANextIsDot, TSQLTokenType ACurrentSection) const;

    TSQLTokenType FSQLCommand = TSQLTokenType::stUnknown;
};

namespace TinyParser {

// "stSelect" for TSQLTokenType::stSelect.
const char *SQLTokenTypeName(TSQLTokenType AType);

} // namespace TinyParser

// The statement rebuilt from its tokens: comments dropped, one blank between
// tokens (none around "."), a line break after every 21 tokens, trimmed.
QString PreprocessSQL(const QString &ASQL);

// Fills AStatements (cleared first) with the statements of AScript, in order,
// each with its terminating ";"; the token strategy when the script holds both
// CREATE and TRIGGER, the fast one otherwise. Results are cached per script.
void SplitSQLStatements(const QString &AScript, QStringList &AStatements);
// The character scan: blanks and comments between statements belong to the
// statement after them.
void SplitSQLStatementsFast(const QString &AScript, QStringList &AStatements);
// The token scan that keeps CREATE TRIGGER bodies whole: blanks and comments
// between statements are dropped, a trailing rest comes back as its own item.
void SplitSQLStatementsWithTriggers(const QString &AScript, QStringList &AStatements);

namespace TinyParser {

// Where one split item lies in its script, in UTF-16 units of the QString.
struct TSQLStatementRange {
    int Start = 0; // 0-based
    int Length = 0;
    // Ended by the ";" that closes it (for a trigger, the ";" after its END).
    bool Terminated = false;
    // Holds nothing but blanks, comments and its ";".
    bool Blank = false;
    // Runs into the end of the script inside a quote or a block comment.
    bool OpenEnd = false;

    bool operator==(const TSQLStatementRange &) const = default;
};
using TSQLStatementRanges = QList<TSQLStatementRange>;

TSQLStatementRanges SplitRangesFast(const QString &AScript);
TSQLStatementRanges SplitRangesWithTriggers(const QString &AScript);
// The strategy SplitSQLStatements picks, without the cache.
TSQLStatementRanges SplitRanges(const QString &AScript);
// The texts of ARanges in AScript.
QStringList RangeTexts(const QString &AScript, const TSQLStatementRanges &ARanges);
// True when the split ends with a finished statement: its last statement is
// terminated and only closed comments and blanks follow (what an interactive
// prompt asks before it runs the text).
bool IsComplete(const TSQLStatementRanges &ARanges);
// IsComplete of the strategy SplitSQLStatements picks.
bool IsCompleteSQL(const QString &AScript);

} // namespace TinyParser

// The process-wide split cache: at most MaxEntries scripts and MaxChars UTF-16
// units of script text, oldest insertion evicted first. Any thread; one lock.
class TSplitCache {
public:
    static constexpr int DefaultMaxEntries = 64;
    static constexpr qsizetype DefaultMaxChars = qsizetype(32) * 1024 * 1024;

    explicit TSplitCache(int AMaxEntries = DefaultMaxEntries, qsizetype AMaxChars = DefaultMaxChars);
    static TSplitCache &Instance();

    // The split of AScript: from the cache, or split now and remembered.
    TinyParser::TSQLStatementRanges Lookup(const QString &AScript);
    bool Contains(const QString &AScript) const;
    int Count() const;
    qsizetype CachedChars() const;
    void Clear();

private:
    struct TEntry {
        QString Script;
        TinyParser::TSQLStatementRanges Ranges;
    };

    // Under FLock.
    const TEntry *Find(const QString &AScript) const;

    const int FMaxEntries;
    const qsizetype FMaxChars;
    mutable QMutex FLock;
    std::deque<TEntry> FEntries;
    qsizetype FChars = 0;
};
