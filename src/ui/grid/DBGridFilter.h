// SPDX-License-Identifier: GPL-3.0-or-later
// The data grid's filter row and filter box. What a user types into a column's
// cell of the filter row becomes one condition of the dataset's filter
// expression; the box below the rows shows the whole expression, switches it
// on and off and clears it. Typed values only ever become literals: they never
// change the shape of the expression. Owned by the grid; main thread.
#pragma once

#include "dataset/FieldTypes.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <utility>
#include <vector>

class QCheckBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace GridFilter {

// A field name as the filter text writes it: SQLite keywords and names that are
// not plain identifiers are quoted (in brackets, or in double quotes when the name
// holds "]"), so that every name reads back as itself; other names stay bare.
QString FieldNameText(const QString &AFieldName);
// A text literal of the filter language, quotes doubled. Raises ECustomException
// for a line break, which the language cannot hold in a literal.
QString TextLiteral(const QString &AValue);
// The condition one typed value stands for; empty for an empty value. A leading
// =, <>, <, <=, > or >= is the comparison (else = for numbers and "begins with"
// for text); NULL in any case tests for null; a number typed into a numeric
// column is a number, anything else a text literal; % and _ typed without an
// operator are LIKE wildcards.
QString ConditionText(const QString &AFieldName, TFieldType AType, const QString &ATyped);
// The conditions joined by AND, each in parentheses.
QString JoinConditions(const std::vector<QString> &AConditions);

} // namespace GridFilter

// One line edit per column, kept under the column it filters.
class TKorrinFilterRow : public QWidget {
    Q_OBJECT

public:
    explicit TKorrinFilterRow(QWidget *AParent = nullptr);

    // One cell per column; ADelayed[i] false applies that cell only when it is left.
    // What was typed for a column of the same name stays.
    void SetColumns(const QStringList &ANames, const std::vector<bool> &AEnabled, const std::vector<bool> &ADelayed);
    void Follow(QHeaderView *AHeader, int ALeft);
    void Relayout();
    int CellCount() const { return int(FEdits.size()); }
    QLineEdit *Cell(int AColumn) const { return FEdits[std::size_t(AColumn)]; }
    QString Text(int AColumn) const;
    void SetText(int AColumn, const QString &AText);
    void Clear();
    bool HasFocus() const;

signals:
    void Changed();

private:
    std::vector<QLineEdit *> FEdits;
    // Hidden cells of earlier columns, for the next ones.
    std::deque<QLineEdit *> FSpare;
    QStringList FNames;
    QHeaderView *FHeader = nullptr;
    int FLeft = 0;
    QTimer *FDelay;
};

// The expression, its on/off switch and the clear button.
class TKorrinFilterBox : public QWidget {
    Q_OBJECT

public:
    explicit TKorrinFilterBox(QWidget *AParent = nullptr);

    void SetFilterText(const QString &AText);
    void SetError(const QString &AText);
    bool FilterActive() const;
    void SetFilterActive(bool AValue);
    QString ShownText() const;

signals:
    void ActiveToggled();
    void ClearClicked();

private:
    QCheckBox *FActive;
    QLabel *FText;
    QToolButton *FClear;
};
