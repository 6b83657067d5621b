// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.SQLite3.Extension.ViewModels.h"

#include "ui/Korrin.Localization.h"

namespace {

// Adds one column for each pair of property name and caption, in the order given. The caption goes
// through Localize here, while the view model is being constructed, so it is in the language in
// force at that moment.
void AddColumns(TObjectViewModel &AModel, std::initializer_list<std::pair<const char *, const char *>> AColumns)
{
    for (const auto &[property, title] : AColumns) {
        AModel.Add<TProperty>(
            QString::fromLatin1(property),
            PropertySettings::WriteCommaText({QStringLiteral("ColumnTitle=") + Localize(QString::fromUtf8(title))}));
    }
}

} // namespace

TSQLiteExtensionInfoViewModel::TSQLiteExtensionInfoViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    // The first string of a pair repeats a Q_PROPERTY name of the item class. It is plain text to
    // the compiler, so renaming the property means changing it here too; the second string is the
    // caption to be localized.
    AddColumns(*this, {{"FileName", "File Name"},
                       {"EntryPoint", "Entry Point"},
                       {"Auto", "Auto"},
                       {"Loaded", "Loaded"},
                       {"LoadWithDatabase", "With database"}});
}

TSQLiteFunctionViewModel::TSQLiteFunctionViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    AddColumns(
        *this,
        {{"Name", "Name"}, {"InstallFunction", "Installer Function"}, {"Encoding", "Encoding"}, {"Args", "Args"}});
}

TSQLiteCollationViewModel::TSQLiteCollationViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    AddColumns(*this, {{"Name", "Name"}, {"InstallFunction", "Installer Function"}, {"Encoding", "Encoding"}});
}

namespace ExtensionViewModels {

void RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TSQLiteExtensionInfoViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TSQLiteFunctionViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TSQLiteCollationViewModel>();
}

} // namespace ExtensionViewModels
