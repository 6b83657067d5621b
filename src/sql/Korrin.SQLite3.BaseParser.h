// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar parser of SQLite statement lists: a table-driven scanner that turns
// UTF-16 text into numbered terminals, and a hand-written recursive-descent LL(1)
// parser that builds the statement model from them. Syntax errors are recorded by
// number and position (never thrown) and written as a numbered listing; parsing
// goes on after an error without resynchronising.
#pragma once

#include "sql/Korrin.SQLite3.Keywords.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <string_view>

// The grammar's terminal numbers; they reach the user through the error texts.
enum TSQLiteTerminal : int {
    syEOF = 0,
    syIdent = 1,
    syIntegerLiteral = 2,
    syFloatingPointLiteral = 3,
    syStringLiteral = 4,
    syBlobLiteral = 5,
    syBindParam = 6,
    sySemicolon = 7,
    syExplain = 8,
    syQuery = 9,
    syPlan = 10,
    syAlter = 11,
    syTable = 12,
    syPoint = 13,
    syRename = 14,
    syAdd = 15,
    syConstraint = 16,
    syCheck = 17,
    syOpenParen = 18,
    syCloseParen = 19,
    syColumn = 20,
    syDrop = 21,
    syAnalyze = 22,
    syAttach = 23,
    syDatabase = 24,
    syAs = 25,
    syKey = 26,
    syBegin = 27,
    syDeferred = 28,
    syImmediate = 29,
    syExclusive = 30,
    syTransaction = 31,
    syPrimary = 32,
    syAsc = 33,
    syDesc = 34,
    syAutoincrement = 35,
    syNot = 36,
    syNull = 37,
    syUnique = 38,
    syDefault = 39,
    syTrue = 40,
    syFalse = 41,
    syCollate = 42,
    syGenerated = 43,
    syAlways = 44,
    syStored = 45,
    syVirtual = 46,
    syCommit = 47,
    syEnd = 48,
    syOn = 49,
    syConflict = 50,
    syRollback = 51,
    syAbort = 52,
    syFail = 53,
    syIgnore = 54,
    syReplace = 55,
    syUnion = 56,
    syAll = 57,
    syIntersect = 58,
    syExcept = 59,
    syCreate = 60,
    syTemp = 61,
    syTemporary = 62,
    syIndex = 63,
    syIf = 64,
    syExists = 65,
    syComma = 66,
    syWhere = 67,
    syStrict = 68,
    syWithout = 69,
    syRowid = 70,
    syWith = 71,
    syRecursive = 72,
    syMaterialized = 73,
    syTrigger = 74,
    syBefore = 75,
    syAfter = 76,
    syInstead = 77,
    syOf = 78,
    syDelete = 79,
    syInsert = 80,
    syUpdate = 81,
    syFor = 82,
    syEach = 83,
    syRow = 84,
    syStatement = 85,
    syWhen = 86,
    syStar = 87,
    syReturning = 88,
    syFrom = 89,
    syOrder = 90,
    syBy = 91,
    syLimit = 92,
    syOffset = 93,
    syDo = 94,
    syNothing = 95,
    sySet = 96,
    syOr = 97,
    syInto = 98,
    syValues = 99,
    syEqual = 100,
    syView = 101,
    syUsing = 102,
    syDetach = 103,
    syReferences = 104,
    syDeferrable = 105,
    syInitially = 106,
    syCascade = 107,
    syRestrict = 108,
    syNo = 109,
    syAction = 110,
    syMatch = 111,
    syNatural = 112,
    syCross = 113,
    syInner = 114,
    syLeft = 115,
    syRight = 116,
    syFull = 117,
    syOuter = 118,
    syJoin = 119,
    syCurrentTime = 120,
    syCurrentDate = 121,
    syCurrentTimestamp = 122,
    syNulls = 123,
    syFirst = 124,
    syLast = 125,
    syPragma = 126,
    syIndexed = 127,
    syRaise = 128,
    syReindex = 129,
    syRelease = 130,
    sySavepoint = 131,
    syTo = 132,
    sySelect = 133,
    syDistinct = 134,
    syGroup = 135,
    syHaving = 136,
    syWindow = 137,
    syPlus = 138,
    syMinus = 139,
    syForeign = 140,
    syVacuum = 141,
    syAnd = 142,
    syCast = 143,
    syCase = 144,
    syThen = 145,
    syElse = 146,
    syTilde = 147,
    syIsnull = 148,
    syNotnull = 149,
    syIs = 150,
    syEqualEqual = 151,
    syNotEqual = 152,
    syLessGreater = 153,
    syLike = 154,
    syGlob = 155,
    syRegexp = 156,
    syEscape = 157,
    syBetween = 158,
    syIn = 159,
    syLess = 160,
    syLessEqual = 161,
    syGreater = 162,
    syGreaterEqual = 163,
    syShiftLeft = 164,
    syShiftRight = 165,
    syAmpersand = 166,
    syBar = 167,
    sySlash = 168,
    syPercent = 169,
    syConcat = 170,
    syArrow = 171,
    syDoubleArrow = 172,
    syFilter = 173,
    syOver = 174,
    syUnbounded = 175,
    syPreceding = 176,
    syFollowing = 177,
    syCurrent = 178,
    syPartition = 179,
    syRange = 180,
    syRows = 181,
    syGroups = 182,
    syExclude = 183,
    syOthers = 184,
    syTies = 185,
    syNotSym = 186,
};

// Where a token stands: 1-based line and column, character offset, length.
struct TSymbolPosition {
    int Line = 0;
    int Col = 0;
    int Pos = 0;
    int Len = 0;
};

struct TGrammarComment {
    QString Text;
    int Line = 0;
    int Col = 0;
};

class TCheckConstraint;
class TColumnDef;
class TCreateTableStmt;
class TCte;
class TDeleteStmt;
class TForeignKeyClause;
class TIndexColumn;
class TInsertStmt;
class TJoinConstraint;
class TJoinSource;
class TOrderingTerm;
class TQualifiedTableName;
class TResultColumn;
class TReturningClause;
class TSQLiteBaseParser;
class TSelectCore;
class TSelectStmt;
class TSingleSource;
class TUpdateItem;
class TUpdateStmt;
class TUpsertClause;
class TWithStmt;

// Lexical analyser of the grammar parser; owned by its parser, used on one thread.
class TSQLiteBaseParserScanner {
public:
    // The complete position of the automaton, for looking ahead and coming back.
    struct TState {
        int Pos = 0;
        int Line = 1;
        int LineStart = 0;
        qsizetype CommentCount = 0;
    };

    explicit TSQLiteBaseParserScanner(TSQLiteBaseParser *AOwner);

    // Starts over on ASource, up to its first zero code unit.
    void Reset(const QString &ASource);
    // Whether numbers take "_" between digits (1_000), as newer libraries do.
    void SetDigitSeparators(bool AValue) { FDigitSeparators = AValue; }
    // Scans the next token into ASym and returns its terminal number.
    int Get(TSymbolPosition &ASym);
    TState SaveState() const;
    void RestoreState(const TState &AState);

    QStringView TokenText(const TSymbolPosition &ASym) const;
    const QString &Source() const { return FSource; }

    TSQLiteBaseParser *FOwner;
    QList<TGrammarComment> fLastCommentList;

private:
    bool SkipComment();
    void NewLineAt(int APos);
    int ScanToken(int AStart);
    int ScanNumber(int AStart);
    int ScanQuoted(int AStart, QChar AClose, int ATerminal);
    int ScanBindParam(int AStart);
    int KeywordOrIdent(int AStart);
    // The terminal of an upper-cased word: its keyword's, or syIdent.
    static int KeywordTerminal(std::string_view AFoldedWord);
    // The longest keyword is CURRENT_TIMESTAMP.
    static constexpr int MaxKeywordLength = 17;

    QString FSource;
    const char16_t *FText = nullptr;
    int FPos = 0;
    int FLine = 1;
    int FLineStart = 0;
    bool FDigitSeparators = true;
};

// One recorded syntax error.
struct TGrammarError {
    int Number = 0;
    QString Data;
    int Line = 0;
    int Col = 0;
};

// The grammar parser of SQLite statement lists. Owns its scanner and the
// statements it parsed; reusable (each Execute starts afresh); one thread at a time.
//
// Errors: SynError records an error at the lookahead, SemError at the token just
// consumed, unless fewer than two tokens were fetched since the previous report
// (recorded or suppressed). Nothing is thrown and nothing is skipped: after an
// error each production goes on with the lookahead it has, which is why every
// loop below consumes at least one token per turn and stops at end of input.
class TSQLiteBaseParser {
public:
    TSQLiteBaseParser();
    TSQLiteBaseParser(const TSQLiteBaseParser &) = delete;
    TSQLiteBaseParser &operator=(const TSQLiteBaseParser &) = delete;
    virtual ~TSQLiteBaseParser();

    // The text to parse; emptied by Execute (the source stream is cleared).
    QString &SourceStream() { return FSourceStream; }
    void SetSourceStream(const QString &AText) { FSourceStream = AText; }
    // Parses the source stream into SQLList; writes the listing when it failed.
    void Execute();

    bool Successful() const { return FErrorList.isEmpty(); }
    const QList<TGrammarError> &ErrorList() const { return FErrorList; }
    // The error listing of the last failed parse (empty after a successful one).
    const QString &ListStream() const { return FListStream; }
    TSQLStmtList &SQLList() { return *FSQLList; }
    const TSQLStmtList &SQLList() const { return *FSQLList; }
    TSQLiteBaseParserScanner *GetScanner() { return &FScanner; }

    // The text of an error number; numbers beyond the grammar's ask OnCustomError.
    virtual QString ErrorStr(int AErrorCode, const QString &AData) const;

    std::function<QString(int AErrorCode, const QString &AData)> OnCustomError;
    // Called with the comments met since the last fetch, when assigned.
    std::function<void(const QList<TGrammarComment> &AComments)> fInternalGrammarComment;
    // Kept for callers that look names up; the grammar does not raise it.
    std::function<void(const QString &AName)> OnGetIdentifier;

    static int IdentSymbol() { return syIdent; }
    static int BindParamSymbol() { return syBindParam; }
    static int UnionSymbol() { return syUnion; }
    static int DistinctSymbol() { return syDistinct; }
    static int JoinSymbol() { return syJoin; }
    static int GroupSymbol() { return syGroup; }
    static int IntersectSymbol() { return syIntersect; }
    static int ExceptSymbol() { return syExcept; }
    static int SelectSymbol() { return sySelect; }
    static int FromSymbol() { return syFrom; }
    static int PointSymbol() { return syPoint; }
    static int StarSymbol() { return syStar; }
    static int StringLiteralSymbol() { return syStringLiteral; }
    static int EqualSymbol() { return syEqual; }
    static int LessGreaterSymbol() { return syLessGreater; }
    static int NullSymbol() { return syNull; }

    // The deepest nesting of expressions and queries the parser follows; deeper
    // text is a syntax error, so the stack stays small on any thread.
    static constexpr int MaxNestingDepth = 2000;
    // The error reported when MaxNestingDepth is passed.
    static constexpr int TooDeepError = 233;

protected:
    // The fetch step: advances the lookahead by one terminal.
    virtual void Get();
    // Runs before every parse.
    virtual void Reset();
    virtual void Parse();

    void Expect(int ATerminal);
    void SynError(int AErrorCode);
    void SemError(int AErrorCode, const QString &AData = QString());

    // The exact and the folded text of the token just consumed and of the lookahead.
    QString LexString() const;
    QString LexName() const;
    QString LookAheadString() const;
    QString LookAheadName() const;

    int CurrentInputSymbol = syEOF;
    // The loaded library's grammar forms, taken at the start of each parse.
    TSQLiteDialect FDialect;
    TSymbolPosition FCurrentSymbol;
    TSymbolPosition FNextSymbol;
    int FBetweenCount = 0;
    bool FAcceptCollation = true;

private:
    struct TBookmark;
    // Counts one level of nesting for the time of a production.
    class TDepthGuard {
    public:
        explicit TDepthGuard(TSQLiteBaseParser &AParser) : FParser(AParser), FEntered(AParser.EnterNesting()) {}
        ~TDepthGuard()
        {
            if (FEntered) {
                --FParser.FDepth;
            }
        }
        TDepthGuard(const TDepthGuard &) = delete;
        TDepthGuard &operator=(const TDepthGuard &) = delete;
        explicit operator bool() const { return FEntered; }

    private:
        TSQLiteBaseParser &FParser;
        bool FEntered;
    };

    void AddError(int AErrorCode, const QString &AData, const TSymbolPosition &AAt);
    void WriteListing();
    TBookmark SaveBookmark() const;
    void RestoreBookmark(const TBookmark &ABookmark);
    // The terminal and text of the token AAhead places after the lookahead.
    int PeekSymbol(int AAhead, QString *AText = nullptr);
    bool EnterNesting();

    // The grammar's own text of an error number; null beyond the grammar's numbers.
    static const char *GrammarErrorText(int AErrorCode);
    // A keyword that may stand as a bare name.
    static bool IsUnreservedKeyword(int ATerminal);
    // The text of a token written as one ASCII character or as its keyword in
    // upper case, shared for the life of the process (the model keeps every
    // token's text: these cost no allocation); nullptr for any other token.
    static const QString *FixedTokenText(int ATerminal, QStringView AText);

    // Lookahead tests.
    bool IsNameToken(int ATerminal, QStringView AText) const;
    bool IsName() const;
    bool IsNameNotIn(std::initializer_list<int> AStopList) const;
    bool IsFunctionCall();
    bool IsSchemaFunctionCall();
    bool IsTableStar();
    bool IsPlainIndexedColumn();
    bool IsSubqueryStart() const;
    bool IsTableConstraintStart() const;
    bool IsDeferrableStart();
    bool IsTypeWord();
    bool IsOperandContinuation() const;
    bool IsJoinKeyword() const;
    bool IsStatementStart() const;
    bool IsTriggerBodyStart() const;
    bool IsColumnConstraintStart();
    // A name as SQLite's plainest name rule takes it: no join word, no INDEXED
    // (types, bare DEFAULT words, aliases without AS).
    bool IsPlainName() const;
    // #1 names a register of SQLite's own nested statements: no parameter.
    bool IsRegisterParam() const;
    // WINDOW, OVER and FILTER are words of their clauses only where a clause
    // can follow (WINDOW name AS, OVER name or "(", FILTER "("); elsewhere they
    // are names, as in SQLite.
    bool IsWindowClauseStart();
    bool IsOverClauseStart();
    bool IsFilterClauseStart();
    bool IsClauseName(int AAhead);

    // AParseItem once, then again after each ","; the commas go to ACommaItems
    // as items when given.
    template <class TParseItem> void CommaList(TParseItem AParseItem, TSQLList *ACommaItems = nullptr)
    {
        for (;;) {
            AParseItem();
            if (CurrentInputSymbol != syComma) {
                return;
            }
            if (ACommaItems) {
                Take(*ACommaItems, TSQLToken::stComma);
            } else {
                Get();
            }
        }
    }

    // Statement list.
    void SqlStmtList();
    std::unique_ptr<TSQLStmt> SqlStmt(bool AInExplain);
    std::unique_ptr<TSQLStmt> ExplainStmt();
    QString Name();
    // A name by IsPlainName (collations, the first word of a CAST type).
    QString PlainName();
    void QualifiedName(QString &ADatabase, QString &AName);

    // Expressions.
    enum class TOperandTail { Done, Right, Like };
    // Inside parentheses neither a BETWEEN's lower bound nor an ordering term's
    // refusal of COLLATE applies.
    class TNestedScope {
    public:
        explicit TNestedScope(TSQLiteBaseParser &AParser)
            : FParser(AParser), FBetweenCount(AParser.FBetweenCount), FAcceptCollation(AParser.FAcceptCollation)
        {
            AParser.FBetweenCount = 0;
            AParser.FAcceptCollation = true;
        }
        ~TNestedScope()
        {
            FParser.FBetweenCount = FBetweenCount;
            FParser.FAcceptCollation = FAcceptCollation;
        }
        TNestedScope(const TNestedScope &) = delete;
        TNestedScope &operator=(const TNestedScope &) = delete;

    private:
        TSQLiteBaseParser &FParser;
        int FBetweenCount;
        bool FAcceptCollation;
    };

    void Take(TSQLList &AList, TSQLToken AKind);
    void ExpectItem(TSQLList &AList, int ATerminal, TSQLToken AKind);
    std::unique_ptr<TExpr> Expr();
    void OperandStart(TExpr &AExpr);
    TOperandTail OperandTail(TExpr &AExpr);
    TOperandTail Continuation(TExpr &AExpr);
    void Primary(TExpr &AExpr);
    void OperandInner(TExpr &AExpr);
    void FunctionCall(TSQLList &AList);
    void FunctionArguments(TSQLList &AList);
    void OrderByItems(TSQLList &AList);
    // The name of a COLLATE that ends AExpr as a whole, taken out of it; empty
    // when the expression ends otherwise.
    static QString TakeTrailingCollation(TExpr &AExpr);
    void InFunction(TExpr &AExpr);
    void InTarget(TExpr &AExpr);
    void CastExpr(TExpr &AExpr);
    void CaseExpr(TExpr &AExpr);
    void LiteralValue(TExpr &AExpr);
    QString SignedNumber(bool ASeparators);
    bool IsSeparatedNumber() const;
    std::unique_ptr<TRaise> RaiseFunction();
    std::unique_ptr<TWindowDefn> WindowDefn();
    void FrameLimit(TWindowDefn &ADefn, bool AStart);

    // Queries.
    std::unique_ptr<TSQLStmt> Subquery();
    std::unique_ptr<TSelectStmt> SelectStmt();
    QString CompoundOperator();
    std::unique_ptr<TSelectCore> SelectCore();
    std::unique_ptr<TResultColumn> ResultColumn();
    std::unique_ptr<TJoinSource> JoinClause();
    QString JoinOp();
    std::unique_ptr<TJoinConstraint> JoinConstraint();
    std::unique_ptr<TSingleSource> TableOrSubquery();
    std::unique_ptr<TOrderingTerm> OrderingTerm();
    template <class TStmt> void OrderByLimit(TStmt &AStmt);
    // AQueryOnly: the statement after the common tables is a query (in a
    // subquery and in a trigger body).
    std::unique_ptr<TWithStmt> WithStmt(bool AQueryOnly = false);
    std::unique_ptr<TCte> Cte();

    // Schema statements.
    bool IfNotExists();
    QString ConstraintName();
    void NameList(QStringList &ANames);
    std::unique_ptr<TSQLStmt> CreateStmt();
    std::unique_ptr<TSQLStmt> CreateTableStmt(bool ATemp, bool ATemporary);
    std::unique_ptr<TSQLStmt> CreateIndexStmt();
    std::unique_ptr<TSQLStmt> CreateViewStmt(bool ATemp, bool ATemporary);
    std::unique_ptr<TSQLStmt> CreateTriggerStmt(bool ATemp, bool ATemporary);
    std::unique_ptr<TSQLStmt> CreateVirtualTableStmt();
    std::unique_ptr<TSQLStmt> AlterTableStmt();
    std::unique_ptr<TSQLStmt> DropStmt();
    std::unique_ptr<TColumnDef> ColumnDef();
    void TypeName(TColumnDef &AColumn);
    void ColumnConstraint(TColumnDef &AColumn);
    void TableConstraint(TCreateTableStmt &ATable);
    std::unique_ptr<TIndexColumn> IndexedColumn();
    QString ConflictClause();
    std::unique_ptr<TForeignKeyClause> ForeignKeyClause();
    void DeferrableClause(TForeignKeyClause &AClause);
    std::unique_ptr<TCheckConstraint> CheckConstraint(const QString &AName);
    void DefaultValue(TColumnDef &AColumn);
    void ModuleArguments(QStringList &AArguments);

    // Data and other statements.
    std::unique_ptr<TInsertStmt> InsertStmt();
    std::unique_ptr<TUpsertClause> UpsertClause();
    std::unique_ptr<TUpdateStmt> UpdateStmt();
    std::unique_ptr<TUpdateItem> UpdateItem();
    std::unique_ptr<TDeleteStmt> DeleteStmt();
    std::unique_ptr<TQualifiedTableName> QualifiedTableName();
    bool TakesOrderByLimit();
    template <class TStmt> void SchemaExpr(TStmt &AStmt);
    QString TransactionName();
    std::unique_ptr<TReturningClause> ReturningClause();
    void OrConflict(QString &AKind, int AErrorCode);
    std::unique_ptr<TSQLStmt> AttachStmt();
    std::unique_ptr<TSQLStmt> DetachStmt();
    std::unique_ptr<TSQLStmt> BeginStmt();
    std::unique_ptr<TSQLStmt> CommitStmt();
    std::unique_ptr<TSQLStmt> RollbackStmt();
    std::unique_ptr<TSQLStmt> SavepointStmt();
    std::unique_ptr<TSQLStmt> ReleaseStmt();
    std::unique_ptr<TSQLStmt> PragmaStmt();
    QString PragmaValue();
    std::unique_ptr<TSQLStmt> ReindexStmt();
    std::unique_ptr<TSQLStmt> VacuumStmt();
    std::unique_ptr<TSQLStmt> AnalyzeStmt();

    TSQLiteBaseParserScanner FScanner;
    // The statements' objects are carved from here; they may outlive it.
    TSQLModelArena FArena;
    std::unique_ptr<TSQLStmtList> FSQLList;
    QString FSourceStream;
    QString FListStream;
    QList<TGrammarError> FErrorList;
    int FErrDist = 2;
    int FDepth = 0;
    bool FTooDeep = false;
    // Statements of a trigger body take no RETURNING clause.
    bool FInTriggerBody = false;
    // A temporary trigger's body may name tables of any schema (in newer libraries).
    bool FInTempTrigger = false;
};
