// SPDX-License-Identifier: GPL-3.0-or-later
// The DDL tab's model over real files: the text of each kind of object as the
// schema table stores it, its formatted form run into an empty database, the
// raw text where formatting fails, and the text after a schema change.
#include "browser/Tessaly.DDLViewModel.h"
#include "BrowserTesting.h"

#include "schema/Korrin.SQLite3.Metadata.h"

namespace {

using BrowserTests::Pump;

// Spacing and comments the formatter drops, so that raw and formatted differ.
constexpr const char *Script = "CREATE TABLE  \"order\" ( id INTEGER PRIMARY KEY, -- the key\n a TEXT, b 'odd type');"
                               "CREATE INDEX [order a] ON \"order\"(a);"
                               "CREATE TRIGGER order_ins AFTER INSERT ON \"order\" BEGIN SELECT 1; END;"
                               "CREATE VIEW  v AS SELECT a FROM \"order\";"
                               "CREATE TRIGGER v_ins INSTEAD OF INSERT ON v BEGIN INSERT INTO \"order\"(a) VALUES "
                               "(new.a); END;"
                               "CREATE VIRTUAL TABLE  f USING fts5(body);";

// An object whose text no parser reads.
class TUnparsableItem : public TMetadataBaseItem {
public:
    QString Name() const override { return QStringLiteral("broken"); }
    QString BuildDDL() const override { return QStringLiteral("CREATE TABLE broken (a,, b"); }
};

class TTessalyDDLViewModelTest : public BrowserTests::TBrowserTest {
protected:
    TMetadataBaseItem *Find(TDLSQLiteMetadata *AMetadata, const QString &AName)
    {
        TMetadataBaseItem *object = nullptr;
        EXPECT_TRUE(AMetadata->FindObject(AName, object)) << AName.toStdString();
        return object;
    }
    // The stored texts of the object and of the indexes and triggers on it, as one script.
    static QString StoredScript(TDLSQLiteDatabase *ADatabase, const QString &AName)
    {
        QString script =
            ADatabase->QuerySingleValue(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = '%1'").arg(AName)) +
            QStringLiteral(";\r\n");
        for (const char *type : {"index", "trigger"}) {
            const QString rows = ADatabase->QuerySingleValue(
                QStringLiteral("SELECT group_concat(char(13, 10) || sql || ';' || char(13, 10), '') FROM "
                               "(SELECT sql FROM sqlite_schema WHERE tbl_name = '%1' AND type = '%2' ORDER BY name)")
                    .arg(AName, QLatin1String(type)));
            script += rows;
        }
        return script;
    }
};

TEST_F(TTessalyDDLViewModelTest, ShowsEachObjectAsStoredAndFormattedTextThatSQLiteRuns)
{
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("ddl"), QString::fromUtf8(Script));
    ASSERT_NE(metadata, nullptr);
    TTessalyDDLViewModel model;
    model.SetMetadataList(FList.get());
    EXPECT_EQ(model.Title(), QStringLiteral("DDL"));

    TDLSQLiteDatabase target;
    target.SetFileName(FFolder.FilePath(QStringLiteral("target.db")));
    target.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    // Table, view and virtual table, in an order the view's table comes first in.
    for (const char *name : {"order", "v", "f"}) {
        SCOPED_TRACE(name);
        const QString objectName = QString::fromLatin1(name);
        FList->SetCurrentObject(Find(metadata, objectName));
        EXPECT_EQ(model.CurrentMetadata(), metadata);
        model.SetShowFormatted(false);
        EXPECT_EQ(model.DDL(), StoredScript(metadata->Database(), objectName));

        model.SetShowFormatted(true);
        const QString formatted = model.DDL();
        EXPECT_TRUE(model.FormatError().isEmpty()) << model.FormatError().toStdString();
        EXPECT_NE(formatted, StoredScript(metadata->Database(), objectName));
        EXPECT_FALSE(formatted.contains(QStringLiteral("the key")));
        EXPECT_NO_THROW(target.Execute(formatted));
        EXPECT_EQ(target.QuerySingleValue(
                      QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = '%1'").arg(objectName)),
                  QStringLiteral("1"));
    }
    // Every index and trigger came with its table or view.
    EXPECT_EQ(target.QuerySingleValue(
                  QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE type IN "
                                 "('index', 'trigger') ORDER BY name)")),
              QStringLiteral("order a,order_ins,v_ins"));
}

TEST_F(TTessalyDDLViewModelTest, WithoutANamedObjectShowsTheWholeSchemaAndWithoutADatabaseNothing)
{
    TTessalyDDLViewModel model;
    model.SetMetadataList(FList.get());
    EXPECT_EQ(model.DDL(), QString());
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("ddl"), QString::fromUtf8(Script));
    FList->SetCurrentObject(nullptr);
    FList->SetCurrentMetadata(metadata);
    EXPECT_EQ(model.DDL(), metadata->DDL());
    for (const char *name : {"order", "v", "f"}) {
        EXPECT_TRUE(model.DDL().contains(metadata->Database()->QuerySingleValue(
            QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = '%1'").arg(QLatin1String(name)))))
            << name;
    }
    // A column is no named object: the schema stays.
    auto *table = qobject_cast<TSQLiteTableInfo *>(Find(metadata, QStringLiteral("order")));
    model.SetCurrentObject(table->Fields().Items(0));
    EXPECT_EQ(model.DDL(), metadata->DDL());
}

// The formatter cannot read the text: the raw text shows, never the text of
// the object shown before.
TEST_F(TTessalyDDLViewModelTest, ShowsTheRawTextWhenFormattingFails)
{
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("ddl"), QString::fromUtf8(Script));
    TTessalyDDLViewModel model;
    model.SetMetadataList(FList.get());
    model.SetShowFormatted(true);
    FList->SetCurrentObject(Find(metadata, QStringLiteral("order")));
    const QString before = model.DDL();
    ASSERT_TRUE(before.contains(QStringLiteral("CREATE TABLE")));

    TUnparsableItem broken;
    broken.RefreshDDL();
    model.SetCurrentObject(&broken);
    EXPECT_EQ(model.DDL(), QStringLiteral("CREATE TABLE broken (a,, b"));
    EXPECT_FALSE(model.FormatError().isEmpty());

    // The next object that parses is formatted again.
    model.SetCurrentObject(Find(metadata, QStringLiteral("v")));
    EXPECT_TRUE(model.FormatError().isEmpty());
    EXPECT_TRUE(model.DDL().startsWith(QStringLiteral("CREATE VIEW")));
}

// Every "DDL" change told, with the text the model held then.
class TDDLChanges {
public:
    explicit TDDLChanges(TTessalyDDLViewModel &AModel) : FModel(AModel)
    {
        AModel.AddObserver(TPropertyChangedEvent(this, &TDDLChanges::Changed));
    }
    ~TDDLChanges() { FModel.RemoveObserver(TPropertyChangedEvent(this, &TDDLChanges::Changed)); }
    void Changed(QObject *, const QString &AName)
    {
        if (AName == QLatin1String("DDL")) {
            Texts << FModel.DDL();
        }
    }
    QStringList Texts;

private:
    TTessalyDDLViewModel &FModel;
};

// The whole schema of a large database was made at every open, behind the
// tab; it waits now for the tab to come in front or a reader to ask.
TEST_F(TTessalyDDLViewModelTest, MakesTheTextWhenTheTabComesInFrontOrAReaderAsks)
{
    TTessalyDDLViewModel model;
    model.SetMetadataList(FList.get());
    TDDLChanges changes(model);
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("ddl"), QString::fromUtf8(Script));
    FList->SetCurrentObject(nullptr);
    FList->SetCurrentMetadata(metadata);
    EXPECT_EQ(changes.Texts, QStringList());

    model.SetSelected(true);
    EXPECT_EQ(changes.Texts, QStringList{metadata->DDL()});
    // In front, each change is made at once.
    FList->SetCurrentObject(Find(metadata, QStringLiteral("v")));
    ASSERT_EQ(changes.Texts.size(), 2);
    EXPECT_TRUE(changes.Texts.last().startsWith(QStringLiteral("CREATE VIEW")));

    // Behind again: a reader gets the current text, and a view bound to it hears of it.
    model.SetSelected(false);
    FList->SetCurrentObject(Find(metadata, QStringLiteral("order")));
    model.SetShowFormatted(true);
    EXPECT_EQ(changes.Texts.size(), 2);
    EXPECT_TRUE(model.FormatError().isEmpty());
    ASSERT_EQ(changes.Texts.size(), 3);
    EXPECT_FALSE(changes.Texts.last().contains(QStringLiteral("the key")));
    EXPECT_EQ(model.DDL(), changes.Texts.last());
    model.SetSelected(true);
    EXPECT_EQ(changes.Texts.size(), 3);
}

TEST_F(TTessalyDDLViewModelTest, FollowsTheDefinitionAfterASchemaRefresh)
{
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("ddl"), QString::fromUtf8(Script));
    TTessalyDDLViewModel model;
    model.SetMetadataList(FList.get());
    FList->SetCurrentObject(Find(metadata, QStringLiteral("order")));
    ASSERT_FALSE(model.DDL().contains(QStringLiteral("added_column")));

    metadata->Database()->Execute(QStringLiteral("ALTER TABLE \"order\" ADD COLUMN added_column TEXT"));
    metadata->Refresh();
    Pump();
    EXPECT_TRUE(model.DDL().contains(QStringLiteral("added_column")));
    FList->SetCurrentObject(Find(metadata, QStringLiteral("order")));
    EXPECT_EQ(model.DDL(), StoredScript(metadata->Database(), QStringLiteral("order")));
}

} // namespace
