// SPDX-License-Identifier: GPL-3.0-or-later
// What every schema test needs before it runs: the schema classes and the
// identifier comparer registered, and the statement model able to parse the
// expression and trigger texts it is given.
#pragma once

#include "schema/Korrin.SQLite3.Metadata.h"
#include "sql/Korrin.SQLite3.Parser.h"

inline void PrepareSchemaTests()
{
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
}
