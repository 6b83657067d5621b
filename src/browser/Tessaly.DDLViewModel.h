// SPDX-License-Identifier: GPL-3.0-or-later
// The DDL tab's model: the CREATE text of the object selected in the schema
// tree, or of the whole database when no named object is selected, raw or
// reformatted. It follows the list of open databases and its refreshes; the
// text is made while the tab is in front, else when the tab comes in front or
// a caller reads it (the whole schema of a large database is a long text).
// Made by the object tab factory; owned by the main view model's tab list.
#pragma once

#include "shell/window/Tessaly.MainServices.h"
#include "ui/actions/Korrin.UI.ViewModel.h"

#include <QPointer>

class TDLSQLiteMetadata;
class TMetadataList;

// Main thread.
class TTessalyDDLViewModel : public TViewModel, public IDDLTabViewModel {
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QString DDL READ DDL WRITE SetDDL)
    Q_PROPERTY(bool ShowFormatted READ ShowFormatted WRITE SetShowFormatted)
public:
    Q_INVOKABLE explicit TTessalyDDLViewModel(QObject *AParent = nullptr);
    ~TTessalyDDLViewModel() override;

    TDLSQLiteMetadata *CurrentMetadata() const { return FCurrentMetadata.data(); }
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    QObject *CurrentObject() const { return FCurrentObject.data(); }
    void SetCurrentObject(QObject *AValue);
    QString DDL() const;
    void SetDDL(const QString &AValue);
    bool ShowFormatted() const { return FShowFormatted; }
    void SetShowFormatted(bool AValue);
    // The parser's message when the shown text is raw because formatting failed; else empty.
    QString FormatError() const;
    // The text waits for the tab to come in front.
    void SetSelected(bool AValue) override;

    // The current database and object follow the list's; a refresh recomputes the text.
    void SetMetadataList(TMetadataList *AValue);
    Q_INVOKABLE void MetadataAfterRefresh(QObject *ASender);

private:
    void ListChanged(QObject *ASender, const QString &APropertyName);
    void UpdateDDL();
    void MakeDDL();
    // The text asked for by a reader while the tab is behind.
    void MakeWaitingDDL() const;

    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QPointer<QObject> FCurrentObject;
    QString FDDL;
    QString FFormatError;
    bool FShowFormatted = false;
    // The current database, object or format changed while the tab was behind.
    bool FDDLWaiting = false;
    QPointer<TMetadataList> FMetadataList;
};
