// SPDX-License-Identifier: GPL-3.0-or-later
// The grammar parser behind the parser facade, with the keywords and grammar
// forms of the bundled library as the program has them: any text parsed, every
// question the program asks of a parse answered, and a text that parses printed
// from the statement model.
#include "FuzzSupport.h"

#include "sql/Korrin.SQLite3.Extensions.h"
#include "sql/Korrin.SQLite3.InfoRecs.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "system/Korrin.System.Exceptions.h"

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
