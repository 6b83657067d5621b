// SPDX-License-Identifier: GPL-3.0-or-later
#include "SQLiteOracle.h"

#include <sqlite3.h>

#include <dlfcn.h>
#include <stdexcept>

namespace {

// Runs SQL on a real SQLite library that is loaded at run time instead of being linked. The first
// use of Api loads the library and fills a table of function pointers, and the SQLiteOracle
// methods make their SQLite calls through it. An object opens its own database in its temporary
// folder, and Exec and Rows work on that one connection until the destructor closes it.
struct TApi {
    decltype(&sqlite3_open_v2) Open = nullptr;
    decltype(&sqlite3_close_v2) Close = nullptr;
    decltype(&sqlite3_exec) ExecSql = nullptr;
    decltype(&sqlite3_errmsg) ErrMsg = nullptr;
    decltype(&sqlite3_free) Free = nullptr;
    decltype(&sqlite3_prepare_v2) Prepare = nullptr;
    decltype(&sqlite3_step) Step = nullptr;
    decltype(&sqlite3_finalize) Finalize = nullptr;
    decltype(&sqlite3_column_count) ColumnCount = nullptr;
    decltype(&sqlite3_column_type) ColumnType = nullptr;
    decltype(&sqlite3_column_text) ColumnText = nullptr;
};

// The pointer type comes from the field that is filled, which takes it from sqlite3.h, so the name
// passed here must be that of the same function. A missing name raises at load time instead of
// leaving a null pointer to be called later.
template <typename T> void Resolve(void *AHandle, T &AEntry, const char *AName)
{
    AEntry = reinterpret_cast<T>(dlsym(AHandle, AName));
    if (AEntry == nullptr) {
        throw std::runtime_error(std::string("missing SQLite entry point ") + AName);
    }
}

const TApi &Api()
{
    // A local static is set up once, even with several threads. If loading throws, it stays unset
    // and the next call tries again.
    static const TApi api = [] {
        // RTLD_LOCAL keeps these symbols from serving other libraries loaded later. The handle is
        // not closed, because the function pointers are valid only while the library stays loaded.
        void *handle = dlopen(TESSALY_BUNDLED_SQLITE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            throw std::runtime_error(dlerror());
        }
        TApi a;
        Resolve(handle, a.Open, "sqlite3_open_v2");
        Resolve(handle, a.Close, "sqlite3_close_v2");
        Resolve(handle, a.ExecSql, "sqlite3_exec");
        Resolve(handle, a.ErrMsg, "sqlite3_errmsg");
        Resolve(handle, a.Free, "sqlite3_free");
        Resolve(handle, a.Prepare, "sqlite3_prepare_v2");
        Resolve(handle, a.Step, "sqlite3_step");
        Resolve(handle, a.Finalize, "sqlite3_finalize");
        Resolve(handle, a.ColumnCount, "sqlite3_column_count");
        Resolve(handle, a.ColumnType, "sqlite3_column_type");
        Resolve(handle, a.ColumnText, "sqlite3_column_text");
        return a;
    }();
    return api;
}

} // namespace

SQLiteOracle::SQLiteOracle()
{
    const QByteArray path = FFolder.FilePath(QStringLiteral("oracle.db")).toUtf8();
    if (Api().Open(path.constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the oracle database");
    }
}

SQLiteOracle::~SQLiteOracle()
{
    // Runs before the members are destroyed, so the connection is closed while FFolder still
    // exists.
    Api().Close(FDb);
}

QString SQLiteOracle::Exec(const QString &ASql)
{
    char *error = nullptr;
    if (Api().ExecSql(FDb, ASql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK) {
        return QString();
    }
    // The text is copied before the next line releases SQLite's buffer. That buffer belongs to
    // SQLite's allocator, so it must go back through sqlite3_free, which accepts null.
    const QString text = QString::fromUtf8(error ? error : "error");
    Api().Free(error);
    return text;
}

QStringList SQLiteOracle::Rows(const QString &ASql)
{
    sqlite3_stmt *stmt = nullptr;
    if (Api().Prepare(FDb, ASql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        // A failed prepare leaves the statement null, so there is nothing to finalize. The error
        // comes back as the only row, which lets a test compare it like data.
        return {QStringLiteral("error: ") + QString::fromUtf8(Api().ErrMsg(FDb))};
    }
    QStringList rows;
    while (Api().Step(stmt) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < Api().ColumnCount(stmt); ++i) {
            // The type is asked for first, because reading the text may convert the value and make
            // the type unreliable. The marker keeps a NULL apart from an empty text.
            columns.append(Api().ColumnType(stmt, i) == SQLITE_NULL
                               ? QStringLiteral("<null>")
                               : QString::fromUtf8(reinterpret_cast<const char *>(Api().ColumnText(stmt, i))));
        }
        rows.append(columns.join(QLatin1Char('|')));
    }
    Api().Finalize(stmt);
    return rows;
}
