// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual tables of an sqlite3 shell dump, run by the script runner on a
// connection that keeps its defensive mode. The dump writes each one as a row
// inserted into the schema table between writable_schema pragmas, then its
// shadow tables and their rows, all of which a defensive connection refuses.
// Here the shadow tables and their rows go into TEMP tables of the same names;
// once the dump has moved past them, the virtual table is made by its own
// CREATE VIRTUAL TABLE and filled through its module from what they hold (a
// full-text table's content and settings, an R*Tree's entries read from its
// nodes), and the TEMP tables go. A contentless full-text table keeps its
// words only in its index: its shadow rows are copied into the new table's,
// the one write of shadow tables, checked by the module afterwards. A table
// over external content made later in the script is rebuilt at its end.
// Main thread, one script run.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDLSQLiteDatabase;

class TShellDumpVirtualTables {
public:
    // ARun runs one statement of script text as the runner runs the others.
    TShellDumpVirtualTables(TDLSQLiteDatabase &ADatabase, std::function<void(const QByteArray &)> ARun);
    // Drops the TEMP tables still there; errors are ignored.
    ~TShellDumpVirtualTables();
    TShellDumpVirtualTables(const TShellDumpVirtualTables &) = delete;
    TShellDumpVirtualTables &operator=(const TShellDumpVirtualTables &) = delete;

    enum class TTake { tkRun, tkRunRewritten, tkSkip };
    // Called with each statement of the script before it runs: whether it runs
    // as it stands, runs as ARewritten or was taken care of here. Completes
    // the virtual tables waiting when the statement is no INSERT and no
    // CREATE TABLE.
    TTake Take(const char *AText, qsizetype ASize, QByteArray &ARewritten);
    // At the end of the script: completes the virtual tables still waiting.
    void Finish();

private:
    struct TVirtualTable {
        QString Name;
        QString Module;
        QByteArray SQL;
        // The TEMP tables made for its shadow tables.
        QStringList Shadows;
        // A full-text table's content option: content='' (its words live only
        // in its index), or the table or view that holds its rows.
        bool Contentless = false;
        QString ContentTable;
    };

    void CompletePending();
    void Complete(TVirtualTable &ATable);
    void FillFullText(const TVirtualTable &ATable, bool AVersion5);
    // A contentless table's index, which its module cannot rebuild: the
    // dumped shadow rows in place of those the new table was made with.
    void CopyIndex(const TVirtualTable &ATable);
    void Rebuild(const QString &ATable);
    void FillRTree(const TVirtualTable &ATable);
    void FillGeopoly(const TVirtualTable &ATable);
    // The rows of the TEMP table ASource into ATable: AStored gives the row id
    // (into ARowID), then one column for each column of ATable.
    void InsertFrom(const TVirtualTable &ATable, const QString &ARowID, const QStringList &AStored,
                    const QString &ASource);
    void DropShadows(TVirtualTable &ATable) noexcept;
    // The virtual table waiting whose shadow table AName is.
    TVirtualTable *OwnerOf(const QString &AName);
    bool TempTableExists(const QString &AName);
    // The names of ATable's columns (not hidden ones) in the schema ASchema.
    QStringList VisibleColumns(const QString &ASchema, const QString &ATable);
    QStringList TempColumns(const QString &ATable);
    void RunSQL(const QString &ASQL);

    TDLSQLiteDatabase &FDatabase;
    std::function<void(const QByteArray &)> FRun;
    // Between the dump's "PRAGMA writable_schema=ON" and "=OFF".
    bool FInSection = false;
    std::vector<TVirtualTable> FPending;
    // Full-text tables whose content table or view the script makes later:
    // rebuilt from it at the end.
    QStringList FAwaitingContent;
};
