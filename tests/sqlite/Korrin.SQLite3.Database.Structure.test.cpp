// SPDX-License-Identifier: GPL-3.0-or-later
// The answers about the schema a connection keeps between dataset opens: a
// reopen asks SQLite nothing it was asked before, and a schema changed by this
// connection, behind its back or by another connection is seen at the next open.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/DataSetFieldRebuild.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.RecData.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <memory>

namespace {

// Who changes the schema between two opens.
enum class TChanger { chThisConnection, chThisHandleDirectly, chOtherConnection };
const std::vector<std::pair<const char *, TChanger>> Changers = {
    {"this connection", TChanger::chThisConnection},
    {"this handle, past the connection", TChanger::chThisHandleDirectly},
    {"another connection", TChanger::chOtherConnection},
};

struct TSchemaChange {
    const char *Name;
    const char *Script;
    QStringList Fields;
    // The key fields without their quotes, ";"-separated.
    QString Key;
    TDLScrollStrategy Strategy;
};

// The fields the grid shows, in order.
QStringList VisibleFields(TDLSQLDataSet &ADataSet)
{
    QStringList names;
    for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
        if (ADataSet.Fields().Field(i)->Visible()) {
            names.append(ADataSet.Fields().Field(i)->FieldName());
        }
    }
    return names;
}

QString UnquotedKey(const QString &AKeyFieldNames)
{
    QStringList names;
    SplitIdentifierList(AKeyFieldNames, names, u';');
    for (QString &name : names) {
        name = UnquoteIdentifier(name);
    }
    return names.join(u';');
}

} // namespace

class TStructureAnswersTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        CreateAndOpen(QStringLiteral("structure.db"));
    }
    // A file with t(id integer primary key, name text) of two rows, and the connection on it.
    void CreateAndOpen(const QString &AName)
    {
        FDataSet.reset();
        FDatabase.reset();
        FFileName = CreateFile(AName, QStringLiteral("create table t(id integer primary key, name text);"
                                                     "insert into t values (1, 'one'), (2, 'two')"));
        FDatabase = Open();
        FDatabase->BeforePrepare = [this](TDLSQLiteDatabase *, const QString &ASQL) { FPrepared.append(ASQL); };
    }
    QString CreateFile(const QString &AName, const QString &AScript)
    {
        TDLSQLiteDatabase creator;
        creator.SetFileName(FFolder.FilePath(AName));
        creator.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        creator.Execute(AScript);
        return creator.FileName();
    }
    void TearDown() override
    {
        FDataSet.reset();
        FDatabase.reset();
    }
    std::unique_ptr<TDLSQLiteDatabase> Open()
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(FFileName);
        database->SetConnected(true);
        return database;
    }
    // A dataset of ASQL on the connection, not yet open.
    TDLSQLDataSet &MakeDataSet(const QString &ASQL)
    {
        FDataSet = std::make_unique<TDLSQLDataSet>();
        FDataSet->SetDatabase(FDatabase.get());
        FDataSet->SetKeysetPaging(true);
        FDataSet->SetBackgroundRecordCounting(false);
        FDataSet->SetSQLStr(ASQL);
        return *FDataSet;
    }
    TDLSQLDataSet &OpenDataSet()
    {
        MakeDataSet(QStringLiteral("select * from t"));
        FPrepared.clear();
        FDataSet->Open();
        return *FDataSet;
    }
    // The statements the last open prepared that read the schema.
    QStringList SchemaReads() const
    {
        QStringList reads;
        for (const QString &sql : FPrepared) {
            for (const char *word : {"table_info", "table_list", "index_list", "index_info", "sqlite_master",
                                     "sqlite_temp_master", "explain"}) {
                if (sql.contains(QLatin1String(word), Qt::CaseInsensitive)) {
                    reads.append(sql);
                    break;
                }
            }
        }
        return reads;
    }
    void Change(TChanger AChanger, const QString &AScript)
    {
        // The dataset lets go of its read first, as a grid closes before a table is dropped.
        if (FDataSet) {
            FDataSet->Close();
        }
        switch (AChanger) {
        case TChanger::chThisConnection:
            FDatabase->Execute(AScript);
            break;
        case TChanger::chThisHandleDirectly: {
            char *message = nullptr;
            ASSERT_EQ(
                Driver().sqlite3_exec(FDatabase->Handle(), AScript.toUtf8().constData(), nullptr, nullptr, &message),
                SQLITE_OK)
                << (message ? message : "");
            Driver().sqlite3_free(message);
            break;
        }
        case TChanger::chOtherConnection:
            Open()->Execute(AScript);
            break;
        }
    }

    TempFolder FFolder;
    QString FFileName;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::unique_ptr<TDLSQLDataSet> FDataSet;
    QStringList FPrepared;
};

TEST_P(TStructureAnswersTest, AReopenReadsNothingOfTheSchemaAgain)
{
    TDLSQLDataSet &first = OpenDataSet();
    EXPECT_FALSE(SchemaReads().isEmpty());
    const QStringList fields = VisibleFields(first);
    const QString key = first.KeyFieldNames();

    TDLSQLDataSet &again = OpenDataSet();
    EXPECT_EQ(SchemaReads(), QStringList());
    EXPECT_EQ(VisibleFields(again), fields);
    EXPECT_EQ(again.KeyFieldNames(), key);
    EXPECT_EQ(again.CannotModifyReason(), QString());
    EXPECT_EQ(again.ScrollStrategy(), TDLScrollStrategy::ssKeyset);
    // The open holds no statement of its own once it is done.
    again.Close();
    EXPECT_EQ(FDatabase->OpenStatementCount(), 0);
}

TEST_P(TStructureAnswersTest, AChangedSchemaIsSeenAtTheNextOpen)
{
    const std::vector<TSchemaChange> changes = {
        {"a column added",
         "alter table t add column extra text",
         {"id", "name", "extra"},
         "id",
         TDLScrollStrategy::ssKeyset},
        {"recreated with another integer key",
         "drop table t; create table t(k integer primary key, v, w)",
         {"k", "v", "w"},
         "k",
         TDLScrollStrategy::ssKeyset},
        {"recreated without a row id",
         "drop table t; create table t(code text primary key, label) without rowid",
         {"code", "label"},
         "code",
         TDLScrollStrategy::ssSequential},
        {"replaced by a view",
         "drop table t; create table u(x, y); create view t as select x, y from u",
         {"x", "y"},
         "x;y",
         TDLScrollStrategy::ssSequential},
    };
    int files = 0;
    for (const auto &[who, changer] : Changers) {
        for (const TSchemaChange &change : changes) {
            SCOPED_TRACE(std::string(change.Name) + " by " + who);
            CreateAndOpen(QStringLiteral("changed-%1.db").arg(++files));
            OpenDataSet();
            OpenDataSet();
            ASSERT_EQ(SchemaReads(), QStringList());

            Change(changer, QString::fromUtf8(change.Script));
            TDLSQLDataSet &reopened = OpenDataSet();
            EXPECT_FALSE(SchemaReads().isEmpty());
            EXPECT_EQ(VisibleFields(reopened), change.Fields);
            EXPECT_EQ(UnquotedKey(reopened.KeyFieldNames()), change.Key);
            EXPECT_EQ(reopened.ScrollStrategy(), change.Strategy);
        }
    }
}

// A result rebuilt with fields of its own, as a SQL tab does on every run, finds its answers again;
// a column added by anyone appears in the fields at the next run.
TEST_P(TStructureAnswersTest, AResultWithItsOwnFieldsIsAnsweredAgainUntilTheSchemaChanges)
{
    int files = 0;
    for (const auto &[who, changer] : Changers) {
        for (const bool recNo : {false, true}) {
            SCOPED_TRACE(std::string(who) + (recNo ? ", with record numbers" : ""));
            CreateAndOpen(QStringLiteral("own-fields-%1.db").arg(++files));
            TDLSQLDataSet &dataSet = MakeDataSet(QStringLiteral("select * from t"));
            CreateDataSetFields(&dataSet, nullptr, QString(), recNo);
            FPrepared.clear();
            CreateDataSetFields(&dataSet, nullptr, QString(), recNo);
            EXPECT_EQ(SchemaReads(), QStringList());
            EXPECT_EQ(UnquotedKey(dataSet.KeyFieldNames()), QStringLiteral("id"));

            Change(changer, QStringLiteral("alter table t add column extra text"));
            FPrepared.clear();
            CreateDataSetFields(&dataSet, nullptr, QString(), recNo);
            EXPECT_FALSE(SchemaReads().isEmpty());
            QStringList expected = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("extra")};
            if (recNo) {
                expected.prepend(QString::fromUtf16(RecNoFieldName));
            }
            EXPECT_EQ(VisibleFields(dataSet), expected);
        }
    }
}

// Rebuilt with fields of its own, a result describes its fields twice and opens, all through one prepare
// of its text; it holds no statement once closed.
TEST_P(TStructureAnswersTest, ARebuiltResultPreparesItsTextOnce)
{
    const QString sql = QStringLiteral("select * from t");
    TDLSQLDataSet &dataSet = MakeDataSet(sql);
    CreateDataSetFields(&dataSet, nullptr, QString(), true);
    FPrepared.clear();
    CreateDataSetFields(&dataSet, nullptr, QString(), true);
    EXPECT_EQ(FPrepared.count(sql), 1) << FPrepared.join(u'\n').toStdString();
    EXPECT_EQ(VisibleFields(dataSet),
              QStringList({QString::fromUtf16(RecNoFieldName), QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("one"));
    dataSet.Close();
    EXPECT_EQ(FDatabase->OpenStatementCount(), 0);
}

// The statement kept from describing the fields is not what the open uses once this connection changed
// the table in between, within the same scope.
TEST_P(TStructureAnswersTest, AnOpenAfterAChangeWithinTheScopeDescribesTheTableAsItIs)
{
    TDLSQLDataSet &dataSet = MakeDataSet(QStringLiteral("select * from t"));
    const TDLSQLiteDatabase::TStructureScope structure(FDatabase.get());
    dataSet.InitFieldDefs();
    FDatabase->Execute(QStringLiteral("drop table t; create table t(k integer primary key, v, w);"
                                      "insert into t values (7, 'seven', 'sieben')"));
    dataSet.Open();
    EXPECT_EQ(VisibleFields(dataSet), QStringList({QStringLiteral("k"), QStringLiteral("v"), QStringLiteral("w")}));
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("w"))->AsString(), QStringLiteral("sieben"));
}

// A text's parameter names are read once while the schema versions hold; once the text no longer prepares,
// whoever changed the schema, it has none again, as a prepare says.
TEST_P(TStructureAnswersTest, ParameterNamesAreReadOncePerSchemaVersions)
{
    const QString sql = QStringLiteral("select * from t where id = :id or name = ?");
    const auto names = [&] {
        const TDLSQLiteDatabase::TStructureScope structure(FDatabase.get());
        QStringList found;
        FDatabase->GetParamNames(sql, found);
        return found;
    };
    const QStringList expected = {QStringLiteral(":id"), QString()};
    int files = 0;
    for (const auto &[who, changer] : Changers) {
        SCOPED_TRACE(who);
        CreateAndOpen(QStringLiteral("parameters-%1.db").arg(++files));
        EXPECT_EQ(names(), expected);
        FPrepared.clear();
        EXPECT_EQ(names(), expected);
        EXPECT_EQ(FPrepared.count(sql), 0);

        Change(changer, QStringLiteral("drop table t"));
        FPrepared.clear();
        EXPECT_EQ(names(), QStringList());
        EXPECT_EQ(FPrepared.count(sql), 1);
        Change(changer, QStringLiteral("create table t(id integer primary key, name text)"));
        EXPECT_EQ(names(), expected);
    }
}

// Under a scope's read, the schema and data versions are those of that read and are answered without
// a statement; a schema change of this connection and, once the scope ends, another connection's commit
// are seen.
TEST_P(TStructureAnswersTest, VersionsUnderAScopeAreThoseOfItsRead)
{
    FDatabase->Execute(QStringLiteral("pragma journal_mode = wal"));
    const auto commitElsewhere = [&](const QString &AFileName, const QString &ASQL) {
        TDLSQLiteDatabase other;
        other.SetFileName(AFileName);
        other.SetConnected(true);
        other.Execute(ASQL);
    };
    QString schema;
    QString data;
    {
        const TDLSQLiteDatabase::TStructureScope structure(FDatabase.get());
        schema = FDatabase->GetSchemaVersionSignature();
        data = FDatabase->GetDataVersion();
        commitElsewhere(FFileName, QStringLiteral("insert into t values (3, 'three')"));
        FPrepared.clear();
        EXPECT_EQ(FDatabase->GetSchemaVersionSignature(), schema);
        EXPECT_EQ(FDatabase->GetDataVersion(), data);
        EXPECT_EQ(FPrepared, QStringList());
        // What the library itself says within the same read.
        EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("pragma main.data_version")), data);
    }
    EXPECT_NE(FDatabase->GetDataVersion(), data);
    {
        const TDLSQLiteDatabase::TStructureScope structure(FDatabase.get());
        schema = FDatabase->GetSchemaVersionSignature();
        FDatabase->Execute(QStringLiteral("create table u(x)"));
        EXPECT_NE(FDatabase->GetSchemaVersionSignature(), schema);
    }
}

// The open holds the read of the file while it asks its questions: statements of
// the SQL text that run before the select must still find no statement in progress.
TEST_P(TStructureAnswersTest, StatementsBeforeTheSelectRunWithNothingHeld)
{
    FDatabase->Execute(QStringLiteral("create table u(a)"));
    MakeDataSet(QStringLiteral("drop table u; create table u(b, c); vacuum; select * from u"));
    for (int open = 0; open < 2; ++open) {
        FDataSet->Open();
        EXPECT_EQ(VisibleFields(*FDataSet), QStringList({QStringLiteral("b"), QStringLiteral("c")}));
        FDataSet->Close();
    }
}

TEST_P(TStructureAnswersTest, AnAttachedDatabaseChangedElsewhereIsSeen)
{
    const QString other =
        CreateFile(QStringLiteral("other.db"), QStringLiteral("create table a(id integer primary key, p)"));
    FDatabase->Attach(other, QStringLiteral("aux"), QByteArray());
    MakeDataSet(QStringLiteral("select * from aux.a"));
    FDataSet->Open();
    FDataSet->Close();
    FDataSet->Open();
    EXPECT_EQ(VisibleFields(*FDataSet), QStringList({QStringLiteral("id"), QStringLiteral("p")}));
    FDataSet->Close();

    TDLSQLiteDatabase writer;
    writer.SetFileName(other);
    writer.SetConnected(true);
    writer.Execute(QStringLiteral("alter table a add column q"));
    FDataSet->Open();
    EXPECT_EQ(VisibleFields(*FDataSet), QStringList({QStringLiteral("id"), QStringLiteral("p"), QStringLiteral("q")}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TStructureAnswersTest);
