// SPDX-License-Identifier: GPL-3.0-or-later
// The model of one query builder tab: the database it works on, the diagram's
// layout text (kept per database alias in the layout cache while the program
// runs), whether that layout is saved in a file, and the SQL the builder last
// produced. Its view and factory bind to the published names.
#pragma once

#include "shell/window/Tessaly.MainServices.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include <QPointer>
#include <QString>

#include <functional>

// Owned by the main view model's list of tabs; main thread.
class TTessalyQueryBuilderViewModel : public TViewModel, public IQueryBuilderTabViewModel {
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)
    Q_PROPERTY(TKorrinNotifyEvent OnMetadataChange READ OnMetadataChange WRITE SetOnMetadataChange)
public:
    Q_INVOKABLE explicit TTessalyQueryBuilderViewModel(QObject *AParent = nullptr);

    TDLSQLiteMetadata *CurrentMetadata() const { return FCurrentMetadata.data(); }
    // Takes the layout the cache keeps for the database's alias (empty for none).
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    QString SQL() const override { return FSQL; }
    // Through the loader its view sets; refused while the tab has no view.
    bool LoadSQL(const QString &ASQL, QString &AError) override;
    using TSQLLoader = std::function<bool(const QString &ASQL, QString &AError)>;
    void SetSQLLoader(TSQLLoader ALoader) { FSQLLoader = std::move(ALoader); }
    // Notifies under "GeneratedSQL".
    void SetSQL(const QString &AValue);
    QString Layout() const { return FLayout; }
    // Kept in the layout cache for the current database; marks the layout unsaved.
    void SetLayout(const QString &AValue);
    bool Saved() const { return FSaved; }
    void SetSaved(bool AValue);
    TKorrinNotifyEvent OnMetadataChange() const { return FOnMetadataChange; }
    void SetOnMetadataChange(const TKorrinNotifyEvent &AValue) { FOnMetadataChange = AValue; }

    // An empty name asks through the open dialog; a cancelled dialog changes nothing.
    Q_INVOKABLE void Load(const QString &AFileName);
    // An empty name asks through the save dialog; cancelled, the current Saved is
    // returned and nothing written. Writes UTF-8 with its byte-order mark.
    Q_INVOKABLE bool Save(const QString &AFileName);

private:
    bool BrowseLayoutFile(QString &AFileName, bool ASave);

    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QString FSQL;
    QString FLayout;
    bool FSaved = false;
    QString FFileName;
    TKorrinNotifyEvent FOnMetadataChange;
    TSQLLoader FSQLLoader;
};
