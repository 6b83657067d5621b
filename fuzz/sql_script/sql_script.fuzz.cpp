// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL tab's script: any text cut into items and run items (every item lies
// in the script, in order; the run's items are its items trimmed, blank ones
// left out), every extended line executed on a list of parameters, and the
// statement under the caret at every position (a statement of the script,
// trimmed, holding the caret when the caret is inside one). Then lines built
// from the input's parts: ".SET PARAM :name = value" binds what the value
// says, whatever the case and a closing semicolon; ".RESET PARAMS" empties.
#include "FuzzSupport.h"

#include "dataset/DataParams.h"
#include "editing/Tessaly.SQLScript.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

#include <algorithm>

namespace {

bool IsBlank(QStringView AText)
{
    return std::all_of(AText.begin(), AText.end(), [](QChar AChar) { return AChar.isSpace(); });
}

void CheckScript(const QString &AScript)
{
    const QStringList items = SQLScript::SplitScript(AScript);
    qsizetype from = 0;
    for (const QString &item : items) {
        const qsizetype at = AScript.indexOf(item, from);
        FuzzSupport::Check(at >= 0, "an item lies in the script after the one before");
        from = at + item.size();
    }
    const SQLScript::TRunItems run = SQLScript::RunItems(AScript);
    QStringList wanted;
    for (const QString &item : items) {
        if (!IsBlank(item)) {
            wanted << item.trimmed();
        }
    }
    FuzzSupport::Check(run.Items == wanted, "the run's items are the script's items trimmed, blank ones left out");
    for (const qsizetype candidate : run.RowCandidates) {
        FuzzSupport::Check(candidate >= 0 && candidate < run.Items.size() &&
                               SQLScript::IsSQLStatement(run.Items.at(candidate)),
                           "a row candidate is an SQL item of the run");
    }
    TParams params;
    for (const QString &item : run.Items) {
        if (SQLScript::IsSQLStatement(item)) {
            continue;
        }
        try {
            SQLScript::ExecuteExtendedStatement(item, params);
        } catch (const ECustomException &) {
        }
    }

    // The statement under the caret: one of the script's statements as the split gives them.
    QStringList statements;
    SplitSQLStatements(AScript, statements);
    QList<QString> trimmed;
    for (const QString &statement : std::as_const(statements)) {
        trimmed << statement.trimmed();
    }
    const int size = int(AScript.size());
    const int step = std::max(1, size / 200);
    for (int position = 0; position <= size; position += step) {
        const SQLScript::TStatementSpan span = SQLScript::StatementSpanAt(AScript, position);
        if (span.Start < 0) {
            continue;
        }
        FuzzSupport::Check(span.Length > 0 && span.Start + span.Length <= size, "the span lies in the script");
        const QString text = AScript.mid(span.Start, span.Length);
        FuzzSupport::Check(text == text.trimmed(), "the span is trimmed");
        FuzzSupport::Check(SQLScript::StatementAt(AScript, position) == text, "the statement is the span's text");
        FuzzSupport::Check(trimmed.contains(text), "the statement under the caret is a statement of the script");
    }
}

// A name the tokenizer reads as one word: letters, digits and "_" of the text.
QString NameOf(const QString &AText)
{
    QString name;
    for (const QChar c : AText.left(30)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_') {
            name += c;
        }
    }
    return name.isEmpty() || name.at(0).isDigit() ? QStringLiteral("p") + name : name;
}

QString Cased(const QString &AWord, unsigned AMode)
{
    return (AMode & 1) ? AWord.toLower() : AWord;
}

void CheckExtendedLines(const QStringList &AParts, unsigned AMode)
{
    const QString name = NameOf(AParts.value(0));
    QString text = AParts.value(1);
    text.remove(u'\n').remove(u'\r');
    const QString end = (AMode & 2) ? QStringLiteral(";") : QString();
    const QString set = QStringLiteral(".%1 %2 :%3 = ")
                            .arg(Cased(QStringLiteral("SET"), AMode), Cased(QStringLiteral("PARAM"), AMode >> 2), name);
    TParams params;

    // A literal: the text between its quotes, doubled quotes left doubled.
    const QString doubled = QString(text).replace(u'\'', QStringLiteral("''"));
    SQLScript::ExecuteExtendedStatement(set + u'\'' + doubled + u'\'' + end, params);
    const TParam *param = params.FindParam(u':' + name);
    FuzzSupport::Check(param && params.Count() == 1, "SET PARAM adds the parameter");
    FuzzSupport::Check(param->Value().Type() == TVarType::vtString && param->Value().AsString() == doubled,
                       "a quoted literal binds the text between its quotes");

    // NULL, in any case.
    SQLScript::ExecuteExtendedStatement(set + Cased(QStringLiteral("NULL"), AMode >> 3) + end, params);
    param = params.FindParam(u':' + name);
    FuzzSupport::Check(param && params.Count() == 1 && param->Value().IsNoValue(), "NULL binds Null");

    // A number of the text's digits: an integer when it is one, else a real.
    QString digits;
    for (const QChar c : text.left(25)) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        }
    }
    if (!digits.isEmpty()) {
        const QString sign = (AMode & 16) ? QStringLiteral("-") : QString();
        bool isInteger = false;
        const qlonglong integer = (sign + digits).toLongLong(&isInteger);
        // With a fraction: a digit on each side of the point.
        const QString number =
            (AMode & 32) ? sign + digits.left(1) + u'.' + (digits.size() > 1 ? digits.mid(1) : QStringLiteral("0"))
                         : sign + digits;
        SQLScript::ExecuteExtendedStatement(set + number + end, params);
        param = params.FindParam(u':' + name);
        FuzzSupport::Check(param != nullptr, "SET PARAM with a number sets the parameter");
        if (!(AMode & 32) && isInteger) {
            FuzzSupport::Check(param->Value().Type() == TVarType::vtInt64 && param->Value().AsInt64() == integer,
                               "an integer binds as that integer");
        } else {
            FuzzSupport::Check(param->Value().Type() == TVarType::vtDouble &&
                                   param->Value().AsDouble() == number.toDouble(),
                               "a decimal number binds as its value");
        }
    }

    SQLScript::ExecuteExtendedStatement(QStringLiteral(".%1 %2").arg(Cased(QStringLiteral("RESET"), AMode >> 4),
                                                                     Cased(QStringLiteral("PARAMS"), AMode >> 5)) +
                                            end,
                                        params);
    FuzzSupport::Check(params.IsEmpty(), "RESET PARAMS empties the list");
    for (const char *wrong : {".SET PARAM", ".RESET", ".SET PARAM :a = 1 2", ".RESET PARAMS NOW"}) {
        bool raised = false;
        try {
            SQLScript::ExecuteExtendedStatement(QString::fromLatin1(wrong), params);
        } catch (const ESQLUserError &) {
            raised = true;
        }
        FuzzSupport::Check(raised, "a line of another length than the two forms raises");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    CheckScript(FuzzSupport::Utf8Text(AData + 1, ASize - 1));
    try {
        CheckExtendedLines(FuzzSupport::Parts(AData + 1, ASize - 1, 2), AData[0]);
    } catch (const ECustomException &) {
        FuzzSupport::Check(false, "a well-formed extended line runs");
    }
    return 0;
}
