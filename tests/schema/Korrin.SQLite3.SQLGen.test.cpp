// SPDX-License-Identifier: GPL-3.0-or-later
// The generators run through real SQLite, once per library: what SQLite reads
// from a generated statement (table_xinfo, index_xinfo, foreign_key_list and
// the schema table) must be what it reads from the statement written by hand,
// and every generated text must parse again into the same text.
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "schema/SchemaFixtures.h"
#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.Keywords.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Sets the process-wide printing settings for one scope.
class TFormatScope {
public:
    // The initializer list reads the current settings before the body overwrites them. The keyword
    // case is applied to function names as well, so one argument drives two settings.
    TFormatScope(int AQuoting, int AKeywordCase)
        : FQuoting(IdentifierQuoting()), FKeywordCase(KeywordCase()), FFunctionCase(FunctionCase())
    {
        SetIdentifierQuoting(AQuoting);
        SetKeywordCase(AKeywordCase);
        SetFunctionCase(AKeywordCase);
    }
    // Restores the three saved values, so code after the scope, and later tests in the same
    // process, print as before.
    ~TFormatScope()
    {
        SetIdentifierQuoting(FQuoting);
        SetKeywordCase(FKeywordCase);
        SetFunctionCase(FFunctionCase);
    }

private:
    int FQuoting;
    int FKeywordCase;
    int FFunctionCase;
};

// The script printed again after a parse under the same settings.
QString Reprinted(const QString &ASQL)
{
    // A failed parse is reported through EXPECT, which doesn't stop the helper, so the caller
    // still gets a text to compare and the failure message shows the script.
    TSQLiteBaseParser parser;
    parser.SetSourceStream(ASQL);
    parser.Execute();
    EXPECT_TRUE(parser.Successful()) << parser.ListStream().toStdString() << "\n" << ASQL.toStdString();
    QStringList statements;
    for (const auto &statement : parser.SQLList()) {
        statements << statement->Text();
    }
    // Statements are joined with a semicolon and an empty line, and a closing semicolon is added.
    // A full script must already have this layout to compare equal, while a single statement
    // without a terminator has to be compared with one appended.
    return statements.join(QStringLiteral(";\r\n\r\n")) + u';';
}

class TSQLGenTest : public SQLiteLibraryTest {
protected:
    // Tests declared with plain TEST at the end don't use this fixture, so they call
    // PrepareSchemaTests themselves.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
    }

    // GoogleTest builds a new fixture object for each test and parameter, so fixed file names such
    // as expected.db don't clash. As a member it outlives the databases declared in the test body.
    TempFolder FFolder;
};

// Has to run before the full table's script in each database, so that the target of the table's
// foreign key exists. UNIQUE (x, y) is there because SQLite demands a unique parent key once it
// enforces a foreign key. The trailing semicolon lets callers append another script directly.
const char *const ParentScript = "CREATE TABLE parent (id INTEGER PRIMARY KEY, x TEXT, y TEXT, UNIQUE (x, y));";

} // namespace

// The hand-written script fills one database, then the model is printed under each set of settings
// into a fresh one. Catalogs are compared instead of texts because the layout may differ between
// the two scripts while the resulting schema may not.
TEST_P(TSQLGenTest, FullTableReadsAsTheHandWrittenOne)
{
    const std::unique_ptr<TSQLiteTableInfo> table = MakeFullTable();
    TTestDatabase expected(Driver(), FFolder.FilePath("expected.db"));
    ASSERT_EQ(expected.Exec(QString::fromLatin1(ParentScript) + QString::fromUtf8(FullTableScript())), QString());
    // The first number sets identifier quoting, the second the case of keywords and functions.
    // From the expected texts further down, quoting 0 gives [t] and 2 leaves simple names bare,
    // while case 0 gives uppercase keywords.
    const struct {
        int Quoting;
        int KeywordCase;
    } variants[] = {{0, 0}, {2, 0}, {0, 1}, {1, 0}};
    int n = 0;
    for (const auto &variant : variants) {
        // The trace takes n before it is incremented for the file name, so a failure traced as 2
        // belongs to generated2.db.
        SCOPED_TRACE(n);
        // Must stand before the script is generated and live through Reprinted, because the round
        // trip compares exactly and both printings need the same settings.
        const TFormatScope format(variant.Quoting, variant.KeywordCase);
        const QString script = GetFullCreateTableSQL(*table);
        TTestDatabase generated(Driver(), FFolder.FilePath(QStringLiteral("generated%1.db").arg(n++)));
        ASSERT_EQ(generated.Exec(QString::fromLatin1(ParentScript) + script), QString()) << script.toStdString();
        EXPECT_EQ(generated.Catalog(), expected.Catalog()) << script.toStdString();
        // An exact comparison: spacing, line ends and quoting count, not just the meaning.
        EXPECT_EQ(Reprinted(script), script);
        // Every schema row SQLite stored from the script parses again.
        for (const QString &sql : generated.Rows("SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL")) {
            // The query leaves out rows whose sql is NULL. Those are the automatic indexes SQLite
            // makes for UNIQUE and PRIMARY KEY constraints, which have no text to parse.
            EXPECT_TRUE(IsParsableStatement(sql)) << sql.toStdString();
        }
    }
    // The same through the model's own GeneratedSQL, the text the designers show.
    TTestDatabase viaModel(Driver(), FFolder.FilePath("model.db"));
    // The loop's format scope has ended here, so this text is printed with the settings that were
    // in force before the test changed them.
    ASSERT_EQ(viaModel.Exec(QString::fromLatin1(ParentScript) + table->GeneratedSQL()), QString());
    EXPECT_EQ(viaModel.Catalog(), expected.Catalog());
}

TEST_P(TSQLGenTest, EditedModelsStayValidSQL)
{
    // Removing a column takes it out of the keys, indexes and constraints, so
    // the rebuilt table is one SQLite takes.
    const std::unique_ptr<TSQLiteTableInfo> table = MakeFullTable();
    // Indexes count from 0 and the full table has eight columns, so this removes the last one.
    table->Fields().Delete(7);
    TTestDatabase db(Driver(), FFolder.FilePath("edited.db"));
    const QString script = GetFullCreateTableSQL(*table);
    ASSERT_EQ(db.Exec(QString::fromLatin1(ParentScript) + script), QString()) << script.toStdString();
    // SQLite lists one row for each column pair of a foreign key. The single row a|x therefore
    // shows that this key now joins one pair and holds no reference to the removed column.
    EXPECT_EQ(db.Rows("SELECT \"from\", \"to\" FROM pragma_foreign_key_list('order]items') WHERE id = 0"),
              QStringList{"a|x"});
    // An index on an expression has no column name, so SQLite reports NULL, which Rows prints as
    // <null>. The filter key = 1 drops the rowid that SQLite appends to the index entries.
    EXPECT_EQ(db.Rows("SELECT name FROM pragma_index_xinfo('idx_lower') WHERE key = 1"), QStringList{"<null>"});

    // A neutral table (as the data transfer reads one) written without a schema.
    TSQLiteTableInfo neutral;
    neutral.SetTableName(QStringLiteral("source"));
    neutral.AddField(QStringLiteral("k"), QStringLiteral("INTEGER"))->SetNotNull(true);
    neutral.AddField(QStringLiteral("v"), QStringLiteral("VARCHAR"))->SetSize(QStringLiteral("20"));
    // CreateIndexInfo returns a more general type and doesn't put the index into the table; it
    // takes part once it is added to Indexes(). Here the primary key is described as an index
    // marked ixPrimary, not through AddPrimaryKeyColumn.
    auto *primary = static_cast<TSQLiteIndexInfo *>(neutral.CreateIndexInfo());
    primary->SetOptions(int(TIndexOption::ixPrimary));
    primary->AddIndexField(QStringLiteral("k"), QStringLiteral("DESC"));
    neutral.Indexes().Add(primary);
    auto *byValue = static_cast<TSQLiteIndexInfo *>(neutral.CreateIndexInfo());
    byValue->SetIndexName(QStringLiteral("by value"));
    byValue->SetUnique(true);
    byValue->AddIndexField(QStringLiteral("v"));
    neutral.Indexes().Add(byValue);
    EXPECT_EQ(FindPrimaryIndex(neutral), primary);
    // The last argument replaces the model's own name, so "source" is written as "target" in both
    // statements. The unique index is not part of the table statement and needs its own, and the
    // semicolon between them is added here.
    ASSERT_EQ(db.Exec(GetBaseCreateTableSQL(neutral, false, QStringLiteral("target")) + u';' +
                      GetBaseCreateIndexSQL(neutral, *byValue, QStringLiteral("target"))),
              QString());
    // The pk column is the 1-based position in the primary key, or 0 outside it, so k gives 1|1
    // for NOT NULL and key. The type VARCHAR and the size 20 were set separately and come back
    // joined as VARCHAR(20).
    EXPECT_EQ(db.Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_xinfo('target')"),
              QStringList({"k|INTEGER|1|1", "v|VARCHAR(20)|0|0"}));
    // Origin c means the index came from CREATE INDEX; one made by a UNIQUE constraint inside the
    // table would show u.
    EXPECT_EQ(db.Rows("SELECT \"unique\", origin FROM pragma_index_list('target') WHERE name = 'by value'"),
              QStringList{"1|c"});
    // With true the constraints are left out. The sum is 0 just when no column is a key or NOT
    // NULL; with them, column k alone would add 1 + 1 = 2.
    ASSERT_EQ(db.Exec(GetBaseCreateTableSQL(neutral, true, QStringLiteral("bare"))), QString());
    EXPECT_EQ(db.Rows("SELECT sum(pk) + sum(\"notnull\") FROM pragma_table_xinfo('bare')"), QStringList{"0"});
}

TEST_P(TSQLGenTest, TableFlagsAndSchemas)
{
    TTestDatabase db(Driver(), FFolder.FilePath("flags.db"));
    ASSERT_EQ(db.Exec(QStringLiteral("ATTACH '%1' AS aux").arg(FFolder.FilePath("aux.db"))), QString());

    TSQLiteTableInfo strict;
    // A schema other than main: the table and its trigger must both be created in aux, and the
    // count in main at the end of this block would reveal a statement that lost its schema name.
    strict.SetSchemaName(QStringLiteral("aux"));
    strict.SetTableName(QStringLiteral("\u00c4pfel"));
    strict.SetStrict(true);
    // SQLite refuses a WITHOUT ROWID table that has no primary key, so the key added below is
    // required. STRICT likewise limits the declared types, and TEXT and INT are both among those
    // it takes.
    strict.SetWithoutRowID(true);
    strict.AddSQLiteField(QStringLiteral("k"), QStringLiteral("TEXT"));
    strict.AddSQLiteField(QStringLiteral("v"), QStringLiteral("INT"));
    TSQLitePrimaryKeyFieldInfo *key = strict.AddPrimaryKeyColumn(QStringLiteral("k"));
    key->SetCollate(QStringLiteral("NOCASE"));
    auto *trigger = new TSQLiteTriggerInfo();
    // The closing bracket in the name can't be written inside [ ], so the generator must fall back
    // to another form of quoting.
    trigger->SetTriggerName(QStringLiteral("t]r"));
    // SetWhenClause takes the timing of the trigger, BEFORE here and INSTEAD OF in the view test,
    // not a WHEN condition.
    trigger->SetWhenClause(QStringLiteral("BEFORE"));
    trigger->SetDatabaseEvent(QStringLiteral("DELETE"));
    trigger->SetTriggerBody(QStringLiteral("SELECT RAISE(ABORT, 'kept');"));
    strict.Triggers().Add(trigger);
    const QString script = GetFullCreateTableSQL(strict);
    ASSERT_EQ(db.Exec(script), QString()) << script.toStdString();
    EXPECT_EQ(db.Rows("SELECT type, name FROM aux.sqlite_schema ORDER BY type, name"),
              QStringList({"table|\u00c4pfel", "trigger|t]r"}));
    EXPECT_EQ(db.Rows("SELECT name, type, pk FROM pragma_table_xinfo('\u00c4pfel', 'aux')"),
              QStringList({"k|TEXT|1", "v|INT|0"}));
    // The automatic index belongs to the primary key. NOCASE shows that the collation set on the
    // key column was written, although the column itself has none; v follows as a plain stored
    // value with key 0.
    EXPECT_EQ(db.Rows("SELECT name, coll, key FROM pragma_index_xinfo('sqlite_autoindex_\u00c4pfel_1', 'aux')"),
              QStringList({"k|NOCASE|1", "v|BINARY|0"}))
        << "WITHOUT ROWID: the key's index holds the row";
    // After schema, name and type, the row reads two columns, WITHOUT ROWID 1 and STRICT 1.
    EXPECT_EQ(db.Rows("PRAGMA aux.table_list(\"\u00c4pfel\")"), QStringList{"aux|\u00c4pfel|table|2|1|1"});
    EXPECT_EQ(db.Rows("SELECT count(*) FROM aux.sqlite_schema WHERE type = 'trigger' AND name = 't]r'"),
              QStringList{"1"});
    EXPECT_EQ(db.Rows("SELECT count(*) FROM sqlite_schema"), QStringList{"0"}) << "nothing landed in main";

    // No schema name is set, because SQLite accepts none but temp on a CREATE TEMPORARY TABLE. The
    // index has to follow the table into temp, which the query on temp.sqlite_schema confirms.
    TSQLiteTableInfo temporary;
    temporary.SetIsTemporary(true);
    temporary.SetTableName(QStringLiteral("scratch"));
    temporary.AddSQLiteField(QStringLiteral("a"));
    auto *index = static_cast<TSQLiteIndexInfo *>(temporary.CreateIndexInfo());
    index->SetIndexName(QStringLiteral("scratch_a"));
    index->AddIndexField(QStringLiteral("a"));
    temporary.Indexes().Add(index);
    EXPECT_TRUE(GetCreateTableSQL(temporary).startsWith(QStringLiteral("CREATE TEMPORARY TABLE [scratch]")));
    ASSERT_EQ(db.Exec(GetFullCreateTableSQL(temporary)), QString());
    EXPECT_EQ(db.Rows("SELECT type, name FROM temp.sqlite_schema ORDER BY name"),
              QStringList({"table|scratch", "index|scratch_a"}));
}

TEST_P(TSQLGenTest, ViewsTriggersAndVirtualTables)
{
    TTestDatabase db(Driver(), FFolder.FilePath("views.db"));
    ASSERT_EQ(db.Exec("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y');"), QString());

    TSQLiteViewInfo view;
    view.SetViewName(QStringLiteral("v [1]"));
    // These names replace those of the query's result columns, so the trigger body has to say
    // new.first and new."sec ond", not new.a or new.b.
    view.SetColumns({QStringLiteral("first"), QStringLiteral("sec ond")});
    view.SetAsClause(QStringLiteral("SELECT a, upper(b) FROM t WHERE a > 0"));
    auto *insteadOf = new TSQLiteTriggerInfo();
    insteadOf->SetTriggerName(QStringLiteral("v_ins"));
    insteadOf->SetWhenClause(QStringLiteral("INSTEAD OF"));
    insteadOf->SetDatabaseEvent(QStringLiteral("INSERT"));
    insteadOf->SetTriggerBody(QStringLiteral("INSERT INTO t (a, b) VALUES (new.first, lower(new.\"sec ond\"));"));
    view.Triggers().Add(insteadOf);
    const QString script = GetFullCreateViewSQL(view);
    ASSERT_EQ(db.Exec(script), QString()) << script.toStdString();
    EXPECT_EQ(Reprinted(script), script);
    // SQLite can't insert into a view by itself, so this passes through the trigger: 'Z' is stored
    // in t as 'z', and the view's upper() turns it back into the 3|Z expected below.
    ASSERT_EQ(db.Exec("INSERT INTO \"v [1]\" VALUES (3, 'Z')"), QString());
    EXPECT_EQ(db.Rows("SELECT * FROM \"v [1]\" ORDER BY first"), QStringList({"1|X", "2|Y", "3|Z"}));
    EXPECT_EQ(db.Rows("SELECT name FROM pragma_table_xinfo('v [1]')"), QStringList({"first", "sec ond"}));

    TSQLiteViewInfo unparsed;
    unparsed.SetViewName(QStringLiteral("w"));
    unparsed.SetAsClause(QStringLiteral("VALUES (1), (2)"));
    ASSERT_EQ(db.Exec(GetCreateViewSQL(unparsed)), QString()) << "a query the model does not take stays as written";
    EXPECT_EQ(db.Rows("SELECT count(*) FROM w"), QStringList{"2"});

    TSQLiteVirtualTableInfo fts;
    fts.SetTableName(QStringLiteral("docs"));
    fts.SetModuleName(QStringLiteral("fts5"));
    // Each line is one module argument and the empty line is skipped, so this yields title, body
    // and the tokenize option.
    fts.SetModuleArguments(QStringLiteral("title\r\nbody\r\n\r\ntokenize = 'porter'"));
    const QString create = GetCreateVirtualTableSQL(fts);
    ASSERT_EQ(db.Exec(create), QString()) << create.toStdString();
    // The generator leaves out the terminator and Reprinted adds one, hence the semicolon on both
    // sides.
    EXPECT_EQ(Reprinted(create + u';'), create + u';');
    // FTS5 adds two hidden columns, one named after the table and one named rank; table_xinfo
    // lists hidden columns where table_info would not.
    EXPECT_EQ(db.Rows("SELECT name FROM pragma_table_xinfo('docs')"), QStringList({"title", "body", "docs", "rank"}));
    ASSERT_EQ(db.Exec("INSERT INTO docs VALUES ('a', 'running')"), QString());
    // The porter tokenizer reduces 'running' to 'run', so the match also proves that the third
    // argument reached the module as an option and didn't become a column.
    EXPECT_EQ(db.Rows("SELECT title FROM docs WHERE docs MATCH 'run'"), QStringList{"a"});
    ASSERT_EQ(db.Exec(GetDeleteFromVirtualTableSQL(fts)), QString());
    EXPECT_EQ(db.Rows("SELECT count(*) FROM docs"), QStringList{"0"});
    // The generators return text and leave the model as it was, so its name has to be changed by
    // hand afterwards, or the DROP would still name docs.
    ASSERT_EQ(db.Exec(GetRenameVirtualTableSQL(fts, QStringLiteral("papers"))), QString());
    fts.SetTableName(QStringLiteral("papers"));
    ASSERT_EQ(db.Exec(GetDropVirtualTableSQL(fts)), QString());
    ASSERT_EQ(db.Exec(GetDropViewSQL(view)), QString());
    ASSERT_EQ(db.Exec(GetDropViewSQL(view)), QString()) << "IF EXISTS";
    // Dropping the view took its trigger along and dropping the FTS5 table took its shadow tables,
    // so apart from t just the second view is left.
    EXPECT_EQ(db.Rows("SELECT type, name FROM sqlite_schema WHERE name <> 't' ORDER BY name"), QStringList{"view|w"});
}

TEST_P(TSQLGenTest, AlterDropAndCopyStatements)
{
    TTestDatabase db(Driver(), FFolder.FilePath("alter.db"));
    const std::unique_ptr<TSQLiteTableInfo> table = MakeFullTable();
    ASSERT_EQ(db.Exec(QString::fromLatin1(ParentScript) + GetFullCreateTableSQL(*table)), QString());
    // No row in parent matches 'p' and 'q', so this insert depends on foreign key enforcement
    // being off, which is SQLite's default.
    ASSERT_EQ(db.Exec("INSERT INTO \"order]items\" (\"Code Name\", qty, price, a, b) VALUES ('c1', 2, 3, 'p', 'q')"),
              QString());

    // The new field is not added to the table model: GetAddColumnSQL takes the table's name from
    // one object and the column definition from the other.
    TSQLiteFieldInfo added;
    added.SetFieldName(QStringLiteral("note d"));
    added.SetSQLType(QStringLiteral("TEXT"));
    added.SetDefaultValue(QStringLiteral("'none'"));
    ASSERT_EQ(db.Exec(GetAddColumnSQL(*table, added)), QString());
    // The cid counts from 0, so the column added to the eight existing ones gets number 8.
    EXPECT_EQ(db.Rows("SELECT name, type, dflt_value FROM pragma_table_xinfo('order]items') WHERE cid = 8"),
              QStringList{"note d|TEXT|'none'"});
    // The order matters: the DROP uses the name given by the RENAME, so it fails if the rename
    // didn't take effect. The count then returns to eight.
    ASSERT_EQ(db.Exec(GetRenameColumnSQL(*table, QStringLiteral("note d"), QStringLiteral("remark"))), QString());
    ASSERT_EQ(db.Exec(GetDropColumnSQL(*table, QStringLiteral("remark"))), QString());
    EXPECT_EQ(db.Rows("SELECT count(*) FROM pragma_table_xinfo('order]items')"), QStringList{"8"});

    // A copy into a table made from the same model without constraints.
    TSQLiteTableInfo copy;
    copy.SetTableName(QStringLiteral("copy"));
    copy.AddSQLiteField(QStringLiteral("rid"), QStringLiteral("INTEGER"));
    copy.AddSQLiteField(QStringLiteral("label"), QStringLiteral("TEXT"));
    ASSERT_EQ(db.Exec(GetCreateTableSQL(copy, true)), QString());
    TColumnMappings mappings;
    // The source column comes first and the target second, so the row's rowid 1 lands in rid and
    // "Code Name" in label, giving 1|c1.
    mappings.Add(new TColumnMapping(QStringLiteral("rowid"), QStringLiteral("rid"), true));
    mappings.Add(new TColumnMapping(QStringLiteral("Code Name"), QStringLiteral("label")));
    // Empty schema names are written as main.
    const QString insert =
        GetInsertSelectSQL(QString(), table->TableName(), QString(), QStringLiteral("copy"), mappings);
    ASSERT_EQ(db.Exec(insert), QString()) << insert.toStdString();
    EXPECT_EQ(Reprinted(insert), insert + u';');
    EXPECT_EQ(db.Rows("SELECT rid, label FROM copy"), QStringList{"1|c1"});

    // The schema row of the copy, rewritten in place.
    ASSERT_EQ(db.Exec("PRAGMA writable_schema = ON"), QString());
    // The columns stay the same, so the stored text still fits the table. The apostrophe checks
    // that the text is escaped when it becomes a string literal in the UPDATE.
    const QString newSQL = QStringLiteral("CREATE TABLE copy (rid INTEGER, label TEXT) -- it's rewritten");
    const QString update = GetUpdateSchemaSQL(QString(), QStringLiteral("table"), QStringLiteral("copy"), newSQL);
    ASSERT_EQ(db.Exec(update), QString()) << update.toStdString();
    ASSERT_EQ(db.Exec("PRAGMA writable_schema = OFF"), QString());
    EXPECT_EQ(db.Rows("SELECT sql FROM sqlite_schema WHERE name = 'copy'"), QStringList{newSQL});

    // Index 0 of the model is not idx_lower, which has to remain as the one index made by CREATE
    // INDEX.
    ASSERT_EQ(db.Exec(GetDropIndexSQL(*table, *table->Index(0))), QString());
    ASSERT_EQ(db.Exec(GetDropTableTriggerSQL(*table, *table->Trigger(0))), QString());
    EXPECT_EQ(db.Rows("SELECT name FROM pragma_index_list('order]items') WHERE origin = 'c' ORDER BY name"),
              QStringList{"idx_lower"});
    ASSERT_EQ(db.Exec(GetDeleteFromTableSQL(*table)), QString());
    EXPECT_EQ(db.Rows("SELECT count(*) FROM \"order]items\""), QStringList{"0"});
    ASSERT_EQ(db.Exec(GetRenameTableInfoSQL(*table, QStringLiteral("renamed"))), QString());
    // The model must follow the rename by hand. The DROP says IF EXISTS, so with the old name it
    // would succeed without removing anything.
    table->SetTableName(QStringLiteral("renamed"));
    ASSERT_EQ(db.Exec(GetDropTableInfoSQL(*table)), QString());
    ASSERT_EQ(db.Exec(GetDropTableInfoSQL(*table)), QString()) << "IF EXISTS";
    // SQLite creates sqlite_sequence for the first AUTOINCREMENT table and keeps it when that
    // table is dropped, so it belongs to the expected rest.
    EXPECT_EQ(db.Rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              QStringList({"copy", "parent", "sqlite_sequence"}));

    // ROLLBACK TO keeps the savepoint open, so RELEASE must follow; releasing the outermost
    // savepoint ends the transaction, and without that BEGIN would fail as a nested transaction.
    // The cache size is a connection setting, not data, so the rollback leaves it at -500.
    const QString transaction = GetSavepointSQL(QStringLiteral("tessaly_apply_design_transaction")) + u';' +
                                GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("ON")) + u';' +
                                GetPragmaIntSQL(QStringLiteral("main"), QStringLiteral("cache_size"), -500) + u';' +
                                GetRollbackToSQL(QStringLiteral("tessaly_apply_design_transaction")) + u';' +
                                GetReleaseSQL(QStringLiteral("tessaly_apply_design_transaction")) + u';' +
                                GetBeginSQL() + u';' + GetCommitSQL() + u';';
    ASSERT_EQ(db.Exec(transaction), QString()) << transaction.toStdString();
    EXPECT_EQ(db.Rows("PRAGMA cache_size"), QStringList{"-500"});
}

TEST_P(TSQLGenTest, ConstraintFormsOfAlterTableWhereTheLibraryHasThem)
{
    TSQLiteTableInfo table;
    table.SetTableName(QStringLiteral("t"));
    TSQLiteCheckConstraintInfo check;
    check.SetConstraintName(QStringLiteral("positive"));
    check.SetExpression(QStringLiteral("a > 0"));
    // Built and compared before the skip below, so the texts are checked even for a library that
    // can't run them. The condition a > 0 comes back as [a] > 0, so the expression is printed anew
    // and not copied.
    const QStringList statements = {
        GetAlterColumnNotNullSQL(table, QStringLiteral("a"), true, QStringLiteral("ABORT")),
        GetAddCheckConstraintSQL(table, check),
        GetDropConstraintSQL(table, QStringLiteral("positive")),
        GetAlterColumnNotNullSQL(table, QStringLiteral("a"), false, QStringLiteral("ABORT")),
    };
    EXPECT_EQ(statements, QStringList({"ALTER TABLE [main].[t] ALTER COLUMN [a] SET NOT NULL ON CONFLICT ABORT",
                                       "ALTER TABLE [main].[t] ADD CONSTRAINT [positive] CHECK([a] > 0)",
                                       "ALTER TABLE [main].[t] DROP CONSTRAINT [positive]",
                                       "ALTER TABLE [main].[t] ALTER COLUMN [a] DROP NOT NULL"}));
    if (!SQLiteDialect().AlterConstraints) {
        GTEST_SKIP() << Library().Name << " has no constraint forms of ALTER TABLE";
    }
    TTestDatabase db(Driver(), FFolder.FilePath("constraints.db"));
    // The row already present must satisfy both constraints, since SQLite checks existing rows
    // when NOT NULL or CHECK is added.
    ASSERT_EQ(db.Exec("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"), QString());
    ASSERT_EQ(db.Exec(statements[0]), QString());
    EXPECT_EQ(db.Rows("SELECT \"notnull\" FROM pragma_table_xinfo('t')"), QStringList{"1"});
    ASSERT_EQ(db.Exec(statements[1]), QString());
    EXPECT_NE(db.Exec("INSERT INTO t VALUES (-1)"), QString()) << "the new CHECK holds";
    ASSERT_EQ(db.Exec(statements[2]), QString());
    ASSERT_EQ(db.Exec(statements[3]), QString());
    // NULL is accepted again, which shows that statement 3 undid the NOT NULL set by statement 0.
    EXPECT_EQ(db.Exec("INSERT INTO t VALUES (NULL)"), QString());
}

// Regression: a declared type with quoted words, characters beyond ASCII or a
// trailing ALWAYS came back from a rebuild as another type (its words were split
// at blanks and quoted one by one), which changed the column's affinity; a
// virtual table's argument holding a line break came back as two arguments.
// Tables read from a database and written again must give SQLite the same
// catalog, stored types included (blanks in a type's size take the printer's
// layout, so the originals use it).
TEST_P(TSQLGenTest, RebuiltTablesStoreWhatTheOriginalsStored)
{
    // Each entry is the second column of its own table; the first is a, which the generated
    // columns refer to. ALWAYS followed by AS introduces a generated column, while without AS it
    // is read with the words of the type, so both endings are tested side by side.
    const char *const columns[] = {
        "b \"long text\" NOT NULL DEFAULT '05'",
        "b \"long\" text",
        "b x\xe2\x82\xac int",
        "b \"select\"",
        "b \"not null\" int",
        "b 'quoted' int",
        "b [br] text",
        "b varchar /* INT */ text",
        "b DOUBLE   PRECISION",
        "b int\r\n  unsigned",
        "b \"x\"\"y\" int",
        "b \"a\nb\"",
        "b numeric(10, 2)",
        "b UNSIGNED BIG INT",
        "b",
        "b int generated always",
        "b foo_long_type always",
        "b foo_long_type always always",
        "b int always as (a)",
        "b foo_long_type always as (a)",
        "b a_b_c_d_e_f_g always generated always as (a) stored",
    };
    QString script = QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY);");
    // Entry i becomes table t followed by i, so a failure naming t3 points to the fourth entry.
    // The number is filled in before the column text, so a percent sign in that text could not be
    // taken for a placeholder.
    for (int i = 0; i < int(std::size(columns)); ++i) {
        script += QStringLiteral("CREATE TABLE t%1 (a INTEGER REFERENCES p (id), %2);")
                      .arg(i)
                      .arg(QString::fromUtf8(columns[i]));
    }
    script += QStringLiteral("CREATE INDEX t0_b ON t0 (b COLLATE NOCASE DESC);"
                             "CREATE TABLE s (a \"TEXT\", b INTEGER) STRICT;"
                             "CREATE VIRTUAL TABLE f USING fts5(\"a\nb\", c);"
                             "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1, +\"l\nm\"\nTEXT);");
    const QString path = FFolder.FilePath("original.db");
    TTestDatabase original(Driver(), path);
    ASSERT_EQ(original.Exec(script), QString());

    // A second connection to the same file, through which the model reads the schema. The first
    // one stays open for the catalog comparison below.
    TDLSQLiteDatabase connection;
    connection.SetFileName(path);
    TDLSQLiteMetadata model;
    model.SetDatabase(&connection);
    connection.SetConnected(true);
    model.BeginUpdate();
    // A temporary trigger exists just for the connection that creates it, so it has to be made
    // through the model's connection, not through original. The model must pick it up, as the
    // checks on t0 below expect to find it there.
    connection.Execute(QStringLiteral("CREATE TEMP TRIGGER tt AFTER INSERT ON main.t0 BEGIN SELECT 1; END"));
    model.EndUpdate();
    QString rebuilt;
    for (TBaseTableInfo *table : model.UserTables()) {
        rebuilt += GetFullCreateTableSQL(*static_cast<TSQLiteTableInfo *>(table)) + QStringLiteral(";\n");
    }
    for (const TSQLiteVirtualTableInfo *table : model.VirtualTables()) {
        rebuilt += GetCreateVirtualTableSQL(*table) + QStringLiteral(";\n");
    }
    TTestDatabase copy(Driver(), FFolder.FilePath("rebuilt.db"));
    ASSERT_EQ(copy.Exec(rebuilt), QString()) << rebuilt.toStdString();
    // The copy also holds the temporary trigger and original doesn't, so this comparison depends
    // on the catalog leaving the temp schema out.
    EXPECT_EQ(copy.Catalog(), original.Catalog()) << rebuilt.toStdString();

    // The temporary trigger came back in temp, named bare as SQLite wants it, and goes again.
    const QString temp = QStringLiteral("SELECT type, name, tbl_name FROM temp.sqlite_master");
    EXPECT_EQ(copy.Rows(temp), QStringList{QStringLiteral("trigger|tt|t0")});
    TBaseTableInfo *found = nullptr;
    // The assertion guards the cast and the accesses that follow, since found starts as null.
    ASSERT_TRUE(model.FindTable(QStringLiteral("t0"), found));
    const auto *t0 = static_cast<TSQLiteTableInfo *>(found);
    ASSERT_EQ(t0->Triggers().Count(), 1);
    ASSERT_TRUE(t0->Trigger(0)->IsTemporary());
    // The trigger belongs to a table in main but lives in temp, so the DROP has to find it there
    // and not under the table's schema.
    ASSERT_EQ(copy.Exec(GetDropTableTriggerSQL(*t0, *t0->Trigger(0))), QString());
    EXPECT_TRUE(copy.Rows(temp).isEmpty());
    model.SetDatabase(nullptr);
}

// TEST_P bodies run only through an instantiation, and this one supplies the libraries. The tests
// after it are plain TESTs that compare texts without opening a database, so they run once.
INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLGenTest);

TEST(SQLGen, TextsOfTheShortForms)
{
    PrepareSchemaTests();
    // Fixes the settings before the array is built, because the generators run while it is
    // initialized and the expected texts use brackets and uppercase keywords.
    const TFormatScope format(0, 0);
    TSQLiteTableInfo aux;
    aux.SetSchemaName(QStringLiteral("aux"));
    aux.SetTableName(QStringLiteral("t"));
    TSQLiteCheckConstraintInfo unnamed;
    unnamed.SetExpression(QStringLiteral("a <> ''"));
    struct TCase {
        QString Actual;
        const char *Expected;
    };
    const TCase cases[] = {
        {GetRenameTableInfoSQL(aux, QStringLiteral("t2")), "ALTER TABLE [aux].[t] RENAME TO [t2]"},
        {GetAlterTablePrefix(aux), "ALTER TABLE [aux].[t]"},
        {GetAddCheckConstraintSQL(aux, unnamed), "ALTER TABLE [aux].[t] ADD CHECK([a] <> '')"},
        {GetAlterColumnNotNullSQL(aux, QStringLiteral("a"), false, QStringLiteral("FAIL")),
         "ALTER TABLE [aux].[t] ALTER COLUMN [a] DROP NOT NULL"},
        {GetDropColumnSQL(aux, QStringLiteral("x]y")), "ALTER TABLE [aux].[t] DROP COLUMN \"x]y\""},
        {GetDropTableSQL(QString(), QStringLiteral("t")), "DROP TABLE IF EXISTS [main].[t]"},
        {GetDeleteFromSQL(QStringLiteral("aux"), QStringLiteral("t")), "DELETE FROM\r\n  [aux].[t]"},
        {GetSavepointSQL(QStringLiteral("s")), "SAVEPOINT [s]"},
        {GetReleaseSQL(QStringLiteral("s")), "RELEASE [s]"},
        {GetRollbackToSQL(QStringLiteral("s")), "ROLLBACK TO [s]"},
        {GetPragmaSQL(QString(), QStringLiteral("journal_mode"), QStringLiteral("wal")), "PRAGMA journal_mode = wal"},
        {GetPragmaSQL(QStringLiteral("aux"), QStringLiteral("user_version"), QStringLiteral("7")),
         "PRAGMA [aux].user_version = 7"},
        {GetSchemaTableName(QStringLiteral("TEMP")), "[sqlite_temp_master]"},
        {GetSchemaTableName(QString()), "[main].[sqlite_master]"},
        {GetSchemaRowWhereClause(QStringLiteral("table"), QStringLiteral("it's")),
         " WHERE [type] = 'table' AND [name] = 'it''s'"},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(c.Actual, QString::fromUtf8(c.Expected));
    }
    // An empty mapping must still give a statement head for the target table; what follows it is
    // left open by this check.
    const TColumnMappings none;
    EXPECT_TRUE(GetInsertSelectSQL(QString(), QStringLiteral("a"), QString(), QStringLiteral("b"), none)
                    .startsWith(QStringLiteral("INSERT INTO [main].[b]")));
}

TEST(SQLGen, ColumnKeysAndAutoincrement)
{
    PrepareSchemaTests();
    const TFormatScope format(2, 0);
    TSQLiteTableInfo table;
    table.SetTableName(QStringLiteral("t"));
    TSQLiteFieldInfo *id = table.AddSQLiteField(QStringLiteral("id"), QStringLiteral("integer"));
    table.AddSQLiteField(QStringLiteral("b"), QStringLiteral("TEXT"));
    // The key is added as ID while the column is called id, so the match between them ignores
    // case. A key of one column is written on the column itself, together with AUTOINCREMENT.
    table.AddPrimaryKeyColumn(QStringLiteral("ID"))->SetAutoincrement(true);
    EXPECT_EQ(GetColumnDefSQL(table, *id), QStringLiteral("id integer PRIMARY KEY AUTOINCREMENT"));
    id->SetSQLType(QStringLiteral("INT"));
    // Written as designed: the library, not the generator, refuses it on INT.
    EXPECT_EQ(GetColumnDefSQL(table, *id), QStringLiteral("id INT PRIMARY KEY AUTOINCREMENT"));
    // With a second key column the key can't stand on one column any more. It moves to the end of
    // the table statement, where ID keeps the spelling it was added with, and the column
    // definition shrinks to its name and type.
    table.AddPrimaryKeyColumn(QStringLiteral("b"));
    EXPECT_EQ(GetColumnDefSQL(table, *id), QStringLiteral("id INT"));
    EXPECT_TRUE(GetCreateTableSQL(table).endsWith(QStringLiteral("PRIMARY KEY(ID, b))")));
    EXPECT_FALSE(GetCreateTableSQL(table, true).contains(QStringLiteral("PRIMARY KEY")));
}

TEST(SQLGen, FindCreateNameToken)
{
    // Position counts tokens from 0 without blanks: in the first case CREATE is 0, main is 5, the
    // dot 6 and t 7. For an index or trigger the token is the name of the table after ON, not the
    // object's own name, and -1 means that no such token was found.
    const struct {
        const char *SQL;
        int Position;
        bool IsTable;
        const char *Name;
    } cases[] = {
        {"CREATE TABLE IF NOT EXISTS main.t(a)", 7, true, "t"},
        {"CREATE TABLE \"x y\" (a)", 2, true, "\"x y\""},
        {"CREATE TEMP TABLE t (a)", 3, true, "t"},
        {"CREATE UNIQUE INDEX i ON aux.t(a)", 7, false, "t"},
        {"CREATE TRIGGER r AFTER INSERT ON [t] BEGIN SELECT 1; END", 6, false, "[t]"},
        {"CREATE VIEW v AS SELECT 1", -1, false, ""},
        {"CREATE INDEX i", -1, false, ""},
        {"DROP TABLE t", -1, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SQL);
        TTokenizer tokenizer;
        tokenizer.SetText(QString::fromUtf8(c.SQL));
        // Starts with the opposite of the expected value, so the check fails if the function
        // leaves the flag untouched.
        bool isTable = !c.IsTable;
        const int position = FindCreateNameToken(tokenizer, isTable);
        EXPECT_EQ(position, c.Position);
        // With -1 there is no token to read, and the flag is not compared either.
        if (position >= 0) {
            EXPECT_EQ(isTable, c.IsTable);
            // The token keeps its quoting, so the expected names include the brackets or double
            // quotes.
            EXPECT_EQ(tokenizer.Tokens(position)->FValue, QString::fromUtf8(c.Name));
        }
    }
}
