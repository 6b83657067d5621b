// SPDX-License-Identifier: GPL-3.0-or-later
// The names the schema browser finds tables, views and virtual tables by: the
// raw schema and name parts of an object, and its qualified name ("schema."
// left out for the main schema). The record counter, the tree and the Data tab
// use them, so that an object read again by a refresh is found by the same name.
#pragma once

#include <QString>

class QObject;

namespace SchemaObjectNames {

// False for anything but a table, view or virtual table.
bool SchemaAndName(const QObject *AObject, QString &ASchema, QString &AName);
bool IsNamedObject(const QObject *AObject);
// "schema.name", each part quoted only where needed; empty for other objects.
QString QualifiedName(const QObject *AObject);

} // namespace SchemaObjectNames
