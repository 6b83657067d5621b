// SPDX-License-Identifier: GPL-3.0-or-later
// The records with which the parser facade describes the result columns of a
// query and the tables they come from, and which the connection fills when it
// loads field information. Plain data; the facade defines each field's meaning.
#pragma once

#include "dataset/FieldTypes.h"

#include <QString>

#include <vector>

struct TFieldInfoRec {
    int TableIndex = 0;
    QString FieldName;
    QString OriginalFieldName;
    QString FieldAlias;
    QString FinalName;
    QString DeclaredType;
    FieldTypes::TFieldType DataType = FieldTypes::TFieldType::ftUnknown;
    bool Hidden = false;
    bool Generated = false;
};

struct TTableInfoRec {
    QString DatabaseName;
    QString TableName;
    QString TableAlias;
    int RowIDIndex = 0;
    QString RowIDField;
    QString KeyFieldNames;
    QString OriginKeyFieldNames;
};

using TFieldInfoRecs = std::vector<TFieldInfoRec>;
using TTableInfoRecs = std::vector<TTableInfoRec>;

// Appends one empty record and answers its index.
int AddFieldInfoRec(TFieldInfoRecs &AFieldInfos);
