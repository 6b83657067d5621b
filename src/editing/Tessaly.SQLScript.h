// SPDX-License-Identifier: GPL-3.0-or-later
// The items an SQL tab cuts its script into: SQL statements, and extended lines
// starting with "." that set or reset the run's named parameters. Also the one
// rule by which a typed or written text becomes a parameter value. Used by the
// SQL tab model; main thread.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QString>
#include <QStringList>

class TParam;
class TParams;

// A malformed extended line.
class ESQLUserError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ESQLUserError"; }
};

namespace SQLScript {

// The script's items in order, untrimmed. A line whose first non-blank
// character is a "." that the tokenizer sees as a token of its own is an
// extended line; a "." inside a string or comment running over several lines
// belongs to it, so commented-out lines never run.
QStringList SplitScript(const QString &AScript);
// False when the item's first letter, "*", "-", "/", "_" or "." is a ".".
bool IsSQLStatement(const QString &AItem);
// False when the SQL item cannot return rows whatever the schema: its first word
// (past blanks and comments) starts a statement that never does, or it is a data
// change without the word RETURNING. True leaves the answer to the connection.
bool MayReturnRows(const QString &AItem);

// The items a run executes, in order: the script's items trimmed, blank ones
// dropped; RowCandidates indexes the SQL items that may return rows. Pure: any
// thread, so a long script is cut beside the event loop.
struct TRunItems {
    QStringList Items;
    QList<qsizetype> RowCandidates;
};
TRunItems RunItems(const QString &AScript);
// ".RESET PARAMS" empties AParams; ".SET PARAM :name = value" sets one; both
// may end with ";". A number binds as an integer when its text is one ("5")
// and as a real otherwise ("5.0", "1e3"), read without the locale, with its
// sign. Raises ESQLUserError "Extended syntax error" for other shapes.
void ExecuteExtendedStatement(const QString &AItem, TParams &AParams);
// NULL, 'text' (inner doubled quotes kept), x'hex', text with a leading zero,
// a 64-bit integer, a number in the user's format, else the text.
void SetParamFromText(const QString &AText, TParam &AParam);

// Where a statement lies in its script: trimmed, in UTF-16 units; Start -1 for none.
struct TStatementSpan {
    int Start = -1;
    int Length = 0;
};
// The statement of AScript the user means with the cursor at APosition (0-based,
// UTF-16 units), a trigger's body being one statement: the one the cursor is in;
// on a line of blanks, the one above it (else the one below); beside a finished
// statement or in the blanks before one on its line, the one that follows (else
// the one before). None in a blank script.
TStatementSpan StatementSpanAt(const QString &AScript, int APosition);
// The text of StatementSpanAt; empty for none.
QString StatementAt(const QString &AScript, int APosition);

} // namespace SQLScript
