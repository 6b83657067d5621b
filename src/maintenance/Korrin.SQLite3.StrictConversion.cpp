// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.StrictConversion.h"

#include "maintenance/CheckQueries.h"

#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"
#include "ui/Korrin.Localization.h"

#include <QByteArrayView>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Throws instead of wrapping round, so a sum too large for 64 bits never reaches a plan as a wrong
// count.
std::int64_t Add(std::int64_t A, std::int64_t B)
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(A, B, &result)) {
        throw EIntOverflow(QStringLiteral("Arithmetic overflow"));
    }
    return result;
}

// The counterpart of Add for subtraction. It checks only the 64-bit range: a result below zero is
// returned as it is.
std::int64_t Sub(std::int64_t A, std::int64_t B)
{
    std::int64_t result = 0;
    if (__builtin_sub_overflow(A, B, &result)) {
        throw EIntOverflow(QStringLiteral("Arithmetic overflow"));
    }
    return result;
}

// Doubles each quote inside the text, so that it's becomes 'it''s' and a table name holding a
// quote stays one SQL string.
QString Literal(const QString &AText)
{
    return u'\'' + QString(AText).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Blank text, text that is no whole number and a number beyond 64 bits all give 0, so a caller
// cannot tell them from a real zero.
std::int64_t ReadCount(const QString &AText)
{
    bool ok = false;
    const qlonglong value = AText.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// The census terms of one column, %1 the column. A bare "+%1" has no
// affinity, so comparing it with a CAST applies the numeric conversion that
// storing into a numeric column applies: a text stays text unless the library
// reads all of it as a number. Each term's count lands in the field of the
// same position in CensusFields.
#define NUMERIC_TEXT "typeof(%1) = 'text' and cast(%1 as numeric) = +%1"
// True when the number is whole and fits an INTEGER. '9223372036854775808' becomes a REAL, and its
// cast to integer stops at 9223372036854775807, so the equality fails. The REAL
// -9223372036854775808.0 would pass the equality, so the last comparison keeps it out.
#define INTEGRAL_NUMBER                                                                                                \
    "(typeof(cast(%1 as numeric)) = 'integer' or (cast(%1 as numeric) = cast(cast(%1 as numeric) as integer) and "     \
    "cast(%1 as numeric) > -9223372036854775808.0))"
// The terms overlap on purpose: lossy integers are also counted as integers, whole reals as reals,
// integral texts as numeric texts and those as texts. OutcomeFor depends on this when it subtracts
// one from the other. The integer 9007199254740993 is lossy because the nearest REAL is
// 9007199254740992. A REAL is lossy when its text, read back, gives another number.
const char *const CensusTerms[] = {
    "typeof(%1) = 'null'",
    "typeof(%1) = 'integer'",
    "typeof(%1) = 'integer' and cast(%1 as real) <> +%1",
    "typeof(%1) = 'real'",
    "typeof(%1) = 'real' and +%1 = cast(%1 as integer) and +%1 > -9223372036854775808.0",
    "typeof(%1) = 'real' and cast(cast(%1 as text) as real) <> +%1",
    "typeof(%1) = 'text'",
    NUMERIC_TEXT,
    NUMERIC_TEXT " and " INTEGRAL_NUMBER,
    "typeof(%1) = 'blob'",
};
// Keep this in the order of CensusTerms. The assertion below compares only the two lengths, so two
// swapped entries would compile and fill the wrong counts.
constexpr std::int64_t TStrictColumnCounts::*CensusFields[] = {
    &TStrictColumnCounts::Nulls, &TStrictColumnCounts::Integers,     &TStrictColumnCounts::LossyIntegers,
    &TStrictColumnCounts::Reals, &TStrictColumnCounts::WholeReals,   &TStrictColumnCounts::LossyReals,
    &TStrictColumnCounts::Texts, &TStrictColumnCounts::NumericTexts, &TStrictColumnCounts::IntegralTexts,
    &TStrictColumnCounts::Blobs,
};
constexpr int TermCount = int(std::size(CensusTerms));
static_assert(std::size(CensusTerms) == std::size(CensusFields), "one field per census term");
// The extra 1 is the leading count(*). With ten terms a batch may hold at most 199 table columns;
// adding a term lowers that limit.
static_assert(StrictConversion::CensusBatch * TermCount + 1 <= 2000, "a census result stays within 2,000 columns");

// The numeric texts whose number may not survive: a plain integer of at most
// 15 digits is held exactly by an INTEGER and a REAL alike. For each the
// reading pass takes the text, the REAL a STRICT column would store and,
// where an INTEGER column takes it, that integer.
const char *const ReadingTerms[] = {
    "case when " NUMERIC_TEXT " and (%1 glob '*[.eE]*' or length(trim(%1)) > 15) then %1 end",
    "cast(cast(%1 as numeric) as real)",
    "case when " INTEGRAL_NUMBER " then cast(cast(%1 as numeric) as integer) end",
};
// Each table column takes this many result columns in the reading pass, in the order text, REAL,
// integer; ReadNumericTexts finds them by offset.
constexpr int ReadingCount = int(std::size(ReadingTerms));
#undef NUMERIC_TEXT
#undef INTEGRAL_NUMBER

// A number as written in decimal: its significant digits (no zero at either
// end) and the power of ten of the last one. Zero has no digits.
struct TDecimal {
    // "-1500" is held as Negative, Digits "15" and Exponent 2; "0.25" as Digits "25" and Exponent
    // -2.
    bool Negative = false;
    QByteArray Digits;
    std::int64_t Exponent = 0;
    // Compares field by field, which works only because ParseDecimal gives every spelling of a
    // number the same form: "1.50" and "15e-1" both end as "15" with exponent -1.
    bool operator==(const TDecimal &) const = default;
};

// The number a text writes as SQLite reads numbers: blanks around it, a sign,
// digits with a point, an exponent. Nothing when it writes none.
std::optional<TDecimal> ParseDecimal(QByteArrayView AText)
{
    AText = AText.trimmed();
    TDecimal number;
    qsizetype at = 0;
    if (at < AText.size() && (AText[at] == '+' || AText[at] == '-')) {
        number.Negative = AText[at++] == '-';
    }
    bool anyDigit = false;
    bool point = false;
    std::int64_t exponent = 0;
    for (; at < AText.size(); ++at) {
        const char c = AText[at];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Every digit after the point lowers the exponent, leading zeros included: "0.05"
            // keeps the digit "5" and reaches -2.
            exponent -= point ? 1 : 0;
            // A zero before the first significant digit only places the point.
            if (!number.Digits.isEmpty() || c != '0') {
                number.Digits.append(c);
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // A second point or any other character ends the digits; unless it starts an exponent,
            // the check for leftover text below refuses it.
            break;
        }
    }
    // Refuses empty text, a lone sign and a lone point, while "5." and ".5" pass because one digit
    // on either side is enough.
    if (!anyDigit) {
        return std::nullopt;
    }
    if (at < AText.size() && (AText[at] == 'e' || AText[at] == 'E')) {
        ++at;
        bool negative = false;
        if (at < AText.size() && (AText[at] == '+' || AText[at] == '-')) {
            negative = AText[at++] == '-';
        }
        // Refuses "1e" and "1e+". An exponent mark followed by something other than a digit, as in
        // "1ex", gets past here and fails at the check for leftover text.
        if (at == AText.size()) {
            return std::nullopt;
        }
        std::int64_t power = 0;
        for (; at < AText.size() && AText[at] >= '0' && AText[at] <= '9'; ++at) {
            // Far past any double: the exact size no longer matters.
            power = std::min<std::int64_t>(power * 10 + (AText[at] - '0'), 1'000'000'000);
        }
        // Joins the written exponent with the places after the point: "1.25e3" has -2 from its
        // digits and 3 from its exponent, so it ends as "125" with exponent 1.
        exponent += negative ? -power : power;
    }
    if (at != AText.size()) {
        return std::nullopt;
    }
    // Digits kept after the first significant one, fraction zeros included: drop the trailing zeros.
    while (!number.Digits.isEmpty() && number.Digits.back() == '0') {
        // Each zero dropped is made up for in the exponent, so the value stays the same: "1500"
        // goes from exponent 0 to "15" with exponent 2.
        number.Digits.chop(1);
        ++exponent;
    }
    number.Exponent = exponent;
    // No digits are left only when all of them were zeros. Sign and exponent are dropped too, so
    // that "0", "-0.00" and "0e5" compare equal.
    if (number.Digits.isEmpty()) {
        return TDecimal{};
    }
    return number;
}

// Goes through text so that an integer gets the same form as a parsed text: 1000 becomes "1" with
// exponent 3. The dereference holds because the decimal text of an integer always parses.
TDecimal DecimalOf(std::int64_t AValue)
{
    return *ParseDecimal(QByteArray::number(qlonglong(AValue)));
}

// Whether the REAL AValue reads back as the number AText writes: it is that
// number exactly, or its shortest text is.
bool ReadsBackAs(const TDecimal &AText, double AValue)
{
    // A text such as "1e400" overflows to infinity as a REAL, so its number is lost.
    if (!std::isfinite(AValue)) {
        return false;
    }
    char shortest[64];
    // The shortest text that reads back as the same double. It lets "0.1" pass although no double
    // is exactly 0.1, while "9007199254740993" fails because its REAL is written 9007199254740992.
    const auto written = std::to_chars(std::begin(shortest), std::end(shortest), AValue);
    if (ParseDecimal(QByteArrayView(shortest, written.ptr - shortest)) == AText) {
        return true;
    }
    // Every double is a finite decimal of at most 767 significant digits.
    char exact[1100];
    // 801 significant digits cover the whole expansion, and the parser drops the zeros at its end.
    // This accepts a text that spells out the exact value of a double, which is longer than the
    // shortest form. Sign, point and exponent bring the length to about 808, within the buffer.
    const int length = std::snprintf(exact, sizeof exact, "%.800e", AValue);
    return length > 0 && length < int(sizeof exact) && ParseDecimal(QByteArrayView(exact, length)) == AText;
}

// The texts of columns [AFirst, ALast) whose numbers may not survive, each
// read back from what the loaded library would store.
void ReadNumericTexts(TDLSQLiteDatabase &ADatabase, TStrictTablePlan &APlan, size_t AFirst, size_t ALast,
                      const QString &AFrom)
{
    QStringList terms;
    QStringList candidates;
    for (size_t i = AFirst; i < ALast; ++i) {
        const QString column = QuoteIdentifierAlways(APlan.Columns[i].ColumnName);
        for (const char *term : ReadingTerms) {
            terms.append(QString::fromLatin1(term).arg(column));
        }
        // Points back at the first of the three terms just added, the text itself. A row is read
        // when at least one column of the batch has a text to check.
        candidates.append(terms[terms.size() - ReadingCount] + QStringLiteral(" is not null"));
    }
    const QString sql = QStringLiteral("select ") + terms.join(QStringLiteral(", ")) + AFrom +
                        QStringLiteral(" where ") + candidates.join(QStringLiteral(" or "));
    const TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    CheckQueries::ForEachStatementRow(ADatabase, sql, [&](sqlite3_stmt *AStatement) {
        for (size_t i = AFirst; i < ALast; ++i) {
            // The third column of the batch starts at result column 6: its text is at 6, its REAL
            // at 7 and its integer at 8.
            const int at = int(i - AFirst) * ReadingCount;
            // The row was selected for another column; this one has nothing to check in it.
            if (driver.sqlite3_column_type(AStatement, at) == SQLITE_NULL) {
                continue;
            }
            // The text is asked for before its length, so that the byte count is that of the UTF-8
            // form.
            const auto *text = reinterpret_cast<const char *>(driver.sqlite3_column_text(AStatement, at));
            const std::optional<TDecimal> written =
                ParseDecimal(QByteArrayView(text, driver.sqlite3_column_bytes(AStatement, at)));
            TStrictColumnCounts &counts = APlan.Columns[i].Counts;
            // A text the library reads as a number but this reading cannot is taken as damaged.
            if (!written || !ReadsBackAs(*written, driver.sqlite3_column_double(AStatement, at + 1))) {
                ++counts.LossyTexts;
            }
            // Judged apart from the REAL, since one text can survive as one type and not the
            // other: "9007199254740993" is lossy as a REAL but exact as an INTEGER. The integer is
            // NULL where the number is not whole or does not fit, and such a text is refused by an
            // INTEGER column, not damaged.
            if (driver.sqlite3_column_type(AStatement, at + 2) != SQLITE_NULL &&
                (!written || !(DecimalOf(driver.sqlite3_column_int64(AStatement, at + 2)) == *written))) {
                ++counts.LossyIntegralTexts;
            }
        }
        return true;
    });
}

// Fills the counts of every column with one aggregate query per batch, then reads single texts
// only where a batch has numeric ones. The census counts are assigned but the two lossy text
// counts are added to, so a second run on the same plan would count those twice.
void RunCensus(TDLSQLiteDatabase &ADatabase, TStrictTablePlan &APlan, const QString &ASchema)
{
    const QString from =
        QStringLiteral(" from ") + QuoteIdentifierAlways(ASchema) + u'.' + QuoteIdentifierAlways(APlan.TableName);
    for (size_t first = 0; first < APlan.Columns.size(); first += StrictConversion::CensusBatch) {
        const size_t last = std::min(APlan.Columns.size(), first + StrictConversion::CensusBatch);
        QString sql = QStringLiteral("select count(*)");
        for (size_t i = first; i < last; ++i) {
            const QString column = QuoteIdentifierAlways(APlan.Columns[i].ColumnName);
            for (const char *term : CensusTerms) {
                // Over an empty table sum gives NULL; coalesce turns it into 0.
                sql +=
                    QStringLiteral(", coalesce(sum(") + QString::fromLatin1(term).arg(column) + QStringLiteral("), 0)");
            }
        }
        const QList<QStringList> rows = CheckQueries::Rows(ADatabase, sql + from);
        // Checked before any value is taken by position, since the loops below index the row
        // without looking at its size.
        if (rows.isEmpty() || rows.first().size() != 1 + int(last - first) * TermCount) {
            throw EDatabaseError(QStringLiteral("The census of %1 gave no result.").arg(APlan.TableName));
        }
        const QStringList &values = rows.first();
        APlan.Rows = ReadCount(values.at(0));
        bool anyNumericText = false;
        for (size_t i = first; i < last; ++i) {
            TStrictColumnCounts &counts = APlan.Columns[i].Counts;
            counts.Rows = APlan.Rows;
            for (int t = 0; t < TermCount; ++t) {
                // Value 0 is the row count, so the second column's Integers, term 1, is at 1 + 1 *
                // 10 + 1 = 12.
                counts.*CensusFields[t] = ReadCount(values.at(1 + int(i - first) * TermCount + t));
            }
            anyNumericText = anyNumericText || counts.NumericTexts > 0;
        }
        // The reading pass fetches texts row by row, so it is left out when no column of the batch
        // holds a numeric text.
        if (anyNumericText) {
            ReadNumericTexts(ADatabase, APlan, first, last, from);
        }
    }
}

} // namespace

// --- Column -------------------------------------------------------------------------

TStrictOutcome TStrictColumnPlan::OutcomeFor(TSQLiteStrictType AType) const
{
    // Sorts the values that a type would not keep as they are into refused, converted and damaged.
    // Nulls are in none of them, and a value that already has the type is counted nowhere.
    const TStrictColumnCounts &c = Counts;
    TStrictOutcome outcome;
    switch (AType) {
    // ANY stores each value unchanged, so the outcome stays at its defaults; this is why
    // SuggestedType can fall back on it.
    case TSQLiteStrictType::stAny:
        break;
    case TSQLiteStrictType::stInt:
        // With 2 reals, 1 of them whole, and 4 texts, 2 of them integral and 1 of those lossy, 2 +
        // 1 = 3 values are refused, 1 + 1 = 2 converted and 1 damaged: all 6 are accounted for.
        outcome.Refused = Add(Add(Sub(c.Texts, c.IntegralTexts), Sub(c.Reals, c.WholeReals)), c.Blobs);
        outcome.Converted = Add(c.WholeReals, Sub(c.IntegralTexts, c.LossyIntegralTexts));
        outcome.Damaged = c.LossyIntegralTexts;
        break;
    case TSQLiteStrictType::stReal:
        outcome.Refused = Add(Sub(c.Texts, c.NumericTexts), c.Blobs);
        // Integers change to REAL here, so they count as converted, or as damaged when too large
        // to be held exactly.
        outcome.Converted = Add(Sub(c.Integers, c.LossyIntegers), Sub(c.NumericTexts, c.LossyTexts));
        outcome.Damaged = Add(c.LossyIntegers, c.LossyTexts);
        break;
    case TSQLiteStrictType::stText:
        outcome.Refused = c.Blobs;
        // Every number becomes text; only a REAL can lose digits on the way, an integer is written
        // in full.
        outcome.Converted = Sub(Add(c.Integers, c.Reals), c.LossyReals);
        outcome.Damaged = c.LossyReals;
        break;
    case TSQLiteStrictType::stBlob:
        // A BLOB column converts nothing, so whatever is neither null nor blob is refused.
        outcome.Refused = Sub(Sub(c.Rows, c.Nulls), c.Blobs);
        break;
    case TSQLiteStrictType::stNone:
        outcome.Refused = Sub(c.Rows, c.Nulls);
        break;
    }
    return outcome;
}

// Proposes a type only when it would leave every stored value as it is. The declared type is tried
// first, then its affinity: VARCHAR(20) leads to TEXT. One value that would be refused, converted
// or damaged, such as 'abc' in an INTEGER column, turns the proposal into ANY.
TSQLiteStrictType TStrictColumnPlan::SuggestedType() const
{
    TSQLiteStrictType type = StrictTypeFromName(DeclaredType);
    if (type == TSQLiteStrictType::stNone) {
        switch (Affinity) {
        case TSQLiteAffinity::afText:
            type = TSQLiteStrictType::stText;
            break;
        case TSQLiteAffinity::afInteger:
            type = TSQLiteStrictType::stInt;
            break;
        case TSQLiteAffinity::afReal:
            type = TSQLiteStrictType::stReal;
            break;
        // Neither affinity names one STRICT type, so the column goes to ANY.
        case TSQLiteAffinity::afNumeric:
        case TSQLiteAffinity::afBlob:
            break;
        }
    }
    if (type != TSQLiteStrictType::stNone && OutcomeFor(type) == TStrictOutcome{}) {
        return type;
    }
    return TSQLiteStrictType::stAny;
}

// INT and INTEGER store the same values; they differ only for a sole primary key. A column that is
// the row id already keeps INTEGER, as does one with MakeRowId set. In a WITHOUT ROWID table or a
// key of several columns the planner leaves SolePrimaryKey unset, so INTEGER stays there too.
QString TStrictColumnPlan::ConvertedTypeName() const
{
    // INTEGER on the only key of a table with row ids makes the column the
    // row id, which renumbers the rows: INT keeps the key an ordinary column.
    if (Proposed == TSQLiteStrictType::stInt && SolePrimaryKey && !IsRowId && !MakeRowId) {
        return QStringLiteral("INT");
    }
    return StrictConversion::StrictTypeName(Proposed);
}

// --- Table --------------------------------------------------------------------------

QString TStrictTablePlan::Reason() const
{
    // Comes first because a stopped plan was left before its census, so its counts say nothing
    // about the table. An empty result at the end means no objection was found; otherwise the
    // first column with a problem gives the text.
    if (!Stopper.isEmpty()) {
        return Stopper;
    }
    if (AlreadyStrict) {
        return Localize(QStringLiteral("This table is already STRICT."));
    }
    for (const TStrictColumnPlan &column : Columns) {
        const TStrictOutcome outcome = column.Outcome();
        if (outcome.Refused > 0) {
            return Localize(QStringLiteral("%1 holds %2 value(s) that %3 would refuse."))
                .arg(column.ColumnName, QString::number(outcome.Refused),
                     StrictConversion::StrictTypeName(column.Proposed));
        }
        // Needs a test of its own, because OutcomeFor leaves nulls out and an ordinary table can
        // hold them in its primary key.
        if (column.IsPrimaryKey && column.Counts.Nulls > 0) {
            return Localize(QStringLiteral("%1 is part of the primary key and holds %2 null(s); a primary key cannot "
                                           "be null in a STRICT table."))
                .arg(column.ColumnName, QString::number(column.Counts.Nulls));
        }
    }
    return QString();
}

// Adds up values column by column, so a row with converted values in two columns counts as two.
std::int64_t TStrictTablePlan::ConvertedRows() const
{
    std::int64_t total = 0;
    for (const TStrictColumnPlan &column : Columns) {
        total = Add(total, column.Outcome().Converted);
    }
    return total;
}

// Counts values like ConvertedRows: a row damaged in two columns adds two.
std::int64_t TStrictTablePlan::DamagedRows() const
{
    std::int64_t total = 0;
    for (const TStrictColumnPlan &column : Columns) {
        total = Add(total, column.Outcome().Damaged);
    }
    return total;
}

// Ignores case, as SQLite does for column names. The pointer leads into Columns, so it holds only
// while that list is not resized; null when no column has the name.
TStrictColumnPlan *TStrictTablePlan::ColumnByName(const QString &AName)
{
    for (TStrictColumnPlan &column : Columns) {
        if (column.ColumnName.compare(AName, Qt::CaseInsensitive) == 0) {
            return &column;
        }
    }
    return nullptr;
}

// --- Planning -----------------------------------------------------------------------

QString StrictConversion::StrictTypeName(TSQLiteStrictType AType)
{
    switch (AType) {
    case TSQLiteStrictType::stAny:
        return QStringLiteral("ANY");
    case TSQLiteStrictType::stInt:
        return QStringLiteral("INTEGER");
    case TSQLiteStrictType::stReal:
        return QStringLiteral("REAL");
    case TSQLiteStrictType::stText:
        return QStringLiteral("TEXT");
    case TSQLiteStrictType::stBlob:
        return QStringLiteral("BLOB");
    // Has no name in SQL, so the result is an empty string.
    case TSQLiteStrictType::stNone:
        break;
    }
    return QString();
}

// Checks the library, then the kind of table, then its columns, and only then scans the data. A
// table that cannot be converted comes back as a plan with Stopper set, without census or
// proposals; a table that does not exist raises. A table that is already STRICT still goes through
// the census.
std::unique_ptr<TStrictTablePlan> StrictConversion::BuildStrictTablePlan(TDLSQLiteDatabase &ADatabase,
                                                                         const QString &ASchema, const QString &ATable)
{
    auto plan = std::make_unique<TStrictTablePlan>();
    plan->DatabaseName = ASchema;
    plan->TableName = ATable;
    // A temporary table of the same name would shadow an unqualified one.
    const QString schema = ASchema.isEmpty() ? QStringLiteral("main") : ASchema;

    const QString version = ADatabase.QuerySingleValue(QStringLiteral("select sqlite_version()"));
    const QStringList parts = version.split(u'.');
    if (parts.size() < 2 || parts.at(0).toInt() * 1000 + parts.at(1).toInt() < 3037) {
        plan->Stopper = Localize(QStringLiteral("This SQLite library (%1) does not know STRICT tables; 3.37 or later "
                                                "is needed."))
                            .arg(version);
        return plan;
    }

    // The name is compared as text, so ATable must have the case the schema gives it. Both
    // literals go in through one arg call, so a "%2" inside a table name is not replaced in turn.
    const QList<QStringList> table =
        CheckQueries::Rows(ADatabase, QStringLiteral("select type, wr, strict from pragma_table_list where name = %1 "
                                                     "and schema = %2")
                                          .arg(Literal(ATable), Literal(schema)));
    if (table.isEmpty()) {
        throw EDatabaseError(Localize(QStringLiteral("Table %1 not found.")).arg(MakeObjectName(schema, ATable)));
    }
    const QString type = table.first().at(0);
    plan->WithoutRowId = table.first().at(1).trimmed() == QLatin1String("1");
    plan->AlreadyStrict = table.first().at(2).trimmed() == QLatin1String("1");
    if (type == QLatin1String("virtual")) {
        plan->Stopper = Localize(QStringLiteral("A virtual table cannot be made STRICT."));
        return plan;
    }
    // Views and shadow tables end here.
    if (type != QLatin1String("table")) {
        plan->Stopper = Localize(QStringLiteral("Only ordinary tables can be made STRICT; this is a %1.")).arg(type);
        return plan;
    }

    bool hidden = false;
    int keyColumns = 0;
    const QList<QStringList> columns =
        CheckQueries::Rows(ADatabase, QStringLiteral("select name, type, pk, hidden from pragma_table_xinfo(%1, %2)")
                                          .arg(Literal(ATable), Literal(schema)));
    for (const QStringList &row : columns) {
        // Nonzero marks generated columns as well as hidden ones. They stay out of the plan, and
        // the table is stopped after the loop.
        if (ReadCount(row.at(3)) != 0) {
            hidden = true;
            continue;
        }
        TStrictColumnPlan column;
        column.ColumnName = row.at(0);
        column.DeclaredType = row.at(1).trimmed();
        column.Affinity = AffinityFromDeclaredType(column.DeclaredType);
        // pk is the column's place in the key, counted from 1, and 0 for a column outside it.
        column.IsPrimaryKey = ReadCount(row.at(2)) > 0;
        keyColumns += column.IsPrimaryKey ? 1 : 0;
        plan->Columns.push_back(column);
    }
    if (keyColumns == 1 && !plan->WithoutRowId) {
        for (TStrictColumnPlan &column : plan->Columns) {
            if (column.IsPrimaryKey) {
                column.SolePrimaryKey = true;
                // Only the exact type INTEGER makes a sole key the row id; a key declared INT or
                // BIGINT is an ordinary column with an index of its own.
                column.IsRowId = column.DeclaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            }
        }
    }
    if (hidden) {
        plan->Stopper = Localize(
            QStringLiteral("This table has generated or hidden columns, which a conversion cannot carry across."));
        return plan;
    }
    if (plan->Columns.empty()) {
        plan->Stopper = Localize(QStringLiteral("This table has no columns to convert."));
        return plan;
    }
    // Must run before the proposals, which SuggestedType draws from these counts.
    RunCensus(ADatabase, *plan, schema);
    for (TStrictColumnPlan &column : plan->Columns) {
        column.Proposed = column.SuggestedType();
    }
    return plan;
}

void StrictConversion::ApplyStrictPlan(TSQLiteTableInfo &ATable, const TStrictTablePlan &APlan)
{
    ATable.SetStrict(true);
    for (const TStrictColumnPlan &column : APlan.Columns) {
        TBaseFieldInfo *field = ATable.FieldByName(column.ColumnName);
        // A column the table does not have is passed over, and the others are still changed.
        if (!field) {
            continue;
        }
        field->SetSQLType(column.ConvertedTypeName());
        // A STRICT table takes bare type names only: VARCHAR(20) turned into TEXT must lose its
        // (20), or the new table would be refused.
        field->SetSize(QString());
        field->SetPrecision(QString());
        field->SetScale(QString());
    }
}

bool StrictConversion::ConversionPlan(TDLSQLiteMetadata &AMetadata, const TStrictTablePlan &APlan, TChangePlan &AChange)
{
    const QString schema = APlan.DatabaseName.isEmpty() ? QStringLiteral("main") : APlan.DatabaseName;
    // A table that is not found and an object of another class both end as null here.
    auto *source = qobject_cast<TSQLiteTableInfo *>(AMetadata.FindTable(schema, APlan.TableName));
    if (!source) {
        return false;
    }
    // The changes go into a clone, so the metadata's own table stays as it is and the editor can
    // compare the two.
    std::unique_ptr<TSQLiteTableInfo> copy = CloneObject(source);
    ApplyStrictPlan(*copy, APlan);
    TSQLiteTableEditor editor;
    editor.SetSourceTableInfo(source);
    editor.SetDestTableInfo(copy.get());
    AChange = editor.GetPlan();
    // False also when the comparison finds nothing to change, which Convert reports as an error.
    return !AChange.IsEmpty();
}

// Builds the change from the current metadata and applies it at once. Reason() is not consulted
// here, so a plan it objects to is still turned into a script.
void StrictConversion::Convert(TDLSQLiteMetadata &AMetadata, const TStrictTablePlan &APlan)
{
    TDLSQLiteDatabase *database = AMetadata.Database();
    TChangePlan change;
    if (!database || !ConversionPlan(AMetadata, APlan, change)) {
        throw EDatabaseError(Localize(QStringLiteral("No script could be generated for %1.")).arg(APlan.TableName));
    }
    const ChangePlan::TApplyResult result = ChangePlan::Apply(*database, change, &AMetadata);
    // Any text in Skipped counts as failure and becomes the message of the error.
    if (!result.Skipped.isEmpty()) {
        throw EDatabaseError(result.Skipped);
    }
}
