/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A library that looks like SQLite to the driver's loader: it exports every
 * required entry point (as a function that fails) and no optional one. Built with
 * STUB_LACKS_ONE_ENTRY it misses sqlite3_db_readonly, which the driver must refuse. */
#include "sqlite/SQLite3EntryPoints.h"

#ifdef STUB_LACKS_ONE_ENTRY
#define sqlite3_db_readonly stub_db_readonly_not_exported
#endif
#define sqlite3_libversion stub_libversion_replaced

#define STUB_P(name)                                                                                                   \
    int name(void)                                                                                                     \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }
#define STUB_R(name) STUB_P(name)
#define STUB_E(name)
#define STUB_L(name)
#define STUB_ENTRY(name, kind) STUB_##kind(name)
KORRIN_SQLITE3_ENTRY_POINTS(STUB_ENTRY)

#undef sqlite3_libversion
const char *sqlite3_libversion(void)
{
    return "0.0.0-stub";
}
