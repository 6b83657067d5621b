// SPDX-License-Identifier: GPL-3.0-or-later
// The LIKE matcher of the dataset filter language against SQLite's own LIKE.
#include "dataset/Korrin.Data.Like.h"

#include "SQLiteOracle.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

namespace {

class TLikeOracle : public SQLiteLibraryTest {};

} // namespace

// SQLite's own LIKE is the reference for ASCII values and patterns (it folds
// case for ASCII letters only, so the oracle stays within ASCII).
TEST_P(TLikeOracle, AgreesWithSQLiteForAscii)
{
    SQLiteOracle sqlite(Driver());
    const char *values[] = {"",    "a",   "A",   "abc",  "ABC",         "aXc",  "ac", "ba",
                            "a%c", "a_c", "50%", "a\\b", "mississippi", "it's", "%",  "_"};
    const char *patterns[] = {"",      "%",     "_",     "a_c",    "%b%",    "a%",       "A%C", "%%",
                              "a\\%c", "a\\_c", "50\\%", "%\\\\%", "m%s%p%", "%ss%ss%",  "___", "it's",
                              "\\%",   "\\_",   "%\\",   "_%_",    "a%%c",   "%i%i%i%i%"};
    for (const char *value : values) {
        for (const char *pattern : patterns) {
            for (bool escaped : {false, true}) {
                const QString v = QString::fromLatin1(value);
                const QString p = QString::fromLatin1(pattern);
                // A pattern ending in a lone escape is an error in SQLite; skip it there.
                if (escaped && p.endsWith(QLatin1Char('\\')) && !p.endsWith(QStringLiteral("\\\\"))) {
                    continue;
                }
                auto quote = [](QString AText) {
                    return QLatin1Char('\'') + AText.replace(QLatin1Char('\''), QStringLiteral("''")) +
                           QLatin1Char('\'');
                };
                const QString sql = QStringLiteral("SELECT %1 LIKE %2%3")
                                        .arg(quote(v), quote(p), escaped ? QStringLiteral(" ESCAPE '\\'") : QString());
                const QStringList rows = sqlite.Rows(sql);
                ASSERT_EQ(rows.size(), 1) << sql.toStdString();
                const bool expected = rows.first() == QStringLiteral("1");
                const std::optional<QChar> escape = escaped ? std::optional<QChar>(u'\\') : std::nullopt;
                EXPECT_EQ(MatchLikePattern(v, p, u'%', u'_', escape), expected) << sql.toStdString();
            }
        }
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TLikeOracle);
