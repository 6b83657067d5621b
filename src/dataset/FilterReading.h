// SPDX-License-Identifier: GPL-3.0-or-later
// Whether SQL reads a text of the filter language as the language does: the SQL
// datasets send a filter to SQLite only then, so that a filter means one thing
// whichever reads it. Used by the filter's translation to SQL.
#pragma once

#include <QList>
#include <QString>

#include <functional>

// What a column's values are, as far as the SQL reading of a filter must know:
// numbers (a numeric column), texts (a text column), or anything at all.
enum class TFilterValueKind { fvAny, fvNumber, fvText };

namespace FilterReading {

// How SQL would read a filter text given as a WHERE condition.
struct TSQLReading {
    // SQL selects the rows the language selects (apart from rows where the filter
    // reads a NULL, which the two order differently).
    bool Same = false;
    // The strings of the text, by their order in it, that SQL must compare as
    // the language does, code unit by code unit ("COLLATE BINARY"), whatever
    // the column's own collation.
    QList<int> BinaryStrings;
    // How many strings the text holds.
    int Strings = 0;
};

// The language applies every operator left to right and computes with the
// Variant rules; SQL has precedences, integer division, affinities and
// collations. Same only for what both read alike: comparisons of a number with
// a number and of a text with a text, IS [NOT] NULL, = NULL and <> NULL, LIKE on
// texts with a plain pattern, BETWEEN, NOT, AND and OR of conditions, grouped so
// that SQL's precedences give the language's order. AKindOf tells what a name
// (as written) holds; unset, every name may hold anything.
TSQLReading SQLReading(const QString &AText, const std::function<TFilterValueKind(const QString &AName)> &AKindOf = {});

} // namespace FilterReading
