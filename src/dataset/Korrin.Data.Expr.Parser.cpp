// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Expr.Parser.h"

namespace ExprParser {

namespace {

// Turns a filter text into a tree in one pass. Compile builds a TParser, whose constructor loads
// the first symbol into FLookahead; each grammar rule decides by that one symbol and calls Get to
// accept it and have the scanner cut the next. Errors are recorded without stopping the parse, and
// a Missing node stands where an operand could not be read. Tree height and parenthesis nesting
// are both bounded, since the parser recurses as well.
bool IsDigit(QChar AChar)
{
    return AChar >= u'0' && AChar <= u'9';
}

// Characters that may continue a bare or bracketed name.
bool IsNameChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    // The range 64 to 123 runs from '@' through the letters to '{' and takes in the brackets and
    // '_'; from 64 up only '|' (124) is left out. So "a[1]" is one name, and non-ASCII characters
    // belong to names.
    return c == u'!' || c == u'#' || c == u'$' || (c >= u'0' && c <= u'9') || (c >= 64 && c <= 123) || c >= 125;
}

// Gives the keyword's symbol, or symIdent for any other text. Only a to z are folded, which keeps
// the result independent of the locale, and the length test keeps AText[i] in range.
int KeywordOf(const QString &AText)
{
    struct TKeyword {
        const char *Text;
        int Symbol;
    };
    static const TKeyword Keywords[] = {
        {"AND", symAND},   {"BETWEEN", symBETWEEN}, {"FALSE", symFALSE}, {"IN", symIN}, {"IS", symIS},
        {"LIKE", symLIKE}, {"NOT", symNOT},         {"NULL", symNULL},   {"OR", symOR}, {"TRUE", symTRUE},
    };
    for (const TKeyword &k : Keywords) {
        const QLatin1StringView word(k.Text);
        if (AText.size() != word.size()) {
            continue;
        }
        bool same = true;
        for (qsizetype i = 0; i < word.size() && same; ++i) {
            char16_t c = AText[i].unicode();
            if (c >= u'a' && c <= u'z') {
                c = char16_t(c - (u'a' - u'A'));
            }
            same = c == char16_t(word[i].unicode());
        }
        if (same) {
            return k.Symbol;
        }
    }
    return symIdent;
}

} // namespace

TScanner::TScanner(const QString &AText) : FText(AText) {}

void TScanner::NoteLineBreak(QChar AChar)
{
    if (AChar == u'\r') {
        ++FLine;
        // FPos still stands on the carriage return here, so the new line starts one further.
        FLineStart = FPos + 1;
    }
}

// Starts on a digit or, for ".5", on the point; the first loop then reads nothing. Digits after
// the point are optional, so "1." is a float, but an exponent without digits, as in "1E+", spoils
// the whole token.
void TScanner::ScanNumber(TToken &AToken)
{
    AToken.Kind = symInteger;
    while (IsDigit(At(FPos))) {
        ++FPos;
    }
    if (At(FPos) == u'.') {
        AToken.Kind = symFloat;
        ++FPos;
        while (IsDigit(At(FPos))) {
            ++FPos;
        }
    }
    // Only an upper-case E starts an exponent: "1e5" is the number 1 and the name e5.
    if (At(FPos) == u'E') {
        AToken.Kind = symFloat;
        ++FPos;
        if (At(FPos) == u'+' || At(FPos) == u'-') {
            ++FPos;
        }
        if (!IsDigit(At(FPos))) {
            AToken.Kind = symNoSym;
        }
        while (IsDigit(At(FPos))) {
            ++FPos;
        }
    }
}

TToken TScanner::Next()
{
    // Only the blank separates tokens; tab, CR and LF start no token.
    while (At(FPos) == u' ') {
        ++FPos;
    }
    TToken token;
    // Taken before anything is read, so that an error points at the token's first character.
    token.Pos = FPos;
    token.Line = FLine;
    token.Col = FPos - FLineStart + 1;
    const int start = FPos;
    // FPos does not move here, so every further call gives symEOF again.
    if (!Has(FPos)) {
        token.Kind = symEOF;
        return token;
    }
    const QChar c = At(FPos);
    auto single = [&](int AKind) {
        ++FPos;
        token.Kind = AKind;
    };
    if (IsDigit(c)) {
        ScanNumber(token);
    } else if (c == u'.') {
        if (IsDigit(At(FPos + 1))) {
            // ".5" is a float: the same scan as after the integer part.
            ScanNumber(token);
            token.Kind = token.Kind == symNoSym ? symNoSym : symFloat;
        } else {
            single(symNoSym);
        }
    } else if (c == u'\'') {
        ++FPos;
        token.Kind = symString;
        while (true) {
            if (!Has(FPos)) {
                // A string still open at the end ends the input.
                token.Kind = symEOF;
                break;
            }
            const QChar ch = At(FPos++);
            if (ch == u'\r') {
                token.Kind = symNoSym;
                ++FLine;
                // At(FPos++) has already stepped past the carriage return, so there is no + 1 as
                // in NoteLineBreak.
                FLineStart = FPos;
                break;
            }
            if (ch == u'\'') {
                // A doubled quote stays inside the string: 'it''s' is one token, and Factor
                // undoubles the quote later.
                if (At(FPos) == u'\'') {
                    ++FPos;
                    continue;
                }
                break;
            }
        }
    } else if (c == u'"') {
        // A name as SQL quotes it: any character, the quote itself doubled.
        ++FPos;
        int count = 0;
        // Holds until the closing quote turns up: a name left open swallows the rest of the text
        // as one invalid token.
        token.Kind = symNoSym;
        while (Has(FPos)) {
            const QChar ch = At(FPos);
            if (ch == u'"' && At(FPos + 1) == u'"') {
                FPos += 2;
                ++count;
                continue;
            }
            if (ch == u'"') {
                ++FPos;
                token.Kind = count > 0 ? symIdent : symNoSym;
                break;
            }
            NoteLineBreak(ch);
            ++count;
            ++FPos;
        }
    } else if (c == u'[') {
        // Any character up to the closing bracket, which a name in brackets cannot hold.
        ++FPos;
        token.Kind = symNoSym;
        while (Has(FPos)) {
            const QChar ch = At(FPos);
            if (ch == u']') {
                ++FPos;
                // Name characters right behind the bracket still belong to the token, so "[a]b" is
                // one name.
                while (IsNameChar(At(FPos))) {
                    ++FPos;
                }
                token.Kind = symIdent;
                break;
            }
            NoteLineBreak(ch);
            ++FPos;
        }
    } else if (c == u'=') {
        single(symEqual);
    } else if (c == u'>') {
        single(symGreater);
        if (At(FPos) == u'=') {
            single(symGreaterEqual);
        }
    } else if (c == u'<') {
        single(symLess);
        if (At(FPos) == u'>') {
            single(symNotEqual);
        } else if (At(FPos) == u'=') {
            single(symLessEqual);
        }
    } else if (c == u'+') {
        single(symPlus);
    } else if (c == u'-') {
        single(symMinus);
    } else if (c == u'*') {
        single(symTimes);
    } else if (c == u'/') {
        single(symSlash);
    } else if (c == u',') {
        single(symComma);
    } else if (c == u'(') {
        single(symOpen);
    } else if (c == u')') {
        single(symClose);
    } else if (IsNameChar(c)) {
        // Digits and '[' were caught by branches above, so a bare name can contain them but not
        // begin with them.
        while (IsNameChar(At(FPos))) {
            ++FPos;
        }
        token.Kind = symIdent;
    } else {
        single(symNoSym);
    }
    token.Text = FText.mid(start, FPos - start);
    if (token.Kind == symIdent) {
        // The text still has its quotes or brackets, so a quoted "and" is five characters long and
        // stays a name, while a bare and becomes symAND.
        token.Kind = KeywordOf(token.Text);
    }
    return token;
}

namespace {

// The grammar, one method per rule. Every expression operator has the same
// precedence and applies left to right: "a = 1 AND b = 2" is ((a = 1) AND b) = 2.
// That is the language as users have written filters in it, so it stays; a
// condition meant as a unit goes in parentheses.
class TParser {
public:
    explicit TParser(const QString &AText) : FScanner(AText) { Get(); }

    std::unique_ptr<TNode> Root() { return Expression(); }
    bool AtEnd() const { return FLookahead.Kind == symEOF; }
    QVector<TSyntaxError> TakeErrors() { return std::move(FErrors); }

private:
    static constexpr int MinErrDist = 2;

    using PNode = std::unique_ptr<TNode>;

    static PNode Make(TNodeKind AKind)
    {
        auto node = std::make_unique<TNode>();
        node->Kind = AKind;
        return node;
    }
    static PNode Make(TNodeKind AKind, PNode ALeft, PNode ARight = nullptr, int AOp = 0)
    {
        PNode node = Make(AKind);
        node->Op = AOp;
        node->Args.push_back(std::move(ALeft));
        // A null ARight is left out rather than stored, so IsNull and the unary kinds have exactly
        // one argument.
        if (ARight) {
            node->Args.push_back(std::move(ARight));
        }
        Measure(*node);
        return node;
    }

    // Height is only ever raised, so measuring again after arguments were added is fine; Between
    // and In depend on that when they reach Bounded. A comparison of two leaves has height 2.
    static void Measure(TNode &ANode)
    {
        for (const PNode &arg : ANode.Args) {
            ANode.Height = std::max(ANode.Height, arg->Height + 1);
        }
    }

    // Evaluation recurses along the tree: a chain or nesting too deep for the
    // stack is an error, and the tree stops growing there.
    PNode Bounded(PNode ANode)
    {
        Measure(*ANode);
        if (ANode->Height < MaxTreeHeight) {
            return ANode;
        }
        if (!FTooDeep) {
            FTooDeep = true;
            SemErr(ErrTooDeep, QString());
        }
        // The new node is dropped with its other operands and the left operand goes on in its
        // place, so the parse can finish on a tree that no longer grows.
        return std::move(ANode->Args[0]);
    }

    void Get()
    {
        // The accepted symbol moves to FToken, where Factor finds its text and SemErr its
        // position.
        FToken = FLookahead;
        FLookahead = FScanner.Next();
        ++FErrDist;
    }

    // Errors within two symbols of the previous one are follow-ups and not recorded.
    // Where the symbol found starts no token at all, that is what is reported.
    void SynErr(int ACode)
    {
        if (FErrDist >= MinErrDist) {
            const int code = FLookahead.Kind == symNoSym ? int(symNoSym) : ACode;
            FErrors.append({code, FLookahead.Line, FLookahead.Col, QString()});
        }
        // Reset even when nothing was recorded, so a run of follow-up errors stays silent until
        // two symbols have been accepted without another.
        FErrDist = 0;
    }

    void SemErr(int ACode, const QString &AData)
    {
        // Recorded whatever the distance, and at the symbol already accepted, unlike in SynErr.
        FErrors.append({ACode, FToken.Line, FToken.Col, AData});
        FErrDist = 0;
    }

    void Expect(int ASymbol)
    {
        if (FLookahead.Kind == ASymbol) {
            Get();
        } else {
            // The unexpected symbol is not consumed; parsing goes on as if ASymbol had been there.
            SynErr(ASymbol);
        }
    }

    static bool StartsContinuation(int ASymbol)
    {
        // Relies on the order of TSymbol: the first range holds the comparisons, AND, OR, IS and
        // NOT, the second LIKE, plus, minus, BETWEEN and IN, with symNULL left out between them.
        // Each symbol accepted here needs a case in Expression that calls Get, or the loop there
        // would never end.
        return (ASymbol >= symEqual && ASymbol <= symNOT) || (ASymbol >= symLIKE && ASymbol <= symIN);
    }

    static bool StartsFactor(int ASymbol)
    {
        return ASymbol == symIdent || ASymbol == symInteger || ASymbol == symFloat || ASymbol == symString ||
               ASymbol == symNULL || ASymbol == symTRUE || ASymbol == symFALSE || ASymbol == symOpen;
    }

    PNode Expression()
    {
        // The tree grows to the left, each new node taking v as its first argument: "a > b + 1"
        // becomes Add(Compare(a, b), 1).
        PNode v = Term();
        while (StartsContinuation(FLookahead.Kind)) {
            const int op = FLookahead.Kind;
            switch (op) {
            case symEqual:
            case symGreater:
            case symLess:
            case symNotEqual:
            case symGreaterEqual:
            case symLessEqual:
                Get();
                v = Bounded(Make(TNodeKind::Compare, std::move(v), Term(), op));
                break;
            case symAND:
                Get();
                v = Bounded(Make(TNodeKind::And, std::move(v), Term()));
                break;
            case symOR:
                Get();
                v = Bounded(Make(TNodeKind::Or, std::move(v), Term()));
                break;
            case symIS: {
                Get();
                int negated = 0;
                if (FLookahead.Kind == symNOT) {
                    Get();
                    negated = 1;
                }
                Expect(symNULL);
                v = Bounded(Make(TNodeKind::IsNull, std::move(v), nullptr, negated));
                break;
            }
            case symNOT:
                Get();
                // Behind an operand NOT can only begin NOT LIKE; a leading NOT belongs to Term.
                Expect(symLIKE);
                v = Bounded(Make(TNodeKind::Like, std::move(v), Term(), 1));
                break;
            case symLIKE:
                Get();
                v = Bounded(Make(TNodeKind::Like, std::move(v), Term(), 0));
                break;
            case symPlus:
                Get();
                v = Bounded(Make(TNodeKind::Add, std::move(v), Term()));
                break;
            case symMinus:
                Get();
                v = Bounded(Make(TNodeKind::Subtract, std::move(v), Term()));
                break;
            case symBETWEEN: {
                Get();
                // Reading a Term leaves the AND between the bounds for Expect; an Expression would
                // take it as an operator. A bound that is a sum therefore needs parentheses.
                PNode low = Term();
                Expect(symAND);
                PNode node = Make(TNodeKind::Between, std::move(v), std::move(low));
                node->Args.push_back(Term());
                v = Bounded(std::move(node));
                break;
            }
            case symIN: {
                Get();
                PNode node = Make(TNodeKind::In, std::move(v), Term());
                // The list has no parentheses: "a IN (1, 2)" parses "(1" as the first item.
                while (FLookahead.Kind == symComma) {
                    Get();
                    node->Args.push_back(Term());
                }
                v = Bounded(std::move(node));
                break;
            }
            default:
                break;
            }
        }
        return v;
    }

    PNode Term()
    {
        if (StartsFactor(FLookahead.Kind)) {
            PNode v = Factor();
            while (FLookahead.Kind == symTimes || FLookahead.Kind == symSlash) {
                const TNodeKind kind = FLookahead.Kind == symTimes ? TNodeKind::Multiply : TNodeKind::Divide;
                Get();
                v = Bounded(Make(kind, std::move(v), Factor()));
            }
            return v;
        }
        switch (FLookahead.Kind) {
        case symNOT:
            Get();
            // NOT and the signs cover just the next factor: "NOT a = 1" is Compare(Not(a), 1),
            // while "NOT (a = 1)" negates the comparison.
            return Make(TNodeKind::Not, Factor());
        case symPlus:
            Get();
            return Make(TNodeKind::Plus, Factor());
        case symMinus:
            Get();
            return Make(TNodeKind::Negate, Factor());
        default:
            SynErr(ErrInvalidTerm);
            return Make(TNodeKind::Missing);
        }
    }

    PNode Factor()
    {
        PNode node;
        switch (FLookahead.Kind) {
        case symIdent:
            Get();
            node = Make(TNodeKind::Identifier);
            node->Text = FToken.Text;
            return node;
        case symInteger: {
            Get();
            node = Make(TNodeKind::Integer);
            bool ok = false;
            // Fails above 9223372036854775807; the node then holds 0 and the error carries the
            // digits.
            node->Int = FToken.Text.toLongLong(&ok);
            if (!ok) {
                node->Int = 0;
                SemErr(ErrNumberConversion, FToken.Text);
            }
            return node;
        }
        case symFloat: {
            Get();
            node = Make(TNodeKind::Float);
            bool ok = false;
            node->Float = FToken.Text.toDouble(&ok);
            if (!ok) {
                node->Float = 0;
                SemErr(ErrNumberConversion, FToken.Text);
            }
            return node;
        }
        case symString:
            Get();
            node = Make(TNodeKind::String);
            node->Ordinal = FStrings++;
            node->Text = FToken.Text.mid(1, FToken.Text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            return node;
        case symNULL:
            Get();
            return Make(TNodeKind::Null);
        case symTRUE:
        case symFALSE:
            Get();
            node = Make(TNodeKind::Boolean);
            node->Int = FToken.Kind == symTRUE ? 1 : 0;
            return node;
        case symOpen:
            Get();
            // With 999 parentheses open the next one is not parsed. SkipNested also reads its
            // closing parenthesis, so this branch expects none.
            if (FNesting + 1 >= MaxTreeHeight) {
                SkipNested();
                return Make(TNodeKind::Missing);
            }
            ++FNesting;
            node = Expression();
            --FNesting;
            Expect(symClose);
            // Parentheses get no node of their own; the mark goes on the node inside.
            node->Parenthesized = true;
            return node;
        default:
            SynErr(ErrInvalidFactor);
            return Make(TNodeKind::Missing);
        }
    }

    // Past the nesting limit the rest of the parentheses is read flat, not parsed.
    void SkipNested()
    {
        if (!FTooDeep) {
            FTooDeep = true;
            SemErr(ErrTooDeep, QString());
        }
        // Factor has already accepted the opening parenthesis, hence 1. The end of the text stops
        // the loop when parentheses stay open.
        int open = 1;
        while (open > 0 && FLookahead.Kind != symEOF) {
            open += FLookahead.Kind == symOpen ? 1 : FLookahead.Kind == symClose ? -1 : 0;
            Get();
        }
    }

    TScanner FScanner;
    TToken FToken;
    TToken FLookahead;
    int FNesting = 0;
    int FStrings = 0;
    // Shared by the height and the nesting limit, so that ErrTooDeep is recorded once per text.
    bool FTooDeep = false;
    // Symbols accepted since the last error; starting at the limit lets an error at the very first
    // symbol be recorded.
    int FErrDist = MinErrDist;
    QVector<TSyntaxError> FErrors;
};

} // namespace

TCompiled Compile(const QString &AText)
{
    TParser parser(AText);
    TCompiled result;
    // Has to come first: the expression is read only here, and the next two calls report on what
    // it left.
    result.Root = parser.Root();
    result.ReadWhole = parser.AtEnd();
    result.Errors = parser.TakeErrors();
    return result;
}

} // namespace ExprParser
