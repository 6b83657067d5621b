// SPDX-License-Identifier: GPL-3.0-or-later
// What a connection the program opens for an engine of its own (a check, a
// maintenance statement, a repair or a recovery, with its source and its new
// file) takes from the user's connection to the same database: the handling
// of collations the library does not know (the program's generic collations
// when the user's connection installs them) and the extensions loaded into
// it, the same files and entry points. Without them a view over an
// extension's function or an index in an extension's collation reads as
// broken on the engine's connection while the user's connection runs it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDLSQLiteDatabase;
class TSQLite3Driver;
struct sqlite3;

// A value: taken on the user's connection's thread, copied to the engine's
// thread and applied there, to connections of that thread.
class TConnectionTraits {
public:
    struct TExtension {
        QString FileName;
        // Empty: the library's default entry point.
        QString EntryPoint;
        // Registered with the library as an automatic extension, which the
        // library itself loads into every connection it opens.
        bool Auto = false;
    };

    // What AUser has now.
    static TConnectionTraits Of(const TDLSQLiteDatabase &AUser);

    bool GenericCollations() const { return FGenericCollations; }
    void SetGenericCollations(bool AValue) { FGenericCollations = AValue; }
    const QList<TExtension> &Extensions() const { return FExtensions; }
    void AddExtension(const TExtension &AExtension) { FExtensions.append(AExtension); }

    // Before ADatabase connects.
    void Prepare(TDLSQLiteDatabase &ADatabase) const;
    // Once it is connected: the extensions the library does not load into it
    // by itself. A line for each that could not be loaded, naming it and why;
    // the others are loaded all the same.
    QStringList LoadExtensions(TDLSQLiteDatabase &ADatabase) const;
    // A handle the library opened for code of its own: the collation handling
    // and the extensions, the automatic ones too when AWithAutomatic (the
    // library's automatic extensions are held back while it is opened).
    QStringList ApplyTo(const TSQLite3Driver &ADriver, sqlite3 *ADB, bool AWithAutomatic) const;

    // Loads one extension into ADB through the C interface (SQL's
    // load_extension() stays shut); the library's message when it fails,
    // else empty.
    static QString LoadExtension(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName,
                                 const QString &AEntryPoint);

private:
    QStringList Load(const TSQLite3Driver &ADriver, sqlite3 *ADB, bool AWithAutomatic) const;

    bool FGenericCollations = false;
    QList<TExtension> FExtensions;
};
