// SPDX-License-Identifier: GPL-3.0-or-later
// The headless model of the visual query builder: the sources of a SELECT with
// their columns, the links between them, the rows of the select-list grid and
// DISTINCT. It writes its SELECT through the statement model, reads back the
// SELECTs of its own subset, and keeps its diagram as an XML layout. The
// builder's view and tab model use it; it needs no widgets.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// A table or view of the diagram. Names are raw, as SQLite stores them.
struct TQuerySource {
    QString Schema;
    QString Table;
    QString Alias;
    QStringList Columns;
    QPointF Position;
};

// One column pair joining two sources; Left joins keep every row of the left source.
struct TQueryLink {
    enum class TJoinKind { jkInner, jkLeft };
    int Left = -1;
    QString LeftColumn;
    int Right = -1;
    QString RightColumn;
    TJoinKind Kind = TJoinKind::jkInner;
};

// One row of the select-list grid. A row names a source's column (Source, Column;
// "*" for all of them) or holds a free expression; a row without either holds a
// whole condition in its criteria.
struct TQueryColumn {
    enum class TSortType { stNone, stAscending, stDescending };
    enum class TCriteriaFor { cfValues, cfGroups };
    int Source = -1;
    QString Column;
    QString Expression;
    bool Output = true;
    // Empty, or an aggregate function name in upper case (COUNT, SUM, AVG, MIN, MAX, TOTAL, GROUP_CONCAT).
    QString Aggregate;
    QString Alias;
    TSortType SortType = TSortType::stNone;
    int SortOrder = 0;
    bool Grouping = false;
    TCriteriaFor CriteriaFor = TCriteriaFor::cfValues;
    // The condition's right side ("> 5", "IS NULL"), or the whole condition for a row without expression.
    QString Criteria;
    // The further OR columns of the criteria, each one alternative of the whole condition.
    QStringList OrCriteria;
    // What the row stands for as the user wrote it. The select list writes it
    // as it stands while it still reads as this row, since an unaliased
    // column's heading is its text.
    QString Text;
};

// Owned by its view or test; main thread.
class TQueryModel {
public:
    std::vector<TQuerySource> Sources;
    std::vector<TQueryLink> Links;
    std::vector<TQueryColumn> Columns;
    bool Distinct = false;
    // The identifier quote pair names are written with; empty: the process-wide pair.
    // Not part of the diagram: clearing, importing and reading a layout keep it.
    QString QuoteChars;

    bool IsEmpty() const { return Sources.empty() && Columns.empty(); }
    void Clear();
    // Adds a source; a table already in the diagram gets a free alias (name, name1, ...). Its index.
    int AddSource(const QString &ASchema, const QString &ATable, const QStringList &AColumns);
    // Removes the source with its links and rows; later indexes move down.
    void RemoveSource(int AIndex);
    // The first row naming the column, -1 when none.
    int FindColumn(int ASource, const QString &AColumn) const;
    // Ticks the column: an output row is added or made output; unticking removes a
    // row that carries nothing else, else only clears its output.
    void SetColumnChecked(int ASource, const QString &AColumn, bool AChecked);
    bool IsColumnChecked(int ASource, const QString &AColumn) const;
    // Adds a link unless the same pair is there; its index.
    int AddLink(int ALeft, const QString &ALeftColumn, int ARight, const QString &ARightColumn,
                TQueryLink::TJoinKind AKind = TQueryLink::TJoinKind::jkInner);

    // The name the SQL calls the source by: its alias, else its (qualified) table, quoted.
    QString SourceQualifier(int AIndex) const;
    // What a row stands for in SQL, aggregate included; empty for a condition-only row.
    QString ColumnExpression(const TQueryColumn &AColumn) const;
    // Sets what a row stands for from its text: "q.column", an aggregate over one,
    // else a free expression; the text is kept as the row's Text.
    void SetColumnExpression(TQueryColumn &AColumn, const QString &AText);
    // What an output row writes in the select list: its Text while that still
    // reads as the row, unless the row is a plain column; else ColumnExpression.
    QString OutputExpression(const TQueryColumn &AColumn) const;
    // The SELECT; empty without sources and rows, and for a diagram BuildError
    // refuses. Names are quoted by the one quoting routine, with QuoteChars.
    QString BuildSQL() const;
    // Why the diagram has no SELECT; empty when it has one.
    QString BuildError() const;
    // The order the sources join in: every source on the optional side of a left
    // link after the source it keeps whole. False with AError when the left links
    // form a circle.
    bool JoinOrder(std::vector<int> &AOrder, QString &AError) const;

    // The columns of a table, for the import; an empty list for an unknown table.
    using TColumnsOf = std::function<QStringList(const QString &ASchema, const QString &ATable)>;
    // Reads a SELECT of the builder's subset into this model. False with AError for
    // anything outside the subset or not one SELECT; the model is then unchanged.
    bool ImportSQL(const QString &ASQL, const TColumnsOf &AColumnsOf, QString &AError);

    // The diagram as an XML document, and back. Reading fails with AError on a
    // document that is not a layout, the model unchanged; an empty text clears it.
    QString ToXml() const;
    bool FromXml(const QString &AXml, QString &AError);

    // Places the sources in layers along the links, left to right; AHeightOf
    // gives a source's box height (by default from its column count).
    void Rearrange(double ABoxWidth = 200, const std::function<double(const TQuerySource &)> &AHeightOf = {},
                   double AGap = 60);
};

namespace QueryModel {
// The aggregate functions the grid offers, upper case.
const QStringList &AggregateNames();
// Splits a condition at its top-level AKeyword ("AND" or "OR"): the AND of
// BETWEEN, and words inside parentheses, CASE or literals, never split it.
QStringList SplitCondition(const QString &AText, const QString &AKeyword);
} // namespace QueryModel
