// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.GridExportOptions.h"

#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include "system/Korrin.KeyValueSettings.Intf.h"

#include <QCoreApplication>

// Moves export choices between option objects and the key-value settings as short texts, and adds
// the file name and source rows to a property sheet. Load reads a text, maps it to a Boolean or
// enum value with a fallback, and hands it to the setter, which announces it only when it differs
// from the current value. Save writes a text that Load maps back to the same value. The file name
// and source take no part in Load or Save.
void TExportOptions::SetFileName(const TFileName &AValue)
{
    Change(FFileName, AValue, "FileName");
}

void TExportOptions::SetSource(const QString &AValue)
{
    Change(FSource, AValue, "Source");
}

void TSpreadsheetExportOptions::Load(const IKeyValueSettings &ASettings)
{
    // The key comes from the virtual IncludeBlobsKey, so Excel and ODS keep separate choices
    // through this one routine. Text that is no Boolean gives false, the field's initial value.
    SetIncludeBlobs(GridExportOptions::TextToBool(ASettings.GetValues(IncludeBlobsKey()), false));
}

void TSpreadsheetExportOptions::Save(IKeyValueSettings &ASettings) const
{
    ASettings.SetValues(IncludeBlobsKey(), GridExportOptions::BoolToText(IncludeBlobs()));
}

void TXmlExportOptions::Load(const IKeyValueSettings &ASettings)
{
    // Exact text: anything else, even another letter case, is the default.
    SetContent(ASettings.GetValues(QStringLiteral("XMLExportContent")) == QLatin1String("formatted") ? xecFormatted
                                                                                                     : xecData);
}

void TXmlExportOptions::Save(IKeyValueSettings &ASettings) const
{
    ASettings.SetValues(QStringLiteral("XMLExportContent"),
                        Content() == xecFormatted ? QStringLiteral("formatted") : QStringLiteral("data"));
}

void THtmlExportOptions::Load(const IKeyValueSettings &ASettings)
{
    // Any text but exactly "data" gives hecStyled, so the fallback here is the styled form, while
    // the XML export falls back to plain data.
    SetContent(ASettings.GetValues(QStringLiteral("HTMLExportContent")) == QLatin1String("data") ? hecData : hecStyled);
}

void THtmlExportOptions::Save(IKeyValueSettings &ASettings) const
{
    ASettings.SetValues(QStringLiteral("HTMLExportContent"),
                        Content() == hecData ? QStringLiteral("data") : QStringLiteral("styled"));
}

QString GridExportOptions::BoolToText(bool AValue)
{
    return AValue ? QStringLiteral("-1") : QStringLiteral("0");
}

bool GridExportOptions::TextToBool(const QString &AText, bool ADefault)
{
    const QString text = AText.trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    // Empty text, stray characters and numbers beyond 64 bits leave isNumber false and give the
    // default. So "-1" and "5" are true, "0" is false, and "yes" is ADefault.
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    return isNumber ? number != 0 : ADefault;
}

void GridExportOptions::AddFileNameProperty(TObjectViewModel &AViewModel, const QString &ATitle,
                                            const QString &ADefaultExt, const QString &AFilter,
                                            const QString &AInitialDir)
{
    auto *description = AViewModel.Add<TFileNameProperty>(
        QStringLiteral("FileName"),
        PropertySettings::WriteCommaText(
            {QStringLiteral("Label=") + QCoreApplication::translate("ExportOptions", "File Name")}));
    description->SetTitle(ATitle);
    description->SetDefaultExt(ADefaultExt);
    description->SetFilter(AFilter);
    description->SetInitialDir(AInitialDir);
    description->SetIsSaveDialog(true);
    // Adds the overwrite prompt to the options the row already has; a plain assignment would drop
    // those.
    description->SetOptions(description->Options() | OpenDialogs::ofOverwritePrompt);
}

void GridExportOptions::AddSourceProperty(TObjectViewModel &AViewModel)
{
    AViewModel.Add<TStringProperty>(
        QStringLiteral("Source"),
        PropertySettings::WriteCommaText(
            {QStringLiteral("Label=") + QCoreApplication::translate("ExportOptions", "Source"),
             QStringLiteral("ReadOnly=True")}));
}
