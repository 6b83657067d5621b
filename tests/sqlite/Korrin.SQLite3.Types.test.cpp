// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Types.h"

#include <gtest/gtest.h>

// Runs four text helpers for SQLite errors over tables of inputs and expected results: a result
// code to its message, a UTF-8 byte offset to a position in the QString, a position to the length
// of the token there, and a position to a line, column and excerpt. Positions count from 1 in
// UTF-16 units, and 0 stands for no position. The failing row is named through SCOPED_TRACE, so a
// bad row doesn't hide the ones after it.
TEST(SQLiteResultCodeText, GivesTheProgramsTexts)
{
    // A code without a text of its own falls back to its low byte: 1038 = 4 * 256 + 14 gives the
    // text of 14, 256 gives the empty text of 0, and -1 is reported as 255.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {0, ""},
        {1, "SQL error or missing database"},
        {9, "Operation terminated by sqlite_interrupt()"},
        {26, "File is encrypted or not a database"},
        {275, "A CHECK constraint was violated"},
        {1555, "A PRIMARY KEY constraint was violated"},
        {3091, "A value does not fit the column type of a STRICT table"},
        {27, "Unknown error, code 27"},
        {255, "Unknown error, code 255"},
        {1038, "Unable to open the database file"}, // unlisted extended code: its primary code
        {531, "Abort due to constraint violation"}, // unlisted extended code of 19
        {256, ""},
        {-1, "Unknown error, code 255"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SQLiteResultCodeText(c.code), QString::fromUtf8(c.text));
    }
}

TEST(SQLiteErrorCharPos, ConvertsUtf8OffsetsToPositions)
{
    // The offset just past the end is still valid, so "abc" at 3 gives 4, but an empty statement
    // gives 0. In "日本 x" byte 4 falls inside the second three-byte character, so two characters
    // count and the result is 3.
    const struct {
        const char *sql;
        int byteOffset;
        int pos;
    } cases[] = {
        {"", 0, 0},       {"abc", -1, 0}, {"abc", 0, 1}, {"abc", 2, 3},
        {"abc", 3, 4},    {"abc", 4, 0},  {"é x", 2, 2}, {"é x", 1, 2}, // inside é: that character counts
        {"日本 x", 4, 3},                                               // inside 本
        {"日本 x", 6, 3}, {"😀 x", 2, 3},                                // inside the pair: both halves count
        {"😀 x", 4, 3},    {"😀 x", 5, 4},  {"😀 x", 7, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sql << " @" << c.byteOffset);
        EXPECT_EQ(SQLiteErrorCharPos(QString::fromUtf8(c.sql), c.byteOffset), c.pos);
    }
}

TEST(SQLiteErrorTokenLength, MeasuresTheTokenAtThePosition)
{
    // An unclosed quote or bracket runs to the end of the text. Here ë ends a name while € and 日
    // belong to one, and a position outside the text has length 0.
    const struct {
        const char *sql;
        int pos;
        int length;
    } cases[] = {
        {"SELECT \"a b\" x", 8, 5},
        {"SELECT 'it''s' x", 8, 4}, // the first closing quote ends it
        {"SELECT [a b] x", 8, 5},
        {"SELECT `a b` x", 8, 5},
        {"SELECT [a b", 8, 4},
        {"SELECT $v.x_1+2", 8, 6},
        {"SELECT 12.5e3+1", 8, 6},
        {"SELECT tëst x", 8, 1},
        {"SELECT €uro€ x", 8, 5},
        {"SELECT 日本 x", 8, 2},
        {"SELECT .x", 8, 1},
        {"SELECT (a)", 8, 1},
        {"abc", 0, 0},
        {"abc", 4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sql << " @" << c.pos);
        EXPECT_EQ(SQLiteErrorTokenLength(QString::fromUtf8(c.sql), c.pos), c.length);
    }
}

TEST(SQLiteErrorExcerpt, ShowsLineColumnAndExcerpt)
{
    // A 100-character line: the error in its middle, at the "x" of "xcol".
    const QString longLine =
        QStringLiteral("SELECT alpha, beta, gamma, delta, epsilon, zeta, eta, xcol, theta, iota, kappa, "
                       "lambda, mu, nu, omeg");
    // The columns and cut points expected below hold only for this exact length, so a changed
    // literal stops the test here.
    ASSERT_EQ(longLine.size(), 100);
    const int xcol = int(longLine.indexOf(QLatin1String("xcol"))) + 1;

    const struct {
        QString sql;
        int pos;
        const char *expected;
    } cases[] = {
        {QStringLiteral("  SELECT * FORM t  "), 12,
         "Error at line 1, column 12 of the statement:\r\n    SELECT * FORM t"},
        {QStringLiteral("SELECT a\r\nFROM t\rWHERE\nnope = 1"), 24,
         "Error at line 4, column 1 of the statement:\r\n    nope = 1"},
        {QStringLiteral("SELECT a,\n\tb\tFROM t"), 12, "Error at line 2, column 2 of the statement:\r\n    b FROM t"},
        {longLine, xcol,
         "Error at line 1, column 55 of the statement:\r\n    ...zeta, eta, xcol, theta, iota, kappa,..."},
        {longLine, 3, "Error at line 1, column 3 of the statement:\r\n    SELECT alpha, beta, gamma, delta,..."},
        {longLine, 95, "Error at line 1, column 95 of the statement:\r\n    ...lambda, mu, nu, omeg"},
        {QStringLiteral("SELECT a\n\n"), 10, "Error at line 2, column 1 of the statement:"},
        {QStringLiteral("abc"), 0, ""},
        {QStringLiteral("abc"), 4, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sql.toStdString() << " @" << c.pos);
        EXPECT_EQ(SQLiteErrorExcerpt(c.sql, c.pos), QString::fromUtf8(c.expected));
    }
}
