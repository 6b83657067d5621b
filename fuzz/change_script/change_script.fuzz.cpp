// SPDX-License-Identifier: GPL-3.0-or-later
// The change-script generator: a schema script run in a new database, then each
// of its first tables edited in the designer's copy (renamed, a column renamed,
// dropped, added, retyped or made NOT NULL, the rowid switched; the first byte
// picks) and the table editor's plan applied as the designer applies it. A plan
// that applies leaves a sound database; one that fails or is refused leaves
// the schema as it was.
#include "SchemaScript.h"

#include "schema/ChangePlan.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "system/Korrin.System.Rtti.h"

#include <memory>

namespace {

QStringList SchemaRows(TDLSQLiteDatabase &ADatabase)
{
    QStringList rows;
    ADatabase.QueryValueList(QStringLiteral("SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM "
                                            "(SELECT * FROM main.sqlite_master UNION ALL SELECT * FROM "
                                            "temp.sqlite_master) ORDER BY 1"),
                             rows);
    return rows;
}

void Edit(TSQLiteTableInfo &ATable, int AKind)
{
    const int count = ATable.Fields().Count();
    TBaseFieldInfo *last = count > 0 ? ATable.Fields().Items(count - 1) : nullptr;
    switch (AKind % 8) {
    case 0:
        ATable.SetTableName(ATable.TableName() + QStringLiteral("_renamed"));
        break;
    case 1:
        if (last) {
            last->SetFieldName(last->FieldName() + QStringLiteral(" \"x\""));
        }
        break;
    case 2:
        if (count > 1) {
            ATable.Fields().Delete(count - 1);
        }
        break;
    case 3:
        ATable.AddSQLiteField(QStringLiteral("added"), QStringLiteral("TEXT"))->SetDefaultValue(QStringLiteral("'x'"));
        break;
    case 4:
        if (last) {
            last->SetSQLType(QStringLiteral("REAL"));
        }
        break;
    case 5:
        if (last) {
            last->SetNotNull(!last->NotNull());
        }
        break;
    case 6:
        if (count > 1) {
            ATable.Fields().Exchange(0, count - 1);
        }
        break;
    default:
        ATable.SetWithoutRowID(!ATable.WithoutRowID());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSchema::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    FuzzSchema::TScriptDatabase script(FuzzSupport::Utf8Text(AData + 1, ASize - 1));
    if (!script.Read()) {
        return 0;
    }
    QStringList names;
    for (int i = 0; i < script.Model.UserTables().Count() && names.size() < 3; ++i) {
        TBaseTableInfo *table = script.Model.UserTables().Items(i);
        if (table->SchemaName().isEmpty() || table->SchemaName() == QLatin1String("main")) {
            names << table->TableName();
        }
    }
    for (qsizetype n = 0; n < names.size(); ++n) {
        auto *source = dynamic_cast<TSQLiteTableInfo *>(script.Model.FindTable(QStringLiteral("main"), names[n]));
        if (source == nullptr) {
            continue;
        }
        try {
            std::unique_ptr<TSQLiteTableInfo> dest = CloneObject(source);
            TSQLiteTableEditor editor;
            editor.SetSourceTableInfo(source);
            editor.SetDestTableInfo(dest.get());
            Edit(*dest, AData[0] + int(n));
            QStringList lines;
            editor.GetSQL(lines);
            const TChangePlan plan = editor.GetPlan();
            const QStringList before = SchemaRows(script.Database);
            try {
                ChangePlan::Apply(script.Database, plan, &script.Model);
            } catch (const ECustomException &) {
                FuzzSupport::Check(SchemaRows(script.Database) == before, "a failed change leaves the schema");
                continue;
            }
            FuzzSupport::Check(script.Database.QuerySingleValue(QStringLiteral("PRAGMA integrity_check")) ==
                                   QLatin1String("ok"),
                               "a change that applies leaves a sound database");
        } catch (const ECustomException &) {
        }
        // The model follows what was applied, or the next table is found in what is there.
        if (!script.Read()) {
            return 0;
        }
    }
    return 0;
}
