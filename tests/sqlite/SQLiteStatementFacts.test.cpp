// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteStatementFacts.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(TTokenStatementInspector, FindsCommandsAndTheirNames)
{
    using C = TInspectedCommand;
    struct TCase {
        const char *SQL;
        C Command;
        const char *Savepoint;
        const char *Database;
        const char *PragmaName;
        const char *PragmaValue;
    };
    // Leading comments and a WITH clause are passed over to find the real command, so "with x as
    // (select 1) insert" is an insert. Where a second statement follows, as after the rollback to
    // [b], the facts are those of the first. A quoted "select" is a name and not a keyword, hence
    // icUnknown.
    const TCase cases[] = {
        {"  -- note\n select 1", C::icSelect, "", "", "", ""},
        {"with x as (select 1) insert into t select * from x", C::icInsert, "", "", "", ""},
        {"with recursive c(x) as (select 1 union all select x + 1 from c) select x from c", C::icSelect, "", "", "",
         ""},
        {"savepoint \"my point\"", C::icSavepoint, "my point", "", "", ""},
        {"RELEASE SAVEPOINT a", C::icRelease, "a", "", "", ""},
        {"rollback transaction to savepoint [b]; select 1", C::icRollback, "b", "", "", ""},
        {"rollback", C::icRollback, "", "", "", ""},
        {"attach database 'f.db' as \"Aux One\"", C::icAttach, "", "Aux One", "", ""},
        {"detach aux", C::icDetach, "", "aux", "", ""},
        {"pragma main.cache_size = -2000", C::icPragma, "", "main", "cache_size", "-2000"},
        {"pragma \"Aux One\".rekey = 'k'", C::icPragma, "", "Aux One", "rekey", "'k'"},
        {"PRAGMA writable_schema('on')", C::icPragma, "", "", "writable_schema", "'on'"},
        {"pragma foreign_keys", C::icPragma, "", "", "foreign_keys", ""},
        {"create temp table t(a)", C::icCreateTable, "", "", "", ""},
        {"create virtual table v using fts5(a)", C::icCreateVirtualTable, "", "", "", ""},
        {"drop index i", C::icDropIndex, "", "", "", ""},
        {"end transaction", C::icCommit, "", "", "", ""},
        {"\"select\" 1", C::icUnknown, "", "", "", ""},
        {"", C::icUnknown, "", "", "", ""},
    };
    const TTokenStatementInspector tokens;
    const TParserStatementInspector parser;
    for (const TCase &test : cases) {
        // The casts give both pointers the one type that the braced list needs.
        for (const ISQLiteStatementInspector *inspector : {static_cast<const ISQLiteStatementInspector *>(&tokens),
                                                           static_cast<const ISQLiteStatementInspector *>(&parser)}) {
            SCOPED_TRACE(test.SQL);
            // Both inspectors run on the same SQL, so a failure needs this label to show which one
            // gave the answer.
            SCOPED_TRACE(inspector == &parser ? "parser" : "tokens");
            const TStatementFacts facts = inspector->Inspect(QString::fromUtf8(test.SQL));
            EXPECT_EQ(facts.Command, test.Command);
            EXPECT_EQ(facts.SavepointName, QString::fromUtf8(test.Savepoint));
            EXPECT_EQ(facts.DatabaseName, QString::fromUtf8(test.Database));
            EXPECT_EQ(facts.PragmaName, QString::fromUtf8(test.PragmaName));
            EXPECT_EQ(facts.PragmaValue, QString::fromUtf8(test.PragmaValue));
        }
    }
}

TEST(TParserStatementInspector, AnswersFromTheGrammarAndFallsBackToTheTokens)
{
    const TParserStatementInspector inspector;
    // A schema named key: only the grammar tells the name from the KEY clause.
    const TStatementFacts attach = inspector.Inspect(QStringLiteral("attach 'f.db' as key key 'it''s'"));
    EXPECT_EQ(attach.Command, TInspectedCommand::icAttach);
    EXPECT_EQ(attach.DatabaseName, QStringLiteral("key"));
    // The doubled quote inside the literal stands for one, so 'it''s' becomes the four bytes it's.
    EXPECT_EQ(attach.EncryptionKey, QByteArray("it's"));
    // A blob literal gives raw bytes. The length 2 is spelled out because a QByteArray built from
    // a plain C string would stop at the leading zero byte.
    EXPECT_EQ(inspector.Inspect(QStringLiteral("attach 'f.db' as a key X'00FF'")).EncryptionKey,
              QByteArray("\x00\xff", 2));
    // Text the grammar does not take still gets its command from the tokens.
    const TStatementFacts unfinished = inspector.Inspect(QStringLiteral("savepoint"));
    EXPECT_EQ(unfinished.Command, TInspectedCommand::icSavepoint);
    EXPECT_EQ(inspector.Inspect(QStringLiteral("select from where")).Command, TInspectedCommand::icSelect);
    EXPECT_EQ(SQLiteStatementFacts::Inspector()->Inspect(QStringLiteral("release [sp]")).SavepointName,
              QStringLiteral("sp"));
    // The release check above would pass with either inspector, so this one makes sure that the
    // shared inspector is the parser. The cast gives null for an object of another class.
    EXPECT_NE(dynamic_cast<const TParserStatementInspector *>(SQLiteStatementFacts::Inspector().get()), nullptr);
}

TEST(TTokenStatementInspector, ReadsKeyLiteralsOnce)
{
    const TTokenStatementInspector inspector;
    EXPECT_EQ(inspector.Inspect(QStringLiteral("attach 'f.db' as a key 'it''s'")).EncryptionKey, QByteArray("it's"));
    EXPECT_EQ(inspector.Inspect(QStringLiteral("attach 'f.db' as a key X'00FF'")).EncryptionKey,
              QByteArray("\x00\xff", 2));
    // Double quotes follow the same rule as single ones: the outer pair goes and the doubled one
    // inside becomes one.
    EXPECT_EQ(SQLiteStatementFacts::KeyLiteralToBytes(QStringLiteral("\"a\"\"b\"")), QByteArray("a\"b"));
    // Text without quotes passes through unchanged.
    EXPECT_EQ(SQLiteStatementFacts::KeyLiteralToBytes(QStringLiteral("plain")), QByteArray("plain"));
    // Unquoting happens once. The four inner quotes become two, and a second pass would wrongly
    // leave one.
    EXPECT_EQ(SQLiteStatementFacts::UnquoteValue(QStringLiteral("'a''''b'")), QStringLiteral("a''b"));
}

TEST(TTokenStatementInspector, TellsABoundKeyFromAKeyLiteral)
{
    const TTokenStatementInspector tokens;
    const TParserStatementInspector parser;
    struct TCase {
        const char *SQL;
        const char *Parameter;
        const char *Key;
    };
    // A bound key is reported by its marker as written, such as ?3 or :k, without the semicolon
    // that follows. The parameter for the file, :f, must not be mistaken for it. In quotes, '?' is
    // an ordinary key of one character.
    const TCase cases[] = {
        {"attach ? as a key ?", "?", ""},     {"attach :f as a key :k;", ":k", ""},
        {"attach 'f' as a key ?3", "?3", ""}, {"attach 'f' as a key '?'", "", "?"},
        {"attach 'f' as a", "", ""},
    };
    for (const TCase &test : cases) {
        for (const ISQLiteStatementInspector *inspector : {static_cast<const ISQLiteStatementInspector *>(&tokens),
                                                           static_cast<const ISQLiteStatementInspector *>(&parser)}) {
            SCOPED_TRACE(test.SQL);
            SCOPED_TRACE(inspector == &parser ? "parser" : "tokens");
            const TStatementFacts facts = inspector->Inspect(QString::fromUtf8(test.SQL));
            EXPECT_EQ(facts.KeyParameter, QString::fromUtf8(test.Parameter));
            EXPECT_EQ(facts.EncryptionKey, QByteArray(test.Key));
        }
    }
}

TEST(TTokenStatementInspector, MasksEverySecretWord)
{
    const QString shown = SQLiteStatementFacts::ShownSQL(
        QStringLiteral("select 'key'; pragma rekey = my long phrase; attach 'f.db' as a key 'k1'"));
    // The unquoted phrase is several words, so masking just the first would leave the rest
    // readable. The third statement shows that masking goes on after the first secret.
    EXPECT_FALSE(shown.contains(QStringLiteral("long")) || shown.contains(QStringLiteral("phrase")) ||
                 shown.contains(QStringLiteral("k1")))
        << shown.toStdString();
    // The word key inside a string literal is data, so the first statement stays as it is.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("select 'key';")));
    for (const QString &explained : {QStringLiteral("explain pragma key = 'secretA'"),
                                     QStringLiteral("EXPLAIN QUERY PLAN pragma main.rekey('secretA')")}) {
        EXPECT_FALSE(SQLiteStatementFacts::ShownSQL(explained).contains(QStringLiteral("secretA")))
            << explained.toStdString();
    }

    // The key x'..' is masked whole, and the name x stays readable.
    const QString blobKey = QStringLiteral("attach 'f.db' as x key x'4142'");
    // The secrets come from the statement and are removed from a different text, here an error
    // message. Were the x of the literal taken as a secret by itself, the table name would be
    // masked too.
    EXPECT_EQ(SQLiteStatementFacts::ScrubSecrets(QStringLiteral("no such table: x; key x'4142'"),
                                                 SQLiteStatementFacts::SecretTexts(blobKey)),
              QStringLiteral("no such table: x; key ***"));
    EXPECT_TRUE(SQLiteStatementFacts::ShownSQL(blobKey).startsWith(QStringLiteral("attach 'f.db' as x key ")));
}
