// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DDLViewModel.h"

#include "schema/Korrin.DbCommon.BaseMetadata.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "system/Korrin.System.Exceptions.h"

// Keeps the CREATE text in step with the database, object and format it is made for, and puts the
// work off while the tab is behind. The setters, the list's notifications and its refreshes lead
// to UpdateDDL, which makes the text at once for a selected tab and otherwise only marks it as
// waiting. Reading DDL or FormatError, or selecting the tab, makes a waiting text through
// MakeWaitingDDL. MakeDDL ends in SetDDL, which notifies only when the text differs.
TTessalyDDLViewModel::TTessalyDDLViewModel(QObject *AParent) : TViewModel(AParent)
{
    SetTitle(QStringLiteral("DDL"));
}

TTessalyDDLViewModel::~TTessalyDDLViewModel()
{
    // Takes this model's callbacks off the list, which may outlive it.
    SetMetadataList(nullptr);
}

void TTessalyDDLViewModel::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    if (FCurrentMetadata == AValue) {
        return;
    }
    FCurrentMetadata = AValue;
    NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
    // Setting the database and the object one after the other makes the text twice on a selected
    // tab; ListChanged takes both first and makes it once.
    UpdateDDL();
}

void TTessalyDDLViewModel::SetCurrentObject(QObject *AValue)
{
    if (FCurrentObject == AValue) {
        return;
    }
    FCurrentObject = AValue;
    NotifyPropertyChanged(QStringLiteral("CurrentObject"));
    UpdateDDL();
}

QString TTessalyDDLViewModel::DDL() const
{
    // A read can therefore raise the DDL notification before it returns.
    MakeWaitingDDL();
    return FDDL;
}

QString TTessalyDDLViewModel::FormatError() const
{
    MakeWaitingDDL();
    return FFormatError;
}

void TTessalyDDLViewModel::SetSelected(bool AValue)
{
    TViewModel::SetSelected(AValue);
    if (AValue) {
        MakeWaitingDDL();
    }
}

void TTessalyDDLViewModel::SetDDL(const QString &AValue)
{
    if (FDDL == AValue) {
        return;
    }
    FDDL = AValue;
    NotifyPropertyChanged(QStringLiteral("DDL"));
}

void TTessalyDDLViewModel::SetShowFormatted(bool AValue)
{
    if (FShowFormatted == AValue) {
        return;
    }
    FShowFormatted = AValue;
    // Runs before the notification, so a listener to ShowFormatted that reads DDL gets the text in
    // the new format.
    UpdateDDL();
    NotifyPropertyChanged(QStringLiteral("ShowFormatted"));
}

void TTessalyDDLViewModel::SetMetadataList(TMetadataList *AValue)
{
    if (FMetadataList == AValue) {
        return;
    }
    if (FMetadataList) {
        FMetadataList->Notifier().RemoveObserver({this, &TTessalyDDLViewModel::ListChanged});
        FMetadataList->AfterRefreshObservers.RemoveObject(this);
    }
    // With a null list the current database, object and text stay as they were.
    FMetadataList = AValue;
    if (FMetadataList) {
        FMetadataList->Notifier().AddObserver({this, &TTessalyDDLViewModel::ListChanged});
        FMetadataList->AfterRefreshObservers.Add({this, &TTessalyDDLViewModel::MetadataAfterRefresh});
        // Either of the two names would do, since ListChanged reads both values from the list.
        ListChanged(nullptr, QStringLiteral("CurrentObject"));
    }
}

void TTessalyDDLViewModel::ListChanged(QObject *, const QString &APropertyName)
{
    if (!FMetadataList ||
        (APropertyName != QLatin1String("CurrentObject") && APropertyName != QLatin1String("CurrentMetadata"))) {
        return;
    }
    // Both taken before the text is made once: a new database never shows with the old one's object.
    QObject *object = FMetadataList->CurrentObject();
    TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
    const bool objectChanged = FCurrentObject != object;
    const bool metadataChanged = FCurrentMetadata != metadata;
    // Both fields are stored before the first notification, so a listener never sees a mixed pair.
    FCurrentObject = object;
    FCurrentMetadata = metadata;
    if (metadataChanged) {
        NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
    }
    if (objectChanged) {
        NotifyPropertyChanged(QStringLiteral("CurrentObject"));
    }
    if (objectChanged || metadataChanged) {
        UpdateDDL();
    }
}

void TTessalyDDLViewModel::MetadataAfterRefresh(QObject *)
{
    // No comparison here: after a refresh the same object can have another text.
    UpdateDDL();
}

void TTessalyDDLViewModel::UpdateDDL()
{
    if (!Selected()) {
        FDDLWaiting = true;
        return;
    }
    MakeDDL();
}

void TTessalyDDLViewModel::MakeWaitingDDL() const
{
    if (FDDLWaiting) {
        // Made on demand, and told like any other change of the text.
        const_cast<TTessalyDDLViewModel *>(this)->MakeDDL();
    }
}

void TTessalyDDLViewModel::MakeDDL()
{
    // Cleared first, so a listener that reads DDL during the notification below does not start the
    // making again.
    FDDLWaiting = false;
    QString text;
    if (FCurrentMetadata) {
        // A column or another part of an object is no named object: the whole schema shows.
        const auto *item = qobject_cast<const TMetadataBaseItem *>(FCurrentObject.data());
        text = item != nullptr ? item->DDL() : FCurrentMetadata->DDL();
    }
    // The old message goes even when formatting is off or the text is empty.
    FFormatError.clear();
    if (FShowFormatted && !text.isEmpty()) {
        // Text that does not parse is shown as it is, so another object's text never stays.
        try {
            text = FormatSQLScript(text);
        } catch (const ECustomException &E) {
            FFormatError = E.Message();
        } catch (const std::exception &E) {
            FFormatError = QString::fromUtf8(E.what());
        }
    }
    SetDDL(text);
}
