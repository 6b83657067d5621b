// SPDX-License-Identifier: GPL-3.0-or-later
// The handle types of the SQLite library, the exception every failed SQLite call
// becomes, and the texts of errors: the program's own words for result codes and
// the position of an error inside a statement (line, column, excerpt). Positions
// and lengths count UTF-16 units of the statement's QString, 1-based.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QString>

struct sqlite3;
struct sqlite3_api_routines;

// An open database connection of the loaded library.
using TSQLiteDB = sqlite3 *;
// The library's extension interface, as its extension header declares it; include
// sqlite3ext.h only where its members are needed (it redefines every API name).
using Tsqlite3_api_routines = sqlite3_api_routines;
using Psqlite3_api_routines = const sqlite3_api_routines *;

// A failed SQLite call. Data field "ErrorCode" (and "ExtendedErrorCode" when it
// differs) carries the result code; ErrorOffset/ErrorLength select the failing token
// of the statement when the library reported a position (0 when none).
class ESQLiteException : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ESQLiteException"; }

    int ErrorOffset() const { return FErrorOffset; }
    void SetErrorOffset(int AValue) { FErrorOffset = AValue; }
    int ErrorLength() const { return FErrorLength; }
    void SetErrorLength(int AValue) { FErrorLength = AValue; }

private:
    int FErrorOffset = 0;
    int FErrorLength = 0;
};

// The program's text for a result code; an unlisted extended code falls back to its
// primary code, an unlisted primary code reads "Unknown error, code %d".
QString SQLiteResultCodeText(int ACode);

// The 1-based position in ASQL of the byte offset the library reports for the
// statement's UTF-8 form; 0 when the offset is negative, beyond the UTF-8 text, or
// ASQL is empty. An offset inside a multi-byte character counts that character.
int SQLiteErrorCharPos(const QString &ASQL, int AByteOffset);

// Length of the token starting at APos: a quoted name or string up to its closing
// quote, a word, or one character; 0 when APos lies outside the text.
int SQLiteErrorTokenLength(const QString &ASQL, int APos);

// "Error at line %d, column %d of the statement:" followed, on its own line, by an
// excerpt of at most about 40 characters of the error's line around APos; empty
// when APos lies outside the text.
QString SQLiteErrorExcerpt(const QString &ASQL, int APos);
