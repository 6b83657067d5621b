// SPDX-License-Identifier: GPL-3.0-or-later
// The recover statement runner: any bytes as a damaged database file, salvaged
// by the bundled library's recover extension into a new file, every statement
// it hands over run through the runner's guard, as the recover dialog does.
// The schema texts of a damaged file may be anything, NULL and empty included.
#include "FuzzSupport.h"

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
    const QString source = FuzzSupport::WriteScratchFile(QStringLiteral("damaged.db"), AData, ASize);
    const QString dest = FuzzSupport::ScratchFolder() + QStringLiteral("/recovered.db");
    QFile::remove(dest);
    TSQLiteRecover recover;
    recover.Callback = [](const QString &, bool &AContinue) { AContinue = true; };
    recover.LostAndFound = QStringLiteral("lost_and_found");
    try {
        recover.SQLiteRecover(SQLite3DriverList().SQLite3Driver(), source, dest, {}, false);
    } catch (const ECustomException &) {
        return 0;
    }
    FuzzSupport::Check(recover.Failed() + recover.AlreadyThere() <= recover.Statements(),
                       "failures are counted among the statements");
    return 0;
}
