// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionOptions.h"

#include "maintenance/ElfExports.h"

#include "ui/Korrin.Localization.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QFileInfo>

namespace {

// Lets a user choose an extension library and its entry point, working on an observable copy of
// the caller's options record. The file name drives the entry point: setting it searches the
// library's exported names, so code that has its own entry point sets it after the file. The view
// model says how each property is shown, the context refuses a confirmation that lacks a file or
// an entry point, and the dialog service joins them and writes the record back only on acceptance.
QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

QString LabelOf(const char *AText)
{
    return PropertySettings::WriteCommaText({QStringLiteral("Label=") + Tr(AText)});
}

} // namespace

void TExtensionOptionsObject::SetFileName(const TFileName &AValue)
{
    // Setting the same name again must not guess again, or it would overwrite an entry point typed
    // by hand.
    if (FFileName == AValue.Value) {
        return;
    }
    FFileName = AValue.Value;
    NotifyPropertyChanged(QStringLiteral("FileName"));
    SetEntryPoint(ExtensionOptions::GuessEntryPoint(FFileName));
}

void TExtensionOptionsObject::SetAuto(bool AValue)
{
    if (FAuto != AValue) {
        FAuto = AValue;
        NotifyPropertyChanged(QStringLiteral("Auto"));
    }
}

void TExtensionOptionsObject::SetEntryPoint(const QString &AValue)
{
    if (FEntryPoint != AValue) {
        FEntryPoint = AValue;
        NotifyPropertyChanged(QStringLiteral("EntryPoint"));
    }
}

void TExtensionOptionsObject::SetLoadWithDatabase(bool AValue)
{
    if (FLoadWithDatabase != AValue) {
        FLoadWithDatabase = AValue;
        NotifyPropertyChanged(QStringLiteral("LoadWithDatabase"));
    }
}

TExtensionOptionsViewModel::TExtensionOptionsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Select extension options"));
    SetShowApplyButton(false);
    auto *file = Add<TFileNameProperty>(QStringLiteral("FileName"), LabelOf("File Name"));
    file->SetOptions(file->Options() | OpenDialogs::ofFileMustExist | OpenDialogs::ofPathMustExist);
    file->SetDefaultExt(QStringLiteral(".so"));
    file->SetFilter(Tr("Shared libraries") + QStringLiteral(" (*.so)|*.so;*.so.*|") + Tr("All files") +
                    QStringLiteral(" (*)|*"));
    // The settings service is optional; without it the file dialog simply gets no starting
    // directory from here.
    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        file->SetInitialDir(settings->GetValues(QStringLiteral("LastExtensionDirectory")));
    }
    Add<TProperty>(QStringLiteral("EntryPoint"), LabelOf("Entry Point"));
    Add<TProperty>(QStringLiteral("Auto"), LabelOf("Auto"));
    Add<TProperty>(QStringLiteral("LoadWithDatabase"), LabelOf("Load whenever this database is opened"));
}

void TExtensionOptionsContext::Validate(QObject *AObject, QStringList &AErrors)
{
    TObjectEditorContext::Validate(AObject, AErrors);
    const auto *options = qobject_cast<TExtensionOptionsObject *>(AObject);
    if (!options) {
        return;
    }
    // One message at a time: a missing entry point is reported only once there is a file, because
    // choosing the file may fill it in.
    if (options->FileName().Value.isEmpty()) {
        AErrors.append(Tr("File name is required"));
    } else if (options->EntryPoint().isEmpty()) {
        AErrors.append(Tr("Entry point is required"));
    }
}

bool TExtensionOptionsDialogService::EditExtensionOptions(TExtensionOptions &AOptions)
{
    TExtensionOptionsObject options;
    options.SetFileName({AOptions.FileName});
    // Has to follow SetFileName, which overwrites the entry point. An empty preset leaves the
    // guess in place.
    if (!AOptions.EntryPoint.isEmpty()) {
        options.SetEntryPoint(AOptions.EntryPoint);
    }
    options.SetAuto(AOptions.Auto);
    options.SetLoadWithDatabase(AOptions.LoadWithDatabase);
    // A preset choice is confirmed as it stands.
    auto context = std::make_shared<TExtensionOptionsContext>();
    context->SetAcceptSameValue(true);
    // The caller's record is still untouched here, so a cancelled edit changes nothing in it.
    if (!ObjectEditorClass().EditObject(&options, context)) {
        return false;
    }
    AOptions.FileName = options.FileName().Value;
    AOptions.EntryPoint = options.EntryPoint();
    AOptions.Auto = options.Auto();
    AOptions.LoadWithDatabase = options.LoadWithDatabase();
    return true;
}

namespace ExtensionOptions {

QString DerivedName(const QString &AFileName)
{
    QString base = QFileInfo(AFileName).fileName();
    // Cuts at the first dot, not the last, so "libcsv.so.1" becomes "libcsv"; a name without a dot
    // is kept whole.
    base.truncate(base.indexOf(QLatin1Char('.')) < 0 ? base.size() : base.indexOf(QLatin1Char('.')));
    // The library drops "lib" in any letter case before it builds the name.
    if (base.startsWith(QLatin1String("lib"), Qt::CaseInsensitive)) {
        base.remove(0, 3);
    }
    QString name;
    // Only the letters a to z survive, in lower case: "libmod_spatialite.so" yields
    // "modspatialite", and "fts5.so" yields "fts".
    for (const QChar c : base) {
        const QChar lower = c.toLower();
        if (lower >= QLatin1Char('a') && lower <= QLatin1Char('z')) {
            name.append(lower);
        }
    }
    return name;
}

QString GuessEntryPoint(const QString &AFileName)
{
    if (AFileName.isEmpty() || !QFileInfo(AFileName).isFile()) {
        return {};
    }
    const auto exported = ElfExports::ExportedFunctions(AFileName);
    if (!exported) {
        return {};
    }
    // The first match wins, so a library exporting several of these gets the earliest in the list.
    for (const char *known : {"sqlite3_extension_init", "sqlite3_icu_init", "sqlite3_modspatialite_init"}) {
        if (exported->contains(known)) {
            return QString::fromLatin1(known);
        }
    }
    const QString derived = QStringLiteral("sqlite3_") + DerivedName(AFileName) + QStringLiteral("_init");
    // The derived name is offered only if the file really exports it: "libcsv.so" gives
    // "sqlite3_csv_init" or nothing. DerivedName keeps plain ASCII letters, so toLatin1 loses no
    // character.
    return exported->contains(derived.toLatin1()) ? derived : QString();
}

void RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TExtensionOptionsViewModel>();
}

} // namespace ExtensionOptions
