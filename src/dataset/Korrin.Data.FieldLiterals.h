// SPDX-License-Identifier: GPL-3.0-or-later
// Field values as SQL literals and as short previews: what the exporters write
// when rows are copied into an SQL script, the GUID text of a field, access to a
// dataset's stored values that do not fit their column, and the one-line previews
// that grids and hints show of long values. Stateless; never raises.
#pragma once

#include <QString>

// The longest line of AText (CR and LF each end a line); the first of equally long
// lines wins; a text without line breaks comes back unchanged.
QString LongestLine(const QString &AText);
// A one-line preview: runs of white space (TAB, LF, CR, blank) become one blank,
// leading and trailing white space goes, and a text longer than AMaxLength is cut
// and ends in "..." (AMaxLength 0 or below: no limit).
QString CompactText(const QString &AText, int AMaxLength);
