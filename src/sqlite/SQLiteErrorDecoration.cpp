// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteErrorDecoration.h"

#include "sqlite/Korrin.SQLite3.Types.h"

#include "system/TextFormat.h"

#include <QLocale>

namespace SQLiteErrorDecoration {

namespace {

// Adds context to an SQLite exception before it is shown or logged. DecorateError turns the last
// error's byte offset into a character position, stores position, names, SQL and parameter values
// as fields of the exception, and extends its message with an excerpt and the statement.
// SQLTextForMessage shortens the statement for the message, while the field keeps it whole. The
// offset is used up by the call.
constexpr int MessageLines = 5;

// Data-field name suffix and value text of one parameter; false when its kind is
// not reported.
bool DescribeParam(const TParam &AParam, QString &ASuffix, QString &AValue)
{
    switch (AParam.Kind) {
    case TParamKind::pkText:
        ASuffix = QStringLiteral("(text)");
        AValue = AParam.Value.toString();
        return true;
    case TParamKind::pkInteger:
        ASuffix = QStringLiteral("(integer)");
        AValue = QString::number(AParam.Value.toLongLong());
        return true;
    case TParamKind::pkBoolean:
        ASuffix = QStringLiteral("(boolean)");
        AValue = AParam.Value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
        return true;
    case TParamKind::pkFloat: {
        // Shown to the user, so in the user's number format.
        QLocale locale;
        // Without group separators, 1234.5 reads 1234,5 in a German locale and not 1.234,5.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        ASuffix = QStringLiteral("(float)");
        AValue = locale.toString(AParam.Value.toDouble(), 'g', QLocale::FloatingPointShortest);
        return true;
    }
    case TParamKind::pkInt64:
        ASuffix = QStringLiteral("(int64)");
        AValue = QString::number(AParam.Value.toLongLong());
        return true;
    case TParamKind::pkOther:
        break;
    }
    // Suffix and value are left untouched here, so the caller must not use them after false.
    return false;
}

} // namespace

QString SQLTextForMessage(const QString &ASQL)
{
    // Trimming first keeps blank lines around the statement from using up the line limit.
    const QString text = ASQL.trimmed();
    // Find where the sixth line starts; a CR LF pair is one break.
    int lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            continue;
        }
        // This is the fifth break, so more text follows and the cut falls just before it. A
        // five-line text has only four breaks and comes back whole, without dots.
        if (lines == MessageLines) {
            return text.left(i).trimmed() + QStringLiteral("...");
        }
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // Skips the LF, which would otherwise count as a second line.
            ++i;
        }
        ++lines;
    }
    return text;
}

void DecorateError(std::exception &AError, const QString &AAliasName, const QString &AFileName, const QString &ASQL,
                   int &ALastErrorByteOffset, const QList<TParam> &AParams)
{
    // Another kind of exception is left as it is, and so is the stored byte offset.
    auto *error = dynamic_cast<ESQLiteException *>(&AError);
    if (!error) {
        return;
    }
    const int pos = SQLiteErrorCharPos(ASQL, ALastErrorByteOffset);
    // Reset so that a later error without a position of its own does not point to this one's
    // place.
    ALastErrorByteOffset = -1;
    QString message = error->Message();
    if (pos > 0) {
        error->SetErrorOffset(pos);
        error->SetErrorLength(SQLiteErrorTokenLength(ASQL, pos));
        const QString excerpt = SQLiteErrorExcerpt(ASQL, pos);
        if (!excerpt.isEmpty()) {
            message += QStringLiteral("\r\n\r\n") + excerpt;
        }
    }
    error->SetParam(QStringLiteral("Database Alias"), AAliasName);
    error->SetParam(QStringLiteral("File"), AFileName);
    if (!ASQL.isEmpty()) {
        error->SetParam(QStringLiteral("SQL"), ASQL);
    }
    for (qsizetype i = 0; i < AParams.size(); ++i) {
        const QString name = TextFormat::Format(QStringLiteral("SQL param %d"), {int(i + 1)});
        const TParam &param = AParams.at(i);
        // Tested before the kind, so a null is reported even for a parameter whose kind is not.
        if (!param.Value.isValid()) {
            error->SetParam(name, QStringLiteral("null"));
            continue;
        }
        QString suffix;
        QString value;
        // A skipped parameter keeps its number: if the second of three is not reported, the fields
        // are numbered 1 and 3.
        if (DescribeParam(param, suffix, value)) {
            error->SetParam(name + suffix, value);
        }
    }
    // SQL made only of blanks gets a field above but adds no empty section to the message.
    if (!ASQL.trimmed().isEmpty()) {
        message += QStringLiteral("\r\n\r\nSQL Statement:\r\n\r\n") + SQLTextForMessage(ASQL);
    }
    error->SetMessage(message);
}

} // namespace SQLiteErrorDecoration
