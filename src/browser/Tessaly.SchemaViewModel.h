// SPDX-License-Identifier: GPL-3.0-or-later
// The Schema tab: a plain-text report of one open database (its file facts,
// then every table, view and virtual table with their columns, indexes,
// triggers and constraints), read from the schema model and three pragmas,
// and the tab's model that rebuilds it for the current database while the tab
// is in front, else when it comes in front or a caller reads it (a large
// schema's report reads every table's details). Made by the object tab
// factory; owned by the main view model's tab list.
#pragma once

#include "ui/actions/Korrin.UI.ViewModel.h"

#include <QPointer>

class TDLSQLiteMetadata;
class TMetadataList;

namespace SchemaReports {

// The report's lines joined with CR LF; empty without a model or a connection.
// Names are quoted as stored (the configured quote pair, escaped as needed).
QString SchemaReport(TDLSQLiteMetadata *AMetadata);

} // namespace SchemaReports

// Main thread.
class TTessalySchemaViewModel : public TViewModel {
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString Schema READ Schema WRITE SetSchema)
public:
    Q_INVOKABLE explicit TTessalySchemaViewModel(QObject *AParent = nullptr);
    ~TTessalySchemaViewModel() override;

    TDLSQLiteMetadata *CurrentMetadata() const { return FCurrentMetadata.data(); }
    // A change rebuilds the report on the loop's next turn, once for quick changes.
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    QString Schema() const;
    void SetSchema(const QString &AValue);
    // The report's failure when the last rebuild failed; else empty.
    QString ReportError() const;
    // The report waits for the tab to come in front.
    void SetSelected(bool AValue) override;

    void SetMetadataList(TMetadataList *AValue);
    // Rebuilds at once (in front).
    Q_INVOKABLE void MetadataAfterRefresh(QObject *ASender);

private:
    void ListChanged(QObject *ASender, const QString &APropertyName);
    void Rebuild();
    // The report asked for by a reader while the tab is behind.
    void RebuildWaiting() const;

    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    // The database the shown report is of.
    QPointer<TDLSQLiteMetadata> FReportedMetadata;
    QString FSchema;
    QString FReportError;
    bool FRebuildQueued = false;
    // The database changed or was refreshed while the tab was behind.
    bool FRebuildWaiting = false;
    QPointer<TMetadataList> FMetadataList;
};
