// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar parser behind the parser facade, with the keywords and grammar
// forms of the bundled library as the program has them: any text parsed, every
// question the program asks of a parse answered, and a text that parses printed
// from the statement model. The printed text holds the tokens of the text it
// came from (the printer's own punctuation and spelling aside), and where the
// bundled library compiles a single statement, it compiles the printed one to
// the same program.
#include "FuzzSupport.h"

#include "sql/Korrin.SQLite3.Extensions.h"
#include "sql/Korrin.SQLite3.InfoRecs.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"

#include "dataset/Korrin.Data.Identifier.h"

#include <QMap>

#include <algorithm>
#include <cstdio>

namespace {

// A word without the GENERATED and ALWAYS at its end: SQLite takes them off the
// end of a type's text (inside a word too), and the printer writes a generated
// column's GENERATED ALWAYS, which is optional, apart from the type.
QString WithoutGeneratedAlways(QString AWord)
{
    for (;;) {
        if (AWord.endsWith(QLatin1String("ALWAYS"))) {
            AWord.chop(6);
        } else if (AWord.endsWith(QLatin1String("GENERATED"))) {
            AWord.chop(9);
        } else {
            return AWord;
        }
    }
}

// The grammar's tokens of a parsed text, counted, without those the printer may
// add, drop or spell another way (separators, parentheses, AS, GENERATED and
// ALWAYS, a NULL constraint) and in no order (the printer puts constraints and
// options in an order of its own). A word, keyword or name (unquoted, each
// word of it), counts by its text, so a keyword standing as a name may come
// back quoted and a type of several words as one quoted name; an operator by
// its kind; a literal by its text, but a key, which may come back as the blob
// of its bytes.
QMap<QString, int> Tokens(const TSQLiteParser &AParser)
{
    QMap<QString, int> tokens;
    int previous = syEOF;
    for (const TTokenInfo &token : AParser.Tokens()) {
        const int symbol = token.InputSymbol;
        const QString text = AParser.TokenString(token).toString();
        const int before = previous;
        previous = symbol;
        QString key;
        switch (symbol) {
        case syEOF:
        case sySemicolon:
        case syOpenParen:
        case syCloseParen:
        case syAs:
            continue;
        case syNull:
            // After a name, a literal, a closing parenthesis or NULL, NULL is a column constraint
            // that does nothing, which the printer leaves out.
            if (before == syIdent || before == syStringLiteral || before == syBlobLiteral ||
                before == syIntegerLiteral || before == syFloatingPointLiteral || before == syCloseParen ||
                before == syNull) {
                continue;
            }
            key = text.toUpper();
            break;
        case syStringLiteral:
        case syBlobLiteral:
            key = before == syKey ? QStringLiteral("<key>") : QString::number(symbol) + u':' + text;
            break;
        case syIntegerLiteral:
        case syFloatingPointLiteral:
        case syBindParam:
            key = QString::number(symbol) + u':' + text;
            break;
        case syEqualEqual:
            key = u'#' + QString::number(syEqual); // "==" is "="
            break;
        case syLessGreater:
            key = u'#' + QString::number(syNotEqual); // "<>" is "!="
            break;
        default: {
            if (symbol != syIdent && (text.isEmpty() || !text.front().isLetter())) {
                key = u'#' + QString::number(symbol);
                break;
            }
            const QString words = symbol == syIdent ? UnquoteIdentifier(text).toUpper() : text.toUpper();
            for (const QString &word : words.split(u' ', Qt::SkipEmptyParts)) {
                const QString kept = WithoutGeneratedAlways(word);
                if (!kept.isEmpty()) {
                    ++tokens[kept];
                }
            }
            continue;
        }
        }
        ++tokens[key];
    }
    return tokens;
}

void CheckSameTokens(const TSQLiteParser &AOriginal, const TSQLiteParser &APrinted, const QString &AText,
                     const QString &APrintedText)
{
    const QMap<QString, int> original = Tokens(AOriginal);
    const QMap<QString, int> printed = Tokens(APrinted);
    if (original != printed) {
        for (auto token = original.cbegin(); token != original.cend(); ++token) {
            if (printed.value(token.key()) != token.value()) {
                std::fprintf(stderr, "fuzz: %s: %d in the text, %d printed\n", qPrintable(token.key()), token.value(),
                             printed.value(token.key()));
            }
        }
        for (auto token = printed.cbegin(); token != printed.cend(); ++token) {
            if (!original.contains(token.key())) {
                std::fprintf(stderr, "fuzz: %s: printed %d times\n", qPrintable(token.key()), token.value());
            }
        }
        std::fprintf(stderr, "fuzz: text:    %s\nfuzz: printed: %s\n", qPrintable(AText), qPrintable(APrintedText));
    }
    FuzzSupport::Check(original == printed, "the printed text holds the tokens it came from");
}

// The program the bundled library compiles a statement to, a line per
// instruction; empty when it does not compile it (a table it does not know).
QStringList Program(const QString &AStatement)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    sqlite3 *db = FuzzSupport::MemoryConnection().Handle();
    const QByteArray sql = (QStringLiteral("EXPLAIN ") + AStatement).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    QStringList program;
    if (driver.sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, &tail) == SQLITE_OK && stmt &&
        QByteArray(tail).trimmed().isEmpty()) {
        while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 1; i < 7; ++i) {
                columns << QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, i)));
            }
            program << columns.join(u' ');
        }
    }
    driver.sqlite3_finalize(stmt);
    return program;
}

// Queries only: a schema statement's program holds its own text.
bool IsQuery(const QString &AStatement)
{
    const QString start = AStatement.trimmed().left(7).toUpper();
    return start.startsWith(QLatin1String("SELECT")) || start.startsWith(QLatin1String("VALUES")) ||
           start.startsWith(QLatin1String("WITH"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    InstallHelperParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString text = FuzzSupport::Utf8Text(AData, ASize);
    TSQLiteParser parser;
    try {
        parser.SetSQL(text);
        parser.ErrorMessage();
        parser.FriendlyErrorMessage();
        parser.MainSQLCommand();
        parser.MainStmt();
        for (const TTokenInfo &token : parser.Tokens()) {
            FuzzSupport::Check(token.Position >= 0 && token.Len >= 0 &&
                                   token.Position + token.Len <= parser.PreprocessedSQL().size(),
                               "a token lies inside the parsed text");
            parser.TokenName(token);
        }
        parser.GetOrderBy();
        parser.HasOrderBy();
        parser.HasExpressionColumns();
        parser.IsSelectSQL();
        parser.IsRollbackSQL();
        parser.IsAlterSQL();
        parser.IsExplainSQL();
        parser.GetSQLCommand();
        QStringList names;
        parser.GetTableNames(names);
        parser.GetFirstTableName();
        parser.GetTableCount();
        parser.GetSavepointName();
        parser.GetDatabaseName();
        parser.GetEncryptionKey();
        parser.IsWithoutRowID();
        parser.IsStrict();
        parser.IsLoadExtension();
        parser.IsSimpleSelect();
        QString selectClause;
        QString tail;
        parser.SplitSelectStatement(selectClause, tail);
        QStringList params;
        parser.GetParams(params);
        TFieldInfoRecs fields;
        TTableInfoRecs tables;
        parser.GetFieldInfo(fields, tables);
        parser.GetPrimaryKeyColumns();
        TExtensionList extensions;
        parser.GetExtensionInfo(extensions);
        if (parser.Successful()) {
            for (const auto &statement : parser.SQLList()) {
                statement->Text();
            }
            parser.SQLList().Text();
            parser.PostProcessBuilderOutput(CurrentSQLFormatSettings());
            const QString printed = FormatSQLScript(text);
            TSQLiteParser again;
            again.SetSQL(printed);
            FuzzSupport::Check(again.Successful(), "the printed statements parse again");
            FuzzSupport::Check(again.SQLList().Count() == parser.SQLList().Count(),
                               "the printed text holds as many statements");
            // A table's definition is printed in a form of the printer's own (constraints in its
            // order, the last of a kind kept): the schema model's harness holds it to SQLite.
            const bool definesTable =
                std::any_of(parser.SQLList().begin(), parser.SQLList().end(), [](const auto &AStatement) {
                    return dynamic_cast<const TCreateTableStmt *>(AStatement.get()) ||
                           dynamic_cast<const TAlterTableStmt *>(AStatement.get());
                });
            if (!definesTable) {
                CheckSameTokens(parser, again, text, printed);
            }
            if (parser.SQLList().Count() == 1 && IsQuery(text)) {
                const QStringList program = Program(text);
                if (!program.isEmpty()) {
                    if (Program(printed) != program) {
                        std::fprintf(stderr, "fuzz: text:    %s\nfuzz: printed: %s\n", qPrintable(text),
                                     qPrintable(printed));
                    }
                    FuzzSupport::Check(Program(printed) == program, "the printed query compiles to the same program");
                }
            }
            QString reprinted;
            try {
                reprinted = FormatSQLScript(printed);
            } catch (const ECustomException &) {
                FuzzSupport::Check(false, "the printed statements print again");
            }
            FuzzSupport::Check(reprinted == printed, "printing the printed statements changes nothing");
        }
        EnsureTrailingSemicolon(text);
        SqlSecrets::RedactSecrets(text);
    } catch (const ECustomException &) {
    }
    return 0;
}
