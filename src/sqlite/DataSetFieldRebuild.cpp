// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/DataSetFieldRebuild.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/SQLiteFieldDefs.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.RecData.h"

namespace {

const QString RecNoName = QString::fromUtf16(RecNoFieldName);

TField *CreateDefField(TDLDataSet *ADataSet, const TFieldDef &ADef, bool AVisible)
{
    TFieldType type = ADef.DataType();
    // A type the record buffer cannot hold is shown as wide text, so the column still gets a
    // field.
    if (!TDLBufferedData::BufferedSupportedTypes().test(std::size_t(type))) {
        type = TFieldType::ftWideString;
    }
    const QMetaObject *fieldClass = DefaultFieldClass(type);
    if (!fieldClass) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(ADef.Name()), ADataSet);
    }
    // The unique_ptr owns the field until Add takes it over, so an exception while it is being set
    // up does not leak it. newInstance gives null when the class has no invokable constructor
    // without arguments.
    auto field = std::unique_ptr<TField>(qobject_cast<TField *>(fieldClass->newInstance()));
    if (!field) {
        Assertions::Assert(false, QStringLiteral("Field class %1 cannot be created").arg(fieldClass->className()));
    }
    if (ADef.Size() > 0) {
        field->SetSize(ADef.Size());
    }
    const auto *sqliteDef = dynamic_cast<const TSQLiteFieldDef *>(&ADef);
    // A scale of 0 or less, or a definition that is not SQLite's own, becomes -1, meaning no fixed
    // scale. A scale of 2 gives the display format "0.00" below; currency fields are left out of
    // that format and receive only the scale.
    const int scale = sqliteDef && sqliteDef->Scale() > 0 ? sqliteDef->Scale() : -1;
    if (auto *floatField = qobject_cast<TFloatField *>(field.get());
        floatField && !qobject_cast<TCurrencyField *>(field.get()) && scale > 0) {
        floatField->SetDisplayFormat(QStringLiteral("0.") + QString(scale, QLatin1Char('0')));
    }
    if (auto *dlFloat = qobject_cast<TDLFloatField *>(field.get())) {
        dlFloat->SetScale(scale);
    } else if (auto *dlCurrency = qobject_cast<TDLCurrencyField *>(field.get())) {
        dlCurrency->SetScale(scale);
    }
    field->SetFieldName(ADef.Name());
    field->SetReadOnly((ADef.Attributes() & int(TFieldAttribute::faReadonly)) != 0);
    // Both conditions must hold: a column flagged hidden stays hidden even when the remembered
    // list names it.
    field->SetVisible((ADef.Attributes() & int(TFieldAttribute::faHiddenCol)) == 0 && AVisible);
    return ADataSet->Fields().Add(std::move(field));
}

} // namespace

TField *CreateRecNoField(TDataSet *ADataSet)
{
    auto field = std::make_unique<TLargeintField>();
    // The row number comes from no column, so the field is calculated and read-only. It is
    // recognised by its reserved name, while the label is what the user sees.
    field->SetFieldKind(TFieldKind::fkCalculated);
    field->SetFieldName(RecNoName);
    field->SetReadOnly(true);
    field->SetDisplayLabel(QStringLiteral("RecNo"));
    return ADataSet->Fields().Add(std::move(field));
}

void CreateDataSetFields(TDLDataSet *ADataSet, const QStringList *AColumns, const QString &AExtraNames, bool AShowRecNo)
{
    // Controls stay disabled until the function is left, also by an exception, so no grid draws
    // the half-built field list.
    TDisabledControlsScope controls(*ADataSet);
    ADataSet->Close();
    // One reading of the schema versions serves both descriptions and the open,
    // which then share one prepared statement.
    auto *sqlDataSet = dynamic_cast<TDLSQLDataSet *>(ADataSet);
    const TDLSQLiteDatabase::TStructureScope structure(sqlDataSet ? sqlDataSet->Database() : nullptr);
    // The old fields go before the definitions are read, and the dataset must already be closed
    // for that.
    ADataSet->Fields().Clear();
    ADataSet->InitFieldDefs();
    TFieldDefs &defs = ADataSet->FieldDefs();
    // A remembered list that names a column no longer there is stale as a whole.
    if (AColumns) {
        for (const QString &name : *AColumns) {
            if (!RecNoFields::IsRecNoFieldName(name) && !defs.Find(name)) {
                // Clearing the pointer also counts as "no list" further down, so every column
                // comes back in its own order and visible unless flagged hidden.
                AColumns = nullptr;
                break;
            }
        }
    }
    QStringList names;
    // A remembered list decides the order and whether the row number appears; AShowRecNo counts
    // only without one.
    if (AColumns && !AColumns->isEmpty()) {
        names = *AColumns;
    } else {
        if (AShowRecNo) {
            names.append(RecNoName);
        }
        for (int i = 0; i < defs.Count(); ++i) {
            names.append(defs.Item(i)->Name());
        }
    }
    QStringList extras;
    SplitIdentifierList(AExtraNames, extras, QLatin1Char(';'));
    for (const QString &extra : extras) {
        // Extra names get a field without being shown. With the list b, a and the extras "A;c",
        // the names become b, a, c: A is already there regardless of case, and c is created
        // invisible because the list lacks it.
        if (!extra.isEmpty() && !names.contains(extra, Qt::CaseInsensitive)) {
            names.append(extra);
        }
    }
    const bool listed = AColumns && !AColumns->isEmpty();
    for (const QString &name : names) {
        if (RecNoFields::IsRecNoFieldName(name)) {
            CreateRecNoField(ADataSet);
            continue;
        }
        const TFieldDef *def = defs.Find(name);
        // Only an extra name can fail here, since listed names were checked above; it is passed
        // over without an error.
        if (!def) {
            continue;
        }
        CreateDefField(ADataSet, *def, !listed || AColumns->contains(name, Qt::CaseInsensitive));
    }
    ADataSet->InitFieldDefs();
    if (auto *display = dynamic_cast<ISQLiteDisplayValues *>(ADataSet)) {
        for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
            TField *field = ADataSet->Fields().Field(i);
            if (!IsRecNoField(field)) {
                // The handler keeps a plain pointer to the dataset itself, seen through its
                // display interface, so it must not be called once the dataset is gone. The row
                // number field keeps its default text.
                field->OnGetText = [display](TField *AField, QString &AText, bool) {
                    AText = display->GetActualDisplayValue(AField);
                };
            }
        }
    }
    try {
        ADataSet->Open();
    } catch (const std::exception &) {
        // The default fields of the dataset's current columns always open.
        ADataSet->Close();
        // Clearing the fields also drops the display handlers, the remembered order and the hidden
        // extras. If this second Open fails as well, its exception goes to the caller.
        ADataSet->Fields().Clear();
        ADataSet->Open();
    }
    ADataSet->First();
}
