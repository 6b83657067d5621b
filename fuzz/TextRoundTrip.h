// SPDX-License-Identifier: GPL-3.0-or-later
// Rows read from delimited text, written out again as the grid's CSV export
// writes them and read back as a CSV file is read: the harnesses of the text
// formats and of the clipboard check that this gives back what was read.
#pragma once

#include "FuzzSupport.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/StoredMemDataSet.h"
#include "system/Korrin.System.Encoding.h"

#include <QBuffer>
#include <QLocale>

#include <algorithm>

namespace FuzzText {

// A number as one text whatever its field made of it: CSV carries no types, so
// a text that reads as a number may come back as one ("2.0" as 2), and a REAL
// is written with a point whatever separator it was read with ("1,5" as 1.5).
inline QString Canonical(const QString &AText)
{
    bool ok = false;
    double number = QLocale::c().toDouble(AText.trimmed(), &ok);
    if (!ok) {
        number = QLocale::c().toDouble(QString(AText.trimmed()).replace(u',', u'.'), &ok);
    }
    return ok ? QString::number(number, 'g', 17) : AText;
}

// The field names, then every row's values as text, a line each.
inline QStringList Cells(TDataSet &ADataSet)
{
    QStringList lines;
    QStringList names;
    for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
        names << ADataSet.Fields().Field(i)->FieldName();
    }
    lines << names.join(QChar(0));
    ADataSet.First();
    while (!ADataSet.Eof()) {
        QStringList values;
        for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
            TField *field = ADataSet.Fields().Field(i);
            values << (field->IsNull() ? QStringLiteral("<null>") : Canonical(field->AsString()));
        }
        lines << values.join(QChar(0));
        ADataSet.Next();
    }
    return lines;
}

// A dataset of no rows exports a header alone, which reads back as a row of
// data; a row of one NULL or blank text is a blank line, which a reader skips; and
// UTF-8 has no form for half a surrogate pair, which UTF-16 text may hold.
inline void CheckCsvRoundTrip(TDataSet &ADataSet)
{
    const QStringList cells = Cells(ADataSet);
    if (ADataSet.RecordCount() == 0 || !QStringView(cells.join(u'\n')).isValidUtf16() ||
        (ADataSet.Fields().Count() == 1 && std::any_of(cells.cbegin() + 1, cells.cend(), [](const QString &ACell) {
             return ACell == QLatin1String("<null>") || ACell.trimmed().isEmpty();
         }))) {
        return;
    }
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    QByteArray bytes;
    {
        TCSVExporter exporter;
        exporter.SetDelimiter(QLatin1Char(','));
        exporter.SetEncoding(utf8.get());
        exporter.SetAlwaysQuoteTextValues(true);
        exporter.SetIncludeBlobs(true);
        exporter.SetDataSet(&ADataSet);
        exporter.Export(bytes);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TDLStoredMemDataSet back;
    TTextImporter::LoadTextIntoMemDataSet(&back, buffer, utf8.get(), QLatin1Char('.'), QLatin1Char(','));
    const QStringList read = Cells(ADataSet);
    const QStringList reread = Cells(back);
    if (read != reread) {
        std::fprintf(stderr, "fuzz: exported:\n%s\n", bytes.constData());
        for (qsizetype i = 0; i < std::max(read.size(), reread.size()); ++i) {
            if (read.value(i) != reread.value(i)) {
                std::fprintf(stderr, "fuzz: row %lld read   %s\nfuzz:          reread %s\n", static_cast<long long>(i),
                             qPrintable(QString(read.value(i)).replace(QChar(0), u'|')),
                             qPrintable(QString(reread.value(i)).replace(QChar(0), u'|')));
                break;
            }
        }
    }
    FuzzSupport::Check(read == reread, "a CSV export of what was read reads back to the same values");
}

} // namespace FuzzText
