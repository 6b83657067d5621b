// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/SchemaFixtures.h"
#include "schema/SchemaTestSetup.h"

#include "support/QtPrinters.h"
#include "system/Korrin.System.Rtti.h"

#include <gtest/gtest.h>

namespace {

// Checks the in-memory model of an SQLite schema: tables, views and virtual tables with the keys,
// indexes, constraints and triggers they hold. The tests build an object by hand or through
// MakeFullTable, change it through its setters, and compare what its other parts and its SQL text
// then say. Clones must share nothing with their source, and references must follow their column.
// GeneratedSQL must not be rebuilt more often than needed, which an observer log counts by
// property name. In those tests the text is read once before the counted changes, because unread
// text is neither built nor announced.
class TChangeLog : public QObject {
public:
    // The sender is ignored, so one log should watch one object. Repeats are kept: two
    // announcements of GeneratedSQL leave two entries, and Count then returns 2.
    void Changed(QObject *, const QString &AName) { Names << AName; }
    int Count(const QString &AName) const { return int(Names.count(AName)); }
    QStringList Names;
};

class TSQLiteMetadataTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareSchemaTests(); }
};

// Goes through the fields' base type and keeps index order, so a test can compare the whole column
// list of an index in one expectation.
QStringList IndexColumnNames(const TSQLiteIndexInfo &AIndex)
{
    QStringList names;
    for (const TBaseIndexFieldInfo *field : AIndex.IndexFields()) {
        names << field->FieldName();
    }
    return names;
}

} // namespace

// Equal properties would also be found in a clone that shared its children with the source. The
// test therefore goes on to compare pointers and owners, and at the end changes one side and looks
// at the other.
TEST_F(TSQLiteMetadataTest, CloneOfAFullTableIsDeepAndTheSame)
{
    const std::unique_ptr<TSQLiteTableInfo> table = MakeFullTable();
    const std::unique_ptr<TSQLiteTableInfo> clone = CloneObject(table.get());
    // ASSERT ends the test on a null clone, which the following lines would dereference.
    ASSERT_TRUE(clone);
    EXPECT_TRUE(SameObjectProperties(table.get(), clone.get()));
    EXPECT_EQ(clone->GeneratedSQL(), table->GeneratedSQL());
    EXPECT_EQ(clone->OriginalName(), QStringLiteral("order]items"));

    // Every list holds copies of its own, owned and pointing back at the clone.
    ASSERT_EQ(clone->Fields().Count(), table->Fields().Count());
    EXPECT_NE(clone->Fields().First(), table->Fields().First());
    EXPECT_EQ(clone->Fields().First()->Owner(), clone.get());
    // Ownership is checked one level further down too: an index column must name the clone's index
    // as its owner, not the index it was copied from.
    EXPECT_EQ(clone->Index(1)->IndexFields().First()->Owner(), clone->Index(1));
    EXPECT_EQ(clone->UniqueConstraints().First()->Fields().Count(), 2);
    EXPECT_EQ(clone->Field(2)->CheckConstraints().First()->Expression(), QStringLiteral("qty > 0"));
    EXPECT_EQ(clone->ForeignKeys().Items(1)->ParentKey(), QStringList({"x", "y"}));
    EXPECT_EQ(clone->Trigger(0)->Columns(), QStringList({"qty", "a"}));

    // A change deep down makes them differ, and leaves the original alone.
    clone->Field(2)->CheckConstraints().First()->SetExpression(QStringLiteral("qty > 1"));
    EXPECT_FALSE(SameObjectProperties(table.get(), clone.get()));
    EXPECT_EQ(table->Field(2)->CheckConstraints().First()->Expression(), QStringLiteral("qty > 0"));
    // A fresh clone is needed here, since the first one already differs in its check constraint
    // and would no longer isolate the rename.
    const std::unique_ptr<TSQLiteTableInfo> second = CloneObject(table.get());
    second->SetTableName(QStringLiteral("ORDER]ITEMS"));
    QStringList changed;
    GetChangedProperties(table.get(), second.get(), changed);
    // The list is compared whole, so TableName must be reported and no other property may be.
    EXPECT_EQ(changed, QStringList{"TableName"}) << "a change of letter case is a rename";
}

// Views and virtual tables get the same treatment as tables: clone, compare, change the clone, and
// expect the comparison to fail.
TEST_F(TSQLiteMetadataTest, ViewsAndVirtualTablesCloneWithWhatTheyOwn)
{
    TSQLiteViewInfo view;
    view.SetSchemaName(QStringLiteral("aux"));
    view.SetViewName(QStringLiteral("v"));
    view.SetColumns({QStringLiteral("a")});
    view.SetAsClause(QStringLiteral("SELECT 1"));
    auto *trigger = new TSQLiteTriggerInfo();
    trigger->SetTriggerName(QStringLiteral("v_ins"));
    trigger->SetDatabaseEvent(QStringLiteral("INSERT"));
    view.Triggers().Add(trigger);
    // An entry in the field list makes the comparison cover a view's fields as well as its
    // triggers.
    view.Fields().Add(view.CreateFieldInfo());
    const std::unique_ptr<TSQLiteViewInfo> viewClone = CloneObject(&view);
    EXPECT_TRUE(SameObjectProperties(&view, viewClone.get()));
    // The count is asserted first because the lines below call First() on this list.
    ASSERT_EQ(viewClone->Triggers().Count(), 1);
    EXPECT_NE(viewClone->Triggers().First(), trigger);
    EXPECT_EQ(viewClone->Triggers().First()->Owner(), viewClone.get());
    EXPECT_EQ(viewClone->FullViewName(), QStringLiteral("aux.v"));
    // Changes only a child of the clone. The comparison must notice it although no property set
    // directly on the view differs.
    viewClone->Triggers().First()->SetDatabaseEvent(QStringLiteral("DELETE"));
    EXPECT_FALSE(SameObjectProperties(&view, viewClone.get()));

    TSQLiteVirtualTableInfo fts;
    fts.SetTableName(QStringLiteral("docs x"));
    fts.SetModuleName(QStringLiteral("fts5"));
    fts.SetModuleArguments(QStringLiteral("title\nbody"));
    const std::unique_ptr<TSQLiteVirtualTableInfo> ftsClone = CloneObject(&fts);
    EXPECT_TRUE(SameObjectProperties(&fts, ftsClone.get()));
    EXPECT_EQ(ftsClone->GeneratedSQL(), fts.GeneratedSQL());
    // The space in the name forces the brackets, while the plain names in aux.v above stay bare.
    // No schema name was set here, so none is written in front.
    EXPECT_EQ(ftsClone->FullTableName(), QStringLiteral("[docs x]"));
    ftsClone->SetModuleArguments(QStringLiteral("title"));
    EXPECT_FALSE(SameObjectProperties(&fts, ftsClone.get()));
    EXPECT_NE(ftsClone->GeneratedSQL(), fts.GeneratedSQL());
}

// Works on a table where column a, in slot 6, is used by an index, a unique constraint, a foreign
// key, the primary key and a trigger. It is renamed and then deleted, and the column after it is
// deleted too.
TEST_F(TSQLiteMetadataTest, ColumnRenameAndRemovalReachEveryPartOfTheTable)
{
    const std::unique_ptr<TSQLiteTableInfo> table = MakeFullTable();
    // An index on column a alone, so that deleting the column leaves it with nothing to index.
    auto *pkIndex = static_cast<TSQLiteIndexInfo *>(table->CreateIndexInfo());
    pkIndex->AddIndexField(QStringLiteral("a"));
    table->Indexes().Add(pkIndex);
    table->PrimaryKeyColumns().Clear();
    // Written as A although the column is a: the rename below must still reach this entry, so key
    // columns have to be matched to table columns without regard to case.
    table->AddPrimaryKeyColumn(QStringLiteral("A"));
    table->AddPrimaryKeyColumn(QStringLiteral("b"));

    // From here on a is alpha. The child key (a, b) becomes (alpha, b), while the parent key (x,
    // y) names columns of the other table and must not move.
    table->Field(6)->SetFieldName(QStringLiteral("alpha"));
    EXPECT_EQ(IndexColumnNames(*pkIndex), QStringList{"alpha"});
    EXPECT_EQ(table->UniqueConstraints().First()->Fields().First()->FieldName(), QStringLiteral("alpha"));
    EXPECT_EQ(table->ForeignKeys().Items(1)->ChildKey(), QStringList({"alpha", "b"}));
    EXPECT_EQ(table->ForeignKeys().Items(1)->ParentKey(), QStringList({"x", "y"})) << "parent keys stay";
    EXPECT_EQ(table->PrimaryKeyColumns().First()->FieldName(), QStringLiteral("alpha"));
    EXPECT_EQ(table->Trigger(0)->Columns(), QStringList({"qty", "alpha"}));

    // Removes alpha, so the pairs alpha to x and b to y shrink to b to y: the parent column goes
    // by its position, not by its name. pkIndex is not read after this line, because its index is
    // the one expected to go.
    table->Fields().Delete(6);
    EXPECT_EQ(table->Indexes().Count(), 2) << "the index on the column alone went";
    EXPECT_EQ(table->UniqueConstraints().First()->FieldsDisplay(), QStringLiteral("b"));
    EXPECT_EQ(table->ForeignKeys().Items(1)->ChildKey(), QStringList{"b"});
    // Regression: the parent column of a removed child column stayed, and SQLite
    // refused the rebuilt key for its column count.
    EXPECT_EQ(table->ForeignKeys().Items(1)->ParentKey(), QStringList{"y"});
    EXPECT_EQ(table->PrimaryKeyColumns().Count(), 1);
    EXPECT_EQ(table->Trigger(0)->Columns(), QStringList{"qty"});

    // Slot 6 now holds b, which moved up when alpha was deleted. It was the last column of the
    // unique constraint and of the two-column foreign key, so both must disappear.
    table->Fields().Delete(6);
    EXPECT_TRUE(table->UniqueConstraints().IsEmpty()) << "a constraint left without columns goes";
    ASSERT_EQ(table->ForeignKeys().Count(), 1);
    // The key on parent_id uses neither deleted column and is the one that remains.
    EXPECT_EQ(table->ForeignKeys().First()->ChildKey(), QStringList{"parent_id"});
    EXPECT_EQ(table->Trigger(0)->TriggerName(), QStringLiteral("trg qty")) << "a trigger stays";
}

// Fault: references followed a name, so a column renamed onto a name another
// column still held took that column's index, key and UPDATE OF entries with
// it, or lost its own when the other one was renamed away or deleted.
TEST_F(TSQLiteMetadataTest, ReferencesFollowTheirColumnThroughNamesTwoColumnsShare)
{
    TSQLiteTableInfo table;
    table.SetTableName(QStringLiteral("t"));
    for (const char *name : {"a", "b", "c"}) {
        table.AddSQLiteField(QLatin1String(name), QStringLiteral("TEXT"));
    }
    // Adds a one-column index and returns the pointer, so that the test can follow this index
    // while its column changes name.
    const auto addIndex = [&table](const char *AName, const char *AColumn) {
        auto *index = static_cast<TSQLiteIndexInfo *>(table.CreateIndexInfo());
        index->SetIndexName(QLatin1String(AName));
        index->AddIndexField(QLatin1String(AColumn));
        table.Indexes().Add(index);
        return index;
    };
    TSQLiteIndexInfo *onA = addIndex("on_a", "a");
    TSQLiteIndexInfo *onB = addIndex("on_b", "b");
    auto *trigger = new TSQLiteTriggerInfo();
    trigger->SetDatabaseEvent(QStringLiteral("UPDATE OF"));
    trigger->SetColumns({QStringLiteral("a")});
    table.Triggers().Add(trigger);

    // a takes the name b while b still holds it, then b moves on to c (which c
    // held), then c to a: each reference stays with its column throughout.
    table.Field(0)->SetFieldName(QStringLiteral("b"));
    table.Field(1)->SetFieldName(QStringLiteral("c"));
    table.Field(2)->SetFieldName(QStringLiteral("a"));
    // The names have gone from a, b, c to b, c, a. The index made on the first column must now
    // read b and the one on the second c. Matching by name would have moved both indexes along
    // with the second rename.
    EXPECT_EQ(IndexColumnNames(*onA), QStringList{"b"});
    EXPECT_EQ(IndexColumnNames(*onB), QStringList{"c"});
    EXPECT_EQ(trigger->Columns(), QStringList{"b"});

    // A column renamed onto a taken name, then the other one deleted: its references stay.
    table.Field(2)->SetFieldName(QStringLiteral("b"));
    // The names are b, c, b at this point. Deleting slot 0 must take the index and trigger entry
    // of the first column and leave the other column called b out of it.
    table.Fields().Delete(0);
    EXPECT_EQ(table.Indexes().Count(), 1) << "the deleted column's index went";
    EXPECT_EQ(IndexColumnNames(*static_cast<TSQLiteIndexInfo *>(table.Indexes().First())), QStringList{"c"});
    EXPECT_TRUE(trigger->Columns().isEmpty());
    // A column added under a taken name takes none of the references of that name.
    table.AddSQLiteField(QStringLiteral("c"), QStringLiteral("TEXT"));
    // The names are c, b, c. Slot 0 is the column on_b was made for, so the index must go with it
    // and not pass to the new column that is also called c.
    table.Fields().Delete(0);
    EXPECT_TRUE(table.Indexes().IsEmpty());
}

// A key can stand in its column's definition or as a constraint of the table. Each step changes
// one condition and undoes it before the next, so that each answer has a single cause.
TEST_F(TSQLiteMetadataTest, KeysDecideWhereTheyAreWritten)
{
    TSQLiteTableInfo table;
    EXPECT_FALSE(table.PrimaryKeyIsTableConstraint());
    TSQLitePrimaryKeyFieldInfo *key = table.AddPrimaryKeyColumn(QStringLiteral("id"));
    EXPECT_FALSE(table.PrimaryKeyIsTableConstraint());
    // A collation on a single key column is enough to force the table form.
    key->SetCollate(QStringLiteral("NOCASE"));
    EXPECT_TRUE(table.PrimaryKeyIsTableConstraint());
    key->SetCollate(QString());
    table.SetPrimaryKeyOnTable(true);
    EXPECT_TRUE(table.PrimaryKeyIsTableConstraint());
    // The explicit request is withdrawn first, so the second key column alone must bring the table
    // form about.
    table.SetPrimaryKeyOnTable(false);
    table.AddPrimaryKeyColumn(QStringLiteral("b"));
    EXPECT_TRUE(table.PrimaryKeyIsTableConstraint());

    TSQLiteForeignKeyInfo foreignKey;
    foreignKey.SetChildKey({QStringLiteral("a")});
    EXPECT_FALSE(foreignKey.IsTableConstraint());
    foreignKey.SetOnTable(true);
    EXPECT_TRUE(foreignKey.IsTableConstraint());
    foreignKey.SetOnTable(false);
    foreignKey.SetChildKey({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_TRUE(foreignKey.IsTableConstraint());
    foreignKey.SetParentKey({QStringLiteral("x")});
    // Because a new parent table empties the parent columns, code that sets both has to set the
    // table name first.
    foreignKey.SetParentTableName(QStringLiteral("p"));
    EXPECT_TRUE(foreignKey.ParentKey().isEmpty()) << "a new parent empties the parent columns";
    EXPECT_EQ(foreignKey.ChildKeyDisplay(), QStringLiteral("a, b"));
}

// Covers setters that clear or override another property: an index entry is either a column or an
// expression, and a trigger has columns only while its event is UPDATE OF.
TEST_F(TSQLiteMetadataTest, ExclusiveAndDependentProperties)
{
    TSQLiteIndexFieldInfo column;
    column.SetFieldName(QStringLiteral("a"));
    column.SetExpression(QStringLiteral("lower(a)"));
    EXPECT_TRUE(column.FieldName().isEmpty());
    column.SetFieldName(QStringLiteral("a"));
    EXPECT_TRUE(column.Expression().isEmpty());

    TSQLiteTriggerInfo trigger;
    trigger.SetDatabaseEvent(QStringLiteral("UPDATE OF"));
    trigger.SetColumns({QStringLiteral("a b"), QStringLiteral("c")});
    EXPECT_EQ(trigger.ColumnsDisplay(), QStringLiteral("[a b], c"));
    trigger.SetDatabaseEvent(QStringLiteral("update of"));
    EXPECT_EQ(trigger.Columns().size(), 2) << "the same event in other letters keeps the columns";
    trigger.SetDatabaseEvent(QStringLiteral("DELETE"));
    EXPECT_TRUE(trigger.Columns().isEmpty());

    TSQLiteIndexInfo index;
    index.SetUnique(true);
    EXPECT_EQ(index.OptionsStr(), QStringLiteral("UNIQUE"));
    // Adds the primary flag to an index that is already unique. The display then names PRIMARY KEY
    // alone, not both.
    index.SetOptions(index.Options() | int(TIndexOption::ixPrimary));
    EXPECT_EQ(index.OptionsStr(), QStringLiteral("PRIMARY KEY"));
    index.SetUnique(false);
    EXPECT_FALSE(index.Unique());

    QStringList messages;
    TSQLiteVirtualTableInfo virtualTable;
    // A name of blanks counts as missing.
    virtualTable.SetTableName(QStringLiteral("  "));
    SQLiteMetadata::ValidateVirtualTable(&virtualTable, messages);
    // A null table must add no message: the list is compared whole and holds just the two from the
    // call before.
    SQLiteMetadata::ValidateVirtualTable(nullptr, messages);
    EXPECT_EQ(messages, QStringList({"A virtual table name is required.", "A module name is required."}));
}

// Counts announcements of GeneratedSQL through three stages: before the first read, after it, and
// inside nested batches.
TEST_F(TSQLiteMetadataTest, GeneratedSQLIsBuiltOnlyOnceSomeoneReadsIt)
{
    TSQLiteViewInfo view;
    TChangeLog log;
    view.AddObserver(TPropertyChangedEvent(&log, &TChangeLog::Changed));
    view.SetViewName(QStringLiteral("v"));
    view.SetAsClause(QStringLiteral("SELECT 1"));
    EXPECT_EQ(log.Count("GeneratedSQL"), 0) << "unread text is not built";
    EXPECT_EQ(view.GeneratedSQL(), QStringLiteral("CREATE VIEW [main].[v]\r\nAS\r\nSELECT 1;"));

    view.SetAsClause(QStringLiteral("SELECT 2"));
    // One entry covers both the first read and the change after it, so reading the text is not
    // itself announced.
    EXPECT_EQ(log.Count("GeneratedSQL"), 1) << "followed text is rebuilt on each change";

    // Opened twice so that the first EndUpdate closes only the inner level. The count must still
    // be 1 there and rise to 2 at the second.
    view.BeginUpdate();
    view.BeginUpdate();
    for (int i = 0; i < 10; ++i) {
        view.SetAsClause(QStringLiteral("SELECT %1").arg(i + 10));
    }
    view.EndUpdate();
    EXPECT_EQ(log.Count("GeneratedSQL"), 1);
    view.EndUpdate();
    EXPECT_EQ(log.Count("GeneratedSQL"), 2) << "ten changes, one rebuild at the outermost end";
    // The loop writes 10 to 19, so the single rebuild must hold the last value.
    EXPECT_TRUE(view.GeneratedSQL().endsWith(QStringLiteral("SELECT 19;")));
    view.BeginUpdate();
    view.EndUpdate();
    // This EndUpdate has no BeginUpdate to match it and must not cause a rebuild either.
    view.EndUpdate();
    EXPECT_EQ(log.Count("GeneratedSQL"), 2) << "an empty batch builds nothing";
}

TEST_F(TSQLiteMetadataTest, TableBatchesRebuildOnceAtTheEnd)
{
    const std::unique_ptr<TSQLiteTableInfo> table = MakeFullTable();
    TChangeLog log;
    table->AddObserver(TPropertyChangedEvent(&log, &TChangeLog::Changed));
    // Besides keeping the old text for comparison, this read makes the text a followed one.
    // Without it EndUpdate would have nothing to announce.
    const QString before = table->GeneratedSQL();
    table->BeginUpdate();
    // The batch is opened on the table, but the changes are made on a column, the column list, an
    // index and the table itself. All four must wait for the same EndUpdate.
    table->Field(2)->SetDefaultValue(QStringLiteral("2"));
    table->AddSQLiteField(QStringLiteral("extra"), QStringLiteral("BLOB"));
    table->Index(0)->SetWhere(QStringLiteral("qty > 2"));
    table->SetStrict(true);
    EXPECT_EQ(table->GeneratedSQL(), before) << "nothing is rebuilt inside the batch";
    table->EndUpdate();
    EXPECT_EQ(log.Count("GeneratedSQL"), 1);
    const QString after = table->GeneratedSQL();
    EXPECT_TRUE(after.contains(QStringLiteral("DEFAULT 2")));
    EXPECT_TRUE(after.contains(QStringLiteral("[extra] BLOB")));
    EXPECT_TRUE(after.contains(QStringLiteral("STRICT")));
    // The condition was set as qty > 2, and the generated text quotes the column name in it.
    EXPECT_TRUE(after.contains(QStringLiteral("[qty] > 2")));
}

// A table makes its constraint, index and trigger lists on first use; one made
// inside a batch joins it and ends with it.
TEST_F(TSQLiteMetadataTest, ListsMadeInsideABatchJoinIt)
{
    TSQLiteTableInfo table;
    table.SetTableName(QStringLiteral("t"));
    table.AddSQLiteField(QStringLiteral("a"), QStringLiteral("INT"));
    TChangeLog log;
    table.AddObserver(TPropertyChangedEvent(&log, &TChangeLog::Changed));
    const QString before = table.GeneratedSQL();
    table.BeginUpdate();
    auto *check = new TSQLiteCheckConstraintInfo();
    check->SetExpression(QStringLiteral("a > 0"));
    table.CheckConstraints().Add(check);
    // The constraint joins the list empty and gets its column afterwards, so the change to the
    // child has to be held back by the batch as well.
    table.UniqueConstraints().Add(new TSQLiteUniqueConstraintInfo());
    table.UniqueConstraints().First()->AddField(QStringLiteral("a"));
    EXPECT_TRUE(table.CheckConstraints().IsUpdating());
    EXPECT_EQ(table.GeneratedSQL(), before) << "nothing is rebuilt inside the batch";
    table.EndUpdate();
    EXPECT_FALSE(table.CheckConstraints().IsUpdating());
    EXPECT_FALSE(table.UniqueConstraints().IsUpdating());
    EXPECT_EQ(log.Count("GeneratedSQL"), 1);
    EXPECT_TRUE(table.GeneratedSQL().contains(QStringLiteral("CHECK([a] > 0)")));
    EXPECT_TRUE(table.GeneratedSQL().contains(QStringLiteral("UNIQUE([a])")));
    EXPECT_EQ(check->Owner(), &table);
    // The index and trigger lists were not touched inside the batch. Even when empty they must
    // know which class their items have.
    EXPECT_EQ(table.Indexes().ItemClass(), &TSQLiteIndexInfo::staticMetaObject);
    EXPECT_EQ(table.Triggers().ItemClass(), &TSQLiteTriggerInfo::staticMetaObject);
}

TEST_F(TSQLiteMetadataTest, DDLJoinsTheStoredTexts)
{
    TSQLiteTableInfo table;
    table.SetSQL(QStringLiteral("CREATE TABLE t(a)"));
    auto *index = new TSQLiteIndexInfo();
    index->SetSQL(QStringLiteral("CREATE INDEX i ON t(a)"));
    table.Indexes().Add(index);
    auto *trigger = new TSQLiteTriggerInfo();
    trigger->SetSQL(QStringLiteral("CREATE TRIGGER r AFTER DELETE ON t BEGIN SELECT 1; END"));
    table.Triggers().Add(trigger);
    // Called after the texts are in place, and before DDL() is read. Each statement gets a
    // semicolon and a line end, and a blank line separates one from the next: table, index,
    // trigger.
    table.RefreshDDL();
    EXPECT_EQ(table.DDL(), QStringLiteral("CREATE TABLE t(a);\r\n\r\nCREATE INDEX i ON t(a);\r\n\r\n"
                                          "CREATE TRIGGER r AFTER DELETE ON t BEGIN SELECT 1; END;\r\n"));
    // The index has stored SQL, yet its own BuildDDL gives nothing: the joined text is asked of
    // the table.
    EXPECT_TRUE(index->BuildDDL().isEmpty());

    // Clear empties the lists too, so the index and trigger pointers are not used after it.
    table.Clear();
    EXPECT_TRUE(table.Indexes().IsEmpty());
    EXPECT_TRUE(table.TableName().isEmpty());
}
