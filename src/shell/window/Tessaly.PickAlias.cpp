// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.PickAlias.h"

#include "ui/Korrin.Localization.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *AText)
{
    // The program's own texts: the English text is the key into the language files.
    return Localize(QString::fromUtf8(AText));
}

} // namespace

void TPickAlias::SetAlias(const QString &AValue)
{
    // An equal value raises no notification. The comparison is case-sensitive, so going from
    // "main" to "Main" does count as a change.
    if (FAlias != AValue) {
        FAlias = AValue;
        NotifyPropertyChanged(QStringLiteral("Alias"));
    }
}

TPickAliasViewModel::TPickAliasViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Select Alias"));
    SetShowApplyButton(false);
    // Only the caption after "Label=" is localized. The name "Alias" stays fixed and has to match
    // the one SetAlias notifies with.
    Add<TProperty>(QStringLiteral("Alias"), QStringLiteral("Label=") + Tr("Alias"));
}

std::unique_ptr<TObjectViewModel> TPickAliasContext::CreateViewModel(const QMetaObject *AClass)
{
    // This matches the exact class, so a subclass of TPickAlias gets no view model, though the
    // casts in SetDefault and Validate would accept it.
    if (AClass != &TPickAlias::staticMetaObject) {
        return nullptr;
    }
    return std::make_unique<TPickAliasViewModel>();
}

void TPickAliasContext::SetDefault(QObject *AObject)
{
    if (auto *pick = qobject_cast<TPickAlias *>(AObject)) {
        pick->SetAlias(FDefaultAlias);
    }
}

void TPickAliasContext::Validate(QObject *AObject, QStringList &AErrors)
{
    // Cleared before the type check, so messages from an earlier pass never linger.
    AErrors.clear();
    const auto *pick = qobject_cast<TPickAlias *>(AObject);
    if (pick == nullptr) {
        return;
    }
    const QString alias = pick->Alias();
    // Case is ignored on both sides, and the default alias may be kept although it is in use. With
    // "main" and "Sales" taken and "main" as default, "MAIN" passes and "sales" is refused.
    if (FAliases.contains(alias, Qt::CaseInsensitive) && alias.compare(FDefaultAlias, Qt::CaseInsensitive) != 0) {
        AErrors.append(Tr("Alias already exists"));
    } else if (alias.trimmed().isEmpty()) {
        AErrors.append(Tr("Alias is blank"));
    }
}

namespace PickAlias {

// The edit runs on a local object, so AResult changes only when EditObject succeeds; on false it
// keeps the caller's value.
bool Pick(const QStringList &AAliasesInUse, const QString &ACurrentAlias, QString &AResult)
{
    TPickAlias pick;
    pick.SetAlias(ACurrentAlias);
    auto context = std::make_shared<TPickAliasContext>(AAliasesInUse, ACurrentAlias);
    context->SetAcceptSameValue(true);
    if (!ObjectEditorClass().EditObject(&pick, context)) {
        return false;
    }
    AResult = pick.Alias();
    return true;
}

void RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TPickAliasViewModel>();
}

} // namespace PickAlias
