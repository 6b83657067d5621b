// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionOptions.h"

#include "maintenance/ElfExports.h"
#include "maintenance/MaintenanceTestPaths.h"

#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Covers the options for loading an extension: deriving a name from the file name, guessing the
// entry point from the exported functions, the options object that guesses again when its file
// changes, the validation, and the sheet that ties them together. The guess reads the file without
// loading it, so damaged and crashing libraries can be used as input. Small compiled sample
// libraries supply the exports, and are copied under other names to show how far the file name
// matters. The sheet tests queue a script before opening the modal sheet and then check what was
// handed back.
QString CopyAs(const QString &ASource, const QString &ATarget)
{
    // QFile::copy refuses to overwrite, so an existing target is removed first.
    QFile::remove(ATarget);
    EXPECT_TRUE(QFile::copy(ASource, ATarget)) << ATarget.toStdString();
    // Handing back the target lets the copy be made inside a table initialiser.
    return ATarget;
}

// Overwrites an existing file. The folder must already exist, and a failed open ends only this
// helper.
void WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

} // namespace

TEST(ExtensionOptions, DerivesTheNameAsTheLibraryDoes)
{
    // The folder and a leading "lib" in either case are dropped, the rest is cut at the first dot,
    // and only ASCII letters are kept, in lower case. So "my-ext2.1.so" is cut to "my-ext2" and
    // becomes "myext", and "Lib_Geo9" becomes "geo". In "Über-lib" the "lib" is not at the start,
    // so it stays, while the Ü is lost. "lib.so" and ".hidden.so" have nothing left before the dot
    // and give an empty name.
    const struct {
        const char *FileName, *Name;
    } cases[] = {
        {"/x/libuuid.so", "uuid"}, {"/x/libuuid.so.1.2", "uuid"}, {"my-ext2.1.so", "myext"},
        {"/x/LIBfoo.so", "foo"},   {"/x/Lib_Geo9.so", "geo"},     {"/x.y/plain", "plain"},
        {"/x/lib.so", ""},         {"/x/.hidden.so", ""},         {"/x/Über-lib.so", "berlib"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.FileName);
        EXPECT_EQ(ExtensionOptions::DerivedName(QString::fromUtf8(item.FileName)), QString::fromUtf8(item.Name));
    }
}

TEST(ExtensionOptions, GuessesTheEntryPointFromTheNamesTheFileExports)
{
    TempFolder folder;
    const QString sample = MaintenanceTestPaths::SampleExtension();
    QByteArray elf;
    {
        QFile file(sample);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The bytes are kept so that damaged variants can be cut from a real library.
        elf = file.readAll();
    }
    WriteFile(folder.FilePath(QStringLiteral("libtext.so")), "not a library");
    // Begins like a genuine library but ends after 100 bytes, so recognising the start of the file
    // is not enough.
    WriteFile(folder.FilePath(QStringLiteral("libshort.so")), elf.left(100));
    // The section table points past the end of the file.
    QByteArray cut = elf.left(elf.size() / 2);
    WriteFile(folder.FilePath(QStringLiteral("libcut.so")), cut);
    // The copies share one set of exports and differ only in name. "LIBtestext.so" and
    // "test-ext2.1.so" both derive "testext", which matches sqlite3_testext_init. "other.so"
    // derives "other", for which nothing is exported, so the guess is empty. A missing file, a
    // folder, an empty path and the damaged files also give an empty guess instead of an error.
    const struct {
        QString FileName;
        const char *EntryPoint;
    } cases[] = {
        {sample, "sqlite3_testext_init"},
        {CopyAs(sample, folder.FilePath(QStringLiteral("LIBtestext.so"))), "sqlite3_testext_init"},
        {CopyAs(sample, folder.FilePath(QStringLiteral("test-ext2.1.so"))), "sqlite3_testext_init"},
        {CopyAs(sample, folder.FilePath(QStringLiteral("other.so"))), ""},
        // The default entry point wins whatever the file is called.
        {CopyAs(MaintenanceTestPaths::DefaultEntryExtension(), folder.FilePath(QStringLiteral("libother.so"))),
         "sqlite3_extension_init"},
        {folder.FilePath(QStringLiteral("libmissing.so")), ""},
        {folder.Path(), ""},
        {QString(), ""},
        {folder.FilePath(QStringLiteral("libtext.so")), ""},
        {folder.FilePath(QStringLiteral("libshort.so")), ""},
        {folder.FilePath(QStringLiteral("libcut.so")), ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.FileName.toStdString());
        EXPECT_EQ(ExtensionOptions::GuessEntryPoint(item.FileName), QString::fromLatin1(item.EntryPoint));
    }
    const auto exported = ElfExports::ExportedFunctions(sample);
    // Must stop here on failure, since the optional is dereferenced next.
    ASSERT_TRUE(exported.has_value());
    EXPECT_TRUE(exported->contains("sqlite3_testext_init"));
    // Static functions and imported ones are not exports.
    EXPECT_FALSE(exported->contains("half"));
    EXPECT_FALSE(exported->contains("memcmp"));
}

TEST(ExtensionOptions, GuessingNeverLoadsTheLibrary)
{
    // The crashing extension aborts the process that loads it while this is set.
    qputenv("SAMPLE_EXTENSION_ABORT_ON_LOAD", "1");
    // If guessing did load the library, the whole test process would abort here, not just this
    // test.
    const QString guess = ExtensionOptions::GuessEntryPoint(MaintenanceTestPaths::CrashingExtension());
    // The environment belongs to the process, so the variable is cleared before later tests can
    // load that extension.
    qunsetenv("SAMPLE_EXTENSION_ABORT_ON_LOAD");
    EXPECT_EQ(guess, QStringLiteral("sqlite3_crashext_init"));
}

TEST(TExtensionOptionsObject, AChangedFileGuessesAgainAndTheSameFileKeepsATypedEntryPoint)
{
    TempFolder folder;
    TExtensionOptionsObject options;
    struct TLog {
        QStringList Names;
        void Changed(QObject *, const QString &AName) { Names << AName; }
    } log;
    QStringList &changes = log.Names;
    // Kept in a variable because the same observer is needed again to remove it.
    const TPropertyChangedEvent observer(&log, &TLog::Changed);
    options.AddObserver(observer);

    options.SetFileName({MaintenanceTestPaths::SampleExtension()});
    EXPECT_EQ(options.EntryPoint(), QStringLiteral("sqlite3_testext_init"));
    // The file name is reported before the entry point that was guessed from it.
    EXPECT_EQ(changes, (QStringList{QStringLiteral("FileName"), QStringLiteral("EntryPoint")}));

    changes.clear();
    options.SetEntryPoint(QStringLiteral("my_init"));
    // Setting the same file again neither guesses nor notifies. Auto is already false, so the next
    // call is silent too, which leaves the typed entry point as the only recorded change.
    options.SetFileName({MaintenanceTestPaths::SampleExtension()});
    options.SetAuto(false);
    EXPECT_EQ(options.EntryPoint(), QStringLiteral("my_init"));
    EXPECT_EQ(changes, QStringList{QStringLiteral("EntryPoint")});

    // A different file discards the typed entry point, even though this one does not exist and the
    // new guess is empty.
    options.SetFileName({folder.FilePath(QStringLiteral("typed-in.so"))});
    EXPECT_TRUE(options.EntryPoint().isEmpty());
    // The log is declared after the options and so is destroyed first; without this call the
    // options would briefly hold an observer to a dead object.
    options.RemoveObserver(observer);
}

TEST(TExtensionOptionsContext, AsksForTheFileFirstThenTheEntryPoint)
{
    TExtensionOptionsContext context;
    // At most one error is reported, and the file name comes first. The last case passes with a
    // path that does not exist, so validation asks only that both fields are filled in.
    const struct {
        const char *FileName, *EntryPoint, *Error;
    } cases[] = {
        {"", "", "File name is required"},
        {"", "x_init", "File name is required"},
        {"/nowhere/libx.so", "", "Entry point is required"},
        {"/nowhere/libx.so", "x_init", ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(std::string(item.FileName) + "|" + item.EntryPoint);
        TExtensionOptionsObject options;
        options.SetFileName({QString::fromUtf8(item.FileName)});
        // Set after the file name, because changing the file overwrites the entry point with a
        // guess.
        options.SetEntryPoint(QString::fromUtf8(item.EntryPoint));
        // Validate has to replace the list: in the last case the old text must be gone although
        // there is no new error.
        QStringList errors{QStringLiteral("stale")};
        context.Validate(&options, errors);
        EXPECT_EQ(errors.join(u'\n'), QString::fromUtf8(item.Error));
    }
}

// Prepares the object editor and registers the view models before a test opens the sheet.
class TExtensionOptionsDialogTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        ExtensionOptions::RegisterViewModels();
    }
};

TEST_F(TExtensionOptionsDialogTest, TheSheetGuessesAsTheFileChangesAndHandsBackTheChoice)
{
    TExtensionOptionsViewModel model;
    EXPECT_EQ(model.Title(), QStringLiteral("Select extension options"));
    EXPECT_FALSE(model.ShowApplyButton());
    QStringList labels;
    // Collects the labels in property order, so moving a property fails the comparison as well as
    // renaming one.
    for (int i = 0; i < model.Properties().Count(); ++i) {
        labels << model.Properties().Items(i)->Label();
    }
    EXPECT_EQ(labels, (QStringList{"File Name", "Entry Point", "Auto", "Load whenever this database is opened"}));
    const auto *file = qobject_cast<TFileNameProperty *>(model.GetPropertyByName(QStringLiteral("FileName")));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Options() & OpenDialogs::ofFileMustExist);
    EXPECT_FALSE(file->IsSaveDialog());

    TempFolder folder;
    const QString missing = folder.FilePath(QStringLiteral("libmissing.so"));
    // OkWhenMissing starts as true, so the check for a disabled button fails if the step never
    // runs.
    struct {
        QString Guessed, WhenMissing, Caption;
        bool OkWhenMissing = true;
    } seen;
    TModalScript script;
    script.Then([&](QWidget &ASheet) {
        seen.Caption = ASheet.windowTitle();
        auto *fileEdit = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edFileName"));
        auto *entryEdit = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edEntryPoint"));
        auto *ok = ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"));
        ASSERT_NE(fileEdit, nullptr);
        ASSERT_NE(entryEdit, nullptr);
        ASSERT_NE(ok, nullptr);
        // The options arrive with a file but no entry point, so the sheet already shows a guess
        // when it opens.
        seen.Guessed = entryEdit->Text();
        fileEdit->SetText(missing);
        // Pending events are processed so that the new text reaches the other edit and the OK
        // button before they are read.
        QCoreApplication::processEvents();
        seen.WhenMissing = entryEdit->Text();
        // The missing file gives an empty guess, and without an entry point the sheet must not be
        // accepted.
        seen.OkWhenMissing = ok->isEnabled();
        Screenshots::Save(ASheet, QStringLiteral("extension_options_missing_file"));
        // Choosing a readable library fills in the entry point again, which makes OK usable for
        // the click below.
        fileEdit->SetText(MaintenanceTestPaths::DefaultEntryExtension());
        QCoreApplication::processEvents();
        ASheet.findChild<TKorrinToggleSwitch *>(QStringLiteral("tglAuto"))->SetChecked(true);
        QCoreApplication::processEvents();
        ok->click();
    });
    TExtensionOptions options;
    options.FileName = MaintenanceTestPaths::SampleExtension();
    TExtensionOptionsDialogService service;
    // The options are both input and result: on OK the caller's struct receives the edited values.
    ASSERT_TRUE(service.EditExtensionOptions(options));
    EXPECT_EQ(seen.Caption, QStringLiteral("Select extension options"));
    EXPECT_EQ(seen.Guessed, QStringLiteral("sqlite3_testext_init"));
    EXPECT_EQ(seen.WhenMissing, QString());
    EXPECT_FALSE(seen.OkWhenMissing);
    EXPECT_EQ(options.FileName, MaintenanceTestPaths::DefaultEntryExtension());
    EXPECT_EQ(options.EntryPoint, QStringLiteral("sqlite3_extension_init"));
    EXPECT_TRUE(options.Auto);
    // The script never touches this switch, so it must come back unchanged.
    EXPECT_FALSE(options.LoadWithDatabase);

    // A preset entry point (from the catalogue) stays; Cancel hands nothing back.
    QString shown;
    // The first step has been used up, so this one serves the next sheet that opens.
    script.Then([&shown](QWidget &ASheet) {
        shown = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edEntryPoint"))->Text();
        ASheet.findChild<TKorrinButton *>(QStringLiteral("btnCancel"))->click();
    });
    TExtensionOptions preset;
    preset.FileName = MaintenanceTestPaths::SampleExtension();
    preset.EntryPoint = QStringLiteral("custom_init");
    // The struct keeps its entry point both on opening, where no guess replaces a preset value,
    // and after Cancel.
    EXPECT_FALSE(service.EditExtensionOptions(preset));
    EXPECT_EQ(shown, QStringLiteral("custom_init"));
    EXPECT_EQ(preset.EntryPoint, QStringLiteral("custom_init"));
}
