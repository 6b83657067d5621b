// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine over a damaged database file: any bytes as the file,
// rebuilt into a new one as the repair dialog does it. It ends; a file SQL
// reads rows of is not refused; the rows it says it copied are in the new
// file; every row SQL reads from the source is there with the same values,
// but for those the new file's constraints refused;
// and it never keeps fewer rows of a table than the recover statement runner
// salvages from the same file.
#include "FuzzSupport.h"
#include "SalvageOracle.h"

#include "maintenance/Korrin.SQLite3.Recover.h"
#include "maintenance/Korrin.SQLite3.Repair.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const QString source = FuzzSupport::WriteScratchFile(QStringLiteral("damaged.db"), AData, ASize);
    const QString repaired = FuzzSupport::ScratchFolder() + QStringLiteral("/repaired.db");
    const QString recovered = FuzzSupport::ScratchFolder() + QStringLiteral("/recovered.db");
    RebuiltFile::Remove(repaired);
    RebuiltFile::Remove(recovered);
    const Salvage::TTableRows read = Salvage::ReadRows(driver, source);
    const auto refusedOnlyUnread = [&](const ECustomException &AError, const char *AWhat) {
        if (Salvage::RowCount(read) > 0) {
            std::fprintf(stderr, "fuzz: %s\n", qPrintable(AError.Message()));
        }
        FuzzSupport::Check(Salvage::RowCount(read) == 0, AWhat);
    };

    TSQLiteRepair repair;
    repair.Callback = [](const QString &, bool &AContinue) { AContinue = true; };
    bool repairedFile = true;
    try {
        repair.SQLiteRepair(&driver, source, repaired, {}, false);
    } catch (const ECustomException &AError) {
        refusedOnlyUnread(AError, "a file SQL reads rows of is repaired");
        repairedFile = false;
    }
    Salvage::TTableRows kept;
    if (repairedFile) {
        FuzzSupport::Check(repair.WriteError().isEmpty(), "a file in a scratch folder can be written");
        kept = Salvage::ReadRows(driver, repaired);
        FuzzSupport::Check(kept.Total() >= repair.CopiedRecords(),
                           "the rows the repair says it copied are in the new file");
        QString table;
        FuzzSupport::Check(Salvage::MissingRows(read, kept, table) <= repair.RefusedRecords(),
                           "every row SQL reads from the source is repaired with its values");
    }

    TSQLiteRecover recover;
    recover.Callback = [](const QString &, bool &AContinue) { AContinue = true; };
    try {
        recover.SQLiteRecover(&driver, source, recovered, {}, false);
    } catch (const ECustomException &AError) {
        refusedOnlyUnread(AError, "a file SQL reads rows of is recovered");
        return 0;
    }
    if (!repairedFile) {
        return 0;
    }
    // What the recovery salvages of a table the repair kept, whose rows SQL may not read.
    const Salvage::TTableRows salvaged = Salvage::ReadRows(driver, recovered, QStringLiteral("lost_and_found"));
    for (auto table = salvaged.Rows.cbegin(); table != salvaged.Rows.cend(); ++table) {
        FuzzSupport::Check(kept.Counts.value(table.key(), 0) >= salvaged.Counts.value(table.key(), 0),
                           "the repair keeps as many rows of a table as the recovery salvages");
    }
    return 0;
}
