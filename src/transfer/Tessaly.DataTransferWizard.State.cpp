// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's choices kept between uses, as Name=Value lines.
#include "transfer/Tessaly.DataTransferWizard.h"

#include "transfer/OdbcApi.h"

#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include <QRegularExpression>

#include <optional>

namespace {

// SaveWizardState writes this number as the first line, and LoadWizardState uses it to decide
// which clean-up an older state needs. Raising it has no effect on loading until a rule there
// tests for the new number.
constexpr int StateVersion = 2;
const QString VersionName = QStringLiteral("StateVersion");

QString NameOf(const QString &ALine)
{
    const qsizetype at = ALine.indexOf(u'=');
    return at < 0 ? ALine : ALine.left(at);
}

// Only the first '=' divides the line, so "SourceADOConnectionEdit=DSN=Sales" gives "DSN=Sales". A
// line without '=' gives an empty value, which ReadBool turns into nothing.
QString ValueOf(const QString &ALine)
{
    const qsizetype at = ALine.indexOf(u'=');
    return at < 0 ? QString() : ALine.mid(at + 1);
}

// A Boolean text as the settings write and read it: numbers (non-zero is
// true) and "True"/"False" in any case; nothing for anything else.
std::optional<bool> ReadBool(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool number = false;
    // Success is reported through number: "-1" gives true, "0" gives false, and an empty text or
    // "yes" falls through to nothing.
    const qlonglong value = text.toLongLong(&number);
    if (number) {
        return value != 0;
    }
    return std::nullopt;
}

// Entry names that carry a secret in a connection string.
bool IsSecretName(const QString &AName)
{
    // Matches anywhere in the name, so "SSLKey" and "AccessToken" count as well as "Pwd". An entry
    // whose name merely contains one of the words is dropped too.
    static const QRegularExpression secret(QStringLiteral("pwd|password|passphrase|key|secret|token"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(AName).hasMatch();
}

} // namespace

QString TDataTransferWizardForm::WithoutSecrets(const QString &AConnectionString)
{
    // Split as the driver manager splits it: a secret it would read must not survive.
    QStringList kept;
    for (const Odbc::ConnectionString::TEntry &entry : Odbc::ConnectionString::Entries(AConnectionString)) {
        if (!IsSecretName(entry.Key)) {
            kept.append(entry.Text);
        }
    }
    return kept.join(u';');
}

// Object names are the keys of the stored format, so renaming a control loses its saved value.
// Empty edits and combos leave no line, and on load they keep what they have.
void TDataTransferWizardForm::SaveWizardState(QStringList &AList) const
{
    AList.clear();
    AList.append(VersionName + u'=' + QString::number(StateVersion));
    for (QWidget *control : FStateControls) {
        const QString name = control->objectName();
        if (auto *toggle = qobject_cast<TKorrinToggleSwitch *>(control)) {
            // Both states are written, so a switch turned off stays off at the next load even if
            // it starts on.
            AList.append(name + (toggle->isChecked() ? QStringLiteral("=-1") : QStringLiteral("=0")));
        } else if (auto *radio = qobject_cast<TKorrinRadioButton *>(control)) {
            // The ticked radio alone is written; ticking it on load unticks the others on its
            // page.
            if (radio->isChecked()) {
                AList.append(name + QStringLiteral("=1"));
            }
        } else if (auto *edit = qobject_cast<TKorrinEdit *>(control)) {
            const QString text =
                name == QLatin1String("SourceADOConnectionEdit") ? WithoutSecrets(edit->text()) : edit->text();
            if (!text.isEmpty()) {
                AList.append(name + u'=' + text);
            }
        } else if (auto *combo = qobject_cast<TKorrinComboBox *>(control)) {
            if (!combo->currentText().isEmpty()) {
                AList.append(name + u'=' + combo->currentText());
            }
        }
    }
}

// Needs FStateControls to be filled, so BuildPages has to run first. Lines are applied in list
// order and names that match no control are skipped, the version line among them. The list itself
// is changed when an old state loses its prefix line.
void TDataTransferWizardForm::LoadWizardState(QStringList &AList)
{
    // A missing or unreadable version counts as 1, so the clean-up below applies.
    int version = 1;
    for (const QString &line : std::as_const(AList)) {
        if (NameOf(line).compare(VersionName, Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int value = ValueOf(line).trimmed().toInt(&ok);
            version = ok ? value : 1;
            break;
        }
    }
    if (version < 2) {
        // Before version 2 the index-name prefix was saved off by mistake; it starts on.
        AList.erase(std::remove_if(AList.begin(), AList.end(),
                                   [](const QString &ALine) {
                                       return NameOf(ALine).compare(QLatin1String("OptionsPrefixIndexNameCheckBox"),
                                                                    Qt::CaseInsensitive) == 0;
                                   }),
                    AList.end());
    }
    for (const QString &line : std::as_const(AList)) {
        const QString name = NameOf(line);
        const QString value = ValueOf(line);
        QWidget *control = nullptr;
        for (QWidget *candidate : FStateControls) {
            if (candidate->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                control = candidate;
                break;
            }
        }
        if (!control) {
            continue;
        }
        if (auto *toggle = qobject_cast<TKorrinToggleSwitch *>(control)) {
            if (const std::optional<bool> on = ReadBool(value)) {
                toggle->SetChecked(*on);
            }
        } else if (auto *radio = qobject_cast<TKorrinRadioButton *>(control)) {
            const std::optional<bool> on = ReadBool(value);
            // The user can't pick a disabled radio, so a saved state doesn't pick it either.
            if (!radio->isEnabled()) {
                continue;
            }
            // An unreadable value counts as on, because a radio's line is written only while it is
            // ticked.
            if (on.value_or(true)) {
                radio->setChecked(true);
            } else if (radio->isChecked()) {
                // An exclusive radio cannot simply be unticked.
                radio->setAutoExclusive(false);
                // This can leave the group with no radio ticked until a later line ticks one.
                radio->setChecked(false);
                radio->setAutoExclusive(true);
            }
        } else if (auto *edit = qobject_cast<TKorrinEdit *>(control)) {
            edit->setText(value);
        } else if (auto *combo = qobject_cast<TKorrinComboBox *>(control)) {
            // The whole text has to match an item, case included; otherwise findText gives -1 and
            // nothing is selected.
            combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        }
    }
}
