// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteCatalog.h"

#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "sqlite/SQLiteStatementFacts.h"

void TSQLiteCatalog::SetDatabases(const IRecordSet &ARows)
{
    FDatabases.clear();
    for (int i = 0; i < ARows.GetRecordCount(); ++i) {
        FDatabases.append(ARows.GetValueByName(i, QStringLiteral("name")) + u'=' +
                          ARows.GetValueByName(i, QStringLiteral("file")));
    }
}

bool SQLiteCatalog::ChangesDatabaseList(const TStatementFacts &AFacts)
{
    switch (AFacts.Command) {
    case TInspectedCommand::icAttach:
    case TInspectedCommand::icCreateTable:
    case TInspectedCommand::icCreateView:
    case TInspectedCommand::icCreateVirtualTable:
    case TInspectedCommand::icDetach:
    case TInspectedCommand::icDropTable:
    case TInspectedCommand::icDropView:
        return true;
    default:
        return false;
    }
}
