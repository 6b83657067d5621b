// SPDX-License-Identifier: GPL-3.0-or-later
// Schema-statement productions of the grammar parser: CREATE, ALTER TABLE, DROP.
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

// Once IF is seen, NOT and EXISTS are required, so a lone IF is a syntax error and not a name. The
// CREATE methods call this after the object's keyword and before QualifiedName.
bool TSQLiteBaseParser::IfNotExists()
{
    if (CurrentInputSymbol != syIf) {
        return false;
    }
    Get();
    Expect(syNot);
    Expect(syExists);
    return true;
}

// [ CONSTRAINT name ]: the name, empty when absent.
QString TSQLiteBaseParser::ConstraintName()
{
    // An empty result tells the callers that no CONSTRAINT word stood here. They test for it
    // before they treat a name as dangling, that is, as one with no constraint after it.
    if (CurrentInputSymbol != syConstraint) {
        return QString();
    }
    Get();
    return Name();
}

// Names are appended to the list handed in, which is not cleared first. Foreign keys pass the list
// inside their own object, so the names land there directly.
void TSQLiteBaseParser::NameList(QStringList &ANames)
{
    Expect(syOpenParen);
    CommaList([&] { ANames.append(Name()); });
    Expect(syCloseParen);
}

// Consumes CREATE and leaves the object's keyword as the lookahead, because each method called
// here expects that keyword itself. INDEX, UNIQUE and VIRTUAL are tested before TEMP, so CREATE
// TEMP INDEX reaches the default case and reports 227, while an unknown word right after CREATE
// reports 228. Both errors return a null statement.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CreateStmt()
{
    Expect(syCreate);
    if (CurrentInputSymbol == syUnique || CurrentInputSymbol == syIndex) {
        return CreateIndexStmt();
    }
    if (CurrentInputSymbol == syVirtual) {
        return CreateVirtualTableStmt();
    }
    // Both flags look at the same token, so at most one is true, and they must be taken before
    // Get() moves on. They stay apart so that the statement records which of the two words was
    // written.
    const bool temp = CurrentInputSymbol == syTemp;
    const bool temporary = CurrentInputSymbol == syTemporary;
    if (temp || temporary) {
        Get();
    }
    switch (CurrentInputSymbol) {
    case syTable:
        return CreateTableStmt(temp, temporary);
    case syTrigger:
        return CreateTriggerStmt(temp, temporary);
    case syView:
        return CreateViewStmt(temp, temporary);
    default:
        SynError(temp || temporary ? 227 : 228);
        return nullptr;
    }
}

// After the name comes either a parenthesised definition with optional table options, or AS with a
// subquery; anything else reports 212. The first entry in the parentheses is read as a column
// without a test, so a table needs a column before its first constraint.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CreateTableStmt(bool ATemp, bool ATemporary)
{
    auto table = std::make_unique<TCreateTableStmt>();
    table->SetTemp(ATemp);
    table->SetTemporary(ATemporary);
    Expect(syTable);
    table->SetIfNotExists(IfNotExists());
    QString database;
    QString name;
    QualifiedName(database, name);
    table->SetDatabaseName(database);
    table->SetTableName(name);
    if (CurrentInputSymbol == syOpenParen) {
        Get();
        table->ColumnDefs().push_back(ColumnDef());
        // Columns first; after the first table constraint only constraints follow.
        bool constraints = false;
        // For (a, b, CHECK (a > 0) UNIQUE (b), c) the columns a and b are stored, the comma before
        // CHECK leads to the constraints, and the comma before c finds a column after them, which
        // reports 209 and ends the loop.
        while (CurrentInputSymbol == syComma) {
            Get();
            if (IsTableConstraintStart()) {
                constraints = true;
                // Constraints may follow one another without a comma, so this loop goes on as long
                // as another constraint starts. It also picks up the rest when TableConstraint
                // returns after a dangling name with CONSTRAINT next.
                do {
                    TableConstraint(*table);
                } while (IsTableConstraintStart());
            } else if (constraints) {
                SynError(209);
                break;
            } else {
                table->ColumnDefs().push_back(ColumnDef());
            }
        }
        Expect(syCloseParen);
        if (CurrentInputSymbol == syStrict || CurrentInputSymbol == syWithout) {
            // STRICT and WITHOUT ROWID come in either order, separated by commas. The test before
            // the loop makes the options optional, but a comma promises one more: "STRICT," with
            // nothing fitting after it reports 211.
            for (;;) {
                if (CurrentInputSymbol == syStrict) {
                    Get();
                    table->SetStrict(true);
                } else if (CurrentInputSymbol == syWithout) {
                    Get();
                    Expect(syRowid);
                    table->SetWithoutRowid(true);
                } else {
                    SynError(211);
                    break;
                }
                if (CurrentInputSymbol != syComma) {
                    break;
                }
                Get();
            }
        }
    } else if (CurrentInputSymbol == syAs) {
        Get();
        table->SetAsSelectStmt(Subquery());
    } else {
        SynError(212);
    }
    return table;
}

// Reads the name, an optional type and then constraints in any order. IsTypeWord refuses the words
// that start constraints, so "a PRIMARY KEY" gets no type and goes straight to the constraint
// loop. CREATE TABLE and ALTER TABLE ADD share this method.
std::unique_ptr<TColumnDef> TSQLiteBaseParser::ColumnDef()
{
    auto column = std::make_unique<TColumnDef>();
    column->SetColumnName(Name());
    if (IsTypeWord()) {
        TypeName(*column);
    }
    while (IsColumnConstraintStart()) {
        ColumnConstraint(*column);
    }
    return column;
}

// The words are kept as written, and so is their text with what stands between
// them (blanks, line breaks, comments), which SQLite stores as the column's type.
void TSQLiteBaseParser::TypeName(TColumnDef &AColumn)
{
    // The caller must have seen IsTypeWord() return true: the loop reads its first word without a
    // test, and words.front() below needs at least one entry.
    TTypeName &type = *AColumn.TypeName();
    QList<QPair<int, int>> words; // start and end of each word in the source
    do {
        // The start is taken while the word is still the lookahead. After Name() the same word is
        // the current symbol, so its end comes from there. Both are offsets into the whole source,
        // not into the type's text.
        const int start = FNextSymbol.Pos;
        type.Names().append(Name());
        words.append({start, FCurrentSymbol.Pos + FCurrentSymbol.Len});
    } while (IsTypeWord());
    const QString &source = FScanner.Source();
    const int start = words.front().first;
    int end = words.back().second;
    // SQLite reads GENERATED ALWAYS after the type as words of the type and then
    // cuts a trailing ALWAYS (and a GENERATED before it) off the type's text, which
    // also cuts that word off a type that ends in it: unless those words follow,
    // the type loses what SQLite would cut.
    const bool generatedFollows =
        CurrentInputSymbol == syGenerated && PeekSymbol(1) == syAlways && PeekSymbol(2) == syAs;
    // When a size follows in parentheses, the words do not end the type, so nothing is cut. The
    // same holds when GENERATED ALWAYS AS follows, since those words belong to the next
    // constraint.
    if (CurrentInputSymbol != syOpenParen && !generatedFollows) {
        end = start + int(TTypeName::StoredLength(QStringView(source).mid(start, end - start)));
        // Drops the words that lie wholly behind the cut. In "x INT GENERATED ALWAYS" the type
        // starts at 2; if the stored length is 3, end becomes 5, and the words at 16 and 6 are
        // removed while INT, at 2 to 5, stays.
        while (!words.isEmpty() && words.back().first >= end) {
            words.removeLast();
            type.Names().removeLast();
        }
        // The cut may also fall inside a word. Then the last name is shortened to the part before
        // it, so that the list of names and the declared text stay in agreement.
        if (!words.isEmpty() && words.back().second > end) {
            type.Names().last() = source.mid(words.back().first, end - words.back().first);
        }
    }
    // The declared text holds the words without the size: VARCHAR(20) gives VARCHAR here, and the
    // 20 is stored apart below.
    type.SetDeclaredText(source.mid(start, end - start));
    if (CurrentInputSymbol == syOpenParen) {
        Get();
        // The first number is stored as size and as precision, since the grammar does not tell a
        // length from a precision. DECIMAL(10,2) gives size 10, precision 10 and scale 2;
        // VARCHAR(20) gives 20 for the first two and sets no scale.
        const QString size = SignedNumber(false);
        type.SetSize(size);
        type.SetPrecision(size);
        if (CurrentInputSymbol == syComma) {
            Get();
            type.SetScale(SignedNumber(false));
        }
        Expect(syCloseParen);
    }
}

// Reads one constraint per call; ColumnDef calls it for as long as another one starts. An optional
// CONSTRAINT name is read first and then handed to the kind of constraint that follows.
void TSQLiteBaseParser::ColumnConstraint(TColumnDef &AColumn)
{
    const QString name = ConstraintName();
    // In "a INT CONSTRAINT x, b" no constraint follows x, so the name is kept by itself instead of
    // reporting 217. CONSTRAINT needs its own test here because IsColumnConstraintStart accepts it
    // too, although it starts a new name and does not complete this one.
    if (!name.isEmpty() && (CurrentInputSymbol == syConstraint || !IsColumnConstraintStart())) {
        AColumn.SetDanglingConstraintName(name);
        return;
    }
    // This comes before the switch because NOT begins both NOT DEFERRABLE and NOT NULL.
    // IsDeferrableStart looks one token further, so NOT NULL still reaches its own case.
    if (IsDeferrableStart()) {
        // SQLite applies it to the table's latest foreign key.
        TForeignKeyClause clause;
        DeferrableClause(clause);
        // ForeignKeyClause reads a DEFERRABLE that stands directly after it, so this serves one
        // that comes later, as in REFERENCES p NOT NULL DEFERRABLE. Both values of the latest key
        // are replaced, and INITIALLY becomes empty if the new clause has none.
        if (!AColumn.ForeignKeys().empty()) {
            TForeignKeyClause &last = *AColumn.ForeignKeys().back()->ForeignKeyClause();
            last.SetDeferrable(clause.Deferrable());
            last.SetInitially(clause.Initially());
        } else {
            // With no foreign key in the column yet, the clause has nothing to apply to and is
            // kept as text, for example "DEFERRABLE INITIALLY DEFERRED".
            QString text = clause.Deferrable();
            if (!clause.Initially().isEmpty()) {
                text += QStringLiteral(" INITIALLY ") + clause.Initially();
            }
            AColumn.SetLeadingDeferrable(text);
        }
        return;
    }
    switch (CurrentInputSymbol) {
    case syCheck: {
        Get();
        auto check = std::make_unique<TCheckConstraint>(name);
        Expect(syOpenParen);
        {
            TNestedScope scope(*this);
            check->SetExpr(Expr());
        }
        Expect(syCloseParen);
        AColumn.CheckConstraints().push_back(std::move(check));
        break;
    }
    case syPrimary:
        Get();
        Expect(syKey);
        AColumn.SetPrimaryKey(true);
        AColumn.SetPrimaryKeyConstraintName(name);
        if (CurrentInputSymbol == syAsc || CurrentInputSymbol == syDesc) {
            // LookAheadString() gives the token that is not yet consumed, so it has to run before
            // Get(). The same order is needed wherever a word's text is stored in these
            // productions.
            AColumn.SetPrimaryKeyOrderDir(LookAheadString());
            Get();
        }
        if (CurrentInputSymbol == syOn) {
            AColumn.SetPrimaryKeyConflictClause(ConflictClause());
        }
        if (CurrentInputSymbol == syAutoincrement) {
            Get();
            AColumn.SetPrimaryKeyAutoincrement(true);
        }
        break;
    case syNot:
        Get();
        Expect(syNull);
        AColumn.SetNotNull(true);
        AColumn.SetNotNullConstraintName(name);
        // NOT NULL wins over NULL in either order. Here it clears the NULL flag, and the NULL case
        // below sets that flag only if NOT NULL has not been seen, so "NULL NOT NULL" and "NOT
        // NULL NULL" end with the same two flags.
        AColumn.SetNull(false);
        if (CurrentInputSymbol == syOn) {
            AColumn.SetNotNullConflictClause(ConflictClause());
        }
        break;
    case syNull:
        Get();
        AColumn.SetNull(!AColumn.NotNull());
        if (CurrentInputSymbol == syOn) {
            AColumn.SetNotNullConflictClause(ConflictClause());
        }
        break;
    case syUnique:
        Get();
        AColumn.SetUnique(true);
        AColumn.SetUniqueConstraintName(name);
        if (CurrentInputSymbol == syOn) {
            AColumn.SetUniqueConflictClause(ConflictClause());
        }
        break;
    case syDefault:
        Get();
        AColumn.SetDefaultConstraintName(name);
        DefaultValue(AColumn);
        break;
    case syCollate:
        Get();
        AColumn.SetCollateConstraintName(name);
        AColumn.SetCollateValue(PlainName());
        break;
    case syGenerated:
    case syAs: {
        // GENERATED ALWAYS may be left out, so "AS (a + b)" alone also makes a generated column.
        // Once GENERATED is there, ALWAYS must follow.
        if (CurrentInputSymbol == syGenerated) {
            Get();
            Expect(syAlways);
        }
        Expect(syAs);
        Expect(syOpenParen);
        // Declared outside the inner block because its text is needed after the nested scope has
        // ended and the closing parenthesis has been read. The column keeps that text and not the
        // expression tree.
        std::unique_ptr<TExpr> expr;
        {
            TNestedScope scope(*this);
            expr = Expr();
        }
        Expect(syCloseParen);
        AColumn.SetGeneratedConstraintName(name);
        AColumn.SetGeneratedExpr(expr->Text());
        if (CurrentInputSymbol == syStored || CurrentInputSymbol == syVirtual) {
            AColumn.SetGeneratedStorage(LookAheadString());
            Get();
        }
        break;
    }
    case syReferences: {
        auto foreignKey = std::make_unique<TForeignKeyColumnConstraint>(name);
        // REFERENCES is still the lookahead here, because ForeignKeyClause expects that word
        // itself. The table constraint relies on the same rule after its column list.
        foreignKey->SetForeignKeyClause(ForeignKeyClause());
        AColumn.ForeignKeys().push_back(std::move(foreignKey));
        break;
    }
    default:
        SynError(217);
        break;
    }
}

// Runs with DEFAULT already consumed and picks the form by its first token: literal, TRUE or
// FALSE, signed literal, number, parenthesised expression, and last a bare word. Whatever fits
// none of these reports 216.
void TSQLiteBaseParser::DefaultValue(TColumnDef &AColumn)
{
    switch (CurrentInputSymbol) {
    case syStringLiteral:
    case syBlobLiteral:
    case syNull:
    case syCurrentTime:
    case syCurrentDate:
    case syCurrentTimestamp: {
        TExpr literal;
        LiteralValue(literal);
        AColumn.SetDefaultValue(literal.Text());
        return;
    }
    case syTrue:
    case syFalse:
        // The value is passed as a bool and not as text. It must be worked out before Get(), which
        // replaces the symbol being compared.
        AColumn.SetDefaultValue(CurrentInputSymbol == syTrue);
        Get();
        return;
    case syPlus:
    case syMinus: {
        // A sign before any literal, as in DEFAULT -'x' or DEFAULT +NULL.
        QString text = LookAheadString();
        Get();
        switch (CurrentInputSymbol) {
        case syIntegerLiteral:
        case syFloatingPointLiteral:
        case syStringLiteral:
        case syBlobLiteral:
        case syNull:
        case syCurrentTime:
        case syCurrentDate:
        case syCurrentTimestamp:
            // The sign and the literal are joined without a blank, so "- 5" is stored as -5.
            text += LookAheadString();
            Get();
            break;
        default:
            SynError(215);
            break;
        }
        AColumn.SetDefaultValue(text);
        return;
    }
    case syIntegerLiteral:
    case syFloatingPointLiteral:
        AColumn.SetDefaultValue(SignedNumber(true));
        return;
    case syOpenParen: {
        Get();
        std::unique_ptr<TExpr> expr;
        {
            // Inside the parentheses a COLLATE is the expression's own, as in
            // DEFAULT ('x' COLLATE nocase), which SQLite stores.
            TNestedScope scope(*this);
            expr = Expr();
        }
        Expect(syCloseParen);
        // The parentheses are put back around the text, so that a default written as an expression
        // stays distinct from a bare word or literal: DEFAULT (x) and DEFAULT x must not end up
        // the same.
        AColumn.SetDefaultValue(QStringLiteral("(") + expr->Text() + QStringLiteral(")"));
        return;
    }
    default:
        break;
    }
    // A bare word (a name, or a keyword that is not reserved, INDEXED too but
    // no join word) stands as written.
    if (IsNameNotIn({syNatural, syCross, syInner, syLeft, syRight, syFull, syOuter})) {
        AColumn.SetDefaultValue(LookAheadString());
        Get();
        return;
    }
    SynError(216);
}

// Reads one table constraint per call and adds it to the table; commas between constraints are the
// caller's concern. The name read first may be empty.
void TSQLiteBaseParser::TableConstraint(TCreateTableStmt &ATable)
{
    const QString name = ConstraintName();
    // A name followed by a comma, the closing parenthesis or another CONSTRAINT belongs to no
    // constraint. For "CONSTRAINT a CONSTRAINT b CHECK (x)" the first call records a and returns,
    // and the caller's loop calls again for b. Any other token goes on to the switch, which
    // reports 209 if no constraint starts there.
    if (!name.isEmpty() &&
        (CurrentInputSymbol == syComma || CurrentInputSymbol == syCloseParen || CurrentInputSymbol == syConstraint)) {
        ATable.DanglingConstraintNames().append(name);
        return;
    }
    switch (CurrentInputSymbol) {
    case syPrimary:
        Get();
        Expect(syKey);
        Expect(syOpenParen);
        CommaList([&] { ATable.PrimaryKeyColumns().push_back(IndexedColumn()); });
        // AUTOINCREMENT stands inside the parentheses here, after the last column, as in PRIMARY
        // KEY (id AUTOINCREMENT). IsPlainIndexedColumn counts it among the tokens that end a
        // column, so id is still read as a plain name.
        if (CurrentInputSymbol == syAutoincrement) {
            Get();
            ATable.SetPrimaryKeyAutoincrement(true);
        }
        Expect(syCloseParen);
        ATable.SetPrimaryKeyConstraintName(name);
        if (CurrentInputSymbol == syOn) {
            ATable.SetPrimaryKeyConflictClause(ConflictClause());
        }
        break;
    case syUnique: {
        Get();
        auto unique = std::make_unique<TUniqueTableConstraint>(name);
        Expect(syOpenParen);
        CommaList([&] { unique->Columns().push_back(IndexedColumn()); });
        Expect(syCloseParen);
        if (CurrentInputSymbol == syOn) {
            unique->SetConflictClause(ConflictClause());
        }
        ATable.UniqueConstraints().push_back(std::move(unique));
        break;
    }
    case syCheck:
        Get();
        ATable.CheckConstraints().push_back(CheckConstraint(name));
        break;
    case syForeign: {
        Get();
        Expect(syKey);
        auto foreignKey = std::make_unique<TForeignKeyTableConstraint>(name);
        NameList(foreignKey->Columns());
        foreignKey->SetForeignKeyClause(ForeignKeyClause());
        ATable.ForeignKeys().push_back(std::move(foreignKey));
        break;
    }
    default:
        SynError(209);
        break;
    }
}

// A COLLATE that ends the column's expression is the column's own.
std::unique_ptr<TIndexColumn> TSQLiteBaseParser::IndexedColumn()
{
    auto column = std::make_unique<TIndexColumn>();
    // "name COLLATE nocase DESC" is plain, because the token after the collation ends the column;
    // "lower(name)" is not, because a parenthesis follows the name. Both branches leave the
    // collation in the same field, so users of the column need not know which one ran.
    if (IsPlainIndexedColumn()) {
        column->SetColumnName(Name());
        if (CurrentInputSymbol == syCollate) {
            Get();
            column->SetCollation(PlainName());
        }
    } else {
        TNestedScope scope(*this);
        std::unique_ptr<TExpr> expr = Expr();
        // The collation has to be taken while expr still owns the expression; the next line moves
        // it into the column and leaves expr empty.
        column->SetCollation(TakeTrailingCollation(*expr));
        column->SetExpr(std::move(expr));
    }
    if (CurrentInputSymbol == syAsc || CurrentInputSymbol == syDesc) {
        column->SetOrderDir(LookAheadString());
        Get();
    }
    // SQLite reads NULLS FIRST or LAST here and refuses them only later.
    if (CurrentInputSymbol == syNulls) {
        Get();
        if (CurrentInputSymbol == syFirst || CurrentInputSymbol == syLast) {
            column->SetNullsOrder(LookAheadString());
            Get();
        } else {
            SynError(208);
        }
    }
    return column;
}

// Callers test for ON first, since the clause is optional but this method requires it. The result
// is the action word alone, without ON CONFLICT; an unknown action reports 218 and gives an empty
// string.
QString TSQLiteBaseParser::ConflictClause()
{
    Expect(syOn);
    Expect(syConflict);
    switch (CurrentInputSymbol) {
    case syRollback:
    case syAbort:
    case syFail:
    case syIgnore:
    case syReplace: {
        QString text = LookAheadString();
        Get();
        return text;
    }
    default:
        SynError(218);
        return QString();
    }
}

// Reads REFERENCES, the parent table, an optional list of parent columns, any number of ON and
// MATCH rules, and last an optional DEFERRABLE part. Column and table constraints both use it.
std::unique_ptr<TForeignKeyClause> TSQLiteBaseParser::ForeignKeyClause()
{
    auto clause = std::make_unique<TForeignKeyClause>();
    Expect(syReferences);
    clause->SetParentTable(Name());
    if (CurrentInputSymbol == syOpenParen) {
        NameList(clause->ParentColumns());
    }
    // Each turn builds one rule from scratch, so ON DELETE CASCADE ON UPDATE SET NULL passes two
    // rules to the clause. A MATCH rule fills in just its identifier and leaves the event and
    // action at their defaults.
    while (CurrentInputSymbol == syOn || CurrentInputSymbol == syMatch) {
        TForeignKeyRule rule;
        if (CurrentInputSymbol == syMatch) {
            Get();
            rule.MatchIdentifier = Name();
        } else {
            Get();
            if (CurrentInputSymbol == syDelete) {
                rule.When = TForeignKeyWhen::fkwOnDelete;
                Get();
            } else if (CurrentInputSymbol == syUpdate) {
                rule.When = TForeignKeyWhen::fkwOnUpdate;
                Get();
            } else {
                SynError(203);
            }
            switch (CurrentInputSymbol) {
            case sySet:
                Get();
                if (CurrentInputSymbol == syNull) {
                    // Actions are stored as fixed upper-case texts, whatever case or spacing the
                    // source uses, so "set  null" also becomes SET NULL.
                    rule.Action = QStringLiteral("SET NULL");
                    Get();
                } else if (CurrentInputSymbol == syDefault) {
                    rule.Action = QStringLiteral("SET DEFAULT");
                    Get();
                } else {
                    SynError(204);
                }
                break;
            case syCascade:
                rule.Action = QStringLiteral("CASCADE");
                Get();
                break;
            case syRestrict:
                rule.Action = QStringLiteral("RESTRICT");
                Get();
                break;
            case syNo:
                Get();
                Expect(syAction);
                rule.Action = QStringLiteral("NO ACTION");
                break;
            default:
                SynError(205);
                break;
            }
        }
        clause->ProcessRule(rule);
    }
    clause->SetDeferrable(QString());
    clause->SetInitially(QString());
    // The two-token test matters for a column such as "REFERENCES p NOT NULL": the NOT is left
    // unread, and ColumnConstraint takes it up as the next constraint.
    if (IsDeferrableStart()) {
        DeferrableClause(*clause);
    }
    return clause;
}

// IsDeferrableStart() must have returned true before the call. That is why the second Get() after
// NOT passes over DEFERRABLE without checking it. INITIALLY is read only after DEFERRABLE and
// stays empty when absent.
void TSQLiteBaseParser::DeferrableClause(TForeignKeyClause &AClause)
{
    if (CurrentInputSymbol == syNot) {
        Get();
        Get();
        AClause.SetDeferrable(QStringLiteral("NOT DEFERRABLE"));
    } else {
        Get();
        AClause.SetDeferrable(QStringLiteral("DEFERRABLE"));
    }
    AClause.SetInitially(QString());
    if (CurrentInputSymbol == syInitially) {
        Get();
        if (CurrentInputSymbol == syDeferred) {
            AClause.SetInitially(QStringLiteral("DEFERRED"));
            Get();
        } else if (CurrentInputSymbol == syImmediate) {
            AClause.SetInitially(QStringLiteral("IMMEDIATE"));
            Get();
        } else {
            SynError(202);
        }
    }
}

// CREATE is already consumed, and UNIQUE or INDEX is the lookahead. The schema is read with the
// index name, while the table after ON is a single name. A WHERE after the columns makes it a
// partial index.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CreateIndexStmt()
{
    auto index = std::make_unique<TCreateIndexStmt>();
    if (CurrentInputSymbol == syUnique) {
        Get();
        index->SetUnique(true);
    }
    Expect(syIndex);
    index->SetIfNotExists(IfNotExists());
    QString database;
    QString name;
    QualifiedName(database, name);
    index->SetDatabaseName(database);
    index->SetIndexName(name);
    Expect(syOn);
    index->SetTableName(Name());
    Expect(syOpenParen);
    CommaList([&] { index->Columns().push_back(IndexedColumn()); });
    Expect(syCloseParen);
    if (CurrentInputSymbol == syWhere) {
        Get();
        index->SetWhere(Expr());
    }
    return index;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CreateViewStmt(bool ATemp, bool ATemporary)
{
    auto view = std::make_unique<TCreateViewStmt>();
    view->SetTemp(ATemp);
    view->SetTemporary(ATemporary);
    Expect(syView);
    view->SetIfNotExists(IfNotExists());
    QString database;
    QString name;
    QualifiedName(database, name);
    view->SetDatabaseName(database);
    view->SetViewName(name);
    if (CurrentInputSymbol == syOpenParen) {
        // The view's column list is optional. It is gathered in a local list and set as a whole,
        // so the setter is not called when no parenthesis follows the name.
        QStringList columns;
        NameList(columns);
        view->SetColumns(columns);
    }
    Expect(syAs);
    view->SetSelectStmt(Subquery());
    return view;
}

// Reads the parts in their fixed order: name, timing, event, table, FOR EACH, WHEN condition, then
// the body between BEGIN and END. Timing, FOR EACH and WHEN may be missing, and their fields are
// then not set.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CreateTriggerStmt(bool ATemp, bool ATemporary)
{
    auto trigger = std::make_unique<TCreateTriggerStmt>();
    trigger->SetTemp(ATemp);
    trigger->SetTemporary(ATemporary);
    Expect(syTrigger);
    trigger->SetIfNotExists(IfNotExists());
    QString database;
    QString name;
    QualifiedName(database, name);
    trigger->SetDatabaseName(database);
    trigger->SetTriggerName(name);
    // SetWhenClause receives the timing words BEFORE, AFTER or INSTEAD OF. The condition after the
    // WHEN keyword goes to SetWhenExpression further down, so the two must not be mixed up.
    switch (CurrentInputSymbol) {
    case syBefore:
    case syAfter:
        trigger->SetWhenClause(LookAheadString());
        Get();
        break;
    case syInstead: {
        QString words = LookAheadString();
        Get();
        // OF is added to the text while it is still the lookahead, and Expect then consumes it. If
        // it is missing, Expect reports that and the text stays INSTEAD.
        if (CurrentInputSymbol == syOf) {
            words += QLatin1Char(' ') + LookAheadString();
        }
        Expect(syOf);
        trigger->SetWhenClause(words);
        break;
    }
    default:
        break;
    }
    switch (CurrentInputSymbol) {
    case syDelete:
    case syInsert:
        trigger->SetDatabaseEvent(LookAheadString());
        Get();
        break;
    case syUpdate: {
        QString words = LookAheadString();
        Get();
        if (CurrentInputSymbol == syOf) {
            // For UPDATE OF a, b the event text is "UPDATE OF", and the names a and b go to the
            // trigger's column list. A plain UPDATE leaves that list untouched.
            words += QLatin1Char(' ') + LookAheadString();
            Get();
            CommaList([&] { trigger->Columns().append(Name()); });
        }
        trigger->SetDatabaseEvent(words);
        break;
    }
    default:
        SynError(210);
        break;
    }
    Expect(syOn);
    QString tableDatabase;
    QString table;
    QualifiedName(tableDatabase, table);
    trigger->SetTableDatabaseName(tableDatabase);
    trigger->SetTableName(table);
    if (CurrentInputSymbol == syFor) {
        QString words = LookAheadString();
        Get();
        if (CurrentInputSymbol == syEach) {
            words += QLatin1Char(' ') + LookAheadString();
        }
        Expect(syEach);
        if (CurrentInputSymbol == syRow || CurrentInputSymbol == syStatement) {
            words += QLatin1Char(' ') + LookAheadString();
            Get();
        } else {
            SynError(210);
        }
        trigger->SetTriggerAction(words);
    }
    if (CurrentInputSymbol == syWhen) {
        Get();
        trigger->SetWhenExpression(Expr());
    }
    Expect(syBegin);
    // The body holds at least one statement, each ended by ";".
    if (!IsTriggerBodyStart()) {
        SynError(210);
    }
    // Set after the WHEN condition has been parsed and cleared once the statements are read, so
    // that the flag covers the body alone.
    FInTriggerBody = true;
    auto isTemp = [](const QString &ASchema) {
        return ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
    };
    // A trigger counts as temporary if it was created with TEMP or TEMPORARY, or if its own schema
    // or its table's schema is temp in any letter case, so CREATE TRIGGER Temp.t counts too.
    // Without the dialect's TempTriggerSchemas the flag stays false.
    FInTempTrigger = FDialect.TempTriggerSchemas && (ATemp || ATemporary || isTemp(database) || isTemp(tableDatabase));
    // The loop stops at the first token that starts no body statement, which should be END; for
    // anything else Expect(syEnd) reports the error. REPLACE shares InsertStmt, and the default
    // case takes SELECT and VALUES, the two starts left over.
    while (IsTriggerBodyStart()) {
        std::unique_ptr<TSQLStmt> statement;
        switch (CurrentInputSymbol) {
        case syUpdate:
            statement = UpdateStmt();
            break;
        case syReplace:
        case syInsert:
            statement = InsertStmt();
            break;
        case syDelete:
            statement = DeleteStmt();
            break;
        case syWith:
            statement = WithStmt(true);
            break;
        default:
            statement = SelectStmt();
            break;
        }
        trigger->Statements().Add(std::move(statement));
        Expect(sySemicolon);
    }
    FInTriggerBody = false;
    Expect(syEnd);
    return trigger;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::CreateVirtualTableStmt()
{
    auto table = std::make_unique<TCreateVirtualTableStmt>();
    Expect(syVirtual);
    Expect(syTable);
    table->SetIfNotExists(IfNotExists());
    QString database;
    QString name;
    QualifiedName(database, name);
    table->SetDatabaseName(database);
    table->SetTableName(name);
    Expect(syUsing);
    table->SetModuleName(Name());
    // The argument list is optional. Without parentheses no argument is added, whereas empty
    // parentheses add one empty argument, because ModuleArguments appends once more after its
    // loop.
    if (CurrentInputSymbol == syOpenParen) {
        Get();
        ModuleArguments(table->Arguments());
        Expect(syCloseParen);
    }
    return table;
}

// Module arguments are kept as texts, split at every ",", whatever its depth.
// Each is its source text from its first to its last token, as SQLite hands it
// to the module: rebuilt from tokens, +label (an auxiliary R*Tree column) would
// become + label and a.b would become a . b.
void TSQLiteBaseParser::ModuleArguments(QStringList &AArguments)
{
    // These are source offsets of the argument being read, and a start of -1 means that it has no
    // token yet. "a, b(1,2), +c" gives a, b(1,2) and +c, and "a,,b" gives an empty text in the
    // middle.
    int start = -1;
    int end = -1;
    auto argument = [&]() { return start < 0 ? QString() : FScanner.Source().mid(start, end - start); };
    int depth = 0;
    // The closing parenthesis at depth 0 is left for the caller to expect. The test for the end of
    // input keeps an unclosed list from looping for ever.
    while (!(CurrentInputSymbol == syCloseParen && depth == 0) && CurrentInputSymbol != syEOF) {
        // A comma within parentheses belongs to the argument, as SQLite reads it.
        if (CurrentInputSymbol == syComma && depth == 0) {
            AArguments.append(argument());
            start = -1;
            Get();
            continue;
        }
        // Tokens are taken here without any grammar check, so this kind has to be reported
        // explicitly.
        if (CurrentInputSymbol == syNotSym) {
            SynError(syNotSym);
        }
        if (start < 0) {
            start = FNextSymbol.Pos;
        }
        // The end moves on with each token and not with the comma, so blanks before a comma stay
        // out of the text while those between tokens are kept.
        end = FNextSymbol.Pos + FNextSymbol.Len;
        if (CurrentInputSymbol == syOpenParen) {
            ++depth;
        } else if (CurrentInputSymbol == syCloseParen) {
            --depth;
        }
        Get();
    }
    // The last argument has no comma after it, so it is added here.
    AArguments.append(argument());
}

// Reads one action on one table. The word after the table name picks the branch, and each branch
// sets the flag that tells users of the statement which fields are filled.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::AlterTableStmt()
{
    auto alter = std::make_unique<TAlterTableStmt>();
    Expect(syAlter);
    Expect(syTable);
    QString database;
    QString name;
    QualifiedName(database, name);
    alter->SetDatabaseName(database);
    alter->SetTableName(name);
    // COLUMN may be left out before a column name. The flag records that it was written, and
    // nothing else depends on it here.
    auto optionalColumn = [this, &alter]() {
        if (CurrentInputSymbol == syColumn) {
            Get();
            alter->SetUseColumn(true);
        }
    };
    switch (CurrentInputSymbol) {
    case syRename:
        Get();
        alter->SetIsRename(true);
        // TO directly after RENAME renames the table, as in RENAME TO t2. Otherwise a column is
        // meant, and "RENAME a TO b" and "RENAME COLUMN a TO b" fill the same two names.
        if (CurrentInputSymbol == syTo) {
            Get();
            alter->SetNewTableName(Name());
            break;
        }
        optionalColumn();
        alter->SetOldColumnName(Name());
        Expect(syTo);
        alter->SetNewColumnName(Name());
        break;
    case syAdd:
        Get();
        // Tested before the column form, since CHECK and CONSTRAINT start a constraint here and
        // not a column name. For a plain ADD CHECK, ConstraintName() returns an empty name and
        // consumes nothing.
        if (CurrentInputSymbol == syCheck || CurrentInputSymbol == syConstraint) {
            if (!FDialect.AlterConstraints) {
                SynError(231);
            }
            const QString constraintName = ConstraintName();
            Expect(syCheck);
            alter->SetIsAddConstraint(true);
            alter->SetIsAddColumn(false);
            alter->SetAddCheckConstraint(CheckConstraint(constraintName));
            break;
        }
        optionalColumn();
        alter->SetIsAddColumn(true);
        alter->SetColumnDef(ColumnDef());
        break;
    case syDrop:
        Get();
        if (CurrentInputSymbol == syConstraint) {
            if (!FDialect.AlterConstraints) {
                SynError(231);
            }
            Get();
            alter->SetIsDropConstraint(true);
            alter->SetConstraintName(Name());
            break;
        }
        optionalColumn();
        alter->SetIsDropColumn(true);
        alter->SetColumnName(Name());
        break;
    case syAlter:
        if (!FDialect.AlterConstraints) {
            SynError(231);
        }
        Get();
        // Two forms follow the column name: SET NOT NULL, which may carry a conflict clause, and
        // DROP NOT NULL, which takes none. Anything else reports 231.
        optionalColumn();
        alter->SetColumnName(Name());
        if (CurrentInputSymbol == sySet) {
            Get();
            Expect(syNot);
            Expect(syNull);
            alter->SetIsSetNotNull(true);
            if (CurrentInputSymbol == syOn) {
                alter->SetNotNullConflictClause(ConflictClause());
            }
        } else if (CurrentInputSymbol == syDrop) {
            Get();
            Expect(syNot);
            Expect(syNull);
            alter->SetIsDropNotNull(true);
        } else {
            SynError(231);
        }
        break;
    default:
        SynError(231);
        break;
    }
    return alter;
}

// "(" expr ")" [ conflict_clause ] after CHECK, as a check constraint.
std::unique_ptr<TCheckConstraint> TSQLiteBaseParser::CheckConstraint(const QString &AName)
{
    // CHECK itself has been consumed by the caller. Table constraints and ALTER TABLE ADD share
    // this method; a column's CHECK is read in ColumnConstraint instead, which takes no conflict
    // clause.
    auto check = std::make_unique<TCheckConstraint>(AName);
    Expect(syOpenParen);
    {
        TNestedScope scope(*this);
        check->SetExpr(Expr());
    }
    Expect(syCloseParen);
    if (CurrentInputSymbol == syOn) {
        check->SetConflictClause(ConflictClause());
    }
    return check;
}

std::unique_ptr<TSQLStmt> TSQLiteBaseParser::DropStmt()
{
    Expect(syDrop);
    // The kind is kept because its token is consumed long before the statement object is made: IF
    // EXISTS and the name are read in between, in the same way for each kind. A kind that cannot
    // be dropped reports 226 and returns null.
    const int kind = CurrentInputSymbol;
    if (kind != syIndex && kind != syTable && kind != syTrigger && kind != syView) {
        SynError(226);
        return nullptr;
    }
    Get();
    bool ifExists = false;
    if (CurrentInputSymbol == syIf) {
        Get();
        Expect(syExists);
        ifExists = true;
    }
    QString database;
    QString name;
    QualifiedName(database, name);
    // Fills the fields that the four statement classes share. The name setter is passed in because
    // each class calls it differently, and the finished object is moved into a pointer to the base
    // class.
    auto fill = [&](auto AStmt, auto ASetName) {
        AStmt->SetIfExists(ifExists);
        AStmt->SetDatabaseName(database);
        ASetName(*AStmt, name);
        return std::unique_ptr<TSQLStmt>(std::move(AStmt));
    };
    switch (kind) {
    case syIndex:
        return fill(std::make_unique<TDropIndexStmt>(), [](TDropIndexStmt &s, const QString &n) { s.SetIndexName(n); });
    case syTable:
        return fill(std::make_unique<TDropTableStmt>(), [](TDropTableStmt &s, const QString &n) { s.SetTableName(n); });
    case syTrigger:
        return fill(std::make_unique<TDropTriggerStmt>(),
                    [](TDropTriggerStmt &s, const QString &n) { s.SetTriggerName(n); });
    // The check at the top let four kinds through, and three have their own case, so a view is
    // what remains.
    default:
        return fill(std::make_unique<TDropViewStmt>(), [](TDropViewStmt &s, const QString &n) { s.SetViewName(n); });
    }
}
