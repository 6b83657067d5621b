// SPDX-License-Identifier: GPL-3.0-or-later
// The connection strings of the ODBC layer: a file DSN expanded into the pairs
// the driver manager's connect reads.
#include "transfer/OdbcApi.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

namespace CS = Odbc::ConnectionString;

} // namespace

TEST(OdbcConnectionString, AFileDsnGivesTheKeysOfItsOdbcSectionBehindTheStringsOwn)
{
    const TempFolder folder;
    const QString file = folder.WriteFile(QStringLiteral("sales.dsn"),
                                          "; saved by the administrator\n[ODBC]\nDRIVER=PostgreSQL\nUID=reader\n"
                                          "ConnSettings=SET search_path TO a;b\n[Other]\nServer=elsewhere\n");
    const QString expanded = CS::ExpandFileDsn(QStringLiteral("UID=me;FILEDSN=") + file + u';');
    EXPECT_FALSE(CS::Value(expanded, QStringLiteral("FILEDSN")));
    EXPECT_EQ(CS::Value(expanded, QStringLiteral("UID")), QStringLiteral("me"));
    EXPECT_EQ(CS::Value(expanded, QStringLiteral("Driver")), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(CS::Value(expanded, QStringLiteral("ConnSettings")), QStringLiteral("SET search_path TO a;b"));
    EXPECT_FALSE(CS::Value(expanded, QStringLiteral("Server")));
}

TEST(OdbcConnectionString, AFileDsnKeyThatNoPairCanHoldIsRefused)
{
    // Regression: a key with ";" was written as it stood, ending its pair early
    // and giving the string a pair the file never named.
    const TempFolder folder;
    for (const char *key : {"Data;base", "Da{ta", "Da}ta"}) {
        SCOPED_TRACE(key);
        const QString file =
            folder.WriteFile(QStringLiteral("odd.dsn"), QByteArray("[ODBC]\nDRIVER=x\n") + key + "=/data/shop.db\n");
        try {
            CS::ExpandFileDsn(QStringLiteral("FILEDSN=") + file);
            FAIL() << "no exception";
        } catch (const EOdbcError &AError) {
            EXPECT_EQ(AError.Message(),
                      QStringLiteral("The file DSN %1 has a key that a connection string cannot hold: %2")
                          .arg(file, QString::fromLatin1(key)));
        }
    }
}
