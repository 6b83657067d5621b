// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/DataSetBuilding.h"

#include "dataset/Fields.h"
#include "system/Korrin.System.Exceptions.h"

#include <QMetaObject>

#include <memory>

// Asks the dataset which class serves the type, creates the field through Qt's meta-object system,
// and names and sizes it before Fields().Add takes ownership. The returned pointer does not own
// the field.
TField *CreateDataSetField(TDataSet *ADataSet, const QString &AName, TFieldType AType, int ASize)
{
    const QMetaObject *fieldClass = ADataSet->GetFieldClass(AType);
    if (!fieldClass) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(AName), ADataSet);
    }
    auto field = std::unique_ptr<TField>(qobject_cast<TField *>(fieldClass->newInstance()));
    if (!field) {
        Assertions::Assert(false, QStringLiteral("Field class %1 cannot be created").arg(fieldClass->className()));
    }
    field->SetFieldName(AName);
    // A size of 0 or below keeps the default of the class, such as 20 for TStringField.
    if (ASize > 0) {
        field->SetSize(ASize);
    }
    return ADataSet->Fields().Add(std::move(field));
}
