// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.SQLScript.h"

#include "shell/tools/Tessaly.Tools.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "dataset/DataParams.h"
#include "dataset/Variant.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Thrown for an item whose first token is not "." and for one with a wrong number of tokens.
const QString ExtendedSyntaxError = QStringLiteral("Extended syntax error");

struct TItemToken {
    TTokenType Type;
    QString Text;
};

// Compares the whole text and ignores case, so "set" matches SET but "SETS" does not. The token's
// type plays no part.
bool Is(const TItemToken &AToken, QLatin1StringView AWord)
{
    return AToken.Text.compare(AWord, Qt::CaseInsensitive) == 0;
}

// The item's tokens; a sign written against the number after "=" joins it.
std::vector<TItemToken> ItemTokens(const QString &AItem)
{
    TTokenizer tokenizer;
    tokenizer.SetText(AItem);
    std::vector<TItemToken> tokens;
    const int count = tokenizer.TokenCount();
    for (int i = 0; i < count; ++i) {
        TToken *token = tokenizer.GetTokens(i);
        const QString &text = token->FValue;
        // Signs are joined only behind "=", so the value takes one slot: ".SET PARAM :a = -2.5"
        // gives six tokens, the count ExecuteExtendedStatement requires.
        const bool afterEquals = !tokens.empty() && tokens.back().Text == u"=";
        const bool sign = text.startsWith(u'-') || text.startsWith(u'+');
        // The scanner reads "-2.5" as the word "-2" and the number ".5".
        if (sign && afterEquals && text.size() > 1 && (text.at(1).isDigit() || text.at(1) == u'.')) {
            QString number = text;
            // Only pieces that touch are joined. "-2.5" becomes one number, while "-2 .5" stays in
            // two pieces, which makes seven tokens and ends in a syntax error.
            int end = token->FStartPos + token->FSize;
            while (i + 1 < count && tokenizer.GetTokens(i + 1)->FTokenType == TTokenType::ttNumber &&
                   tokenizer.GetTokens(i + 1)->FStartPos == end) {
                ++i;
                number += tokenizer.GetTokens(i)->FValue;
                end = tokenizer.GetTokens(i)->FStartPos + tokenizer.GetTokens(i)->FSize;
            }
            // The type is set by hand, because the scanner may have called the signed piece a
            // word.
            tokens.push_back({TTokenType::ttNumber, number});
            continue;
        }
        // Here the sign came as a token of its own; it joins the number only when no blank lies
        // between them.
        if (sign && text.size() == 1 && afterEquals && i + 1 < count) {
            TToken *next = tokenizer.GetTokens(i + 1);
            if (next->FTokenType == TTokenType::ttNumber && next->FStartPos == token->FStartPos + token->FSize) {
                tokens.push_back({TTokenType::ttNumber, token->FValue + next->FValue});
                ++i;
                continue;
            }
        }
        tokens.push_back({token->FTokenType, token->FValue});
    }
    return tokens;
}

// The storage class follows the text: digits alone make an integer.
Variant NumberValue(const QString &AText)
{
    // The sign is cut off only to find and read a "0x" prefix. The decimal paths parse AText
    // itself, sign included.
    bool ok = false;
    QString digits = AText;
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // "-0x10" loses its sign, then its prefix; "10" read in base 16 is 16, and the sign makes
        // it -16.
        const qint64 value = digits.mid(2).toLongLong(&ok, 16);
        if (ok) {
            return Variant(negative ? -value : value);
        }
    } else {
        const qint64 value = AText.toLongLong(&ok, 10);
        if (ok) {
            return Variant(value);
        }
    }
    // Reached by text with a fraction or exponent, and by whole numbers too large for 64 bits:
    // 9223372036854775808 becomes a double instead of failing.
    const double value = AText.toDouble(&ok);
    if (!ok) {
        throw ESQLUserError(QStringLiteral("'%1' is not a valid number").arg(AText));
    }
    return Variant(value);
}

// A cheap test that may say yes too often, for instance for a "." that opens a line inside a
// string. SplitScript then checks each such "." against the tokens.
bool HasLineStartingWithDot(const QString &AScript)
{
    bool lineStart = true;
    for (const QChar c : AScript) {
        if (c == u'\n' || c == u'\r') {
            lineStart = true;
        } else if (lineStart && c == u'.') {
            return true;
        } else if (!c.isSpace()) {
            // The first visible character decides the line. Blanks leave lineStart set, so an
            // indented "." still counts.
            lineStart = false;
        }
    }
    return false;
}

// Statements that never return rows, and data changes, which do only with RETURNING.
constexpr QLatin1StringView NoRowsWords[] = {
    QLatin1StringView("ALTER"),     QLatin1StringView("ANALYZE"), QLatin1StringView("ATTACH"),
    QLatin1StringView("BEGIN"),     QLatin1StringView("COMMIT"),  QLatin1StringView("CREATE"),
    QLatin1StringView("DETACH"),    QLatin1StringView("DROP"),    QLatin1StringView("END"),
    QLatin1StringView("REINDEX"),   QLatin1StringView("RELEASE"), QLatin1StringView("ROLLBACK"),
    QLatin1StringView("SAVEPOINT"), QLatin1StringView("VACUUM"),
};
constexpr QLatin1StringView DataChangeWords[] = {
    QLatin1StringView("INSERT"),
    QLatin1StringView("REPLACE"),
    QLatin1StringView("UPDATE"),
    QLatin1StringView("DELETE"),
};

// The first word of a statement, past blanks and comments.
QStringView FirstWord(const QString &AItem)
{
    const qsizetype size = AItem.size();
    qsizetype i = 0;
    while (i < size) {
        if (AItem.at(i).isSpace()) {
            ++i;
        } else if (AItem.at(i) == u'-' && i + 1 < size && AItem.at(i + 1) == u'-') {
            // Stops on the line break itself, which the blank test above then skips.
            while (i < size && AItem.at(i) != u'\n') {
                ++i;
            }
        } else if (AItem.at(i) == u'/' && i + 1 < size && AItem.at(i + 1) == u'*') {
            const qsizetype end = AItem.indexOf(QLatin1String("*/"), i + 2);
            // A block comment without an end swallows the rest, and the word comes out empty.
            i = end < 0 ? size : end + 2;
        } else {
            break;
        }
    }
    const qsizetype start = i;
    while (i < size && (AItem.at(i).isLetter() || AItem.at(i) == u'_')) {
        ++i;
    }
    // The view points into AItem, so it must not outlive that string.
    return QStringView(AItem).mid(start, i - start);
}

} // namespace

namespace SQLScript {

// Walks the script line by line. Each "." line becomes an item of its own, and the text between
// such lines goes to SplitSQLStatements in one piece, so the items keep the script's order.
QStringList SplitScript(const QString &AScript)
{
    // A "." that starts a token: inside a string or comment no token starts there.
    // Tokenizing a long script costs far more than splitting it: only a script
    // with a line that begins with "." is tokenized.
    QSet<int> dots;
    if (HasLineStartingWithDot(AScript)) {
        TTokenizer tokenizer;
        tokenizer.SetText(AScript);
        for (int i = 0; i < tokenizer.TokenCount(); ++i) {
            const TToken *token = tokenizer.GetTokens(i);
            if (token->FTokenType == TTokenType::ttDot) {
                // Token positions count from 1, string indexes from 0.
                dots.insert(token->FStartPos - 1);
            }
        }
    }
    QStringList items;
    const auto addStatements = [&AScript, &items](qsizetype AFrom, qsizetype ATo) {
        QStringList statements;
        SplitSQLStatements(AScript.mid(AFrom, ATo - AFrom), statements);
        items.append(statements);
    };
    const qsizetype size = AScript.size();
    // Start of the text not yet handed to the splitter.
    qsizetype runStart = 0;
    qsizetype lineStart = 0;
    while (lineStart < size) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && AScript.at(lineEnd) != u'\n' && AScript.at(lineEnd) != u'\r') {
            ++lineEnd;
        }
        qsizetype first = lineStart;
        while (first < lineEnd && AScript.at(first).isSpace()) {
            ++first;
        }
        // The lookup keeps a line such as ".5 percent" inside a multi-line string from being cut
        // out as a command.
        if (first < lineEnd && AScript.at(first) == u'.' && dots.contains(int(first))) {
            // The statements above the "." line must be added first, or the command would run
            // ahead of them.
            addStatements(runStart, lineStart);
            items.append(AScript.mid(lineStart, lineEnd - lineStart));
            runStart = lineEnd;
        }
        lineStart = lineEnd;
        // CR, LF and the pair CR LF each end one line.
        if (lineStart < size && AScript.at(lineStart) == u'\r') {
            ++lineStart;
        }
        if (lineStart < size && AScript.at(lineStart) == u'\n') {
            ++lineStart;
        }
    }
    addStatements(runStart, size);
    return items;
}

// The first telling character decides: a letter, "_", "*", "-" or "/" means SQL, a "." means an
// extended statement. Others are passed over, so "(SELECT 1)" is SQL through its S. Text with no
// telling character, the empty one included, counts as SQL.
bool IsSQLStatement(const QString &AItem)
{
    for (const QChar c : AItem) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (letter || u == u'*' || u == u'-' || u == u'/' || u == u'_') {
            return true;
        }
        if (u == u'.') {
            return false;
        }
    }
    return true;
}

void ExecuteExtendedStatement(const QString &AItem, TParams &AParams)
{
    const std::vector<TItemToken> tokens = ItemTokens(AItem);
    if (tokens.empty() || tokens.front().Type != TTokenType::ttDot) {
        throw ESQLUserError(ExtendedSyntaxError);
    }
    size_t n = tokens.size();
    // One closing semicolon is left out of the count, so both forms are accepted with or without
    // it.
    if (tokens.back().Type == TTokenType::ttSemicolon) {
        --n;
    }
    if (n == 3 && Is(tokens[1], QLatin1StringView("RESET")) && Is(tokens[2], QLatin1StringView("PARAMS"))) {
        AParams.Clear();
        return;
    }
    if (n != 6) {
        throw ESQLUserError(ExtendedSyntaxError);
    }
    const TItemToken &value = tokens[5];
    // NULL is recognised by its text, as it need not be a number or literal token.
    const bool isNull = Is(value, QLatin1StringView("NULL"));
    if (!Is(tokens[1], QLatin1StringView("SET")) || !Is(tokens[2], QLatin1StringView("PARAM")) ||
        tokens[3].Type != TTokenType::ttParam || tokens[4].Text != u"=" ||
        (value.Type != TTokenType::ttNumber && value.Type != TTokenType::ttLiteral && !isNull)) {
        return;
    }
    // Converted before the list changes: a bad number leaves the list as it was.
    Variant converted;
    if (isNull) {
        converted = Variant::Null();
    } else if (value.Type == TTokenType::ttNumber) {
        converted = NumberValue(value.Text);
    }
    // Setting a name again changes the existing parameter rather than adding a second one.
    TParam *param = AParams.FindParam(tokens[3].Text);
    if (!param) {
        param = &AParams.Add(tokens[3].Text);
    }
    if (value.Type == TTokenType::ttLiteral && !isNull) {
        SetParamFromText(value.Text, *param);
        return;
    }
    // The type is reset before the value goes in, so a parameter that held text can take a number
    // next.
    param->SetDataType(TFieldType::ftUnknown);
    param->SetValue(converted);
}

void SetParamFromText(const QString &AText, TParam &AParam)
{
    Variant value;
    TextToVariant(AText, value);
    // A value of another kind than the last one takes its own type.
    AParam.SetDataType(TFieldType::ftUnknown);
    AParam.SetValue(value);
}

// Finds the statement that holds APosition, or else picks a neighbour by the line the position is
// on. APosition must lie between 0 and the script's length, as the line scan below reads the
// characters around it. With no statement at all, the result's Start is negative.
TStatementSpan StatementSpanAt(const QString &AScript, int APosition)
{
    TStatementSpan inside, before, after;
    for (const TinyParser::TSQLStatementRange &range : TSplitCache::Instance().Lookup(AScript)) {
        int start = range.Start;
        int end = range.Start + range.Length;
        // Blanks at both ends do not belong to the span: a range at 10 of length 12, with two
        // blanks in front and one behind, gives start 12 and length 9.
        while (start < end && AScript.at(start).isSpace()) {
            ++start;
        }
        while (end > start && AScript.at(end - 1).isSpace()) {
            --end;
        }
        if (range.Blank || start == end) {
            continue;
        }
        const TStatementSpan span{start, end - start};
        // The end is exclusive, so a position right behind the last character is already outside.
        if (start <= APosition && APosition < end) {
            inside = span;
            break;
        }
        // Overwritten on each pass, which leaves the nearest statement above. The early exits rely
        // on the ranges coming in script order.
        if (end <= APosition) {
            before = span;
        } else {
            after = span;
            break;
        }
    }
    if (inside.Start >= 0) {
        return inside;
    }
    // A line of blanks: the user ended the statement above with Enter.
    qsizetype lineStart = APosition;
    while (lineStart > 0 && AScript.at(lineStart - 1) != u'\n' && AScript.at(lineStart - 1) != u'\r') {
        --lineStart;
    }
    qsizetype lineEnd = APosition;
    while (lineEnd < AScript.size() && AScript.at(lineEnd) != u'\n' && AScript.at(lineEnd) != u'\r') {
        ++lineEnd;
    }
    const QStringView line = QStringView(AScript).mid(lineStart, lineEnd - lineStart);
    // An empty line counts as blank too, since all_of is true for no characters.
    const bool blankLine = std::all_of(line.begin(), line.end(), [](QChar AChar) { return AChar.isSpace(); });
    if (blankLine) {
        return before.Start >= 0 ? before : after;
    }
    // Beside a finished statement on its line, or before one on its own: the one that follows.
    return after.Start >= 0 ? after : before;
}

// Returns the trimmed statement text, or an empty string when the script has no statement.
QString StatementAt(const QString &AScript, int APosition)
{
    const TStatementSpan span = StatementSpanAt(AScript, APosition);
    return span.Start < 0 ? QString() : AScript.mid(span.Start, span.Length);
}

bool MayReturnRows(const QString &AItem)
{
    const QStringView word = FirstWord(AItem);
    const auto is = [word](QLatin1StringView AWord) { return word.compare(AWord, Qt::CaseInsensitive) == 0; };
    if (std::any_of(std::begin(NoRowsWords), std::end(NoRowsWords), is)) {
        return false;
    }
    if (std::any_of(std::begin(DataChangeWords), std::end(DataChangeWords), is)) {
        // The word is searched for anywhere in the text, even in a name or string, so the answer
        // leans towards yes.
        return AItem.contains(QLatin1StringView("returning"), Qt::CaseInsensitive);
    }
    return true;
}

// Prepares a script for running: splits it, drops blank items and notes which of the rest may
// return rows. Extended statements stay in Items but are never candidates.
TRunItems RunItems(const QString &AScript)
{
    TRunItems run;
    const QStringList items = SplitScript(AScript);
    run.Items.reserve(items.size());
    for (const QString &item : items) {
        QString trimmed = item.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (IsSQLStatement(trimmed) && MayReturnRows(trimmed)) {
            // The size before the push is the index the item is about to get. For ".SET PARAM :a =
            // 1" followed by "SELECT :a", RowCandidates holds just 1.
            run.RowCandidates.push_back(run.Items.size());
        }
        run.Items.push_back(std::move(trimmed));
    }
    return run;
}

} // namespace SQLScript
