// SPDX-License-Identifier: GPL-3.0-or-later
// The message format: a format text (a translated text from a language file)
// and its arguments, separated by NUL bytes. An argument's first character
// picks its kind: i int, l 64-bit, u unsigned 64-bit, f double, anything else
// a string.
#include "FuzzSupport.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QVariantList>

namespace {

QVariant Argument(const QString &APart)
{
    const QString rest = APart.mid(1);
    switch (APart.isEmpty() ? u'\0' : APart.front().unicode()) {
    case u'i':
        return QVariant(rest.toInt());
    case u'l':
        return QVariant(rest.toLongLong());
    case u'u':
        return QVariant(rest.toULongLong());
    case u'f':
        return QVariant(rest.toDouble());
    default:
        return QVariant(APart);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QStringList parts = FuzzSupport::Parts(AData, ASize, 9);
    QVariantList args;
    qsizetype argChars = 0;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        args << Argument(parts[i]);
        argChars += parts[i].size();
    }
    try {
        const QString text = TextFormat::Format(parts.front(), args);
        // No directive writes more than its bound of padding or digits around its argument.
        FuzzSupport::Check(text.size() <= parts.front().size() * (4096 + 64) + argChars * parts.front().size(),
                           "the formatted text is no larger than its directives allow");
    } catch (const EConvertError &) {
    }
    return 0;
}
