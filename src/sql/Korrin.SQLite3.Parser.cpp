// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.Parser.h"

#include "sql/Korrin.SQLite3.SQLClasses.Other.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "system/KnownSecrets.h"
#include "system/Korrin.System.Exceptions.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

constexpr int FriendlyErrorLines = 15;
// From this length on the token list lies in pages of its own.
constexpr qsizetype LargeTextChars = 64 * 1024;

// Trims blanks and control characters, nothing else.
QString TrimBlanks(const QString &AText)
{
    qsizetype start = 0;
    qsizetype end = AText.size();
    while (start < end && AText[start].unicode() <= 32) {
        ++start;
    }
    while (end > start && AText[end - 1].unicode() <= 32) {
        --end;
    }
    return AText.mid(start, end - start);
}

// The listing with every numbered source line shown as RedactSecrets shows the
// source and the known keys masked in every line: a listing ends up in messages
// and logs, and must not carry a key.
QString RedactedListing(const QString &AListing, const QString &ASource)
{
    if (AListing.isEmpty()) {
        return AListing;
    }
    const QString redacted = SqlSecrets::RedactSecrets(ASource);
    if (redacted == ASource) {
        // The error lines may still quote a key the connections know.
        return KnownSecrets::Mask(AListing);
    }
    static const QRegularExpression LineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList sourceLines = redacted.split(LineBreak);
    QStringList lines = AListing.split(QStringLiteral("\r\n"));
    for (QString &line : lines) {
        if (line.size() < 7 || line.startsWith(QStringLiteral("*****")) || line.mid(5, 2) != QStringLiteral("  ")) {
            continue;
        }
        bool ok = false;
        const int number = line.left(5).trimmed().toInt(&ok);
        if (ok && number >= 1 && number <= sourceLines.size()) {
            line = line.left(7) + sourceLines[number - 1];
        }
    }
    return KnownSecrets::Mask(lines.join(QStringLiteral("\r\n")));
}

// The process-wide parser cache. A slot's parser is never parsed again: a reused
// slot gets a new parser, so a holder's answers stay as they were. A parse takes
// tens of bytes per character of its text, so the cache is bounded by the text it
// holds as well as by its slots: a long text is parsed for its caller only.
class TParserCache {
public:
    TSQLiteParserRef Lookup(const QString &AKey)
    {
        {
            QMutexLocker lock(&FLock);
            if (TSQLiteParserRef found = Find(AKey)) {
                return found;
            }
        }
        // Parsing is the slow step; it runs outside the lock.
        auto parser = std::make_shared<TSQLiteParser>();
        parser->SetSQL(AKey);
        if (AKey.size() > TSQLiteParser::MaxCachedTextChars) {
            return parser;
        }
        // Declared before the lock: replaced parsers are freed after it is released.
        std::vector<std::shared_ptr<TSQLiteParser>> replaced;
        QMutexLocker lock(&FLock);
        if (TSQLiteParserRef found = Find(AKey)) {
            return found;
        }
        int slot = int(FSlots.size());
        if (slot < TSQLiteParser::MaxCachedParsers) {
            FSlots.push_back(parser);
        } else {
            slot = FRotation = (FRotation + 1) % int(FSlots.size());
            if (FSlots[size_t(slot)]) {
                FChars -= FSlots[size_t(slot)]->SQL().size();
            }
            replaced.push_back(std::exchange(FSlots[size_t(slot)], parser));
        }
        FChars += AKey.size();
        // Over the budget, the slots after the new one are emptied in turn.
        while (FChars > TSQLiteParser::MaxCachedParserChars) {
            slot = (slot + 1) % int(FSlots.size());
            if (FSlots[size_t(slot)] != parser && FSlots[size_t(slot)]) {
                FChars -= FSlots[size_t(slot)]->SQL().size();
                replaced.push_back(std::exchange(FSlots[size_t(slot)], nullptr));
            }
        }
        return parser;
    }

    void Clear()
    {
        QMutexLocker lock(&FLock);
        FSlots.clear();
        FRotation = 0;
        FChars = 0;
    }

    int Count()
    {
        QMutexLocker lock(&FLock);
        return int(std::count_if(FSlots.begin(), FSlots.end(), [](const auto &AParser) { return bool(AParser); }));
    }

    qsizetype Chars()
    {
        QMutexLocker lock(&FLock);
        return FChars;
    }

private:
    // Under FLock.
    TSQLiteParserRef Find(const QString &AKey) const
    {
        for (const std::shared_ptr<TSQLiteParser> &parser : FSlots) {
            if (parser && parser->SQL() == AKey) {
                return parser;
            }
        }
        return nullptr;
    }

    QMutex FLock;
    std::vector<std::shared_ptr<TSQLiteParser>> FSlots;
    int FRotation = 0;
    qsizetype FChars = 0;
};

TParserCache &ParserCache()
{
    static TParserCache cache;
    return cache;
}

bool HelperModelParser(const QString &ASQL, TSQLStmtList &AStatements, QString &AErrorMessage)
{
    TSQLiteHelperParser parser;
    parser.SetSQL(ASQL);
    if (!parser.Successful()) {
        AErrorMessage = parser.FriendlyErrorMessage();
        return false;
    }
    while (!parser.SQLList().IsEmpty()) {
        AStatements.Add(parser.SQLList().Extract(0));
    }
    return true;
}

// The one statement of a successful parse, taken out of the parser.
std::unique_ptr<TSQLStmt> TakeSingleStatement(TSQLiteBaseParser &AParser)
{
    if (AParser.Successful() && AParser.SQLList().Count() == 1) {
        return AParser.SQLList().Extract(0);
    }
    return nullptr;
}

// The grammar's terminals and texts of AText in order; false when one of them
// is malformed.
bool GrammarTokens(const QString &AText, std::vector<std::pair<int, QString>> &ATokens)
{
    TSQLiteBaseParserScanner scanner(nullptr);
    scanner.Reset(AText);
    for (;;) {
        TSymbolPosition symbol;
        const int terminal = scanner.Get(symbol);
        if (terminal == syEOF) {
            return true;
        }
        if (terminal == syNotSym) {
            return false;
        }
        ATokens.emplace_back(terminal, scanner.TokenText(symbol).toString());
    }
}

// The re-spaced form may stand in for the text only when the grammar reads the
// same well-formed tokens in both: otherwise the retry would parse some other
// statement (x'abc' re-spaced is the column x with the alias 'abc').
bool SameGrammarTokens(const QString &AText, const QString &ARespaced)
{
    std::vector<std::pair<int, QString>> original;
    std::vector<std::pair<int, QString>> respaced;
    return GrammarTokens(AText, original) && GrammarTokens(ARespaced, respaced) && original == respaced;
}

} // namespace

// ---------------------------------------------------------------------------
// Facade

QString ISQLiteParser::TokenName(const TTokenInfo &AToken) const
{
    QString name = TokenString(AToken).toString();
    for (QChar &c : name) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - (u'a' - u'A'));
        }
    }
    return name;
}

TSQLiteParser::TSQLiteParser() = default;

TSQLiteParser::~TSQLiteParser() = default;

TSQLiteParserRef TSQLiteParser::GetParser(const QString &ASQL)
{
    return ParserCache().Lookup(TrimBlanks(ASQL));
}

void TSQLiteParser::FreeParserCache()
{
    ParserCache().Clear();
}

int TSQLiteParser::CachedParserCount()
{
    return ParserCache().Count();
}

qsizetype TSQLiteParser::CachedParserChars()
{
    return ParserCache().Chars();
}

void TSQLiteParser::SetSQL(const QString &AValue)
{
    if (AValue == FSQL) {
        return;
    }
    FSQL = AValue;
    FPreprocessedSQL = AValue;
    Run(AValue);
    if (!Successful()) {
        // Text the grammar trips over (odd spacing, comments in awkward places)
        // may parse once rebuilt from its tokens, but only as the same statement.
        const QString respaced = PreprocessSQL(AValue);
        if (SameGrammarTokens(AValue, respaced)) {
            FPreprocessedSQL = respaced;
            Run(FPreprocessedSQL);
        }
    }
}

void TSQLiteParser::Run(const QString &AText)
{
    SetSourceStream(AText);
    Execute();
}

void TSQLiteParser::Get()
{
    TSQLiteBaseParser::Get();
    if (CurrentInputSymbol == syEOF || FNextSymbol.Pos <= FLastPosition) {
        return;
    }
    FTokens.push_back(TTokenInfo{CurrentInputSymbol, FNextSymbol.Pos, FNextSymbol.Len});
    FLastPosition = FNextSymbol.Pos;
}

void TSQLiteParser::Reset()
{
    TSQLiteBaseParser::Reset();
    FLastPosition = -1;
    FTokens.clear();
    // A token takes two characters or more, blanks included. For a long text
    // one reservation instead of growing and copying a large list again and
    // again; the pages it does not fill are never touched.
    if (const qsizetype chars = SourceStream().size(); chars >= LargeTextChars) {
        FTokens.reserve(size_t(chars / 2) + 16);
    }
}

QString TSQLiteParser::ErrorMessage() const
{
    return RedactedListing(ListStream(), FPreprocessedSQL);
}

QString TSQLiteParser::FriendlyErrorMessage() const
{
    return ParserErrors::FriendlyErrorText(ErrorMessage());
}

bool TSQLiteParser::IsBlank() const
{
    return TrimBlanks(FSQL).isEmpty();
}

const TSQLStmt *TSQLiteParser::FirstStmt() const
{
    if (IsBlank() || SQLList().IsEmpty()) {
        return nullptr;
    }
    return SQLList()[0];
}

const TSQLStmt *TSQLiteParser::MainStmt() const
{
    const TSQLStmt *statement = FirstStmt();
    while (const auto *with = dynamic_cast<const TWithStmt *>(statement)) {
        statement = with->MainStmt();
    }
    return statement;
}

TSQLCommand TSQLiteParser::MainSQLCommand() const
{
    const TSQLStmt *statement = MainStmt();
    return statement ? statement->SQLCommand() : TSQLCommand::scUnknown;
}

TSQLCommand TSQLiteParser::GetSQLCommand() const
{
    const TSQLStmt *statement = FirstStmt();
    return statement ? statement->SQLCommand() : TSQLCommand::scUnknown;
}

bool TSQLiteParser::IsSelectSQL() const
{
    return FirstStmt() && MainSQLCommand() == TSQLCommand::scSelect;
}

bool TSQLiteParser::IsRollbackSQL() const
{
    return FirstStmt() && MainSQLCommand() == TSQLCommand::scRollback;
}

bool TSQLiteParser::IsAlterSQL() const
{
    return FirstStmt() && MainSQLCommand() == TSQLCommand::scAlterTable;
}

bool TSQLiteParser::IsExplainSQL() const
{
    return FirstStmt() && MainSQLCommand() == TSQLCommand::scExplain;
}

QString TSQLiteParser::GetSavepointName() const
{
    const TSQLStmt *statement = FirstStmt();
    if (const auto *savepoint = dynamic_cast<const TSavepointStmt *>(statement)) {
        return savepoint->SavepointName();
    }
    if (const auto *release = dynamic_cast<const TReleaseStmt *>(statement)) {
        return release->SavepointName();
    }
    if (const auto *rollback = dynamic_cast<const TRollbackStmt *>(statement)) {
        return rollback->SavepointName();
    }
    return QString();
}

QString TSQLiteParser::GetDatabaseName() const
{
    const TSQLStmt *statement = FirstStmt();
    if (const auto *detach = dynamic_cast<const TDetachStmt *>(statement)) {
        return detach->DatabaseName();
    }
    if (const auto *attach = dynamic_cast<const TAttachStmt *>(statement)) {
        return attach->DatabaseName();
    }
    return QString();
}

QByteArray TSQLiteParser::GetEncryptionKey() const
{
    if (const auto *attach = dynamic_cast<const TAttachStmt *>(FirstStmt())) {
        return attach->EncryptionKey();
    }
    return QByteArray();
}

bool TSQLiteParser::IsWithoutRowID() const
{
    const auto *table = dynamic_cast<const TCreateTableStmt *>(FirstStmt());
    return table && table->WithoutRowid();
}

bool TSQLiteParser::IsStrict() const
{
    const auto *table = dynamic_cast<const TCreateTableStmt *>(FirstStmt());
    return table && table->Strict();
}

// ---------------------------------------------------------------------------
// Helper parser

void TSQLiteHelperParser::SetSQL(const QString &AValue)
{
    if (AValue == FSQL) {
        return;
    }
    FSQL = AValue;
    SetSourceStream(AValue);
    Execute();
}

QString TSQLiteHelperParser::ErrorMessage() const
{
    return RedactedListing(ListStream(), FSQL);
}

QString TSQLiteHelperParser::FriendlyErrorMessage() const
{
    return ParserErrors::FriendlyErrorText(ErrorMessage());
}

std::unique_ptr<TSQLStmt> ParseStatementWithHelper(const QString &ASQL, QString &AErrorMessage)
{
    AErrorMessage.clear();
    TSQLiteHelperParser parser;
    parser.SetSQL(ASQL);
    if (!parser.Successful()) {
        AErrorMessage = parser.FriendlyErrorMessage();
    }
    return TakeSingleStatement(parser);
}

void InstallHelperParser()
{
    SetModelSQLParser(&HelperModelParser);
}

QString ParserErrors::FriendlyErrorText(const QString &AListing)
{
    QStringList lines = AListing.split(QStringLiteral("\r\n"));
    qsizetype marker = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("****"))) {
            marker = i;
            break;
        }
    }
    if (marker < 0) {
        return QString();
    }
    const qsizetype first = qMax<qsizetype>(0, marker + 1 - FriendlyErrorLines);
    QString result;
    for (qsizetype i = first; i <= marker; ++i) {
        result += lines[i] + QStringLiteral("\r\n");
    }
    return result;
}

// ---------------------------------------------------------------------------
// Routines

std::unique_ptr<TSQLStmt> ParseSingleSQLStatement(const QString &ASQL, QString &AErrorMessage, QString *AParsedText)
{
    TSQLiteParser parser;
    parser.SetSQL(ASQL);
    AErrorMessage = parser.ErrorMessage();
    if (AParsedText) {
        *AParsedText = parser.PreprocessedSQL();
    }
    return TakeSingleStatement(parser);
}

std::unique_ptr<TSQLStmt> TryParseSQLStatement(const QString &ASQL)
{
    QString error;
    return ParseSingleSQLStatement(ASQL, error);
}

std::unique_ptr<TSQLStmt> ParseSQLStatement(const QString &ASQL)
{
    QString error;
    std::unique_ptr<TSQLStmt> statement = ParseSingleSQLStatement(ASQL, error);
    if (!statement) {
        throw ECustomException(QStringLiteral("Parsing unsuccessful: ") + error);
    }
    return statement;
}

QString FormatSQLScript(const QString &ASQL)
{
    TSQLiteParser parser;
    parser.SetSQL(ASQL);
    if (!parser.Successful()) {
        throw ECustomException(parser.ErrorMessage());
    }
    return FormatSQLScript(parser.SQLList(), CurrentSQLFormatSettings());
}

QString FormatSQLScript(const TSQLStmtList &AStatements, const TSQLFormatSettings &ASettings)
{
    TSQLFormatSettings settings = ASettings;
    // The formatted script takes the place of the user's own, which runs later:
    // a key masked here would attach or encrypt with the mask.
    settings.IncludeSecrets = true;
    TSQLBuilder builder(settings);
    for (const std::unique_ptr<TSQLStmt> &statement : AStatements) {
        builder.Append(statement->Text(builder.Settings()) + QStringLiteral(";\r\n\r\n"));
    }
    return builder.ToString();
}

QString EnsureTrailingSemicolon(const QString &ASQL)
{
    if (ASQL.endsWith(u';')) {
        return ASQL;
    }
    return ASQL + u';';
}
