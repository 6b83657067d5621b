// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a test once per SQLite library the program works with: the bundled library
// built beside the tests and the system's libsqlite3.so.0, each with what it is
// known to offer. Use it for every test that touches SQLite:
//
//     class TMyThing : public SQLiteLibraryTest {};
//     TEST_P(TMyThing, Works) { ... Driver() ... Library().Recover ... }
//     INSTANTIATE_SQLITE_LIBRARY_TEST(TMyThing);
//
// Each test then runs as TMyThing/Library.Works/bundled and .../system. SetUp loads
// the case's library into the process-wide driver (a library already loaded there
// stays loaded), so code that reaches SQLite through SQLite3DriverList() sees it.
// Header-only: only test executables that link the sqlite subsystem include it.
#pragma once

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// One library and what it offers beyond FTS3/4/5 and R*Tree, which both have.
struct TSQLiteLibraryCase {
    const char *Name;        // the test-name suffix
    const char *Path;        // what the driver loads
    const char *Version;     // sqlite3_libversion()
    const char *Description; // TSQLite3Driver::GetDescription()
    bool ICU;                // ICU collations and functions
    bool Codec;              // sqlite3_key/_rekey and their _v2 forms
    bool Recover;            // the recover extension's entry points
    bool JSONB;              // the jsonb() functions
};

// Failure messages name the case instead of dumping its bytes.
inline void PrintTo(const TSQLiteLibraryCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

inline const std::vector<TSQLiteLibraryCase> &SQLiteLibraryCases()
{
    static const std::vector<TSQLiteLibraryCase> cases = {
        {"bundled", TestPaths::BundledSQLite(), "3.53.2", "libsqlite3-solo.so 3.53.2 [FTS3 FTS4 FTS5 RTREE ICU ENC2]",
         true, true, true, true},
        {"system", "libsqlite3.so.0", "3.40.1", "libsqlite3.so.0 3.40.1 [FTS3 FTS4 FTS5 RTREE]", false, false, false,
         false},
    };
    return cases;
}

class SQLiteLibraryTest : public ::testing::TestWithParam<TSQLiteLibraryCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(Library().Path)))
            << "cannot load " << Library().Path;
    }

    static TSQLite3Driver &Driver() { return *SQLite3DriverList().SQLite3Driver(); }
    const TSQLiteLibraryCase &Library() const { return GetParam(); }
};

// Runs AAction and returns the ESQLiteException it raised; fails when none came.
template <class F> ESQLiteException CatchSQLite(F &&AAction)
{
    try {
        AAction();
    } catch (const ESQLiteException &error) {
        return error;
    }
    ADD_FAILURE() << "no ESQLiteException";
    return ESQLiteException(QString());
}

#define INSTANTIATE_SQLITE_LIBRARY_TEST(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(                                                                                          \
        Library, Suite, ::testing::ValuesIn(SQLiteLibraryCases()),                                                     \
        [](const ::testing::TestParamInfo<TSQLiteLibraryCase> &AInfo) { return std::string(AInfo.param.Name); })
