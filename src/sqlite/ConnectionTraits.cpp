// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/ConnectionTraits.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/TextFormat.h"

#include <QFileInfo>

namespace {

constexpr int LoadExtensionConfig = 1005; // SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION

} // namespace

TConnectionTraits TConnectionTraits::Of(const TDLSQLiteDatabase &AUser)
{
    TConnectionTraits traits;
    traits.FGenericCollations = AUser.AutoInstallGenericCollations();
    // The strings and the flag are copied out, so the result holds no pointer to an extension
    // object. A connection that is not the extended class yields no extensions.
    if (const auto *extended = qobject_cast<const TDLSQLiteDatabaseExt *>(&AUser)) {
        for (const TSQLiteExtension *extension : *extended->Extensions()) {
            traits.FExtensions.append({extension->FileName(), extension->EntryPoint(), extension->Auto()});
        }
    }
    return traits;
}

void TConnectionTraits::Prepare(TDLSQLiteDatabase &ADatabase) const
{
    ADatabase.SetAutoInstallGenericCollations(FGenericCollations);
}

QStringList TConnectionTraits::LoadExtensions(TDLSQLiteDatabase &ADatabase) const
{
    // An unconnected database gives the same empty list as a full success, so the caller has to
    // connect first.
    if (!ADatabase.Connected() || !ADatabase.SQLite3Driver()) {
        return {};
    }
    return Load(*ADatabase.SQLite3Driver(), ADatabase.Handle(), false);
}

QStringList TConnectionTraits::ApplyTo(const TSQLite3Driver &ADriver, sqlite3 *ADB, bool AWithAutomatic) const
{
    if (FGenericCollations) {
        SQLiteDatabase::InstallGenericCollations(ADriver, ADB);
    }
    // Extension loading is switched on only when Load will have something to do. With a single
    // automatic extension and AWithAutomatic false, loadable stays false and the handle's
    // configuration is left alone; Load then skips that extension by the same test.
    bool loadable = false;
    for (const TExtension &extension : FExtensions) {
        loadable = loadable || AWithAutomatic || !extension.Auto;
    }
    if (loadable) {
        int enabled = 0;
        ADriver.sqlite3_db_config(ADB, LoadExtensionConfig, 1, &enabled);
    }
    return Load(ADriver, ADB, AWithAutomatic);
}

QStringList TConnectionTraits::Load(const TSQLite3Driver &ADriver, sqlite3 *ADB, bool AWithAutomatic) const
{
    QStringList failures;
    for (const TExtension &extension : FExtensions) {
        if (extension.Auto && !AWithAutomatic) {
            continue;
        }
        const QString error = LoadExtension(ADriver, ADB, extension.FileName, extension.EntryPoint);
        // A failure adds a line and the loop goes on, so one missing extension does not keep the
        // later ones out. The line shows the file's name without its folder.
        if (!error.isEmpty()) {
            failures.append(TextFormat::Format(QStringLiteral("The extension %s could not be loaded: %s"),
                                               {QFileInfo(extension.FileName).fileName(), error}));
        }
    }
    return failures;
}

QString TConnectionTraits::LoadExtension(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName,
                                         const QString &AEntryPoint)
{
    // The entry point is looked up at run time and may be null in a library built without
    // extension loading, so it is tested before the call.
    if (!ADriver.sqlite3_load_extension) {
        return QStringLiteral("This SQLite library cannot load extensions.");
    }
    char *message = nullptr;
    // The UTF-8 copies are named variables because the pointers passed below must stay valid
    // during the call.
    const QByteArray file = AFileName.toUtf8();
    const QByteArray entry = AEntryPoint.toUtf8();
    // A null entry point makes SQLite work out the default one; an empty string would be taken as
    // a name to look for.
    const int result = ADriver.sqlite3_load_extension(ADB, file.constData(),
                                                      AEntryPoint.isEmpty() ? nullptr : entry.constData(), &message);
    // SQLite allocates the message, so it is copied first and then released with the same
    // library's sqlite3_free, whatever the result was.
    QString text = message ? QString::fromUtf8(message) : QString();
    if (message) {
        ADriver.sqlite3_free(message);
    }
    if (result == 0) {
        return QString();
    }
    // Callers read an empty string as success, so a failure that came without a message takes the
    // driver's text for the result code.
    return text.isEmpty() ? ADriver.sqlite3drv_get_error_msg(ADB, result) : text;
}
