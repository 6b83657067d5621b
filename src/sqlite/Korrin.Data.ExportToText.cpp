// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToText.h"

#include <QIODevice>

void TTextExporter::BeginExport(QIODevice &AStream)
{
    TDataSetExporter::BeginExport(AStream);
    if (!FEncoding) {
        throw ECustomException(QStringLiteral("No encoding set for the text export"));
    }
    FPending.clear();
}

void TTextExporter::EndExport(QIODevice &AStream)
{
    Flush(AStream);
    TDataSetExporter::EndExport(AStream);
}

void TTextExporter::WritePreamble(QIODevice &AStream)
{
    Flush(AStream);
    const QByteArray preamble = FEncoding->GetPreamble();
    if (!preamble.isEmpty() && AStream.write(preamble) != preamble.size()) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}

void TTextExporter::Flush(QIODevice &AStream)
{
    if (FPending.isEmpty()) {
        return;
    }
    const QByteArray bytes = FEncoding->GetBytes(FPending);
    FPending.clear();
    if (AStream.write(bytes) != bytes.size()) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}
