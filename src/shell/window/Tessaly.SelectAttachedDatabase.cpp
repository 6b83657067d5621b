// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.SelectAttachedDatabase.h"

#include "ui/Korrin.Localization.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include <QCoreApplication>

namespace {

// Runs the detach dialog from schema list to detached database. DetachDatabase asks
// AttachedAliases for the names, hands them to Select, and detaches the one that comes back.
// Select passes the names to the editor inside a context, whose CreateViewModel puts them into the
// sheet's drop-down, while a choice object on the stack receives the edit. The sheet's view model
// must be registered before the editor is used with it.
QString Tr(const char *AText)
{
    // The program's own texts: the English text is the key into the language files.
    return Localize(QString::fromUtf8(AText));
}

} // namespace

void TSelectAttachedDatabase::SetAlias(const QString &AValue)
{
    // Setting the same alias again sends no notification, so listeners hear of real changes alone.
    if (FAlias != AValue) {
        FAlias = AValue;
        NotifyPropertyChanged(QStringLiteral("Alias"));
    }
}

TSelectAttachedDatabaseViewModel::TSelectAttachedDatabaseViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Select Attached Database"));
    SetShowApplyButton(false);
    auto *alias = Add<TPickListProperty>(QStringLiteral("Alias"), QStringLiteral("Label=") + Tr("Alias"));
    alias->SetEditorType(TPickListProperty::plDropDownList);
    alias->SetOnGetItems(TGetItemsEvent(this, &TSelectAttachedDatabaseViewModel::GetAliasItems));
}

void TSelectAttachedDatabaseViewModel::SetChoices(const QStringList &AValue)
{
    FChoices = AValue;
    // The names go to the property at once as well as to FChoices, which GetAliasItems hands out
    // whenever the property asks. The same list serves as values and as shown texts.
    if (auto *alias = qobject_cast<TPickListProperty *>(GetPropertyByName(QStringLiteral("Alias")))) {
        alias->SetItems(AValue);
        alias->SetDisplayValues(AValue);
    }
}

void TSelectAttachedDatabaseViewModel::GetAliasItems(QObject *, QObject *, QStringList &AItems)
{
    AItems = FChoices;
}

std::unique_ptr<TObjectViewModel> TSelectAttachedDatabaseContext::CreateViewModel(const QMetaObject *AClass)
{
    // Compares the exact meta-object, so even a class derived from TSelectAttachedDatabase gets
    // null.
    if (AClass != &TSelectAttachedDatabase::staticMetaObject) {
        return nullptr;
    }
    auto viewModel = std::make_unique<TSelectAttachedDatabaseViewModel>();
    viewModel->SetChoices(FAliases);
    return viewModel;
}

namespace SelectAttachedDatabase {

QStringList AttachedAliases(TDLSQLiteDatabase &ADatabase)
{
    // Attached by a statement typed in the SQL editor as well: ask the connection afresh.
    ADatabase.RefreshDatabaseList();
    QStringList names;
    ADatabase.GetDatabaseNames(names);
    QStringList aliases;
    for (const QString &name : std::as_const(names)) {
        if (name.compare(QLatin1String("main"), Qt::CaseInsensitive) != 0 &&
            name.compare(QLatin1String("temp"), Qt::CaseInsensitive) != 0) {
            aliases.append(name);
        }
    }
    return aliases;
}

bool Select(const QStringList &AAliases, QString &AAlias)
{
    TSelectAttachedDatabase choice;
    auto context = std::make_shared<TSelectAttachedDatabaseContext>(AAliases);
    // Confirming with nothing chosen counts as a cancel. AAlias is written on success only.
    if (!ObjectEditorClass().EditObject(&choice, context) || choice.Alias().isEmpty()) {
        return false;
    }
    AAlias = choice.Alias();
    return true;
}

bool DetachDatabase(TDLSQLiteDatabase &ADatabase)
{
    QString alias;
    if (!Select(AttachedAliases(ADatabase), alias)) {
        return false;
    }
    ADatabase.Detach(alias);
    ADatabase.RefreshDatabaseList();
    return true;
}

void RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TSelectAttachedDatabaseViewModel>();
}

} // namespace SelectAttachedDatabase
