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
#include <optional>

class QTimer;
class TBaseTableInfo;
class TBaseViewInfo;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLiteCheckConstraintInfo;
class TSQLiteIndexInfo;
class TSQLiteTableInfo;
class TSQLiteTriggerInfo;
class TSQLiteViewInfo;
class TSQLiteVirtualTableInfo;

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

// Asks the library about statements on a scratch copy of the schema of a
// database (its tables, views, indexes and triggers as the schema model last
// read them): whether one parses, or what preparing a design's statements
// says. Answers are cached per request until the schema changes. A request
// not answered yet is scheduled: it answers "" and the check runs once the
// delay passed without a new request, then OnChecked tells that messages may
// have changed. A negative delay checks at once. Owned by an editing context;
// main thread.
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
    // The library's message for each of the design's statements on the
    // scratch, AReplaced dropped first: the first statement (the object) is
    // run, so that the others (its indexes, triggers) are prepared against the
    // object as designed. "" for a statement that passes, for the others when
    // the first fails, and for all while not answered or without a connected
    // database. What only the user's connection may know (a function,
    // collation or module of an extension, an attached database the scratch
    // lacks) is not held against the design.
    QStringList Messages(TDLSQLiteMetadata *AMetadata, const TReplaced &AReplaced, const QStringList &AStatements);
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
        QStringList Statements;
        // Only a syntax error counts (an expression, a statement of one item).
        bool SyntaxOnly = true;
    };
    static QString Key(const TRequest &ARequest);
    QStringList Answer(TDLSQLiteMetadata *AMetadata, TRequest ARequest);
    // The scratch for the metadata's current reading; nil when it cannot be made.
    TDLSQLiteDatabase *Scratch(TDLSQLiteMetadata &AMetadata);
    QStringList Check(TDLSQLiteMetadata &AMetadata, const TRequest &ARequest);
    // The library's message on preparing ASQL ("" when it prepares); none when
    // the scratch cannot judge it (what it lacks, the user's connection has).
    std::optional<QString> PrepareMessage(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &AScratch,
                                          const QString &ASQL);
    // Whether the user's connection has the function, collation or module
    // (AKind, as the library names it); read once a scratch, when first asked.
    bool KnownToUser(TDLSQLiteMetadata &AMetadata, const QString &AKind, const QString &AName);
    void TimerFired();

    int FDelayMs;
    std::unique_ptr<QTimer> FTimer;
    QList<TRequest> FPending;
    QHash<QString, QStringList> FAnswers;
    QHash<QString, QStringList> FUserNames;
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
    // The designed table as its change leaves it (the same items in the same
    // order), whose statements the library is asked about; nil: the design.
    const TSQLiteTableInfo *Applied = nullptr;
};

// Empty without a connected database or for blank SQL; else the checker's answer.
QString SyntaxCheck(const TCheckScope &AScope, const QString &ASQL);
// Empty for a blank expression; else the syntax check of "SELECT " + the expression.
QString ExpressionSyntaxCheck(const TCheckScope &AScope, const QString &AExpression);

// The checks of a design that a table sheet shows. Without columns the
// design is not yet a statement to ask the library about: "No declared
// columns." is all it shows.
void CheckTable(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors, QStringList &AWarnings);
void CheckObjectNames(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors);
// The parts of a table, then its statements on the scratch: the CREATE TABLE
// and each index's and trigger's statement; what the library refuses is an
// error with its message, since applying it could only fail.
void CheckTableObjects(const TCheckScope &AScope, TSQLiteTableInfo &ATable, QStringList &AErrors,
                       QStringList &AWarnings);
// A CHECK's expression: blank, or one the library cannot read on its own.
void CheckCheckConstraint(const TCheckScope &AScope, const TSQLiteCheckConstraintInfo &ACheck, QStringList &AErrors);
// AStatement: also the syntax of the item's own statement, as a warning (the
// sheet of one index or trigger, whose table may not exist yet); the table's
// and view's checks ask the library about it with the rest of the design.
void CheckIndex(const TCheckScope &AScope, TSQLiteTableInfo *ATable, TSQLiteIndexInfo &AIndex, QStringList &AErrors,
                QStringList &AWarnings, bool AStatement = true);
// AOwner: a table, a view or anything else (no statement is checked then).
void CheckTrigger(const TCheckScope &AScope, QObject *AOwner, TSQLiteTriggerInfo &ATrigger, QStringList &AErrors,
                  QStringList &AWarnings, bool AStatement = true);
void CheckViewTriggers(const TCheckScope &AScope, TSQLiteViewInfo &AView, QStringList &AErrors, QStringList &AWarnings);
// The view's statement and its triggers' on the scratch: what the library
// refuses is an error, since applying it can only fail.
void CheckViewStatement(const TCheckScope &AScope, TSQLiteViewInfo &AView, QStringList &AErrors);
// The virtual table's statement, run on the scratch (the module reads its
// arguments then): what the library refuses is an error.
void CheckVirtualTableStatement(const TCheckScope &AScope, TSQLiteVirtualTableInfo &ATable, QStringList &AErrors);

} // namespace DesignChecks
