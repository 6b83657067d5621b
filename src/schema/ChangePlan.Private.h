// SPDX-License-Identifier: GPL-3.0-or-later
// What the change plan's .cpp files share and its callers never see: the
// views and triggers of a connection, which of them compile and what each
// reads and writes, as the apply protocol compares them before and after a
// change, and names folded as the library compares them. Included only by
// src/schema/ChangePlan*.cpp.
#pragma once

#include "schema/ChangePlan.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>

class TDLSQLiteDatabase;

namespace ChangePlan {

// One view or trigger that does not compile, with the library's message.
struct TDependent {
    QString Name;
    QString Kind; // "view" or "trigger"
    QString Error;
};

// ASCII letters folded, as the library compares names.
QString Fold(const QString &AText);
bool SameName(const QString &ALeft, const QString &ARight);

// A view or trigger of one schema; for a trigger the table or view it fires
// on, as the library finds it, and its event (INSERT, UPDATE or DELETE).
struct TDependentObject {
    QString Kind;
    QString Schema;
    QString Name;
    QString TargetSchema;
    QString Target;
    QString Event;
    // Its stored text.
    QString SQL;

    QString Key() const;
};

// Every view and trigger of the connection, and what the library makes of
// them now, without running anything: which compile (a view by selecting from
// it, a trigger by preparing the statements that fire it), and what each
// reads and writes (the same probes, prepared under the scanner's
// authorizer). Probes that only compile go to the library directly: they
// change nothing and would only fill the SQL log.
class TDependentProbe {
public:
    explicit TDependentProbe(TDLSQLiteDatabase &ADatabase);

    // Key to the error of each dependent that does not compile.
    QHash<QString, TDependent> Broken();

    // Key to what each view and trigger reads and writes ("read|schema|table|column",
    // "write|...", names folded, sorted): what its own text reads and writes,
    // a column of a view it reads counted also as the table column that view
    // column is, where it is one (a view over a "SELECT *" view reads only
    // what it names). The UPDATE that fires the triggers of AColumns' table
    // sets only those columns (when given): the columns a change keeps, so a
    // trigger that watches only a dropped one fires neither before nor after.
    QHash<QString, QStringList> Uses(const QString &ATableSchema, const QString &ATable, const QStringList *AColumns);

    // The view or trigger of a key, nil when there is none.
    const TDependentObject *Find(const QString &AKey) const;

private:
    void List(const QString &ASchema);

    bool IsView(const QString &ASchema, const QString &AName) const;

    // Where each column of ASQL's result comes from, as the library tells it
    // (through views: "schema|table|column", folded; "||" for an expression).
    // Empty when it cannot tell or ASQL does not compile.
    QStringList Origin(const QString &ASQL);

    // The triggers of each table or view, by its folded schema and name.
    std::map<QString, QList<const TDependentObject *>> Targets() const;

    // The statement that fires the triggers of AObject's table for AEvent;
    // empty when there is nothing to update.
    QString Probe(const TDependentObject &AObject, const QString &AEvent, const QStringList *AColumns);

    QString Compile(const QString &ASQL);

    // INSERT, UPDATE or DELETE, from a trigger's stored text.
    static QString TriggerEvent(const QString &ASQL);

    TDLSQLiteDatabase &FDatabase;
    QList<TDependentObject> FObjects;
};

// Whether a view can read AColumn only as one of the columns a "*" stands
// for (its own, a sub-query's or a view's it reads): its text names the column
// nowhere, joins nothing NATURALly and orders or groups by no position. A
// column dropped from under it then only leaves what the "*" stands for, as
// the library's own DROP COLUMN leaves such a view.
bool ReadsOnlyThroughStar(const QString &ASQL, const QString &AColumn);

// What a view or trigger reads and writes, as the library resolves it now:
// "read|schema|table|column" and "write|..." entries, sorted. A view counts
// everything its query pulls in; a trigger only what it does itself.
QStringList ReadSet(TDLSQLiteDatabase &ADatabase, const TChangeObject &AObject);

QString ObjectKey(const TChangeObject &AObject);

} // namespace ChangePlan
