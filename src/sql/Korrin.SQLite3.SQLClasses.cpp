// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "sql/Korrin.SQLite3.Keywords.h"

#include "dataset/Korrin.Data.Identifier.h"

#include <atomic>

namespace {

// Process-wide print settings, held as atomics so that one thread may set them while another
// reads. They start at 0, which means quoted names, upper-case keywords and upper-case functions,
// with an indent of 2. A builder copies them once at construction, so a later change affects the
// next builder and not a print under way.
std::atomic<int> GIdentifierQuoting{0};
std::atomic<int> GKeywordCase{0};
std::atomic<int> GFunctionCase{0};
std::atomic<int> GIndentWidth{2};
// Stays null until SetModelSQLParser stores a parser, so whoever takes it from ModelSQLParser has
// to expect null.
std::atomic<TModelSQLParser> GSQLParser{nullptr};

// Changes ASCII letters only, by the fixed distance of 32 between the cases ('a' 97 becomes 'A'
// 65). Other characters keep their form, and the length stays the same, whatever the locale.
QString ChangeCase(const QString &AText, bool ALower)
{
    QString result = AText;
    for (QChar &ch : result) {
        const char16_t c = ch.unicode();
        if (ALower && c >= u'A' && c <= u'Z') {
            ch = QChar(c + 32);
        } else if (!ALower && c >= u'a' && c <= u'z') {
            ch = QChar(c - 32);
        }
    }
    return result;
}

bool IsLineBreak(QChar ACh)
{
    return ACh == u'\r' || ACh == u'\n';
}

bool SameText(const QString &A, const char *B)
{
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

// Lays the items out once: between two items a blank, nothing, or (wrapping) a
// line break before AND and OR, except the AND of a BETWEEN.
void LayoutItems(TSQLBuilder &ABuilder, const std::vector<const TSQLBase *> &AItems, bool AWrap)
{
    const TSQLFormatSettings &settings = ABuilder.Settings();
    // A nested list or expression gives an empty text here, so it cannot be taken for AND, OR or a
    // bracket and is set off by blanks like an ordinary word.
    auto simpleText = [&settings](const TSQLBase *AItem) {
        const auto *item = dynamic_cast<const TSQLItem *>(AItem);
        return item ? item->ItemText(settings) : QString();
    };
    // Set when BETWEEN comes next and used up by the first AND after it. In "a BETWEEN 1 AND 2 AND
    // b" the first AND gets a blank, and the second one starts a new line when wrapping.
    bool pendingBetween = false;
    QString current = AItems.empty() ? QString() : simpleText(AItems.front());
    for (size_t k = 0; k < AItems.size(); ++k) {
        // Stops as soon as a measuring builder has reached its limit; the rest of the items could
        // not change the outcome.
        if (ABuilder.Full()) {
            return;
        }
        if (dynamic_cast<const TSQLItem *>(AItems[k])) {
            ABuilder.Append(current);
        } else {
            // A nested object prints through its own GetText in a frame of its own, so the line
            // breaks it makes follow the margin in force here.
            ABuilder.AppendText(*AItems[k]);
        }
        if (k + 1 == AItems.size()) {
            break;
        }
        const QString next = simpleText(AItems[k + 1]);
        if (SameText(next, "BETWEEN")) {
            pendingBetween = true;
        }
        if (SameText(next, "AND")) {
            if (pendingBetween || !AWrap) {
                ABuilder.Append(QStringLiteral(" "));
                pendingBetween = false;
            } else {
                ABuilder.NewLine();
                ABuilder.Append(QStringLiteral("  "));
            }
        } else if (SameText(next, "OR")) {
            if (AWrap) {
                ABuilder.NewLine();
                ABuilder.Append(QStringLiteral("  "));
            } else {
                ABuilder.Append(QStringLiteral(" "));
            }
        } else if (!(current == u"(" || current == u"." || next == u")" || next == u"," || next == u".")) {
            // A blank is the rule, left out after "(" and "." and before ")", "," and ".". The
            // items x IN ( 1 , 2 ) come out as "x IN (1, 2)".
            ABuilder.Append(QStringLiteral(" "));
        }
        current = next;
    }
}

// The expression layout: one line, or wrapped when the one-line form would reach
// the wrap width. The one-line form is measured in a builder that stops early,
// and the choice is remembered for the pass under AKey.
void PrintLayout(TSQLBuilder &ABuilder, const void *AKey, const std::vector<const TSQLBase *> &AItems)
{
    // Leaves before anything is measured or remembered, since a full builder would drop the text
    // anyway.
    if (ABuilder.Full()) {
        return;
    }
    // Without the remembered choice a nested list would be measured again by each enclosing
    // measurement and once more by the print, doubling the work with every level of nesting.
    if (const bool *wrap = ABuilder.RememberedWrap(AKey)) {
        LayoutItems(ABuilder, AItems, *wrap);
        return;
    }
    TSQLBuilder measure = ABuilder.Scratch(ExpressionWrapWidth);
    LayoutItems(measure, AItems, false);
    const QString oneLine = measure.ToString();
    // The measuring builder stops once the limit is reached, so a long expression yields a cut
    // text. Its size is still enough to decide, but such a text must not be printed; that is why
    // wrapping lays the items out afresh below.
    const bool wrap = oneLine.size() >= ExpressionWrapWidth;
    ABuilder.RememberWrap(AKey, wrap);
    // The measured text can be reused only if it has no line break. The scratch builder starts
    // with its own base frame, so lines after a break would carry its margin and not the one of
    // ABuilder.
    if (!wrap && !oneLine.contains(u'\r') && !oneLine.contains(u'\n')) {
        ABuilder.Append(oneLine);
        return;
    }
    LayoutItems(ABuilder, AItems, wrap);
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

int IdentifierQuoting()
{
    // Relaxed order is enough for these settings: each is a number on its own, and no other data
    // is published through it.
    return GIdentifierQuoting.load(std::memory_order_relaxed);
}

void SetIdentifierQuoting(int AValue)
{
    GIdentifierQuoting.store(AValue, std::memory_order_relaxed);
}

int KeywordCase()
{
    return GKeywordCase.load(std::memory_order_relaxed);
}

void SetKeywordCase(int AValue)
{
    GKeywordCase.store(AValue, std::memory_order_relaxed);
}

int FunctionCase()
{
    return GFunctionCase.load(std::memory_order_relaxed);
}

void SetFunctionCase(int AValue)
{
    GFunctionCase.store(AValue, std::memory_order_relaxed);
}

int IndentWidth()
{
    return GIndentWidth.load(std::memory_order_relaxed);
}

void SetIndentWidth(int AValue)
{
    GIndentWidth.store(AValue, std::memory_order_relaxed);
}

// A snapshot of the four global settings. Code that prints several pieces which must match should
// take it once and hand it on.
TSQLFormatSettings CurrentSQLFormatSettings()
{
    TSQLFormatSettings settings;
    settings.IdentifierQuoting = IdentifierQuoting();
    settings.KeywordCase = KeywordCase();
    settings.FunctionCase = FunctionCase();
    settings.IndentWidth = IndentWidth();
    return settings;
}

void SetModelSQLParser(TModelSQLParser AParser)
{
    GSQLParser.store(AParser);
}

TModelSQLParser ModelSQLParser()
{
    return GSQLParser.load();
}

// ---------------------------------------------------------------------------
// Builder

TSQLBuilder::TSQLBuilder() : TSQLBuilder(CurrentSQLFormatSettings()) {}

TSQLBuilder::TSQLBuilder(const TSQLFormatSettings &ASettings) : FSettings(ASettings)
{
    // The base frame. It stays on the stack for the builder's whole life, so FFrames.back() is
    // valid in every method.
    FFrames.push_back(Frame{});
}

int TSQLBuilder::CurrentCol() const
{
    const Frame &frame = FFrames.back();
    // On the line where the frame began, the column counts from the place it began; on later lines
    // it counts from the margin. With a frame begun at column 10 and margin 4, column 15 on the
    // same line gives 5, and so does column 9 on the next line.
    const int origin = FLine == frame.Line ? frame.Origin : frame.Margin;
    return std::max(0, FColumn - origin);
}

void TSQLBuilder::Append(const QString &AText)
{
    // A text is taken whole or dropped whole. The piece that reaches the limit still goes in
    // completely, so the result may be longer than the limit.
    if (Full() || AText.isEmpty()) {
        return;
    }
    FText += AText;
    qsizetype lastBreak = -1;
    for (qsizetype i = AText.size() - 1; i >= 0; --i) {
        if (IsLineBreak(AText[i])) {
            lastBreak = i;
            break;
        }
    }
    if (lastBreak < 0) {
        FColumn += int(AText.size());
    } else {
        // Counts once per call, however many breaks the text has: the number serves to tell
        // whether a frame's first line has been left, not as a true line count.
        ++FLine;
        // The column is what follows the last break: "ab\ncde" has its break at index 2 and 6
        // characters, so the column becomes 3.
        FColumn = int(AText.size() - lastBreak - 1);
    }
}

void TSQLBuilder::AppendKeyword(const QString &AText)
{
    Append(GetAsKeyword(AText, FSettings));
}

void TSQLBuilder::AppendFunction(const QString &AText)
{
    Append(GetAsFunction(AText, FSettings));
}

void TSQLBuilder::AppendIdentifier(const QString &AName)
{
    Append(GetAsIdentifier(AName, FSettings));
}

void TSQLBuilder::AppendObject(const QString &AName)
{
    Append(GetAsObject(AName, FSettings));
}

void TSQLBuilder::NewLine()
{
    Append(QStringLiteral("\r\n"));
    // The margin of the innermost frame applies, so a break made after EndBlock falls back to the
    // margin of the enclosing block.
    Append(IndentSpaces(FFrames.back().Margin));
}

void TSQLBuilder::AppendIndent()
{
    Append(IndentSpaces(FSettings.IndentWidth));
}

void TSQLBuilder::AppendLines(const QString &AText)
{
    // Splitting at code breaks alone lets the lines take the current margin without adding blanks
    // inside a string or a block comment that spans lines, which would change its content.
    const QStringList lines = SqlText::SplitCodeLines(AText);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            NewLine();
        }
        Append(lines[i]);
    }
}

void TSQLBuilder::AppendQualifier(const QString &ADatabaseName)
{
    if (!ADatabaseName.isEmpty()) {
        AppendIdentifier(ADatabaseName);
        Append(QStringLiteral("."));
    }
}

void TSQLBuilder::AppendNameList(const QStringList &ANames)
{
    for (qsizetype i = 0; i < ANames.size(); ++i) {
        if (i > 0) {
            Append(QStringLiteral(", "));
        }
        AppendIdentifier(ANames[i]);
    }
}

void TSQLBuilder::AppendNameLines(const QStringList &ANames)
{
    // A single name stays on the current line. Two or more go one to a line, each a step deeper
    // than the margin, starting with a break before the first. An empty list prints nothing.
    if (ANames.size() == 1) {
        AppendIdentifier(ANames.front());
        return;
    }
    for (qsizetype i = 0; i < ANames.size(); ++i) {
        if (i > 0) {
            Append(QStringLiteral(", "));
        }
        NewLine();
        AppendIndent();
        AppendIdentifier(ANames[i]);
    }
}

void TSQLBuilder::AppendConflictClause(const QString &AClause)
{
    if (!AClause.isEmpty()) {
        // Brings its own leading blank, so the caller adds none after the constraint it belongs
        // to.
        AppendKeyword(QStringLiteral(" ON CONFLICT "));
        AppendKeyword(AClause);
    }
}

bool TSQLBuilder::IsBlank(const TSQLBase *AObject) const
{
    if (!AObject) {
        return true;
    }
    // A limit of 1 ends the print at the first text that is not empty, so asking this of a large
    // object costs little.
    TSQLBuilder probe = Scratch(1);
    AObject->GetText(probe);
    return probe.Length() == 0;
}

TSQLBuilder TSQLBuilder::Scratch(int ALimit) const
{
    // The table is made before the scratch builder so that both share it: what a measurement finds
    // out about nested lists is then known to the real print. It is filled from const methods, as
    // it affects speed and not the text.
    if (!FWraps) {
        FWraps = std::make_shared<std::unordered_map<const void *, bool>>();
    }
    TSQLBuilder scratch(FSettings);
    scratch.FLimit = ALimit;
    scratch.FWraps = FWraps;
    return scratch;
}

// Null means that nothing has been decided yet for the key, which is different from a remembered
// false. Keys are addresses of model objects, so the model must not be changed or freed while a
// print is running.
const bool *TSQLBuilder::RememberedWrap(const void *AKey) const
{
    if (!FWraps) {
        return nullptr;
    }
    const auto found = FWraps->find(AKey);
    return found == FWraps->end() ? nullptr : &found->second;
}

void TSQLBuilder::RememberWrap(const void *AKey, bool AWrap)
{
    if (!FWraps) {
        FWraps = std::make_shared<std::unordered_map<const void *, bool>>();
    }
    (*FWraps)[AKey] = AWrap;
}

void TSQLBuilder::PushFrame(int AMargin)
{
    FFrames.push_back(Frame{AMargin, FColumn, FLine});
}

void TSQLBuilder::AppendText(const TSQLBase &AObject)
{
    if (Full()) {
        return;
    }
    // A margin change of 0 still matters: the new frame records the current column and line, so
    // that columns asked for inside the object count from where the object starts.
    BeginBlock(0, false);
    AObject.GetText(*this);
    EndBlock();
}

void TSQLBuilder::AppendAtColumn(const TSQLBase &AObject)
{
    if (Full()) {
        return;
    }
    BeginAtColumn();
    AObject.GetText(*this);
    EndBlock();
}

void TSQLBuilder::AppendIndented(const TSQLBase &AObject, int AIndent, bool AIndentFirst)
{
    if (Full()) {
        return;
    }
    BeginBlock(AIndent, AIndentFirst);
    AObject.GetText(*this);
    EndBlock();
}

void TSQLBuilder::BeginBlock(int AIndent, bool AIndentFirst)
{
    // The blanks come before the frame is pushed, so the frame's origin lies after them and the
    // first line counts its columns from the indented text.
    if (AIndentFirst) {
        Append(IndentSpaces(AIndent));
    }
    PushFrame(FFrames.back().Margin + AIndent);
}

void TSQLBuilder::BeginAtColumn()
{
    // Later lines line up under the current position. In a frame with origin and margin 0, after
    // "SELECT " the column is 7, and a break inside the block is followed by 7 blanks.
    PushFrame(FFrames.back().Margin + CurrentCol());
}

void TSQLBuilder::EndBlock()
{
    Q_ASSERT_X(FFrames.size() > 1, "TSQLBuilder::EndBlock", "block ended that was never begun");
    // Where the assertion is compiled out, a surplus call leaves the base frame in place instead
    // of emptying the stack that the other methods read.
    if (FFrames.size() > 1) {
        FFrames.pop_back();
    }
}

QString TSQLBuilder::GetAsKeyword(const QString &AText, const TSQLFormatSettings &ASettings)
{
    return ChangeCase(AText, ASettings.KeywordCase == 1);
}

QString TSQLBuilder::GetAsFunction(const QString &AText, const TSQLFormatSettings &ASettings)
{
    return ChangeCase(AText, ASettings.FunctionCase == 1);
}

QString TSQLBuilder::GetAsIdentifier(const QString &AName, const TSQLFormatSettings &ASettings)
{
    // Mode 1 prints the name as written, mode 2 quotes it only where that is needed, and any other
    // value quotes it regardless.
    switch (ASettings.IdentifierQuoting) {
    case 1:
        return AName;
    case 2: {
        // A name in single quotes is a string literal wherever SQLite reads one
        // (the grammar takes 'x' in an expression for a name): unquoted it would
        // turn into a column reference.
        if (AName.startsWith(u'\'') && IsQuotedIdentifier(AName)) {
            return AName;
        }
        // The keyword test looks at the bare name: a keyword written quoted
        // ([select]) must stay quoted.
        const QString bare = UnquoteIdentifier(AName);
        if (IsSQLiteKeyword(bare)) {
            return QuoteIdentifier(bare, ASettings.QuoteChars);
        }
        return QuoteIdentifierIfNeeded(AName, ASettings.QuoteChars);
    }
    default:
        return QuoteIdentifier(AName, ASettings.QuoteChars);
    }
}

QString TSQLBuilder::GetAsObject(const QString &AName, const TSQLFormatSettings &ASettings)
{
    switch (ASettings.IdentifierQuoting) {
    case 1:
        return AName;
    case 2: {
        QString schema;
        QString name;
        // The parts are quoted one by one, so that main.select can keep main bare while select, a
        // keyword, gets its quotes. Quoting the whole would turn the dot into a part of a single
        // name.
        SplitObjectName(AName, schema, name);
        QString result;
        if (!schema.isEmpty()) {
            result = GetAsIdentifier(schema, ASettings) + u'.';
        }
        return result + GetAsIdentifier(name, ASettings);
    }
    default:
        return QuoteObjectName(AName, ASettings.QuoteChars);
    }
}

QString TSQLBuilder::GetAsKeyword(const QString &AText)
{
    return GetAsKeyword(AText, CurrentSQLFormatSettings());
}

QString TSQLBuilder::GetAsFunction(const QString &AText)
{
    return GetAsFunction(AText, CurrentSQLFormatSettings());
}

QString TSQLBuilder::GetAsIdentifier(const QString &AName)
{
    return GetAsIdentifier(AName, CurrentSQLFormatSettings());
}

QString TSQLBuilder::GetAsObject(const QString &AName)
{
    return GetAsObject(AName, CurrentSQLFormatSettings());
}

// ---------------------------------------------------------------------------
// Text helpers

QString IndentSpaces(int ACount)
{
    return ACount > 0 ? QString(ACount, u' ') : QString();
}

// Breaks inside quotes and block comments stay within their line, as they belong to a token. CR,
// LF and CRLF each count as one break and are dropped. A break at the very end adds no empty line:
// "a\n" gives one line and "a\n\nb" gives three, the middle one empty. A quote left open runs to
// the end of the text.
QStringList SqlText::SplitCodeLines(const QString &AText)
{
    QStringList lines;
    QString line;
    // What the scan is inside of: code, a quoted run (ended by closer), a line
    // comment or a block comment.
    enum class In { Code, Quote, LineComment, BlockComment } in = In::Code;
    QChar closer;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = AText[i];
        if (IsLineBreak(ch) && in != In::Quote && in != In::BlockComment) {
            if (ch == u'\r' && i + 1 < n && AText[i + 1] == u'\n') {
                ++i;
            }
            in = In::Code;
            lines.append(line);
            line.clear();
            continue;
        }
        line += ch;
        switch (in) {
        case In::Code:
            if (ch == u'\'' || ch == u'"' || ch == u'`') {
                in = In::Quote;
                closer = ch;
            } else if (ch == u'[') {
                in = In::Quote;
                closer = u']';
            } else if (ch == u'-' && i + 1 < n && AText[i + 1] == u'-') {
                in = In::LineComment;
            } else if (ch == u'/' && i + 1 < n && AText[i + 1] == u'*') {
                in = In::BlockComment;
                line += AText[++i];
            }
            break;
        case In::Quote:
            // A doubled quote inside reads as a close and a reopen: same result.
            if (ch == closer) {
                in = In::Code;
            }
            break;
        case In::BlockComment:
            if (ch == u'*' && i + 1 < n && AText[i + 1] == u'/') {
                line += AText[++i];
                in = In::Code;
            }
            break;
        case In::LineComment:
            break;
        }
    }
    // An empty text still gives one empty line, so the result has at least one entry.
    if (!line.isEmpty() || lines.isEmpty()) {
        lines.append(line);
    }
    return lines;
}

// Indents every line after the first, and the first too if AIndentFirst is set: "a\nb" with 2 and
// false gives "a", CRLF, two blanks and "b". Breaks come out as CRLF, while those inside strings
// and block comments are left alone.
QString IndentText(const QString &AText, int AIndent, bool AIndentFirst)
{
    if (AText.isEmpty()) {
        return AIndentFirst ? IndentSpaces(AIndent) : QString();
    }
    const QString indent = IndentSpaces(AIndent);
    const QStringList lines = SqlText::SplitCodeLines(AText);
    QString result = AIndentFirst ? indent : QString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            result += QStringLiteral("\r\n");
            result += indent;
        }
        result += lines[i];
    }
    return result;
}

bool IsValidSQLName(const QString &AText)
{
    if (AText.isEmpty()) {
        return false;
    }
    const QChar first = AText.front();
    // Needed for the brackets above all: both are accepted as name characters further down, so a
    // lone "[" or "]" would pass as a name.
    if (AText.size() == 1 && (first == u'"' || first == u'\'' || first == u'[' || first == u']')) {
        return false;
    }
    const QChar last = AText.back();
    QChar closer;
    if (first == u'[' && last == u']') {
        closer = u']';
    } else if ((first == u'"' || first == u'`' || first == u'\'') && last == first && AText.size() >= 2) {
        closer = first;
    }
    if (!closer.isNull()) {
        // A quoted name may hold blanks and operators, but no line break and no closing quote, not
        // even a doubled one; within brackets a further "[" is refused as well. Thus "a b" in
        // quotes is valid, and so is an empty pair of quotes.
        for (qsizetype i = 1; i + 1 < AText.size(); ++i) {
            const QChar ch = AText[i];
            if (IsLineBreak(ch) || ch == closer || (closer == u']' && ch == u'[')) {
                return false;
            }
        }
        return true;
    }
    // Only ASCII digits are refused at the start; digits of other scripts count as ordinary name
    // characters.
    if (first.isDigit() && first.unicode() < 128) {
        return false;
    }
    // SQLite reads a word that begins with one of these as a parameter. Further inside a name, $
    // and @ are accepted by the loop below.
    if (first == u'$' || first == u':' || first == u'?' || first == u'@') {
        return false;
    }
    for (const QChar ch : AText) {
        const char16_t c = ch.unicode();
        // The last test lets in "}" (125), "~" (126) and all beyond ASCII, including both halves
        // of a surrogate pair. The "|" at 124 stays out, being an operator.
        const bool nameChar = c == u'!' || c == u'#' || c == u'$' || (c >= u'0' && c <= u'9') || c == u'@' ||
                              (c >= u'A' && c <= u'Z') || c == u'[' || c == u'\\' || c == u']' || c == u'^' ||
                              c == u'_' || (c >= u'a' && c <= u'z') || c == u'{' || c >= 125;
        if (!nameChar) {
            return false;
        }
    }
    return true;
}

namespace {

bool IsDigitAt(QStringView AText, qsizetype AIndex, bool AHex)
{
    if (AIndex >= AText.size()) {
        return false;
    }
    const char16_t c = AText[AIndex].unicode();
    return (c >= u'0' && c <= u'9') || (AHex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
}

// Digits with single "_" separators between them, from AIndex on; answers the
// number of characters taken (0 when no digit stands there).
qsizetype DigitRun(QStringView AText, qsizetype AIndex, bool AHex)
{
    qsizetype i = AIndex;
    while (IsDigitAt(AText, i, AHex) || (i > AIndex && AText[i] == u'_' && IsDigitAt(AText, i + 1, AHex))) {
        ++i;
    }
    return i - AIndex;
}

// A number as SQLite reads one token: decimal with an optional fraction and
// exponent, or hexadecimal.
bool IsNumberToken(QStringView AText)
{
    // A bare "0x" is too short for this branch; the decimal scan below takes its 0, stops at the x
    // and so refuses it.
    if (AText.size() > 2 && AText[0] == u'0' && (AText[1] == u'x' || AText[1] == u'X')) {
        return DigitRun(AText, 2, true) == AText.size() - 2;
    }
    qsizetype i = DigitRun(AText, 0, false);
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while a
    // lone "." is not.
    qsizetype digits = i;
    if (i < AText.size() && AText[i] == u'.') {
        const qsizetype fraction = DigitRun(AText, i + 1, false);
        digits += fraction;
        i += 1 + fraction;
    }
    if (digits == 0) {
        return false;
    }
    if (i < AText.size() && (AText[i] == u'e' || AText[i] == u'E')) {
        ++i;
        if (i < AText.size() && (AText[i] == u'+' || AText[i] == u'-')) {
            ++i;
        }
        const qsizetype exponent = DigitRun(AText, i, false);
        // An exponent needs a digit of its own: "1e+5" passes, while "1e" and "1e+" do not.
        if (exponent == 0) {
            return false;
        }
        i += exponent;
    }
    // The whole text has to be used up: "1.5 + 2" starts with a number but stops at the blank and
    // is refused.
    return i == AText.size();
}

// One quoted token: the quote character doubled inside stands for itself.
bool IsQuotedToken(QStringView AText, QChar AQuote)
{
    if (AText.size() < 2 || AText.front() != AQuote || AText.back() != AQuote) {
        return false;
    }
    for (qsizetype i = 1; i + 1 < AText.size(); ++i) {
        if (AText[i] == AQuote) {
            // A quote inside needs a partner that is not the closing quote. In 'it''s' the two
            // inner quotes pair up; in 'a'' the partner would be the last character, so the token
            // is not closed and the answer is false.
            if (i + 2 >= AText.size() || AText[i + 1] != AQuote) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

bool IsQuotedValue(const QString &AText)
{
    return IsQuotedToken(AText, u'\'') || IsQuotedToken(AText, u'"') || IsQuotedToken(AText, u'`');
}

// One literal, perhaps signed, as a column's DEFAULT takes it without
// parentheses: a number, a string, a blob, NULL or a current-time word.
bool IsSignedLiteral(const QString &AText)
{
    QStringView text(AText);
    // At most one sign is taken off, directly before the literal; a blank after it makes the text
    // no literal here.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        text = text.mid(1);
    }
    if (IsNumberToken(text) || IsQuotedToken(text, u'\'')) {
        return true;
    }
    if (text.size() >= 3 && (text.front() == u'x' || text.front() == u'X') && IsQuotedToken(text.mid(1), u'\'')) {
        return true;
    }
    for (const char *word : {"NULL", "CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"}) {
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool HasOperatorChar(const QString &AText)
{
    for (const QChar ch : AText) {
        const char16_t c = ch.unicode();
        // The range from $ to / takes in the quote, parentheses, comma, point and the signs * + -
        // / % &, the one from : to @ the comparisons. A plain word such as true has none of them.
        if (c == u'"' || (c >= u'$' && c <= u'/') || (c >= u':' && c <= u'@') || c == u'`' || c == u'|') {
            return true;
        }
    }
    return false;
}

bool IsOneParenGroup(const QString &AText)
{
    const QString text = AText.trimmed();
    // Being enclosed is not enough: "(a)+(b)" starts and ends with the right characters too. Its
    // depth falls to 0 at the first ")", before the end, so it is no single group.
    if (!text.startsWith(u'(') || !text.endsWith(u')')) {
        return false;
    }
    int depth = 1;
    QChar quote;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const QChar ch = text[i];
        // Parentheses inside a string do not count. A doubled quote closes and reopens the string,
        // which leaves the state right.
        if (!quote.isNull()) {
            if (ch == quote) {
                quote = QChar();
            }
        } else if (ch == u'\'' || ch == u'"') {
            quote = ch;
        } else if (ch == u'(') {
            ++depth;
        } else if (ch == u')') {
            if (--depth == 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Adds the parentheses SQLite demands around a DEFAULT that is an expression: datetime('now')
// becomes (datetime('now')). The literal test must be part of the condition, as -1.5 also holds
// operator characters and is to stay bare. A text that is one group already gets no second pair.
QString FormatDefaultValue(const QString &AText)
{
    if (!IsSignedLiteral(AText) && !IsQuotedValue(AText) && HasOperatorChar(AText) && !IsOneParenGroup(AText)) {
        return u'(' + AText + u')';
    }
    return AText;
}

// ---------------------------------------------------------------------------
// Model base

QString TSQLBase::Text() const
{
    TSQLBuilder builder;
    GetText(builder);
    return builder.ToString();
}

QString TSQLBase::Text(const TSQLFormatSettings &ASettings) const
{
    TSQLBuilder builder(ASettings);
    GetText(builder);
    return builder.ToString();
}

QString TSQLItem::ItemText(const TSQLFormatSettings &ASettings) const
{
    // Collation names are quoted by the same rules as other identifiers. Kinds without a case of
    // their own are printed exactly as stored.
    switch (FSQLToken) {
    case TSQLToken::stKeyword:
        return TSQLBuilder::GetAsKeyword(FValue, ASettings);
    case TSQLToken::stIdentifier:
    case TSQLToken::stCollateOption:
        return TSQLBuilder::GetAsIdentifier(FValue, ASettings);
    case TSQLToken::stFunction:
        return TSQLBuilder::GetAsFunction(FValue, ASettings);
    default:
        return FValue;
    }
}

void TSQLItem::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.Append(ItemText(ABuilder.Settings()));
}

TSQLBaseItemList::~TSQLBaseItemList()
{
    Clear();
}

TSQLBase *TSQLBaseItemList::Add(std::unique_ptr<TSQLBase> AItem)
{
    // Most lists hold a few items: one allocation instead of growing 1, 2, 4.
    if (FItems.capacity() == 0) {
        FItems.reserve(4);
    }
    // The list owns the item from here on. The pointer returned is for use while the item stays in
    // the list.
    FItems.push_back(std::move(AItem));
    return FItems.back().get();
}

void TSQLBaseItemList::Insert(int AIndex, std::unique_ptr<TSQLBase> AItem)
{
    // AIndex may run from 0 to the number of items, where the latter appends. It is not checked.
    FItems.insert(FItems.begin() + AIndex, std::move(AItem));
}

std::unique_ptr<TSQLBase> TSQLBaseItemList::Extract(int AIndex)
{
    // Ownership passes to the caller and the later items move down by one, so a loop that extracts
    // must not advance its index. AIndex has to name an existing item.
    std::unique_ptr<TSQLBase> item = std::move(FItems[size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    return item;
}

void TSQLBaseItemList::Clear()
{
    // Nested lists hand their items to this loop before they die, so a chain of
    // any depth is freed without recursion.
    TItems pending = std::move(FItems);
    FItems.clear();
    while (!pending.empty()) {
        std::unique_ptr<TSQLBase> item = std::move(pending.back());
        pending.pop_back();
        if (TSQLBaseItemList *list = item->OwnedItems()) {
            for (auto &child : list->FItems) {
                pending.push_back(std::move(child));
            }
            // The moved children left null pointers behind. Emptying the list means that the
            // item's destructor, at the end of this round, finds nothing more to free.
            list->FItems.clear();
        }
    }
}

void TSQLBaseItemList::GetText(TSQLBuilder &ABuilder) const
{
    std::vector<const TSQLBase *> items;
    items.reserve(FItems.size());
    for (const auto &item : FItems) {
        items.push_back(item.get());
    }
    PrintLayout(ABuilder, this, items);
}

QString TSQLBaseItemList::Text() const
{
    TSQLBuilder builder;
    GetText(builder);
    return builder.ToString();
}

TSQLItem *TSQLList::Add(TSQLToken ASQLToken, const QString &AValue)
{
    return static_cast<TSQLItem *>(FItems.Add(std::make_unique<TSQLItem>(ASQLToken, AValue)));
}

void TSQLList::GetText(TSQLBuilder &ABuilder) const
{
    FItems.GetText(ABuilder);
}

// Gives the items of nested expressions in reading order as one row, so that an AND deep inside is
// seen by the layout: a, (b, AND, c), d as a tree becomes a, b, AND, c, d. It adds no parentheses;
// those that show are items themselves. The explicit stack keeps deep nesting off the call stack.
std::vector<const TSQLBase *> TExpr::FlatItems() const
{
    std::vector<const TSQLBase *> result;
    std::vector<std::pair<const TSQLBaseItemList *, int>> stack{{&FItems, 0}};
    while (!stack.empty()) {
        const TSQLBaseItemList *list = stack.back().first;
        const int index = stack.back().second;
        if (index >= list->Count()) {
            stack.pop_back();
            continue;
        }
        // Advanced before the nested list is pushed: the push may move the stack's storage, and on
        // return the scan goes on with the item after the nested one.
        ++stack.back().second;
        const TSQLBase *item = (*list)[index];
        const auto *expr = dynamic_cast<const TExpr *>(item);
        // A nested raw expression has no items: it stays one item, printed verbatim.
        if (expr && expr->RawText().isEmpty()) {
            stack.push_back({&expr->Items(), 0});
        } else {
            result.push_back(item);
        }
    }
    return result;
}

void TExpr::GetText(TSQLBuilder &ABuilder) const
{
    // Raw text wins over the items and is printed untouched, without case, quoting or wrapping.
    if (!FRawText.isEmpty()) {
        ABuilder.Append(FRawText);
        return;
    }
    PrintLayout(ABuilder, this, FlatItems());
}

void TRaise::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("RAISE("));
    ABuilder.AppendKeyword(FRaiseKind);
    // IGNORE takes no message in SQLite. The other kinds print theirs as stored, so FErrorMessage
    // has to include its quotes: ABORT with 'x' gives RAISE(ABORT, 'x').
    if (!SameText(FRaiseKind, "IGNORE")) {
        ABuilder.Append(QStringLiteral(", "));
        ABuilder.Append(FErrorMessage);
    }
    ABuilder.Append(QStringLiteral(")"));
}

TSQLStmt *TSQLStmtList::Add(std::unique_ptr<TSQLStmt> AStmt)
{
    FItems.push_back(std::move(AStmt));
    return FItems.back().get();
}

std::unique_ptr<TSQLStmt> TSQLStmtList::Extract(int AIndex)
{
    std::unique_ptr<TSQLStmt> stmt = std::move(FItems[size_t(AIndex)]);
    FItems.erase(FItems.begin() + AIndex);
    return stmt;
}

void TSQLStmtList::GetText(TSQLBuilder &ABuilder) const
{
    // Each statement, the last included, is followed by ";" and a line break, so lists printed one
    // after another need no separator. An empty list prints nothing.
    for (const auto &stmt : FItems) {
        ABuilder.AppendText(*stmt);
        ABuilder.Append(QStringLiteral(";"));
        ABuilder.NewLine();
    }
}

QString TSQLStmtList::Text() const
{
    TSQLBuilder builder;
    GetText(builder);
    return builder.ToString();
}

QString TSQLStmtList::Text(const TSQLFormatSettings &ASettings) const
{
    TSQLBuilder builder(ASettings);
    GetText(builder);
    return builder.ToString();
}
