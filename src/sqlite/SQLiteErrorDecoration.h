// SPDX-License-Identifier: GPL-3.0-or-later
// How a connection dresses an ESQLiteException before the user sees it: the error
// position with an excerpt, the database alias and file, the statement and its bound
// parameters as data fields, and at most five lines of the statement in the message.
// The connection forwards its own state to these functions.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <exception>

namespace SQLiteErrorDecoration {

// How a bound parameter is reported: the suffix of its data-field name and the form
// of its value. Kinds without a report (blobs, dates, ...) add no field.
enum class TParamKind { pkOther, pkText, pkInteger, pkBoolean, pkFloat, pkInt64 };

// One bound parameter; an invalid QVariant is SQL NULL.
struct TParam {
    TParamKind Kind = TParamKind::pkOther;
    QVariant Value;
};

// The statement as error messages show it: trimmed, at most its first 5 lines, with
// "..." appended when lines were cut.
QString SQLTextForMessage(const QString &ASQL);

// Decorates AError when it is an ESQLiteException (anything else passes untouched):
// the position of ALastErrorByteOffset in ASQL (then reset to -1), the data fields
// "Database Alias", "File", "SQL" and "SQL param N(kind)", and the statement in the
// message.
void DecorateError(std::exception &AError, const QString &AAliasName, const QString &AFileName, const QString &ASQL,
                   int &ALastErrorByteOffset, const QList<TParam> &AParams);

} // namespace SQLiteErrorDecoration
