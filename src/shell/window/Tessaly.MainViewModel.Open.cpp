// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, attaching, closing and remembering databases: the file commands,
// the encryption-key prompt, the fallback when automatic extensions stop a
// database from opening, the command line, dropped and recent files, and what
// the program reopens at start.
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/desktop/Tessaly.FileAssociations.h"
#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"
#include "shell/about/Tessaly.SplashScreen.h"
#include "shell/tools/Tessaly.Tools.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.ExtensionsExt.h"
#include "sqlite/Korrin.SQLite3.Types.h"
#include "sqlite/SQLiteFileNames.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Tessaly.Folders.h"
#include "system/UnhandledErrors.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringDecoder>

#include <utility>

namespace {

using SQLiteStatementFacts::KeyLiteralToBytes;

const QString MemoryName = QStringLiteral(":memory:");

// Without a dialog service the text is dropped and no exception follows, so a missing dialog
// cannot stop the work the warning is about.
void Warn(const QString &AText)
{
    if (auto dialog = TryGetService<IOptionDialog>()) {
        dialog->GetOption(Localize(QStringLiteral("Warning")), AText, {Localize(QStringLiteral("OK"))}, 0, 0);
    }
}

QString BaseNameOf(const QString &AFileName)
{
    return QFileInfo(AFileName).completeBaseName();
}

// The automatic extensions of the process-wide driver, or nil when it keeps none.
TSQLite3DriverHackExtensions *ExtensionDriver()
{
    return dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3DriverList().SQLite3Driver());
}

// The demo database: beside the program when portable, else in the data folders.
QString DemoDatabasePath()
{
    // Tries the program's common data folder first. A portable copy stops there; otherwise the
    // search goes on to Qt's application and generic data locations. An empty result means the
    // file was found in none of them.
    const QString relative = QStringLiteral("Data/dbdemos.db3");
    const QString common = GetAppCommonDataPath() + relative;
    if (QFileInfo::exists(common)) {
        return common;
    }
    if (PortableMode::IsPortableMode()) {
        return {};
    }
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::GenericDataLocation}) {
        const QString found = QStandardPaths::locate(location, TessalyAppDirName() + relative);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

// What a file's first bytes say it is, before the library is asked.
enum class TFileLook { flSQLite, flText, flOther };

TFileLook LookOf(const QString &AFileName)
{
    // Judges by at most the first 4096 bytes. A file that cannot be opened, or an empty one,
    // yields no bytes and comes out as flOther.
    QFile file(AFileName);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    // The explicit length 16 takes in the zero byte that ends the literal; the SQLite header has
    // it too, after 15 characters of text.
    if (head.startsWith(QByteArray("SQLite format 3", 16))) {
        return TFileLook::flSQLite;
    }
    // Text has no zero byte and decodes as UTF-8 (a character cut at the end of the bytes read aside).
    if (!head.isEmpty() && !head.contains('\0')) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder call returns a lazy object, and the decoding happens as it is turned into
        // the QString. Without this otherwise unused variable, hasError would have nothing to
        // report.
        const QString text = decoder(head.left(head.size() - 3));
        if (!decoder.hasError()) {
            return TFileLook::flText;
        }
    }
    return TFileLook::flOther;
}

int ErrorCodeOf(const std::exception &AError)
{
    const auto *error = dynamic_cast<const ESQLiteException *>(&AError);
    return error ? error->GetParam(QStringLiteral("ErrorCode")).toInt() : 0;
}

QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// A file the library in use cannot read may be encrypted: say so plainly.
void ExplainWithoutEncryption(ESQLiteException &AError)
{
    // Changes the caught exception itself, so callers must catch it by non-const reference and
    // rethrow it with a bare throw for the new text to arrive.
    AError.SetMessage(AError.Message() + QStringLiteral("\r\n\r\nThe SQLite library in use cannot open encrypted "
                                                        "databases; if this file is encrypted, choose a library "
                                                        "that supports encryption in the options."));
}

} // namespace

bool TTessalyMainViewModel::IsNotADatabase(const std::exception &AError)
{
    // 26 is SQLITE_NOTADB, which SQLite libraries with encryption also report when the key is
    // missing or wrong. The ok flag keeps a missing or non-numeric parameter from being taken for
    // a code.
    const auto *error = dynamic_cast<const ESQLiteException *>(&AError);
    if (!error) {
        return false;
    }
    bool ok = false;
    const int code = error->GetParam(QStringLiteral("ErrorCode")).toInt(&ok);
    return ok && code == 26;
}

void TTessalyMainViewModel::OpenOrOfferRecovery(const QString &AFileName, const std::function<void()> &AOpen)
{
    // Runs AOpen and passes its failures on, except for a damaged file for which recovery was
    // offered: then the method returns normally although AOpen did not succeed. Callers have to
    // cope with that outcome.
    try {
        AOpen();
    } catch (const std::exception &error) {
        // A damaged file (a malformed schema, a header SQLite reads as none)
        // is told as such, with the command that reads what is left of it.
        const int code = ErrorCodeOf(error) & 0xFF;
        // The mask above keeps the primary code: 267, a corrupt virtual table, gives 267 & 255 =
        // 11, which is SQLITE_CORRUPT. Code 26 counts as damage unless the start of the file reads
        // as text, since a text file has no pages to recover.
        const bool damaged = code == 11 || (code == 26 && LookOf(AFileName) != TFileLook::flText);
        if (!damaged || !OfferRecovery(AFileName, MessageOf(error))) {
            throw;
        }
    }
}

// Returns true once the question was put, whichever button was pressed, so that the caller does
// not report the same error again. False means that recovery cannot be offered and the error must
// go on.
bool TTessalyMainViewModel::OfferRecovery(const QString &AFileName, const QString &AWhy)
{
    TSQLite3Driver *driver = SQLite3DriverList().SQLite3Driver();
    auto dialog = TryGetService<IOptionDialog>();
    if (!dialog || !driver || !driver->sqlite3drv_supports_recover() || !TryGetService<IDatabaseFileTools>()) {
        return false;
    }
    HideSplash(QStringLiteral("recovery offer"));
    const int answer = dialog->GetOption(
        Localize(QStringLiteral("Damaged database")),
        AWhy + QStringLiteral("\r\n\r\n") +
            Localize(QStringLiteral("Recover reads the file page by page and brings back what it can, into a new file "
                                    "or in its place. Recover it now?")),
        {Localize(QStringLiteral("Recover")), Localize(QStringLiteral("Cancel"))}, 0, 1);
    if (answer == 0) {
        RescueFile(AFileName, true);
    }
    return true;
}

// Looks AName up and binds its handler to this object. Commands that begin by choosing a file get
// an empty event while there is no file dialog service; the others, such as FileNewMemory and
// FileDetach, do not depend on it.
TKorrinNotifyEvent TTessalyMainViewModel::OpenCommandFor(const QString &AName)
{
    using THandler = void (TTessalyMainViewModel::*)(QObject *);
    static const struct {
        const char *Name;
        THandler Handler;
        bool NeedsFileDialog;
    } handlers[] = {
        {"acFileNew", &TTessalyMainViewModel::FileNew, true},
        {"acFileNewMemory", &TTessalyMainViewModel::FileNewMemory, false},
        {"acFileOpen", &TTessalyMainViewModel::FileOpen, true},
        {"acFileOpenDemo", &TTessalyMainViewModel::FileOpenDemo, false},
        {"acFileClose", &TTessalyMainViewModel::FileClose, false},
        {"acFileCloseAll", &TTessalyMainViewModel::FileCloseAll, false},
        {"acFileRenameAlias", &TTessalyMainViewModel::FileRenameAlias, false},
        {"acFileAttach", &TTessalyMainViewModel::FileAttach, true},
        {"acFileDetach", &TTessalyMainViewModel::FileDetach, false},
    };
    for (const auto &entry : handlers) {
        if (AName == QLatin1String(entry.Name)) {
            if (entry.NeedsFileDialog && !TryGetService<IOpenDialog>()) {
                return {};
            }
            return TKorrinNotifyEvent(this, entry.Handler);
        }
    }
    return {};
}

// --- Opening -------------------------------------------------------------------

QStringList TTessalyMainViewModel::AliasesInUse() const
{
    QStringList aliases;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        aliases.append(FMetadataList->Items(i)->AliasName());
    }
    return aliases;
}

// Proposes an alias made from the file name, or "memory" for an in-memory database, and lets the
// user change it unless the settings say to take the default. False means that no alias was
// chosen, and callers stop there.
bool TTessalyMainViewModel::ChooseAlias(const QString &AFileName, QString &AAlias, const QStringList &AAliasesInUse)
{
    const QString base = SQLiteFileNames::IsMemoryName(AFileName) ? QStringLiteral("memory") : BaseNameOf(AFileName);
    const auto inUse = [&AAliasesInUse](const QString &AAliasName) {
        return std::any_of(AAliasesInUse.begin(), AAliasesInUse.end(),
                           [&AAliasName](const QString &AUsed) { return SameIdentifier(AUsed, AAliasName); });
    };
    // Each number is added to base, not to the last attempt: with "sales" and "sales(1)" in use,
    // the loop tries "sales(1)" and settles on "sales(2)". SameIdentifier decides what counts as
    // taken, not a plain comparison of strings.
    QString alias = base;
    for (int n = 1; inUse(alias); ++n) {
        alias = QStringLiteral("%1(%2)").arg(base).arg(n);
    }
    if (FSettings->UseDefaultAlias()) {
        AAlias = alias;
        return true;
    }
    HideSplash(QStringLiteral("alias dialog"));
    return PickAlias::Pick(AAliasesInUse, alias, AAlias);
}

TDLSQLiteMetadata *TTessalyMainViewModel::OpenDatabaseWithExtensionFallback(const QString &AFileName,
                                                                            const QString &AAlias,
                                                                            QStringList *ANoExtensions,
                                                                            QStringList *AFailedExtensions,
                                                                            const QByteArray &AKey, bool AReadOnly)
{
    // Opens the file the normal way first. If that fails while automatic extensions are
    // registered, it tries once more with none, registers them again and notes in ANoExtensions,
    // which may be null, what the database was opened without.
    TSQLite3DriverHackExtensions *driver = ExtensionDriver();
    if (!driver || driver->AutoExtensions().Count() == 0) {
        return FMetadataList->OpenDatabase(AFileName, AAlias, AReadOnly, AKey, AFailedExtensions);
    }
    // The list may already hold entries from databases opened earlier. With 2 before and 3 added
    // by the failed attempt, the loop below trims 5 back to 2, so only the second attempt's
    // entries join them.
    const qsizetype failedBefore = AFailedExtensions ? AFailedExtensions->size() : 0;
    try {
        return FMetadataList->OpenDatabase(AFileName, AAlias, AReadOnly, AKey, AFailedExtensions);
    } catch (const std::exception &) {
        // If the list has the file anyway, opening it again without extensions is no answer, and
        // the error goes on.
        if (FMetadataList->GetMetadata(AFileName)) {
            throw;
        }
        // Kept so that, when the second attempt fails too, the caller hears the original failure
        // and not the one from the attempt without extensions.
        std::exception_ptr firstFailure = std::current_exception();
        if (AFailedExtensions) {
            while (AFailedExtensions->size() > failedBefore) {
                AFailedExtensions->removeLast();
            }
        }
        // Copied before the reset, so that registerAgain has the file names and entry points
        // whatever the reset does to the driver's own list.
        TExtensionList extensions;
        extensions.Assign(driver->AutoExtensions());
        // Each extension has its own try: one that the driver refuses is logged, and the rest
        // still follow.
        const auto registerAgain = [driver, &extensions] {
            for (int i = 0; i < extensions.Count(); ++i) {
                try {
                    driver->sqlite3drv_auto_load_extension(extensions.Items(i)->FileName(),
                                                           extensions.Items(i)->EntryPoint());
                } catch (const ECustomException &e) {
                    WriteDiagnosticsLine(QStringLiteral("Automatic extension: ") + e.Message());
                }
            }
        };
        // The driver is shared by the whole process, so the emptied state must not outlast this
        // attempt: registerAgain runs on success and on failure alike.
        driver->sqlite3drv_reset_auto_extension();
        TDLSQLiteMetadata *metadata = nullptr;
        try {
            metadata = FMetadataList->OpenDatabase(AFileName, AAlias, AReadOnly, AKey, AFailedExtensions);
        } catch (...) {
            registerAgain();
            std::rethrow_exception(firstFailure);
        }
        registerAgain();
        if (ANoExtensions) {
            // Alias "sales" and an extension file /ext/fuzzy.so give "sales  ->  fuzzy.so". The
            // contains test lists a library once even if it is registered under two entry points.
            const QString name = AAlias.isEmpty() ? BaseNameOf(AFileName) : AAlias;
            for (int i = 0; i < extensions.Count(); ++i) {
                const QString line =
                    name + QStringLiteral("  ->  ") + QFileInfo(extensions.Items(i)->FileName()).fileName();
                if (!ANoExtensions->contains(line)) {
                    ANoExtensions->append(line);
                }
            }
        }
        return metadata;
    }
}

void TTessalyMainViewModel::ShowOpenWarnings(const QStringList &ANoExtensions, const QStringList &AFailedExtensions)
{
    if (!AFailedExtensions.isEmpty()) {
        Warn(Localize(QStringLiteral("These extensions could not be loaded with the database:\r\n\r\n%1"))
                 .arg(AFailedExtensions.join(QStringLiteral("\r\n"))));
    }
    if (!ANoExtensions.isEmpty()) {
        Warn(Localize(
                 QStringLiteral("Databases opened without the extensions that could not initialise on them:\r\n\r\n%1"))
                 .arg(ANoExtensions.join(QStringLiteral("\r\n"))));
    }
}

// False means that there is no password dialog or that it was cancelled; AKey then keeps its
// value. The entered text goes through the same conversion as the default key in the settings, so
// both follow one notation.
bool TTessalyMainViewModel::AskForKey(const QString &AFileName, QByteArray &AKey)
{
    HideSplash(QStringLiteral("key prompt"));
    auto dialog = TryGetService<IPasswordInputDialog>();
    if (!dialog) {
        return false;
    }
    QString entered;
    if (!dialog->PasswordInput(Localize(QStringLiteral("File is encrypted or not a database")) + QStringLiteral(": ") +
                                   QFileInfo(AFileName).fileName(),
                               Localize(QStringLiteral("Enter Encryption Key")), QString(), false, entered)) {
        return false;
    }
    AKey = KeyLiteralToBytes(entered);
    return true;
}

// Opens the file, asking for keys until one fits. Returns null when the user cancels the alias or
// the key dialog. Thrown on are errors other than "not a database", any error under a library
// without encryption, and the one made for a text file.
TDLSQLiteMetadata *TTessalyMainViewModel::OpenWithKeyPrompt(const QString &AFileName, const QString &AAlias,
                                                            bool AReadOnly, TKeyStart AStart)
{
    QString alias = AAlias;
    // Chosen before the loop, so that a wrong key does not bring the alias dialog back. An
    // in-memory or already open database keeps the alias the caller passed.
    if (alias.isEmpty() && !SQLiteFileNames::IsMemoryName(AFileName) && !FMetadataList->GetMetadata(AFileName) &&
        !ChooseAlias(AFileName, alias, AliasesInUse())) {
        return nullptr;
    }
    const QByteArray defaultKey = KeyLiteralToBytes(FSettings->DefaultEncryptionKey());
    QByteArray key;
    // Sets the order of keys. NoKey: no key, the default key, then each typed key with the default
    // tried again after it. DefaultKey: the default key, then each typed key; FileOpen uses this
    // after its own attempt without a key.
    bool tryDefault = AStart == TKeyStart::NoKey;
    if (AStart == TKeyStart::DefaultKey) {
        key = defaultKey;
    }
    for (;;) {
        try {
            return OpenDatabaseFile(AFileName, alias, key, AReadOnly);
        } catch (const std::exception &first) {
            if (!tryDefault) {
                if (!FSupportsEncryption || !IsNotADatabase(first)) {
                    throw;
                }
            } else {
                try {
                    return OpenDatabaseFile(AFileName, alias, defaultKey, AReadOnly);
                } catch (const std::exception &second) {
                    if (!FSupportsEncryption || !IsNotADatabase(second)) {
                        throw;
                    }
                }
            }
            // A text file is no encrypted database: no key is asked for it.
            if (LookOf(AFileName) == TFileLook::flText) {
                // A new error replaces the caught one but keeps code 26, so IsNotADatabase still
                // recognises it, while OpenOrOfferRecovery sees that the file is text and offers
                // no recovery.
                ESQLiteException error(MessageOf(first));
                error.SetParam(QStringLiteral("ErrorCode"), QStringLiteral("26"));
                error.SetMessage(MessageOf(first) + QStringLiteral("\r\n\r\n") +
                                 Localize(QStringLiteral("The file holds text, not a database.")));
                throw error;
            }
        }
        if (!AskForKey(AFileName, key)) {
            return nullptr;
        }
        tryDefault = AStart == TKeyStart::NoKey;
    }
}

TDLSQLiteMetadata *TTessalyMainViewModel::OpenDatabase(const QString &AFileName, const QString &AAlias, bool AReadOnly)
{
    // Puts the recovery offer around the key prompt. The result stays null when the user cancels,
    // and also when recovery was offered in place of the error.
    TDLSQLiteMetadata *metadata = nullptr;
    OpenOrOfferRecovery(AFileName, [&] {
        try {
            metadata = OpenWithKeyPrompt(AFileName, AAlias, AReadOnly, TKeyStart::NoKey);
        } catch (ESQLiteException &e) {
            if (IsNotADatabase(e) && !FSupportsEncryption && LookOf(AFileName) != TFileLook::flText) {
                ExplainWithoutEncryption(e);
            }
            throw;
        }
    });
    return metadata;
}

// AFileName is set only when the result is true, and the folder is remembered only then. FileNew
// passes AMustExist as false, because its file must not exist yet.
bool TTessalyMainViewModel::ChooseDatabaseFile(bool AMustExist, QString &AFileName)
{
    std::shared_ptr<IOpenDialog> dialog = GetOpenDialog();
    dialog->SetDefaultExt(FileAssociations::GetDefaultDatabaseExt());
    dialog->SetFilter(FileAssociations::GetDatabaseFileFilter(FSettings->DefaultDBExtensions()));
    dialog->SetInitialDir(FSettings->GetValues(QStringLiteral("LastDatabaseFolder")));
    if (AMustExist) {
        dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    }
    if (!dialog->Execute()) {
        return false;
    }
    AFileName = dialog->GetFileName();
    FSettings->SetValues(QStringLiteral("LastDatabaseFolder"), QFileInfo(AFileName).absolutePath());
    return true;
}

void TTessalyMainViewModel::FileOpen(QObject *)
{
    QString fileName;
    if (ChooseDatabaseFile(true, fileName)) {
        // The alias is chosen once, not again with every key tried.
        QString alias;
        if (!FMetadataList->GetMetadata(fileName) && !ChooseAlias(fileName, alias, AliasesInUse())) {
            return;
        }
        OpenOrOfferRecovery(fileName, [&] {
            try {
                // The first try goes without a key. The return below leaves only the lambda, not
                // FileOpen.
                OpenDatabaseFile(fileName, alias, {}, false);
                return;
            } catch (ESQLiteException &e) {
                // Under a library with encryption, a failure of the first try falls through to
                // OpenWithKeyPrompt, which starts with the default key and judges its own errors.
                // Otherwise the error goes on, with the hint about encryption when the file does
                // not look like text.
                if (!FSupportsEncryption) {
                    if (IsNotADatabase(e) && LookOf(fileName) != TFileLook::flText) {
                        ExplainWithoutEncryption(e);
                    }
                    throw;
                }
            } catch (const std::exception &) {
                if (!FSupportsEncryption) {
                    throw;
                }
            }
            OpenWithKeyPrompt(fileName, alias, false, TKeyStart::DefaultKey);
        });
    }
}

void TTessalyMainViewModel::FileNew(QObject *)
{
    QString fileName;
    if (!ChooseDatabaseFile(false, fileName)) {
        return;
    }
    if (QFileInfo::exists(fileName)) {
        throw ECustomException(Localize(QStringLiteral("File already exists:")) + QStringLiteral(" ") + fileName);
    }
    QFile file(fileName);
    // NewOnly fails if the file exists, so one created since the test above is not overwritten.
    if (!file.open(QIODevice::NewOnly)) {
        throw ECustomException(QStringLiteral("Cannot create file ") + fileName + QStringLiteral(": ") +
                               file.errorString());
    }
    file.close();
    // The empty file is ours until the database is open: a cancelled alias
    // dialog or a failed open leaves nothing behind.
    const auto removeIfEmpty = [&fileName] {
        // Only a file of size zero is removed: once something has been written to it, it is kept.
        if (QFileInfo(fileName).size() == 0) {
            QFile::remove(fileName);
        }
    };
    TDLSQLiteMetadata *metadata = nullptr;
    try {
        metadata = OpenDatabaseFile(fileName, QString(), {}, false);
    } catch (...) {
        // A file that is listed as open is in use despite the error and must stay.
        if (!FMetadataList->GetMetadata(fileName)) {
            removeIfEmpty();
        }
        throw;
    }
    if (!metadata) {
        removeIfEmpty();
    }
}

void TTessalyMainViewModel::FileNewMemory(QObject *)
{
    OpenDatabaseFile(MemoryName, QString(), {}, false);
}

void TTessalyMainViewModel::FileOpenDemo(QObject *)
{
    const QString fileName = DemoDatabasePath();
    if (fileName.isEmpty()) {
        Warn(Localize(QStringLiteral("The demo database is not installed:")) + QStringLiteral("\r\n\r\n") +
             TessalyAppDirName() + QStringLiteral("Data/dbdemos.db3"));
        return;
    }
    OpenDatabaseFile(fileName, QString(), {}, false);
}

void TTessalyMainViewModel::OpenRecentDatabase(QObject *, const QString &AFileName)
{
    // Checked here because SQLite can create a missing file under the name it is asked to open,
    // and the user would get an empty database instead of a message.
    if (!SQLiteFileNames::IsMemoryName(AFileName) && !QFileInfo::exists(AFileName)) {
        Warn(Localize(QStringLiteral("File not found")) + QStringLiteral(":") + QStringLiteral("\r\n\r\n") + AFileName);
        return;
    }
    // Open already: the tree shows where it is, and it is the most recent again.
    if (TDLSQLiteMetadata *open =
            SQLiteFileNames::IsMemoryName(AFileName) ? nullptr : FMetadataList->GetMetadata(AFileName)) {
        QStringList recent = FSettings->RecentDatabases();
        AddRecentItem(AFileName, recent);
        FSettings->SetRecentDatabases(recent);
        FMetadataList->SetCurrentItem(open);
        return;
    }
    try {
        OpenDatabase(AFileName, QString(), false);
    } catch (const std::exception &) {
        // Without a default key the first error goes on. With one, the file is opened once more
        // directly with that key, and a failure of this attempt is what the caller sees.
        if (FSettings->DefaultEncryptionKey().isEmpty()) {
            throw;
        }
        OpenDatabaseFile(AFileName, QString(), KeyLiteralToBytes(FSettings->DefaultEncryptionKey()), false);
    }
}

void TTessalyMainViewModel::DropFile(QObject *, const QString &AFileName)
{
    if (QFileInfo(AFileName).suffix().compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0) {
        OpenSQLFileInTab(AFileName);
        return;
    }
    // A file that is neither a script nor recognised as a database is ignored without a message.
    if (!FileAssociations::IsSQLiteDatabaseFile(AFileName)) {
        return;
    }
    // Shift attaches the file to the current database; with no current one, the file is opened as
    // usual.
    if (FCurrentMetadata && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
        AttachFile(AFileName);
    } else {
        OpenDatabase(AFileName, QString(), false);
    }
}

void TTessalyMainViewModel::OpenCommandLine(const QStringList &AParameters)
{
    // Options ("-ns") are the start's business; relative names are the receiving program's.
    QStringList files;
    for (const QString &parameter : AParameters) {
        if (!parameter.isEmpty() && !parameter.startsWith(QLatin1Char('-'))) {
            // Taken from the current folder: in /home/data, "../db/a.db3" becomes /home/db/a.db3.
            // This clean absolute path is also what GetMetadata is asked for below.
            files.append(QDir::cleanPath(QDir::current().absoluteFilePath(parameter)));
        }
    }
    // Every file named is opened, or the user hears why not; one that fails
    // does not keep the next from opening.
    for (const QString &fileName : files) {
        const QFileInfo info(fileName);
        if (!info.exists()) {
            Warn(Localize(QStringLiteral("File not found")) + QStringLiteral(":") + QStringLiteral("\r\n\r\n") +
                 fileName);
            continue;
        }
        if (!info.isFile()) {
            Warn(Localize(QStringLiteral("Not a database file")) + QStringLiteral(":") + QStringLiteral("\r\n\r\n") +
                 fileName);
            continue;
        }
        try {
            if (TDLSQLiteMetadata *open = FMetadataList->GetMetadata(fileName)) {
                FMetadataList->SetCurrentMetadata(open);
            } else {
                OpenDatabase(fileName, QString(), false);
            }
        } catch (...) {
            HandleApplicationException(QStringLiteral("Opening ") + fileName +
                                       QStringLiteral(" from the command line"));
        }
    }
}

// --- Attach, detach, alias, close ---------------------------------------------------

void TTessalyMainViewModel::AttachFile(const QString &AFileName)
{
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    if (!database) {
        return;
    }
    // The alias has to be free among the schemas of this connection, not among the open databases,
    // so ChooseAlias gets the connection's own list.
    QStringList schemas;
    database->GetDatabaseNames(schemas);
    QString alias;
    if (!ChooseAlias(AFileName, alias, schemas)) {
        return;
    }
    database->Attach(AFileName, alias, QByteArray());
    // The connection's list of databases is renewed before the model is read again, so that the
    // model does not work from the old list; FileDetach keeps the same order.
    database->RefreshDatabaseList();
    metadata->Refresh();
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::FileAttach(QObject *)
{
    if (!FCurrentMetadata || !FCurrentMetadata->Database()) {
        return;
    }
    QString fileName;
    if (ChooseDatabaseFile(true, fileName)) {
        AttachFile(fileName);
    }
}

void TTessalyMainViewModel::FileDetach(QObject *)
{
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    if (!database) {
        return;
    }
    // The alias is picked first and pending work is settled after that, so cancelling the list
    // ends no transaction. Refusing either step leaves the database attached.
    QString alias;
    // The library detaches nothing inside a transaction: it is ended first, as the user says.
    if (!SelectAttachedDatabase::Select(SelectAttachedDatabase::AttachedAliases(*database), alias) ||
        !ResolvePendingWork({metadata})) {
        return;
    }
    database->Detach(alias);
    database->RefreshDatabaseList();
    metadata->Refresh();
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::FileRenameAlias(QObject *)
{
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    if (!metadata || !metadata->Database()) {
        return;
    }
    const QString current = metadata->AliasName();
    QString alias;
    if (!PickAlias::Pick(AliasesInUse(), current, alias) || alias == current) {
        return;
    }
    // The column cache is filed by alias, so its entries move to the new name together with the
    // database; otherwise they would stay behind under the old one.
    FSettings->ColumnsCache()->RenameAlias(current, alias);
    metadata->Database()->SetAliasName(alias);
    ScheduleStatusRefresh();
}

void TTessalyMainViewModel::FileClose(QObject *)
{
    // Closing ends the connection: its edits and transaction are the user's to keep or drop.
    if (!FCurrentMetadata || !ResolvePendingWork({FCurrentMetadata.data()}) || !FCurrentMetadata) {
        return;
    }
    // The pointer was tested again after ResolvePendingWork because the database may be gone by
    // then. The cache is cleared before the close, while the metadata can still tell its alias.
    FSettings->ColumnsCache()->ClearAlias(FCurrentMetadata->AliasName());
    FMetadataList->CloseCurrentDatabase();
}

void TTessalyMainViewModel::FileCloseAll(QObject *)
{
    if (!ResolvePendingWork()) {
        return;
    }
    FSettings->ColumnsCache()->Clear();
    FMetadataList->CloseAllDatabases();
}

// --- Start-up --------------------------------------------------------------------

void TTessalyMainViewModel::RegisterAutoExtensions()
{
    TSQLite3Driver *driver = SQLite3DriverList().SQLite3Driver();
    const TExtensionListExt *extensions = FSettings->AutoExtensions();
    for (int i = 0; extensions && i < extensions->Count(); ++i) {
        try {
            driver->sqlite3drv_auto_load_extension(extensions->Items(i)->FileName(),
                                                   extensions->Items(i)->EntryPoint());
        } catch (...) {
            HandleApplicationException(QStringLiteral("Registering an automatic extension"));
        }
    }
}

void TTessalyMainViewModel::StoreAutoExtensions()
{
    TSQLite3DriverHackExtensions *driver = ExtensionDriver();
    // Waiting for a library, the driver holds none of them yet.
    if (!driver || FWaitingForLibrary) {
        // Returning leaves the stored list alone; saving now would replace it with what the driver
        // holds at this point.
        return;
    }
    TExtensionListExt extensions;
    extensions.Assign(driver->AutoExtensions());
    FSettings->SetAutoExtensions(&extensions);
}

void TTessalyMainViewModel::OpenSQLFileInTab(const QString &AFileName)
{
    const QList<ISQLTabViewModel *> tabs = SQLTabs();
    ISQLTabViewModel *tab = nullptr;
    // An empty last tab is reused; otherwise the factory is asked for a new one. A model without
    // the SQL tab interface is freed at the end of its block, and tab stays null.
    if (!tabs.isEmpty() && tabs.last()->SQL().isEmpty()) {
        tab = tabs.last();
    } else if (auto factory = ShownSQLTabFactory()) {
        if (std::unique_ptr<TViewModel> model = factory->CreateSQLTab(this)) {
            tab = dynamic_cast<ISQLTabViewModel *>(model.get());
            if (tab) {
                FViewModels->Add(model.release());
            }
        }
    }
    if (tab) {
        tab->Open(AFileName);
    } else {
        TellScriptNotOpened(AFileName);
    }
}

void TTessalyMainViewModel::TellScriptNotOpened(const QString &AFileName)
{
    Warn(Localize(QStringLiteral("SQL scripts cannot be opened in this version; the file was left as it is:")) +
         QStringLiteral("\r\n\r\n") + AFileName);
}

void TTessalyMainViewModel::ReopenSQLFiles()
{
    // Without a tab the window shows, none is restored (the list stays for a version that shows them).
    if (!ShownSQLTabFactory()) {
        // Tested once here, since OpenSQLFileInTab would otherwise show its message for each
        // remembered file.
        return;
    }
    for (const QString &fileName : FSettings->SQLFiles()) {
        if (QFileInfo::exists(fileName)) {
            OpenSQLFileInTab(fileName);
        }
    }
}

void TTessalyMainViewModel::MainViewAfterInitialization(QObject *)
{
    // The exchange reads the flag and clears it, so the pending library is loaded once even if
    // this runs again. If LoadStartLibrary returns false, no extension is registered and no
    // database reopened, but the scripts still come back.
    if (std::exchange(FLibraryPending, false) && !LoadStartLibrary()) {
        ReopenSQLFiles();
        return;
    }
    // Extensions come first: SQLite runs automatic extensions as a connection opens, so any
    // registered later would miss the databases reopened below.
    RegisterAutoExtensions();
    ReopenSQLFiles();
    if (FSettings->RememberOpenDatabases()) {
        ReopenDatabases();
    }
}
