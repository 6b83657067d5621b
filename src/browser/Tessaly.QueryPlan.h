// SPDX-License-Identifier: GPL-3.0-or-later
// Explains the statements of a script with EXPLAIN QUERY PLAN and turns the rows
// SQLite answers into a tree per statement, with a short note beside each node,
// findings over the whole script (temporary indexes and b-trees, correlated
// subqueries, full scans) and a CREATE INDEX proposal where SQLite had to build an
// automatic index. The SQL view shows the plan and copies its text; everything
// here is plain data built on the main thread, no widgets.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TDLSQLiteDatabase;

enum class TQueryPlanNodeKind {
    pnkScan,
    pnkSearch,
    pnkAutomaticIndex,
    pnkTempBTree,
    pnkSubquery,
    pnkMaterialize,
    pnkCompound,
    pnkOther
};

enum class TQueryPlanFindingKind { pfkAutomaticIndex, pfkTempBTree, pfkCorrelatedSubquery, pfkFullScan };

// One row of the plan; owns the rows SQLite placed under it.
struct TQueryPlanNode {
    TQueryPlanNodeKind Kind = TQueryPlanNodeKind::pnkOther;
    int ID = 0;
    int ParentID = 0;
    // The row as SQLite wrote it.
    QString Detail;
    // As SQLite names it: a table, an alias, a subquery or WITH name, maybe "schema.name".
    QString ObjectName;
    QString IndexName;
    QString Note;
    std::vector<std::unique_ptr<TQueryPlanNode>> Children;
};

struct TQueryPlanStatement {
    QString SQL;
    // The statement's first line in the editor.
    int Line = 0;
    // Empty unless explaining the statement failed; it then has no nodes.
    QString ErrorMessage;
    std::vector<std::unique_ptr<TQueryPlanNode>> Roots;

    // The trimmed SQL; only its first line followed by " ..." when it has more.
    QString Caption() const;
};

struct TQueryPlanFinding {
    TQueryPlanFindingKind Kind = TQueryPlanFindingKind::pfkFullScan;
    QString Text;
    // A proposed CREATE INDEX statement, or empty.
    QString SQL;
    int Line = 0;

    bool IsWarning() const { return Kind != TQueryPlanFindingKind::pfkFullScan; }
};

// The plan of a script; owned by whoever asked TQueryPlanBuilder for it.
class TQueryPlan {
public:
    std::vector<std::unique_ptr<TQueryPlanStatement>> &Statements() { return FStatements; }
    const std::vector<std::unique_ptr<TQueryPlanStatement>> &Statements() const { return FStatements; }
    std::vector<std::unique_ptr<TQueryPlanFinding>> &Findings() { return FFindings; }
    const std::vector<std::unique_ptr<TQueryPlanFinding>> &Findings() const { return FFindings; }

    // Some statement has at least one node.
    bool HasPlan() const;
    // The first statement's error that has one, else empty.
    QString ErrorMessage() const;
    // Appends the plan as text: each statement's caption (when there are several),
    // its error or its nodes indented two blanks per level, then the findings.
    void GetText(QStringList &ALines) const;
    QString Text() const;

private:
    std::vector<std::unique_ptr<TQueryPlanStatement>> FStatements;
    std::vector<std::unique_ptr<TQueryPlanFinding>> FFindings;
};

class TQueryPlanBuilder {
public:
    // Explains every statement of ASQL on ADatabase; AFirstLine is the editor line
    // the text starts on. A statement that cannot be explained keeps its error.
    static std::unique_ptr<TQueryPlan> Build(TDLSQLiteDatabase &ADatabase, const QString &ASQL, int AFirstLine);
};

namespace QueryPlan {

// Fills ANode's kind, object, index and note from its detail.
void Classify(TQueryPlanNode &ANode);
// The columns an automatic index's detail constrains, equalities in order then
// the first range column; empty when the constraint cannot be read.
QStringList ConstraintColumns(const QString &ADetail);

} // namespace QueryPlan
