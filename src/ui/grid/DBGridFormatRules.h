// SPDX-License-Identifier: GPL-3.0-or-later
// Conditional formatting of the data grid: a small list of rules (a column, a
// comparison with a value, the colours a matching cell gets), the table model
// that edits them, and the dialog the grid's ShowCustomFormatDialog opens.
// Owned by the grid; main thread.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QTableView;

enum class TFormatOperator {
    foEqual,
    foNotEqual,
    foLess,
    foLessEqual,
    foGreater,
    foGreaterEqual,
    foContains,
    foIsNull
};

struct TFormatRule {
    QString FieldName;
    TFormatOperator Operator = TFormatOperator::foEqual;
    QString Value;
    QColor Background;
    QColor Foreground;
};

// The rules in order; the first that matches a cell colours it. Values compare
// as numbers when both sides read as numbers (C locale), else as text.
class TKorrinFormatRules : public QAbstractTableModel {
    Q_OBJECT

public:
    enum TColumn { rcField, rcOperator, rcValue, rcBackground, rcForeground, rcCount };

    explicit TKorrinFormatRules(QObject *AParent = nullptr);

    const std::vector<TFormatRule> &Rules() const { return FRules; }
    void SetRules(const std::vector<TFormatRule> &ARules);
    void AddRule(const TFormatRule &ARule);
    void RemoveRule(int AIndex);
    // The first rule for AFieldName that the cell matches; nullptr when none.
    const TFormatRule *Match(const QString &AFieldName, bool AIsNull, const QString &AText) const;
    static QString OperatorText(TFormatOperator AOperator);
    static bool Matches(const TFormatRule &ARule, bool AIsNull, const QString &AText);

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;

private:
    std::vector<TFormatRule> FRules;
};

// Edits a copy of the rules; Accept writes them back.
class TKorrinFormatRulesDialog : public QDialog {
    Q_OBJECT

public:
    TKorrinFormatRulesDialog(TKorrinFormatRules &ARules, const QStringList &AFieldNames, QWidget *AParent = nullptr);

    TKorrinFormatRules &Working() { return FWorking; }
    void accept() override;

private:
    TKorrinFormatRules &FRules;
    TKorrinFormatRules FWorking;
    QStringList FFieldNames;
    QTableView *FView;
};
