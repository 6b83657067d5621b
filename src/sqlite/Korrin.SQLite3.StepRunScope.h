// SPDX-License-Identifier: GPL-3.0-or-later
// The scope that makes a connection's statements one run for its event pump.
#pragma once

#include <QPointer>

class TDLSQLiteDatabase;

namespace SQLiteDatabase {

// While one lives, the steps of the connection's statements are one run for
// the progress handler's event pump: the loop is let through every 30 ms of
// the run rather than of each step, so a walk over many quick rows (a window
// far away, a count by stepping) keeps the window alive and can be stopped.
// Between the statements of a run the loop is let through too when it is
// due, so a script of many small statements (each too short for a progress
// callback) is one busy span as well: an Interrupt then ends the run.
// BeginStepRun and EndStepRun are its two ends, for scopes of other classes.
class TStepRunScope {
public:
    explicit TStepRunScope(TDLSQLiteDatabase &ADatabase);
    ~TStepRunScope();
    TStepRunScope(const TStepRunScope &) = delete;
    TStepRunScope &operator=(const TStepRunScope &) = delete;

private:
    QPointer<TDLSQLiteDatabase> FDatabase;
};

} // namespace SQLiteDatabase
