/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A SQLite extension for the tests whose initialisation fails on every
 * connection, as an automatic extension that does not fit a database does. */
#include "sqlite3ext.h"
SQLITE_EXTENSION_INIT1

int refusing_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    (void)db;
    SQLITE_EXTENSION_INIT2(api);
    *error = sqlite3_mprintf("refusing extension: not for this database");
    return SQLITE_ERROR;
}
