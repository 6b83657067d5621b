// SPDX-License-Identifier: GPL-3.0-or-later
// The filter language of the in-house datasets: a text such as
// "[Name] LIKE 'ab%' OR id = 5" evaluated for every row without SQLite. The
// text is parsed once into a tree (see Korrin.Data.Expr.Parser) and the tree is
// evaluated per row, asking the owner for the value of each field it names.
// Values and operators follow the Variant rule table.
#pragma once

#include "dataset/Variant.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>

namespace ExprParser {
struct TCompiled;
struct TNode;
} // namespace ExprParser

using TGetIdentifierEvent = std::function<void(const QString &AName, Variant &AValue)>;
using TCustomLikeEvent = std::function<void(const Variant &AValue, const Variant &APattern, bool &AResult)>;
using TCustomErrorEvent = std::function<QString(int ACode, const QString &AData)>;
using TResolveIdentifierEvent = std::function<int(const QString &AName)>;
using TGetResolvedIdentifierEvent = std::function<void(int AHandle, Variant &AValue)>;
// How a resolved name read as a number: anything but a number (or null) is read
// through TGetResolvedIdentifierEvent instead.
enum class TResolvedNumber { rnOther, rnInteger, rnFloat };
using TGetResolvedNumberEvent = std::function<TResolvedNumber(int AHandle, std::int64_t &AInteger, double &AFloat)>;

// One syntax error of an expression: its code (the symbol expected, 28 for a
// character that starts no token, 29/30 for a bad factor or term, 201 for a
// number that does not convert), where it was found, and its text.
struct TDLExprError {
    int Code = 0;
    int Line = 0;
    int Col = 0;
    QString Data;
    QString Message;
};

// The evaluator of one dataset's filter; owned by the dataset, used on its thread.
// Syntax errors never stop an evaluation: they are listed and the value computed
// from what parsed decides. Errors of the value operations (a text that is no
// number, say) propagate out of Execute.
class TDLExpr {
public:
    TDLExpr();
    ~TDLExpr();
    TDLExpr(const TDLExpr &) = delete;
    TDLExpr &operator=(const TDLExpr &) = delete;

    const QString &Expression() const { return FExpression; }
    void SetExpression(const QString &AValue);
    const Variant &Value() const { return FValue; }

    bool CaseInsensitive() const { return FCaseInsensitive; }
    void SetCaseInsensitive(bool AValue) { FCaseInsensitive = AValue; }
    // Formats for reading a text compared with a date-time ("yyyy-mm-dd", "hh:mm:ss.zzz");
    // each sets its separator to the format's first character that is not a lower-case letter.
    const QString &DateFormat() const { return FDateFormat; }
    void SetDateFormat(const QString &AValue);
    const QString &TimeFormat() const { return FTimeFormat; }
    void SetTimeFormat(const QString &AValue);
    QChar DateSeparator() const { return FDateSeparator; }
    QChar TimeSeparator() const { return FTimeSeparator; }
    QChar DecimalSeparator() const { return FDecimalSeparator; }
    void SetDecimalSeparator(QChar AValue) { FDecimalSeparator = AValue; }

    // Parses the expression when it changed since the last run, then evaluates it.
    void Execute();
    // Parses the expression when it changed (ErrorList then tells its syntax errors)
    // and returns the names it reads, as written.
    QStringList Identifiers();
    bool Successful() const { return FErrors.isEmpty(); }
    // After Identifiers or Execute: the expression read reaches the end of the text.
    bool ReadsWhole() const;
    const QVector<TDLExprError> &ErrorList() const { return FErrors; }
    // The value of the last run as text ("(null)" for null) and CR LF; built when
    // asked, as a filter runs once per row and never reads it.
    QString Listing() const;

    // The text of an error code; codes without a text of their own go to OnCustomError.
    QString ErrorStr(int ACode, const QString &AData) const;

    // A name the owner resolves once per compiled text (to a handle >= 0) is read
    // through OnGetResolvedIdentifier on every run; the others through OnGetIdentifier.
    TResolveIdentifierEvent OnResolveIdentifier;
    TGetResolvedIdentifierEvent OnGetResolvedIdentifier;
    TGetIdentifierEvent OnGetIdentifier;
    // Optional: a comparison of numbers reads its resolved names through this,
    // without making a Variant per row; the answer must equal the Variant's.
    TGetResolvedNumberEvent OnGetResolvedNumber;
    // The next run resolves the names again (what they stood for changed).
    void ResetIdentifiers() { FResolved = false; }
    TCustomLikeEvent OnCustomLike;
    TCustomErrorEvent OnCustomError;

private:
    struct TEvaluator;

    void Compile();
    void Resolve(ExprParser::TNode &ANode);
    void PreparePatterns(ExprParser::TNode &ANode);

    QString FExpression;
    Variant FValue;
    bool FCaseInsensitive = false;
    QString FDateFormat;
    QString FTimeFormat;
    QChar FDateSeparator = QLatin1Char('-');
    QChar FTimeSeparator = QLatin1Char(':');
    QChar FDecimalSeparator = QLatin1Char('.');
    std::unique_ptr<ExprParser::TCompiled> FCompiled;
    QVector<TDLExprError> FErrors;
    // The last run ended with a value (a failed one lists nothing).
    bool FEvaluated = false;
    bool FResolved = false;
};

namespace FilterDates {

// Reads a date, a time or both from AText laid out as ADateFormat (the order of
// y, m and d) and ATimeFormat, with the given separators; throws EConvertError
// "'...' is not a valid date and time" otherwise.
TDateTime StrToDateTimeFmt(const QString &AText, const QString &ADateFormat, QChar ADateSeparator, QChar ATimeSeparator,
                           QChar ADecimalSeparator);

} // namespace FilterDates
