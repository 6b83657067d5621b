// SPDX-License-Identifier: GPL-3.0-or-later
// Language files ("*.lng"), which come from outside the program: one read into a
// fresh localizer (in any encoding the file detection knows), its language made
// current, and every text it names looked up and formatted with arguments of
// every kind, as the program's messages and Qt's translation requests are.
#include "FuzzSupport.h"

#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/Korrin.Localization.h"

#include <QVariantList>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    RegisterEncodingDetectorChsdet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("fuzz.lng"), AData, ASize);
    TLocalizer localizer;
    try {
        localizer.LoadLanguageFile(path);
    } catch (const ECustomException &) {
        return 0;
    }
    // The file's own lines name its language and texts.
    QString language;
    QStringList ids;
    for (const QString &line : FuzzSupport::Utf8Text(AData, ASize).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Language")) && language.isEmpty()) {
            language = TLocalizer::LineValue(trimmed);
        } else if (trimmed.startsWith(QLatin1String("TextID"))) {
            ids << TLocalizer::LineValue(trimmed);
        }
    }
    localizer.Languages();
    for (const QString &current : {language, QStringLiteral("English")}) {
        localizer.SetCurrentLanguage(current);
        for (const QString &id : ids) {
            localizer.Knows(id);
            localizer.FindText(id, current);
            localizer.Localize(id);
            for (const QVariantList &args :
                 {QVariantList{}, QVariantList{7, QStringLiteral("a.db")},
                  QVariantList{qint64(-5000000000), 2.5, QStringLiteral("x"), quint64(18446744073709551615ULL)}}) {
                try {
                    localizer.Localize(id, args);
                } catch (const EConvertError &) {
                }
            }
        }
    }
    return 0;
}
