/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A SQLite extension for the extension tests. Built three times:
 * - plain: sqlite3_testext_init registers half(x) and half(x, y) (UTF-8,
 *   the second also deterministic), twice16(x) through the UTF-16 routine,
 *   the window function Twice(x),
 *   the collation backwards and the eponymous module series_of_one;
 * - with SAMPLE_DEFAULT_ENTRY the same under sqlite3_extension_init;
 * - with SAMPLE_CRASH an entry point sqlite3_crashext_init that registers one
 *   function and then dies, as a broken extension does; loaded at all while
 *   SAMPLE_EXTENSION_ABORT_ON_LOAD is set, it dies at once. */
#include <sqlite3ext.h>
/* Static, not SQLITE_EXTENSION_INIT1's global: the three builds share one test
 * process, where one global name in each would be an ODR violation. */
static const sqlite3_api_routines *sqlite3_api = 0;

#include <stdlib.h>
#include <string.h>

static void half(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i) {
        sum += sqlite3_value_double(argv[i]);
    }
    sqlite3_result_double(context, sum / 2);
}

#if !defined(SAMPLE_CRASH)
static void twice(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    sqlite3_result_int64(context, 2 * sqlite3_value_int64(argv[0]));
}

/* A running sum times two, as a window function. */
static void sum_step(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    sqlite3_int64 *sum = sqlite3_aggregate_context(context, sizeof(*sum));
    if (sum != NULL) {
        *sum += sqlite3_value_int64(argv[0]);
    }
}
static void sum_inverse(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    (void)argc;
    sqlite3_int64 *sum = sqlite3_aggregate_context(context, sizeof(*sum));
    if (sum != NULL) {
        *sum -= sqlite3_value_int64(argv[0]);
    }
}
static void sum_value(sqlite3_context *context)
{
    sqlite3_int64 *sum = sqlite3_aggregate_context(context, 0);
    sqlite3_result_int64(context, sum != NULL ? 2 * *sum : 0);
}

static int backwards(void *data, int length1, const void *text1, int length2, const void *text2)
{
    (void)data;
    const int common = length1 < length2 ? length1 : length2;
    const int order = memcmp(text1, text2, (size_t)common);
    return order != 0 ? -order : length2 - length1;
}

/* An eponymous table of one row, one column. */
typedef struct {
    sqlite3_vtab_cursor base;
    int done;
} one_cursor;

static int one_connect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **vtab, char **error)
{
    (void)aux;
    (void)argc;
    (void)argv;
    (void)error;
    int result = sqlite3_declare_vtab(db, "create table x(value)");
    if (result == SQLITE_OK) {
        *vtab = sqlite3_malloc(sizeof(**vtab));
        if (*vtab == NULL) {
            return SQLITE_NOMEM;
        }
        memset(*vtab, 0, sizeof(**vtab));
    }
    return result;
}
static int one_disconnect(sqlite3_vtab *vtab)
{
    sqlite3_free(vtab);
    return SQLITE_OK;
}
static int one_best_index(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    (void)vtab;
    info->estimatedCost = 1;
    return SQLITE_OK;
}
static int one_open(sqlite3_vtab *vtab, sqlite3_vtab_cursor **cursor)
{
    (void)vtab;
    one_cursor *made = sqlite3_malloc(sizeof(*made));
    if (made == NULL) {
        return SQLITE_NOMEM;
    }
    memset(made, 0, sizeof(*made));
    *cursor = &made->base;
    return SQLITE_OK;
}
static int one_close(sqlite3_vtab_cursor *cursor)
{
    sqlite3_free(cursor);
    return SQLITE_OK;
}
static int one_filter(sqlite3_vtab_cursor *cursor, int index, const char *name, int argc, sqlite3_value **argv)
{
    (void)index;
    (void)name;
    (void)argc;
    (void)argv;
    ((one_cursor *)cursor)->done = 0;
    return SQLITE_OK;
}
static int one_next(sqlite3_vtab_cursor *cursor)
{
    ((one_cursor *)cursor)->done = 1;
    return SQLITE_OK;
}
static int one_eof(sqlite3_vtab_cursor *cursor)
{
    return ((one_cursor *)cursor)->done;
}
static int one_column(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    (void)cursor;
    (void)column;
    sqlite3_result_int(context, 1);
    return SQLITE_OK;
}
static int one_rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    (void)cursor;
    *rowid = 1;
    return SQLITE_OK;
}

static sqlite3_module one_module = {
    .xConnect = one_connect,
    .xBestIndex = one_best_index,
    .xDisconnect = one_disconnect,
    .xOpen = one_open,
    .xClose = one_close,
    .xFilter = one_filter,
    .xNext = one_next,
    .xEof = one_eof,
    .xColumn = one_column,
    .xRowid = one_rowid,
};
#endif

#if defined(SAMPLE_CRASH)
/* Dies as soon as it is loaded where the tests forbid loading it. */
__attribute__((constructor)) static void refuse_loading(void)
{
    if (getenv("SAMPLE_EXTENSION_ABORT_ON_LOAD") != NULL) {
        abort();
    }
}

int sqlite3_crashext_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    sqlite3_create_function(db, "before_crash", 0, SQLITE_UTF8, 0, half, 0, 0);
    abort();
}
#else
#if defined(SAMPLE_DEFAULT_ENTRY)
int sqlite3_extension_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
#else
int sqlite3_testext_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
#endif
{
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    static const unsigned short twice16_name[] = {'t', 'w', 'i', 'c', 'e', '1', '6', 0};
    int result = sqlite3_create_function(db, "half", 1, SQLITE_UTF8, 0, half, 0, 0);
    if (result == SQLITE_OK) {
        result = sqlite3_create_function_v2(db, "half", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, 0, half, 0, 0, 0);
    }
    if (result == SQLITE_OK) {
        result = sqlite3_create_function16(db, twice16_name, 1, SQLITE_UTF16LE, 0, twice, 0, 0);
    }
    if (result == SQLITE_OK) {
        result = sqlite3_create_window_function(db, "Twice", 1, SQLITE_UTF8, 0, sum_step, sum_value, sum_value,
                                                sum_inverse, 0);
    }
    if (result == SQLITE_OK) {
        result = sqlite3_create_collation(db, "backwards", SQLITE_UTF8, 0, backwards);
    }
    if (result == SQLITE_OK) {
        result = sqlite3_create_module(db, "series_of_one", &one_module, 0);
    }
    return result;
}
#endif
