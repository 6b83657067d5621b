// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/CheckQueries.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "system/Korrin.System.Exceptions.h"

#include <QByteArray>

namespace {

// Runs SQL for the checks and sorts the failures it meets. The reading functions all end in
// ForEachStatementRow, which prepares the text, refuses it if it has a tail or would write, and
// then steps it row by row. ForEachRow wraps that and turns the columns into strings, and Rows and
// FirstColumn collect what ForEachRow hands them. Both refusals must come before the first step,
// since stepping is what runs the statement. The functions after the readers work on the errors:
// they look for a missing routine in the message or damage in the error code, and give the words
// for a reason.
bool IsBlankTail(const QByteArray &AText, qsizetype AFrom)
{
    for (qsizetype i = AFrom; i < AText.size(); ++i) {
        const char c = AText[i];
        if (c != ' ' && c != ';' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

namespace CheckQueries {

void ForEachStatementRow(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const TStatementReader &ARow,
                         QStringList *AColumns)
{
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    TStatementGuard stmt(driver);
    ADatabase.PrepareChecked(ASQL, stmt.Ref());
    // SQL that is empty or holds just a comment prepares to a null statement without an error. It
    // counts as no rows, and AColumns is left as it was.
    if (!stmt.Get()) {
        return;
    }
    // What the library took as the statement; anything after it but blanks is a tail.
    if (driver->sqlite3_sql) {
        const char *taken = driver->sqlite3_sql(stmt.Get());
        const QByteArray whole = ASQL.toUtf8();
        const qsizetype takenSize = taken ? qsizetype(qstrlen(taken)) : 0;
        // With "select 1; select 2" the library took "select 1;", 9 bytes, and the rest holds an
        // 's', so it is refused. "select 1; " passes. A comment after the statement counts as a
        // tail too.
        const qsizetype start = whole.indexOf(QByteArray(taken, takenSize));
        if (start < 0 || !IsBlankTail(whole, start + takenSize)) {
            throw ECustomException(QStringLiteral("The check's query holds more than one statement: ") + ASQL);
        }
    }
    if (ADatabase.StatementWrites(stmt.Get(), ASQL)) {
        throw ECustomException(QStringLiteral("The check's query would change the database: ") + ASQL);
    }
    const int columns = driver->sqlite3_column_count(stmt.Get());
    // Filled before the first step, so a caller gets the column names even when no row follows.
    if (AColumns) {
        AColumns->clear();
        for (int i = 0; i < columns; ++i) {
            AColumns->append(QString::fromUtf8(driver->sqlite3_column_name(stmt.Get(), i)));
        }
    }
    while (ADatabase.CheckResult(ADatabase.Step(stmt.Get()), ASQL) == SQLITE_ROW) {
        if (!ARow(stmt.Get())) {
            return;
        }
    }
}

void ForEachRow(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const TRowReader &ARow, QStringList *AColumns)
{
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    QStringList values;
    ForEachStatementRow(
        ADatabase, ASQL,
        [&](sqlite3_stmt *AStatement) {
            // One list serves all rows, so ARow must copy what it wants to keep: the next row
            // clears it.
            values.clear();
            const int columns = driver->sqlite3_column_count(AStatement);
            for (int i = 0; i < columns; ++i) {
                values.append(SQLiteStatement::ColumnText(driver, AStatement, i));
            }
            return ARow(values);
        },
        AColumns);
}

QList<QStringList> Rows(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    QList<QStringList> rows;
    ForEachRow(ADatabase, ASQL, [&rows](const QStringList &AValues) {
        rows.append(AValues);
        return true;
    });
    return rows;
}

QStringList FirstColumn(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    QStringList values;
    ForEachRow(ADatabase, ASQL, [&values](const QStringList &AValues) {
        values.append(AValues.value(0));
        return true;
    });
    return values;
}

QString MissingRoutine(const QString &AMessage)
{
    // The library's words: "no such function: f", "unknown function: f()",
    // "no such collation sequence: c", "no such module: m".
    static const char *const Prefixes[][2] = {{"no such function: ", "function "},
                                              {"unknown function: ", "function "},
                                              {"no such collation sequence: ", "collation "},
                                              {"no such module: ", "module "}};
    for (const auto &prefix : Prefixes) {
        const qsizetype at = AMessage.indexOf(QLatin1String(prefix[0]));
        if (at < 0) {
            continue;
        }
        QString name = AMessage.mid(at + qstrlen(prefix[0]));
        // Without a line break indexOf gives -1, and left(-1) keeps the whole text.
        name = name.left(name.indexOf(u'\n')).trimmed();
        // "unknown function: f()" thus becomes "function f", the same answer as for "no such
        // function: f".
        if (name.endsWith(QLatin1String("()"))) {
            name.chop(2);
        }
        return QLatin1String(prefix[1]) + name;
    }
    return QString();
}

bool IsDamage(const std::exception &AError)
{
    const auto *custom = dynamic_cast<const ECustomException *>(&AError);
    if (!custom) {
        return false;
    }
    bool ok = false;
    // The low byte is the primary code, so an extended one counts too: 267 & 0xff is 11,
    // SQLITE_CORRUPT. An error without a numeric ErrorCode leaves ok false and is no damage.
    const int code = custom->GetParam(QStringLiteral("ErrorCode")).toInt(&ok) & 0xff;
    return ok && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
}

TUncheckedReason UncheckedReasonOf(const QString &AMessage)
{
    // A message can yield just these two reasons; urTooLarge and urNotComparable have to be set by
    // whoever decides them.
    return MissingRoutine(AMessage).isEmpty() ? TUncheckedReason::urUnreadable : TUncheckedReason::urMissingRoutine;
}

QString UncheckedReasonText(TUncheckedReason AReason)
{
    switch (AReason) {
    case TUncheckedReason::urTooLarge:
        return QStringLiteral("too large for one pass");
    case TUncheckedReason::urMissingRoutine:
        return QStringLiteral("need a function or collation not loaded");
    case TUncheckedReason::urNotComparable:
        return QStringLiteral("cannot be compared");
    // Both share the text after the switch. With no default label, a compiler can warn when a new
    // reason is left out here.
    case TUncheckedReason::urUnreadable:
    case TUncheckedReason::urNone:
        break;
    }
    return QStringLiteral("could not be read");
}

} // namespace CheckQueries
