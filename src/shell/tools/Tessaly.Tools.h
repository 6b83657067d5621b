// SPDX-License-Identifier: GPL-3.0-or-later
// Small routines the SQL editor, the cell-value commands, the data transfer and
// the recent-file lists share: a search that treats runs of white space as equal,
// the value of a literal a user typed into a cell, whether a script file opens its
// own transaction, and the update of a most-recently-used list. Any thread.
#pragma once

#include "dataset/Variant.h"

#include <QString>
#include <QStringList>

class TEncoding;

namespace Tools {

// Most-recently-used lists keep this many entries.
constexpr int MaxRecentItems = 10;
// A script file below this size is read in one piece; from it on, in blocks.
constexpr qint64 WholeScriptSize = 10485760;
// Characters read per block of a large script.
constexpr qsizetype ScriptBlockChars = 262144;
// The file dialog's filter for scripts, and the setting that remembers their folder.
inline const char *const SQLScriptFilter = "SQL files (*.sql)|*.sql|All files (*.*)|*.*";
inline const char *const SQLScriptFolderKey = "LastSQLScriptFolder";
// The characters ScriptHasBegin has handed to the statement splitter on this
// thread so far: what its work costs, for tests.
qint64 ScriptSplitChars();

} // namespace Tools

// Finds ASub in AText from AStartPos on (positions 1-based), a white-space run of
// ASub (tab, line feed, carriage return, blank) matching any run, also an empty one,
// of AText. AFoundStart and AFoundEnd give the match; AMappedPos the position in
// AText of ASub's character ASubOffset (0 when that is white space or not matched).
bool PosIgnoringWhitespace(const QString &AText, const QString &ASub, int AStartPos, int &AMappedPos, int &AFoundStart,
                           int &AFoundEnd, int ASubOffset);
// "007" but not "0", "0.5" (the user's decimal separator) or "".
bool HasLeadingZero(const QString &AText);
// A cell value typed by the user: NULL, 'text', x'hex', a number, else the text itself.
void TextToVariant(const QString &AText, Variant &AValue);
// True when the script file holds a BEGIN statement. The text is decoded with the
// encoding of its byte-order mark, else with AEncoding (nullptr: the installed
// detector decides), whatever the file's size. A file that cannot be read raises EInOutError.
bool ScriptHasBegin(const QString &AFileName, const TEncoding *AEncoding);
// Puts AItem at the top of AList, once, keeping at most Tools::MaxRecentItems entries.
void AddRecentItem(const QString &AItem, QStringList &AList);
