// SPDX-License-Identifier: GPL-3.0-or-later
#include "SQLiteOracle.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

// Runs SQL on a scratch database through the driver's function pointers and hands back outcomes as
// text, errors included, so that tests can compare strings. The constructor opens the file that
// the other methods use, and Value builds on Rows. IsSyntaxRefusal sorts error messages by looking
// for known fragments, with case respected.
bool IsSyntaxRefusal(const QString &AMessage)
{
    for (const char *refusal :
         {"syntax error", "incomplete input", "unrecognized token", "unknown join type", "a NATURAL join may not have",
          "unknown table option", "within triggers", "cannot use RETURNING in a trigger"}) {
        if (AMessage.contains(QLatin1String(refusal))) {
            return true;
        }
    }
    return false;
}

SQLiteOracle::SQLiteOracle(TSQLite3Driver &ADriver) : FDriver(ADriver)
{
    const QByteArray path = FFolder.FilePath(QStringLiteral("oracle.db")).toUtf8();
    FDriver.sqlite3_open_v2(path.constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Exec(QStringLiteral("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;"));
}

SQLiteOracle::~SQLiteOracle()
{
    // The body runs before FFolder is destroyed, so the file is closed before its folder object
    // goes.
    FDriver.sqlite3_close(FDb);
}

QString SQLiteOracle::Exec(const QString &ASql)
{
    char *error = nullptr;
    if (FDriver.sqlite3_exec(FDb, ASql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK) {
        return QString();
    }
    const QString text = QString::fromUtf8(error != nullptr ? error : "error");
    // SQLite allocated the message, so its own free function must release it, after the text is
    // copied.
    FDriver.sqlite3_free(error);
    return text;
}

QStringList SQLiteOracle::Rows(const QString &ASql)
{
    sqlite3_stmt *stmt = nullptr;
    // The tail is not asked for, so only the first statement in ASql runs.
    if (FDriver.sqlite3_prepare_v2(FDb, ASql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        return {QStringLiteral("error: ") + QString::fromUtf8(FDriver.sqlite3_errmsg(FDb))};
    }
    QStringList rows;
    while (FDriver.sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < FDriver.sqlite3_column_count(stmt); ++i) {
            // The type is asked first because reading the text may convert the value, and a NULL
            // would otherwise look like an empty text.
            columns.append(
                FDriver.sqlite3_column_type(stmt, i) == SQLITE_NULL
                    ? QStringLiteral("<null>")
                    : QString::fromUtf8(reinterpret_cast<const char *>(FDriver.sqlite3_column_text(stmt, i))));
        }
        rows.append(columns.join(QLatin1Char('|')));
    }
    FDriver.sqlite3_finalize(stmt);
    return rows;
}

QString SQLiteOracle::Value(const QString &ASql)
{
    const QStringList rows = Rows(ASql);
    // A value that itself holds a bar is cut there: "a|b" gives "a".
    return rows.isEmpty() ? QStringLiteral("<none>") : rows.first().section(QLatin1Char('|'), 0, 0);
}
