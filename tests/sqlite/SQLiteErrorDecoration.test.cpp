// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteErrorDecoration.h"

#include "sqlite/Korrin.SQLite3.Types.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace SQLiteErrorDecoration;

// Checks how an SQLite error is enriched with the place of the fault, the statement, the database
// and the bound parameters. DecorateError changes the exception it is given, both its message and
// its named fields, and takes the library's error offset by reference so that it can mark it as
// used. SQLTextForMessage prepares the statement for display by trimming and shortening it.
// Exceptions of other types must pass through with nothing changed, the offset included.
TEST(SQLiteErrorDecoration, DecoratesWithPositionFieldsAndStatement)
{
    const QString sql = QStringLiteral("SELECT *\n  FORM t\n WHERE a = ?");
    ESQLiteException error(QStringLiteral("near \"FORM\": syntax error"));
    error.SetParam(QStringLiteral("ErrorCode"), QStringLiteral("1"));
    int lastOffset = 11; // the library's byte offset of "FORM"
    // Parameters are numbered from 1 by their place in the list. One that is not reported still
    // uses up its number, so 6 is followed by 8 in the fields below.
    const QList<TParam> params = {
        {TParamKind::pkText, QStringLiteral("abc")},
        {TParamKind::pkInteger, 42},
        {TParamKind::pkBoolean, QVariant()}, // null: no kind in the name
        {TParamKind::pkBoolean, true},
        {TParamKind::pkFloat, 2.5},
        {TParamKind::pkInt64, qint64(5000000000)},
        {TParamKind::pkOther, QByteArray("blob")}, // not reported
        {TParamKind::pkBoolean, false},
    };
    DecorateError(error, QStringLiteral("Sales"), QStringLiteral("/data/sales.db"), sql, lastOffset, params);

    // The offset is used up by the call, so it cannot be applied to a later error by mistake.
    EXPECT_EQ(lastOffset, -1);
    // SELECT * fills offsets 0 to 7, the line feed is 8 and two spaces follow, so FORM starts at
    // 11. ErrorOffset counts from 1, which gives 12 and leaves 0 free to mean no position.
    EXPECT_EQ(error.ErrorOffset(), 12);
    EXPECT_EQ(error.ErrorLength(), 4);
    EXPECT_EQ(error.Message(), QStringLiteral("near \"FORM\": syntax error\r\n\r\n"
                                              "Error at line 2, column 3 of the statement:\r\n    FORM t\r\n\r\n"
                                              "SQL Statement:\r\n\r\n") +
                                   sql);
    QStringList fields;
    error.AddDataFields(fields);
    // Floats are reported in the user's locale, so the expected text is built the same way; a
    // fixed 2.5 would fail where the decimal sign is a comma.
    const QString decimal = QLocale().toString(2.5);
    // The field set before the call stays in front. Booleans are reported as -1 for true and 0 for
    // false.
    EXPECT_EQ(fields, (QStringList{
                          QStringLiteral("ErrorCode=1"),
                          QStringLiteral("Database Alias=Sales"),
                          QStringLiteral("File=/data/sales.db"),
                          QStringLiteral("SQL=") + sql,
                          QStringLiteral("SQL param 1(text)=abc"),
                          QStringLiteral("SQL param 2(integer)=42"),
                          QStringLiteral("SQL param 3=null"),
                          QStringLiteral("SQL param 4(boolean)=-1"),
                          QStringLiteral("SQL param 5(float)=") + decimal,
                          QStringLiteral("SQL param 6(int64)=5000000000"),
                          QStringLiteral("SQL param 8(boolean)=0"),
                      }));
}

TEST(SQLiteErrorDecoration, WithoutSQLOrPositionOnlyNamesTheDatabase)
{
    ESQLiteException error(QStringLiteral("The database file is locked"));
    int lastOffset = -1;
    DecorateError(error, QString(), QStringLiteral("/data/a.db"), QString(), lastOffset, {});
    EXPECT_EQ(error.Message(), QStringLiteral("The database file is locked"));
    EXPECT_EQ(error.ErrorOffset(), 0);
    // The alias field is added even when the alias is empty, whereas an empty statement adds no
    // SQL field.
    EXPECT_EQ(error.Names(), (QStringList{QStringLiteral("Database Alias"), QStringLiteral("File")}));

    // An offset beyond the statement gives no position, but the statement is shown.
    ESQLiteException beyond(QStringLiteral("incomplete input"));
    lastOffset = 99;
    DecorateError(beyond, QString(), QString(), QStringLiteral("SELECT"), lastOffset, {});
    EXPECT_EQ(beyond.ErrorOffset(), 0);
    EXPECT_EQ(beyond.Message(), QStringLiteral("incomplete input\r\n\r\nSQL Statement:\r\n\r\nSELECT"));
}

TEST(SQLiteErrorDecoration, LeavesOtherExceptionsAlone)
{
    std::runtime_error other("x");
    // This type has a message and named fields of its own, yet it must stay as it is because it is
    // not an ESQLiteException.
    ECustomException custom(QStringLiteral("y"));
    int lastOffset = 3;
    DecorateError(other, QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("SELECT 1"), lastOffset, {});
    DecorateError(custom, QStringLiteral("a"), QStringLiteral("f"), QStringLiteral("SELECT 1"), lastOffset, {});
    // An offset that was not used keeps its value, unlike the reset to -1 after a decorated error.
    EXPECT_EQ(lastOffset, 3);
    EXPECT_EQ(custom.Message(), QStringLiteral("y"));
    EXPECT_TRUE(custom.Names().isEmpty());
}

TEST(SQLiteErrorDecoration, ShowsAtMostFiveLinesOfTheStatement)
{
    // Outer white space is trimmed before lines are counted, so the leading line feed of the third
    // case does not use up a line. CR LF, a lone CR and a lone LF each end one line and are kept
    // as written. Exactly five lines stay whole; with a sixth, blanks after the fifth are dropped
    // and dots follow.
    const struct {
        const char *sql;
        const char *shown;
    } cases[] = {
        {"  SELECT 1  ", "SELECT 1"},
        {"1\n2\n3\n4\n5", "1\n2\n3\n4\n5"},
        {"\n1\r\n2\r\n3\r4\n5\n6\n7\n8\n", "1\r\n2\r\n3\r4\n5..."},
        {"1\n2\n3\n4\n5   \n6", "1\n2\n3\n4\n5..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(SQLTextForMessage(QString::fromUtf8(c.sql)), QString::fromUtf8(c.shown));
    }
}
