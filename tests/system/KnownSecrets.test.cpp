// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/KnownSecrets.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Checks that keys are replaced by *** in text, whichever way they are written there. Mask takes
// either an explicit list of keys or, with the text alone, the keys that living TKnownSecrets
// objects have registered. Those objects share one store, and a key leaves it with the last object
// that added it.
TEST(KnownSecrets, MasksEveryWrittenFormOfAKey)
{
    // The quote and the space make the first key look different when quoted for SQL, written in
    // hex or percent-encoded. The second key is 6162 in hex.
    const QList<QByteArray> keys = {QByteArray("it's me"), QByteArray("ab")};
    const struct {
        const char *Text;
        const char *Masked;
    } cases[] = {
        {"PRAGMA key = 'it''s me'", "PRAGMA key = '***'"},
        {"near \"it's me\": syntax error", "near \"***\": syntax error"},
        {"x'69742773206D65' and x'69742773206d65'", "x'***' and x'***'"},
        {"file:a.db?key=it%27s%20me&x=1", "file:a.db?key=***&x=1"},
        // A short key is masked as a word only: "table" keeps its letters.
        {"select ab from table", "select *** from table"},
        {"hex 6162, AB", "hex ***, ***"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Text);
        EXPECT_EQ(KnownSecrets::Mask(QString::fromUtf8(test.Text), keys), QString::fromUtf8(test.Masked));
    }
}

TEST(KnownSecrets, RegisteredKeysAreMaskedForTheirOwnersLifetime)
{
    const QString text = QStringLiteral("key Vq9Known here");
    {
        TKnownSecrets first;
        first.Add(QByteArray("Vq9Known"));
        // An empty key is dropped: Keys() below lists one entry only.
        first.Add(QByteArray());
        {
            TKnownSecrets second;
            second.Add(QByteArray("Vq9Known"));
        }
        EXPECT_EQ(KnownSecrets::Mask(text), QStringLiteral("key *** here")) << "another owner still knows it";
        EXPECT_EQ(first.Keys(), QList<QByteArray>{QByteArray("Vq9Known")});
    }
    // Both owners are gone, so the text comes back unchanged.
    EXPECT_EQ(KnownSecrets::Mask(text), text);
}

// Regression: a key holding a NUL followed by a digit went unmasked: in the
// escaped pattern the NUL's \0 and the digit read as one octal escape.
TEST(KnownSecrets, MasksAKeyHoldingANulBeforeADigit)
{
    // The literals are split because "\01" would itself be read as one octal escape. The explicit
    // lengths keep QByteArray from stopping at the NUL: k, NUL, 1, x makes 4.
    const QList<QByteArray> keys = {QByteArray("k\0"
                                               "1x",
                                               4),
                                    QByteArray("\0"
                                               "7",
                                               2),
                                    QByteArray("a\0\0"
                                               "0",
                                               4)};
    for (const QByteArray &key : keys) {
        SCOPED_TRACE(key.toHex().toStdString());
        const QString text = QStringLiteral("key ") + QString::fromUtf8(key) + QStringLiteral(" end");
        EXPECT_EQ(KnownSecrets::Mask(text, {key}), QStringLiteral("key *** end"));
    }
}
