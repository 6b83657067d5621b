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
// ".RESET PARAMS" empties AParams; ".SET PARAM :name = value" sets one; both
// may end with ";". A number binds as an integer when its text is one ("5")
// and as a real otherwise ("5.0", "1e3"), read without the locale, with its
// sign. Raises ESQLUserError "Extended syntax error" for other shapes.
void ExecuteExtendedStatement(const QString &AItem, TParams &AParams);
// NULL, 'text' (inner doubled quotes kept), x'hex', text with a leading zero,
// a 64-bit integer, a number in the user's format, else the text.
void SetParamFromText(const QString &AText, TParam &AParam);

// The statement of AScript under the cursor at APosition (0-based, UTF-16 units),
// trimmed: the one the cursor is in, else the one just ended before it (between
// statements and after the last one), else the next; empty for a blank script.
QString StatementAt(const QString &AScript, int APosition);

} // namespace SQLScript
