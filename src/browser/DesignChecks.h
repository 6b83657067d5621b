// SPDX-License-Identifier: GPL-3.0-or-later
// The checks the table and view designers run while the user types: the
// structure of a design (columns, names, STRICT types, indexes, triggers)
// and the syntax of the statements it makes. Syntax is asked of the library
// on a scratch in-memory connection that holds the same schema, never on the
// user's connection, and only prepared; the answers come after a short pause
// in typing. Used by the designers' editing contexts. Main thread.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class TBaseTableInfo;
class TBaseViewInfo;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLiteIndexInfo;
class TSQLiteTableInfo;
class TSQLiteTriggerInfo;
class TSQLiteViewInfo;

namespace DesignChecks {

// The type names a STRICT table accepts, and their list as messages show it.
const QStringList &StrictTypeNames();
QString StrictTypeList();

// The object a checked statement replaces: the scratch drops it first, so
// that a design of an existing object is not refused for being there.
struct TReplaced {
    QString Type; // "table" or "view"; empty for none
    QString Schema;
    QString Name;
};

// Asks the library whether statements parse, on a scratch copy of the schema
// of a database (its tables, views, indexes and triggers as the schema model
// last read them). Answers are cached per statement until the schema changes.
// A statement not answered yet is scheduled: Message gives "" for it and the
// check runs once the delay passed without a new request, then OnChecked
// tells that messages may have changed. A negative delay checks at once.
// Owned by an editing context; main thread.
//
// States: idle (nothing pending) --Message of an unknown statement--> pending
// (the timer restarts on every such call) --timer or Flush--> idle.
class TSyntaxChecker {
public:
    static constexpr int DefaultDelayMs = 300;

    explicit TSyntaxChecker(int ADelayMs = DefaultDelayMs);
    ~TSyntaxChecker();
    TSyntaxChecker(const TSyntaxChecker &) = delete;
    TSyntaxChecker &operator=(const TSyntaxChecker &) = delete;

    int Delay() const { return FDelayMs; }
    void SetDelay(int AMilliseconds) { FDelayMs = AMilliseconds; }
    // The syntax error of ASQL prepared on the scratch of AMetadata's database
    // (AReplaced dropped first); empty when it parses, is not answered yet, or
    // there is no connected database.
    QString Message(TDLSQLiteMetadata *AMetadata, const TReplaced &AReplaced, const QString &ASQL);
    bool Pending() const { return !FPending.isEmpty(); }
    // Runs the scheduled checks now.
    void Flush();
    // How many scratch copies were built (one per schema reading).
    int ScratchBuilds() const { return FScratchBuilds; }

    std::function<void()> OnChecked;

private:
    struct TRequest {
        QPointer<TDLSQLiteMetadata> Metadata;
        TReplaced Replaced;
        QString SQL;
    };
    static QString Key(const TReplaced &AReplaced, const QString &ASQL);
    // The scratch for the metadata's current reading; nil when it cannot be made.
    TDLSQLiteDatabase *Scratch(TDLSQLiteMetadata &AMetadata);
    QString Check(TDLSQLiteMetadata &AMetadata, const TReplaced &AReplaced, const QString &ASQL);
    void TimerFired();

    int FDelayMs;
    std::unique_ptr<QTimer> FTimer;
    QList<TRequest> FPending;
    QHash<QString, QString> FAnswers;
    std::unique_ptr<TDLSQLiteDatabase> FScratch;
    QPointer<TDLSQLiteMetadata> FScratchMetadata;
    QPointer<TDLSQLiteDatabase> FScratchSource;
    quint64 FScratchReading = 0;
    int FScratchBuilds = 0;
};

// What a check needs: the schema model of the designed object's database (nil
// when none is known) and the checker of its context.
struct TCheckScope {
    TDLSQLiteMetadata *Metadata = nullptr;
    TSyntaxChecker *Checker = nullptr;
    TReplaced Replaced;
};

// Empty without a connected database or for blank SQL; else the checker's answer.
QString SyntaxCheck(const TCheckScope &AScope, const QString &ASQL);
// Empty for a blank expression; else the syntax check of "SELECT " + the expression.
QString ExpressionSyntaxCheck(const TCheckScope &AScope, const QString &AExpression);

void CheckTable(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors, QStringList &AWarnings);
void CheckObjectNames(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors);
void CheckTableObjects(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors,
                       QStringList &AWarnings);
void CheckIndex(const TCheckScope &AScope, TSQLiteTableInfo *ATable, TSQLiteIndexInfo &AIndex, QStringList &AErrors,
                QStringList &AWarnings);
// AOwner: a table, a view or anything else (no statement is checked then).
void CheckTrigger(const TCheckScope &AScope, QObject *AOwner, TSQLiteTriggerInfo &ATrigger, QStringList &AErrors,
                  QStringList &AWarnings);
void CheckViewTriggers(const TCheckScope &AScope, TSQLiteViewInfo &AView, QStringList &AErrors, QStringList &AWarnings);
// The view's own statement: a syntax error there is an error, since applying
// it can only fail.
void CheckViewStatement(const TCheckScope &AScope, TSQLiteViewInfo &AView, QStringList &AErrors);

} // namespace DesignChecks
