// SPDX-License-Identifier: GPL-3.0-or-later
// What the JSON dataset document's units share: the parse with its depth limit,
// the fields "columns" makes and the checked "stored" entries. Included only by
// src/sqlite/JsonDataSetDocument*.cpp.
#pragma once

#include "sqlite/JsonDataSetDocument.h"

#include "dataset/FieldTypes.h"
#include "system/Utf8Bytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class TDataSet;
class TField;

namespace JsonDataSetDocument {

using JsonDataSet::TJson;

[[noreturn]] void RaiseTooDeep();

// The document as a tree, refused past the nesting limit before anything that
// deep is built (its recursive uses would exhaust the stack).
TJson ParseJson(const char *ABegin, const char *AEnd);

// A leading U+FEFF is part of a value, not a byte-order mark to drop.
inline QString Text(const std::string &AUtf8)
{
    return Utf8Bytes::Decode(AUtf8.data(), qsizetype(AUtf8.size()));
}

inline std::string Utf8(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool IsBlobType(TFieldType AType);

// "columns" into fields; answers the field of each element, nullptr where one was skipped.
std::vector<TField *> CreateFields(TDataSet *ADataSet, const TJson &AColumns);

// One "stored" entry, checked.
struct TStoredEntry {
    std::int64_t Row = 0;
    int Column = 0;
    Variant Value;
};

std::vector<TStoredEntry> ReadStoredEntries(const TJson &AEntries, size_t AColumnCount);

} // namespace JsonDataSetDocument
