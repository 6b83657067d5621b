// SPDX-License-Identifier: GPL-3.0-or-later
// What a connection reports of itself, and the records it describes indexes and
// columns by.
#pragma once

#include "dataset/FieldTypes.h"
#include "dataset/IndexDefs.h"

#include <QList>
#include <QString>

enum class TDatabaseStatus { dsConnected, dsDisconnected, dsUnavailable, dsAccessError };

// One index of a table; an unnamed primary and unique entry stands for an INTEGER
// PRIMARY KEY, which is the row id and has no index.
struct TIndexRecord {
    QString IndexName;
    TIndexOptions Options = 0;
};
using TIndexRecordArray = QList<TIndexRecord>;

// One column of a table or of a result, as the SQL dataset builds its field
// definition from it.
struct TFieldRecord {
    // Unique within its array (ignoring case): the column name, or name_1, name_2, ...
    QString FieldName;
    QString OriginalFieldName;
    // The declared type as written; empty for expressions.
    QString FullSQLType;
    // The declared type's name, without size and scale.
    QString SQLType;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    int Precision = 0;
    // -1: the declared type gives none.
    int Scale = -1;
    bool Required = false;
    QString DefaultValue;
    // Not a column of the table (generated, or a row id): not writable.
    bool Generated = false;
};
using TFieldRecordArray = QList<TFieldRecord>;
