// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridFilter.h"

#include "sql/Korrin.SQLite3.Keywords.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Exceptions.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

namespace {

// Turns what is typed over the grid's columns into filter expression text and runs the two widgets
// around it. ConditionText takes a leading operator off the typed value, then picks a null test, a
// number, a comparison with text or a LIKE pattern, and JoinConditions combines the results. The
// filter row does not build conditions itself: its cells only lead to Changed, at once or through
// one timer they share, and its owner reads them with Text. The filter box likewise only shows
// text and passes its switch and clear button on as signals.
constexpr int ApplyDelayMs = 400;

// A number as the filter language reads it back exactly: digits, an optional
// fraction, an upper-case exponent, a negative value in parentheses.
bool NumberLiteral(const QString &AText, QString &ALiteral)
{
    // At least one digit is required, so "5.", ".5" and "1e3" pass, while an empty text, "." and
    // "1,5" fail and ALiteral stays untouched.
    static const QRegularExpression Number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!Number.match(AText).hasMatch()) {
        return false;
    }
    QString text = AText;
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+')) {
        text.remove(0, 1);
    }
    // The sign is already off here, so "-.5e3" goes from ".5e3" to "0.5e3" and ends as "(-0.5E3)";
    // "+7" ends as "7".
    if (text.startsWith(u'.')) {
        text.prepend(u'0');
    }
    text.replace(u'e', u'E');
    ALiteral = negative ? QStringLiteral("(-") + text + QLatin1Char(')') : text;
    return true;
}

} // namespace

namespace GridFilter {

QString FieldNameText(const QString &AFieldName)
{
    if (!IsSQLiteKeyword(AFieldName) && IsPlainIdentifier(AFieldName)) {
        return AFieldName;
    }
    // The forms both the filter language and SQL read, whatever quotes the settings
    // prefer: brackets hold anything but "]", double quotes anything, doubled.
    if (!AFieldName.contains(u']')) {
        return QLatin1Char('[') + AFieldName + QLatin1Char(']');
    }
    // Reached only for a name that holds "]": a]"b comes out as "a]""b".
    QString escaped = AFieldName;
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString TextLiteral(const QString &AValue)
{
    // ConditionText does not catch this, so its callers must. It trims the typed value first, so
    // from there only a break inside the value gets this far.
    if (AValue.contains(u'\r') || AValue.contains(u'\n')) {
        throw ECustomException(QStringLiteral("A filter value cannot contain a line break"));
    }
    QString text = AValue;
    text.replace(QStringLiteral("'"), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString ConditionText(const QString &AFieldName, TFieldType AType, const QString &ATyped)
{
    QString value = ATyped.trimmed();
    if (value.isEmpty()) {
        return {};
    }
    // The first match wins, so the two-character operators must stand before their one-character
    // beginnings: with "<" first, "<=5" would read as "<" and the value "=5".
    static const char *const Operators[] = {"<>", ">=", "<=", "=", ">", "<"};
    QString op;
    for (const char *candidate : Operators) {
        if (value.startsWith(QLatin1String(candidate))) {
            op = QLatin1String(candidate);
            value = value.mid(op.size()).trimmed();
            break;
        }
    }
    const QString name = FieldNameText(AFieldName);
    // Only equality has a null form; ">null" goes on and compares with the text 'null'.
    if (value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 && (op.isEmpty() || op == u"=" || op == u"<>")) {
        return name + (op == u"<>" ? QStringLiteral(" IS NOT NULL") : QStringLiteral(" IS NULL"));
    }
    QString number;
    // In a numeric column "<=-5" gives the name followed by "<= (-5)"; a value that is no number
    // falls through to the text forms below.
    if (FieldTypes::IsNumericFieldType(AType) && NumberLiteral(value, number)) {
        return name + QLatin1Char(' ') + (op.isEmpty() ? QStringLiteral("=") : op) + QLatin1Char(' ') + number;
    }
    // Wildcards mean nothing after an operator: "=50%" looks for exactly that text. An operator
    // typed alone leaves an empty value, so "=" compares with ''.
    if (!op.isEmpty()) {
        return name + QLatin1Char(' ') + op + QLatin1Char(' ') + TextLiteral(value);
    }
    // A typed pattern is used as it stands, so "%son" finds endings, while plain "Jo" in a text
    // column reaches the last line and becomes LIKE 'Jo%'.
    if (value.contains(u'%') || value.contains(u'_')) {
        return name + QStringLiteral(" LIKE ") + TextLiteral(value);
    }
    if (FieldTypes::IsNumericFieldType(AType)) {
        return name + QStringLiteral(" = ") + TextLiteral(value);
    }
    return name + QStringLiteral(" LIKE ") + TextLiteral(value + QLatin1Char('%'));
}

// Empty conditions are skipped, so "a = 1", "" and "b = 2" give "(a = 1) AND (b = 2)", and no
// conditions at all give an empty text.
QString JoinConditions(const std::vector<QString> &AConditions)
{
    QStringList parts;
    for (const QString &condition : AConditions) {
        if (!condition.isEmpty()) {
            parts.append(QLatin1Char('(') + condition + QLatin1Char(')'));
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

} // namespace GridFilter

TKorrinFilterRow::TKorrinFilterRow(QWidget *AParent) : QWidget(AParent), FDelay(new QTimer(this))
{
    FDelay->setSingleShot(true);
    FDelay->setInterval(ApplyDelayMs);
    connect(FDelay, &QTimer::timeout, this, &TKorrinFilterRow::Changed);
    // Never shown: it only tells the height a line edit wants, as the row has no cells yet to ask.
    QLineEdit probe;
    setFixedHeight(probe.sizeHint().height());
}

void TKorrinFilterRow::SetColumns(const QStringList &ANames, const std::vector<bool> &AEnabled,
                                  const std::vector<bool> &ADelayed)
{
    // With the same columns the cells stay as they are, keeping their text, cursor and focus.
    // AEnabled is indexed unchecked and needs an entry for each name.
    if (ANames == FNames && int(FEdits.size()) == ANames.size()) {
        bool same = true;
        for (std::size_t i = 0; i < FEdits.size() && same; ++i) {
            same = FEdits[i]->isEnabled() == AEnabled[i];
        }
        if (same) {
            Relayout();
            return;
        }
    }
    // Saved by name before FNames is replaced. Where names repeat, the text of the last such
    // column wins and goes to each of them.
    QHash<QString, QString> typed;
    for (int i = 0; i < int(FEdits.size()) && i < FNames.size(); ++i) {
        typed.insert(FNames[i], FEdits[std::size_t(i)]->text());
    }
    FNames = ANames;
    // Cells are used again, not made anew: every table a tab opens changes the
    // columns, and a line edit takes longer to make than the table to open.
    for (auto it = FEdits.rbegin(); it != FEdits.rend(); ++it) {
        QLineEdit *edit = *it;
        edit->hide();
        // A cell may next serve a column that applies in the other way, so its old connections
        // must go or it would report by both. The Enter handler has this row as its context and
        // goes with the first call.
        disconnect(edit, nullptr, this, nullptr);
        disconnect(edit, nullptr, FDelay, nullptr);
        // Walking backwards and pushing to the front leaves the spares in column order, so the
        // first column gets its former cell back.
        FSpare.push_front(edit);
    }
    FEdits.clear();
    for (std::size_t i = 0; i < AEnabled.size(); ++i) {
        QLineEdit *edit = nullptr;
        if (FSpare.empty()) {
            edit = new QLineEdit(this);
            edit->setPlaceholderText(QStringLiteral("filter"));
        } else {
            edit = FSpare.front();
            FSpare.pop_front();
        }
        edit->setEnabled(AEnabled[i]);
        // Setting text from code does not emit textEdited, so restoring it starts no delay.
        edit->setText(typed.value(ANames.value(int(i))));
        // A column beyond the end of ADelayed counts as delayed.
        if (i < ADelayed.size() && !ADelayed[i]) {
            connect(edit, &QLineEdit::editingFinished, this, &TKorrinFilterRow::Changed);
        } else {
            // Starting a running timer restarts it, so the delay counts from the last keystroke.
            connect(edit, &QLineEdit::textEdited, FDelay, qOverload<>(&QTimer::start));
            connect(edit, &QLineEdit::returnPressed, this, [this] {
                // Without this the pending delay would emit Changed a second time.
                FDelay->stop();
                emit Changed();
            });
        }
        edit->show();
        FEdits.push_back(edit);
    }
    Relayout();
}

// The header is neither owned nor connected to: the caller must call Relayout whenever its
// sections move, resize, scroll or hide.
void TKorrinFilterRow::Follow(QHeaderView *AHeader, int ALeft)
{
    FHeader = AHeader;
    FLeft = ALeft;
    Relayout();
}

void TKorrinFilterRow::Relayout()
{
    if (!FHeader) {
        return;
    }
    for (int i = 0; i < int(FEdits.size()); ++i) {
        QLineEdit *edit = FEdits[std::size_t(i)];
        if (i >= FHeader->count() || FHeader->isSectionHidden(i)) {
            edit->hide();
            continue;
        }
        // The position already allows for scrolling and can be negative: with FLeft 30 and a
        // section at -50 the cell starts at -20 and the row clips it.
        edit->setGeometry(FLeft + FHeader->sectionViewportPosition(i), 0, FHeader->sectionSize(i), height());
        edit->show();
    }
}

QString TKorrinFilterRow::Text(int AColumn) const
{
    return AColumn >= 0 && AColumn < int(FEdits.size()) ? FEdits[std::size_t(AColumn)]->text() : QString();
}

// Does not emit Changed, so the caller applies the new text itself.
void TKorrinFilterRow::SetText(int AColumn, const QString &AText)
{
    if (AColumn >= 0 && AColumn < int(FEdits.size())) {
        FEdits[std::size_t(AColumn)]->setText(AText);
    }
}

void TKorrinFilterRow::Clear()
{
    // Stopped first, or an edit made just before would still emit Changed after the clearing.
    FDelay->stop();
    for (QLineEdit *edit : FEdits) {
        edit->clear();
    }
}

// The keyboard focus sits in a cell, not in the row, so QWidget's own hasFocus would not tell.
bool TKorrinFilterRow::HasFocus() const
{
    for (QLineEdit *edit : FEdits) {
        if (edit->hasFocus()) {
            return true;
        }
    }
    return false;
}

TKorrinFilterBox::TKorrinFilterBox(QWidget *AParent)
    : QWidget(AParent), FActive(new QCheckBox(this)), FText(new QLabel(this)), FClear(new QToolButton(this))
{
    FActive->setChecked(true);
    FActive->setToolTip(QStringLiteral("Filter on or off"));
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FClear->setText(QStringLiteral("\u00D7"));
    FClear->setToolTip(QStringLiteral("Clear the filter"));
    FClear->setAutoRaise(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->addWidget(FClear);
    layout->addWidget(FActive);
    layout->addWidget(FText, 1);
    connect(FActive, &QCheckBox::toggled, this, &TKorrinFilterBox::ActiveToggled);
    connect(FClear, &QToolButton::clicked, this, &TKorrinFilterBox::ClearClicked);
}

void TKorrinFilterBox::SetFilterText(const QString &AText)
{
    // Takes off the red an earlier SetError left.
    FText->setStyleSheet(QString());
    FText->setText(AText);
}

void TKorrinFilterBox::SetError(const QString &AText)
{
    FText->setStyleSheet(QStringLiteral("color: red"));
    FText->setText(AText);
}

bool TKorrinFilterBox::FilterActive() const
{
    return FActive->isChecked();
}

void TKorrinFilterBox::SetFilterActive(bool AValue)
{
    // A real change of state emits ActiveToggled just as a click does; setting the present state
    // emits nothing.
    FActive->setChecked(AValue);
}

QString TKorrinFilterBox::ShownText() const
{
    return FText->text();
}
