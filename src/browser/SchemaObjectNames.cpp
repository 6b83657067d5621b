// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/SchemaObjectNames.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "dataset/Korrin.Data.Identifier.h"

// Turns a schema object into the names it is looked up by. SchemaAndName tries the three supported
// classes in turn, and the other two functions are built on it, so a class added there is covered
// by all of them. For a null or other object it returns false and leaves both outputs untouched,
// which QualifiedName turns into an empty string.
bool SchemaObjectNames::SchemaAndName(const QObject *AObject, QString &ASchema, QString &AName)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AObject)) {
        ASchema = table->SchemaName();
        AName = table->TableName();
    } else if (const auto *view = qobject_cast<const TBaseViewInfo *>(AObject)) {
        ASchema = view->SchemaName();
        AName = view->ViewName();
    } else if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject)) {
        ASchema = virtualTable->SchemaName();
        AName = virtualTable->TableName();
    } else {
        return false;
    }
    return true;
}

bool SchemaObjectNames::IsNamedObject(const QObject *AObject)
{
    QString schema;
    QString name;
    return SchemaAndName(AObject, schema, name);
}

QString SchemaObjectNames::QualifiedName(const QObject *AObject)
{
    QString schema;
    QString name;
    return SchemaAndName(AObject, schema, name) ? Identifiers::MakeRawObjectNameIfNeeded(schema, name) : QString();
}
