// SPDX-License-Identifier: GPL-3.0-or-later
// Statement dispatch and the productions of the grammar parser for INSERT,
// UPDATE, DELETE and the statements that do not touch data.
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Other.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

// Parses one statement by choosing a production from the lookahead symbol; the production fills a
// statement object as it consumes tokens. CurrentInputSymbol is the token not yet consumed, so its
// text has to be read with LookAheadString before Get or Expect moves on. Productions are written
// to run on after SynError and hand back what they have built, whereas an unknown first word gives
// null here. FInTriggerBody, FInTempTrigger and FDialect narrow what INSERT, UPDATE and DELETE
// accept. FBetweenCount is cleared first because Expr takes AND as an operator only while it is
// zero.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::SqlStmt(bool AInExplain)
{
    FBetweenCount = 0;
    switch (CurrentInputSymbol) {
    case syExplain:
        // EXPLAIN does not nest: in EXPLAIN EXPLAIN SELECT 1 the second word arrives with
        // AInExplain true and falls through to the error with code 225.
        if (!AInExplain) {
            return ExplainStmt();
        }
        break;
    case syAlter:
        return AlterTableStmt();
    case syDrop:
        return DropStmt();
    case syAnalyze:
        return AnalyzeStmt();
    case syAttach:
        return AttachStmt();
    case syBegin:
        return BeginStmt();
    case syCommit:
    case syEnd:
        return CommitStmt();
    case syRollback:
        return RollbackStmt();
    case syReplace:
    case syInsert:
        return InsertStmt();
    case syCreate:
        return CreateStmt();
    case syWith:
        return WithStmt();
    case syDelete:
        return DeleteStmt();
    case syUpdate:
        return UpdateStmt();
    case sySelect:
    case syValues:
        return SelectStmt();
    case syDetach:
        return DetachStmt();
    case syPragma:
        return PragmaStmt();
    case syReindex:
        return ReindexStmt();
    case syRelease:
        return ReleaseStmt();
    case sySavepoint:
        return SavepointStmt();
    case syVacuum:
        return VacuumStmt();
    default:
        break;
    }
    SynError(AInExplain ? 225 : 232);
    return nullptr;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::ExplainStmt()
{
    auto explain = std::make_unique<TExplainStmt>();
    Expect(syExplain);
    if (CurrentInputSymbol == syQuery) {
        Get();
        Expect(syPlan);
        explain->SetQueryPlan(true);
    }
    // The flag makes SqlStmt refuse a second EXPLAIN. When the inner statement is not recognized,
    // SqlStmt returns null and that null is what gets set here.
    explain->SetStatement(SqlStmt(true));
    return explain;
}

// [ OR ( ROLLBACK | ABORT | FAIL | IGNORE | REPLACE ) ] after INSERT or UPDATE:
// the words as written appended to AKind, each after one blank.
void TSQLiteBaseParser::OrConflict(QString &AKind, int AErrorCode)
{
    // Without OR the kind stays the bare verb, so a plain INSERT comes out as "INSERT" and "insert
    // or  Replace" as "insert or Replace".
    if (CurrentInputSymbol != syOr) {
        return;
    }
    AKind += QLatin1Char(' ') + LookAheadString();
    Get();
    switch (CurrentInputSymbol) {
    case syRollback:
    case syAbort:
    case syFail:
    case syIgnore:
    case syReplace:
        AKind += QLatin1Char(' ') + LookAheadString();
        Get();
        return;
    default:
        // The unexpected word is not consumed, so the caller goes on with it as its lookahead.
        SynError(AErrorCode);
        return;
    }
}

std::unique_ptr<TInsertStmt> TSQLiteBaseParser::InsertStmt()
{
    auto insert = std::make_unique<TInsertStmt>();
    // REPLACE is a complete verb and takes no OR clause; only the INSERT branch calls OrConflict.
    if (CurrentInputSymbol == syReplace) {
        insert->SetInsertKind(LookAheadString());
        Get();
    } else if (CurrentInputSymbol == syInsert) {
        QString kind = LookAheadString();
        Get();
        OrConflict(kind, 223);
        insert->SetInsertKind(kind);
    } else {
        SynError(224);
    }
    Expect(syInto);
    QString database;
    QString table;
    QualifiedName(database, table);
    insert->SetDatabaseName(database);
    insert->SetTableName(table);
    // A trigger that is not temporary may not name a schema for its target. The name has been
    // consumed by now, so parsing goes on behind it.
    if (FInTriggerBody && !FInTempTrigger && !database.isEmpty()) {
        SemError(210);
    }
    if (CurrentInputSymbol == syAs) {
        if (FInTriggerBody && !FDialect.TriggerAliases) {
            SynError(210);
        }
        Get();
        insert->SetAlias(Name());
    }
    if (CurrentInputSymbol == syDefault && FInTriggerBody) {
        SynError(210);
    }
    if (CurrentInputSymbol == syDefault) {
        Get();
        Expect(syValues);
        insert->SetDefaultValues(true);
    } else {
        // An opening parenthesis after the table is read as the column list, never as the start of
        // the source query.
        if (CurrentInputSymbol == syOpenParen) {
            NameList(insert->Columns());
        }
        insert->SetSelectStmt(Subquery());
    }
    // Several ON CONFLICT clauses may follow one another; they are kept in the order written.
    while (CurrentInputSymbol == syOn) {
        insert->UpsertClauses().push_back(UpsertClause());
    }
    // Inside a trigger body RETURNING is left unread, and whoever parses the body meets it as an
    // unexpected token.
    if (CurrentInputSymbol == syReturning && !FInTriggerBody) {
        insert->SetReturningClause(ReturningClause());
    }
    return insert;
}

std::unique_ptr<TUpsertClause> TSQLiteBaseParser::UpsertClause()
{
    auto upsert = std::make_unique<TUpsertClause>();
    Expect(syOn);
    Expect(syConflict);
    // The conflict target is optional, and the first WHERE is looked for only behind one. In ON
    // CONFLICT (a) WHERE b > 0 DO UPDATE SET c = 1 WHERE d, the condition b > 0 belongs to the
    // target and d to the update.
    if (CurrentInputSymbol == syOpenParen) {
        Get();
        CommaList([&] { upsert->IndexedColumns().push_back(IndexedColumn()); });
        Expect(syCloseParen);
        if (CurrentInputSymbol == syWhere) {
            Get();
            upsert->SetConflictWhereExpr(Expr());
        }
    }
    Expect(syDo);
    if (CurrentInputSymbol == syNothing) {
        Get();
        upsert->SetNothing(true);
    } else if (CurrentInputSymbol == syUpdate) {
        Get();
        Expect(sySet);
        CommaList([&] { upsert->UpdateList().push_back(UpdateItem()); });
        if (CurrentInputSymbol == syWhere) {
            Get();
            upsert->SetUpdateWhereExpr(Expr());
        }
    } else {
        SynError(207);
    }
    return upsert;
}

std::unique_ptr<TUpdateStmt> TSQLiteBaseParser::UpdateStmt()
{
    auto update = std::make_unique<TUpdateStmt>();
    // The verb's text has to be saved before Expect consumes the token, since OrConflict appends
    // to it.
    QString kind = LookAheadString();
    Expect(syUpdate);
    OrConflict(kind, 222);
    update->SetUpdateKind(kind);
    update->SetQualifiedTableName(QualifiedTableName());
    Expect(sySet);
    CommaList([&] { update->UpdateList().push_back(UpdateItem()); });
    if (CurrentInputSymbol == syFrom) {
        Get();
        update->SetJoinSource(JoinClause());
    }
    if (CurrentInputSymbol == syWhere) {
        Get();
        update->SetWhereExpression(Expr());
    }
    if (CurrentInputSymbol == syReturning && !FInTriggerBody) {
        update->SetReturningClause(ReturningClause());
    }
    // Checked after RETURNING, the order in which SQLite's grammar has these clauses. Where they
    // are not accepted, ORDER or LIMIT stays unread.
    if (TakesOrderByLimit()) {
        OrderByLimit(*update);
    }
    return update;
}

std::unique_ptr<TUpdateItem> TSQLiteBaseParser::UpdateItem()
{
    auto item = std::make_unique<TUpdateItem>();
    if (CurrentInputSymbol == syOpenParen) {
        NameList(item->Columns());
        // The flag keeps (a) = 1 apart from a = 1; both hold a single column name.
        item->SetUseColumnList(true);
    } else {
        item->Columns().append(Name());
    }
    // SQLite reads "==" as "=" here too.
    if (CurrentInputSymbol == syEqualEqual) {
        Get();
    } else {
        Expect(syEqual);
    }
    // One expression is enough for a column list too: in (a, b) = (1, 2) the right side is a row
    // value, which Expr reads as a whole.
    item->Values().push_back(Expr());
    return item;
}

std::unique_ptr<TDeleteStmt> TSQLiteBaseParser::DeleteStmt()
{
    auto del = std::make_unique<TDeleteStmt>();
    Expect(syDelete);
    Expect(syFrom);
    del->SetQualifiedTableName(QualifiedTableName());
    if (CurrentInputSymbol == syWhere) {
        Get();
        del->SetWhereExpression(Expr());
    }
    if (CurrentInputSymbol == syReturning && !FInTriggerBody) {
        del->SetReturningClause(ReturningClause());
    }
    if (TakesOrderByLimit()) {
        OrderByLimit(*del);
    }
    return del;
}

// ORDER BY and LIMIT on UPDATE and DELETE come with a build option, and never
// inside a trigger.
bool TSQLiteBaseParser::TakesOrderByLimit()
{
    return FDialect.UpdateDeleteLimit && !FInTriggerBody;
}

// Inside a trigger the table takes no index clause, a schema only in a
// temporary trigger, and an alias only in newer libraries.
std::unique_ptr<TQualifiedTableName> TSQLiteBaseParser::QualifiedTableName()
{
    auto name = std::make_unique<TQualifiedTableName>();
    QString database;
    QString table;
    QualifiedName(database, table);
    name->SetDatabaseName(database);
    name->SetTableName(table);
    // The same schema rule as for the target of INSERT, needed here because UPDATE and DELETE read
    // their table through this method.
    if (FInTriggerBody && !FInTempTrigger && !database.isEmpty()) {
        SemError(210);
    }
    if (CurrentInputSymbol == syAs) {
        if (FInTriggerBody && !FDialect.TriggerAliases) {
            SynError(210);
        }
        Get();
        name->SetAlias(Name());
    }
    // NOT is tested as well because it can open NOT INDEXED. After the error the clause is still
    // consumed below, so parsing resumes behind it.
    if (FInTriggerBody && (CurrentInputSymbol == syIndexed || CurrentInputSymbol == syNot)) {
        SynError(210);
    }
    if (CurrentInputSymbol == syIndexed) {
        Get();
        Expect(syBy);
        name->SetIndexedBy(Name());
    }
    if (CurrentInputSymbol == syNot) {
        Get();
        Expect(syIndexed);
        name->SetNotIndexed(true);
    }
    return name;
}

std::unique_ptr<TReturningClause> TSQLiteBaseParser::ReturningClause()
{
    auto returning = std::make_unique<TReturningClause>();
    Expect(syReturning);
    CommaList([&] {
        auto term = std::make_unique<TReturningTerm>();
        if (CurrentInputSymbol == syStar) {
            Get();
            term->SetAll(true);
        } else if (IsTableStar()) {
            term->SetTableName(Name());
            Get();
            Get();
            term->SetAll(true);
        } else {
            term->SetExpr(Expr());
            if (CurrentInputSymbol == syAs) {
                Get();
                term->SetUseAs(true);
                term->SetColumnAlias(Name());
            } else if (IsNameNotIn({syOrder, syLimit, syJoin, syLeft, syRight, syFull, syCross, syInner, syNatural,
                                    syOuter, syIndexed})) {
                term->SetColumnAlias(Name());
            }
        }
        returning->ReturningTerms().push_back(std::move(term));
    });
    return returning;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::AttachStmt()
{
    auto attach = std::make_unique<TAttachStmt>();
    Expect(syAttach);
    if (CurrentInputSymbol == syDatabase) {
        Get();
        attach->SetFullForm(true);
    }
    // Only the printed text of the file name expression is kept; the expression tree is dropped at
    // the end of the line.
    attach->SetFileName(Expr()->Text());
    Expect(syAs);
    SchemaExpr(*attach);
    if (CurrentInputSymbol == syKey) {
        Get();
        // A literal or a parameter alone; anything longer is an expression.
        const int after = PeekSymbol(1);
        // KEY 'a' at the end of the statement is stored as a plain key. In KEY 'a' || 'b' an
        // operator follows the literal, so this is false and the whole goes to the expression
        // branch.
        const bool alone = after == syEOF || after == sySemicolon;
        if (alone && (CurrentInputSymbol == syStringLiteral || CurrentInputSymbol == syBlobLiteral)) {
            attach->SetEncryptionKey(LookAheadString());
            Get();
        } else if (alone && CurrentInputSymbol == syBindParam) {
            if (IsRegisterParam()) {
                SynError(230);
            }
            attach->SetKeyParameter(LookAheadString());
            Get();
        } else if (CurrentInputSymbol == syEOF || CurrentInputSymbol == sySemicolon) {
            SynError(230);
        } else {
            // SQLite reads a name here as a string.
            attach->SetKeyExpression(Expr()->Text());
        }
    }
    return attach;
}

// The schema of ATTACH and DETACH is an expression: a name stands as a name,
// anything else (?, 'x' || 'y', NULL) as its printed text.
template <class TStmt> void TSQLiteBaseParser::SchemaExpr(TStmt &AStmt)
{
    const std::unique_ptr<TExpr> expr = Expr();
    const std::vector<const TSQLBase *> items = expr->FlatItems();
    // The item pointers lead into expr, which must therefore live until the name or text has been
    // read. A lone identifier gives one item; a.b gives three (name, dot, name) and so is kept as
    // text.
    const auto *item = items.size() == 1 ? dynamic_cast<const TSQLItem *>(items.front()) : nullptr;
    if (item && item->SQLToken() == TSQLToken::stIdentifier) {
        AStmt.SetDatabaseName(item->Value());
    } else {
        AStmt.SetDatabaseName(expr->Text());
        AStmt.SetDatabaseExpr(true);
    }
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::DetachStmt()
{
    auto detach = std::make_unique<TDetachStmt>();
    Expect(syDetach);
    if (CurrentInputSymbol == syDatabase) {
        Get();
        detach->SetFullForm(true);
    }
    SchemaExpr(*detach);
    return detach;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::BeginStmt()
{
    auto begin = std::make_unique<TBeginStmt>();
    Expect(syBegin);
    if (CurrentInputSymbol == syDeferred || CurrentInputSymbol == syImmediate || CurrentInputSymbol == syExclusive) {
        begin->SetTransactionKind(LookAheadString());
        Get();
    }
    if (CurrentInputSymbol == syTransaction) {
        Get();
        begin->SetFullForm(true);
        begin->SetTransactionName(TransactionName());
    }
    return begin;
}

// The name SQLite lets follow TRANSACTION (and ignores).
QString TSQLiteBaseParser::TransactionName()
{
    // TO is excluded so that ROLLBACK TRANSACTION TO s is not read as a transaction named TO.
    // Without a name the result is a null string.
    return IsNameNotIn({syTo}) ? Name() : QString();
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CommitStmt()
{
    auto commit = std::make_unique<TCommitStmt>();
    // END is marked by its own command so that it can be told from COMMIT, which leaves the
    // command as the object was constructed.
    if (CurrentInputSymbol == syEnd) {
        commit->SetSQLCommand(TSQLCommand::scEnd);
        Get();
    } else if (CurrentInputSymbol == syCommit) {
        Get();
    } else {
        SynError(229);
    }
    if (CurrentInputSymbol == syTransaction) {
        Get();
        commit->SetFullForm(true);
        commit->SetTransactionName(TransactionName());
    }
    return commit;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::RollbackStmt()
{
    auto rollback = std::make_unique<TRollbackStmt>();
    Expect(syRollback);
    if (CurrentInputSymbol == syTransaction) {
        Get();
        rollback->SetFullForm(true);
        rollback->SetTransactionName(TransactionName());
    }
    // Reached with or without TRANSACTION before it. ROLLBACK TO s and ROLLBACK TO SAVEPOINT s
    // store the same name and differ in the flag alone.
    if (CurrentInputSymbol == syTo) {
        Get();
        if (CurrentInputSymbol == sySavepoint) {
            Get();
            rollback->SetFullSavepoint(true);
        }
        rollback->SetSavepointName(Name());
    }
    return rollback;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::SavepointStmt()
{
    auto savepoint = std::make_unique<TSavepointStmt>();
    Expect(sySavepoint);
    savepoint->SetSavepointName(Name());
    return savepoint;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::ReleaseStmt()
{
    auto release = std::make_unique<TReleaseStmt>();
    Expect(syRelease);
    if (CurrentInputSymbol == sySavepoint) {
        Get();
        release->SetFullForm(true);
    }
    release->SetSavepointName(Name());
    return release;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::PragmaStmt()
{
    auto pragma = std::make_unique<TPragmaStmt>();
    Expect(syPragma);
    QString database;
    QString name;
    QualifiedName(database, name);
    pragma->SetDatabaseName(database);
    pragma->SetPragmaName(name);
    if (CurrentInputSymbol == syEqual || CurrentInputSymbol == syEqualEqual) {
        Get();
        pragma->SetValue(PragmaValue());
    } else if (CurrentInputSymbol == syOpenParen) {
        Get();
        pragma->SetValue(PragmaValue());
        pragma->SetUseParen(true);
        Expect(syCloseParen);
    }
    return pragma;
}

// A word, a string, or a number with an optional sign; ON, DELETE and DEFAULT
// are words here too.
QString TSQLiteBaseParser::PragmaValue()
{
    QString value;
    // Looks at an unsigned number only. For -1_000 the lookahead is still the sign, so the branch
    // below tests again once the sign is consumed.
    if (IsSeparatedNumber()) {
        SynError(215);
    }
    if (CurrentInputSymbol == syPlus || CurrentInputSymbol == syMinus) {
        // The sign starts the value and the digits are joined to it directly, so "- 5" is kept as
        // "-5".
        value = LookAheadString();
        Get();
        if ((CurrentInputSymbol != syIntegerLiteral && CurrentInputSymbol != syFloatingPointLiteral) ||
            IsSeparatedNumber()) {
            SynError(215);
            return value;
        }
    } else if (!(IsName() || CurrentInputSymbol == syIntegerLiteral || CurrentInputSymbol == syFloatingPointLiteral ||
                 CurrentInputSymbol == syOn || CurrentInputSymbol == syDelete || CurrentInputSymbol == syDefault)) {
        SynError(syIdent);
        return value;
    }
    value += LookAheadString();
    Get();
    return value;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::ReindexStmt()
{
    auto reindex = std::make_unique<TReindexStmt>();
    Expect(syReindex);
    // Tested before IsName, which would otherwise let the word be read as the name of an object to
    // reindex. A bare REINDEX sets neither the flag nor a name.
    if (CurrentInputSymbol == syIdent && LookAheadName() == QLatin1String("EXPRESSIONS")) {
        Get();
        reindex->SetExpressions(true);
    } else if (IsName()) {
        QString database;
        QString name;
        QualifiedName(database, name);
        reindex->SetDatabaseName(database);
        reindex->SetObjectName(name);
    }
    return reindex;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::VacuumStmt()
{
    auto vacuum = std::make_unique<TVacuumStmt>();
    Expect(syVacuum);
    // Schema and INTO are independent: VACUUM, VACUUM main, VACUUM INTO 'f' and VACUUM main INTO
    // 'f' are all accepted.
    if (IsName()) {
        vacuum->SetSchemaName(Name());
    }
    if (CurrentInputSymbol == syInto) {
        Get();
        vacuum->SetFileName(Expr()->Text());
    }
    return vacuum;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::AnalyzeStmt()
{
    auto analyze = std::make_unique<TAnalyzeStmt>();
    Expect(syAnalyze);
    if (IsName()) {
        // A lone name is stored as the database name, whatever it refers to: ANALYZE t fills
        // DatabaseName with t and sets no table, while ANALYZE main.t fills both.
        analyze->SetDatabaseName(Name());
        if (CurrentInputSymbol == syPoint) {
            Get();
            analyze->SetTableName(Name());
        }
    }
    return analyze;
}
