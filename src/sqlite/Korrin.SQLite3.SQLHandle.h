// SPDX-License-Identifier: GPL-3.0-or-later
// Cursors over the statements of a script, which a connection prepares and runs
// one at a time.
#pragma once

#include "sqlite/SQLiteStatementFacts.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include <QString>

#include <optional>

class TDLSQLiteDatabase;
struct sqlite3_stmt;

// A cursor over the statements of a script.
class TSQLHandle {
public:
    virtual ~TSQLHandle() = default;
    virtual bool Complete() const = 0;
    virtual QString CurrentStatement() const = 0;
    virtual bool Prepared() const = 0;
};

// Walks a script one prepared statement at a time. Registered with its connection
// (which does not own it) from creation to destruction.
//
// States: created (FCurrent -1, nothing prepared) -> prepared (statement k,
// TDLSQLiteDatabase::Prepare) -> stepped and finalized (ExecuteNext) -> prepared
// (k + 1) ... -> complete (FNext past the last item). Reset rewinds a prepared
// statement without moving on; Finalize drops it.
class TSQLiteSQLHandle : public TSQLHandle {
public:
    TSQLiteSQLHandle(const QString &ASQL, TDLSQLiteDatabase *ADatabase);
    ~TSQLiteSQLHandle() override;
    TSQLiteSQLHandle(const TSQLiteSQLHandle &) = delete;
    TSQLiteSQLHandle &operator=(const TSQLiteSQLHandle &) = delete;

    bool Complete() const override { return FNext >= RangeCount(); }
    QString CurrentStatement() const override;
    bool Prepared() const override { return FSQLHandle != nullptr; }
    sqlite3_stmt *Handle() const { return FSQLHandle; }
    TDLSQLiteDatabase *Database() const { return FDatabase; }
    qint64 LastSteppedRecNo() const { return FLastSteppedRecNo; }
    void SetLastSteppedRecNo(qint64 AValue) { FLastSteppedRecNo = AValue; }

    void Reset();
    void Finalize();
    // The facts of the current statement once it was prepared; nullptr before.
    const TStatementFacts *CurrentFacts() const { return FFactsIndex == FCurrent && FCurrent >= 0 ? &FFacts : nullptr; }

private:
    friend class TDLSQLiteDatabase;

    // AFirstFacts, when known, are those of the first statement: copied in
    // construction rather than assigned after it.
    TSQLiteSQLHandle(const QString &ASQL, TDLSQLiteDatabase *ADatabase, const TStatementFacts *AFirstFacts);
    // The facts of the statement at AIndex, found once.
    const TStatementFacts &FactsOf(int AIndex) { return FFactsIndex == AIndex ? FFacts : FindFacts(AIndex); }
    const TStatementFacts &FindFacts(int AIndex);
    // Makes statement FNext the current one.
    void Advance();
    void SetRanges(const TinyParser::TSQLStatementRanges &ARanges);
    int RangeCount() const { return FOnlyRange ? 1 : int(FRanges.size()); }
    const TinyParser::TSQLStatementRange &RangeAt(int AIndex) const
    {
        return FOnlyRange ? *FOnlyRange : FRanges.at(AIndex);
    }
    // The current statement's text, valid while it is current.
    const QString &CurrentText() const { return FCurrentIsScript ? FScript : FCurrentText; }

    TDLSQLiteDatabase *FDatabase;
    // The script and where its statements lie: a statement's text is copied only
    // when it becomes the current one, and not at all when it is the whole script.
    // A script of one statement holds its range itself rather than sharing the split's list.
    QString FScript;
    TinyParser::TSQLStatementRanges FRanges;
    std::optional<TinyParser::TSQLStatementRange> FOnlyRange;
    QString FCurrentText;
    bool FCurrentIsScript = false;
    int FFactsIndex = -1;
    TStatementFacts FFacts;
    sqlite3_stmt *FSQLHandle = nullptr;
    int FCurrent = -1;
    int FNext = 0;
    qint64 FLastSteppedRecNo = 0;
};
