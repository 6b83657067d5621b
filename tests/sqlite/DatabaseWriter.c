/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A second process for the change-detection tests: opens a database file through
   the SQLite library given by path and runs one SQL text on it, as another program
   writing the same file would.
   Usage: databasewriter <library> <database> <sql>; exit code 0 when the SQL ran. */
#include <dlfcn.h>
#include <stdio.h>

#include "sqlite3.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <library> <database> <sql>\n", argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    __typeof__(sqlite3_open_v2) *open = (__typeof__(sqlite3_open_v2) *)dlsym(library, "sqlite3_open_v2");
    __typeof__(sqlite3_busy_timeout) *busyTimeout =
        (__typeof__(sqlite3_busy_timeout) *)dlsym(library, "sqlite3_busy_timeout");
    __typeof__(sqlite3_exec) *exec = (__typeof__(sqlite3_exec) *)dlsym(library, "sqlite3_exec");
    __typeof__(sqlite3_close) *close = (__typeof__(sqlite3_close) *)dlsym(library, "sqlite3_close");
    if (!open || !busyTimeout || !exec || !close) {
        fprintf(stderr, "entry points missing\n");
        return 2;
    }
    sqlite3 *db = NULL;
    if (open(argv[2], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) {
        fprintf(stderr, "cannot open %s\n", argv[2]);
        close(db);
        return 3;
    }
    busyTimeout(db, 5000);
    char *error = NULL;
    const int result = exec(db, argv[3], NULL, NULL, &error);
    if (result != SQLITE_OK) {
        fprintf(stderr, "%s\n", error ? error : "error");
    }
    close(db);
    return result == SQLITE_OK ? 0 : 1;
}
