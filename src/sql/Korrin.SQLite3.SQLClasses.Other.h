// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model's transaction, attachment and maintenance statements:
// BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE, ATTACH, DETACH, ANALYZE, VACUUM,
// REINDEX, PRAGMA and EXPLAIN. ATTACH and PRAGMA keep their keys out of every
// print that does not ask for secrets.
#pragma once

#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <QByteArray>
#include <QString>

// ---------------------------------------------------------------------------
// Transaction, attachment and maintenance statements

class TBeginStmt : public TSQLStmt {
public:
    TBeginStmt() : TSQLStmt(TSQLCommand::scBegin) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, TransactionKind)
    KORRIN_SQL_FIELD(bool, FullForm)
    // The name after TRANSACTION, which SQLite takes and ignores.
    KORRIN_SQL_FIELD(QString, TransactionName)
};

// COMMIT, or END when its command is scEnd.
class TCommitStmt : public TSQLStmt {
public:
    TCommitStmt() : TSQLStmt(TSQLCommand::scCommit) {}
    void SetSQLCommand(TSQLCommand AValue) { FSQLCommand = AValue; }
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, FullForm)
    KORRIN_SQL_FIELD(QString, TransactionName)
};

class TRollbackStmt : public TSQLStmt {
public:
    TRollbackStmt() : TSQLStmt(TSQLCommand::scRollback) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, FullForm)
    KORRIN_SQL_FIELD(QString, TransactionName)
    KORRIN_SQL_FIELD(QString, SavepointName)
    KORRIN_SQL_FIELD(bool, FullSavepoint)
};

class TSavepointStmt : public TSQLStmt {
public:
    TSavepointStmt() : TSQLStmt(TSQLCommand::scSavepoint) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, SavepointName)
};

class TReleaseStmt : public TSQLStmt {
public:
    TReleaseStmt() : TSQLStmt(TSQLCommand::scRelease) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, SavepointName)
    KORRIN_SQL_FIELD(bool, FullForm)
};

// ATTACH; its key is printed only when the settings include secrets.
class TAttachStmt : public TSQLStmt {
public:
    TAttachStmt() : TSQLStmt(TSQLCommand::scAttach) {}
    void GetText(TSQLBuilder &ABuilder) const override;
    // Stores the bytes of a key literal: x'..' as hexadecimal, a quoted text as its inner text.
    void SetEncryptionKey(const QString &AText);
    void SetEncryptionKey(const QByteArray &AValue)
    {
        FEncryptionKey = AValue;
        FKeyGiven = true;
    }
    const QByteArray &EncryptionKey() const { return FEncryptionKey; }
    // The statement as it is to be executed, key included.
    QString ExecutableText() const;

    KORRIN_SQL_FIELD(QString, FileName)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    // The schema was written as an expression (AS ?, AS 'a' || 'b'); DatabaseName
    // holds its printed text.
    KORRIN_SQL_FIELD(bool, DatabaseExpr)
    KORRIN_SQL_FIELD(bool, FullForm)
    // A key bound at run time (`KEY ?`, `KEY :k`): printed as written, it holds no secret.
    KORRIN_SQL_FIELD(QString, KeyParameter)
    // A key written as another expression (`KEY k`, `KEY 'a' || 'b'`): it may
    // hold the secret, so it is printed only with secrets.
    KORRIN_SQL_FIELD(QString, KeyExpression)

protected:
    QByteArray FEncryptionKey;
    // A key literal was written, the empty one too: KEY '' attaches a file
    // without encryption, where no KEY takes the main database's key.
    bool FKeyGiven = false;
};

class TDetachStmt : public TSQLStmt {
public:
    TDetachStmt() : TSQLStmt(TSQLCommand::scDetach) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(bool, DatabaseExpr)
    KORRIN_SQL_FIELD(bool, FullForm)
};

class TAnalyzeStmt : public TSQLStmt {
public:
    TAnalyzeStmt() : TSQLStmt(TSQLCommand::scAnalyze) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
};

class TVacuumStmt : public TSQLStmt {
public:
    TVacuumStmt() : TSQLStmt(TSQLCommand::scVacuum) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, SchemaName)
    KORRIN_SQL_FIELD(QString, FileName)
};

class TReindexStmt : public TSQLStmt {
public:
    TReindexStmt() : TSQLStmt(TSQLCommand::scReindex) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, ObjectName)
    KORRIN_SQL_FIELD(bool, Expressions)
};

// PRAGMA; the value of a key pragma is printed only when the settings include secrets.
class TPragmaStmt : public TSQLStmt {
public:
    TPragmaStmt() : TSQLStmt(TSQLCommand::scPragma) {}
    void GetText(TSQLBuilder &ABuilder) const override;
    // The value as printed: kept as written, or made a string literal.
    static QString FormatPragmaValue(const QString &AValue);

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, PragmaName)
    KORRIN_SQL_FIELD(QString, Value)
    KORRIN_SQL_FIELD(bool, UseParen)
};

class TExplainStmt : public TSQLStmt {
public:
    TExplainStmt() : TSQLStmt(TSQLCommand::scExplain) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TSQLStmt, Statement)
    KORRIN_SQL_FIELD(bool, QueryPlan)
};
