// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Korrin.Localization.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/Tessaly.Folders.h"

#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

// Keeps the message of each logged line and drops the second argument. The mutex guards the list,
// so that one thread may log while the test reads from another.
class TLinesLogger : public ILogger {
public:
    void Log(const QString &AMsg, const QString &) override
    {
        std::lock_guard<std::mutex> guard(FLock);
        FLines.append(AMsg);
    }
    void CheckStartupTime(qint64) override {}
    // Returns a copy made under the lock, so the caller can go through it while further lines
    // arrive.
    QStringList Lines()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FLines;
    }

private:
    std::mutex FLock;
    QStringList FLines;
};

// Keeps the log lines written while it lives.
class TLogCapture {
public:
    // The active flag is read in the initialiser list, before the body switches logging on; read
    // later, it would be true whatever the state was before.
    TLogCapture() : FWasActive(TLogging::IsActive())
    {
        // The profiling setting is passed back as it stands, so that only the active flag changes.
        TLogging::SetActive(TLogging::IsProfiling(), true);
        TLogging::RegisterLogger(FLogger);
    }
    // Undoes the constructor in reverse: the logger is taken out first, then the saved active flag
    // is put back, so that later tests find logging as it was.
    ~TLogCapture()
    {
        TLogging::UnregisterLogger(FLogger);
        TLogging::SetActive(TLogging::IsProfiling(), FWasActive);
    }
    QStringList Lines() { return FLogger->Lines(); }

private:
    bool FWasActive;
    // Created before the constructor body runs, which registers it. The same pointer serves to
    // register, to unregister and to read the lines.
    std::shared_ptr<TLinesLogger> FLogger = std::make_shared<TLinesLogger>();
};

// Builds the content of a language file: each line, the last one too, ends in CR LF, and the bytes
// of the literals are taken over unchanged. {"a", "b"} becomes "a\r\nb\r\n".
QByteArray Lines(std::initializer_list<const char *> ALines)
{
    QByteArray bytes;
    for (const char *line : ALines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

// Restores the working folder on every way out.
class TWorkingFolder {
public:
    // The old folder is read in the initialiser list, before the body changes it, so the
    // destructor has the right folder to return to.
    explicit TWorkingFolder(const QString &AFolder) : FOld(QDir::currentPath()) { QDir::setCurrent(AFolder); }
    ~TWorkingFolder() { QDir::setCurrent(FOld); }

private:
    QString FOld;
};

} // namespace

TEST(TLocalizer, LineValues)
{
    // Blanks around the value are dropped, but blanks inside a pair of quotes stay. Quotes are
    // taken off only as a pair, which is why a single one and an unclosed one are kept as text.
    const struct {
        const char *Line;
        const char *Value;
    } cases[] = {
        {"Text=Hello", "Hello"},
        {"Text =  spaced out  ", "spaced out"},
        {"Text=\"  quoted  \"", "  quoted  "},
        {"Text=\"\"", ""}, // exactly two quotes: empty
        {"Text=\"", "\""}, // a single quote stays
        {"Text=\"open", "\"open"},
        {"Text=a=b", "a=b"}, // only the first "=" divides
        {"TextID", ""},      // no "=": empty
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(TLocalizer::LineValue(QString::fromUtf8(c.Line)), QString::fromUtf8(c.Value));
    }
}

TEST(TLocalizer, LookupRules)
{
    TLocalizer localizer;
    // English is listed before any text has been registered.
    EXPECT_EQ(localizer.Languages(), QStringList{QStringLiteral("English")});
    localizer.RegisterText(QStringLiteral("English"), QStringLiteral("Open"), QStringLiteral("Open..."));
    localizer.RegisterText(QStringLiteral("German"), QStringLiteral("Open"), QStringLiteral("Öffnen"));
    localizer.RegisterText(QStringLiteral("English"), QStringLiteral("Close"), QStringLiteral("Close it"));
    localizer.RegisterText(QStringLiteral("German"), QStringLiteral("Empty"), QString());

    // The rows walk down the fallbacks: the text in the current language, then the English text in
    // upper case, then the key in upper case between "###". With German current, "Close" has no
    // German text, so "Close it" comes back as "CLOSE IT". The upper case marks a text that still
    // lacks its translation.
    const struct {
        const char *Current;
        const char *TextID;
        const char *Expected;
    } cases[] = {
        {"German", "Open", "Öffnen"},
        {"german", "OPEN", "Öffnen"},    // lookups ignore case
        {"German", "Close", "CLOSE IT"}, // only English: upper case
        {"German", "Missing", "###MISSING###"},
        {"German", "Empty", "###EMPTY###"}, // an empty text is never added
        {"English", "Close", "Close it"},
        {"English", "Missing", "Missing"},       // English current, no text: unchanged
        {"english", "Missing", "###MISSING###"}, // "English" only in its own letter case
        {"english", "Close", "Close it"},        // ... while English entries are found ignoring case
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Current) + " " + c.TextID);
        // Set anew for each row, because all rows share one localizer and would otherwise run in
        // the language of the row before.
        localizer.SetCurrentLanguage(QString::fromUtf8(c.Current));
        EXPECT_EQ(localizer.Localize(QString::fromUtf8(c.TextID)), QString::fromUtf8(c.Expected));
    }

    localizer.SetCurrentLanguage(QStringLiteral("German"));
    // An argument for which the text has no placeholder is ignored.
    EXPECT_EQ(localizer.Localize(QStringLiteral("Open"), {QStringLiteral("x")}), QStringLiteral("Öffnen"));
    localizer.RegisterText(QStringLiteral("German"), QStringLiteral("%d rows"), QStringLiteral("%d Zeilen"));
    // The key is looked up with its placeholder still in it; the argument goes into the text that
    // was found, so "%d Zeilen" becomes "42 Zeilen".
    EXPECT_EQ(localizer.Localize(QStringLiteral("%d rows"), {42}), QStringLiteral("42 Zeilen"));

    try {
        // Differs from the first pair in letter case alone, so it counts as the same pair. The
        // message repeats the spelling of the refused call, not the one stored earlier.
        localizer.RegisterText(QStringLiteral("GERMAN"), QStringLiteral("open"), QStringLiteral("again"));
        FAIL() << "a pair given twice is refused";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Text already exists in dictionary: open GERMAN"));
    }
}

TEST(TLocalizer, ReadsFilesAndSkipsDuplicateKeys)
{
    TempFolder folder;
    // A Text line needs a language and a key read before it, and it uses the key up: after
    // "Öffnen" is stored for Open, the line "dropped: no key" has nothing to belong to. Indented
    // lines are not recognised as keys or texts. The second Open is a duplicate within one file
    // and loses to the first.
    folder.WriteFile(QStringLiteral("a.lng"),
                     Lines({"TextID=Before", "Text=dropped: no language yet", "Language=German", "Language=French",
                            "; a comment", "TextID=Open", "Text=Öffnen", "  TextID=Indented", "  Text=ignored",
                            "Text=dropped: no key", "TextID=Close", "Text=Schließen", "TextID=Open",
                            "Text=second in the same file", "TextID=Save", "Text=\"Speichern\""}));
    // Also German: its Close repeats a key that a.lng has already filled, and Quit comes after
    // that duplicate to show that reading goes on.
    folder.WriteFile(QStringLiteral("b.lng"), Lines({"Language=German", "TextID=Close", "Text=from the second file",
                                                     "TextID=Quit", "Text=Beenden"}));
    folder.WriteFile(QStringLiteral("c.lng"), Lines({"Language=Dutch", "TextID=Open", "Text=Openen"}));
    // Has valid content but another extension; Klingon must therefore be missing from the list of
    // languages.
    folder.WriteFile(QStringLiteral("notes.txt"), Lines({"Language=Klingon", "TextID=Open", "Text=nope"}));

    // Has to exist before the files are loaded, as the duplicates are reported while reading.
    TLogCapture log;
    TLocalizer localizer;
    localizer.LoadLanguages({folder.Path()});

    // "French" was a second language line of one file: it does not count.
    EXPECT_EQ(localizer.Languages(),
              (QStringList{QStringLiteral("Dutch"), QStringLiteral("English"), QStringLiteral("German")}));
    localizer.SetCurrentLanguage(QStringLiteral("German"));
    EXPECT_EQ(localizer.Localize(QStringLiteral("Open")), QStringLiteral("Öffnen"));
    EXPECT_EQ(localizer.Localize(QStringLiteral("Close")), QStringLiteral("Schließen"));
    EXPECT_EQ(localizer.Localize(QStringLiteral("Save")), QStringLiteral("Speichern"));
    // The files after a duplicate are still read.
    EXPECT_EQ(localizer.Localize(QStringLiteral("Quit")), QStringLiteral("Beenden"));
    // FindText is told the language, so it finds the Dutch text although German is current.
    EXPECT_EQ(localizer.FindText(QStringLiteral("Open"), QStringLiteral("Dutch")), QStringLiteral("Openen"));
    for (const char *key : {"Before", "Indented"}) {
        EXPECT_FALSE(localizer.Knows(QString::fromLatin1(key))) << key;
    }

    const QStringList lines = log.Lines();
    for (const char *expected : {"Text already exists in dictionary: Open German", "Text already exists in "
                                                                                   "dictionary: Close German"}) {
        // Exactly one report for each duplicate. For Open this also shows that the text without a
        // key was not tried against Open again, which would have logged a second line.
        EXPECT_EQ(lines.filter(QString::fromUtf8(expected)).size(), 1) << expected << "\n"
                                                                       << lines.join(u'\n').toStdString();
    }
}

TEST(TLocalizer, NeverReadsTheWorkingFolder)
{
    TempFolder planted;
    planted.WriteFile(QStringLiteral("planted.lng"), Lines({"Language=English", "TextID=Open", "Text=PWNED"}));
    // Declared after the temporary folder and so destroyed before it: the process has left that
    // folder by the time its object goes.
    const TWorkingFolder working(planted.Path());

    TLocalizer localizer;
    // Asked for after the working folder has changed, so a relative entry among the folders would
    // lead to the planted file.
    localizer.LoadLanguages(Localization::LanguageFolders());
    // An unknown text comes back as its own key here, so this result alone does not tell an
    // unknown text from one registered as "Open"; the Knows check below does.
    EXPECT_EQ(localizer.Localize(QStringLiteral("Open")), QStringLiteral("Open"));
    EXPECT_FALSE(localizer.Knows(QStringLiteral("Open")));

    // The same file in the user's data folder is the program's own.
    QDir().mkpath(GetAppUserDataPath());
    // The file name is joined directly to the path, which therefore has to end in a separator.
    const QString own = GetAppUserDataPath() + QStringLiteral("own.lng");
    // QFile::copy does not overwrite, so a leftover own.lng would stop the test here instead of
    // being read in place of the new copy.
    ASSERT_TRUE(QFile::copy(planted.FilePath(QStringLiteral("planted.lng")), own));
    TLocalizer reading;
    reading.LoadLanguages(Localization::LanguageFolders());
    // Removed as soon as it has been read and before the check, so that it does not stay behind
    // for later tests whatever the check finds.
    QFile::remove(own);
    EXPECT_EQ(reading.Localize(QStringLiteral("Open")), QStringLiteral("PWNED"));
}

TEST(TLocalizer, AnswersQtTranslationsOfKnownTexts)
{
    Localization::CreateLocalizer();
    // Frees the global localizer on each way out of the test, also when an exception leaves it.
    struct TFree {
        ~TFree() { Localization::FreeLocalizer(); }
    } free;
    Localizer()->RegisterText(QStringLiteral("German"), QStringLiteral("Cancel"), QStringLiteral("Abbrechen"));
    Localizer()->SetCurrentLanguage(QStringLiteral("German"));
    // Qt's own lookup is answered by the source text "Cancel"; the context "QPlatformTheme" was
    // not part of the registration.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // Qt's own texts that no file names stay as they are.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Discard"), QStringLiteral("Discard"));
    EXPECT_EQ(Localize(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
}
