// SPDX-License-Identifier: GPL-3.0-or-later
// The program's helper that describes one SQLite extension: it loads the
// SQLite library and the extension into this process of its own, runs the
// extension's entry point on a fresh in-memory connection with a copy of the
// library's routine table whose registration routines also record each call,
// and prints what was registered as JSON. The program's own table is never
// touched, and an extension that crashes takes only this process down.
//
// Usage: tessaly-extension-probe <sqlite library> <extension> <entry point>...
// The entry points are tried in order; the first the extension exports runs.
// Exit code 0 with the JSON on standard output; 2 when the arguments or the
// SQLite library are unusable.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sqlite3ext.h>

namespace {

using TEntryPoint = int (*)(sqlite3 *, char **, const sqlite3_api_routines *);

// Routines fetched by name with dlsym, since no routine table is at hand until Capture has run.
// main goes on only when all four resolve; the routines the recorders forward to come from
// GOriginal instead.
struct TLibrary {
    int (*auto_extension)(void (*)());
    void (*reset_auto_extension)();
    int (*open_v2)(const char *, sqlite3 **, int, const char *);
    int (*close)(sqlite3 *);
};

// What the recorders write to, and the library's own routines they call.
sqlite3_api_routines GOriginal;
// One entry per call, in call order. Refused and repeated registrations stay in the list too, told
// apart by their result code.
QJsonArray GFunctions;
QJsonArray GCollations;
QJsonArray GModules;
// Null until Capture runs, which is how main learns whether the library handed out its table.
const sqlite3_api_routines *GCaptured = nullptr;

QString Utf16Name(const void *AName)
{
    // The recorders convert the name after the library has judged the call, so a null name must be
    // survivable here. It goes into the JSON as an empty string.
    return AName ? QString::fromUtf16(static_cast<const char16_t *>(AName)) : QString();
}

QString Utf8Name(const char *AName)
{
    return AName ? QString::fromUtf8(AName) : QString();
}

// AInstaller is the public name of the routine the extension called, so a reader of the JSON can
// tell the variants apart. The callbacks are not recorded: a scalar and an aggregate made by the
// same routine look alike.
void RecordFunction(const QString &AName, const char *AInstaller, int AArgs, int ATextRep, int AResult)
{
    GFunctions.append(QJsonObject{{"name", AName},
                                  {"installer", QString::fromLatin1(AInstaller)},
                                  {"args", AArgs},
                                  {"textRep", ATextRep},
                                  {"result", AResult}});
}

void RecordCollation(const QString &AName, const char *AInstaller, int ATextRep, int AResult)
{
    GCollations.append(QJsonObject{
        {"name", AName}, {"installer", QString::fromLatin1(AInstaller)}, {"textRep", ATextRep}, {"result", AResult}});
}

void RecordModule(const QString &AName, const char *AInstaller, int AResult)
{
    GModules.append(QJsonObject{{"name", AName}, {"installer", QString::fromLatin1(AInstaller)}, {"result", AResult}});
}

using TFunc = void (*)(sqlite3_context *, int, sqlite3_value **);
using TFinal = void (*)(sqlite3_context *);
using TCompare = int (*)(void *, int, const void *, int, const void *);

// The pattern of all the recorders: forward the arguments unchanged through GOriginal, record the
// call with its result, and return that same result, so the extension behaves as it would with the
// plain table.
int CreateCollation(sqlite3 *ADb, const char *AName, int ATextRep, void *AData, TCompare ACompare)
{
    const int result = GOriginal.create_collation(ADb, AName, ATextRep, AData, ACompare);
    RecordCollation(Utf8Name(AName), "sqlite3_create_collation", ATextRep, result);
    return result;
}

int CreateCollationV2(sqlite3 *ADb, const char *AName, int ATextRep, void *AData, TCompare ACompare,
                      void (*ADestroy)(void *))
{
    // ADestroy is passed on and never called here: the library alone decides when AData is
    // released.
    const int result = GOriginal.create_collation_v2(ADb, AName, ATextRep, AData, ACompare, ADestroy);
    RecordCollation(Utf8Name(AName), "sqlite3_create_collation_v2", ATextRep, result);
    return result;
}

// The name is UTF-16 here, hence the void pointer and Utf16Name. Reading it as UTF-8 would stop at
// the first zero byte, which for an ASCII name comes within the first two bytes.
int CreateCollation16(sqlite3 *ADb, const void *AName, int ATextRep, void *AData, TCompare ACompare)
{
    const int result = GOriginal.create_collation16(ADb, AName, ATextRep, AData, ACompare);
    RecordCollation(Utf16Name(AName), "sqlite3_create_collation16", ATextRep, result);
    return result;
}

int CreateFunction(sqlite3 *ADb, const char *AName, int AArgs, int ATextRep, void *AData, TFunc AFunc, TFunc AStep,
                   TFinal AFinal)
{
    const int result = GOriginal.create_function(ADb, AName, AArgs, ATextRep, AData, AFunc, AStep, AFinal);
    RecordFunction(Utf8Name(AName), "sqlite3_create_function", AArgs, ATextRep, result);
    return result;
}

int CreateFunction16(sqlite3 *ADb, const void *AName, int AArgs, int ATextRep, void *AData, TFunc AFunc, TFunc AStep,
                     TFinal AFinal)
{
    const int result = GOriginal.create_function16(ADb, AName, AArgs, ATextRep, AData, AFunc, AStep, AFinal);
    RecordFunction(Utf16Name(AName), "sqlite3_create_function16", AArgs, ATextRep, result);
    return result;
}

int CreateFunctionV2(sqlite3 *ADb, const char *AName, int AArgs, int ATextRep, void *AData, TFunc AFunc, TFunc AStep,
                     TFinal AFinal, void (*ADestroy)(void *))
{
    const int result = GOriginal.create_function_v2(ADb, AName, AArgs, ATextRep, AData, AFunc, AStep, AFinal, ADestroy);
    RecordFunction(Utf8Name(AName), "sqlite3_create_function_v2", AArgs, ATextRep, result);
    return result;
}

// Has no scalar callback: the order is step, final, value, inverse. Swapping AStep and AInverse
// would still compile, as both are TFunc.
int CreateWindowFunction(sqlite3 *ADb, const char *AName, int AArgs, int ATextRep, void *AData, TFunc AStep,
                         TFinal AFinal, TFinal AValue, TFunc AInverse, void (*ADestroy)(void *))
{
    const int result =
        GOriginal.create_window_function(ADb, AName, AArgs, ATextRep, AData, AStep, AFinal, AValue, AInverse, ADestroy);
    RecordFunction(Utf8Name(AName), "sqlite3_create_window_function", AArgs, ATextRep, result);
    return result;
}

int CreateModule(sqlite3 *ADb, const char *AName, const sqlite3_module *AModule, void *AData)
{
    const int result = GOriginal.create_module(ADb, AName, AModule, AData);
    RecordModule(Utf8Name(AName), "sqlite3_create_module", result);
    return result;
}

int CreateModuleV2(sqlite3 *ADb, const char *AName, const sqlite3_module *AModule, void *AData,
                   void (*ADestroy)(void *))
{
    const int result = GOriginal.create_module_v2(ADb, AName, AModule, AData, ADestroy);
    RecordModule(Utf8Name(AName), "sqlite3_create_module_v2", result);
    return result;
}

// Runs as an automatic extension while a connection opens. It keeps only the pointer; main copies
// the table after closing that connection, which works because the library stays loaded.
int Capture(sqlite3 *, char **, const sqlite3_api_routines *AApi)
{
    GCaptured = AApi;
    return SQLITE_OK;
}

// Returns the exit code, so main can end with "return Fail(...)". Standard output stays empty in
// that case.
int Fail(const char *AText)
{
    std::fprintf(stderr, "%s\n", AText);
    return 2;
}

// T is deduced from the variable passed in, so the declared pointer type decides the cast and
// nothing checks it against the real function. A missing symbol leaves AFunction null, which the
// entry point loop relies on.
template <class T> bool Resolve(void *AHandle, const char *AName, T &AFunction)
{
    AFunction = reinterpret_cast<T>(dlsym(AHandle, AName));
    return AFunction != nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    // Four arguments are the program, the library, the extension and at least one entry point;
    // argv[3] is read below without another test.
    if (argc < 4) {
        return Fail("usage: tessaly-extension-probe <sqlite library> <extension> <entry point>...");
    }
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the library's symbols from serving the extension loaded later.
    void *sqlite = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    TLibrary library{};
    if (!sqlite || !Resolve(sqlite, "sqlite3_auto_extension", library.auto_extension) ||
        !Resolve(sqlite, "sqlite3_reset_auto_extension", library.reset_auto_extension) ||
        !Resolve(sqlite, "sqlite3_open_v2", library.open_v2) || !Resolve(sqlite, "sqlite3_close", library.close)) {
        return Fail("the SQLite library cannot be used");
    }
    // The library hands its routine table to every extension; a capturing one gets it.
    sqlite3 *db = nullptr;
    // Must come before the open, as the library runs automatic extensions while it opens a
    // connection.
    library.auto_extension(reinterpret_cast<void (*)()>(&Capture));
    // The result is not looked at: GCaptured tells whether the step worked, and closing a null
    // connection does nothing.
    library.open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    library.close(db);
    // The second connection must open without Capture, with nothing but the extension's own
    // registrations.
    library.reset_auto_extension();
    if (!GCaptured || !GCaptured->create_function || !GCaptured->create_collation) {
        return Fail("the SQLite library gave no routine table");
    }
    // A copy: the library's own table stays as it is.
    std::memcpy(&GOriginal, GCaptured, sizeof GOriginal);
    // A second copy is needed: the recorders call through GOriginal, so replacing the members
    // there would make each recorder call itself without end.
    sqlite3_api_routines recording = GOriginal;
    recording.create_collation = &CreateCollation;
    // A member the library leaves null stays null, so an extension that tests for the routine
    // finds it absent as it would in the plain table.
    recording.create_collation_v2 = GOriginal.create_collation_v2 ? &CreateCollationV2 : nullptr;
    recording.create_collation16 = &CreateCollation16;
    recording.create_function = &CreateFunction;
    recording.create_function16 = &CreateFunction16;
    recording.create_function_v2 = GOriginal.create_function_v2 ? &CreateFunctionV2 : nullptr;
    recording.create_window_function = GOriginal.create_window_function ? &CreateWindowFunction : nullptr;
    recording.create_module = &CreateModule;
    recording.create_module_v2 = GOriginal.create_module_v2 ? &CreateModuleV2 : nullptr;

    QJsonObject answer;
    void *extension = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    // From here on a failure is an answer, not an exit code: the JSON carries "error", and the
    // process still ends with 0.
    if (!extension) {
        const char *error = dlerror();
        answer.insert("error", QString::fromLocal8Bit(error ? error : "the extension cannot be loaded"));
    } else {
        TEntryPoint entry = nullptr;
        // Stops at the first hit. With the names a, b, c and only b and c exported, i = 3 leaves
        // entry null, i = 4 sets it, and "entryPoint" is b.
        for (int i = 3; i < argc && !entry; ++i) {
            if (Resolve(extension, argv[i], entry)) {
                answer.insert("entryPoint", QString::fromUtf8(argv[i]));
            }
        }
        if (!entry) {
            // Names only the first entry point, even when several were tried.
            answer.insert("error",
                          QStringLiteral("The extension has no entry point %1.").arg(QString::fromUtf8(argv[3])));
        } else {
            // db still holds the closed connection's address; cleared, the test below can only
            // pass on the new one.
            db = nullptr;
            library.open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            char *error = nullptr;
            // Passing the recording table is what makes the registrations show up. Without a
            // connection the entry point is not run and SQLITE_CANTOPEN takes the place of its
            // result.
            const int result = db ? entry(db, &error, &recording) : SQLITE_CANTOPEN;
            // SQLITE_OK_LOAD_PERMANENTLY is a success too: the extension asks to stay loaded.
            if (result != SQLITE_OK && result != SQLITE_OK_LOAD_PERMANENTLY) {
                answer.insert("error", error ? QString::fromUtf8(error)
                                             : QStringLiteral("The entry point failed with code %1.").arg(result));
            }
            // Freed whatever the result was, and by the library's own routine, as the extension
            // allocates the message with the library's allocator.
            if (error) {
                GOriginal.free(error);
            }
            // Closing would run the extension's destructors: the process ends instead.
        }
    }
    // Inserted on every path: the arrays are empty when nothing ran, and hold the calls made
    // before the failure when the entry point gave up midway.
    answer.insert("functions", GFunctions);
    answer.insert("collations", GCollations);
    answer.insert("modules", GModules);
    const QByteArray text = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Needed because _Exit does not promise to flush stdio buffers; without it the JSON could be
    // lost.
    std::fflush(stdout);
    // Skips static destructors and exit handlers, including those the extension brought in.
    std::_Exit(0);
}
