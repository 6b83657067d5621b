// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/ExtensionIntrospection.h"

#include "maintenance/MaintenanceTestPaths.h"
#include "maintenance/Tessaly.SQLite3.Extension.Classes.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Flattens what was recorded into one line per registration, functions first, then collations,
// then modules, each in its list's own order. One comparison of string lists then covers names,
// argument counts, routines and encodings, and an info without registrations gives an empty list.
QStringList Lines(const TSQLiteExtensionInfo &AInfo)
{
    QStringList lines;
    for (const TSQLiteFunction *function : *AInfo.Functions()) {
        lines << QStringLiteral("function %1/%2 %3 %4")
                     .arg(function->Name())
                     .arg(function->Args())
                     .arg(function->InstallFunction(), function->Encoding());
    }
    for (const TSQLiteCollation *collation : *AInfo.Collations()) {
        lines << QStringLiteral("collation %1 %2 %3")
                     .arg(collation->Name(), collation->InstallFunction(), collation->Encoding());
    }
    for (const TSQLiteModule *module : *AInfo.Modules()) {
        lines << QStringLiteral("module %1 %2").arg(module->Name(), module->InstallFunction());
    }
    return lines;
}

} // namespace

// Flags may be added to the encoding number: 0x801 is 0x800 plus 1 and must still read UTF-8,
// while 0x800 alone leaves no encoding and gives an empty text, as do unknown numbers such as 6.
TEST(ExtensionClasses, NamesTheEncodingWithTheFlagBitsMaskedOff)
{
    const struct {
        int TextRep;
        const char *Text;
    } cases[] = {{1, "UTF-8"},          {2, "UTF16-LE"}, {3, "UTF16-BE"}, {4, "UTF-16"}, {5, "ANY"}, {0x801, "UTF-8"},
                 {0x80002, "UTF16-LE"}, {0, ""},         {6, ""},         {8, ""},       {0x800, ""}};
    for (const auto &item : cases) {
        SCOPED_TRACE(item.TextRep);
        EXPECT_EQ(ExtensionClasses::EncodingText(item.TextRep), QString::fromLatin1(item.Text));
    }
}

// Runs each test once per SQLite library given as parameter. The cache is emptied before each one,
// since the tests describe the same sample files and an earlier result could otherwise stand in
// for a real run.
class TExtensionIntrospectionTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        ExtensionIntrospection::ClearCache();
    }
    QString LibraryPath() const { return QString::fromUtf8(GetParam().Path); }
};

TEST_P(TExtensionIntrospectionTest, RecordsEveryRegistrationWithItsRoutineAndEncoding)
{
    TSQLiteExtensionInfo info(MaintenanceTestPaths::SampleExtension(), QStringLiteral("sqlite3_testext_init"), false,
                              false);
    ExtensionIntrospection::UpdateExtensionInfo(info, LibraryPath());
    EXPECT_EQ(info.DescribeError(), QString());
    // The comparison depends on order. The two forms of half differ in argument count and in the
    // routine that registered them, so both must be kept apart.
    EXPECT_EQ(Lines(info), (QStringList{
                               "function half/1 sqlite3_create_function UTF-8",
                               "function half/2 sqlite3_create_function_v2 UTF-8",
                               "function twice16/1 sqlite3_create_function16 UTF16-LE",
                               "function Twice/1 sqlite3_create_window_function UTF-8",
                               "collation backwards sqlite3_create_collation UTF-8",
                               "module series_of_one sqlite3_create_module",
                           }));

    // No entry point given: the library's default one.
    TSQLiteExtensionInfo byDefault(MaintenanceTestPaths::DefaultEntryExtension(), QString(), true, false);
    ExtensionIntrospection::UpdateExtensionInfo(byDefault, LibraryPath());
    // Only the registrations are compared, as the two infos differ in file, entry point and flags.
    EXPECT_EQ(Lines(byDefault), Lines(info));
}

TEST_P(TExtensionIntrospectionTest, AFailureOrCrashIsToldAndLeavesThisProcessAlone)
{
    TempFolder folder;
    // Error is only the beginning of the expected message, because the last one goes on with text
    // that varies, such as the path in the temporary folder.
    const struct {
        QString FileName, EntryPoint;
        const char *Error;
    } cases[] = {
        {MaintenanceTestPaths::CrashingExtension(), QStringLiteral("sqlite3_crashext_init"),
         "The extension crashed while it registered its functions."},
        {MaintenanceTestPaths::SampleExtension(), QStringLiteral("sqlite3_other_init"),
         "The extension has no entry point sqlite3_other_init."},
        {folder.FilePath(QStringLiteral("libnone.so")), QStringLiteral("x_init"), "The extension file "},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.FileName.toStdString());
        TSQLiteExtensionInfo info(item.FileName, item.EntryPoint, false, true);
        ExtensionIntrospection::UpdateExtensionInfo(info, LibraryPath());
        EXPECT_TRUE(info.DescribeError().startsWith(QString::fromLatin1(item.Error)))
            << info.DescribeError().toStdString();
        // A failed extension must not leave a partial list behind, even if it registered something
        // before it crashed.
        EXPECT_EQ(Lines(info), QStringList());
    }
}

TEST_P(TExtensionIntrospectionTest, AnUnchangedFileIsDescribedFromTheCache)
{
    TempFolder folder;
    const QString copy = folder.FilePath(QStringLiteral("libtestext.so"));
    // The test changes the file's time later, so it works on a copy and leaves the shared sample
    // untouched.
    ASSERT_TRUE(QFile::copy(MaintenanceTestPaths::SampleExtension(), copy));
    TSQLiteExtensionInfo info(copy, QStringLiteral("sqlite3_testext_init"), false, false);
    // Runs are counted as a difference from here, so those of earlier tests do not matter:
    // starting from 7, the two updates below must end at 8 and the one after the change at 9.
    const int before = ExtensionIntrospection::HelperRuns();
    ExtensionIntrospection::UpdateExtensionInfo(info, LibraryPath());
    ExtensionIntrospection::UpdateExtensionInfo(info, LibraryPath());
    EXPECT_EQ(ExtensionIntrospection::HelperRuns(), before + 1);
    // Still 4 and not 8: a repeated update replaces the recorded functions instead of adding to
    // them.
    EXPECT_EQ(info.Functions()->Count(), 4);

    // A file changed in place is described again.
    QFile file(copy);
    // QFile can set a file time only while the file is open.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The contents stay the same and the time moves an hour back, so a changed time is enough,
    // even when it is older.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    ExtensionIntrospection::UpdateExtensionInfo(info, LibraryPath());
    EXPECT_EQ(ExtensionIntrospection::HelperRuns(), before + 2);
    EXPECT_EQ(info.Functions()->Count(), 4);
}

// Parameterised tests run only once they are instantiated with values; without this line none of
// the TEST_P bodies above would run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TExtensionIntrospectionTest);
