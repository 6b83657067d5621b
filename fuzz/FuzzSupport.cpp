// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

int GArgc = 1;
char GArg0[] = "fuzz";
char *GArgv[] = {GArg0, nullptr};

} // namespace

// What libraries outside ours keep until the process ends on purpose: the
// font configuration the offscreen platform loads, and the desktop bus
// connection (as in tests/lsan.supp). Leaks in our own code are findings.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace FuzzSupport {

void EnsureApplication(bool AGui)
{
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // Whatever a surface writes (settings, logs, secrets) stays in the run's folder.
    const QString root = ScratchFolder();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const QString path = root + u'/' + QString::fromLatin1(name).toLower();
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
    qunsetenv("KORRIN_DIAG_DIR");
    // Qt's own warnings for odd input (a bad regular expression, say) are not findings.
    qInstallMessageHandler([](QtMsgType AType, const QMessageLogContext &, const QString &AText) {
        if (AType == QtFatalMsg) {
            std::fprintf(stderr, "fuzz: fatal: %s\n", qPrintable(AText));
            std::abort();
        }
    });
    // Never destroyed: at exit, Qt's own globals may already be gone, and a
    // harness's objects parented to the application would be freed after them.
    if (AGui) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(GArgc, GArgv);
    } else {
        new QCoreApplication(GArgc, GArgv);
    }
}

void Check(bool ACondition, const char *AWhat)
{
    if (!ACondition) {
        std::fprintf(stderr, "fuzz: invariant broken: %s\n", AWhat);
        std::abort();
    }
}

void LoadBundledSQLite()
{
    // As the program starts: the first library of the program's folder, which is
    // the bundled one the build puts beside every executable.
    TSQLite3Driver *driver = SQLite3DriverList().SQLite3Driver();
    if (driver->DriverLoaded()) {
        return;
    }
    if (!SQLiteDrivers::LoadFirstSQLiteLibrary(*driver, QString()) ||
        !driver->DLLFileName().endsWith(QStringLiteral("/libsqlite3-solo.so"))) {
        std::fprintf(stderr, "fuzz: the bundled SQLite library did not load from %s\n",
                     qPrintable(SQLiteDrivers::ProgramFolder()));
        std::abort();
    }
}

TDLSQLiteDatabase &MemoryConnection()
{
    static TDLSQLiteDatabase *database = [] {
        auto *made = new TDLSQLiteDatabase(QCoreApplication::instance());
        made->SetFileName(QStringLiteral(":memory:"));
        made->SetConnected(true);
        return made;
    }();
    return *database;
}

QString Utf8Text(const std::uint8_t *AData, std::size_t ASize)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

QString Utf16Text(const std::uint8_t *AData, std::size_t ASize)
{
    QString text(qsizetype(ASize / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < ASize; i += 2) {
        text[qsizetype(i / 2)] = QChar(char16_t(AData[i] | (AData[i + 1] << 8)));
    }
    return text;
}

QStringList Parts(const std::uint8_t *AData, std::size_t ASize, int AMax)
{
    QStringList parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= ASize; ++i) {
        if (i == ASize || (AData[i] == 0 && parts.size() + 1 < AMax)) {
            parts << Utf8Text(AData + start, i - start);
            start = i + 1;
        }
    }
    return parts;
}

QString ScratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tessaly-fuzz-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "fuzz: cannot create a temporary folder\n");
        std::abort();
    }
    return folder.path();
}

QString WriteScratchFile(const QString &AName, const std::uint8_t *AData, std::size_t ASize)
{
    const QString path = ScratchFolder() + u'/' + AName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(AData), qint64(ASize)) != qint64(ASize)) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

} // namespace FuzzSupport
