// SPDX-License-Identifier: GPL-3.0-or-later
// The pragma table: the pragmas a connection reads and writes by name, with
// their types and allowed values.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TDLSQLiteDatabase;

enum class TPragmaFlag { pfRead = 1, pfWrite = 2 };
using TPragmaFlags = int;
enum class TPragmaType { ptBoolean, ptEnum, ptInteger, ptString, ptList };
enum class TPragmaCategory { pcLibrary, pcDatabase };

class TSQLitePragmaOptions;

// One row of the pragma table; owned by its TSQLitePragmaOptions.
class TSQLitePragmaOption {
public:
    TSQLitePragmaOption(TSQLitePragmaOptions *AOwner, const QString &AName, TPragmaCategory ACategory,
                        TPragmaType AType, TPragmaFlags AFlags, const QStringList &AValues);

    const QString &Name() const { return FName; }
    TPragmaType PragmaType() const { return FPragmaType; }
    const QStringList &Values() const { return FValues; }
    TPragmaFlags Flags() const { return FFlags; }
    bool Writable() const { return FFlags & int(TPragmaFlag::pfWrite); }
    TPragmaCategory PragmaCategory() const { return FPragmaCategory; }

    // The value of the pragma in ADatabase ("" for the default schema); boolean and
    // enumerated pragmas read as their value names.
    QString GetValue(const QString &ADatabase = QString()) const;
    // Checks AValue against the pragma's type, runs exactly one statement and reads
    // the value back. Raises when the value does not fit, the pragma is read-only,
    // the statement fails, or SQLite kept another value.
    void SetValue(const QString &ADatabase, const QString &AValue);

private:
    // The SQL literal to write for AValue; raises when it does not fit the pragma.
    QString ValidatedLiteral(const QString &AValue) const;
    // Whether a read-back text shows the written literal took effect.
    bool SameValue(const QString &ALiteral, const QString &ARead) const;
    QString QualifiedName(const QString &ADatabase) const;

    TSQLitePragmaOptions *FOwner;
    QString FName;
    TPragmaType FPragmaType;
    QStringList FValues;
    TPragmaFlags FFlags;
    TPragmaCategory FPragmaCategory;
};

// The 42 pragmas the program reads and writes by name, for one connection.
class TSQLitePragmaOptions {
public:
    explicit TSQLitePragmaOptions(TDLSQLiteDatabase *ADatabase);
    TDLSQLiteDatabase *Database() const { return FDatabase; }
    int Count() const { return int(FItems.size()); }
    // ERangeError outside the table.
    TSQLitePragmaOption *Items(int AIndex) const;
    // Null when no pragma has that name (compared ignoring case).
    TSQLitePragmaOption *GetByName(const QString &AName) const;

private:
    TDLSQLiteDatabase *FDatabase;
    std::vector<std::unique_ptr<TSQLitePragmaOption>> FItems;
};
