// SPDX-License-Identifier: GPL-3.0-or-later
// Datasets for the row-format tests: an in-memory dataset with one field of every
// type the writers know, optionally tied to a SQLite connection so that the JSON
// helpers can judge its BLOBs.
#pragma once

#include "sqlite/Korrin.SQLite3.Json.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DateTimeFields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include <QPointer>

// An in-memory dataset whose values the given connection's library judges.
class TConnectedMemDataSet : public TDLMemDataSet, public ISQLiteDataSetConnection {
public:
    explicit TConnectedMemDataSet(TDLSQLiteDatabase *ADatabase = nullptr) : FDatabase(ADatabase) {}
    TDLSQLiteDatabase *SQLiteConnection() const override { return FDatabase; }

private:
    TDLSQLiteDatabase *FDatabase;
};

// Fields i (large integer), f (float), b (Boolean), s (wide string), m (wide
// memo), d (date), t (time), dt (date-time), blob; three rows:
//   1: every value set, text with a delimiter, a quote and a line break
//   2: every value NULL
//   3: empty text and memo, negative numbers, false, an empty BLOB
inline void FillAllTypes(TDataSet &ADataSet)
{
    AddField<TLargeintField>(ADataSet, QStringLiteral("i"));
    AddField<TDLFloatField>(ADataSet, QStringLiteral("f"));
    AddField<TBooleanField>(ADataSet, QStringLiteral("b"));
    AddField<TDLWideStringField>(ADataSet, QStringLiteral("s"), 40);
    AddField<TDLWideMemoField>(ADataSet, QStringLiteral("m"));
    AddField<TDLDateField>(ADataSet, QStringLiteral("d"));
    AddField<TDLTimeField>(ADataSet, QStringLiteral("t"));
    AddField<TDLDateTimeField>(ADataSet, QStringLiteral("dt"));
    AddField<TDLBlobField>(ADataSet, QStringLiteral("blob"));
    ADataSet.Open();
    auto set = [&](const char *AName, const Variant &AValue) {
        ADataSet.FieldByName(QString::fromLatin1(AName))->SetAsVariant(AValue);
    };
    ADataSet.Append();
    set("i", Variant(static_cast<long long>(9007199254740993LL)));
    set("f", Variant(1234.5));
    set("b", Variant(true));
    set("s", Variant(QStringLiteral("a,\"q\"; caf\u00E9")));
    set("m", Variant(QStringLiteral("line 1\r\nline 2\ttab")));
    ADataSet.FieldByName(QStringLiteral("d"))->SetAsDateTime(DateTime::EncodeDate(2024, 2, 29));
    ADataSet.FieldByName(QStringLiteral("t"))->SetAsDateTime(DateTime::EncodeTime(13, 45, 30, 250));
    ADataSet.FieldByName(QStringLiteral("dt"))->SetAsDateTime(DateTime::EncodeDateTime(1999, 12, 31, 23, 59, 58, 7));
    ADataSet.FieldByName(QStringLiteral("blob"))->SetAsBytes(QByteArray("\x00\x0A\xFF", 3));
    ADataSet.Post();
    ADataSet.Append();
    ADataSet.Post();
    ADataSet.Append();
    set("i", Variant(static_cast<long long>(-5)));
    set("f", Variant(-0.125));
    set("b", Variant(false));
    set("s", Variant(QString()));
    set("m", Variant(QString()));
    ADataSet.FieldByName(QStringLiteral("blob"))->SetAsBytes(QByteArray());
    ADataSet.Post();
    ADataSet.First();
}
