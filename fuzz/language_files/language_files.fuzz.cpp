// SPDX-License-Identifier: GPL-3.0-or-later
// Language files ("*.lng"), which come from outside the program: one read into a
// fresh localizer (in any encoding the file detection knows), its language made
// current, and every text it names looked up and formatted with arguments of
// every kind, as the program's messages and Qt's translation requests are. A
// file whose encoding is plain (ASCII, or UTF-8 with its byte-order mark) gives
// the localizer each text its lines pair with a key, the first where a key
// comes twice.
#include "FuzzSupport.h"

#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/Korrin.Localization.h"

#include <QHash>
#include <QVariantList>

#include <algorithm>
#include <cstdio>

namespace {

// A line's value: after the first "=", trimmed, one pair of enclosing quotes taken off.
QString Value(const QString &ALine)
{
    const qsizetype equals = ALine.indexOf(u'=');
    QString value = equals < 0 ? QString() : ALine.mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

// Each text of a plainly encoded file read line by line, and the localizer's text for its key.
void CheckTexts(const TLocalizer &ALocalizer, const std::uint8_t *AData, std::size_t ASize)
{
    QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom) {
        bytes.remove(0, 3);
    }
    const QString text = QString::fromUtf8(bytes);
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(), [](char AByte) { return AByte > 0; });
    if (!(ascii || (bom && text.toUtf8() == bytes)) ||
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).contains(u'\r')) {
        return;
    }
    QString language;
    QString key;
    QHash<QString, QString> texts;
    QStringList keys;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (line.startsWith(QLatin1String("Language"))) {
            language = language.isEmpty() ? Value(line) : language;
        } else if (line.startsWith(QLatin1String("TextID"))) {
            key = Value(line);
        } else if (line.startsWith(QLatin1String("Text")) && !language.isEmpty() && !key.isEmpty()) {
            if (!texts.contains(key.toCaseFolded())) {
                texts.insert(key.toCaseFolded(), Value(line));
                keys << key;
            }
            key.clear();
        }
    }
    for (const QString &id : std::as_const(keys)) {
        const QString wanted = texts.value(id.toCaseFolded());
        if (!wanted.isEmpty() && ALocalizer.FindText(id, language) != wanted) {
            std::fprintf(stderr, "fuzz: %s: %s gives %s\n", qPrintable(id), qPrintable(wanted),
                         qPrintable(ALocalizer.FindText(id, language)));
            FuzzSupport::Check(false, "the localizer has each text of the file");
        }
    }
}

} // namespace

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
    CheckTexts(localizer, AData, ASize);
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
