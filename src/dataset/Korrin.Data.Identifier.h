// SPDX-License-Identifier: GPL-3.0-or-later
// Identifier quoting: every name written into SQL or read back from the user,
// the catalog or a statement passes through these functions, under the one
// process-wide quote pair unless a caller names its own. Names from the catalog are raw and are always quoted
// (QuoteIdentifierAlways, the MakeRaw... forms); the "already quoted, pass it
// through" rule of QuoteIdentifier is only for text a user typed as SQL.
// Stateless apart from the quote pair; safe on any thread.
#pragma once

#include <QString>
#include <QStringList>

// The opening and closing identifier quote: "[]" at start-up. Read lock-free from any thread.
QString IdentifierQuoteChars();
// Sets the pair. Only the pairs SQLite reads as identifier quotes ("[]", a pair of
// double quotes, a pair of back-quotes) are taken; anything else, any length other
// than two included, falls back to "[]", so quoting is never switched off.
void SetIdentifierQuoteChars(const QString &AChars);

// Recognition and single names.
bool IsQuotedIdentifier(const QString &AName);
bool IsPlainIdentifier(const QString &AName);
// Encloses a raw name in the pair, escaping it so that SQLite reads back exactly AName.
// AQuoteChars, when given, is the pair for this call (checked as SetIdentifierQuoteChars
// checks it) instead of the process-wide one; every quoting function below that takes
// it passes it on.
QString QuoteIdentifierAlways(const QString &AName, const QString &AQuoteChars = QString());
// User-typed SQL only: a name that already looks quoted, or "*", is returned unchanged.
QString QuoteIdentifier(const QString &AName, const QString &AQuoteChars = QString());
QString UnquoteIdentifier(const QString &AName);
// Unquotes, then quotes the raw name unless it is a plain identifier; "" gives the quoted empty name.
QString QuoteIdentifierIfNeeded(const QString &AName, const QString &AQuoteChars = QString());
QString QuoteIdentifierIfNeededKeepEmpty(const QString &AName);
namespace Identifiers {
// A raw (catalog) name quoted unless it is a plain identifier; never unquoted first.
QString QuoteRawIdentifierIfNeeded(const QString &AName, const QString &AQuoteChars = QString());
} // namespace Identifiers

// Qualified names; a "." inside a quoted part does not split.
void SplitObjectName(const QString &AText, QString &ASchema, QString &AName);
void SplitColumnName(const QString &AText, QString &ASchema, QString &ATable, QString &AColumn);
QString MakeObjectName(const QString &ASchema, const QString &AName);
QString MakeColumnName(const QString &ATable, const QString &AColumn);
QString MakeFullColumnName(const QString &ASchema, const QString &ATable, const QString &AColumn);
QString MakeObjectNameIfNeeded(const QString &ASchema, const QString &AName);
namespace Identifiers {
// The same for raw names from the catalog: every non-empty part always quoted.
QString MakeRawObjectName(const QString &ASchema, const QString &AName);
QString MakeRawColumnName(const QString &ATable, const QString &AColumn);
QString MakeRawFullColumnName(const QString &ASchema, const QString &ATable, const QString &AColumn);
// Raw parts, each quoted unless it is a plain identifier (or "*").
QString MakeRawObjectNameIfNeeded(const QString &ASchema, const QString &AName);
} // namespace Identifiers
QString QuoteObjectName(const QString &AText, const QString &AQuoteChars = QString());
QString QuoteColumnName(const QString &AText);
QString QuoteObjectNameIfNeeded(const QString &AText);
QString FullObjectName(const QString &AText);
QString StripMainSchema(const QString &AText);
QString SchemaOrMain(const QString &ASchema);
bool HasTableQualifier(const QString &AText);

// Comparison: ASCII letters fold, every other code unit compares as it is.
namespace Identifiers {
bool SameText(const QString &ALeft, const QString &ARight);
} // namespace Identifiers
bool SameIdentifier(const QString &ALeft, const QString &ARight);
bool SameColumnName(const QString &ALeft, const QString &ARight);
bool SameObjectName(const QString &ALeft, const QString &ARight, bool ACaseSensitive = false);
bool ListContainsColumnName(const QStringList &AList, const QString &AName);
bool ListContainsIdentifier(const QStringList &AList, const QString &AName);
// Sort comparer: negative, zero or positive, ASCII case folded, after unquoting.
int CompareUnquotedNames(const QStringList &AList, int AIndex1, int AIndex2);
namespace Identifiers {
int CompareTextIgnoringAsciiCase(const QString &ALeft, const QString &ARight);
} // namespace Identifiers

// Lists of names. APosition is 1-based and moves past the item and its separator.
QString NextIdentifierInList(const QString &AText, int &APosition, QChar ASeparator);
void SplitIdentifierList(const QString &AText, QStringList &AList, QChar ASeparator);
QString JoinIdentifierList(const QStringList &AList, bool AQuoteAlways, QChar ASeparator);
void QuoteIdentifiers(QStringList &AList);
void QuoteIdentifiersIfNeeded(QStringList &AList);
void UnquoteIdentifiers(QStringList &AList);
