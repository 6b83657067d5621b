// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/KnownSecrets.h"

#include <QMutex>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

namespace {

// The written forms of a key that a text may carry.
QStringList KeyForms(const QByteArray &AKey)
{
    QStringList forms;
    if (AKey.isEmpty()) {
        return forms;
    }
    const QString text = QString::fromUtf8(AKey);
    forms << text;
    forms << QString(text).replace(QLatin1Char('\''), QLatin1String("''"));
    forms << QString(text).replace(QLatin1Char('"'), QLatin1String("\"\""));
    forms << QString::fromLatin1(QUrl::toPercentEncoding(text));
    forms << QString::fromLatin1(AKey.toHex());
    forms.removeDuplicates();
    return forms;
}

// One pattern for all forms of all keys, longest first, so that a key inside
// another is never masked before the longer one. A form that begins or ends with
// a word character matches only as a whole word there: a key "ab" leaves "table"
// alone.
std::shared_ptr<const QRegularExpression> BuildPattern(const QList<QByteArray> &AKeys)
{
    QStringList forms;
    for (const QByteArray &key : AKeys) {
        forms << KeyForms(key);
    }
    forms.removeDuplicates();
    if (forms.isEmpty()) {
        return nullptr;
    }
    std::sort(forms.begin(), forms.end(), [](const QString &A, const QString &B) { return A.size() > B.size(); });
    static const QRegularExpression WordChar(QStringLiteral("^\\w$"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList alternatives;
    for (const QString &form : forms) {
        // escape() writes a NUL as \0, which a following digit would turn into
        // an octal escape: the NULs go in as \x{0}, whose braces end them.
        QStringList pieces = form.split(QChar(0));
        for (QString &piece : pieces) {
            piece = QRegularExpression::escape(piece);
        }
        QString alternative = pieces.join(QStringLiteral("\\x{0}"));
        if (WordChar.match(form.left(1)).hasMatch()) {
            alternative.prepend(QStringLiteral("(?<!\\w)"));
        }
        if (WordChar.match(form.right(1)).hasMatch()) {
            alternative.append(QStringLiteral("(?!\\w)"));
        }
        alternatives << alternative;
    }
    return std::make_shared<const QRegularExpression>(alternatives.join(u'|'),
                                                      QRegularExpression::CaseInsensitiveOption |
                                                          QRegularExpression::UseUnicodePropertiesOption);
}

QString MaskWith(const QString &AText, const QRegularExpression *APattern)
{
    if (!APattern || AText.isEmpty()) {
        return AText;
    }
    QString result = AText;
    result.replace(*APattern, QStringLiteral("***"));
    return result;
}

// Keys by how many owners registered them; the pattern is rebuilt under the lock
// and published as an immutable snapshot that readers load without it.
QMutex GLock;
std::map<QByteArray, int> GKeys;
std::shared_ptr<const QRegularExpression> GPattern;
std::atomic<bool> GAny{false};

void Publish()
{
    QList<QByteArray> keys;
    for (const auto &[key, count] : GKeys) {
        keys << key;
    }
    std::atomic_store(&GPattern, BuildPattern(keys));
    GAny.store(!keys.isEmpty());
}

} // namespace

namespace KnownSecrets {

QString Mask(const QString &AText)
{
    const std::shared_ptr<const QRegularExpression> pattern = std::atomic_load(&GPattern);
    return MaskWith(AText, pattern.get());
}

QString Mask(const QString &AText, const QList<QByteArray> &AKeys)
{
    const std::shared_ptr<const QRegularExpression> pattern = BuildPattern(AKeys);
    return MaskWith(AText, pattern.get());
}

bool Any()
{
    return GAny.load();
}

} // namespace KnownSecrets

TKnownSecrets::~TKnownSecrets()
{
    if (FKeys.isEmpty()) {
        return;
    }
    QMutexLocker lock(&GLock);
    for (const QByteArray &key : std::as_const(FKeys)) {
        const auto found = GKeys.find(key);
        if (found != GKeys.end() && --found->second == 0) {
            GKeys.erase(found);
        }
    }
    Publish();
}

void TKnownSecrets::Add(const QByteArray &AKey)
{
    if (AKey.isEmpty() || FKeys.contains(AKey)) {
        return;
    }
    FKeys.append(AKey);
    QMutexLocker lock(&GLock);
    ++GKeys[AKey];
    Publish();
}
