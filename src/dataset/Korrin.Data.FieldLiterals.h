// SPDX-License-Identifier: GPL-3.0-or-later
// Field values as SQL literals and as short previews: what the exporters write
// when rows are copied into an SQL script, the GUID text of a field, access to a
// dataset's stored values that do not fit their column, and the one-line previews
// that grids and hints show of long values. Stateless; never raises.
#pragma once

#include "dataset/Variant.h"

#include <QByteArray>
#include <QString>

class TField;

// A field's value as an SQL literal: "null" for null, a value the dataset keeps
// in another stored form as that form, else by field type. Dates, times and
// GUIDs come out as they are stored (the dataset's stored value, or the form the
// storage settings write), so a script reads back what the database holds; with
// ADisplayText they are their ISO or braced text instead. False (and an empty text)
// for a type no literal exists for.
bool FieldToSQLLiteral(TField *AField, QString &ALiteral, bool ADisplayText = false);
// The dataset's text of a GUID field (the SQL datasets give the stored form);
// for other datasets the field's text, single-quoted when AQuote is set.
QString GUIDFieldAsString(TField *AField, bool AQuote);
// A value whose stored form does not fit its column, as the dataset holds it;
// false with an empty value for a missing field or a dataset without that notion.
bool TrySuspiciousValueAsText(TField *AField, QString &AText);
bool TrySuspiciousValueAsSQL(TField *AField, QString &ALiteral);
bool TrySuspiciousValueAsVariant(TField *AField, Variant &AValue);
bool TrySuspiciousValueAsBytes(TField *AField, QByteArray &ABytes);
// Whether the four readings above give the value (the blob one only for a BLOB):
// one probe for a caller that would otherwise ask several of them.
bool HasSuspiciousValue(TField *AField);

// The longest line of AText (CR and LF each end a line); the first of equally long
// lines wins; a text without line breaks comes back unchanged.
QString LongestLine(const QString &AText);
// A one-line preview: runs of white space (TAB, LF, CR, blank) become one blank,
// leading and trailing white space goes, and a text longer than AMaxLength is cut
// and ends in "..." (AMaxLength 0 or below: no limit).
QString CompactText(const QString &AText, int AMaxLength);
