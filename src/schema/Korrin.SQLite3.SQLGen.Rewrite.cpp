// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Keywords.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

#include <algorithm>

namespace {

// The characters SQLite reads as part of a bare name.
bool IsWordChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c > 127;
}

char16_t FoldAscii(char16_t AChar)
{
    return AChar >= u'A' && AChar <= u'Z' ? char16_t(AChar + (u'a' - u'A')) : AChar;
}

// Whether AText holds AName at APosition, ASCII letters folded as SQLite folds them.
bool SameAt(const QString &AText, qsizetype APosition, const QString &AName)
{
    if (APosition < 0 || APosition + AName.size() > AText.size()) {
        return false;
    }
    for (qsizetype i = 0; i < AName.size(); ++i) {
        if (FoldAscii(AText[APosition + i].unicode()) != FoldAscii(AName[i].unicode())) {
            return false;
        }
    }
    return true;
}

// A bare AName at APosition: no word character right before or after it.
bool WholeWordAt(const QString &AText, qsizetype APosition, const QString &AName)
{
    if (!SameAt(AText, APosition, AName)) {
        return false;
    }
    const qsizetype after = APosition + AName.size();
    return (APosition == 0 || !IsWordChar(AText[APosition - 1])) &&
           (after >= AText.size() || !IsWordChar(AText[after]));
}

bool IsWord(TTokenizer &ATokens, int AIndex, QLatin1String AWord)
{
    const TToken *token = ATokens.Tokens(AIndex);
    return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent &&
           token->FValue.compare(AWord, Qt::CaseInsensitive) == 0;
}

// Where the column definitions and table constraints of a CREATE TABLE text
// stand, as token indexes.
struct TColumnList {
    int Name = -1;
    int CloseParen = -1;
    // The first and last token of the last column definition.
    int LastColumnFirst = -1;
    int LastColumnLast = -1;
    // The comma in front of the first table constraint.
    int ConstraintComma = -1;
};

bool StartsTableConstraint(TTokenizer &ATokens, int AIndex)
{
    for (const char *word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
        if (IsWord(ATokens, AIndex, QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// Walks the top-level list of a CREATE TABLE: each element ends at a comma of
// depth one or at the parenthesis that closes the list.
bool ReadColumnList(TTokenizer &ATokens, TColumnList &AList)
{
    bool isTable = false;
    AList.Name = FindCreateNameToken(ATokens, isTable);
    const int count = ATokens.TokenCount();
    if (AList.Name < 0 || !isTable || AList.Name + 1 >= count ||
        ATokens.Tokens(AList.Name + 1)->FTokenType != TTokenType::ttOpenParen) {
        return false;
    }
    int depth = 0;
    int first = -1;
    for (int i = AList.Name + 1; i < count; ++i) {
        const TTokenType type = ATokens.Tokens(i)->FTokenType;
        if (depth == 1 && (type == TTokenType::ttComma || type == TTokenType::ttCloseParen)) {
            if (first >= 0 && first < i) {
                if (!StartsTableConstraint(ATokens, first)) {
                    AList.LastColumnFirst = first;
                    AList.LastColumnLast = i - 1;
                } else if (AList.ConstraintComma < 0 && first - 1 > AList.Name + 1) {
                    AList.ConstraintComma = first - 1;
                }
            }
            if (type == TTokenType::ttCloseParen) {
                AList.CloseParen = i;
                return true;
            }
            first = i + 1;
            continue;
        }
        if (type == TTokenType::ttOpenParen) {
            if (++depth == 1) {
                first = i + 1;
            }
        } else if (type == TTokenType::ttCloseParen) {
            --depth;
        }
    }
    return false;
}

qsizetype StartOf(TTokenizer &ATokens, int AIndex)
{
    return ATokens.Tokens(AIndex)->FStartPos - 1;
}

qsizetype EndOf(TTokenizer &ATokens, int AIndex)
{
    const TToken *token = ATokens.Tokens(AIndex);
    return token->FStartPos - 1 + token->FSize;
}

// Whether AForm, the configured form of AName, reads as AName wherever a name
// stands: a quoted form of exactly that name, or a bare name that is a plain
// identifier and no keyword (current_date bare would be today's date).
bool KeepsMeaning(const QString &AForm, const QString &AName)
{
    if (AForm == AName) {
        return IsPlainIdentifier(AName) && !IsSQLiteKeyword(AName);
    }
    if (AForm.isEmpty() || AForm.front() == u'\'') {
        return false;
    }
    TTokenizer tokens;
    tokens.SetText(AForm);
    return tokens.TokenCount() == 1 && tokens.Tokens(0)->FIsIdent && tokens.Tokens(0)->FSize == AForm.size() &&
           UnquoteIdentifier(AForm) == AName;
}

// The length of the old name at APosition of AText, quoted ("a", [a], `a`) or
// bare between non-word characters; 0 when it does not stand there.
qsizetype OldNameAt(const QString &AText, qsizetype APosition, const QString &AName)
{
    if (APosition < 0) {
        return 0;
    }
    const qsizetype closing = APosition + AName.size() + 1;
    if (closing < AText.size()) {
        const QChar open = AText[APosition];
        const QChar partner = open == u'[' ? QChar(u']') : open;
        if ((open == u'"' || open == u'[' || open == u'`') && AText[closing] == partner &&
            SameAt(AText, APosition + 1, AName)) {
            return AName.size() + 2;
        }
    }
    return WholeWordAt(AText, APosition, AName) ? AName.size() : 0;
}

} // namespace

bool MentionsIdentifier(const QString &AText, const QString &AName)
{
    if (AName.isEmpty()) {
        return false;
    }
    for (qsizetype at = AText.indexOf(AName, 0, Qt::CaseInsensitive); at >= 0;
         at = AText.indexOf(AName, at + 1, Qt::CaseInsensitive)) {
        if (WholeWordAt(AText, at, AName)) {
            return true;
        }
    }
    return false;
}

bool InsertColumnDefBeforeConstraints(const QString &ACreateSQL, const QString &AColumnDef, QString &AResult)
{
    AResult.clear();
    if (ACreateSQL.trimmed().isEmpty() || AColumnDef.trimmed().isEmpty()) {
        return false;
    }
    TTokenizer tokens;
    tokens.SetText(ACreateSQL);
    TColumnList list;
    if (!ReadColumnList(tokens, list) || list.LastColumnFirst < 0) {
        return false;
    }
    const qsizetype end = EndOf(tokens, list.LastColumnLast);
    const qsizetype start = StartOf(tokens, list.LastColumnFirst);
    // The last definition must start a line of its own; the new one copies its indentation.
    qsizetype back = start - 1;
    while (back >= 0 && (ACreateSQL[back] == u' ' || ACreateSQL[back] == u'\t')) {
        --back;
    }
    if (back < 0 || (ACreateSQL[back] != u'\r' && ACreateSQL[back] != u'\n')) {
        return false;
    }
    const QString lineBreak = ACreateSQL[back] == u'\n' && back > 0 && ACreateSQL[back - 1] == u'\r'
                                  ? QStringLiteral("\r\n")
                                  : QString(ACreateSQL[back]);
    const QString indent = ACreateSQL.mid(back + 1, start - back - 1);
    const QString result =
        ACreateSQL.left(end) + u',' + lineBreak + indent + AColumnDef.trimmed() + ACreateSQL.mid(end);
    if (!IsParsableStatement(result)) {
        return false;
    }
    AResult = result;
    return true;
}

QString AddedColumnStoredSQL(const QString &ACreateSQL, const QString &AColumnDef)
{
    TTokenizer tokens;
    tokens.SetText(ACreateSQL);
    TColumnList list;
    if (!ReadColumnList(tokens, list)) {
        return QString();
    }
    // The library keeps the definition as the statement gave it, without
    // trailing white space and semicolons.
    QString def = AColumnDef;
    while (!def.isEmpty() && (def.back() == u';' || def.back().isSpace())) {
        def.chop(1);
    }
    if (def.isEmpty()) {
        return QString();
    }
    const qsizetype at = StartOf(tokens, list.ConstraintComma >= 0 ? list.ConstraintComma : list.CloseParen);
    return ACreateSQL.left(at) + QStringLiteral(", ") + def + ACreateSQL.mid(at);
}

QString StoredCreateTableSQL(const QString &ACreateSQL)
{
    TTokenizer tokens;
    tokens.SetText(ACreateSQL);
    TColumnList list;
    if (!ReadColumnList(tokens, list)) {
        return QString();
    }
    const int count = tokens.TokenCount();
    qsizetype end = EndOf(tokens, list.CloseParen);
    if (list.CloseParen + 1 < count && tokens.Tokens(list.CloseParen + 1)->FTokenType != TTokenType::ttSemicolon) {
        // Table options: the text runs to the ";" that ends the statement, or to its end.
        end = ACreateSQL.size();
        for (int i = list.CloseParen + 1; i < count; ++i) {
            if (tokens.Tokens(i)->FTokenType == TTokenType::ttSemicolon) {
                end = StartOf(tokens, i);
                break;
            }
        }
    }
    const qsizetype name = StartOf(tokens, list.Name);
    return QStringLiteral("CREATE TABLE ") + ACreateSQL.mid(name, end - name);
}

bool RestoreNameQuoting(const QString &AOldText, const QString &ANewText, const QString &AOldName,
                        const QString &ANewName, QString &AResult)
{
    AResult.clear();
    if (AOldName.isEmpty() || ANewName.isEmpty() || ANewText.trimmed().isEmpty()) {
        return false;
    }
    for (const QChar c : {u'"', u'[', u']', u'`'}) {
        if (AOldName.contains(c)) {
            return false;
        }
    }
    if (ANewName.contains(u'"')) {
        return false;
    }
    const QString quoted = u'"' + ANewName + u'"';
    const QString wanted = TSQLBuilder::GetAsIdentifier(QuoteIdentifierAlways(ANewName));
    if (wanted == quoted || AOldText == ANewText || !KeepsMeaning(wanted, ANewName)) {
        return false;
    }
    // Walk both texts; every difference must be the old name in the old text
    // where the new one stands double-quoted in the new text.
    const qsizetype oldSize = AOldText.size();
    const qsizetype newSize = ANewText.size();
    qsizetype i = 0;
    qsizetype j = 0;
    qsizetype syncOld = 0;
    qsizetype syncNew = 0;
    QList<qsizetype> positions;
    for (;;) {
        while (i < oldSize && j < newSize && AOldText[i] == ANewText[j]) {
            ++i;
            ++j;
        }
        if (i >= oldSize && j >= newSize) {
            break;
        }
        bool found = false;
        for (qsizetype k = 0; k < quoted.size(); ++k) {
            if (j - k < syncNew || i - k < syncOld) {
                break;
            }
            if (QStringView(ANewText).mid(j - k).startsWith(quoted)) {
                if (const qsizetype length = OldNameAt(AOldText, i - k, AOldName)) {
                    positions << j - k;
                    j = j - k + quoted.size();
                    i = i - k + length;
                    syncOld = i;
                    syncNew = j;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            return false;
        }
    }
    QString result = ANewText;
    for (qsizetype p = positions.size() - 1; p >= 0; --p) {
        result.replace(positions[p], quoted.size(), wanted);
    }
    if (IsParsableStatement(ANewText) && !IsParsableStatement(result)) {
        return false;
    }
    AResult = result;
    return true;
}

QString RenameColumnsInExpression(const QString &AExpression, const QList<QPair<QString, QString>> &ARenames)
{
    if (ARenames.isEmpty() || AExpression.trimmed().isEmpty()) {
        return AExpression;
    }
    TTokenizer tokens;
    tokens.SetText(AExpression);
    const int count = tokens.TokenCount();
    const auto typeAt = [&tokens, count](int AIndex) {
        return AIndex >= 0 && AIndex < count ? tokens.Tokens(AIndex)->FTokenType : TTokenType::ttSemicolon;
    };
    QString result = AExpression;
    for (int i = count - 1; i >= 0; --i) {
        const TToken *token = tokens.Tokens(i);
        if (token->FTokenType != TTokenType::ttUnknown || token->FValue.startsWith(u'\'')) {
            continue;
        }
        // A function's name, a qualifier and a collation's name are no columns.
        if (typeAt(i + 1) == TTokenType::ttOpenParen || typeAt(i + 1) == TTokenType::ttDot ||
            (i > 0 && IsWord(tokens, i - 1, QLatin1String("COLLATE")))) {
            continue;
        }
        if (!token->FIsIdent && IsSQLiteKeyword(token->FValue)) {
            continue;
        }
        const QString name = token->FIsIdent ? UnquoteIdentifier(token->FValue) : token->FValue;
        for (const auto &[oldName, newName] : ARenames) {
            if (name.size() == oldName.size() && SameAt(name, 0, oldName)) {
                result.replace(token->FStartPos - 1, token->FSize,
                               u'"' + QString(newName).replace(u'"', QStringLiteral("\"\"")) + u'"');
                break;
            }
        }
    }
    return result;
}

QString UnqualifyColumnsInExpression(const QString &AExpression, const QStringList &ATables)
{
    if (ATables.isEmpty() || !AExpression.contains(u'.')) {
        return AExpression;
    }
    TTokenizer tokens;
    tokens.SetText(AExpression);
    const int count = tokens.TokenCount();
    const auto typeAt = [&tokens, count](int AIndex) {
        return AIndex >= 0 && AIndex < count ? tokens.Tokens(AIndex)->FTokenType : TTokenType::ttSemicolon;
    };
    const auto isName = [&tokens, &typeAt](int AIndex) {
        return typeAt(AIndex) == TTokenType::ttUnknown && !tokens.Tokens(AIndex)->FValue.startsWith(u'\'');
    };
    QString result = AExpression;
    for (int i = count - 1; i >= 0; --i) {
        // table . column, not followed by another dot (then it would be schema . table).
        if (!isName(i) || typeAt(i + 1) != TTokenType::ttDot || !isName(i + 2) || typeAt(i + 3) == TTokenType::ttDot) {
            continue;
        }
        const TToken *table = tokens.Tokens(i);
        const QString name = table->FIsIdent ? UnquoteIdentifier(table->FValue) : table->FValue;
        if (!std::any_of(ATables.begin(), ATables.end(), [&name](const QString &AName) {
                return name.size() == AName.size() && SameAt(name, 0, AName);
            })) {
            continue;
        }
        int from = i;
        if (typeAt(i - 1) == TTokenType::ttDot && isName(i - 2)) {
            from = i - 2;
        }
        const qsizetype start = tokens.Tokens(from)->FStartPos - 1;
        result.remove(start, tokens.Tokens(i + 2)->FStartPos - 1 - start);
        i = from;
    }
    return result;
}
