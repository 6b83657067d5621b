// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Korrin.Localization.h"

#include "system/Korrin.AppFolders.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.System.Logging.h"
#include "system/Tessaly.Folders.h"
#include "system/TextFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Keeps the texts of all languages in one dictionary and answers look-ups by text ID and language,
// ignoring case. LoadLanguages walks the folders and hands each file to LoadLanguageFile, which
// adds its texts through RegisterText. Requests arrive through the free Localize functions or
// through the translator installed in Qt, and both end in TLocalizer::Localize. Until
// CreateLocalizer has run, the free functions work with the text ID itself.
const QString English = QStringLiteral("English");

std::unique_ptr<TLocalizer> GLocalizer;
std::unique_ptr<TLocalizerTranslator> GTranslator;

} // namespace

TLocalizer::TLocalizer(QObject *AParent)
    : TNotifyPropertyChanged(AParent), FLanguages{English}, FCurrentLanguage(English), FLanguage(English)
{
}

TLocalizer::~TLocalizer() = default;

// Folding both parts gives "English" with "Open" and "ENGLISH" with "open" the same key.
QString TLocalizer::Key(const QString &ALanguage, const QString &ATextID)
{
    // A character no line value can hold keeps the two parts apart.
    return ALanguage.toCaseFolded() + QChar(u'\n') + ATextID.toCaseFolded();
}

QString TLocalizer::LineValue(const QString &ALine)
{
    // Only the first "=" splits the line, so Text="a=b" gives a=b.
    const qsizetype equals = ALine.indexOf(u'=');
    if (equals < 0) {
        return QString();
    }
    QString value = ALine.mid(equals + 1).trimmed();
    // Without the size test a lone quote would count as both the opening and the closing mark and
    // be lost.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

void TLocalizer::RegisterText(const QString &ALanguage, const QString &ATextID, const QString &AText)
{
    const QString key = Key(ALanguage, ATextID);
    if (FIndex.contains(key)) {
        throw ECustomException(
            TextFormat::Format(QStringLiteral("Text already exists in dictionary: %s %s"), {ATextID, ALanguage}));
    }
    // An empty text leaves no entry, so a later line can still supply the pair and Localize goes
    // on to its fallbacks.
    if (AText.isEmpty()) {
        return;
    }
    // Taken before the push_back, the size is the position the new entry is about to get.
    FIndex.insert(key, qsizetype(FDictionary.size()));
    FKnownIds[ATextID.toCaseFolded()] += 1;
    FDictionary.push_back({ALanguage, ATextID, AText});
}

void TLocalizer::LoadLanguageFile(const QString &AFileName)
{
    QStringList lines;
    FileTools::LoadStringsFromFile(lines, AFileName);
    // The file's state: its language (the first "Language" line), the last key.
    QString language;
    QString textId;
    for (const QString &line : lines) {
        // The tests match prefixes and their order matters: a "TextID" line also begins with
        // "Text" and would be taken for a text if that were tested first.
        if (line.startsWith(QLatin1String("Language"))) {
            if (language.isEmpty()) {
                language = LineValue(line);
                if (!language.isEmpty() && !FLanguages.contains(language, Qt::CaseInsensitive)) {
                    FLanguages.append(language);
                    FLanguages.sort(Qt::CaseInsensitive);
                    NotifyPropertyChanged(QStringLiteral("Languages"));
                }
            }
        } else if (line.startsWith(QLatin1String("TextID"))) {
            textId = LineValue(line);
        } else if (line.startsWith(QLatin1String("Text"))) {
            const QString text = LineValue(line);
            if (!language.isEmpty() && !textId.isEmpty()) {
                try {
                    RegisterText(language, textId, text);
                } catch (const ECustomException &e) {
                    // The first text of a key stands; a later one never ends the load.
                    TLogging::Log(QStringLiteral("language file %1: %2 (skipped)").arg(AFileName, e.Message()));
                }
                // Cleared after a duplicate too, so a second "Text" line under the same ID is
                // ignored rather than registered.
                textId.clear();
            }
        }
    }
}

void TLocalizer::LoadLanguages(const QStringList &AFolders)
{
    QStringList seen;
    for (const QString &folder : AFolders) {
        if (folder.isEmpty()) {
            continue;
        }
        // The canonical path resolves links and relative parts, so one folder reached by two paths
        // is read once. It is empty for a folder that does not exist, which is skipped.
        const QString path = QFileInfo(folder).canonicalFilePath();
        if (path.isEmpty() || seen.contains(path)) {
            continue;
        }
        seen.append(path);
        const QDir dir(path);
        // Sorting by name fixes the loading order. As the first text of a pair stands, an earlier
        // folder wins over a later one, and within a folder the earlier file name wins.
        const QStringList names = dir.entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : names) {
            const QString fileName = dir.absoluteFilePath(name);
            // One try per file: a failure keeps the texts that file has already registered and
            // lets the next file load.
            try {
                LoadLanguageFile(fileName);
            } catch (const std::exception &) {
                TLogging::LogUnhandled(QStringLiteral("loading the language file ") + fileName);
            }
        }
    }
}

QString TLocalizer::FindText(const QString &ATextID, const QString &ALanguage) const
{
    auto found = FIndex.constFind(Key(ALanguage, ATextID));
    return found == FIndex.constEnd() ? QString() : FDictionary[size_t(*found)].Text;
}

bool TLocalizer::Knows(const QString &ATextID) const
{
    return FKnownIds.contains(ATextID.toCaseFolded());
}

QString TLocalizer::Localize(const QString &ATextID) const
{
    QString text = FindText(ATextID, FCurrentLanguage);
    if (!text.isEmpty()) {
        return text;
    }
    // Reached only when the current language has no text: with "German" current and only an
    // English "Open", the result is "OPEN". With no English text either, it is "###OPEN###".
    text = FindText(ATextID, English).toUpper();
    if (!text.isEmpty()) {
        return text;
    }
    if (FCurrentLanguage == English) {
        return ATextID;
    }
    return QStringLiteral("###") + ATextID.toUpper() + QStringLiteral("###");
}

QString TLocalizer::Localize(const QString &ATextID, const QVariantList &AArgs) const
{
    return TextFormat::Format(Localize(ATextID), AArgs);
}

bool TLocalizerTranslator::isEmpty() const
{
    // The base class answers from translation data it has loaded; here the texts live in the
    // localizer, so its presence decides.
    return GLocalizer == nullptr;
}

QString TLocalizerTranslator::translate(const char *, const char *ASourceText, const char *, int) const
{
    if (GLocalizer == nullptr || ASourceText == nullptr) {
        return QString();
    }
    const QString source = QString::fromUtf8(ASourceText);
    // A null string makes Qt ask its next translator and in the end use the source text. The
    // context, disambiguation and plural number play no part in the look-up.
    return GLocalizer->Knows(source) ? GLocalizer->Localize(source) : QString();
}

TLocalizer *Localizer()
{
    return GLocalizer.get();
}

namespace Localization {

void CreateLocalizer()
{
    if (!GLocalizer) {
        GLocalizer = std::make_unique<TLocalizer>();
    }
    // Tested apart from the localizer, so a call made before the application object exists creates
    // only the localizer, and a later call can still install the translator.
    if (!GTranslator && QCoreApplication::instance() != nullptr) {
        GTranslator = std::make_unique<TLocalizerTranslator>();
        QCoreApplication::installTranslator(GTranslator.get());
    }
}

void FreeLocalizer()
{
    // The translator is taken out of Qt before it is deleted, and the localizer it reads from goes
    // last.
    if (GTranslator) {
        QCoreApplication::removeTranslator(GTranslator.get());
        GTranslator.reset();
    }
    GLocalizer.reset();
}

QStringList LanguageFolders()
{
    return {GetAppUserDataPath(), GetAppCommonDataPath(), FolderPaths::ExecutableFolder(TFolderEnvironment::Current())};
}

} // namespace Localization

QString Localize(const QString &ATextID)
{
    return GLocalizer ? GLocalizer->Localize(ATextID) : ATextID;
}

QString Localize(const QString &ATextID, const QVariantList &AArgs)
{
    return TextFormat::Format(Localize(ATextID), AArgs);
}
