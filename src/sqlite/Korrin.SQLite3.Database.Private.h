// SPDX-License-Identifier: GPL-3.0-or-later
// What the connection's own .cpp files share and its callers never see: how a
// parameter binds, where it binds, the key dictionary's names and the memo of
// the last text run. Included only by src/sqlite/Korrin.SQLite3.Database*.cpp.
#pragma once

#include "sqlite/SQLiteStatementFacts.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include "dataset/FieldTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

class TParam;
class TSQLite3Driver;
struct sqlite3_stmt;

namespace SQLiteDatabase {

// How a parameter of a field type binds (and is reported in errors).
enum class TBindKind { bkText, bkInteger, bkBoolean, bkFloat, bkDate, bkTime, bkDateTime, bkBytes, bkGuid, bkNone };
TBindKind BindKindOf(TFieldType AType);

// The index the parameter at APosition binds at; 0 when it binds nowhere.
int ParamIndex(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, const TParam &AParam, int APosition);

// The key dictionary's entry for a schema name: "" is "main"; names compare as identifiers.
QString KeyName(const QString &ADatabaseName);

// The last short text run, with its split and the facts of its first
// statement: a text run again (a loop's INSERT) is split and inspected once,
// without asking the process-wide cache (and its lock); and the last short text
// prepared.
struct TTextMemo {
    QString Text;
    TinyParser::TSQLStatementRanges Ranges;
    std::optional<TStatementFacts> FirstFacts;
    // The inspector generation FirstFacts came from.
    int Generation = 0;
    // The UTF-8 form of the last short text prepared: a statement run again and
    // again in the same QString (a loop's INSERT) is converted once. Sharing the
    // text's data makes the comparison by address sound.
    QString PreparedText;
    QByteArray PreparedUtf8;

    bool Holds(const QString &AText) const
    {
        return AText.size() == Text.size() &&
               (AText.constData() == Text.constData() || QStringView(AText) == QStringView(Text));
    }
    // The kept facts of AText's first statement; nullptr when none are kept for it.
    const TStatementFacts *FirstFactsOf(const QString &AText) const
    {
        return !AText.isEmpty() && FirstFacts && Holds(AText) &&
                       Generation == SQLiteStatementFacts::InspectorGeneration()
                   ? &*FirstFacts
                   : nullptr;
    }
};

} // namespace SQLiteDatabase
