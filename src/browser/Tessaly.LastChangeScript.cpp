// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.LastChangeScript.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace {

// Keeps the change scripts of the whole process in one hash behind one lock. Store, find and clear
// reach it through Store() and lock it only around the hash access, while store and find build
// their key before taking the lock. The comment functions further down touch no shared state: they
// turn messages into SQL comment lines.
struct TStore {
    std::mutex Lock;
    QHash<QString, QString> Texts;
};

TStore &Store()
{
    // Built on the first call; C++ makes that initialisation thread-safe, so the lock itself needs
    // no setup.
    static TStore store;
    return store;
}

// SQLite folds ASCII letters only; so does the key.
QString FoldAscii(const QString &AText)
{
    QString folded = AText;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return folded;
}

} // namespace

QString LastChangeScriptKey(const QString &AAlias, const QString &AObjectName)
{
    // The separator keeps pairs apart: without it, alias "a" with "bc" and alias "ab" with "c"
    // would both give "abc".
    return FoldAscii(AAlias) + QChar(1) + FoldAscii(AObjectName);
}

void StoreLastChangeScript(const QString &AAlias, const QString &AObjectName, const QString &AText)
{
    if (AObjectName.trimmed().isEmpty()) {
        return;
    }
    const QString key = LastChangeScriptKey(AAlias, AObjectName);
    TStore &store = Store();
    const std::lock_guard<std::mutex> guard(store.Lock);
    if (AText.trimmed().isEmpty()) {
        store.Texts.remove(key);
    } else {
        store.Texts.insert(key, AText);
    }
}

QString FindLastChangeScript(const QString &AAlias, const QString &AObjectName)
{
    const QString key = LastChangeScriptKey(AAlias, AObjectName);
    TStore &store = Store();
    const std::lock_guard<std::mutex> guard(store.Lock);
    // Returns a QString of its own, so the caller can use the text after the lock is released.
    return store.Texts.value(key);
}

QString LastChangeScripts::CommentLines(const QString &AText)
{
    // CR LF comes first in the pattern so that it counts as one break: "a\r\nb" gives two comment
    // lines, not three. An empty text still gives one line, "-- ".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString result;
    for (const QString &line : AText.split(lineBreak)) {
        result += QStringLiteral("-- ") + line + QStringLiteral("\r\n");
    }
    return result;
}

void LastChangeScripts::Clear()
{
    TStore &store = Store();
    const std::lock_guard<std::mutex> guard(store.Lock);
    store.Texts.clear();
}

QString ScriptCommentLines(const QString &AMessage)
{
    return LastChangeScripts::CommentLines(QStringLiteral("Error: ") + AMessage);
}

QString ScriptOutcomeComment(const QString &AMessage)
{
    if (AMessage.trimmed().isEmpty()) {
        return QString::fromLatin1(LastChangeScripts::NoErrorsComment);
    }
    return ScriptCommentLines(AMessage);
}
