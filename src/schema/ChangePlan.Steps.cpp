// SPDX-License-Identifier: GPL-3.0-or-later
// The steps of a change plan, the texts a plan shows for them, and the names
// and stored texts the steps are written with.
#include "schema/ChangePlan.h"

#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

namespace {

// Indexes outside the token list give false, so callers may look several tokens ahead near the end
// of a text without checking the count first. A token marked FIsIdent does not match, however it
// is spelled.
bool IsWord(TTokenizer &ATokens, int AIndex, QLatin1String AWord)
{
    if (AIndex < 0 || AIndex >= ATokens.TokenCount()) {
        return false;
    }
    const TToken *token = ATokens.Tokens(AIndex);
    return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent &&
           token->FValue.compare(AWord, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Steps and plans

QString TChangeStep::Text() const
{
    // The kinds listed here hold something other than a plain statement in their fields, or are
    // better told in words, so each is shown as a remark. A comment step is the exception: its
    // text appears as given, without "-- " put in front.
    switch (Kind) {
    case TChangeStepKind::skComment:
        return SQL;
    case TChangeStepKind::skRefusal:
        return QStringLiteral("-- ") + SQL;
    case TChangeStepKind::skRestoreSetting:
        return QStringLiteral("-- ") + Setting + QStringLiteral(" back to its value before the change");
    case TChangeStepKind::skDependents:
        return QStringLiteral("-- every view and trigger must still compile");
    case TChangeStepKind::skSchemaVersion:
        return QStringLiteral("-- the schema version of ") + ChangePlan::QuoteName(Setting) +
               QStringLiteral(" one up, so that every connection reads the new texts");
    case TChangeStepKind::skSchemaReload:
        return QStringLiteral("-- ") + ChangePlan::QuoteName(Setting) +
               QStringLiteral(" read again: every text must parse");
    case TChangeStepKind::skReadSets:
        return QStringLiteral("-- what the rewritten views and triggers read and write must stay as it was");
    // A carry-over holds table names where other steps hold statements: SQL is the table read
    // from, CheckSQL the one written to, Setting the schema of both.
    case TChangeStepKind::skCarryOver:
        return QStringLiteral("-- the rows of %1 carried into %2: %3the columns both have, by name")
            .arg(ChangePlan::QualifiedName(Setting, SQL), ChangePlan::QualifiedName(Setting, CheckSQL),
                 KeepRowId ? QStringLiteral("the row id and ") : QString());
    default:
        return SQL + u';';
    }
}

// The consent fields are reset along with the steps, so that breaks accepted for one plan do not
// count for the next one built in the same object.
void TChangePlan::Clear()
{
    FSteps.clear();
    NameChanged = false;
    AcceptedBreaks.clear();
    BreaksToConfirm.clear();
    BreaksConfirmed = false;
    Changed = TChangedTable();
}

// The reference points into FSteps, so it is good only until the next step is appended, which may
// move the list's storage.
TChangeStep &TChangePlan::NewStep(TChangeStepKind AKind)
{
    FSteps.append(TChangeStep());
    FSteps.last().Kind = AKind;
    return FSteps.last();
}

// What ACheckSQL means depends on the kind: the bare name for a savepoint or release, the query
// that counts the expected rows for a copy.
void TChangePlan::Add(TChangeStepKind AKind, const QString &ASQL, const QString &ACheckSQL)
{
    TChangeStep &step = NewStep(AKind);
    step.SQL = ASQL;
    step.CheckSQL = ACheckSQL;
}

void TChangePlan::AddForeignKeysOff()
{
    Add(TChangeStepKind::skForeignKeysOff, QStringLiteral("PRAGMA foreign_keys = OFF"));
}

void TChangePlan::AddSetting(const QString &ASetting, const QString &AValue)
{
    TChangeStep &step = NewStep(TChangeStepKind::skSetting);
    step.SQL = QStringLiteral("PRAGMA ") + ASetting + QStringLiteral(" = ") + AValue;
    step.Setting = ASetting;
}

// Stores only the name. The value comes from what the run captured before its first step, so a
// setting that TSettingsScope does not capture is left alone.
void TChangePlan::AddRestoreSetting(const QString &ASetting)
{
    NewStep(TChangeStepKind::skRestoreSetting).Setting = ASetting;
}

// The name is also kept unquoted in CheckSQL, from where the run learns which savepoint to roll
// back to on failure.
void TChangePlan::AddSavepoint(const QString &AName)
{
    Add(TChangeStepKind::skSavepoint, QStringLiteral("SAVEPOINT ") + ChangePlan::QuoteName(AName), AName);
}

void TChangePlan::AddRelease(const QString &AName)
{
    Add(TChangeStepKind::skRelease, QStringLiteral("RELEASE ") + ChangePlan::QuoteName(AName), AName);
}

void TChangePlan::AddComment(const QString &AText)
{
    Add(TChangeStepKind::skComment, AText);
}

// No statement can be written yet, because the new number is one more than the version found when
// the step runs.
void TChangePlan::AddSchemaVersion(const QString &ASchema)
{
    NewStep(TChangeStepKind::skSchemaVersion).Setting = ASchema;
}

void TChangePlan::AddSchemaReload(const QString &ASchema)
{
    TChangeStep &step = NewStep(TChangeStepKind::skSchemaReload);
    step.Setting = ASchema;
    step.SQL = QStringLiteral("SELECT count(*) FROM ") + ChangePlan::SchemaTable(ASchema);
}

// The run compares these objects with a baseline taken before its first change, so the step
// belongs after the steps that rewrite their texts.
void TChangePlan::AddReadSets(const QList<TChangeObject> &AObjects)
{
    NewStep(TChangeStepKind::skReadSets).Objects = AObjects;
}

void TChangePlan::AddCarryOver(const QString &ASchema, const QString &AFromTable, const QString &AToTable,
                               bool AKeepRowId)
{
    TChangeStep &step = NewStep(TChangeStepKind::skCarryOver);
    step.Setting = ASchema;
    step.SQL = AFromTable;
    step.CheckSQL = AToTable;
    step.KeepRowId = AKeepRowId;
}

// Takes over the steps only. NameChanged, Changed and the accepted or confirmable breaks of APlan
// stay behind; a caller that needs them has to set them itself.
void TChangePlan::Append(const TChangePlan &APlan)
{
    FSteps.append(APlan.FSteps);
}

QStringList TChangePlan::Statements() const
{
    QStringList statements;
    for (const TChangeStep &step : FSteps) {
        statements << step.Text() + QStringLiteral("\r\n");
    }
    return statements;
}

QString TChangePlan::Text() const
{
    // Each statement already ends its own line, so the second line break leaves an empty line
    // between steps.
    return Statements().join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------------------
// Names and stored texts

QString ChangePlan::QuoteName(const QString &AName)
{
    // A quote inside the name is doubled: a"b becomes "a""b".
    return u'"' + QString(AName).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString ChangePlan::QualifiedName(const QString &ASchema, const QString &AName)
{
    return QuoteName(ASchema.isEmpty() ? QStringLiteral("main") : ASchema) + u'.' + QuoteName(AName);
}

// A full-text table takes commands as an insert into a hidden column that bears the table's own
// name, hence the name twice: INSERT INTO "main"."docs"("docs") VALUES('rebuild').
QString ChangePlan::IndexRebuildSQL(const QString &ASchema, const QString &ATable)
{
    return QStringLiteral("INSERT INTO %1(%2) VALUES('rebuild')")
        .arg(QualifiedName(ASchema, ATable), QuoteName(ATable));
}

QString ChangePlan::IndexCheckSQL(const QString &ASchema, const QString &ATable, const QString &AModule)
{
    // For fts5 the rank value 1 makes the check compare the index with an external content table
    // too, not just with itself.
    if (AModule.compare(QLatin1String("fts5"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("INSERT INTO %1(%2, rank) VALUES('integrity-check', 1)")
            .arg(QualifiedName(ASchema, ATable), QuoteName(ATable));
    }
    return QStringLiteral("INSERT INTO %1(%2) VALUES('integrity-check')")
        .arg(QualifiedName(ASchema, ATable), QuoteName(ATable));
}

QString ChangePlan::SchemaTable(const QString &ASchema)
{
    return ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0
               ? QStringLiteral("\"sqlite_temp_master\"")
               : QualifiedName(ASchema, QStringLiteral("sqlite_master"));
}

// The old text is part of the condition, so a row whose text has changed in the meantime is left
// alone. The update then succeeds with no row changed; it raises no error.
QString ChangePlan::SchemaRowUpdate(const QString &ASchema, const QString &AType, const QString &AName,
                                    const QString &AOldSQL, const QString &ANewSQL)
{
    return QStringLiteral("UPDATE %1 SET \"sql\" = %2 WHERE \"type\" = %3 AND \"name\" = %4 AND \"sql\" = %5")
        .arg(SchemaTable(ASchema), Literals::QuoteTextLiteral(ANewSQL), Literals::QuoteTextLiteral(AType),
             Literals::QuoteTextLiteral(AName), Literals::QuoteTextLiteral(AOldSQL));
}

// Edits the stored text at token positions instead of rebuilding it, so the rest of the statement
// stays as written. Gives an empty string for what is not a CREATE INDEX or CREATE TRIGGER. With
// the schema aux, CREATE INDEX i ON t(a) becomes CREATE INDEX "aux".i ON t(a).
QString ChangePlan::StoredCreateFor(const QString &AStoredSQL, const QString &ASchema, bool ATemporaryTrigger)
{
    TTokenizer tokens;
    tokens.SetText(AStoredSQL);
    const int count = tokens.TokenCount();
    if (count < 4 || !IsWord(tokens, 0, QLatin1String("CREATE"))) {
        return QString();
    }
    int keyword = -1;
    // At most one word, such as UNIQUE or TEMP, stands between CREATE and the keyword, so it is
    // token 1 or 2.
    for (int i = 1; i <= 2 && keyword < 0; ++i) {
        if (IsWord(tokens, i, QLatin1String("INDEX")) || IsWord(tokens, i, QLatin1String("TRIGGER"))) {
            keyword = i;
        }
    }
    if (keyword < 0) {
        return QString();
    }
    const bool temporary = IsWord(tokens, 1, QLatin1String("TEMP")) || IsWord(tokens, 1, QLatin1String("TEMPORARY"));
    int name = keyword + 1;
    if (IsWord(tokens, name, QLatin1String("IF")) && IsWord(tokens, name + 1, QLatin1String("NOT")) &&
        IsWord(tokens, name + 2, QLatin1String("EXISTS"))) {
        // In CREATE TRIGGER IF NOT EXISTS x the name moves from token 2 to token 5.
        name += 3;
    }
    // The test for a dot below reads the token after the name, so one must exist.
    if (name + 1 >= count) {
        return QString();
    }
    const bool qualified = tokens.Tokens(name + 1)->FTokenType == TTokenType::ttDot;
    QString text = AStoredSQL;
    if (ATemporaryTrigger) {
        // The library keeps a temporary trigger's text without TEMP; run as it
        // stands it would be made in the schema of its table.
        if (!temporary && !qualified) {
            const TToken *create = tokens.Tokens(0);
            // Token positions count from 1 and insert counts from 0: for CREATE at the start of
            // the text, 1 - 1 + 6 = 6, right behind the word. A qualified name gets no TEMP, since
            // SQLite refuses the two together.
            text.insert(create->FStartPos - 1 + create->FSize, QStringLiteral(" TEMP"));
        }
        return text;
    }
    if (!qualified) {
        text.insert(tokens.Tokens(name)->FStartPos - 1,
                    QuoteName(ASchema.isEmpty() ? QStringLiteral("main") : ASchema) + u'.');
    }
    return text;
}
