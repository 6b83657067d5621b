// SPDX-License-Identifier: GPL-3.0-or-later
// Field and key information of tables and queries on one database with rowid,
// WITHOUT ROWID, STRICT and generated-column tables, a view, a virtual table and
// a second file attached under a name that needs quoting.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

namespace {

// The tables differ in how a row can be found. people, orders and strict_t have an integer primary
// key, which SQLite treats as another name for the rowid. dup has a real column called rowid that
// hides the built-in name, kv and pairs have no rowid, and nokey has a rowid but no declared key.
// In gen, b is computed on reading and c on writing.
const char *const FixtureScript = R"sql(
create table people(id integer primary key, name varchar(20) not null, born date default '2000-01-01');
create table orders(id integer primary key, person int references people(id), note text);
create table dup(rowid text, v);
create table kv(k text primary key, v) without rowid;
create table pairs(a int, b int, c, primary key (a, b)) without rowid;
create table strict_t(id integer primary key, n int, s text) strict;
create table gen(a int, b int generated always as (a * 2) virtual, c int as (a + 1) stored);
create table nokey(x, y);
create view people_names as select id, name from people;
create virtual table docs using fts5(body);
)sql";

// Keeps the order of the records, so comparing the list also checks the column order and the
// suffixes given to repeated names.
QStringList FinalNames(const TFieldInfoRecs &ARecords)
{
    QStringList names;
    for (const TFieldInfoRec &record : ARecords) {
        names.append(record.FinalName);
    }
    return names;
}

QStringList GeneratedNames(const TFieldInfoRecs &ARecords)
{
    QStringList names;
    for (const TFieldInfoRec &record : ARecords) {
        if (record.Generated) {
            names.append(record.FinalName);
        }
    }
    return names;
}

} // namespace

class TDLSQLiteDatabaseFieldsTest : public SQLiteLibraryTest {
protected:
    // Builds two files: other.db with one table, and fields.db with the script. The second file is
    // attached last because an attachment belongs to the connection and would be lost by the
    // reconnect before it.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        const QString otherFile = FFolder.FilePath(QStringLiteral("other.db"));
        {
            TDLSQLiteDatabase other;
            other.SetFileName(otherFile);
            other.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            other.Execute(QStringLiteral("create table \"o t\"(id integer primary key, x)"));
        }
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("fields.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FDatabase.Execute(QString::fromUtf8(FixtureScript));
        // Reopens the file so that the tests read the tables as stored on disk, through a
        // connection that did not create them.
        FDatabase.SetConnected(false);
        FDatabase.SetConnected(true);
        FDatabase.Attach(otherFile, QStringLiteral("other db"), QByteArray());
    }

    // Declared before FDatabase and so destroyed after it: the folder object outlives the
    // connection that has files open in it.
    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
};

TEST_P(TDLSQLiteDatabaseFieldsTest, FieldRecordsOfResultsAndTables)
{
    TFieldRecordArray records;
    // The query repeats one column in another letter case and adds an expression. NAME becomes
    // name_1, since name is already taken, and the expression is named by its own text, 1 + 1.
    FDatabase.GetFieldsFromSQL(QStringLiteral("select id, name, NAME, born, 1 + 1 from people"), records);
    ASSERT_EQ(records.size(), 5);
    QStringList names;
    for (const TFieldRecord &record : std::as_const(records)) {
        names.append(record.FieldName);
    }
    // A column reference is named as its table declares it, in any letter case.
    EXPECT_EQ(names, (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("name_1"),
                                  QStringLiteral("born"), QStringLiteral("1 + 1")}));
    EXPECT_EQ(records[2].OriginalFieldName, QStringLiteral("name"));

    // varchar(20) is split up: the full type keeps the length, the short type drops it, and the 20
    // fills both Size and Precision. Scale stays at -1 because the type has no second number.
    const TFieldRecord &name = records[1];
    EXPECT_EQ(name.FullSQLType, QStringLiteral("varchar(20)"));
    EXPECT_EQ(name.SQLType, QStringLiteral("varchar"));
    EXPECT_EQ(name.DataType, FDatabase.TypeMappings().FindDeclaredType(QStringLiteral("VARCHAR"))->DataType());
    EXPECT_EQ(name.Size, 20);
    EXPECT_EQ(name.Precision, 20);
    EXPECT_EQ(name.Scale, -1);
    EXPECT_EQ(records[0].DataType, TFieldType::ftLargeint);
    EXPECT_EQ(records[3].DataType, TFieldType::ftDate);
    // An expression has no declared type in SQLite, so the type text is empty and the record falls
    // back to a wide string of size 0.
    const TFieldRecord &expression = records[4];
    EXPECT_TRUE(expression.FullSQLType.isEmpty());
    EXPECT_EQ(expression.DataType, TFieldType::ftWideString);
    EXPECT_EQ(expression.Size, 0);

    // Field definitions: a text column without size becomes a memo.
    TDLMemDataSet dataSet;
    TStatementGuard stmt(FDatabase.SQLite3Driver());
    FDatabase.PrepareChecked(QStringLiteral("select people.id, name, note, 1 + 1 from people, orders"), stmt.Ref());
    FDatabase.InitializeFieldDefs(stmt.Get(), &dataSet);
    TFieldDefs &defs = dataSet.FieldDefs();
    ASSERT_EQ(defs.Count(), 4);
    EXPECT_EQ(defs.Item(0)->DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(defs.Item(0)->Size(), 0);
    // name keeps its 20 characters as a string field, while note and the expression have no length
    // and become memos. The record of the expression above was still ftWideString; the step to a
    // memo belongs to the field definitions.
    EXPECT_EQ(defs.Item(1)->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(defs.Item(1)->Size(), 20);
    EXPECT_EQ(defs.Item(2)->DataType(), TFieldType::ftWideMemo);
    EXPECT_EQ(defs.Item(3)->DataType(), TFieldType::ftWideMemo);
    EXPECT_EQ(defs.Item(3)->Size(), 0);

    // A persistent field decides its column's type.
    auto *persistent = AddField<TDLFloatField>(dataSet, QStringLiteral("id"));
    persistent->SetPrecision(9);
    persistent->SetScale(3);
    // The float field named id overrides the ftLargeint that the declared integer gives, and
    // passes on its own precision and scale.
    FDatabase.GetFieldRecs(&dataSet, stmt.Get(), records);
    EXPECT_EQ(records[0].DataType, TFieldType::ftFloat);
    EXPECT_EQ(records[0].Precision, 9);
    EXPECT_EQ(records[0].Scale, 3);
    EXPECT_EQ(records[1].Size, 20) << "columns without a field keep their declared type";

    FDatabase.GetFields(QStringLiteral("people"), records);
    ASSERT_EQ(records.size(), 3);
    // id is declared without not null, and SQLite fills it in when it is left out, so it does not
    // count as required; name has an explicit not null.
    EXPECT_FALSE(records[0].Required);
    EXPECT_TRUE(records[1].Required);
    EXPECT_EQ(records[1].SQLType, QStringLiteral("varchar"));
    // The default comes back as SQL text, quotes included, and not as the bare value.
    EXPECT_EQ(records[2].DefaultValue, QStringLiteral("'2000-01-01'"));
    FDatabase.GetFields(QStringLiteral("\"other db\".\"o t\""), records);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].FieldName, QStringLiteral("x"));
    EXPECT_EQ(records[1].DataType, TFieldType::ftWideString) << "no declared type";
}

TEST_P(TDLSQLiteDatabaseFieldsTest, ColumnNamesOfTablesAndStoredColumns)
{
    QStringList names{QStringLiteral("kept")};
    // The list starts with kept to show whether a method replaces or extends it.
    // GetFieldNamesFromTable replaces it, giving a, b, c; GetDataFieldNamesFromTable appends,
    // giving kept, a.
    FDatabase.GetFieldNamesFromTable(QStringLiteral("gen"), names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    names = QStringList{QStringLiteral("kept")};
    FDatabase.GetDataFieldNamesFromTable(QStringLiteral("gen"), names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("kept"), QStringLiteral("a")})) << "generated columns are not stored";
    names.clear();
    FDatabase.GetDataFieldNamesFromTable(QStringLiteral("\"other db\".[o t]"), names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("id"), QStringLiteral("x")}));

    TDLSQLiteDatabase closed;
    // This object was not connected, so the call has to fail. The message is compared up to its
    // first carriage return, which leaves out whatever may follow.
    EXPECT_EQ(CatchSQLite([&] { closed.GetFieldNamesFromSQL(QStringLiteral("select 1"), names); })
                  .Message()
                  .section(u'\r', 0, 0),
              QStringLiteral("Database not connected."));
}

TEST_P(TDLSQLiteDatabaseFieldsTest, RowIDsAndKeysOfTables)
{
    struct TCase {
        const char *Table;
        QStringList RowIDs;
        const char *Key;
    };
    // dup loses rowid as a row id name because its own column has it, so _rowid_ comes first and
    // becomes the key. people is keyed by rowid even though id is declared as its primary key.
    // Tables without rowid use their declared key, with its parts joined by a semicolon. The view
    // and the virtual table give neither row ids nor a key.
    const TCase cases[] = {
        {"people", {"rowid", "_rowid_", "oid"}, "rowid"},
        {"dup", {"_rowid_", "oid"}, "_rowid_"},
        {"kv", {}, "k"},
        {"pairs", {}, "a;b"},
        {"strict_t", {"rowid", "_rowid_", "oid"}, "rowid"},
        {"people_names", {}, ""},
        {"docs", {}, ""},
        {"\"other db\".\"o t\"", {"rowid", "_rowid_", "oid"}, "rowid"},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Table);
        const QString table = QString::fromUtf8(item.Table);
        QStringList rowIDs;
        FDatabase.GetRowIDFields(table, rowIDs);
        EXPECT_EQ(rowIDs, item.RowIDs);
        // value(0) gives an empty string for an empty list, so tables without row ids expect an
        // empty name.
        EXPECT_EQ(FDatabase.GetRowIDFieldName(table), item.RowIDs.value(0));
        EXPECT_EQ(FDatabase.GetKeyFieldNames(table), QString::fromUtf8(item.Key));
        // Asked in capitals but expected from the lower-case list: the match ignores letter case.
        EXPECT_EQ(FDatabase.IsRowIDField(table, QStringLiteral("OID")), item.RowIDs.contains(QStringLiteral("oid")));
    }
    EXPECT_FALSE(FDatabase.IsRowIDField(QStringLiteral("dup"), QStringLiteral("rowid"))) << "a real column";
    // Splits at semicolons outside quotes, so "d;e" stays one name, then writes each name in
    // square brackets, joined by a comma and a blank.
    EXPECT_EQ(TDLSQLiteDatabase::FormatFieldsList(QStringLiteral("a;[b c];\"d;e\"")),
              QStringLiteral("[a], [b c], [d;e]"));
}

TEST_P(TDLSQLiteDatabaseFieldsTest, FieldInfoOfQueries)
{
    struct TCase {
        const char *SQL;
        QStringList FinalNames;
        QStringList Generated;
        int RowIDIndex;
        const char *RowIDField;
        const char *OriginKey;
        const char *Key;
    };
    // A key needs its columns in the result under their own names. For pairs, select b, a gives
    // [a];[b], in the order of the key and not of the result, while b alone gives none. The alias
    // ID for id differs just in case and still counts. distinct removes the key, and so does
    // reading through the view. A selected row id sets RowIDIndex but is not reported as a key.
    const TCase cases[] = {
        {"select * from people", {"id", "name", "born"}, {}, -1, "rowid", "[id]", "[id]"},
        {"select rowid, x from nokey", {"rowid", "x"}, {}, 0, "rowid", "", ""},
        {"select name, name from people", {"name", "name_1"}, {}, -1, "rowid", "", ""},
        {"select name as x from people", {"x"}, {}, -1, "rowid", "", ""},
        {"select id as ID, name from people", {"ID", "name"}, {}, -1, "rowid", "[id]", "[id]"},
        {"select * from kv", {"k", "v"}, {}, -1, "", "[k]", "[k]"},
        // A key column renamed by an alias: no field carries the key's name.
        {"select k as x, v from kv", {"x", "v"}, {}, -1, "", "", ""},
        {"select b, a from pairs where c > 0", {"b", "a"}, {}, -1, "", "[a];[b]", "[a];[b]"},
        {"select b from pairs", {"b"}, {}, -1, "", "", ""},
        {"select * from dup", {"rowid", "v"}, {}, -1, "_rowid_", "", ""},
        // The library names any row-id alias "rowid" in a result.
        {"select oid, * from dup", {"rowid", "rowid_1", "v"}, {}, 0, "oid", "", ""},
        {"select * from gen", {"a", "b", "c"}, {"b", "c"}, -1, "rowid", "", ""},
        {"select * from strict_t order by n", {"id", "n", "s"}, {}, -1, "rowid", "[id]", "[id]"},
        {"select * from people_names", {"id", "name"}, {}, -1, "", "", ""},
        {"select * from docs", {"body"}, {}, -1, "", "", ""},
        {"select * from \"other db\".\"o t\"", {"id", "x"}, {}, -1, "rowid", "[id]", "[id]"},
        {"select t.x, t.id from \"other db\".\"o t\" as t", {"x", "id"}, {}, -1, "rowid", "[id]", "[id]"},
        {"select distinct id from people", {"id"}, {}, -1, "rowid", "", ""},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.SQL);
        TFieldInfoRecs fields;
        TTableInfoRecs tables;
        FDatabase.GetFieldInfoFromSQL(QString::fromUtf8(item.SQL), fields, tables, nullptr);
        EXPECT_EQ(FinalNames(fields), item.FinalNames);
        EXPECT_EQ(GeneratedNames(fields), item.Generated);
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0].RowIDIndex, item.RowIDIndex);
        EXPECT_EQ(tables[0].RowIDField, QString::fromUtf8(item.RowIDField));
        EXPECT_EQ(tables[0].OriginKeyFieldNames, QString::fromUtf8(item.OriginKey));
        EXPECT_EQ(tables[0].KeyFieldNames, QString::fromUtf8(item.Key));
        for (const TFieldInfoRec &field : fields) {
            EXPECT_EQ(field.TableIndex, 0) << field.FinalName.toStdString();
        }
    }
}

TEST_P(TDLSQLiteDatabaseFieldsTest, FieldInfoOfJoinsTypesAndFailures)
{
    TFieldInfoRecs fields;
    TTableInfoRecs tables;
    // Names are made unique over the whole result, from left to right: o.id comes first and stays
    // id, so the id from p.* becomes id_1, and its name becomes name_1 after the leading p.name.
    FDatabase.GetFieldInfoFromSQL(
        QStringLiteral("select p.name, note, o.id, p.* from people p join orders o on o.person = p.id"), fields, tables,
        nullptr);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(FinalNames(fields),
              (QStringList{QStringLiteral("name"), QStringLiteral("note"), QStringLiteral("id"), QStringLiteral("id_1"),
                           QStringLiteral("name_1"), QStringLiteral("born")}));
    // Tables are numbered in the order of the from clause, people 0 and orders 1; p.* adds the
    // last three zeros.
    const std::vector<int> tableIndexes = {0, 1, 1, 0, 0, 0};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].TableIndex, tableIndexes[i]) << i;
    }
    EXPECT_EQ(fields[0].DeclaredType, QStringLiteral("varchar(20)"));
    // The library reports its own type words in capitals, however they were written.
    EXPECT_EQ(fields[1].DeclaredType, QStringLiteral("TEXT"));
    EXPECT_EQ(fields[5].DataType, TFieldType::ftDate);
    EXPECT_TRUE(tables[0].OriginKeyFieldNames.isEmpty()) << "two tables have no key";
    EXPECT_EQ(tables[1].RowIDField, QStringLiteral("rowid"));

    // Declared types of a STRICT table as written.
    FDatabase.GetFieldInfoFromSQL(QStringLiteral("select n, s from strict_t"), fields, tables, nullptr);
    // The script writes int and text in small letters, and both come back in capitals.
    EXPECT_EQ(fields[0].DeclaredType, QStringLiteral("INT"));
    EXPECT_EQ(fields[0].DataType, TFieldType::ftLargeint);
    EXPECT_EQ(fields[1].DeclaredType, QStringLiteral("TEXT"));

    // A dataset's fields narrow the records.
    TDLMemDataSet dataSet;
    // With id as the dataset's one field, the records for name and born are dropped. The key
    // survives because its column is still there.
    AddField<TLargeintField>(dataSet, QStringLiteral("id"));
    FDatabase.GetFieldInfoFromSQL(QStringLiteral("select * from people"), fields, tables, &dataSet);
    EXPECT_EQ(FinalNames(fields), QStringList{QStringLiteral("id")});
    EXPECT_EQ(tables[0].KeyFieldNames, QStringLiteral("[id]"));

    // Columns that are no table column fail at the check query.
    for (const char *sql : {"select name, name || 'x' from people", "select id, missing from people"}) {
        SCOPED_TRACE(sql);
        EXPECT_ANY_THROW(FDatabase.GetFieldInfoFromSQL(QString::fromUtf8(sql), fields, tables, nullptr));
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TDLSQLiteDatabaseFieldsTest);
