// SPDX-License-Identifier: GPL-3.0-or-later
// The STRICT planner's predictions against what the loaded library does: each
// value is stored into a STRICT column of every type and read back.
#include "maintenance/Korrin.SQLite3.StrictConversion.h"
#include "MaintenanceTesting.h"
#include "schema/ChangeScriptFixture.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

using namespace StrictConversion;

namespace {

// Compares the planner's forecast with SQLite's real behaviour, then checks conversions carried
// out from such a plan. BuildStrictTablePlan takes a census of a table and answers, per column and
// candidate type, how many values would be refused, converted or damaged. The census test brings
// that answer and a real insert down to one TFate each and requires them to agree. The tests after
// it pin proposed types, counts, refusal reasons and very wide tables. The last tests hand a plan
// to Convert and inspect the schema, row ids and rows it leaves, so they depend on a plan built
// from the current state of the table.
class TStrictConversionTest : public TMaintenanceTest {};

// Common vocabulary for both sides of the comparison: Predicted derives it from the plan's counts,
// Observed from an actual insert.
enum class TFate { Kept, Refused, Converted, Damaged };

// Fates are compared as text so that a failed check prints words instead of enumerator numbers.
// The switch has no default, and the final "?" is reached only by a value outside the enumerators.
const char *FateName(TFate AFate)
{
    switch (AFate) {
    case TFate::Kept:
        return "kept";
    case TFate::Refused:
        return "refused";
    case TFate::Converted:
        return "converted";
    case TFate::Damaged:
        return "damaged";
    }
    return "?";
}

// Reads the counts as flags, which works only while the measured table holds a single row. All
// three at zero means the value is kept.
TFate Predicted(const TStrictOutcome &AOutcome)
{
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_LE(AOutcome.Refused + AOutcome.Converted + AOutcome.Damaged, 1);
    if (AOutcome.Refused) {
        return TFate::Refused;
    }
    if (AOutcome.Damaged) {
        return TFate::Damaged;
    }
    return AOutcome.Converted ? TFate::Converted : TFate::Kept;
}

// Whether the number of a text and a stored number are the same, read
// through long double (exact for every double and 64-bit integer): the value
// is the text's number, or reads back as it in its shortest form.
bool ReadsBackAsText(const QByteArray &AText, sqlite3_stmt *AStored, const TSQLite3Driver &ADriver)
{
    const long double written = std::strtold(AText.trimmed().constData(), nullptr);
    // An integer is compared without passing through double, which would round 9007199254740993 to
    // 9007199254740992 and hide a difference of one.
    if (ADriver.sqlite3_column_type(AStored, 0) == SQLITE_INTEGER) {
        return written == static_cast<long double>(ADriver.sqlite3_column_int64(AStored, 0));
    }
    const double stored = ADriver.sqlite3_column_double(AStored, 0);
    // to_chars writes no terminator, so one byte is held back for the zero that strtold needs.
    char shortest[64];
    *std::to_chars(std::begin(shortest), std::end(shortest) - 1, stored).ptr = 0;
    // An exact match settles texts such as 1.5. A text like 0.1 has no exact double, but the
    // stored double's shortest form is again 0.1, so the second comparison accepts it.
    // 1.00000000000000001 stored as 1.0 passes neither. The finite check matters where long double
    // is no wider than double: an overflowing text would read as infinity there and equal a stored
    // infinity.
    return std::isfinite(stored) &&
           (written == static_cast<long double>(stored) || written == std::strtold(shortest, nullptr));
}

// What the library does with the single value of src.v in a STRICT column of
// AType: refused, stored as it was, or stored as another type, which reads
// back as the same value (converted) or not (damaged). A numeric text must
// read back as the number it writes.
TFate Observed(TDLSQLiteDatabase &ADatabase, const QString &AType)
{
    ADatabase.Execute(QStringLiteral("drop table if exists s"));
    ADatabase.Execute(QStringLiteral("create table s(v %1) strict").arg(AType));
    // Only the insert is inside the try. A failure to drop or create s must surface as an error
    // and not be counted as a refusal.
    try {
        ADatabase.Execute(QStringLiteral("insert into s select v from src"));
    } catch (const ESQLiteException &) {
        return TFate::Refused;
    }
    // The types are compared as well because SQLite treats 42 and 42.0 as equal, yet an integer
    // stored as a real has been converted. IS is used because = between two nulls yields null, and
    // a kept null has to give 1.
    const QString same =
        ADatabase.QuerySingleValue(QStringLiteral("select typeof(s.v) = typeof(src.v) and (s.v is src.v) from s, src"));
    if (same == QLatin1String("1")) {
        return TFate::Kept;
    }
    // A text source is judged in C++, since comparing it with a number in SQL would rely on the
    // library's own text-to-number conversion, the very step being tested.
    if (ADatabase.QuerySingleValue(QStringLiteral("select typeof(v) from src")) == QLatin1String("text")) {
        const TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
        const QByteArray text = ADatabase.QuerySingleValue(QStringLiteral("select v from src")).toUtf8();
        // A raw statement gives access to the storage class and the native 64-bit or double value.
        // It starts as null because sqlite3_finalize accepts null, so a failed prepare can take
        // the same path out and ends as Damaged.
        sqlite3_stmt *stored = nullptr;
        bool readsBack = false;
        if (driver.sqlite3_prepare_v2(ADatabase.Handle(), "select v from s", -1, &stored, nullptr) == SQLITE_OK &&
            driver.sqlite3_step(stored) == SQLITE_ROW) {
            readsBack = ReadsBackAsText(text, stored, driver);
        }
        // Finalizing has to happen before the next call: a statement still standing on a row of s
        // would make its drop table fail.
        driver.sqlite3_finalize(stored);
        return readsBack ? TFate::Converted : TFate::Damaged;
    }
    // Numbers stored as text are cast back to their source type. If 0.1 + 0.2 were written as 0.3,
    // the cast would give a different real and the value would count as damaged. The unary plus
    // removes column affinity, so neither side is converted before comparing: 9007199254740993
    // against a stored 9007199254740992.0 is unequal. Nulls and blobs need no branch, as they are
    // either kept or refused earlier.
    const QString equal = ADatabase.QuerySingleValue(QStringLiteral(
        "select case typeof(src.v) "
        "when 'integer' then case typeof(s.v) when 'text' then cast(s.v as integer) = src.v else +s.v = +src.v end "
        "when 'real' then case typeof(s.v) when 'text' then cast(s.v as real) = src.v else +s.v = +src.v end "
        "else 0 end from s, src"));
    return equal == QLatin1String("1") ? TFate::Converted : TFate::Damaged;
}

} // namespace

// Every kind of value the census tells apart, in a column without affinity so
// it is stored as written; the prediction for each type must match the library.
TEST_P(TStrictConversionTest, PredictsWhatEachStrictTypeDoesToEachValue)
{
    // Each entry is an SQL expression pasted into the insert, so the inner quotes decide between a
    // number and a text. Many sit on an edge: 9007199254740992 is 2^53, its successor has no exact
    // double while 9007199254740994 has one, and 9223372036854775808 is one past the largest
    // 64-bit integer.
    const char *const values[] = {
        "null",
        "42",
        "-7",
        "9007199254740992",
        "9007199254740993",
        "9007199254740994",
        "9223372036854775807",
        "-9223372036854775808",
        "1.0",
        "1.5",
        "-0.0",
        "1e20",
        "0.1",
        "0.1 + 0.2",
        "1e300 * 10",
        "9223372036854775807.0",
        "-9223372036854775808.0",
        "9007199254740993.0 * 1",
        "'42'",
        "'007'",
        "' 12 '",
        "'1.0'",
        "'1.50'",
        "'0.0'",
        "'abc'",
        "'12abc'",
        "'0x10'",
        "'1e3'",
        "'1e20'",
        "'9007199254740993'",
        "'9223372036854775807'",
        "'9223372036854775808'",
        "'-9223372036854775808'",
        "''",
        "'+5'",
        "'-'",
        "'.5'",
        "'5.'",
        "'1e'",
        "'Inf'",
        "'1e999'",
        // An INTEGER or a REAL that does not read back as the text's number damages it.
        "'9007199254740993.0'",
        "'12345678901234567890123'",
        "'1.00000000000000001'",
        "'1152921504606846976'",
        "'-0.0'",
        "' 7'",
        "x'00'",
        "x''",
    };
    const TSQLiteStrictType types[] = {TSQLiteStrictType::stInt, TSQLiteStrictType::stReal, TSQLiteStrictType::stText,
                                       TSQLiteStrictType::stBlob, TSQLiteStrictType::stAny};
    const QString fileName = MakeFile(QStringLiteral("census.db"), QStringLiteral("create table src(v);"));
    auto database = Open(fileName);
    for (const char *value : values) {
        // Emptying src first keeps it at one row, which both Predicted and Observed rely on.
        database->Execute(QStringLiteral("delete from src"));
        database->Execute(QStringLiteral("insert into src values (%1)").arg(QString::fromLatin1(value)));
        // One plan per value is enough for all the types: Observed rebuilds only s and leaves src
        // as it was measured.
        const auto plan = BuildStrictTablePlan(*database, QString(), QStringLiteral("src"));
        ASSERT_EQ(plan->Columns.size(), 1u);
        const TStrictColumnPlan &column = plan->Columns.front();
        for (TSQLiteStrictType type : types) {
            SCOPED_TRACE(std::string(value) + " as " + StrictTypeName(type).toStdString());
            const TFate observed = Observed(*database, StrictTypeName(type));
            EXPECT_STREQ(FateName(Predicted(column.OutcomeFor(type))), FateName(observed));
        }
    }
}

TEST_P(TStrictConversionTest, ProposesTypesAndCountsPerColumn)
{
    const QString fileName =
        MakeFile(QStringLiteral("plan.db"),
                 QStringLiteral(
                     "create table t(id integer primary key, name varchar(20), mixed, amount numeric, big int, r real);"
                     "insert into t values (1, 'a', 1.0, 5, 9007199254740993, 1.5);"
                     "insert into t values (2, 'b', '2', 6, 9007199254740992, 2);"
                     "create table empty(a int, b text, c float, d blob, e);"));
    auto database = Open(fileName);
    const auto plan = BuildStrictTablePlan(*database, QString(), QStringLiteral("t"));
    ASSERT_EQ(plan->Columns.size(), 6u);
    EXPECT_EQ(plan->Rows, 2);
    EXPECT_TRUE(plan->CanConvert()) << plan->Reason().toStdString();
    // The declared type counts as well as the data: amount holds only integers, yet its numeric
    // declaration leads to ANY.
    const struct {
        const char *Name;
        TSQLiteStrictType Proposed;
    } proposed[] = {{"id", TSQLiteStrictType::stInt},    {"name", TSQLiteStrictType::stText},
                    {"mixed", TSQLiteStrictType::stAny}, {"amount", TSQLiteStrictType::stAny},
                    {"big", TSQLiteStrictType::stInt},   {"r", TSQLiteStrictType::stReal}};
    for (const auto &p : proposed) {
        SCOPED_TRACE(p.Name);
        EXPECT_EQ(plan->ColumnByName(QString::fromLatin1(p.Name))->Proposed, p.Proposed);
    }
    const TStrictColumnPlan &mixed = *plan->ColumnByName(QStringLiteral("mixed"));
    // The three numbers are refused, converted and damaged. For INTEGER, the real 1.0 becomes 1
    // and the text '2' becomes 2, so both are converted.
    EXPECT_EQ(mixed.OutcomeFor(TSQLiteStrictType::stInt), (TStrictOutcome{0, 2, 0}));
    // Only 1.0 changes type here; '2' is already text and a kept value appears in none of the
    // counts.
    EXPECT_EQ(mixed.OutcomeFor(TSQLiteStrictType::stText), (TStrictOutcome{0, 1, 0}));
    // One above 2^53 does not survive a REAL; 2^53 itself does.
    const TStrictColumnPlan &big = *plan->ColumnByName(QStringLiteral("big"));
    EXPECT_EQ(big.OutcomeFor(TSQLiteStrictType::stReal), (TStrictOutcome{0, 1, 1}));
    // A REAL column stores 2 as the real 2.0, which INTEGER takes back.
    const TStrictColumnPlan &r = *plan->ColumnByName(QStringLiteral("r"));
    EXPECT_EQ(r.OutcomeFor(TSQLiteStrictType::stInt), (TStrictOutcome{1, 1, 0}));
    // With no type chosen, both rows count as refused, just as for BLOB.
    EXPECT_EQ(r.OutcomeFor(TSQLiteStrictType::stNone), (TStrictOutcome{2, 0, 0}));
    EXPECT_EQ(r.OutcomeFor(TSQLiteStrictType::stBlob), (TStrictOutcome{2, 0, 0}));

    // Without rows there is nothing to measure, so the proposals follow from the declared types
    // alone, and a column without one becomes ANY.
    const auto empty = BuildStrictTablePlan(*database, QString(), QStringLiteral("empty"));
    EXPECT_TRUE(empty->CanConvert());
    QStringList types;
    for (const TStrictColumnPlan &column : empty->Columns) {
        types << StrictTypeName(column.Proposed);
    }
    EXPECT_EQ(types, (QStringList{"INTEGER", "TEXT", "REAL", "BLOB", "ANY"}));

    // Choosing a type that refuses values gives the table its reason.
    plan->ColumnByName(QStringLiteral("mixed"))->Proposed = TSQLiteStrictType::stBlob;
    // The reason follows the plan's current choice of types: the same plan was convertible above,
    // before Proposed was changed.
    EXPECT_EQ(plan->Reason(), QStringLiteral("mixed holds 2 value(s) that BLOB would refuse."));
}

TEST_P(TStrictConversionTest, TellsWhyATableCannotBeConverted)
{
    // The null keys can be inserted because SQLite lets an ordinary table hold nulls in a
    // composite primary key, which a STRICT table does not.
    const QString fileName = MakeFile(
        QStringLiteral("reasons.db"),
        QStringLiteral("create table keyed(a text, b, primary key (a, b)); insert into keyed values (null, 1);"
                       "create table gen(a, b as (a * 2));"
                       "create table pct([x%1] text, [y%2] text, primary key ([x%1], [y%2]));"
                       "insert into pct values (null, 'a');"
                       "create table done(a int) strict;"
                       "create table t(a text); insert into t values ('main');"
                       "create table [we\"ird'name]([o\"dd'col] text); insert into [we\"ird'name] values (x'00');"));
    auto database = Open(fileName);
    // A temporary table of the same name shadows main's for an unqualified name.
    database->Execute(QStringLiteral("create temp table t(a text, b)"));
    // temp.t differs from main's t in both column count and content, so the checks below can tell
    // which of the two was measured.
    database->Execute(QStringLiteral("insert into temp.t values (x'01', 1)"));
    const struct {
        const char *Schema;
        const char *Table;
        const char *Reason;
    } cases[] = {
        {"", "keyed",
         "a is part of the primary key and holds 1 null(s); a primary key cannot be null in a STRICT table."},
        // A name holding an argument marker stays as it is in the text.
        {"", "pct",
         "x%1 is part of the primary key and holds 1 null(s); a primary key cannot be null in a STRICT table."},
        {"", "gen", "This table has generated or hidden columns, which a conversion cannot carry across."},
        {"main", "done", "This table is already STRICT."},
        {"", "t", ""},
        {"temp", "t", ""},
        {"main", "we\"ird'name", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Table);
        const auto plan = BuildStrictTablePlan(*database, QString::fromLatin1(c.Schema), QString::fromLatin1(c.Table));
        EXPECT_EQ(plan->Reason(), QString::fromLatin1(c.Reason));
    }
    // One column means main's table was measured, although plain SQL would resolve t to the
    // two-column temporary table.
    EXPECT_EQ(BuildStrictTablePlan(*database, QString(), QStringLiteral("t"))->Columns.size(), 1u);
    const auto weird = BuildStrictTablePlan(*database, QString(), QStringLiteral("we\"ird'name"));
    EXPECT_EQ(weird->Columns.front().ColumnName, QStringLiteral("o\"dd'col"));
    // The counted blob shows that the row was really read through names containing both kinds of
    // quote.
    EXPECT_EQ(weird->Columns.front().Counts.Blobs, 1);
    const auto temp = BuildStrictTablePlan(*database, QStringLiteral("temp"), QStringLiteral("t"));
    ASSERT_EQ(temp->Columns.size(), 2u);
    EXPECT_EQ(temp->Columns.front().Counts.Blobs, 1);
    // The plan still lists the columns of a table it declines to convert; gen was created without
    // rows, so its counts are zero.
    const auto generated = BuildStrictTablePlan(*database, QString(), QStringLiteral("gen"));
    EXPECT_EQ(generated->Rows, 0);
    EXPECT_EQ(generated->Columns.front().Counts.Rows, 0);
    const auto done = BuildStrictTablePlan(*database, QString(), QStringLiteral("done"));
    EXPECT_EQ(done->Columns.front().Proposed, TSQLiteStrictType::stInt);
    // An unknown table raises an exception instead of giving an empty plan.
    EXPECT_THROW(BuildStrictTablePlan(*database, QString(), QStringLiteral("missing")), ECustomException);
}

// One census query may return at most 2,000 values.
TEST_P(TStrictConversionTest, MeasuresATableOfTwoThousandColumns)
{
    QStringList columns;
    QStringList values;
    for (int i = 0; i < 2000; ++i) {
        columns << QStringLiteral("c%1 int").arg(i);
        // Only the last column gets a text. It cannot become a number, so the int column stores it
        // as text, INTEGER would refuse it and ANY is proposed.
        values << (i == 1999 ? QStringLiteral("'x'") : QString::number(i));
    }
    const QString fileName =
        MakeFile(QStringLiteral("wide.db"), QStringLiteral("create table wide(%1); insert into wide values (%2);")
                                                .arg(columns.join(u','), values.join(u',')));
    auto database = Open(fileName);
    const auto plan = BuildStrictTablePlan(*database, QString(), QStringLiteral("wide"));
    ASSERT_EQ(plan->Columns.size(), 2000u);
    // Checking the first column and the last two would reveal results assigned to the wrong column
    // when the census is spread over several queries.
    EXPECT_EQ(plan->Columns[0].Counts.Integers, 1);
    EXPECT_EQ(plan->Columns[1998].Counts.Integers, 1);
    EXPECT_EQ(plan->Columns[1999].Counts.Texts, 1);
    EXPECT_EQ(plan->Columns[1999].Counts.Rows, 1);
    EXPECT_EQ(plan->Columns[1999].Proposed, TSQLiteStrictType::stAny);
}

// A TEST_P body runs only for a fixture that has been instantiated, so each fixture needs its own
// line like this.
INSTANTIATE_SQLITE_LIBRARY_TEST(TStrictConversionTest);

namespace {

// Goes from planning to doing: a failure here can lie in the conversion even when the census is
// right.
class TStrictConvertTest : public TChangeScriptTest {};

} // namespace

TEST_P(TStrictConvertTest, KeepsAutoincrementTriggersViewsIndexesAndRowIds)
{
    // The data is chosen to expose losses. Deleting id 2 leaves a highest id of 1 while the
    // AUTOINCREMENT counter stands at 2, and k's row ids 10 and 20 differ from its keys 1 and 2.
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(20) NOT NULL, score FLOAT);"
                         "CREATE INDEX t_name ON t(name);"
                         "CREATE TABLE log(what);"
                         "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.name); END;"
                         "CREATE VIEW v AS SELECT name, score FROM t;"
                         "INSERT INTO t(name, score) VALUES ('a', 1.5), ('b', 2);"
                         "DELETE FROM t WHERE id = 2;"
                         "CREATE TABLE k(code INT PRIMARY KEY, note);"
                         "INSERT INTO k(rowid, code, note) VALUES (10, 1, 'x'), (20, 2, 3);"));
    FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    for (const char *table : {"t", "k"}) {
        SCOPED_TRACE(table);
        const auto plan = BuildStrictTablePlan(FDatabase, QStringLiteral("main"), QString::fromLatin1(table));
        ASSERT_TRUE(plan->CanConvert()) << plan->Reason().toStdString();
        Convert(FModel, *plan);
        // The next pass converts another table through the same model, so it must first take in
        // the schema just changed.
        FModel.Refresh();
    }
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(strict) FROM pragma_table_list WHERE name IN ('t', 'k')")),
              QStringLiteral("1,1"));
    // The trailing space tells INT from INTEGER. Spelled INTEGER PRIMARY KEY, code would become
    // the row id and 10 and 20 would be lost.
    EXPECT_EQ(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'k'")).contains(QLatin1String("INT ")),
              true);
    // The key stays an ordinary column: the row ids are the old ones.
    EXPECT_EQ(Values(QStringLiteral("SELECT rowid || ':' || code FROM k ORDER BY code")),
              (QStringList{"10:1", "20:2"}));
    EXPECT_EQ(Value(QStringLiteral("SELECT typeof(score) FROM t WHERE name = 'a'")), QStringLiteral("real"));
    // Lists everything attached to t, so a lost index or trigger shows up, as does a leftover one.
    // The view has its own tbl_name and is checked through its rows.
    EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = 't' ORDER BY 1")),
              (QStringList{"t", "t_ins", "t_name"}));
    // AUTOINCREMENT keeps its counter: the deleted id 2 is not handed out again.
    FDatabase.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('c')"));
    EXPECT_EQ(Value(QStringLiteral("SELECT id FROM t WHERE name = 'c'")), QStringLiteral("3"));
    // The entries a and b date from the setup and c from the insert above. Had copying the rows
    // fired the trigger, a would appear again.
    EXPECT_EQ(Values(QStringLiteral("SELECT what FROM log ORDER BY rowid")), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(Values(QStringLiteral("SELECT name FROM v ORDER BY 1")), (QStringList{"a", "c"}));
    // Enabled before the conversions, foreign key enforcement has to be on again once they are
    // done.
    EXPECT_EQ(Value(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    // Now STRICT: a value that does not fit is refused.
    EXPECT_THROW(FDatabase.Execute(QStringLiteral("INSERT INTO t(name, score) VALUES ('d', 'high')")),
                 ESQLiteException);
}

// Asked for, the only key becomes the row id: each row's row id is its key.
TEST_P(TStrictConvertTest, MakesTheKeyTheRowIdOnlyWhenAsked)
{
    Setup(QStringLiteral("CREATE TABLE k(code INT PRIMARY KEY, note);"
                         "INSERT INTO k(rowid, code, note) VALUES (10, 1, 'x'), (20, 2, 3);"));
    const auto plan = BuildStrictTablePlan(FDatabase, QStringLiteral("main"), QStringLiteral("k"));
    TStrictColumnPlan &code = *plan->ColumnByName(QStringLiteral("code"));
    // A sole key declared INT is not the row id: SQLite gives that role only to the exact type
    // INTEGER.
    EXPECT_TRUE(code.SolePrimaryKey);
    EXPECT_FALSE(code.IsRowId);
    EXPECT_EQ(code.ConvertedTypeName(), QStringLiteral("INT"));
    // The choice must be made before Convert, which works from the plan. It changes the type name
    // from INT to INTEGER, and that spelling is what turns the key into the row id.
    code.MakeRowId = true;
    EXPECT_EQ(code.ConvertedTypeName(), QStringLiteral("INTEGER"));
    Convert(FModel, *plan);
    // Row ids 10 and 20 have given way to the keys 1 and 2, while the notes stay with their rows.
    EXPECT_EQ(Values(QStringLiteral("SELECT rowid || ':' || code || ':' || note FROM k ORDER BY code")),
              (QStringList{"1:1:x", "2:2:3"}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TStrictConvertTest);
