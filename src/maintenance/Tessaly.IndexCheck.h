// SPDX-License-Identifier: GPL-3.0-or-later
// The check that each index holds exactly the rows of its table. For every
// index two SELECTs over the same columns are built, one forced through the
// index ("indexed by") and one forced past it ("not indexed"); once the query
// plan shows that the first is answered from the index alone, EXCEPT in both
// directions lists the index entries without a row and the rows missing from
// the index. Expression and partial indexes, WITHOUT ROWID tables and tables
// whose columns hide the row id's names are handled; an index that cannot be
// compared is reported as such, never passed over.
#pragma once

#include "maintenance/CheckQueries.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDLSQLiteDatabase;
class TChainedProgressHook;

enum class TIndexProblemKind {
    // An index entry has no matching row.
    ipkMissingFromTable,
    // A row is missing from the index.
    ipkMissingFromIndex,
    // The index cannot be compared; Detail says why, Reason in short. No damage.
    ipkNotChecked,
    // Reading the index or its table failed with the library's damage error; Detail is its message.
    ipkUnreadable
};

struct TIndexProblem {
    TIndexProblemKind Kind = TIndexProblemKind::ipkNotChecked;
    QString DatabaseName;
    // Both as the schema lists them (raw).
    QString TableName;
    QString IndexName;
    // The offending row's identity as "name = value" pairs joined by ", ", or the reason.
    QString Detail;
    // For ipkNotChecked.
    TUncheckedReason Reason = TUncheckedReason::urNone;
};
using TIndexProblems = QList<TIndexProblem>;

class TIndexChecker;
// Before each index, and again every 200 progress calls of a long comparison;
// setting ACancel stops the run.
using TIndexCheckProgressEvent =
    std::function<void(TIndexChecker *ASender, const QString &AObjectName, int APosition, int ATotal, bool &ACancel)>;

// Owned by its caller; runs on the caller's thread over its connection (not
// owned), whose progress event it hooks while it runs.
class TIndexChecker {
public:
    static constexpr int DefaultMaxProblemsPerIndex = 100;
    static constexpr int DefaultMaxTableRows = 1000000;

    explicit TIndexChecker(TDLSQLiteDatabase &ADatabase);
    ~TIndexChecker();
    TIndexChecker(const TIndexChecker &) = delete;
    TIndexChecker &operator=(const TIndexChecker &) = delete;

    // Every index of every ordinary table of every schema of the connection.
    void Execute();

    const TIndexProblems &Problems() const { return FProblems; }
    bool Cancelled() const { return FCancelled; }
    int Position() const { return FPosition; }
    int Total() const { return FTotal; }
    int MaxProblemsPerIndex() const { return FMaxProblemsPerIndex; }
    void SetMaxProblemsPerIndex(int AValue) { FMaxProblemsPerIndex = AValue; }
    // 0 or less: no cap.
    qint64 MaxTableRows() const { return FMaxTableRows; }
    void SetMaxTableRows(qint64 AValue) { FMaxTableRows = AValue; }
    TIndexCheckProgressEvent OnProgress;

private:
    struct TIndexEntry;
    // The connection's progress, every 100 steps of a statement.
    void ConnectionProgress(bool &AContinue);
    void ReportProgress();
    QStringList TablesOf(const QString &ASchema);
    QList<TIndexEntry> IndexesOf(const QString &ASchema, const QString &ATable);
    void CheckTable(const QString &ASchema, const QString &ATable);
    // APrimaryKey: the table's primary-key index, when it has one.
    void CompareIndex(const QString &ASchema, const QString &ATable, const TIndexEntry &AIndex,
                      const QString &APrimaryKey);
    // Reads one direction's rows into problems of AKind.
    void ReadDifferences(const QString &ASQL, int AIdentityColumns, TIndexProblemKind AKind,
                         const TIndexProblem &ATemplate);
    void AddProblem(const TIndexProblem &ATemplate, TIndexProblemKind AKind, const QString &ADetail);

    TDLSQLiteDatabase &FDatabase;
    TIndexProblems FProblems;
    bool FCancelled = false;
    int FPosition = 0;
    int FTotal = 0;
    QString FCurrentObject;
    int FMaxProblemsPerIndex = DefaultMaxProblemsPerIndex;
    qint64 FMaxTableRows = DefaultMaxTableRows;
    std::unique_ptr<TChainedProgressHook> FHook;
    int FTickCount = 0;
};
