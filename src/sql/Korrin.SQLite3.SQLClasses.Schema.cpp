// SPDX-License-Identifier: GPL-3.0-or-later
// Printing of the schema-definition classes: CREATE TABLE and its parts, ALTER
// TABLE, CREATE INDEX, VIEW, TRIGGER and VIRTUAL TABLE, and DROP.
#include "sql/Korrin.SQLite3.Keywords.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "dataset/Korrin.Data.Identifier.h"

namespace {

// " CONSTRAINT name" before a column constraint, when it is named.
void AppendColumnConstraintName(TSQLBuilder &ABuilder, const QString &AName)
{
    if (!AName.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" CONSTRAINT "));
        ABuilder.AppendIdentifier(AName);
    }
}

// "CONSTRAINT name " before a table constraint, when it is named.
void AppendConstraintNamePart(TSQLBuilder &ABuilder, const QString &AName)
{
    if (!AName.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral("CONSTRAINT "));
        ABuilder.AppendIdentifier(AName);
        ABuilder.Append(QStringLiteral(" "));
    }
}

// Writes at most one word. With both flags set it writes TEMPORARY, so the two flags never give
// the word twice; SQLite takes either word to mean the same. The blank after the word belongs to
// it, so callers go straight on to TABLE, VIEW or TRIGGER.
void AppendTempWord(TSQLBuilder &ABuilder, bool ATemp, bool ATemporary)
{
    if (ATemporary) {
        ABuilder.AppendKeyword(QStringLiteral("TEMPORARY "));
    } else if (ATemp) {
        ABuilder.AppendKeyword(QStringLiteral("TEMP "));
    }
}

// Prints owned model objects with the separator between neighbours: none before the first item or
// after the last, and nothing at all for an empty list. Items are dereferenced unchecked, so the
// list must not hold a null pointer.
template <typename T>
void AppendSeparated(TSQLBuilder &ABuilder, const std::vector<std::unique_ptr<T>> &AItems, const QString &ASeparator)
{
    for (size_t i = 0; i < AItems.size(); ++i) {
        if (i > 0) {
            ABuilder.Append(ASeparator);
        }
        ABuilder.AppendText(*AItems[i]);
    }
}

// The characters that open a quoted token in SQLite. Three of them also close it; a bracket is
// closed by its counterpart, which IsTypeWord works out for itself.
bool IsQuoteChar(QChar AChar)
{
    return AChar == u'"' || AChar == u'\'' || AChar == u'`' || AChar == u'[';
}

// The blank and the control characters 9 to 13, that is tab, line feed, vertical tab, form feed
// and carriage return. Wider Unicode blanks are left out on purpose of the test: StoredLength must
// stop trimming at them.
bool IsSQLiteSpace(QChar AChar)
{
    return AChar == u' ' || (AChar.unicode() >= 9 && AChar.unicode() <= 13);
}

// One token that SQLite reads as a word of a type: a closed quoted name or
// string, or a bare name that is no keyword. SQLite's names take any
// character beyond ASCII.
bool IsTypeWord(const QString &AWord)
{
    // The word must not be empty, as front() has no character to return then; TTypeName::GetText
    // skips empty names before it calls this.
    const QChar first = AWord.front();
    if (IsQuoteChar(first)) {
        const QChar close = first == u'[' ? QChar(u']') : first;
        // The length test matters for a lone quote character, which is its own first and last
        // character and would otherwise pass as closed.
        if (AWord.size() < 2 || AWord.back() != close) {
            return false;
        }
        const QStringView inner = QStringView(AWord).mid(1, AWord.size() - 2);
        // A closing character inside the token counts only when doubled, and the pair is stepped
        // over as one: "a""b" passes, "a"b" fails. Brackets know no doubling, so any ] before the
        // last one ends the name early and fails the token.
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == close) {
                if (close == u']' || i + 1 >= inner.size() || inner[i + 1] != close) {
                    return false;
                }
                ++i;
            }
        }
        return true;
    }
    // Digits and $ may continue a bare name but not start it: col1 passes, 1col does not. The test
    // works on UTF-16 units, so both halves of a surrogate pair pass as characters beyond ASCII.
    const auto nameChar = [](QChar AChar, bool AFirst) {
        const char16_t c = AChar.unicode();
        return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
               (!AFirst && ((c >= u'0' && c <= u'9') || c == u'$'));
    };
    for (qsizetype i = 0; i < AWord.size(); ++i) {
        if (!nameChar(AWord[i], i == 0)) {
            return false;
        }
    }
    // A keyword returns false although it is spelled like a name, which makes the caller quote it
    // instead of letting it be read as part of the grammar.
    return !IsSQLiteKeyword(AWord);
}

} // namespace

// ---------------------------------------------------------------------------
// Parts of definitions

QString TTypeName::Name() const
{
    // Empty when there are no words, and TColumnDef::GetText relies on that to leave the type out.
    // It looks at the words alone, so a type that sets only its declared text or size counts as
    // having no name there.
    return FNames.join(u' ').trimmed();
}

// Settles the words first, then adds the size in parentheses. The declared text wins over the word
// list. Built from words, VARYING stays bare while foo-bar is quoted, because the hyphen would
// split it into several tokens.
void TTypeName::GetText(TSQLBuilder &ABuilder) const
{
    QString words = FDeclaredText;
    if (words.isEmpty()) {
        QStringList printed;
        for (const QString &name : FNames) {
            if (!name.isEmpty()) {
                printed << (IsTypeWord(name) ? name : QuoteIdentifierAlways(name));
            }
        }
        words = printed.join(u' ');
    }
    // Bare, SQLite would cut what the type kept: quoted, it stores the text whole.
    if (FSize.isEmpty() && StoredLength(words) < words.size() && !IsQuoteChar(words.front())) {
        // For example, INTEGER GENERATED ALWAYS has 24 characters, of which SQLite would keep 7,
        // so the whole text goes out as one quoted name. With a size this is not needed, since the
        // type then ends in a parenthesis and not in the word. Empty words have stored length 0,
        // which is not below their size 0, so front() is not reached.
        words = QuoteIdentifierAlways(words);
    }
    ABuilder.Append(words);
    // The scale depends on the size: 10 and 2 give (10, 2), but a scale without a size prints
    // nothing.
    if (!FSize.isEmpty()) {
        ABuilder.Append(u'(' + FSize);
        if (!FScale.isEmpty()) {
            ABuilder.Append(QStringLiteral(", ") + FScale);
        }
        ABuilder.Append(QStringLiteral(")"));
    }
}

// Returns a length in UTF-16 units of the given text, although the threshold is measured in UTF-8
// bytes. INTEGER GENERATED ALWAYS goes from 24 to 18 without its last word, to 17 without the
// blank, to 8 without the word before, and ends at 7. GENERATED ALWAYS alone, exactly 16 bytes,
// ends at 0.
qsizetype TTypeName::StoredLength(QStringView AText)
{
    qsizetype bytes = 0;
    for (const QChar c : AText) {
        // Counts UTF-8 bytes without converting the text. Each half of a surrogate pair adds 2,
        // which makes the 4 bytes that the full character takes; other units from 0x800 up take 3.
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
    }
    // Compares the text just before a given end, ignoring case. No word boundary is asked for:
    // THIS_IS_NOT_ALWAYS has 18 bytes, ends in the word and is cut to 12.
    const auto endsWith = [&AText](qsizetype AEnd, QLatin1StringView AWord) {
        return AEnd >= AWord.size() &&
               AText.mid(AEnd - AWord.size(), AWord.size()).compare(AWord, Qt::CaseInsensitive) == 0;
    };
    const auto trimmed = [&AText](qsizetype AEnd) {
        while (AEnd > 0 && IsSQLiteSpace(AText[AEnd - 1])) {
            --AEnd;
        }
        return AEnd;
    };
    qsizetype end = AText.size();
    // Both conditions must hold for a cut. A short type that ends in the word, such as a bare
    // ALWAYS of 6 bytes, is kept whole.
    if (bytes < 16 || !endsWith(end, QLatin1StringView("always"))) {
        return end;
    }
    end = trimmed(end - 6);
    if (endsWith(end, QLatin1StringView("generated"))) {
        end = trimmed(end - 9);
    }
    return end;
}

// Takes ownership of the expression, which may be null for a plain column name. The NULLS order is
// no parameter and stays empty until it is set on its own.
TIndexColumn::TIndexColumn(std::unique_ptr<TExpr> AExpr, const QString &AOrderDir, const QString &ACollation,
                           const QString &AColumnName)
    : FColumnName(AColumnName), FExpr(std::move(AExpr)), FCollation(ACollation), FOrderDir(AOrderDir)
{
}

// The expression is held by a unique pointer and cannot be copied along with the strings.
// SetExprText therefore gives the copy an expression object of its own, so changing one column
// later leaves the other alone.
TIndexColumn::TIndexColumn(const TIndexColumn &AOther)
    : TSQLBase(), FColumnName(AOther.FColumnName), FCollation(AOther.FCollation), FOrderDir(AOther.FOrderDir),
      FNullsOrder(AOther.FNullsOrder)
{
    SetExprText(AOther.ExprText());
}

QString TIndexColumn::ExprText() const
{
    return FExpr ? FExpr->Text() : QString();
}

// Setting the text that is already there keeps the present expression object, with whatever
// structure it has; only a different text replaces it. An empty text leaves no object, and GetText
// then falls back to the column name.
void TIndexColumn::SetExprText(const QString &AText)
{
    if (AText == ExprText()) {
        return;
    }
    FExpr.reset();
    if (!AText.isEmpty()) {
        FExpr = std::make_unique<TExpr>();
        FExpr->SetText(AText);
    }
}

// The expression wins over the column name when both are set. The suffixes follow the order
// SQLite's grammar demands, as in name COLLATE NOCASE DESC NULLS LAST; a collation after DESC
// would be a syntax error.
void TIndexColumn::GetText(TSQLBuilder &ABuilder) const
{
    if (FExpr) {
        ABuilder.AppendAtColumn(*FExpr);
    } else {
        ABuilder.AppendIdentifier(FColumnName);
    }
    if (!FCollation.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" COLLATE "));
        ABuilder.AppendIdentifier(FCollation);
    }
    if (!FOrderDir.isEmpty()) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(FOrderDir);
    }
    if (!FNullsOrder.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" NULLS "));
        ABuilder.AppendKeyword(FNullsOrder);
    }
}

// Folds the rules of one clause together as they come in, so the last of a kind wins: ON DELETE
// CASCADE followed by ON DELETE SET NULL leaves SET NULL. A rule that only carries a MATCH name
// has an unknown When and leaves both actions as they were.
void TForeignKeyClause::ProcessRule(const TForeignKeyRule &ARule)
{
    if (ARule.When == TForeignKeyWhen::fkwOnDelete) {
        FOnDeleteAction = ARule.Action;
    } else if (ARule.When == TForeignKeyWhen::fkwOnUpdate) {
        FOnUpdateAction = ARule.Action;
    }
    if (!ARule.MatchIdentifier.isEmpty()) {
        FMatchIdentifier = ARule.MatchIdentifier;
    }
}

// Prints the parts in one fixed order, whatever order they were read in. The deferrable part has
// to follow the actions and MATCH, and INITIALLY has to follow DEFERRABLE, because SQLite reads
// them so.
void TForeignKeyClause::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("REFERENCES "));
    ABuilder.AppendIdentifier(FParentTable);
    // No column list is a valid form of its own: the key then refers to the parent table's primary
    // key. Empty parentheses would be a syntax error.
    if (!FParentColumns.isEmpty()) {
        ABuilder.Append(QStringLiteral("("));
        ABuilder.AppendNameList(FParentColumns);
        ABuilder.Append(QStringLiteral(")"));
    }
    if (!FOnDeleteAction.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" ON DELETE "));
        ABuilder.AppendKeyword(FOnDeleteAction);
    }
    if (!FOnUpdateAction.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" ON UPDATE "));
        ABuilder.AppendKeyword(FOnUpdateAction);
    }
    if (!FMatchIdentifier.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" MATCH "));
        ABuilder.AppendKeyword(FMatchIdentifier);
    }
    if (!FDeferrable.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" "));
        ABuilder.AppendKeyword(FDeferrable);
    }
    if (!FInitially.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" INITIALLY "));
        ABuilder.AppendKeyword(FInitially);
    }
}

void TConstraint::GetText(TSQLBuilder &ABuilder) const
{
    if (!FConstraintName.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral("CONSTRAINT "));
        ABuilder.AppendIdentifier(FConstraintName);
    }
}

// The expression object takes precedence and the text is used only without one. The parentheses
// are written here, so the text must hold the bare condition: a > 0 becomes CHECK(a > 0).
void TCheckConstraint::GetText(TSQLBuilder &ABuilder) const
{
    AppendConstraintNamePart(ABuilder, FConstraintName);
    ABuilder.AppendKeyword(QStringLiteral("CHECK("));
    if (FExpr) {
        ABuilder.AppendAtColumn(*FExpr);
    } else {
        ABuilder.Append(FExprText.trimmed());
    }
    ABuilder.Append(QStringLiteral(")"));
    ABuilder.AppendConflictClause(FConflictClause);
}

// Creates the clause at once, so that a new constraint has one to fill in. The printing methods
// below still check the pointer before they use it.
TForeignKeyConstraint::TForeignKeyConstraint(const QString &AConstraintName)
    : TConstraint(AConstraintName), FForeignKeyClause(std::make_unique<TForeignKeyClause>())
{
}

// Starts without a blank, since TColumnDef::GetText writes the one that parts it from what comes
// before.
void TForeignKeyColumnConstraint::GetText(TSQLBuilder &ABuilder) const
{
    AppendConstraintNamePart(ABuilder, FConstraintName);
    if (FForeignKeyClause) {
        ABuilder.AppendText(*FForeignKeyClause);
    }
}

// The child columns come from this object and the REFERENCES part from the clause it owns. For a
// column a and a parent p(id) the result is FOREIGN KEY(a) REFERENCES p(id).
void TForeignKeyTableConstraint::GetText(TSQLBuilder &ABuilder) const
{
    AppendConstraintNamePart(ABuilder, FConstraintName);
    ABuilder.AppendKeyword(QStringLiteral("FOREIGN KEY"));
    if (!FColumns.isEmpty()) {
        ABuilder.Append(QStringLiteral("("));
        ABuilder.AppendNameList(FColumns);
        ABuilder.Append(QStringLiteral(")"));
    }
    ABuilder.Append(QStringLiteral(" "));
    if (FForeignKeyClause) {
        ABuilder.AppendText(*FForeignKeyClause);
    }
}

// The columns are printed as index columns, so each may bring its own collation and direction. The
// conflict clause applies to the whole constraint and goes outside the parentheses.
void TUniqueTableConstraint::GetText(TSQLBuilder &ABuilder) const
{
    AppendConstraintNamePart(ABuilder, FConstraintName);
    ABuilder.AppendKeyword(QStringLiteral("UNIQUE"));
    if (!FColumns.empty()) {
        ABuilder.Append(QStringLiteral("("));
        AppendSeparated(ABuilder, FColumns, QStringLiteral(", "));
        ABuilder.Append(QStringLiteral(")"));
    }
    ABuilder.AppendConflictClause(FConflictClause);
}

TColumnDef::TColumnDef() : FTypeName(std::make_unique<TTypeName>()) {}

// Writes the constraints in a fixed order, not the order of the source text, so printing a parsed
// column may rearrange them. Each part brings its own leading blank, which lets any of them be
// absent without leaving a gap.
void TColumnDef::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendIdentifier(FColumnName);
    if (FTypeName && !FTypeName->Name().isEmpty()) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendText(*FTypeName);
    }
    // Has to come before the column's own foreign keys: printed after a REFERENCES it would change
    // that key instead of the earlier one.
    if (!FLeadingDeferrable.isEmpty()) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(FLeadingDeferrable);
    }
    // The grammar fixes the order of the parts: direction, conflict clause, then AUTOINCREMENT.
    if (FPrimaryKey) {
        AppendColumnConstraintName(ABuilder, FPrimaryKeyConstraintName);
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(QStringLiteral("PRIMARY KEY"));
        if (!FPrimaryKeyOrderDir.isEmpty()) {
            ABuilder.Append(u' ' + FPrimaryKeyOrderDir);
        }
        ABuilder.AppendConflictClause(FPrimaryKeyConflictClause);
        if (FPrimaryKeyAutoincrement) {
            ABuilder.AppendKeyword(QStringLiteral(" AUTOINCREMENT"));
        }
    }
    // One slot serves both forms, with a shared constraint name and conflict clause. If both flags
    // are set, NULL is printed.
    if (FNull || FNotNull) {
        AppendColumnConstraintName(ABuilder, FNotNullConstraintName);
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(FNull ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"));
        ABuilder.AppendConflictClause(FNotNullConflictClause);
    }
    if (FUnique) {
        AppendColumnConstraintName(ABuilder, FUniqueConstraintName);
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(QStringLiteral("UNIQUE"));
        ABuilder.AppendConflictClause(FUniqueConflictClause);
    }
    // The test is on the text of the value, so 0 and a Boolean false still give a DEFAULT, their
    // texts being 0 and false. An empty string as the default must be given as its SQL literal,
    // two single quotes, since an empty value means that there is none.
    if (FDefaultValue.isValid() && !FDefaultValue.isNull() && !FDefaultValue.toString().isEmpty()) {
        AppendColumnConstraintName(ABuilder, FDefaultConstraintName);
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(QStringLiteral("DEFAULT"));
        ABuilder.Append(QStringLiteral(" "));
        // Goes by the type of the variant, not its text: only a real Boolean takes this branch,
        // while a string that reads true goes through FormatDefaultValue.
        if (FDefaultValue.typeId() == QMetaType::Bool) {
            ABuilder.AppendKeyword(FDefaultValue.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        } else {
            ABuilder.Append(FormatDefaultValue(FDefaultValue.toString()));
        }
    }
    if (!FCollateValue.isEmpty()) {
        AppendColumnConstraintName(ABuilder, FCollateConstraintName);
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(QStringLiteral("COLLATE "));
        ABuilder.Append(FCollateValue);
    }
    // The expression is stored without its outer parentheses, as they are added here: a + b with
    // the storage STORED gives GENERATED ALWAYS AS (a + b) STORED.
    if (!FGeneratedExpr.isEmpty()) {
        AppendColumnConstraintName(ABuilder, FGeneratedConstraintName);
        ABuilder.AppendKeyword(QStringLiteral(" GENERATED ALWAYS AS ("));
        ABuilder.Append(FGeneratedExpr);
        ABuilder.AppendKeyword(QStringLiteral(")"));
        if (!FGeneratedStorage.isEmpty()) {
            ABuilder.Append(QStringLiteral(" "));
            ABuilder.AppendKeyword(FGeneratedStorage);
        }
    }
    for (const auto &foreignKey : FForeignKeys) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendText(*foreignKey);
    }
    for (const auto &check : FCheckConstraints) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendText(*check);
    }
    // Must stay the last part of the column. Any constraint printed after it would take this name
    // as its own.
    AppendColumnConstraintName(ABuilder, FDanglingConstraintName);
}

// ---------------------------------------------------------------------------
// Statements

void TCreateTableStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("CREATE "));
    AppendTempWord(ABuilder, FTemp, FTemporary);
    ABuilder.AppendKeyword(QStringLiteral("TABLE "));
    if (FIfNotExists) {
        ABuilder.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    }
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FTableName);
    // A table made from a query has no column list in SQLite, so the method ends here and ignores
    // columns, constraints and the STRICT and WITHOUT ROWID options even when they are set.
    if (FAsSelectStmt) {
        ABuilder.AppendKeyword(QStringLiteral(" AS "));
        ABuilder.AppendText(*FAsSelectStmt);
        return;
    }
    ABuilder.Append(QStringLiteral("("));
    // Starts a table element on its own indented line, after a comma unless it is the first. The
    // constraints below always pass false, because they count on a column having been printed
    // before them.
    auto nextElement = [&ABuilder](bool AFirst) {
        if (!AFirst) {
            ABuilder.Append(QStringLiteral(", "));
        }
        ABuilder.NewLine();
        ABuilder.AppendIndent();
    };
    // A single column stays on the line of the table name. Table constraints after it still begin
    // lines of their own.
    if (FColumnDefs.size() == 1) {
        ABuilder.AppendText(*FColumnDefs.front());
    } else {
        for (size_t i = 0; i < FColumnDefs.size(); ++i) {
            nextElement(i == 0);
            ABuilder.AppendText(*FColumnDefs[i]);
        }
    }
    if (!FPrimaryKeyColumns.empty()) {
        nextElement(false);
        AppendConstraintNamePart(ABuilder, FPrimaryKeyConstraintName);
        ABuilder.AppendKeyword(QStringLiteral("PRIMARY KEY"));
        ABuilder.Append(QStringLiteral("("));
        AppendSeparated(ABuilder, FPrimaryKeyColumns, QStringLiteral(", "));
        // In the table form SQLite takes AUTOINCREMENT inside the parentheses, after the last
        // column, and not behind them as in a column's constraint: PRIMARY KEY(id AUTOINCREMENT).
        if (FPrimaryKeyAutoincrement) {
            ABuilder.AppendKeyword(QStringLiteral(" AUTOINCREMENT"));
        }
        ABuilder.Append(QStringLiteral(")"));
        ABuilder.AppendConflictClause(FPrimaryKeyConflictClause);
    }
    for (const auto &foreignKey : FForeignKeys) {
        nextElement(false);
        ABuilder.AppendText(*foreignKey);
    }
    for (const auto &check : FCheckConstraints) {
        nextElement(false);
        ABuilder.AppendText(*check);
    }
    for (const auto &unique : FUniqueConstraints) {
        nextElement(false);
        ABuilder.AppendText(*unique);
    }
    // These names come after all real constraints, each as an element of its own, so that none
    // stands directly before a constraint it could name.
    for (const QString &name : FDanglingConstraintNames) {
        nextElement(false);
        ABuilder.AppendKeyword(QStringLiteral("CONSTRAINT "));
        ABuilder.AppendIdentifier(name);
    }
    ABuilder.Append(QStringLiteral(")"));
    if (FStrict) {
        ABuilder.AppendKeyword(QStringLiteral(" STRICT"));
    }
    // Table options are separated by commas, so one is needed only when STRICT came first: STRICT,
    // WITHOUT ROWID.
    if (FWithoutRowid) {
        if (FStrict) {
            ABuilder.AppendKeyword(QStringLiteral(","));
        }
        ABuilder.AppendKeyword(QStringLiteral(" WITHOUT ROWID"));
    }
}

// The flags are tested in a fixed order and the first one set decides the form; later flags are
// then ignored. A caller that reuses an object for another form has to clear the earlier flag.
void TAlterTableStmt::GetText(TSQLBuilder &ABuilder) const
{
    // COLUMN is an optional word in these forms. The flag only keeps or adds the word and does not
    // change what the statement does.
    auto columnWord = [this, &ABuilder]() {
        if (FUseColumn) {
            ABuilder.AppendKeyword(QStringLiteral("COLUMN "));
        }
    };
    ABuilder.AppendKeyword(QStringLiteral("ALTER TABLE "));
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FTableName);
    if (FIsRename) {
        // One flag covers both renames, and the new table name tells them apart. To rename a
        // column it must be empty, or the column names are ignored.
        if (!FNewTableName.isEmpty()) {
            ABuilder.AppendKeyword(QStringLiteral(" RENAME TO "));
            ABuilder.AppendIdentifier(FNewTableName);
        } else {
            ABuilder.AppendKeyword(QStringLiteral(" RENAME "));
            columnWord();
            ABuilder.AppendIdentifier(FOldColumnName);
            ABuilder.AppendKeyword(QStringLiteral(" TO "));
            ABuilder.AppendIdentifier(FNewColumnName);
        }
    } else if (FIsAddColumn) {
        if (FColumnDef) {
            ABuilder.AppendKeyword(QStringLiteral(" ADD "));
            columnWord();
            ABuilder.AppendText(*FColumnDef);
        }
    } else if (FIsDropColumn) {
        ABuilder.AppendKeyword(QStringLiteral(" DROP "));
        columnWord();
        ABuilder.Append(FColumnName);
    } else if (FIsAddConstraint) {
        ABuilder.AppendKeyword(QStringLiteral(" ADD "));
        if (FAddCheckConstraint) {
            ABuilder.AppendText(*FAddCheckConstraint);
        }
    } else if (FIsDropConstraint) {
        ABuilder.AppendKeyword(QStringLiteral(" DROP CONSTRAINT "));
        ABuilder.AppendIdentifier(FConstraintName);
    } else if (FIsSetNotNull || FIsDropNotNull) {
        ABuilder.AppendKeyword(QStringLiteral(" ALTER "));
        columnWord();
        ABuilder.AppendIdentifier(FColumnName);
        if (FIsSetNotNull) {
            ABuilder.AppendKeyword(QStringLiteral(" SET NOT NULL"));
            ABuilder.AppendConflictClause(FNotNullConflictClause);
        } else {
            ABuilder.AppendKeyword(QStringLiteral(" DROP NOT NULL"));
        }
    }
}

// The flag decides only whether ON starts a new line. The breaks between columns and before WHERE
// depend on the contents, which is why GetText asks for the multi-line form whenever there are
// several columns or a condition.
void TCreateIndexStmt::PrintIndex(TSQLBuilder &ABuilder, bool AMultiLine) const
{
    ABuilder.AppendKeyword(QStringLiteral("CREATE "));
    if (FUnique) {
        ABuilder.AppendKeyword(QStringLiteral("UNIQUE "));
    }
    ABuilder.AppendKeyword(QStringLiteral("INDEX "));
    if (FIfNotExists) {
        ABuilder.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    }
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FIndexName);
    if (AMultiLine) {
        ABuilder.NewLine();
    } else {
        ABuilder.Append(QStringLiteral(" "));
    }
    ABuilder.AppendKeyword(QStringLiteral("ON "));
    ABuilder.AppendIdentifier(FTableName);
    ABuilder.Append(QStringLiteral("("));
    // One column stays inside the parentheses on the same line; from two on, each gets an indented
    // line.
    if (FColumns.size() == 1) {
        ABuilder.AppendText(*FColumns.front());
    } else if (!FColumns.empty()) {
        for (size_t i = 0; i < FColumns.size(); ++i) {
            if (i > 0) {
                ABuilder.Append(QStringLiteral(", "));
            }
            ABuilder.NewLine();
            ABuilder.AppendIndent();
            ABuilder.AppendText(*FColumns[i]);
        }
    }
    ABuilder.Append(QStringLiteral(")"));
    if (!ABuilder.IsBlank(FWhere.get())) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("WHERE"));
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendAtColumn(*FWhere);
    }
}

// Several columns or a condition settle the layout at once. Otherwise the statement is printed on
// one line into a scratch builder and measured: a length equal to SingleLineWidth still fits, one
// more breaks the line before ON. The real builder is written to only once, after the choice is
// made.
void TCreateIndexStmt::GetText(TSQLBuilder &ABuilder) const
{
    bool multiLine = FColumns.size() > 1 || !ABuilder.IsBlank(FWhere.get());
    if (!multiLine) {
        TSQLBuilder oneLine = ABuilder.Scratch(0);
        PrintIndex(oneLine, false);
        multiLine = oneLine.Length() > SingleLineWidth;
    }
    PrintIndex(ABuilder, multiLine);
}

// Starts with an empty SELECT, so SelectStmt() gives an object to fill in right after
// construction.
TCreateViewStmt::TCreateViewStmt() : TSQLStmt(TSQLCommand::scCreateView), FSelectStmt(std::make_unique<TSelectStmt>())
{
}

// Takes ownership of the query. Clearing the text keeps the two forms exclusive, so an old text
// cannot come back when the object is later taken out with TakeSelectStmt.
void TCreateViewStmt::SetSelectStmt(std::unique_ptr<TSQLStmt> AValue)
{
    FSelectStmt = std::move(AValue);
    FSelectSQL.clear();
}

// The object has to go, because GetText prefers it and would otherwise keep printing the old query
// instead of this text.
void TCreateViewStmt::SetSelectSQL(const QString &AValue)
{
    FSelectStmt.reset();
    FSelectSQL = AValue;
}

void TCreateViewStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("CREATE "));
    AppendTempWord(ABuilder, FTemp, FTemporary);
    ABuilder.AppendKeyword(QStringLiteral("VIEW "));
    if (FIfNotExists) {
        ABuilder.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    }
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FViewName);
    if (!FColumns.isEmpty()) {
        ABuilder.Append(QStringLiteral("("));
        ABuilder.AppendNameLines(FColumns);
        ABuilder.Append(QStringLiteral(")"));
    }
    ABuilder.NewLine();
    ABuilder.AppendKeyword(QStringLiteral("AS"));
    ABuilder.NewLine();
    if (FSelectStmt) {
        ABuilder.AppendText(*FSelectStmt);
    } else {
        ABuilder.Append(FSelectSQL);
        ABuilder.NewLine();
        ABuilder.AppendIndent();
    }
}

// The empty expression stands for no condition: GetText tests it with IsBlank and leaves WHEN out
// until it has content.
TCreateTriggerStmt::TCreateTriggerStmt()
    : TSQLStmt(TSQLCommand::scCreateTrigger), FWhenExpression(std::make_unique<TExpr>())
{
}

QString TCreateTriggerStmt::TriggerBody() const
{
    return TriggerBody(CurrentSQLFormatSettings());
}

// The raw text gets a single CR LF at its end, whatever its own line ends are, so an empty body
// gives just that line end. The settings matter only for parsed statements; raw text is returned
// unformatted.
QString TCreateTriggerStmt::TriggerBody(const TSQLFormatSettings &ASettings) const
{
    if (FStatements.IsEmpty()) {
        return FTriggerBody + QStringLiteral("\r\n");
    }
    return FStatements.Text(ASettings);
}

// Both forms are emptied first, so exactly one can be filled afterwards. The parser is a callable
// that may be unset, and the text then stays raw. So does a text that parses to no statement, such
// as one of comments only, which would otherwise be lost.
void TCreateTriggerStmt::SetTriggerBody(const QString &AText)
{
    FStatements.Clear();
    FTriggerBody.clear();
    QString error;
    const TModelSQLParser parser = ModelSQLParser();
    if (parser && parser(AText, FStatements, error) && !FStatements.IsEmpty()) {
        return;
    }
    // A parser that fails part way may have added statements already. They must go, as any
    // statement in the list hides the raw text.
    FStatements.Clear();
    FTriggerBody = AText;
}

void TCreateTriggerStmt::GetText(TSQLBuilder &ABuilder) const
{
    // A temporary trigger takes no schema on its name: a schema given for it
    // goes with the table.
    const bool temporary = FTemp || FTemporary;
    // For a temporary trigger with the schema main on its name and none on its table, main moves
    // to the table. A schema given for the table itself is kept and wins. Other triggers use the
    // table's schema unchanged.
    const QString &tableSchema = temporary && FTableDatabaseName.isEmpty() ? FDatabaseName : FTableDatabaseName;
    ABuilder.AppendKeyword(QStringLiteral("CREATE "));
    AppendTempWord(ABuilder, FTemp, FTemporary);
    ABuilder.AppendKeyword(QStringLiteral("TRIGGER "));
    if (FIfNotExists) {
        ABuilder.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    }
    if (!temporary) {
        ABuilder.AppendQualifier(FDatabaseName);
    }
    ABuilder.AppendIdentifier(FTriggerName);
    ABuilder.Append(QStringLiteral(" "));
    if (!FWhenClause.isEmpty()) {
        ABuilder.AppendKeyword(FWhenClause);
        ABuilder.Append(QStringLiteral(" "));
    }
    ABuilder.AppendKeyword(FDatabaseEvent);
    // The column list belongs to this event alone and is ignored for others. The comparison
    // ignores case and folds runs of blanks, so a parsed "update   of" still matches.
    if (FDatabaseEvent.simplified().compare(QLatin1String("UPDATE OF"), Qt::CaseInsensitive) == 0) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendNameList(FColumns);
    }
    ABuilder.AppendKeyword(QStringLiteral(" ON "));
    ABuilder.AppendQualifier(tableSchema);
    ABuilder.AppendIdentifier(FTableName);
    if (!FTriggerAction.isEmpty()) {
        ABuilder.Append(QStringLiteral(" "));
        ABuilder.AppendKeyword(FTriggerAction);
    }
    if (!ABuilder.IsBlank(FWhenExpression.get())) {
        ABuilder.AppendKeyword(QStringLiteral(" WHEN "));
        ABuilder.AppendAtColumn(*FWhenExpression);
    }
    ABuilder.NewLine();
    ABuilder.AppendKeyword(QStringLiteral("BEGIN"));
    ABuilder.NewLine();
    // Indents the body by one step of the settings. The block has to be closed by EndBlock before
    // END is written, or END would be printed as part of the body.
    ABuilder.BeginBlock(ABuilder.Settings().IndentWidth, true);
    // A raw body is printed as it is, without added semicolons, so it must bring its own. For
    // parsed statements the semicolon is added after each one, the last included, because SQLite
    // requires it before END.
    if (FStatements.IsEmpty()) {
        ABuilder.AppendLines(FTriggerBody);
    } else {
        for (int i = 0; i < FStatements.Count(); ++i) {
            if (i > 0) {
                ABuilder.NewLine();
            }
            ABuilder.AppendText(*FStatements[i]);
            ABuilder.Append(QStringLiteral(";"));
        }
    }
    ABuilder.EndBlock();
    ABuilder.NewLine();
    ABuilder.AppendKeyword(QStringLiteral("END"));
}

// The arguments are written as raw text, since their meaning is up to the module and not to SQL.
// Quoting them as identifiers would change what the module receives.
void TCreateVirtualTableStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("CREATE VIRTUAL TABLE "));
    if (FIfNotExists) {
        ABuilder.AppendKeyword(QStringLiteral("IF NOT EXISTS "));
    }
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FTableName);
    ABuilder.AppendKeyword(QStringLiteral(" USING "));
    ABuilder.AppendIdentifier(FModuleName);
    // Without arguments the parentheses are left out as well, and the statement ends at the module
    // name.
    if (FArguments.isEmpty()) {
        return;
    }
    ABuilder.Append(QStringLiteral("("));
    // One argument stays on the line; several take an indented line each, with the closing
    // parenthesis right after the last.
    if (FArguments.size() == 1) {
        ABuilder.Append(FArguments.front());
    } else {
        ABuilder.NewLine();
        for (qsizetype i = 0; i < FArguments.size(); ++i) {
            if (i > 0) {
                ABuilder.Append(QStringLiteral(", "));
                ABuilder.NewLine();
            }
            ABuilder.AppendIndent();
            ABuilder.Append(FArguments[i]);
        }
    }
    ABuilder.Append(QStringLiteral(")"));
}

// Shared by all DROP statements: the subclass supplies the opening words through its constructor
// and the name through ObjectName(). The words end in a blank, as in "DROP TABLE ", so the next
// part follows directly. Only the pointer to them is stored, so it must point to text that
// outlives the object, as a string literal does.
void TDropStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QLatin1String(FKeyword));
    if (FIfExists) {
        ABuilder.AppendKeyword(QStringLiteral("IF EXISTS "));
    }
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(ObjectName());
}
