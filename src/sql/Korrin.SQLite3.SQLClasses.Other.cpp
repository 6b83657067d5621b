// SPDX-License-Identifier: GPL-3.0-or-later
// Printing of the transaction, attachment and maintenance statements. Keys of
// ATTACH and of the key pragmas are printed only into SQL that is executed.
#include "sql/Korrin.SQLite3.SQLClasses.Other.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

namespace {

const QString Blank = QStringLiteral(" ");

// True for text that can stand in SQL as an integer without quotes. A decimal must survive the
// round trip through a 64-bit number unchanged: -2000 does, while 007 and +5 parse but come back
// as 7 and 5 and are refused.
bool IsWholeInt64(const QString &AValue)
{
    bool ok = false;
    const qlonglong number = AValue.toLongLong(&ok, 10);
    if (ok) {
        return QString::number(number) == AValue;
    }
    // The decimal parse stops at the x, so hexadecimal gets its own test. It is read as unsigned,
    // which lets all 16 digits through, as in 0xFFFFFFFFFFFFFFFF.
    if (AValue.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        AValue.mid(2).toULongLong(&ok, 16);
        return ok;
    }
    return false;
}

// Puts the blank before the name, so the caller must have ended its keyword without one; an empty
// name adds nothing.
void AppendTransactionName(TSQLBuilder &ABuilder, const QString &AName)
{
    if (!AName.isEmpty()) {
        ABuilder.Append(Blank);
        ABuilder.AppendIdentifier(AName);
    }
}

// The schema of ATTACH or DETACH: a name, or an expression's printed text.
void AppendSchema(TSQLBuilder &ABuilder, const QString &ASchema, bool AExpression)
{
    // An expression is already SQL, and treating it as an identifier could quote it into a name.
    if (AExpression) {
        ABuilder.Append(ASchema);
    } else {
        ABuilder.AppendIdentifier(ASchema);
    }
}

} // namespace

bool SqlSecrets::IsKeyPragma(const QString &APragmaName)
{
    QString schema;
    QString name;
    SplitObjectName(APragmaName.trimmed(), schema, name);
    for (const char *keyPragma : {"key", "rekey", "hexkey", "hexrekey", "textkey", "textrekey"}) {
        if (name.compare(QLatin1String(keyPragma), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void TBeginStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("BEGIN"));
    if (!FTransactionKind.isEmpty()) {
        ABuilder.AppendKeyword(Blank);
        ABuilder.AppendKeyword(FTransactionKind);
    }
    // The name is printed only behind TRANSACTION, as in BEGIN IMMEDIATE TRANSACTION t; without
    // FFullForm it is dropped.
    if (FFullForm) {
        ABuilder.AppendKeyword(QStringLiteral(" TRANSACTION"));
        AppendTransactionName(ABuilder, FTransactionName);
    }
}

void TCommitStmt::GetText(TSQLBuilder &ABuilder) const
{
    // END and COMMIT share this class, and FSQLCommand keeps the word apart so that the statement
    // prints with its own keyword.
    ABuilder.AppendKeyword(FSQLCommand == TSQLCommand::scEnd ? QStringLiteral("END") : QStringLiteral("COMMIT"));
    if (FFullForm) {
        ABuilder.AppendKeyword(QStringLiteral(" TRANSACTION"));
        AppendTransactionName(ABuilder, FTransactionName);
    }
}

void TRollbackStmt::GetText(TSQLBuilder &ABuilder) const
{
    // Here each part brings the blank after it, unlike in BEGIN and COMMIT, so the optional parts
    // join in any combination, such as ROLLBACK TRANSACTION TO SAVEPOINT s.
    ABuilder.AppendKeyword(QStringLiteral("ROLLBACK "));
    if (FFullForm) {
        ABuilder.AppendKeyword(QStringLiteral("TRANSACTION "));
        if (!FTransactionName.isEmpty()) {
            ABuilder.AppendIdentifier(FTransactionName);
            ABuilder.Append(Blank);
        }
    }
    if (!FSavepointName.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral("TO "));
        if (FFullSavepoint) {
            ABuilder.AppendKeyword(QStringLiteral("SAVEPOINT "));
        }
        ABuilder.AppendIdentifier(FSavepointName);
    }
}

void TSavepointStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("SAVEPOINT "));
    ABuilder.AppendIdentifier(FSavepointName);
}

void TReleaseStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("RELEASE "));
    if (FFullForm) {
        ABuilder.AppendKeyword(QStringLiteral("SAVEPOINT "));
    }
    ABuilder.AppendIdentifier(FSavepointName);
}

void TAttachStmt::SetEncryptionKey(const QString &AText)
{
    // 'it''s' is the key it's: a doubled quote kept doubled would give every
    // connection that reuses the key a different key.
    FKeyGiven = true;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (AText.size() >= 2 && AText.startsWith(u'\'') && AText.endsWith(u'\'')) {
        FEncryptionKey = AText.mid(1, AText.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")).toUtf8();
        return;
    }
    // Other forms, such as x'0102', which begins with x and not with a quote, are left to
    // LiteralToBytes.
    FEncryptionKey = LiteralToBytes(AText);
}

QString TAttachStmt::ExecutableText() const
{
    // The flag is set on a local copy of the current settings, so only this one text carries the
    // key.
    TSQLFormatSettings settings = CurrentSQLFormatSettings();
    settings.IncludeSecrets = true;
    return Text(settings);
}

void TAttachStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("ATTACH "));
    if (FFullForm) {
        ABuilder.AppendKeyword(QStringLiteral("DATABASE "));
    }
    // The file name is appended as SQL text without quoting, so it can be an expression that
    // itself holds a secret; hence the masking.
    ABuilder.Append(ABuilder.Settings().IncludeSecrets ? FFileName : SqlSecrets::RedactSecrets(FFileName));
    ABuilder.AppendKeyword(QStringLiteral(" AS "));
    AppendSchema(ABuilder, FDatabaseName, FDatabaseExpr);
    // The first form that is set wins: key bytes, the explicit empty key, a parameter, then an
    // expression. Key bytes are printed from what SetEncryptionKey stored, not from the spelling
    // it was given.
    if (!FEncryptionKey.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" KEY "));
        ABuilder.Append(ABuilder.Settings().IncludeSecrets ? BytesToSQLLiteral(FEncryptionKey) : RedactedKey);
    } else if (FKeyGiven) {
        // The empty key is no secret, and leaving it out would attach with the main database's key.
        ABuilder.AppendKeyword(QStringLiteral(" KEY "));
        ABuilder.Append(QStringLiteral("''"));
    } else if (!FKeyParameter.isEmpty()) {
        // A parameter only names where the key will be bound, so it is printed even when secrets
        // are masked.
        ABuilder.AppendKeyword(QStringLiteral(" KEY "));
        ABuilder.Append(FKeyParameter);
    } else if (!FKeyExpression.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" KEY "));
        // An expression may contain the key as a literal, so it is masked whole.
        ABuilder.Append(ABuilder.Settings().IncludeSecrets ? FKeyExpression : RedactedKey);
    }
}

void TDetachStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("DETACH "));
    if (FFullForm) {
        ABuilder.AppendKeyword(QStringLiteral("DATABASE "));
    }
    AppendSchema(ABuilder, FDatabaseName, FDatabaseExpr);
}

void TAnalyzeStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("ANALYZE"));
    if (!FDatabaseName.isEmpty()) {
        ABuilder.Append(Blank);
        ABuilder.AppendIdentifier(FDatabaseName);
        // A table is printed only behind a database name, so a name standing alone, as in ANALYZE
        // t, has to be in FDatabaseName.
        if (!FTableName.isEmpty()) {
            ABuilder.Append(QStringLiteral("."));
            ABuilder.AppendIdentifier(FTableName);
        }
    }
}

void TVacuumStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("VACUUM"));
    if (!FSchemaName.isEmpty()) {
        ABuilder.Append(Blank);
        ABuilder.AppendIdentifier(FSchemaName);
    }
    if (!FFileName.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" INTO "));
        ABuilder.Append(ABuilder.Settings().IncludeSecrets ? FFileName : SqlSecrets::RedactSecrets(FFileName));
    }
}

void TReindexStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("REINDEX"));
    // EXPRESSIONS takes precedence over an object name; with neither, the bare REINDEX remains.
    if (FExpressions) {
        ABuilder.AppendKeyword(QStringLiteral(" EXPRESSIONS"));
    } else if (!FObjectName.isEmpty()) {
        ABuilder.Append(Blank);
        ABuilder.AppendQualifier(FDatabaseName);
        ABuilder.AppendIdentifier(FObjectName);
    }
}

QString TPragmaStmt::FormatPragmaValue(const QString &AValue)
{
    const QChar first = AValue.isEmpty() ? QChar() : AValue.front();
    // Quoting an already quoted value again would make its quotes part of the value.
    if (first == u'"' || first == u'\'' || first == u'`') {
        return AValue;
    }
    // A blob literal needs both the x and the quote; a word such as xyz goes on to the name test.
    // The length test guards the access to the second character.
    if (AValue.size() >= 2 && (first == u'x' || first == u'X') && AValue[1] == u'\'') {
        return AValue;
    }
    if (IsWholeInt64(AValue) || IsValidSQLName(AValue)) {
        return AValue;
    }
    return Literals::QuoteTextLiteral(AValue);
}

void TPragmaStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("PRAGMA "));
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.Append(FPragmaName);
    if (FValue.isEmpty()) {
        return;
    }
    // The mask replaces the value before formatting, so it is printed as it stands and is never
    // quoted by FormatPragmaValue.
    const QString value = (!ABuilder.Settings().IncludeSecrets && SqlSecrets::IsKeyPragma(FPragmaName))
                              ? RedactedKey
                              : FormatPragmaValue(FValue);
    if (FUseParen) {
        ABuilder.Append(u'(' + value + u')');
    } else {
        ABuilder.Append(QStringLiteral(" = ") + value);
    }
}

void TExplainStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("EXPLAIN "));
    if (FQueryPlan) {
        ABuilder.AppendKeyword(QStringLiteral("QUERY PLAN "));
    }
    // The inner statement goes through the same builder, so its keys are masked or printed under
    // the same settings.
    if (FStatement) {
        ABuilder.AppendText(*FStatement);
    }
}
