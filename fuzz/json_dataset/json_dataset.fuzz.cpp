// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON dataset document (what a grid copies under "JSON DATASET", or another
// program wrote): read by the tree reader into a dataset that keeps stored
// values and into a typed one, and by the one-pass reader, with JSON members of
// BLOB columns made JSONB by the bundled library as a paste does. Where the
// one-pass reader takes a document, it keeps the values the tree reader stores.
#include "FuzzSupport.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/StoredMemDataSet.h"
#include "system/Korrin.System.Exceptions.h"

#include <QBuffer>

namespace {

// A stored value as the reader's cell describes it: its kind and its bytes.
QByteArray Describe(const Variant &AValue)
{
    switch (AValue.Type()) {
    case TVarType::vtEmpty:
    case TVarType::vtNull:
        return "null";
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return "integer " + QByteArray::number(AValue.AsInt64());
    case TVarType::vtDouble:
        return "real " + QByteArray::number(AValue.AsDouble(), 'g', 17);
    case TVarType::vtBytes:
        return "blob " + AValue.AsBytes();
    default:
        return "text " + AValue.AsString().toUtf8();
    }
}

QByteArray Describe(const TJsonDataSetRows &ARows, const TJsonDataSetRows::TCell &ACell)
{
    switch (ACell.Kind) {
    case TJsonDataSetRows::TKind::Null:
        return "null";
    case TJsonDataSetRows::TKind::Integer:
        return "integer " + QByteArray::number(qint64(ACell.Value));
    case TJsonDataSetRows::TKind::Real:
        return "real " + QByteArray::number(ARows.Real(ACell), 'g', 17);
    case TJsonDataSetRows::TKind::Blob:
        return "blob " + QByteArray(ARows.Bytes(ACell), qsizetype(ACell.Size));
    case TJsonDataSetRows::TKind::Text:
        return "text " + QString::fromUtf8(ARows.Bytes(ACell), qsizetype(ACell.Size)).toUtf8();
    }
    return QByteArray();
}

bool Load(TDataSet &ADataSet, const QByteArray &ADocument, const TJsonbConverter &AConverter)
{
    QByteArray bytes = ADocument;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        LoadJsonDataSet(&ADataSet, buffer, AConverter);
        return true;
    } catch (const ECustomException &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    FuzzSupport::MemoryConnection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QByteArray document(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const TJsonbConverter jsonb = [](const QString &AText) {
        return SQLiteJson::SupportsJsonb(&FuzzSupport::MemoryConnection())
                   ? TextToJsonb(&FuzzSupport::MemoryConnection(), AText)
                   : QByteArray();
    };

    TDLStoredMemDataSet tree;
    const bool treeLoaded = Load(tree, document, jsonb);
    TDLMemDataSet typed;
    Load(typed, document, jsonb);

    TDLStoredMemDataSet fields;
    TJsonDataSetRows rows;
    bool read = false;
    try {
        read = rows.Read(document, fields, jsonb);
    } catch (const ECustomException &) {
    }
    if (!read) {
        return 0;
    }
    FuzzSupport::Check(treeLoaded, "a document the one-pass reader takes, the tree reader takes");
    FuzzSupport::Check(rows.ColumnCount() == tree.Fields().Count() && rows.RowCount() == tree.RecordCount(),
                       "both readers give the same columns and rows");
    tree.First();
    for (std::int64_t row = 0; row < rows.RowCount(); ++row, tree.Next()) {
        for (int column = 0; column < rows.ColumnCount(); ++column) {
            Variant stored;
            FuzzSupport::Check(tree.StoredValue(tree.Fields().Field(column), stored), "the tree reader stores values");
            FuzzSupport::Check(Describe(rows, rows.Cell(row, column)) == Describe(stored),
                               "both readers keep the same value");
        }
    }
    return 0;
}
