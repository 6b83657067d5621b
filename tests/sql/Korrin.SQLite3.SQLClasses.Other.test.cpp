// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model's transaction, attachment and maintenance statements as
// they print, and the secrets they keep out of every print not meant to run.
#include "sql/Korrin.SQLite3.SQLClasses.Other.h"

#include "SQLModelBuilders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// ---------------------------------------------------------------------------
// Transaction, attachment and maintenance statements

TEST(OtherStatements, PrintTheirForms)
{
    // A fresh statement prints the bare keyword; the kind and the word TRANSACTION appear once
    // they are set. The stored "Immediate" comes out as immediate under Settings(1), so the kind
    // follows the keyword case instead of keeping its own spelling.
    TBeginStmt begin;
    EXPECT_EQ(begin.Text(Settings()), QStringLiteral("BEGIN"));
    begin.SetTransactionKind("Immediate");
    begin.SetFullForm(true);
    EXPECT_EQ(begin.Text(Settings(1)), QStringLiteral("begin immediate transaction"));

    TCommitStmt commit;
    commit.SetFullForm(true);
    EXPECT_EQ(commit.Text(Settings()), QStringLiteral("COMMIT TRANSACTION"));
    // The same object prints END instead of COMMIT once its command changes. The full form is
    // switched off as well, because the flag is still set from the check above and would add
    // TRANSACTION.
    commit.SetSQLCommand(TSQLCommand::scEnd);
    commit.SetFullForm(false);
    EXPECT_EQ(commit.Text(Settings()), QStringLiteral("END"));

    TRollbackStmt rollback;
    // The expected text ends in a blank, and the comparison is exact, so trimming the printed text
    // would fail here.
    EXPECT_EQ(rollback.Text(Settings()), QStringLiteral("ROLLBACK "));
    rollback.SetSavepointName("sp");
    rollback.SetFullSavepoint(true);
    EXPECT_EQ(rollback.Text(Settings()), QStringLiteral("ROLLBACK TO SAVEPOINT [sp]"));

    TSavepointStmt savepoint;
    savepoint.SetSavepointName("sp");
    EXPECT_EQ(savepoint.Text(Settings()), QStringLiteral("SAVEPOINT [sp]"));
    TReleaseStmt release;
    release.SetSavepointName("sp");
    EXPECT_EQ(release.Text(Settings(1)), QStringLiteral("release [sp]"));

    TDetachStmt detach;
    detach.SetFullForm(true);
    detach.SetDatabaseName("aux");
    EXPECT_EQ(detach.Text(Settings()), QStringLiteral("DETACH DATABASE [aux]"));

    TAnalyzeStmt analyze;
    EXPECT_EQ(analyze.Text(Settings()), QStringLiteral("ANALYZE"));
    analyze.SetDatabaseName("main");
    analyze.SetTableName("t");
    EXPECT_EQ(analyze.Text(Settings()), QStringLiteral("ANALYZE [main].[t]"));

    TVacuumStmt vacuum;
    vacuum.SetSchemaName("main");
    // The file name is handed over as SQL text with its quotes and is printed as it stands, while
    // the bare schema name gets brackets.
    vacuum.SetFileName("'copy.db'");
    EXPECT_EQ(vacuum.Text(Settings()), QStringLiteral("VACUUM [main] INTO 'copy.db'"));

    TReindexStmt reindex;
    reindex.SetDatabaseName("main");
    reindex.SetObjectName("i");
    EXPECT_EQ(reindex.Text(Settings()), QStringLiteral("REINDEX [main].[i]"));
    // The database and object names are still set from the check above, yet neither is printed:
    // the expressions flag takes precedence over them.
    reindex.SetExpressions(true);
    EXPECT_EQ(reindex.Text(Settings()), QStringLiteral("REINDEX EXPRESSIONS"));

    TExplainStmt explain;
    explain.SetQueryPlan(true);
    // The statement is given away here, so the expected text below comes from a second SelectAB().
    // The prefix is put in front of the inner statement's own print, line breaks included.
    explain.SetStatement(SelectAB());
    EXPECT_EQ(explain.Text(Settings()), QStringLiteral("EXPLAIN QUERY PLAN ") + SelectAB()->Text(Settings()));
}

TEST(TPragmaStmt, QuotesValuesThatAreNeitherNumbersNorNames)
{
    const std::vector<std::tuple<const char *, bool, const char *>> cases = {
        {"WAL", false, "PRAGMA journal_mode = WAL"},      {"-2000", false, "PRAGMA journal_mode = -2000"},
        {"0x1F", false, "PRAGMA journal_mode = 0x1F"},    {"a b", false, "PRAGMA journal_mode = 'a b'"},
        {"it's", false, "PRAGMA journal_mode = 'it''s'"}, {"'x'", false, "PRAGMA journal_mode = 'x'"},
        {"x'01'", false, "PRAGMA journal_mode = x'01'"},  {"t", true, "PRAGMA journal_mode(t)"},
        {"+5", false, "PRAGMA journal_mode = '+5'"},      {"", false, "PRAGMA journal_mode"},
    };
    for (const auto &[value, paren, expected] : cases) {
        // A new statement for each case keeps a value or the parenthesis flag from carrying over
        // into the next one.
        TPragmaStmt pragma;
        pragma.SetPragmaName("journal_mode");
        pragma.SetValue(QString::fromUtf8(value));
        pragma.SetUseParen(paren);
        EXPECT_EQ(pragma.Text(Settings()), QString::fromUtf8(expected));
    }
}

TEST(Secrets, KeysArePrintedOnlyIntoExecutedSQL)
{
    TAttachStmt attach;
    attach.SetFileName("'x.db'");
    attach.SetDatabaseName("aux");
    EXPECT_EQ(attach.Text(Settings()), QStringLiteral("ATTACH 'x.db' AS [aux]"));
    attach.SetEncryptionKey(QStringLiteral("x'0102'"));
    // The getter returns the decoded key, not its SQL spelling: x'0102' gives the two bytes 01 and
    // 02.
    EXPECT_EQ(attach.EncryptionKey(), QByteArray::fromHex("0102"));
    // The KEY clause stays visible, so a log still shows that a key was given. The mask is three
    // asterisks whatever the key's length, and a blob key is masked in string form.
    EXPECT_EQ(attach.Text(Settings()), QStringLiteral("ATTACH 'x.db' AS [aux] KEY '***'"));
    TSQLFormatSettings executed = Settings();
    // Secrets are printed when the settings ask for them; the default settings used above mask
    // them. The flag is set on a copy that also serves the computed key below.
    executed.IncludeSecrets = true;
    EXPECT_EQ(attach.Text(executed), QStringLiteral("ATTACH 'x.db' AS [aux] KEY x'0102'"));
    attach.SetEncryptionKey(QStringLiteral("'secret'"));
    EXPECT_EQ(attach.EncryptionKey(), QByteArray("secret"));
    // The executable text carries the key without being passed any settings, and writes it as a
    // blob even though it was set as a string: s is 73, e is 65, c is 63, and so on for the six
    // bytes of secret.
    EXPECT_TRUE(attach.ExecutableText().endsWith(QStringLiteral("KEY x'736563726574'")));

    // A key written as an expression may hold the secret as well.
    TAttachStmt computed;
    computed.SetFileName("'x.db'");
    computed.SetDatabaseName("$schema");
    // With this flag the schema name is an expression and prints without brackets, so $schema
    // stays a bound parameter.
    computed.SetDatabaseExpr(true);
    computed.SetKeyExpression("'sec' || 'ret'");
    // The mask replaces the whole expression, not its single literals, so 'sec' || 'ret' leaves no
    // operator behind that would show how the key is put together.
    EXPECT_EQ(computed.Text(Settings()), QStringLiteral("ATTACH 'x.db' AS $schema KEY '***'"));
    EXPECT_EQ(computed.Text(executed), QStringLiteral("ATTACH 'x.db' AS $schema KEY 'sec' || 'ret'"));

    TPragmaStmt key;
    key.SetPragmaName("Key");
    key.SetValue("'secret'");
    EXPECT_EQ(key.Text(Settings()), QStringLiteral("PRAGMA Key = '***'"));
    EXPECT_EQ(key.Text(executed), QStringLiteral("PRAGMA Key = 'secret'"));
}

TEST(Secrets, RedactSecretsHidesEveryKeyInText)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"ATTACH 'a.db' AS aux KEY 'pw'", "ATTACH 'a.db' AS aux KEY '***'"},
        {"attach database 'a.db' as aux key x'0A0B'; select 1", "attach database 'a.db' as aux key '***'; select 1"},
        {"ATTACH ? AS aux KEY ?", "ATTACH ? AS aux KEY ?"},
        {"PRAGMA key = 'pw'", "PRAGMA key = '***'"},
        {"pragma main.hexrekey('0102')", "pragma main.hexrekey('***')"},
        {"PRAGMA \"textkey\"=pw;PRAGMA cache_size = 10", "PRAGMA \"textkey\"='***';PRAGMA cache_size = 10"},
        {"ATTACH 'file:a.db?cipher=x&key=pw&mode=ro' AS a", "ATTACH 'file:a.db?cipher=x&key=***&mode=ro' AS a"},
        {"SELECT key FROM t WHERE key = 'k'", "SELECT key FROM t WHERE key = 'k'"},
        {"-- PRAGMA key = 'pw'\nSELECT 1 /* attach 'a' as b key 'pw' */",
         "-- PRAGMA key = '***'\nSELECT 1 /* attach 'a' as b key '***' */"},
        {"SELECT 1 -- just a comment", "SELECT 1 -- just a comment"},
        // A key mistyped as several words must not leak its tail into a log.
        {"PRAGMA key = my long phrase; SELECT 1", "PRAGMA key = '***'; SELECT 1"},
        {"pragma rekey(two words) ", "pragma rekey('***') "},
        {"EXPLAIN PRAGMA key = 'pw'", "EXPLAIN PRAGMA key = '***'"},
        {"unable to open database: file:a.db?mode=ro&hexkey=0102 (code 14)",
         "unable to open database: file:a.db?mode=ro&hexkey=*** (code 14)"},
        {"explain query plan pragma aux.rekey('pw')", "explain query plan pragma aux.rekey('***')"},
        {"ATTACH 'a.db' AS aux KEY pass /* note */ word", "ATTACH 'a.db' AS aux KEY '***'"},
        // SQLite reads a double-quoted file name as a string when no column has that name.
        {"ATTACH \"file:a.db?key=pw\" AS a", "ATTACH \"file:a.db?key=***\" AS a"},
        {"VACUUM INTO \"file:c.db?hexkey=0102&x=1\"", "VACUUM INTO \"file:c.db?hexkey=***&x=1\""},
        // Key pragmas leaked when they did not start a statement (a missing ";", a
        // prefix in a log line), when "=" was missing, and URI keys leaked under a
        // percent-encoded name, in a concatenated URI or in a plain file name.
        {"SELECT 1 PRAGMA key='pw'", "SELECT 1 PRAGMA key='***'"},
        {"SQL: PRAGMA key='pw'", "SQL: PRAGMA key='***'"},
        {"can't run: PRAGMA main.key = 'pw'; select 1", "can't run: PRAGMA main.key = '***'; select 1"},
        {"PRAGMA key 'pw'", "PRAGMA key '***'"},
        {"PRAGMA key=-pw junk", "PRAGMA key='***'"},
        {"PRAGMA KEY;", "PRAGMA KEY;"},
        {"ATTACH 'file:a.db?%6Bey=pw' AS a", "ATTACH 'file:a.db?%6Bey=***' AS a"},
        {"ATTACH 'a.db?mode=ro&hex%6bey=0102' AS a", "ATTACH 'a.db?mode=ro&hex%6bey=***' AS a"},
        {"ATTACH 'file:' || 'a.db?k%65y=pw&mode=ro' AS a", "ATTACH 'file:' || 'a.db?k%65y=***&mode=ro' AS a"},
        {"File /tmp/x.db?key=pw does not exist", "File /tmp/x.db?key=*** does not exist"},
        {"SELECT 'a?monkey=1'", "SELECT 'a?monkey=1'"},
    };
    for (const auto &[in, out] : cases) {
        // All cases share one assertion, so the trace tells which input a failure belongs to.
        SCOPED_TRACE(in);
        EXPECT_EQ(SqlSecrets::RedactSecrets(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}
