// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged database files made the same way in every run: the b-tree pages of a
// table found through dbstat, then bytes overwritten in place (random ones from
// a seeded generator, zeros, a page header), the file cut short or a WAL of
// another state of the file put beside it. Tests of what the program does with
// a damaged file build their files from these.
// Header-only: only test executables that link the sqlite subsystem include it.
#pragma once

#include "support/SQLiteTestDatabase.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <random>
#include <vector>

namespace DamagedFiles {

// One b-tree page of a table; the rows of a leaf page are FirstRow .. FirstRow + Cells - 1
// in key order (0-based), as a scan of the table meets them.
struct TPage {
    qint64 Number = 0;
    bool Leaf = false;
    qint64 FirstRow = 0;
    int Cells = 0;
};

inline qint64 PageSize(const TSQLite3Driver &ADriver, const QString &AFileName)
{
    const TTestDatabase database(ADriver, AFileName);
    return database.Rows(QStringLiteral("pragma page_size")).value(0).toLongLong();
}

// The pages of ATable's b-tree in the order of their paths (the root first,
// then each page before its children's right siblings), the leaves numbered by
// the rows before them.
inline std::vector<TPage> Pages(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &ATable)
{
    const TTestDatabase database(ADriver, AFileName);
    QString quoted = ATable;
    quoted.replace(u'\'', QStringLiteral("''"));
    std::vector<TPage> pages;
    qint64 row = 0;
    for (const QString &line :
         database.Rows(QStringLiteral("select pageno, pagetype, ncell from dbstat where name = '%1' and "
                                      "pagetype in ('leaf', 'internal') order by path")
                           .arg(quoted))) {
        const QStringList values = line.split(u'|');
        TPage page;
        page.Number = values.value(0).toLongLong();
        page.Leaf = values.value(1) == QLatin1String("leaf");
        page.Cells = values.value(2).toInt();
        if (page.Leaf) {
            page.FirstRow = row;
            row += page.Cells;
        }
        pages.push_back(page);
    }
    return pages;
}

inline std::vector<TPage> LeafPages(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &ATable)
{
    std::vector<TPage> leaves;
    for (const TPage &page : Pages(ADriver, AFileName, ATable)) {
        if (page.Leaf) {
            leaves.push_back(page);
        }
    }
    return leaves;
}

inline bool Overwrite(const QString &AFileName, qint64 AOffset, const QByteArray &ABytes)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadWrite) && file.seek(AOffset) && file.write(ABytes) == ABytes.size();
}

// Bytes of page APage (1-based) from AOffset within it.
inline bool OverwritePage(const QString &AFileName, qint64 APageSize, qint64 APage, qint64 AOffset,
                          const QByteArray &ABytes)
{
    return Overwrite(AFileName, (APage - 1) * APageSize + AOffset, ABytes);
}

inline QByteArray RandomBytes(std::mt19937 &AGenerator, int ACount)
{
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(ACount, '\0');
    for (char &c : bytes) {
        c = char(byte(AGenerator));
    }
    return bytes;
}

// A b-tree page header no page has: an unknown page type and cell counts and
// offsets past the page.
inline QByteArray BrokenPageHeader()
{
    return QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12);
}

inline bool Truncate(const QString &AFileName, qint64 ASize)
{
    return QFile::resize(AFileName, ASize);
}

} // namespace DamagedFiles
