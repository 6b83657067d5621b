// SPDX-License-Identifier: GPL-3.0-or-later
// Translations of user-visible texts: the English text is the key, language
// files ("*.lng") hold the texts of other languages. One process-wide
// localizer lives from InitUserInterface to DoneUserInterface; start-up loads
// the files and sets the language once. Texts that pass through Qt's
// translation (tr, QCoreApplication::translate) reach it through the
// installed TLocalizerTranslator; our own code calls Localize. Filled on the
// main thread at start-up, read from any thread afterwards without a lock.
#pragma once

#include "system/Korrin.System.NotifyProperty.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>
#include <vector>

// One text of one language.
class TTextEntry {
public:
    QString Language;
    QString TextID;
    QString Text;
};

class TLocalizer : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QStringList Languages READ Languages)
public:
    explicit TLocalizer(QObject *AParent = nullptr);
    ~TLocalizer() override;

    // Sorted, without duplicates, "English" always among them.
    QStringList Languages() const { return FLanguages; }
    // The language whose texts are used now.
    QString CurrentLanguage() const { return FCurrentLanguage; }
    void SetCurrentLanguage(const QString &AValue) { FCurrentLanguage = AValue; }
    // The language chosen in the settings (taken at the next start).
    QString Language() const { return FLanguage; }
    void SetLanguage(const QString &AValue) { FLanguage = AValue; }

    // Every "*.lng" file directly in each folder, by full path, folders in the
    // order given (a folder named twice is read once). A key given twice for
    // one language, or a file that cannot be read, is logged and skipped.
    void LoadLanguages(const QStringList &AFolders);
    // Reads one language file; the duplicates it skipped are logged.
    void LoadLanguageFile(const QString &AFileName);
    // Raises "Text already exists in dictionary: %s %s" (key, language) when
    // the pair is there (ignoring case); an empty text is checked, not added.
    void RegisterText(const QString &ALanguage, const QString &ATextID, const QString &AText);

    // The text for the current language; else the English one in upper case;
    // else ATextID itself under "English" exactly, or "###" + upper case + "###".
    QString Localize(const QString &ATextID) const;
    // The same, then formatted as TextFormat::Format does.
    QString Localize(const QString &ATextID, const QVariantList &AArgs) const;
    // The text of (ATextID, ALanguage) ignoring case; empty when there is none.
    QString FindText(const QString &ATextID, const QString &ALanguage) const;
    // Whether any language has a text for ATextID.
    bool Knows(const QString &ATextID) const;

    // The value of a language-file line: after the first "=", trimmed, and
    // without a pair of enclosing double quotes.
    static QString LineValue(const QString &ALine);

private:
    static QString Key(const QString &ALanguage, const QString &ATextID);

    QStringList FLanguages;
    QString FCurrentLanguage;
    QString FLanguage;
    // In loading order; the index finds the first entry of a pair.
    std::vector<TTextEntry> FDictionary;
    QHash<QString, qsizetype> FIndex;
    QHash<QString, int> FKnownIds;
};

// Qt's translation requests answered by the localizer: a text the
// dictionary knows in some language follows Localize's rules; any other
// (Qt's own texts no language file names) stays as Qt has it.
class TLocalizerTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override;
    QString translate(const char *AContext, const char *ASourceText, const char *ADisambiguation = nullptr,
                      int AN = -1) const override;
};

// The process-wide localizer; nil outside InitUserInterface..DoneUserInterface.
TLocalizer *Localizer();

namespace Localization {

// Makes the localizer (once) and, when an application object exists,
// installs its translator.
void CreateLocalizer();
void FreeLocalizer();
// Where language files are looked for: the per-user data folder, the
// all-users data folders, then the program's own folder. Never the working folder.
QStringList LanguageFolders();

} // namespace Localization

// Localizer()->Localize(ATextID), or ATextID while there is no localizer.
QString Localize(const QString &ATextID);
QString Localize(const QString &ATextID, const QVariantList &AArgs);
