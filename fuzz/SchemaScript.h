// SPDX-License-Identifier: GPL-3.0-or-later
// A database made from a fuzzer's schema script, for the harnesses of the schema
// model and the change-script generator: a new in-memory database of the
// bundled library, the script's statements run one at a time (those SQLite
// refuses are skipped), and the schema model bound to it and read.
#pragma once

#include "FuzzSupport.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Exceptions.h"

#include <QRegularExpression>

namespace FuzzSchema {

// Once per run, from LLVMFuzzerInitialize.
inline void Prepare()
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
}

// Statements that would reach outside the in-memory database (files, other
// databases, extensions) or the connection's settings are left out.
inline bool Confined(const QString &AStatement)
{
    static const QRegularExpression outside(
        QStringLiteral("attach|detach|vacuum|pragma|load_extension|backup|readfile|writefile|fts3_tokenizer"),
        QRegularExpression::CaseInsensitiveOption);
    return !outside.match(AStatement).hasMatch();
}

struct TScriptDatabase {
    TDLSQLiteDatabase Database;
    TDLSQLiteMetadata Model;

    explicit TScriptDatabase(const QString &AScript)
    {
        Database.SetFileName(QStringLiteral(":memory:"));
        Database.SetConnected(true);
        QStringList statements;
        SplitSQLStatements(AScript, statements);
        for (const QString &statement : statements) {
            if (!Confined(statement)) {
                continue;
            }
            try {
                Database.Execute(statement);
            } catch (const ECustomException &) {
            }
        }
        Model.SetDatabase(&Database);
    }
    ~TScriptDatabase() { Model.SetDatabase(nullptr); }

    // Reads the schema; false when the model cannot be read.
    bool Read()
    {
        try {
            Model.Refresh();
            return true;
        } catch (const ECustomException &) {
            return false;
        }
    }
};

} // namespace FuzzSchema
