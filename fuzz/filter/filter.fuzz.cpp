// SPDX-License-Identifier: GPL-3.0-or-later
// The filter language: an expression compiled and evaluated over a row of every
// kind of value, read by name and through resolved handles as a dataset reads
// them, case-sensitive and not; and the same text as the WHERE condition the SQL
// datasets would send to SQLite instead.
#include "FuzzSupport.h"

#include "dataset/Korrin.Data.Expr.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Exceptions.h"

#include <QHash>

#include <exception>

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    InstallHelperParser();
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
    } catch (const ECustomException &) {
    }
    return 0;
}
