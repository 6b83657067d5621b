// SPDX-License-Identifier: GPL-3.0-or-later
// What a statement depends on, as SQLite itself resolves it: the scanner
// installs an authorizer on the connection, prepares a probe (never steps it)
// and records every access the library reports while compiling it, those of
// the views and triggers it pulls in included. The dependency map runs the
// scanner over every view and the triggers of every table of one schema, so
// that the table editor can warn about views and triggers that use a column it
// drops or renames. Main thread, on the connection's own thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

class TDLSQLiteDatabase;

enum class TSQLiteDependencyKind { dkRead, dkWrite, dkFunction, dkSchema, dkOther };

// One call of the authorizer. Texts arrive as UTF-8; a NULL argument is empty.
struct TSQLiteDependency {
    int ActionCode = 0;
    TSQLiteDependencyKind Kind = TSQLiteDependencyKind::dkOther;
    // For reads and writes: the table; for functions empty.
    QString Name;
    // For reads: the column; for functions: the function's name.
    QString Detail;
    QString Schema;
    // The innermost trigger or view that made the access; empty for the probe itself.
    QString Context;
};

// The class of an authorizer action code.
TSQLiteDependencyKind DependencyKindOf(int AActionCode);

// Prepares probes on one connection under an authorizer and keeps what it
// reported. One scan at a time; the authorizer is removed whatever happens.
// Owned by its creator; the connection is not owned and must outlive it.
class TSQLiteDependencyScanner {
public:
    explicit TSQLiteDependencyScanner(TDLSQLiteDatabase *ADatabase);
    ~TSQLiteDependencyScanner();
    TSQLiteDependencyScanner(const TSQLiteDependencyScanner &) = delete;
    TSQLiteDependencyScanner &operator=(const TSQLiteDependencyScanner &) = delete;

    // The connection is set, its library loaded and able to install an authorizer.
    bool Available() const;

    bool ScanStatement(const QString &ASQL);
    bool ScanView(const QString &ADatabaseName, const QString &AViewName);
    bool ScanDrop(const QString &ADatabaseName, const QString &AObjectName, const QString &AObjectType);
    // Probes what the table's triggers do: an INSERT, an UPDATE of every column and a DELETE.
    bool ScanTriggersOf(const QString &ADatabaseName, const QString &ATableName);

    // The entries of the last scan; internal ones (schema tables, the sequence
    // table, the library's own rename and drop-column functions) only with
    // IncludeInternals. Items raises EListError beyond Count.
    int Count() const;
    const TSQLiteDependency &Items(int AIndex) const;
    bool IncludeInternals() const { return FIncludeInternals; }
    void SetIncludeInternals(bool AValue);
    bool Succeeded() const { return FSucceeded; }
    const QString &ErrorMessage() const { return FErrorMessage; }

    // Each adds a value only when it is not empty and not yet in the list.
    void GetTableNames(QStringList &AList) const;
    void GetFunctionNames(QStringList &AList) const;
    void GetColumnNames(const QString &ATableName, QStringList &AList) const;
    void GetContextNames(QStringList &AList) const;

    // Called by the authorizer for every access; never throws.
    void Record(int AActionCode, const char *AName, const char *ADetail, const char *ASchema,
                const char *AContext) noexcept;

private:
    // The step all scans share; AAppend keeps the entries of the scans before.
    bool Scan(const QString &ASQL, bool AAppend);
    void Clear();
    void RebuildVisible();
    static bool IsInternal(const TSQLiteDependency &AEntry);

    TDLSQLiteDatabase *FDatabase;
    QList<TSQLiteDependency> FItems;
    // Indexes into FItems of the entries Count and Items show.
    QList<int> FVisible;
    bool FScanning = false;
    bool FIncludeInternals = false;
    bool FSucceeded = false;
    // A record the authorizer could not keep (out of memory) fails the scan.
    bool FRecordFailed = false;
    QString FErrorMessage;
    // The thread of the running scan: calls from any other are not ours.
    std::thread::id FScanThread;
};

enum class TSQLiteUsageKind { ukView, ukTrigger };

struct TSQLiteUsage {
    TSQLiteUsageKind Kind = TSQLiteUsageKind::ukView;
    // The view or trigger that uses.
    QString Name;
    // The schema of the table used, as the library reports it.
    QString Schema;
    QString Table;
    // Empty when the usage concerns the table as a whole.
    QString Column;
};

// Which views and triggers of one schema read or write which tables and
// columns. Built once, then only read; owned by the table editor.
class TSQLiteDependencyMap {
public:
    explicit TSQLiteDependencyMap(TDLSQLiteDatabase *ADatabase);
    ~TSQLiteDependencyMap();

    bool Available() const { return FScanner->Available(); }
    // Scans every view and the triggers of every table of the schema; answers Available.
    bool Build(const QString &ADatabaseName);
    // One usage per using object (the first of each name), Column emptied.
    QList<TSQLiteUsage> UsersOfTable(const QString &ATableName) const;
    // The usages of that column, one per using object.
    QList<TSQLiteUsage> UsersOfColumn(const QString &ATableName, const QString &AColumnName) const;
    // Views whose probe failed (broken views), sorted, each once.
    const QStringList &Unresolved() const { return FUnresolved; }
    bool Built() const { return FBuilt; }
    const QList<TSQLiteUsage> &Usages() const { return FUsages; }

private:
    void CollectUsages(TSQLiteUsageKind AKind, const QString &AObjectName);
    QStringList ObjectNames(const QString &ADatabaseName, const QString &AType) const;

    TDLSQLiteDatabase *FDatabase;
    std::unique_ptr<TSQLiteDependencyScanner> FScanner;
    QList<TSQLiteUsage> FUsages;
    QStringList FUnresolved;
    bool FBuilt = false;
};
