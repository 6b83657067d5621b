// SPDX-License-Identifier: GPL-3.0-or-later
// What each designer last applied to an object and how it ended, kept for the
// life of the process by database alias and object name, so that the record
// survives the schema refresh that replaces the object's model instance. Also
// the outcome comments that close a recorded script. The designers store and
// find; any thread (one lock), present callers on the main thread.
#pragma once

#include <QString>

// Records AText for the object (alias and name compared ignoring ASCII case);
// a blank text forgets the object's record, a blank name records nothing.
void StoreLastChangeScript(const QString &AAlias, const QString &AObjectName, const QString &AText);
// The recorded text, exactly as stored, or an empty text.
QString FindLastChangeScript(const QString &AAlias, const QString &AObjectName);
// The store's key of an object: alias and name folded to ASCII lower case, U+0001 between.
QString LastChangeScriptKey(const QString &AAlias, const QString &AObjectName);

// "Error: " + AMessage cut at CR, LF and CR LF, each line as "-- " + line + CR LF.
QString ScriptCommentLines(const QString &AMessage);
// The no-errors line for a blank message, else ScriptCommentLines.
QString ScriptOutcomeComment(const QString &AMessage);

namespace LastChangeScripts {

inline constexpr char NoErrorsComment[] = "-- This executed with no errors.\r\n";
// Every text as comment lines ("-- " + line + CR LF), without a prefix.
QString CommentLines(const QString &AText);
// Forgets every record (test fixtures).
void Clear();

} // namespace LastChangeScripts
