// SPDX-License-Identifier: GPL-3.0-or-later
// Readable GoogleTest output for Qt text types: failed expectations print the
// text itself instead of its bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &AText, std::ostream *AStream)
{
    *AStream << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QStringList &AList, std::ostream *AStream)
{
    *AStream << '{';
    for (qsizetype i = 0; i < AList.size(); ++i) {
        *AStream << (i > 0 ? ", " : "") << '"' << AList[i].toStdString() << '"';
    }
    *AStream << '}';
}

inline void PrintTo(const QByteArray &ABytes, std::ostream *AStream)
{
    *AStream << "x'" << ABytes.toHex().toUpper().toStdString() << '\'';
}
