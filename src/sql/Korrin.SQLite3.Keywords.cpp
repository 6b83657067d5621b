// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.Keywords.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Keeps two case-insensitive word lists and one set of dialect flags for the whole process. The
// keyword list and the dialect each sit behind a static shared pointer that is replaced whole with
// atomic_store and read with atomic_load, so a reader gets the old snapshot or the new one, never
// a mix. The reserved words are built on first use and have no setter. Both word lists go through
// MakeList, and look-ups compare upper-cased text.
constexpr const char *BuiltInKeywords =
    "ABORT,ACTION,ADD,AFTER,ALL,ALTER,ALWAYS,ANALYZE,AND,AS,ASC,ATTACH,AUTOINCREMENT,BEFORE,BEGIN,BETWEEN,BY,"
    "CASCADE,CASE,CAST,CHECK,COLLATE,COLUMN,COMMIT,CONFLICT,CONSTRAINT,CREATE,CROSS,CURRENT,CURRENT_DATE,"
    "CURRENT_TIME,CURRENT_TIMESTAMP,DATABASE,DEFAULT,DEFERRABLE,DEFERRED,DELETE,DESC,DETACH,DISTINCT,DO,DROP,"
    "EACH,ELSE,END,ESCAPE,EXCEPT,EXCLUDE,EXCLUSIVE,EXISTS,EXPLAIN,FAIL,FILTER,FIRST,FOLLOWING,FOR,FOREIGN,FROM,"
    "FULL,GENERATED,GLOB,GROUP,GROUPS,HAVING,IF,IGNORE,IMMEDIATE,IN,INDEX,INDEXED,INITIALLY,INNER,INSERT,INSTEAD,"
    "INTERSECT,INTO,IS,ISNULL,JOIN,KEY,LAST,LEFT,LIKE,LIMIT,MATCH,MATERIALIZED,NATURAL,NO,NOT,NOTHING,NOTNULL,"
    "NULL,NULLS,OF,OFFSET,ON,OR,ORDER,OTHERS,OUTER,OVER,PARTITION,PLAN,PRAGMA,PRECEDING,PRIMARY,QUERY,RAISE,"
    "RANGE,RECURSIVE,REFERENCES,REGEXP,REINDEX,RELEASE,RENAME,REPLACE,RESTRICT,RETURNING,RIGHT,ROLLBACK,ROW,ROWS,"
    "SAVEPOINT,SELECT,SET,TABLE,TEMP,TEMPORARY,THEN,TIES,TO,TRANSACTION,TRIGGER,UNBOUNDED,UNION,UNIQUE,UPDATE,"
    "USING,VACUUM,VALUES,VIEW,VIRTUAL,WHEN,WHERE,WINDOW,WITH,WITHOUT";

// Split at the commas without trimming, so a blank next to a comma would become part of a word and
// its look-up would fail.
constexpr const char *ReservedWords =
    "ADD,ALL,ALTER,AND,AS,AUTOINCREMENT,BETWEEN,CASE,CHECK,COLLATE,COMMIT,CONSTRAINT,CREATE,DEFAULT,DEFERRABLE,"
    "DELETE,DISTINCT,DROP,ELSE,ESCAPE,EXCEPT,EXISTS,FOREIGN,FROM,GROUP,HAVING,IN,INDEX,INSERT,INTERSECT,INTO,IS,"
    "ISNULL,JOIN,LIMIT,NOT,NOTHING,NOTNULL,NULL,ON,OR,ORDER,PRIMARY,REFERENCES,RETURNING,SELECT,SET,TABLE,THEN,TO,"
    "TRANSACTION,UNION,UNIQUE,UPDATE,USING,VALUES,WHEN,WHERE";

// An immutable snapshot: the driver swaps in a new one, readers on any thread
// keep the one they loaded.
struct WordList {
    QStringList Sorted;
    QSet<QString> Upper;
};

// Drops empty words and repeats that differ only in case; the first spelling wins. For "select",
// "", "SELECT" the result is Sorted = "select" and Upper = "SELECT".
std::shared_ptr<const WordList> MakeList(const QStringList &AWords)
{
    auto list = std::make_shared<WordList>();
    for (const QString &word : AWords) {
        if (!word.isEmpty() && !list->Upper.contains(word.toUpper())) {
            list->Upper.insert(word.toUpper());
            list->Sorted.append(word);
        }
    }
    std::sort(list->Sorted.begin(), list->Sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

std::shared_ptr<const WordList> &KeywordSlot()
{
    // Returned by reference because the atomic calls need the address of this one pointer. Once it
    // is shared, a plain read or assignment would race with them.
    static std::shared_ptr<const WordList> slot =
        MakeList(QString::fromLatin1(BuiltInKeywords).split(QLatin1Char(',')));
    return slot;
}

const WordList &Reserved()
{
    // Never replaced after its construction, so a plain reference to it stays valid without an
    // atomic load.
    static const std::shared_ptr<const WordList> list =
        MakeList(QString::fromLatin1(ReservedWords).split(QLatin1Char(',')));
    return *list;
}

std::shared_ptr<const WordList> Keywords()
{
    return std::atomic_load(&KeywordSlot());
}

} // namespace

void ResetSQLiteKeywords()
{
    std::atomic_store(&KeywordSlot(), MakeList(QString::fromLatin1(BuiltInKeywords).split(QLatin1Char(','))));
}

void SetSQLiteKeywords(const QStringList &AKeywords)
{
    std::atomic_store(&KeywordSlot(), MakeList(AKeywords));
}

QStringList SQLiteKeywords()
{
    // The temporary pointer holds the snapshot until the list is copied, even if another thread
    // swaps the slot meanwhile.
    return Keywords()->Sorted;
}

bool IsSQLiteKeyword(const QString &AWord)
{
    return Keywords()->Upper.contains(AWord.toUpper());
}

namespace {

std::shared_ptr<const TSQLiteDialect> &DialectSlot()
{
    static std::shared_ptr<const TSQLiteDialect> slot = std::make_shared<const TSQLiteDialect>();
    return slot;
}

} // namespace

void ResetSQLiteDialect()
{
    SetSQLiteDialect(TSQLiteDialect());
}

void SetSQLiteDialect(const TSQLiteDialect &ADialect)
{
    // The slot gets its own copy, so later changes to the caller's object do not reach readers.
    std::atomic_store(&DialectSlot(), std::make_shared<const TSQLiteDialect>(ADialect));
}

TSQLiteDialect SQLiteDialect()
{
    return *std::atomic_load(&DialectSlot());
}

bool IsReservedWord(const QString &AWord)
{
    return Reserved().Upper.contains(AWord.toUpper());
}
