// SPDX-License-Identifier: GPL-3.0-or-later
// The recover statement runner: any bytes as a damaged database file, salvaged
// by the bundled library's recover extension into a new file, every statement
// it hands over run through the runner's guard, as the recover dialog does.
// The schema texts of a damaged file may be anything, NULL and empty included.
// It ends; every row SQL reads from the source is in the new file with the
// same values, but for those the new file's constraints refused; and a file
// SQL reads rows of is not refused.
#include "FuzzSupport.h"
#include "SalvageOracle.h"

#include "maintenance/Korrin.SQLite3.Recover.h"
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
    const QString dest = FuzzSupport::ScratchFolder() + QStringLiteral("/recovered.db");
    QFile::remove(dest);
    const Salvage::TTableRows read = Salvage::ReadRows(driver, source);
    TSQLiteRecover recover;
    recover.Callback = [](const QString &, bool &AContinue) { AContinue = true; };
    recover.LostAndFound = QStringLiteral("lost_and_found");
    try {
        recover.SQLiteRecover(&driver, source, dest, {}, false);
    } catch (const ECustomException &AError) {
        if (Salvage::RowCount(read) > 0) {
            std::fprintf(stderr, "fuzz: %s\n", qPrintable(AError.Message()));
        }
        FuzzSupport::Check(Salvage::RowCount(read) == 0, "a file SQL reads rows of is recovered");
        return 0;
    }
    FuzzSupport::Check(recover.Failed() + recover.AlreadyThere() <= recover.Statements(),
                       "failures are counted among the statements");
    QString table;
    const std::int64_t missing = Salvage::MissingRows(read, Salvage::ReadRows(driver, dest), table);
    FuzzSupport::Check(missing <= recover.RefusedRows(),
                       "every row SQL reads from the source is recovered with its values");
    return 0;
}
