/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A SQLite extension for the tests: answer_init adds the function answer(),
 * which returns 42. */
#include "sqlite3ext.h"
SQLITE_EXTENSION_INIT1

static void answer(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    (void)argv;
    sqlite3_result_int(context, 42);
}

int answer_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "answer", 0, SQLITE_UTF8, 0, answer, 0, 0);
}
