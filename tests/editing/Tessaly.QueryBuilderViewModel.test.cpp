// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.QueryBuilderViewModel.h"

#include "ui/dialogs/ScriptedDialogs.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

namespace {

// In-memory store of layouts by alias. Layouts is public so that tests can read what the model
// wrote without going through the model. GetLayout on an alias never stored gives a null QString,
// since QHash::value falls back to a default-constructed value.
class TMapLayoutCache : public ILayoutCache {
public:
    QString GetLayout(const QString &AAlias) const override { return Layouts.value(AAlias); }
    void SetLayout(const QString &AAlias, const QString &AValue) override { Layouts[AAlias] = AValue; }
    QHash<QString, QString> Layouts;
};

// Hands out the fixture's own cache through a non-owning reference, so the model and the test look
// at the same map. The cache must outlive this factory's use.
class TMapLayoutCacheFactory : public TServiceFactory {
public:
    explicit TMapLayoutCacheFactory(TMapLayoutCache *ACache) : FCache(ACache) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<TMapLayoutCache>(FCache); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMapLayoutCache, ILayoutCache>(QStringLiteral("TMapLayoutCache"));
    }

private:
    TMapLayoutCache *FCache;
};

// Wires one model to two metadata objects whose databases differ in alias, "a" and "b", because
// the alias is the key under which a layout is kept.
class TQueryBuilderViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterServiceFactory(std::make_unique<TMapLayoutCacheFactory>(&FCache));
        FDialogs.Register();
        FDatabaseA.SetAliasName(QStringLiteral("a"));
        FDatabaseB.SetAliasName(QStringLiteral("b"));
        FMetadataA.SetDatabase(&FDatabaseA);
        FMetadataB.SetDatabase(&FDatabaseB);
        // The observer and the metadata event write into one list, so a test can check their order
        // relative to each other as well as their number.
        FModel.AddObserver(TPropertyChangedEvent(&FRecorder, &TRecorder::Changed));
        FModel.SetOnMetadataChange(TKorrinNotifyEvent(&FRecorder, &TRecorder::MetadataChanged));
    }
    // Runs before the fixture's members are destroyed, so no registered factory is left holding a
    // pointer to FCache.
    void TearDown() override { ClearServiceFactories(); }

    class TRecorder : public QObject {
    public:
        void Changed(QObject *, const QString &AName) { Names << AName; }
        void MetadataChanged(QObject *) { Names << QStringLiteral("OnMetadataChange"); }
        QStringList Names;
    };

    TMapLayoutCache FCache;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabaseA;
    TDLSQLiteDatabase FDatabaseB;
    TDLSQLiteMetadata FMetadataA;
    TDLSQLiteMetadata FMetadataB;
    TRecorder FRecorder;
    // Declared after the metadata and the recorder it points to, hence destroyed before them.
    TTessalyQueryBuilderViewModel FModel;
    TempFolder FFolder;
};

TEST_F(TQueryBuilderViewModelTest, KeepsEachDatabasesLayoutAcrossSwitches)
{
    EXPECT_EQ(FModel.Title(), QStringLiteral("SQL builder"));
    FModel.SetCurrentMetadata(&FMetadataA);
    FModel.SetLayout(QStringLiteral("<QueryLayout/>"));
    EXPECT_EQ(FCache.Layouts.value(QStringLiteral("a")), QStringLiteral("<QueryLayout/>"));
    // Forgets the names from the first switch and the edit, so whatever is recorded next comes
    // from the repeated call alone.
    FRecorder.Names.clear();
    FModel.SetCurrentMetadata(&FMetadataA);
    EXPECT_TRUE(FRecorder.Names.isEmpty()) << "the same database again reloads nothing";

    FModel.SetCurrentMetadata(&FMetadataB);
    // Alias "b" has no entry yet, so the layout becomes empty. Layout is announced before
    // CurrentMetadata, and the event comes last, when the new layout is already in place.
    EXPECT_EQ(FModel.Layout(), QString());
    EXPECT_EQ(FRecorder.Names, QStringList({QStringLiteral("Layout"), QStringLiteral("CurrentMetadata"),
                                            QStringLiteral("OnMetadataChange")}));
    FModel.SetCurrentMetadata(&FMetadataA);
    EXPECT_EQ(FModel.Layout(), QStringLiteral("<QueryLayout/>"));
    FModel.SetSaved(true);
    // Without metadata there is no alias to store under: the layout and the saved flag are reset,
    // but the entry of "a" must survive, so the emptied layout may not be written to the database
    // just left.
    FModel.SetCurrentMetadata(nullptr);
    EXPECT_EQ(FModel.Layout(), QString());
    EXPECT_FALSE(FModel.Saved());
    EXPECT_EQ(FCache.Layouts.value(QStringLiteral("a")), QStringLiteral("<QueryLayout/>"));

    FRecorder.Names.clear();
    FModel.SetSQL(QStringLiteral("SELECT 1"));
    // The same text again must not notify: two calls, one "GeneratedSQL".
    FModel.SetSQL(QStringLiteral("SELECT 1"));
    EXPECT_EQ(FRecorder.Names, QStringList({QStringLiteral("GeneratedSQL")}));
}

TEST_F(TQueryBuilderViewModelTest, SavesAndLoadsLayoutFiles)
{
    FModel.SetCurrentMetadata(&FMetadataA);
    // Save with an empty name asks for a file, so the answer has to be scripted before the call.
    FDialogs.Cancel(TScriptedDialogs::TKind::dkFile);
    EXPECT_FALSE(FModel.Save(QString())) << "a layout never saved stays unsaved";

    // The Ä takes two bytes in UTF-8 but one in an 8-bit encoding, so the byte comparison below
    // notices a wrong encoding.
    const QString layout = QStringLiteral("<QueryLayout><Source table=\"Äpfel\"/></QueryLayout>");
    FModel.SetLayout(layout);
    // Neither "new" nor "folder" exists yet; Save has to create both.
    const QString fileName = FFolder.FilePath(QStringLiteral("new/folder/layout.xml"));
    FDialogs.AnswerFile(fileName);
    EXPECT_TRUE(FModel.Save(QString()));
    EXPECT_TRUE(FModel.Saved());
    // Asserted, because last() on an empty list is undefined.
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    EXPECT_TRUE(FDialogs.Questions().last().IsSaveDialog);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Three bytes of UTF-8 byte order mark come first, then the text.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") + layout.toUtf8());
    file.close();

    FModel.SetLayout(QString());
    EXPECT_FALSE(FModel.Saved());
    EXPECT_TRUE(FModel.Save(FFolder.FilePath(QStringLiteral("empty.xml"))));
    // An empty layout gives a file of 0 bytes, without even the byte order mark.
    EXPECT_EQ(QFileInfo(FFolder.FilePath(QStringLiteral("empty.xml"))).size(), 0);

    FDialogs.AnswerFile(fileName);
    FModel.Load(QString());
    EXPECT_EQ(FModel.Layout(), layout);
    EXPECT_TRUE(FModel.Saved());
    // Loading also goes through to the cache, so the layout read from the file is the one kept for
    // "a".
    EXPECT_EQ(FCache.Layouts.value(QStringLiteral("a")), layout);
    FModel.SetLayout(layout + u' ');
    EXPECT_FALSE(FModel.Saved()) << "an edit after loading is unsaved again";

    // A file in another encoding reads as the text it holds.
    const QString utf16 = FFolder.FilePath(QStringLiteral("utf16.xml"));
    QFile wide(utf16);
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    // FF FE marks UTF-16 with the low byte first. The text follows as QString's own storage, two
    // bytes per code unit in the machine's byte order, which agrees with that mark on a
    // little-endian machine.
    wide.write(QByteArray("\xFF\xFE") +
               QByteArray(reinterpret_cast<const char *>(layout.utf16()), qsizetype(layout.size()) * 2));
    wide.close();
    FModel.Load(utf16);
    EXPECT_EQ(FModel.Layout(), layout);

    FDialogs.Cancel(TScriptedDialogs::TKind::dkFile);
    FModel.Load(QString());
    EXPECT_EQ(FModel.Layout(), layout) << "a cancelled dialog changes nothing";
}

TEST_F(TQueryBuilderViewModelTest, RefusesAFolderItCannotCreate)
{
    // A regular file stands where a parent folder is needed, so creating "blocker/sub" fails
    // whatever rights the user has.
    const QString blocker = FFolder.WriteFile(QStringLiteral("blocker"), "a file");
    FModel.SetLayout(QStringLiteral("<QueryLayout/>"));
    try {
        FModel.Save(blocker + QStringLiteral("/sub/layout.xml"));
        // FAIL returns from the test, so it is reached only when Save came back without throwing.
        FAIL() << "no error";
    } catch (const ECustomException &AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Failed to create folder: ") + blocker + QStringLiteral("/sub"));
    }
    EXPECT_FALSE(FModel.Saved());
}

} // namespace
