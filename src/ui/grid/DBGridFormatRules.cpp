// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridFormatRules.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Keeps the rules that colour grid cells by their value, as a table model that can be edited and
// asked for a match, with the dialog that edits them. Match tries the rules in row order and
// returns the first that fits, so the order of rows is their priority. The dialog works on its own
// copy, FWorking, shown in a table view whose delegate offers lists for the column and the
// condition. Only accept copies the result back, so cancelling leaves the given rules as they
// were. Operators feeds both the delegate's list and setData, which finds an operator again by its
// OperatorText.
constexpr TFormatOperator Operators[] = {
    TFormatOperator::foEqual,     TFormatOperator::foNotEqual, TFormatOperator::foLess,
    TFormatOperator::foLessEqual, TFormatOperator::foGreater,  TFormatOperator::foGreaterEqual,
    TFormatOperator::foContains,  TFormatOperator::foIsNull,
};

// Offers the column names and the operators as lists.
class TChoiceDelegate : public QStyledItemDelegate {
public:
    TChoiceDelegate(const QStringList &AFieldNames, QObject *AParent)
        : QStyledItemDelegate(AParent), FFieldNames(AFieldNames)
    {
    }

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override
    {
        // The other columns get the default editor for a string, so a colour is typed as text and
        // checked by the model's setData.
        if (AIndex.column() == TKorrinFormatRules::rcField || AIndex.column() == TKorrinFormatRules::rcOperator) {
            auto *combo = new QComboBox(AParent);
            if (AIndex.column() == TKorrinFormatRules::rcField) {
                combo->addItems(FFieldNames);
            } else {
                for (TFormatOperator op : Operators) {
                    combo->addItem(TKorrinFormatRules::OperatorText(op));
                }
            }
            return combo;
        }
        return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    }

    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
            // The list cannot be typed into, so this selects the entry equal to the cell's text.
            combo->setCurrentText(AIndex.data(Qt::EditRole).toString());
            return;
        }
        QStyledItemDelegate::setEditorData(AEditor, AIndex);
    }

    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
            // setData is called with its default role, Qt::EditRole, the only one the model
            // accepts.
            AModel->setData(AIndex, combo->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    }

private:
    QStringList FFieldNames;
};

// Reads numbers in the C locale, whatever the user's: "1.5" and " 2 " are numbers, "1,5" and an
// empty text are not.
bool ReadNumber(const QString &AText, double &AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toDouble(&ok);
    return ok;
}

} // namespace

TKorrinFormatRules::TKorrinFormatRules(QObject *AParent) : QAbstractTableModel(AParent) {}

void TKorrinFormatRules::SetRules(const std::vector<TFormatRule> &ARules)
{
    // FRules may change only between the begin and end calls, as attached views drop their indexes
    // and read the model anew.
    beginResetModel();
    FRules = ARules;
    endResetModel();
}

void TKorrinFormatRules::AddRule(const TFormatRule &ARule)
{
    // These are the numbers the new row will have: with three rules there already, 3 to 3. Added
    // last, the rule gives way to earlier ones that match the same cell.
    beginInsertRows(QModelIndex(), int(FRules.size()), int(FRules.size()));
    FRules.push_back(ARule);
    endInsertRows();
}

void TKorrinFormatRules::RemoveRule(int AIndex)
{
    // Covers -1 too, which the dialog passes when no cell is current.
    if (AIndex < 0 || AIndex >= int(FRules.size())) {
        return;
    }
    beginRemoveRows(QModelIndex(), AIndex, AIndex);
    FRules.erase(FRules.begin() + AIndex);
    endRemoveRows();
}

// The texts are also how setData recognises an operator, so they must differ from one another, and
// a new operator needs an entry in Operators as well as here.
QString TKorrinFormatRules::OperatorText(TFormatOperator AOperator)
{
    switch (AOperator) {
    case TFormatOperator::foEqual:
        return QStringLiteral("=");
    case TFormatOperator::foNotEqual:
        return QStringLiteral("<>");
    case TFormatOperator::foLess:
        return QStringLiteral("<");
    case TFormatOperator::foLessEqual:
        return QStringLiteral("<=");
    case TFormatOperator::foGreater:
        return QStringLiteral(">");
    case TFormatOperator::foGreaterEqual:
        return QStringLiteral(">=");
    case TFormatOperator::foContains:
        return QStringLiteral("contains");
    case TFormatOperator::foIsNull:
        return QStringLiteral("is null");
    }
    return {};
}

// Settles the null test first, then the text search, and brings the six comparisons down to one
// order of -1, 0 or 1.
bool TKorrinFormatRules::Matches(const TFormatRule &ARule, bool AIsNull, const QString &AText)
{
    if (ARule.Operator == TFormatOperator::foIsNull) {
        return AIsNull;
    }
    // A null cell fails every other condition, foNotEqual included, as in SQL.
    if (AIsNull) {
        return false;
    }
    if (ARule.Operator == TFormatOperator::foContains) {
        // An empty Value is found in every text, so such a rule matches each cell that is not
        // null.
        return AText.contains(ARule.Value, Qt::CaseInsensitive);
    }
    double left = 0;
    double right = 0;
    int order = 0;
    // Numbers count only when both sides are numbers: 9 is then less than 10 and "1.0" equals "1".
    // Otherwise the texts are compared, case-sensitively unlike foContains, and "10" comes before
    // "9".
    if (ReadNumber(AText, left) && ReadNumber(ARule.Value, right)) {
        order = left < right ? -1 : left > right ? 1 : 0;
    } else {
        order = AText.compare(ARule.Value);
        order = order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    switch (ARule.Operator) {
    case TFormatOperator::foEqual:
        return order == 0;
    case TFormatOperator::foNotEqual:
        return order != 0;
    case TFormatOperator::foLess:
        return order < 0;
    case TFormatOperator::foLessEqual:
        return order <= 0;
    case TFormatOperator::foGreater:
        return order > 0;
    case TFormatOperator::foGreaterEqual:
        return order >= 0;
    // foContains and foIsNull have returned above.
    default:
        return false;
    }
}

// With the rules "> 10" and then "> 5" on one field, 12 gets the first and 7 the second. Field
// names must agree in case. The result points into FRules, so it must not be kept past a change of
// the rules; null means no rule fits.
const TFormatRule *TKorrinFormatRules::Match(const QString &AFieldName, bool AIsNull, const QString &AText) const
{
    for (const TFormatRule &rule : FRules) {
        if (rule.FieldName == AFieldName && Matches(rule, AIsNull, AText)) {
            return &rule;
        }
    }
    return nullptr;
}

int TKorrinFormatRules::rowCount(const QModelIndex &AParent) const
{
    // Rows exist only under the invalid root index; a table's cells have no children.
    return AParent.isValid() ? 0 : int(FRules.size());
}

int TKorrinFormatRules::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : rcCount;
}

QVariant TKorrinFormatRules::data(const QModelIndex &AIndex, int ARole) const
{
    // Also refuses a row past the end, which makes the unchecked access to FRules below valid.
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    const TFormatRule &rule = FRules[std::size_t(AIndex.row())];
    const bool text = ARole == Qt::DisplayRole || ARole == Qt::EditRole;
    switch (AIndex.column()) {
    case rcField:
        return text ? QVariant(rule.FieldName) : QVariant();
    case rcOperator:
        return text ? QVariant(OperatorText(rule.Operator)) : QVariant();
    case rcValue:
        return text ? QVariant(rule.Value) : QVariant();
    case rcBackground:
    case rcForeground: {
        // An invalid colour stands for one not set and gives an empty text. A set one is given as
        // its name, yellow as "#ffff00", which setData can read back, and as a swatch through
        // Qt::DecorationRole.
        const QColor color = AIndex.column() == rcBackground ? rule.Background : rule.Foreground;
        if (text) {
            return color.isValid() ? color.name() : QString();
        }
        return ARole == Qt::DecorationRole && color.isValid() ? QVariant(color) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TKorrinFormatRules::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) {
        return {};
    }
    // Indexed by section number, so it needs a title for each number below rcCount.
    static const char *const Titles[] = {"Column", "Condition", "Value", "Background", "Text colour"};
    return ASection >= 0 && ASection < rcCount ? QString::fromLatin1(Titles[ASection]) : QVariant();
}

Qt::ItemFlags TKorrinFormatRules::flags(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

bool TKorrinFormatRules::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (ARole != Qt::EditRole || !checkIndex(AIndex, CheckIndexOption::IndexIsValid)) {
        return false;
    }
    // A reference, so the cases below write straight into the stored rule; each refusal must
    // return before its assignment to leave the rule unchanged.
    TFormatRule &rule = FRules[std::size_t(AIndex.row())];
    const QString text = AValue.toString();
    switch (AIndex.column()) {
    case rcField:
        rule.FieldName = text;
        break;
    case rcOperator: {
        bool found = false;
        for (TFormatOperator op : Operators) {
            if (OperatorText(op) == text) {
                rule.Operator = op;
                found = true;
            }
        }
        if (!found) {
            return false;
        }
        break;
    }
    case rcValue:
        rule.Value = text;
        break;
    case rcBackground:
    case rcForeground: {
        // An empty text clears the colour; anything else must name one.
        const QColor color = text.isEmpty() ? QColor() : QColor::fromString(text);
        // A mistyped name such as "yelow" is refused and the former colour stays.
        if (!text.isEmpty() && !color.isValid()) {
            return false;
        }
        (AIndex.column() == rcBackground ? rule.Background : rule.Foreground) = color;
        break;
    }
    default:
        return false;
    }
    // Naming no roles marks all of them as changed, so a colour's text and its swatch are both
    // refreshed.
    emit dataChanged(AIndex, AIndex);
    return true;
}

TKorrinFormatRulesDialog::TKorrinFormatRulesDialog(TKorrinFormatRules &ARules, const QStringList &AFieldNames,
                                                   QWidget *AParent)
    : QDialog(AParent), FRules(ARules), FFieldNames(AFieldNames), FView(new QTableView(this))
{
    setWindowTitle(QStringLiteral("Conditional formatting"));
    // FRules stays a reference to the caller's object, which must outlive the dialog.
    FWorking.SetRules(ARules.Rules());
    FView->setModel(&FWorking);
    // The view does not take ownership of a delegate, so FView is made its parent to delete it.
    FView->setItemDelegate(new TChoiceDelegate(AFieldNames, FView));
    FView->horizontalHeader()->setStretchLastSection(true);
    auto *add = new QPushButton(QStringLiteral("Add"), this);
    auto *remove = new QPushButton(QStringLiteral("Remove"), this);
    connect(add, &QPushButton::clicked, this, [this] {
        // A new rule starts on the first column, or on an empty name when there are none, with a
        // yellow background so that it shows at once; its condition and value are those a fresh
        // TFormatRule has.
        TFormatRule rule;
        rule.FieldName = FFieldNames.value(0);
        rule.Background = QColor(Qt::yellow);
        FWorking.AddRule(rule);
    });
    connect(remove, &QPushButton::clicked, this, [this] { FWorking.RemoveRule(FView->currentIndex().row()); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FView);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void TKorrinFormatRulesDialog::accept()
{
    // Copied before the dialog closes, so a caller told of acceptance already finds the new rules;
    // they arrive as a single model reset.
    FRules.SetRules(FWorking.Rules());
    QDialog::accept();
}
