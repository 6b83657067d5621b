// SPDX-License-Identifier: GPL-3.0-or-later
// Blob, key and number literals against SQLite itself: what the program writes
// must read back as the same bytes and the same double.
#include "dataset/Korrin.Data.Literals.h"

#include "SQLiteOracle.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Splices literals built by the program into SELECT statements, runs them on the SQLite library
// under test, and compares what the engine read with the value that went in. Each test opens its
// own oracle on Driver() and gets result columns back as one string joined with a vertical bar.
// The blob, text and finite number checks also ask for typeof, because a literal can carry the
// right content under the wrong storage class.
class TLiteralsOracle : public SQLiteLibraryTest {};

} // namespace

TEST_P(TLiteralsOracle, BlobLiteralsReadBackAsTheSameBytes)
{
    SQLiteOracle db(Driver());
    // The empty array must come back as a blob of length 0, not as NULL or text. The others cover
    // a zero byte, bytes above 7F, a quote character and a longer run.
    const QByteArray samples[] = {QByteArray(), QByteArray::fromHex("00"), QByteArray::fromHex("00FF7F80"),
                                  QByteArray("it's", 4), QByteArray(300, '\xA5')};
    for (const QByteArray &bytes : samples) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString literal = BytesToBlobLiteral(bytes);
        // For the bytes 00FF7F80 the expected row is blob|00FF7F80|4. Chaining a second arg() is
        // fine here because hex digits hold no percent sign that it could replace.
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT typeof(%1), hex(%1), length(%1)").arg(literal)),
                  QStringList{QStringLiteral("blob|%1|%2").arg(BytesToHex(bytes)).arg(bytes.size())});
        EXPECT_EQ(LiteralToBytes(literal), bytes);
    }
    // The first three groups are stored with their bytes reversed and the last eight bytes in
    // written order: 6BA7B810 becomes 10B8A76B, 9DAD becomes AD9D, 11D1 becomes D111.
    TGUID guid;
    ASSERT_TRUE(Guid::TryStringToGuid(QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"), guid));
    // Python's uuid bytes_le of the same GUID.
    EXPECT_EQ(db.Value(QStringLiteral("SELECT hex(%1)").arg(GuidToLiteral(guid))),
              QStringLiteral("10B8A76BAD9DD11180B400C04FD430C8"));
}

TEST_P(TLiteralsOracle, TextLiteralsReadBackAsTheSameText)
{
    SQLiteOracle db(Driver());
    const QString samples[] = {QString(),
                               QStringLiteral("O'Brien"),
                               QStringLiteral("''"),
                               QStringLiteral("a\"b"),
                               QStringLiteral("line\nbreak; --x"),
                               QStringLiteral("\u00e4\u4e2d")};
    for (const QString &text : samples) {
        SCOPED_TRACE(text.toStdString());
        // Comparing hex keeps quotes and line breaks out of the row text. U+00E4 must show up as
        // C3A4, its UTF-8 form.
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT typeof(%1), hex(%1)").arg(Literals::QuoteTextLiteral(text))),
                  QStringList{QStringLiteral("text|") + BytesToHex(text.toUtf8())});
    }
    EXPECT_EQ(Literals::QuoteTextLiteral(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
}

TEST_P(TLiteralsOracle, JsonNumbersReadBackAsTheSameDouble)
{
    SQLiteOracle db(Driver());
    // These include a value below the normal double range (-2.5e-310) and 2^53 + 1, which the
    // compiler already rounds to a neighbouring double.
    std::vector<double> values = {0.0, 1.0, -3.0, 0.1, 1.0 / 3, 1e300, -2.5e-310, 9007199254740993.0, 123456789.125};
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // Random bits reach the whole exponent range, but they can also form a NaN or an infinity,
        // which the round trip below cannot take.
        if (std::isfinite(value)) {
            values.push_back(value);
        }
    }
    for (double value : values) {
        const QString text = FloatToJsonText(value);
        SCOPED_TRACE(text.toStdString());
        // SQLite's own 17-digit print of what it read must parse to the same double.
        const QStringList row = db.Rows(QStringLiteral("SELECT typeof(%1), printf('%!.17g', %1)").arg(text));
        ASSERT_EQ(row.size(), 1);
        // SQLite reads digits without a point or exponent as an integer, so 1.0 written as a bare
        // 1 would fail here.
        EXPECT_EQ(row[0].section(QLatin1Char('|'), 0, 0), QStringLiteral("real"));
        double back = 0;
        ASSERT_TRUE(NumberFormat::TryStrToFloat(row[0].section(QLatin1Char('|'), 1), back));
        // The comparison is exact on purpose: 17 significant digits are enough to tell any two
        // doubles apart, so a tolerance would hide a lost digit.
        EXPECT_EQ(back, value);
    }
    // 9e999 lies beyond the double range and SQLite reads it as infinity, so both signs can be
    // compared inside the query.
    EXPECT_EQ(db.Value(QStringLiteral("SELECT %1 = 9e999 AND %2 = -9e999")
                           .arg(FloatToJsonText(std::numeric_limits<double>::infinity()),
                                FloatToJsonText(-std::numeric_limits<double>::infinity()))),
              QStringLiteral("1"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TLiteralsOracle);
