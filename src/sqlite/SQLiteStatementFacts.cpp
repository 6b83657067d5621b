// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteStatementFacts.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Other.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// The tokens of the first statement of a text: words, names, literals and the
// punctuation, comments dropped, cut at the first ";".
class TStatementTokens {
public:
    // Tokenizes the whole text but keeps the tokens before the first semicolon, so a text that
    // starts with ";" gives an empty list.
    explicit TStatementTokens(const QString &ASQL)
    {
        FTokenizer.SetText(ASQL);
        const int count = FTokenizer.TokenCount();
        for (int i = 0; i < count; ++i) {
            TToken *token = FTokenizer.Tokens(i);
            if (token->FTokenType == TTokenType::ttSemicolon) {
                break;
            }
            FTokens.push_back(token);
        }
    }

    int Count() const { return int(FTokens.size()); }
    // An index outside the list gives nullptr, which lets callers look one or two tokens ahead
    // without checking Count() first.
    const TToken *At(int AIndex) const { return AIndex >= 0 && AIndex < Count() ? FTokens[size_t(AIndex)] : nullptr; }
    QString Value(int AIndex) const { return At(AIndex) ? At(AIndex)->FValue : QString(); }
    // The token is the keyword AWord (never a quoted name).
    bool Is(int AIndex, QLatin1String AWord) const
    {
        const TToken *token = At(AIndex);
        // The FIsIdent test comes before the comparison so that a name quoted as "table" is not
        // taken for the keyword TABLE.
        return token && !token->FIsIdent && token->FValue.compare(AWord, Qt::CaseInsensitive) == 0;
    }
    // Index of the first token from AFrom on that is the keyword AWord at
    // parenthesis depth 0; -1 when none.
    int Find(int AFrom, QLatin1String AWord) const
    {
        // Depth is counted from AFrom, so the search has to start outside the parentheses it is
        // meant to skip.
        int depth = 0;
        for (int i = AFrom; i < Count(); ++i) {
            const TTokenType type = FTokens[size_t(i)]->FTokenType;
            if (type == TTokenType::ttOpenParen) {
                ++depth;
            } else if (type == TTokenType::ttCloseParen) {
                --depth;
            } else if (depth == 0 && Is(i, AWord)) {
                return i;
            }
        }
        return -1;
    }
    // The source text from token AFirst to token ALast, both included.
    QString Text(int AFirst, int ALast) const
    {
        if (AFirst > ALast || !At(AFirst) || !At(ALast)) {
            return QString();
        }
        // FStartPos counts from 1. A token with FStartPos 5 and FSize 3 starts at offset 4 and
        // ends before offset 7. Cutting from the source keeps the spacing and quotes between the
        // tokens.
        const int start = At(AFirst)->FStartPos - 1;
        const int end = At(ALast)->FStartPos - 1 + At(ALast)->FSize;
        return FTokenizer.Text().mid(start, end - start);
    }
    const TToken *Token(int AIndex) const { return At(AIndex); }

private:
    // Tokens() is not const on the tokenizer; the list is filled once above.
    mutable TTokenizer FTokenizer;
    // Borrowed from FTokenizer and not freed here, so the pointers are of use only while the
    // tokenizer lives and keeps its text.
    std::vector<TToken *> FTokens;
};

// Token indexes into a TStatementTokens, with -1 for a part that is absent. ValueFirst and
// ValueLast are either both set or both -1.
struct TPragmaParts {
    int SchemaIndex = -1;
    int NameIndex = -1;
    int ValueFirst = -1;
    int ValueLast = -1;
};

// PRAGMA [schema.]name [= value | (value)] starting at token APragma.
TPragmaParts FindPragmaParts(const TStatementTokens &ATokens, int APragma = 0)
{
    TPragmaParts parts;
    int i = APragma + 1;
    if (ATokens.At(i + 1) && ATokens.At(i + 1)->FTokenType == TTokenType::ttDot) {
        parts.SchemaIndex = i;
        i += 2;
    }
    if (!ATokens.At(i)) {
        return parts;
    }
    parts.NameIndex = i;
    ++i;
    if (ATokens.At(i) && ATokens.Value(i) == QLatin1String("=")) {
        parts.ValueFirst = i + 1;
        // The value runs to the last token, so one made of several tokens, such as a signed
        // number, stays whole.
        parts.ValueLast = ATokens.Count() - 1;
    } else if (ATokens.At(i) && ATokens.At(i)->FTokenType == TTokenType::ttOpenParen) {
        parts.ValueFirst = i + 1;
        parts.ValueLast = ATokens.Count() - 1;
        // The closing parenthesis is dropped when it is there; without it the value still reaches
        // the last token.
        if (ATokens.At(parts.ValueLast) && ATokens.At(parts.ValueLast)->FTokenType == TTokenType::ttCloseParen) {
            --parts.ValueLast;
        }
    }
    if (parts.ValueFirst > parts.ValueLast) {
        parts.ValueFirst = parts.ValueLast = -1;
    }
    return parts;
}

// The index of the key literal of ATTACH ... KEY literal; -1 when none.
int FindAttachKey(const TStatementTokens &ATokens)
{
    const int as = ATokens.Find(1, QLatin1String("AS"));
    if (as < 0) {
        return -1;
    }
    // Starting after AS keeps a KEY inside the file name expression from being taken for the
    // clause.
    const int key = ATokens.Find(as + 1, QLatin1String("KEY"));
    // A KEY with nothing behind it counts as no key, so a result of 0 or more can be used as an
    // index without a further check.
    return key >= 0 && ATokens.At(key + 1) ? key + 1 : -1;
}

TInspectedCommand CreateCommand(const TStatementTokens &ATokens)
{
    // At most one of the optional words is stepped over: CREATE TEMP TABLE has its kind at token
    // 2, CREATE TABLE at token 1.
    int i = 1;
    if (ATokens.Is(i, QLatin1String("TEMP")) || ATokens.Is(i, QLatin1String("TEMPORARY")) ||
        ATokens.Is(i, QLatin1String("UNIQUE"))) {
        ++i;
    }
    if (ATokens.Is(i, QLatin1String("TABLE"))) {
        return TInspectedCommand::icCreateTable;
    }
    if (ATokens.Is(i, QLatin1String("VIEW"))) {
        return TInspectedCommand::icCreateView;
    }
    if (ATokens.Is(i, QLatin1String("INDEX"))) {
        return TInspectedCommand::icCreateIndex;
    }
    if (ATokens.Is(i, QLatin1String("TRIGGER"))) {
        return TInspectedCommand::icCreateTrigger;
    }
    // VIRTUAL counts only together with TABLE behind it; other forms of CREATE end as icOther.
    if (ATokens.Is(i, QLatin1String("VIRTUAL")) && ATokens.Is(i + 1, QLatin1String("TABLE"))) {
        return TInspectedCommand::icCreateVirtualTable;
    }
    return TInspectedCommand::icOther;
}

// The kind is the word right after DROP. IF EXISTS and the name come later and do not affect the
// answer.
TInspectedCommand DropCommand(const TStatementTokens &ATokens)
{
    if (ATokens.Is(1, QLatin1String("TABLE"))) {
        return TInspectedCommand::icDropTable;
    }
    if (ATokens.Is(1, QLatin1String("VIEW"))) {
        return TInspectedCommand::icDropView;
    }
    if (ATokens.Is(1, QLatin1String("INDEX"))) {
        return TInspectedCommand::icDropIndex;
    }
    if (ATokens.Is(1, QLatin1String("TRIGGER"))) {
        return TInspectedCommand::icDropTrigger;
    }
    return TInspectedCommand::icOther;
}

// The statement a WITH clause leads to: the first data keyword at depth 0.
TInspectedCommand WithCommand(const TStatementTokens &ATokens)
{
    // Index of the earliest keyword found so far, -1 before the first hit.
    int best = -1;
    TInspectedCommand command = TInspectedCommand::icOther;
    const std::pair<QLatin1String, TInspectedCommand> kinds[] = {
        {QLatin1String("SELECT"), TInspectedCommand::icSelect}, {QLatin1String("VALUES"), TInspectedCommand::icSelect},
        {QLatin1String("INSERT"), TInspectedCommand::icInsert}, {QLatin1String("REPLACE"), TInspectedCommand::icInsert},
        {QLatin1String("UPDATE"), TInspectedCommand::icUpdate}, {QLatin1String("DELETE"), TInspectedCommand::icDelete},
    };
    for (const auto &[word, kind] : kinds) {
        const int at = ATokens.Find(1, word);
        // The lowest index wins, not the order of kinds. In "WITH a AS (SELECT 1) INSERT INTO t
        // SELECT * FROM a" the SELECT in parentheses is skipped, the one at token 10 is found
        // first, and INSERT at token 7 then replaces it.
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            command = kind;
        }
    }
    return command;
}

// The name after the optional words AOptional, starting at AFrom.
QString NameAfter(const TStatementTokens &ATokens, int AFrom, std::initializer_list<QLatin1String> AOptional)
{
    int i = AFrom;
    // Optional words are tried once each and in the given order. "RELEASE SAVEPOINT sp" moves from
    // token 1 to 2 and gives sp, and "RELEASE sp" stays at 1.
    for (const QLatin1String &word : AOptional) {
        if (ATokens.Is(i, word)) {
            ++i;
        }
    }
    return ATokens.At(i) ? UnquoteIdentifier(ATokens.Value(i)) : QString();
}

// Packs six letters into 48 bits, the first letter highest. The array size 7 is six letters and
// the closing NUL, so a literal of another length does not compile, and constexpr lets the result
// serve as a case label.
constexpr quint64 WordKey(const char (&AWord)[7])
{
    quint64 key = 0;
    for (int k = 0; k < 6; ++k) {
        key = key << 8 | quint64(quint8(AWord[k]));
    }
    return key;
}

// SELECT, INSERT, UPDATE or DELETE when the text's first word (after blanks and
// comments) is that keyword; icUnknown otherwise.
TInspectedCommand PlainDataCommand(QStringView AText)
{
    qsizetype i = 0;
    const qsizetype size = AText.size();
    for (;;) {
        // Everything up to code 32 counts as blank, which takes in tabs, line breaks and other
        // control characters.
        while (i < size && AText[i].unicode() <= 32) {
            ++i;
        }
        if (i + 1 < size && AText[i] == u'-' && AText[i + 1] == u'-') {
            // Stops on the line break, which the blank loop then consumes. A comment that runs to
            // the end of the text leaves no word, and the length test below answers icUnknown.
            while (i < size && AText[i] != u'\n') {
                ++i;
            }
        } else if (i + 1 < size && AText[i] == u'/' && AText[i + 1] == u'*') {
            const qsizetype end = AText.indexOf(QLatin1StringView("*/"), i + 2);
            if (end < 0) {
                return TInspectedCommand::icUnknown;
            }
            i = end + 2;
        } else {
            break;
        }
    }
    qsizetype end = i;
    // Up to seven letters are counted, one more than needed: "SELECTED" stops at 7 and fails the
    // test for 6 without a scan of the whole word.
    while (end < size && end - i <= 6 &&
           ((AText[end] >= u'a' && AText[end] <= u'z') || (AText[end] >= u'A' && AText[end] <= u'Z'))) {
        ++end;
    }
    // The character behind the word must not continue it: "SELECT*" and "SELECT(" pass, while
    // "SELECT1" and "select_x" are icUnknown and go to the full inspection.
    if (end - i != 6 || (end < size && (AText[end].isLetterOrNumber() || AText[end] == u'_' || AText[end] == u'$' ||
                                        AText[end].unicode() >= 0x80))) {
        return TInspectedCommand::icUnknown;
    }
    // Six ASCII letters: folded by hand into one number, which costs a fraction
    // of a Unicode comparison.
    quint64 word = 0;
    for (int k = 0; k < 6; ++k) {
        // Clearing bit 0x20 makes a letter upper case: 's' is 0x73 and becomes 0x53, 'S'. This
        // holds because the loop above let nothing but ASCII letters through.
        word = word << 8 | quint64(AText[i + k].unicode() & ~0x20);
    }
    switch (word) {
    case WordKey("SELECT"):
        return TInspectedCommand::icSelect;
    case WordKey("INSERT"):
        return TInspectedCommand::icInsert;
    case WordKey("UPDATE"):
        return TInspectedCommand::icUpdate;
    case WordKey("DELETE"):
        return TInspectedCommand::icDelete;
    default:
        return TInspectedCommand::icUnknown;
    }
}

// Whether SetInspector put another inspector in the slot: until then every
// statement is inspected by the default one without loading the slot, whose
// atomic load takes a lock.
std::atomic<bool> GCustomInspector{false};

// Goes up by one with each SetInspector call. A caller that remembers the number can tell whether
// the inspector was set again since.
std::atomic<int> GInspectorGeneration{0};

// A separate instance from the one in InspectorSlot, built on first use, so the usual path does
// not touch the slot.
const TParserStatementInspector &DefaultInspector()
{
    static const TParserStatementInspector inspector;
    return inspector;
}

// Returns the slot itself, not a copy. Go through std::atomic_load and std::atomic_store for it,
// as Inspector and SetInspector do: a plain read of a shared_ptr during a write in another thread
// is a data race.
std::shared_ptr<const ISQLiteStatementInspector> &InspectorSlot()
{
    static std::shared_ptr<const ISQLiteStatementInspector> inspector = std::make_shared<TParserStatementInspector>();
    return inspector;
}

TInspectedCommand InspectedCommand(TSQLCommand ACommand)
{
    // Without a default label a compiler that checks switches over enums can point out a
    // TSQLCommand value that has no case; at run time such a value falls to icOther at the end.
    switch (ACommand) {
    case TSQLCommand::scUnknown:
        return TInspectedCommand::icUnknown;
    case TSQLCommand::scAlterTable:
        return TInspectedCommand::icAlterTable;
    case TSQLCommand::scAnalyze:
        return TInspectedCommand::icAnalyze;
    case TSQLCommand::scAttach:
        return TInspectedCommand::icAttach;
    case TSQLCommand::scBegin:
        return TInspectedCommand::icBegin;
    case TSQLCommand::scCommit:
    // END is SQLite's synonym for COMMIT, and the token inspector maps it the same way.
    case TSQLCommand::scEnd:
        return TInspectedCommand::icCommit;
    case TSQLCommand::scCreateIndex:
        return TInspectedCommand::icCreateIndex;
    case TSQLCommand::scCreateTable:
        return TInspectedCommand::icCreateTable;
    case TSQLCommand::scCreateTrigger:
        return TInspectedCommand::icCreateTrigger;
    case TSQLCommand::scCreateView:
        return TInspectedCommand::icCreateView;
    case TSQLCommand::scCreateVirtualTable:
        return TInspectedCommand::icCreateVirtualTable;
    case TSQLCommand::scDelete:
        return TInspectedCommand::icDelete;
    case TSQLCommand::scDetach:
        return TInspectedCommand::icDetach;
    case TSQLCommand::scDropIndex:
        return TInspectedCommand::icDropIndex;
    case TSQLCommand::scDropTable:
        return TInspectedCommand::icDropTable;
    case TSQLCommand::scDropTrigger:
        return TInspectedCommand::icDropTrigger;
    case TSQLCommand::scDropView:
        return TInspectedCommand::icDropView;
    case TSQLCommand::scExplain:
        return TInspectedCommand::icExplain;
    case TSQLCommand::scInsert:
        return TInspectedCommand::icInsert;
    case TSQLCommand::scPragma:
        return TInspectedCommand::icPragma;
    case TSQLCommand::scReindex:
        return TInspectedCommand::icReindex;
    case TSQLCommand::scRelease:
        return TInspectedCommand::icRelease;
    case TSQLCommand::scRollback:
        return TInspectedCommand::icRollback;
    case TSQLCommand::scSavepoint:
        return TInspectedCommand::icSavepoint;
    case TSQLCommand::scSelect:
        return TInspectedCommand::icSelect;
    case TSQLCommand::scUpdate:
        return TInspectedCommand::icUpdate;
    case TSQLCommand::scVacuum:
        return TInspectedCommand::icVacuum;
    case TSQLCommand::scWith:
        return TInspectedCommand::icOther;
    }
    return TInspectedCommand::icOther;
}

} // namespace

TStatementFacts TTokenStatementInspector::Inspect(const QString &ASQL) const
{
    TStatementFacts facts;
    const TStatementTokens tokens(ASQL);
    // Blank text, or nothing but comments, leaves the facts as constructed. The test also guards
    // Token(0) below, which would be null.
    if (tokens.Count() == 0) {
        return facts;
    }
    const QString first = tokens.Value(0).toUpper();
    // A quoted first word is a name and not a command, even if it spells SELECT.
    if (tokens.Token(0)->FIsIdent) {
        return facts;
    }
    if (first == QLatin1String("SELECT") || first == QLatin1String("VALUES")) {
        facts.Command = TInspectedCommand::icSelect;
    } else if (first == QLatin1String("WITH")) {
        facts.Command = WithCommand(tokens);
    } else if (first == QLatin1String("INSERT") || first == QLatin1String("REPLACE")) {
        facts.Command = TInspectedCommand::icInsert;
    } else if (first == QLatin1String("UPDATE")) {
        facts.Command = TInspectedCommand::icUpdate;
    } else if (first == QLatin1String("DELETE")) {
        facts.Command = TInspectedCommand::icDelete;
    } else if (first == QLatin1String("CREATE")) {
        facts.Command = CreateCommand(tokens);
    } else if (first == QLatin1String("DROP")) {
        facts.Command = DropCommand(tokens);
    } else if (first == QLatin1String("ALTER")) {
        facts.Command = TInspectedCommand::icAlterTable;
    } else if (first == QLatin1String("ANALYZE")) {
        facts.Command = TInspectedCommand::icAnalyze;
    } else if (first == QLatin1String("VACUUM")) {
        facts.Command = TInspectedCommand::icVacuum;
    } else if (first == QLatin1String("REINDEX")) {
        facts.Command = TInspectedCommand::icReindex;
    } else if (first == QLatin1String("EXPLAIN")) {
        facts.Command = TInspectedCommand::icExplain;
    } else if (first == QLatin1String("BEGIN")) {
        facts.Command = TInspectedCommand::icBegin;
    } else if (first == QLatin1String("COMMIT") || first == QLatin1String("END")) {
        facts.Command = TInspectedCommand::icCommit;
    } else if (first == QLatin1String("SAVEPOINT")) {
        facts.Command = TInspectedCommand::icSavepoint;
        facts.SavepointName = NameAfter(tokens, 1, {});
    } else if (first == QLatin1String("RELEASE")) {
        facts.Command = TInspectedCommand::icRelease;
        facts.SavepointName = NameAfter(tokens, 1, {QLatin1String("SAVEPOINT")});
    } else if (first == QLatin1String("ROLLBACK")) {
        facts.Command = TInspectedCommand::icRollback;
        // TO is searched for because TRANSACTION may stand before it: in "ROLLBACK TRANSACTION TO
        // SAVEPOINT sp" it is token 2 and the name token 4. A plain ROLLBACK has no TO and leaves
        // SavepointName unset.
        const int to = tokens.Find(1, QLatin1String("TO"));
        if (to >= 0) {
            facts.SavepointName = NameAfter(tokens, to + 1, {QLatin1String("SAVEPOINT")});
        }
    } else if (first == QLatin1String("ATTACH")) {
        facts.Command = TInspectedCommand::icAttach;
        const int as = tokens.Find(1, QLatin1String("AS"));
        if (as >= 0) {
            facts.DatabaseName = NameAfter(tokens, as + 1, {});
        }
        const int key = FindAttachKey(tokens);
        // A key given as a bound parameter must be the last token. Its name is recorded in
        // KeyParameter and EncryptionKey stays unset, as the value is not in the text.
        if (key >= 0 && key == tokens.Count() - 1 && tokens.Token(key)->FTokenType == TTokenType::ttParam) {
            facts.KeyParameter = tokens.Value(key);
        } else if (key >= 0) {
            // x'..' comes as two tokens: the key is all that follows KEY.
            facts.EncryptionKey = SQLiteStatementFacts::KeyLiteralToBytes(tokens.Text(key, tokens.Count() - 1));
        }
    } else if (first == QLatin1String("DETACH")) {
        facts.Command = TInspectedCommand::icDetach;
        facts.DatabaseName = NameAfter(tokens, 1, {QLatin1String("DATABASE")});
    } else if (first == QLatin1String("PRAGMA")) {
        facts.Command = TInspectedCommand::icPragma;
        const TPragmaParts parts = FindPragmaParts(tokens);
        if (parts.SchemaIndex >= 0) {
            facts.DatabaseName = UnquoteIdentifier(tokens.Value(parts.SchemaIndex));
        }
        if (parts.NameIndex >= 0) {
            facts.PragmaName = UnquoteIdentifier(tokens.Value(parts.NameIndex));
        }
        if (parts.ValueFirst >= 0) {
            facts.PragmaValue = tokens.Text(parts.ValueFirst, parts.ValueLast);
        }
    } else {
        facts.Command = TInspectedCommand::icOther;
    }
    return facts;
}

// Tries the cheapest answer first: the first word alone, then the tokens for a long statement,
// then the parser, with the tokens again as fallback when the parse fails.
TStatementFacts TParserStatementInspector::Inspect(const QString &ASQL) const
{
    // A plain data statement carries no name or key the connection needs: its
    // first word is the whole answer, and no parse is needed for it.
    const TInspectedCommand plain = PlainDataCommand(ASQL);
    if (plain != TInspectedCommand::icUnknown) {
        TStatementFacts facts;
        facts.Command = plain;
        return facts;
    }
    // Only the first statement counts, as the library runs one at a time.
    const TinyParser::TSQLStatementRanges ranges = TinyParser::SplitRanges(ASQL);
    // When the split finds no statement, the whole text goes on to the steps below.
    const QString first = ranges.isEmpty() ? ASQL : ASQL.mid(ranges.first().Start, ranges.first().Length);
    // A long text is answered from its tokens: its parse would cost more than the
    // answer is worth, and the parser cache does not keep it.
    if (first.size() > TSQLiteParser::MaxCachedTextChars) {
        // The whole text can be passed, since TStatementTokens cuts at the first semicolon itself.
        return FTokens.Inspect(ASQL);
    }
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(first);
    // A statement the parser rejects, or a result other than exactly one statement, is still
    // classified by its tokens.
    if (!parser->Successful() || parser->SQLList().Count() != 1) {
        return FTokens.Inspect(ASQL);
    }
    TStatementFacts facts;
    facts.Command = InspectedCommand(parser->MainSQLCommand());
    facts.SavepointName = UnquoteIdentifier(parser->GetSavepointName());
    facts.DatabaseName = UnquoteIdentifier(parser->GetDatabaseName());
    facts.EncryptionKey = parser->GetEncryptionKey();
    // The cast gives null for other statement kinds, so KeyParameter is set for ATTACH alone.
    if (const auto *attach = dynamic_cast<const TAttachStmt *>(parser->MainStmt())) {
        facts.KeyParameter = attach->KeyParameter();
    }
    if (const auto *pragma = dynamic_cast<const TPragmaStmt *>(parser->MainStmt())) {
        facts.DatabaseName = UnquoteIdentifier(pragma->DatabaseName());
        facts.PragmaName = UnquoteIdentifier(pragma->PragmaName());
        facts.PragmaValue = pragma->Value();
    }
    return facts;
}

namespace SQLiteStatementFacts {

// The returned shared_ptr keeps the inspector alive for the caller even if another thread replaces
// it in the meantime.
std::shared_ptr<const ISQLiteStatementInspector> Inspector()
{
    return std::atomic_load(&InspectorSlot());
}

// Null brings the parser inspector back and clears the flag, so Inspect returns to its path
// without the slot.
void SetInspector(std::shared_ptr<const ISQLiteStatementInspector> AInspector)
{
    const bool custom = AInspector != nullptr;
    if (!AInspector) {
        AInspector = std::make_shared<TParserStatementInspector>();
    }
    // The slot is filled before the flag is raised. A thread that reads the flag as true then
    // finds the new inspector in the slot; in the reverse order it could still get the previous
    // one.
    std::atomic_store(&InspectorSlot(), std::move(AInspector));
    GCustomInspector.store(custom, std::memory_order_release);
    // Raised last, so a thread that sees the new number also sees the slot and the flag that
    // belong to it.
    GInspectorGeneration.fetch_add(1, std::memory_order_release);
}

int InspectorGeneration()
{
    // Acquire pairs with the release in SetInspector.
    return GInspectorGeneration.load(std::memory_order_acquire);
}

TStatementFacts Inspect(const QString &ASQL)
{
    if (!GCustomInspector.load(std::memory_order_acquire)) {
        return DefaultInspector().Inspect(ASQL);
    }
    // The temporary shared_ptr lives until the call returns, so a SetInspector in another thread
    // cannot destroy the inspector in use.
    return Inspector()->Inspect(ASQL);
}

// Strips one pair of matching quotes and halves the doubled ones inside: 'it''s' becomes it's.
// Text without such a pair comes back merely trimmed.
QString UnquoteValue(const QString &AValue)
{
    const QString text = AValue.trimmed();
    // A lone quote would otherwise match itself as both first and last character.
    if (text.size() < 2) {
        return text;
    }
    const QChar quote = text.front();
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || text.back() != quote) {
        return text;
    }
    QString inner = text.mid(1, text.size() - 2);
    // Halves just the enclosing kind of quote, so "a''b" in double quotes keeps both single ones.
    inner.replace(QString(2, quote), QString(quote));
    return inner;
}

// A blob literal gives the bytes it spells in hex; other text is unquoted and encoded as UTF-8, so
// 'abc' gives the three bytes 61 62 63.
QByteArray KeyLiteralToBytes(const QString &ALiteral)
{
    const QString text = ALiteral.trimmed();
    if (IsBlobLiteral(text)) {
        return LiteralToBytes(text);
    }
    return UnquoteValue(text).toUtf8();
}

// Collects the key texts of a statement in the forms a message may quote them: as written,
// unquoted, percent-decoded, word by word and as a whole. ShownSQL and ShownText pass the list to
// ScrubSecrets.
QStringList SecretTexts(const QString &ASQL)
{
    QStringList secrets;
    // Spares the tokenizing for text that names no key.
    if (!SqlSecrets::MayNameKey(ASQL) || !ASQL.contains(QLatin1String("key"), Qt::CaseInsensitive)) {
        return secrets;
    }
    // Key parameters of URIs, whose names the library percent-decodes; the library
    // quotes the file name in its messages ("unable to open database: ...?key=...").
    // Any literal may hold one: a URI can be put together from several.
    static const QRegularExpression UriParameter(QStringLiteral("[?&]([^=&#?]*)=([^&#]*)"));
    const TinyParser::TSQLStatementRanges ranges = TinyParser::SplitRanges(ASQL);
    // Statements are tokenized one by one because TStatementTokens stops at the first semicolon.
    for (const TinyParser::TSQLStatementRange &range : ranges) {
        const TStatementTokens tokens(ASQL.mid(range.Start, range.Length));
        for (int i = 0; i < tokens.Count(); ++i) {
            if (tokens.At(i)->FTokenType != TTokenType::ttLiteral) {
                continue;
            }
            const QString text = UnquoteValue(tokens.Value(i));
            // In "file:a.db?key=k1&mode=ro" the first match captures key and k1, and the next
            // starts at the "&". A value ends before "&" or "#".
            for (auto match = UriParameter.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch parameter = match.next();
                if (SqlSecrets::IsKeyParameter(parameter.captured(1))) {
                    // Both forms are kept, as a message may show either: a%20b and "a b".
                    secrets.append(parameter.captured(2));
                    secrets.append(QUrl::fromPercentEncoding(parameter.captured(2).toUtf8()));
                }
            }
        }
        // Every word after a key pragma's name is key, wherever the pragma stands
        // (after a missing ";" too) and whatever the value's form: the library's
        // syntax errors quote one of them. The key of ATTACH ... KEY runs to the end.
        QList<std::pair<int, int>> keyRanges;
        for (int i = 0; i < tokens.Count(); ++i) {
            if (!tokens.Is(i, QLatin1String("PRAGMA"))) {
                continue;
            }
            const int name = tokens.At(i + 2) && tokens.At(i + 2)->FTokenType == TTokenType::ttDot ? i + 3 : i + 1;
            if (tokens.At(name) && SqlSecrets::IsKeyPragma(UnquoteIdentifier(tokens.Value(name)))) {
                keyRanges.append({name + 1, tokens.Count() - 1});
            }
        }
        if (tokens.Is(0, QLatin1String("ATTACH"))) {
            const int key = FindAttachKey(tokens);
            if (key >= 0) {
                keyRanges.append({key, tokens.Count() - 1});
            }
        }
        for (const auto &[first, last] : keyRanges) {
            for (int i = first; i <= last; ++i) {
                const TToken *token = tokens.At(i);
                // Punctuation ("=", "(", "-") is no secret word: masking it would mask it everywhere.
                const bool word = token->FTokenType == TTokenType::ttLiteral ||
                                  std::any_of(token->FValue.cbegin(), token->FValue.cend(),
                                              [](QChar AChar) { return AChar.isLetterOrNumber(); });
                // Nor is the x of x'..'.
                const TToken *next = tokens.At(i + 1);
                // The x must touch the literal: its start plus its size is where the literal
                // begins. The test i < last comes first, as next is null behind the last token.
                const bool blobPrefix =
                    i < last && token->FValue.compare(QLatin1String("x"), Qt::CaseInsensitive) == 0 &&
                    next->FTokenType == TTokenType::ttLiteral && next->FStartPos == token->FStartPos + token->FSize;
                if (!word || blobPrefix) {
                    continue;
                }
                // With its quotes and without them, since messages can quote either form.
                secrets.append(tokens.Value(i));
                secrets.append(UnquoteValue(tokens.Value(i)));
                // The library quotes a signed word ("-k") without its sign.
                static const QRegularExpression Word(QStringLiteral("\\w+"),
                                                     QRegularExpression::UseUnicodePropertiesOption);
                // A literal was added unquoted above, so it is given an empty string here and
                // yields no matches.
                for (auto match =
                         Word.globalMatch(token->FTokenType == TTokenType::ttLiteral ? QString() : tokens.Value(i));
                     match.hasNext();) {
                    secrets.append(match.next().captured());
                }
            }
            // The range is also added in one piece, spacing and punctuation included, for a
            // message that quotes it whole.
            secrets.append(tokens.Text(first, last));
        }
    }
    // An empty secret must not reach ScrubSecrets: its pattern would match between characters and
    // put "***" all over the text.
    secrets.removeAll(QString());
    secrets.removeDuplicates();
    return secrets;
}

// Takes both arguments by value because it sorts the list and edits the text.
QString ScrubSecrets(QString AText, QStringList ASecrets)
{
    // Longest first: with the secrets abc and abc-def, masking abc first would turn abc-def into
    // ***-def, and the longer one would no longer match.
    std::sort(ASecrets.begin(), ASecrets.end(), [](const QString &A, const QString &B) { return A.size() > B.size(); });
    for (const QString &secret : ASecrets) {
        // Escaping makes signs such as "." or "+" in a secret match literally. The lookarounds
        // demand a word boundary, so k1 is masked in "key=k1&" but not inside k10.
        const QRegularExpression pattern(QStringLiteral("(?<![\\w])") + QRegularExpression::escape(secret) +
                                         QStringLiteral("(?![\\w])"));
        AText.replace(pattern, QStringLiteral("***"));
    }
    return AText;
}

// The secrets are read from the untouched statement, before RedactSecrets changes the text they
// are found in.
QString ShownSQL(const QString &ASQL)
{
    const QStringList secrets = SecretTexts(ASQL);
    const QString redacted = SqlSecrets::RedactSecrets(ASQL);
    return secrets.isEmpty() ? redacted : ScrubSecrets(redacted, secrets);
}

// AText is a message about ASQL, so the secrets come from the statement and are masked in the
// message. Scrubbing runs before RedactSecrets here, while the keys still stand as the message
// quoted them.
QString ShownText(const QString &AText, const QString &ASQL)
{
    const QStringList secrets = SecretTexts(ASQL);
    return SqlSecrets::RedactSecrets(secrets.isEmpty() ? AText : ScrubSecrets(AText, secrets));
}

} // namespace SQLiteStatementFacts
