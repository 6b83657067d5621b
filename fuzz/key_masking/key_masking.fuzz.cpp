// SPDX-License-Identifier: GPL-3.0-or-later
// Key masking: a key and a text separated by a NUL byte. The key is registered
// as a connection registers the keys it knows, then the text is masked by value
// and by syntax (key pragmas, ATTACH ... KEY, key parameters of URIs) as logs,
// messages and the SQL log show it. Neither may show the key itself: a text
// that names it in a key pragma shows only the mask.
#include "FuzzSupport.h"

#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "system/KnownSecrets.h"
#include "system/Korrin.System.Exceptions.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QStringList parts = FuzzSupport::Parts(AData, ASize, 2);
    const QString key = parts.value(0);
    const QString text = parts.value(1);
    try {
        TKnownSecrets known;
        known.Add(key.toUtf8());
        KnownSecrets::Mask(text);
        KnownSecrets::Mask(text, {key.toUtf8()});
        SqlSecrets::RedactSecrets(text);
        SqlSecrets::MayNameKey(text);
        SQLiteStatementFacts::SecretTexts(text);
        SQLiteStatementFacts::ShownSQL(text);
        SQLiteStatementFacts::ShownText(text, text);
        SQLiteStatementFacts::KeyLiteralToBytes(text);
        SQLiteStatementFacts::UnquoteValue(text);

        // A known key of letters and digits, set by a pragma after the text: what
        // the shown SQL ends with is the mask, never the key.
        bool plain = key.size() >= 4;
        for (const QChar c : key) {
            plain = plain && c.unicode() < 128 && c.isLetterOrNumber();
        }
        if (plain) {
            const QString pragma = text + QStringLiteral(";\nPRAGMA key = '") + key + QStringLiteral("';");
            const QString shown = SQLiteStatementFacts::ShownSQL(pragma);
            FuzzSupport::Check(!shown.right(key.size() + 3).contains(key), "a key pragma's key is masked");
        }
    } catch (const ECustomException &) {
    }
    return 0;
}
