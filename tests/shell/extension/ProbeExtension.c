/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A SQLite extension for the shell tests: its default entry point adds the
 * function probe(), which returns 7, and refuses a connection whose main
 * database file name contains "refuse", with a message naming the file; the
 * entry point refusing_init fails on every connection, as an automatic
 * extension that does not fit a database does.
 * Connections on several threads load it at once, and every load sets the one
 * routines pointer: it is set and used only under api_lock. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <pthread.h>
#include <string.h>

static pthread_mutex_t api_lock = PTHREAD_MUTEX_INITIALIZER;

static void probe(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    (void)argv;
    pthread_mutex_lock(&api_lock);
    sqlite3_result_int(context, 7);
    pthread_mutex_unlock(&api_lock);
}

int sqlite3_extension_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    int result = SQLITE_OK;
    pthread_mutex_lock(&api_lock);
    SQLITE_EXTENSION_INIT2(api);
    const char *file = sqlite3_db_filename(db, "main");
    if (file != NULL && strstr(file, "refuse") != NULL) {
        *error = sqlite3_mprintf("probe refuses %s", file);
        result = SQLITE_ERROR;
    } else {
        result = sqlite3_create_function(db, "probe", 0, SQLITE_UTF8, 0, probe, 0, 0);
    }
    pthread_mutex_unlock(&api_lock);
    return result;
}

int refusing_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    (void)db;
    pthread_mutex_lock(&api_lock);
    SQLITE_EXTENSION_INIT2(api);
    *error = sqlite3_mprintf("refusing extension: not for this database");
    pthread_mutex_unlock(&api_lock);
    return SQLITE_ERROR;
}
