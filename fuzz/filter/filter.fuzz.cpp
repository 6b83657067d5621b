// SPDX-License-Identifier: GPL-3.0-or-later
// The filter language: an expression compiled and evaluated over a row of every
// kind of value, read by name and through resolved handles as a dataset reads
// them, case-sensitive and not; and the same text as the WHERE condition the SQL
// datasets would send to SQLite instead, which must select the rows of a table
// of the bundled library that the filter evaluated over each of them (as the
// dataset reads them) lets through.
#include "FuzzSupport.h"

#include "dataset/Korrin.Data.Expr.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Exceptions.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

const QStringList &FieldNames()
{
    static const QStringList names = {QStringLiteral("i"),   QStringLiteral("big"), QStringLiteral("r"),
                                      QStringLiteral("t"),   QStringLiteral("n"),   QStringLiteral("b"),
                                      QStringLiteral("d"),   QStringLiteral("yes"), QStringLiteral("zero"),
                                      QStringLiteral("a b"), QStringLiteral("x]y"), QStringLiteral("q\"r")};
    return names;
}

QHash<QString, Variant> Row()
{
    QHash<QString, Variant> row;
    row[QStringLiteral("i")] = Variant(7);
    row[QStringLiteral("big")] = Variant(static_cast<long long>(9223372036854775807LL));
    row[QStringLiteral("r")] = Variant(-1.5e300);
    row[QStringLiteral("t")] = Variant(QStringLiteral("it's 12"));
    row[QStringLiteral("n")] = Variant::Null();
    row[QStringLiteral("b")] = Variant(QByteArray("\x00\xff", 2));
    row[QStringLiteral("d")] = Variant::FromDateTime(DateTime::EncodeDate(2024, 2, 29) + 0.5);
    row[QStringLiteral("yes")] = Variant(true);
    row[QStringLiteral("zero")] = Variant(0);
    row[QStringLiteral("a b")] = Variant(QStringLiteral("2024-02-29"));
    row[QStringLiteral("x]y")] = Variant(static_cast<long long>(-9223372036854775807LL - 1));
    row[QStringLiteral("q\"r")] = Variant(0.0);
    return row;
}

void Evaluate(const QString &AText, bool AResolve, bool ACaseInsensitive)
{
    static const QHash<QString, Variant> row = Row();
    TDLExpr expr;
    expr.SetDateFormat(QStringLiteral("yyyy-mm-dd"));
    expr.SetTimeFormat(QStringLiteral("hh:mm:ss.zzz"));
    expr.SetCaseInsensitive(ACaseInsensitive);
    expr.OnGetIdentifier = [](const QString &AName, Variant &AValue) { AValue = row.value(AName, Variant::Null()); };
    if (AResolve) {
        expr.OnResolveIdentifier = [](const QString &AName) { return int(FieldNames().indexOf(AName)); };
        expr.OnGetResolvedIdentifier = [](int AHandle, Variant &AValue) {
            AValue = row.value(FieldNames().at(AHandle));
        };
    }
    expr.SetExpression(AText);
    try {
        expr.Identifiers();
        expr.Execute();
        expr.Listing();
        // A second run over the compiled text, as the next row would.
        expr.Execute();
    } catch (const ECustomException &) {
    }
}

// The rows the translated filter is checked on, as a dataset reads them from the table.
struct TTable {
    QStringList Names;
    QList<QHash<QString, Variant>> Rows;
};

const TTable &Table()
{
    static const TTable table = [] {
        TDLSQLiteDatabase &database = FuzzSupport::MemoryConnection();
        database.Execute(QStringLiteral(
            "CREATE TABLE f(i INTEGER, big INTEGER, r REAL, t TEXT, n, yes INTEGER, zero INTEGER, \"a b\" TEXT, "
            "\"x]y\", \"q\"\"r\");"
            "INSERT INTO f VALUES (7, 9223372036854775807, -1.5e300, 'it''s 12', NULL, 1, 0, '2024-02-29', "
            "-9223372036854775808, 0.0), (-3, 0, 2.5, 'ABC', 5, 0, 1, 'x', 1, -0.5), (NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL), (0, -1, 0.0, '', '12', 1, 0, 'abc', 12, 1e-3), (12, 12, 12.0, '12', "
            "12.5, 2, 0, 'it''s 12', 'ABC', 'abc')"));
        TTable made;
        made.Names = {QStringLiteral("i"),   QStringLiteral("big"), QStringLiteral("r"),    QStringLiteral("t"),
                      QStringLiteral("n"),   QStringLiteral("yes"), QStringLiteral("zero"), QStringLiteral("a b"),
                      QStringLiteral("x]y"), QStringLiteral("q\"r")};
        TSQLite3Driver &driver = *database.SQLite3Driver();
        TStatementGuard statement(&driver);
        driver.sqlite3_prepare_v2(database.Handle(), "SELECT * FROM f ORDER BY rowid", -1, &statement.Ref(), nullptr);
        while (driver.sqlite3_step(statement.Get()) == SQLITE_ROW) {
            QHash<QString, Variant> row;
            for (int c = 0; c < made.Names.size(); ++c) {
                Variant value = Variant::Null();
                switch (driver.sqlite3_column_type(statement.Get(), c)) {
                case SQLITE_INTEGER:
                    value = Variant(static_cast<long long>(driver.sqlite3_column_int64(statement.Get(), c)));
                    break;
                case SQLITE_FLOAT:
                    value = Variant(driver.sqlite3_column_double(statement.Get(), c));
                    break;
                case SQLITE_TEXT:
                    value = Variant(SQLiteStatement::ColumnText(&driver, statement.Get(), c));
                    break;
                default:
                    break;
                }
                // A dataset finds its fields by name whatever the case.
                row.insert(made.Names.at(c).toLower(), value);
            }
            made.Rows << row;
        }
        return made;
    }();
    return table;
}

// The rows the dataset's own filter lets through: those on which it is a true
// Boolean. Nothing when the filter is no condition (a value other than a
// Boolean or Null on some row) or fails on one: the local filter passes no row
// there, while SQL takes any value that is not zero, a rule of each of its own.
std::optional<QSet<int>> LocallySelected(const QString &AText)
{
    const TTable &table = Table();
    QSet<int> selected;
    for (int r = 0; r < table.Rows.size(); ++r) {
        const QHash<QString, Variant> &row = table.Rows.at(r);
        TDLExpr expr;
        expr.OnGetIdentifier = [&row](const QString &AName, Variant &AValue) {
            AValue = row.value(AName.toLower(), Variant::Null());
        };
        try {
            expr.SetExpression(AText);
            expr.Execute();
        } catch (const ECustomException &) {
            return std::nullopt;
        }
        const Variant &value = expr.Value();
        if (value.Type() == TVarType::vtBoolean) {
            if (value.AsBoolean()) {
                selected.insert(r + 1);
            }
        } else if (!value.IsNoValue()) {
            return std::nullopt;
        }
    }
    return selected;
}

// The rows SQLite selects with the translated condition; nothing when the
// program would not send it (it does not prepare).
std::optional<QSet<int>> SelectedBySQL(const QString &ACondition)
{
    TDLSQLiteDatabase &database = FuzzSupport::MemoryConnection();
    TSQLite3Driver &driver = *database.SQLite3Driver();
    const QByteArray sql = (QStringLiteral("SELECT rowid FROM f WHERE ") + ACondition).toUtf8();
    TStatementGuard statement(&driver);
    const char *tail = nullptr;
    if (driver.sqlite3_prepare_v2(database.Handle(), sql.constData(), int(sql.size()), &statement.Ref(), &tail) !=
            SQLITE_OK ||
        !statement.Get() || (tail && *tail)) {
        return std::nullopt;
    }
    QSet<int> selected;
    int result = SQLITE_ROW;
    while ((result = driver.sqlite3_step(statement.Get())) == SQLITE_ROW) {
        selected.insert(driver.sqlite3_column_int(statement.Get(), 0));
    }
    if (result != SQLITE_DONE) {
        return std::nullopt;
    }
    return selected;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    InstallHelperParser();
    Table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const QString text = FuzzSupport::Utf8Text(AData + 1, ASize - 1);
    Evaluate(text, (AData[0] & 1) != 0, (AData[0] & 2) != 0);
    try {
        TranslateFilterExpression(text, FieldNames());
        FuzzSupport::MemoryConnection().FixFilterExpression(text, nullptr, {QStringLiteral("d"), QStringLiteral("b")});
        // As the table dataset sends a filter: with what its columns are declared to hold.
        static const TFieldRecordArray columns = [] {
            TFieldRecordArray read;
            FuzzSupport::MemoryConnection().GetFields(QStringLiteral("f"), read);
            return read;
        }();
        const QString condition = FuzzSupport::MemoryConnection().FilterConditionFor(
            text, nullptr, columns, QStringLiteral("SELECT rowid FROM f WHERE"));
        // Only names of the table's columns: SQLite takes a double-quoted name
        // it does not know for a text, where the dataset finds no field.
        TDLExpr names;
        names.SetExpression(text);
        const QStringList read = names.Identifiers();
        const bool known = std::all_of(read.cbegin(), read.cend(), [](const QString &AName) {
            return Table().Names.contains(AName, Qt::CaseInsensitive);
        });
        if (!condition.isEmpty() && known) {
            std::optional<QSet<int>> selected = SelectedBySQL(condition);
            std::optional<QSet<int>> local = LocallySelected(text);
            // A NULL compares by a rule of each side's own (SQL's NULL is no value,
            // the dataset's is below every value): rows where the filter reads one are left out, and with a
            // division in the filter, rows where it reads a zero (a division by zero gives NULL on both sides).
            const bool divides = text.contains(u'/') || text.contains(u'%');
            // SQL reads a text that is no number as 0.
            const auto zero = [](const Variant &AValue) {
                if (AValue.IsNumeric()) {
                    return AValue.AsDouble() == 0;
                }
                bool number = false;
                const double value = AValue.AsString().trimmed().toDouble(&number);
                return !number || value == 0;
            };
            for (int r = 0; r < Table().Rows.size(); ++r) {
                const QHash<QString, Variant> &row = Table().Rows.at(r);
                if (std::any_of(read.cbegin(), read.cend(), [&](const QString &AName) {
                        const Variant &value = row.value(AName.toLower());
                        return value.IsNoValue() || (divides && zero(value));
                    })) {
                    if (selected) {
                        selected->remove(r + 1);
                    }
                    if (local) {
                        local->remove(r + 1);
                    }
                }
            }
            if (selected && local && *selected != *local) {
                const auto rows = [](const QSet<int> &ARows) {
                    QStringList numbers;
                    for (const int row : ARows) {
                        numbers << QString::number(row);
                    }
                    numbers.sort();
                    return numbers.join(u',');
                };
                std::fprintf(stderr, "fuzz: SQL %s selects rows %s, the filter %s\n", qPrintable(condition),
                             qPrintable(rows(*selected)), qPrintable(rows(*local)));
            }
            if (selected && local) {
                FuzzSupport::Check(*selected == *local,
                                   "the filter selects the same rows in SQL as the dataset's own filter");
            }
        }
    } catch (const ECustomException &) {
    }
    return 0;
}
