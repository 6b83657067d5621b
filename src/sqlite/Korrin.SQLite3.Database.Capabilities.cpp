// SPDX-License-Identifier: GPL-3.0-or-later
// What the loaded library can list, probed once per connection and library, and
// the catalogs built from its listing pragmas: collations, functions, modules,
// pragmas and the merged routine list.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/Korrin.Data.Identifier.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// "pragma <schema>.<name>", or "pragma <name>" without a schema.
QString ListingPragma(const QString &ADatabase, const QLatin1String &AName)
{
    if (ADatabase.isEmpty()) {
        return QStringLiteral("pragma ") + AName;
    }
    return QStringLiteral("pragma ") + QuoteIdentifierAlways(UnquoteIdentifier(ADatabase)) + u'.' + AName;
}

// Text that is not an integer, the empty text of a missing value included, reads as 0; a negative
// number is kept, so "-1" stays -1.
int NumberOr0(const QString &AText)
{
    bool ok = false;
    const int value = AText.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

// The statement is only prepared, never stepped, so asking for the columns runs nothing. The
// result is empty both for a text without a statement and for a statement without columns;
// Capabilities relies on the second case.
QStringList TDLSQLiteDatabase::ResultColumnNames(const QString &ASQL)
{
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    QStringList names;
    const int columns = stmt.Get() ? FSQLite3Driver->sqlite3_column_count(stmt.Get()) : 0;
    for (int i = 0; i < columns; ++i) {
        names.append(QString::fromUtf8(FSQLite3Driver->sqlite3_column_name(stmt.Get(), i)));
    }
    return names;
}

TSQLiteLibraryCapabilities TDLSQLiteDatabase::Capabilities()
{
    using C = TSQLiteLibraryCapability;
    // The generation ties the cached answer to one load of the library: after another library is
    // loaded the number no longer matches and everything is probed anew. 0 stands for having no
    // driver.
    const uint32_t generation = FSQLite3Driver ? FSQLite3Driver->LoadGeneration() : 0;
    if (FCatalog.CapabilitiesKnown(generation)) {
        return FCatalog.Capabilities();
    }
    TSQLiteLibraryCapabilities capabilities;
    if (FSQLite3Driver) {
        // The entry point is tested, not called. This and the table_list test need only the
        // driver, so they are answered on a closed connection too.
        if (FSQLite3Driver->sqlite3_set_authorizer) {
            capabilities.Include(C::lcAuthorizer);
        }
        if (FSQLite3Driver->sqlite3drv_supports_table_list()) {
            capabilities.Include(C::lcTableList);
        }
    }
    // Closed, the pragmas cannot be asked: the next request probes again.
    if (!FDB) {
        FCatalog.SetCapabilities(capabilities, generation, false);
        return capabilities;
    }
    // A pragma the library does not know prepares to a statement without columns.
    const QStringList functionColumns = ResultColumnNames(QStringLiteral("pragma function_list"));
    if (!functionColumns.isEmpty()) {
        capabilities.Include(C::lcFunctionList);
        // Each column is probed by itself because older libraries list functions with fewer
        // columns. GetRoutines reads a column only when its capability is set here.
        const std::pair<const char *, C> columns[] = {{"builtin", C::lcFunctionListBuiltin},
                                                      {"type", C::lcFunctionListKind},
                                                      {"enc", C::lcFunctionListEncoding},
                                                      {"narg", C::lcFunctionListArgCount},
                                                      {"flags", C::lcFunctionListFlags}};
        for (const auto &[name, capability] : columns) {
            if (functionColumns.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                capabilities.Include(capability);
            }
        }
    }
    const std::pair<const char *, C> listings[] = {{"pragma collation_list", C::lcCollationList},
                                                   {"pragma module_list", C::lcModuleList},
                                                   {"pragma pragma_list", C::lcPragmaList}};
    for (const auto &[sql, capability] : listings) {
        if (!ResultColumnNames(QLatin1String(sql)).isEmpty()) {
            capabilities.Include(capability);
        }
    }
    // The final true marks the probe as complete, in contrast to the false stored above for a
    // closed connection.
    FCatalog.SetCapabilities(capabilities, generation, true);
    return capabilities;
}

bool TDLSQLiteDatabase::HasCapability(TSQLiteLibraryCapability ACapability)
{
    return Capabilities().Contains(ACapability);
}

void TDLSQLiteDatabase::AppendListedNames(const QString &ADatabase, const QLatin1String &APragma, QStringList &AList)
{
    const IRecordSetPtr rows = GetRecordSet(ListingPragma(ADatabase, APragma));
    QStringList names;
    QSet<QString> seen;
    for (int i = 0; i < rows->GetRecordCount(); ++i) {
        const QString name = rows->GetValueByName(i, QStringLiteral("name"));
        // A function is listed once per argument count and encoding; the
        // table-valued pragmas are modules too, but nobody creates a table of them.
        if (seen.contains(name.toLower()) || (APragma == QLatin1String("module_list") &&
                                              name.startsWith(QLatin1String("pragma_"), Qt::CaseInsensitive))) {
            continue;
        }
        // Only the lower-case form goes into the set; the list gets the library's spelling. With
        // group_concat listed for one and for two arguments, the second row finds "group_concat"
        // here and is skipped.
        seen.insert(name.toLower());
        names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    AList.append(names);
}

void TDLSQLiteDatabase::GetCollationNames(const QString &ADatabase, QStringList &ACollations)
{
    AppendListedNames(ADatabase, QLatin1String("collation_list"), ACollations);
}

void TDLSQLiteDatabase::GetFunctionNames(const QString &ADatabase, QStringList &AFunctions)
{
    AppendListedNames(ADatabase, QLatin1String("function_list"), AFunctions);
}

void TDLSQLiteDatabase::GetModuleNames(const QString &ADatabase, QStringList &AModules)
{
    AppendListedNames(ADatabase, QLatin1String("module_list"), AModules);
}

void TDLSQLiteDatabase::GetPragmaNames(const QString &ADatabase, QStringList &APragmas)
{
    AppendListedNames(ADatabase, QLatin1String("pragma_list"), APragmas);
}

// Merges functions, collations and modules into AList, reading only what Capabilities reported.
// The index starts empty, so routines that AList held before the call are not found again and
// would be listed twice; pass an empty list for one entry per name and kind.
void TDLSQLiteDatabase::GetRoutines(const QString &ADatabase, TSQLiteRoutineList &AList)
{
    using C = TSQLiteLibraryCapability;
    const TSQLiteLibraryCapabilities capabilities = Capabilities();
    // One routine per name (ignoring case) and kind.
    QHash<QString, TSQLiteRoutine *> index;
    // Finds or creates the routine for a name and kind. The kind is part of the key, so max as a
    // scalar and max as an aggregate remain two entries. The index keeps pointers that AList.Add()
    // returned, so they must stay valid while more routines are added.
    auto routine = [&](const QString &AName, TSQLiteRoutineKind AKind) {
        const QString key = AName.toLower() + u'/' + QString::number(int(AKind));
        // A new key inserts a null pointer, and the reference lets the code below fill that same
        // entry without a second lookup.
        TSQLiteRoutine *&found = index[key];
        if (!found) {
            found = AList.Add();
            found->Name = AName;
            found->Kind = AKind;
        }
        return found;
    };
    if (capabilities.Contains(C::lcFunctionList)) {
        const IRecordSetPtr rows = GetRecordSet(ListingPragma(ADatabase, QLatin1String("function_list")));
        for (int i = 0; i < rows->GetRecordCount(); ++i) {
            // Without the type column every function stays rkUnknown, and all rows of one name
            // then fall into a single routine.
            TSQLiteRoutineKind kind = TSQLiteRoutineKind::rkUnknown;
            if (capabilities.Contains(C::lcFunctionListKind)) {
                const QString type = rows->GetValueByName(i, QStringLiteral("type")).toLower();
                if (type == QLatin1String("s")) {
                    kind = TSQLiteRoutineKind::rkScalar;
                } else if (type == QLatin1String("a")) {
                    kind = TSQLiteRoutineKind::rkAggregate;
                } else if (type == QLatin1String("w")) {
                    kind = TSQLiteRoutineKind::rkWindow;
                }
            }
            TSQLiteRoutine *item = routine(rows->GetValueByName(i, QStringLiteral("name")), kind);
            if (capabilities.Contains(C::lcFunctionListBuiltin)) {
                // A routine can come from several rows. This value and the encoding are
                // overwritten by each row, so the last one counts, while argument counts and flags
                // are gathered over all of them.
                item->BuiltIn = rows->GetValueByName(i, QStringLiteral("builtin")) == QLatin1String("1");
            }
            if (capabilities.Contains(C::lcFunctionListEncoding)) {
                item->Encoding = rows->GetValueByName(i, QStringLiteral("enc"));
            }
            if (capabilities.Contains(C::lcFunctionListArgCount)) {
                // SQLite lists -1 for a function that takes any number of arguments, and that
                // value is passed on as it is.
                item->AddArgCount(NumberOr0(rows->GetValueByName(i, QStringLiteral("narg"))));
            }
            if (capabilities.Contains(C::lcFunctionListFlags)) {
                // The bits are combined, so a flag set for one overload shows on the merged
                // routine. FlagsKnown tells a real 0 from a library that lists no flags.
                item->Flags |= NumberOr0(rows->GetValueByName(i, QStringLiteral("flags")));
                item->FlagsKnown = true;
            }
        }
    }
    const std::pair<C, TSQLiteRoutineKind> listed[] = {{C::lcCollationList, TSQLiteRoutineKind::rkCollation},
                                                       {C::lcModuleList, TSQLiteRoutineKind::rkModule}};
    for (const auto &[capability, kind] : listed) {
        if (!capabilities.Contains(capability)) {
            continue;
        }
        QStringList names;
        if (kind == TSQLiteRoutineKind::rkCollation) {
            GetCollationNames(ADatabase, names);
        } else {
            GetModuleNames(ADatabase, names);
        }
        // The names arrive already free of repeats and sorted, so each makes one new entry, after
        // the functions.
        for (const QString &name : std::as_const(names)) {
            routine(name, kind)->BuiltIn = true;
        }
    }
}
