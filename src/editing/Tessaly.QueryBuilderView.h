// SPDX-License-Identifier: GPL-3.0-or-later
// The document view of a query builder tab: the builder control with its
// metadata provider, fed with the schema of the current database when the tab
// opens or that database is refreshed, its diagram turned into the tab's
// layout text and its query into SQL, a layout restored when the database or
// the layout changes, and the commands Build SQL, Build and Execute SQL and
// Rearrange layout in the builder's context menu.
#pragma once

#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/binding/EventProperties.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"
#include "shell/settings/Tessaly.BaseSettings.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class IAsync;
class QLabel;
class QMenu;
class QTimer;
class TKorrinQueryBuilder;
class TKorrinSQLiteMetadataProvider;

// Owned by its tab sheet; main thread.
//
// Layout states: a restore is pending from ScheduleLayoutRestore until
// RestoreLayout has run with an open connection; only once a restore has run
// (LayoutRestored) does the view take the builder's diagram into Layout, so no
// layout is taken from the builder before one was shown.
class TTessalyQueryBuilderView : public TViewPanel {
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(TTessalyBaseSettings::TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(TTessalyBaseSettings::TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)
    Q_PROPERTY(TKorrinNotifyEvent OnSQLChange READ OnSQLChange WRITE SetOnSQLChange)
    Q_PROPERTY(TKorrinNotifyEvent OnLayoutChange READ OnLayoutChange WRITE SetOnLayoutChange)
public:
    using TQuoteChars = TTessalyBaseSettings::TQuoteChars;
    using TCapitalization = TTessalyBaseSettings::TCapitalization;

    explicit TTessalyQueryBuilderView(QWidget *AOwner);
    ~TTessalyQueryBuilderView() override;

    TKorrinQueryBuilder *QueryBuilder() const { return FQueryBuilder; }
    TKorrinSQLiteMetadataProvider *MetadataProvider() const { return FProvider; }

    TDLSQLiteMetadata *CurrentMetadata() const { return FCurrentMetadata.data(); }
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    QString SQL() const { return FSQL; }
    void SetSQL(const QString &AValue);
    QString Layout() const { return FLayout; }
    void SetLayout(const QString &AValue);
    // The quotes of the names in the built SQL.
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars AValue);
    // The letter case of the keywords in the built SQL.
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization AValue);
    bool ShowSystemTables() const;
    void SetShowSystemTables(bool AValue);
    bool ShowShadowTables() const;
    void SetShowShadowTables(bool AValue);
    TKorrinNotifyEvent OnSQLChange() const { return FOnSQLChange; }
    void SetOnSQLChange(const TKorrinNotifyEvent &AValue) { FOnSQLChange = AValue; }
    TKorrinNotifyEvent OnLayoutChange() const { return FOnLayoutChange; }
    void SetOnLayoutChange(const TKorrinNotifyEvent &AValue) { FOnLayoutChange = AValue; }
    TKorrinAction *QueryBuilderBuildSQL() const { return FBuildSQL.data(); }
    void SetQueryBuilderBuildSQL(TKorrinAction *AValue) { FBuildSQL = AValue; }
    TKorrinAction *QueryBuilderBuildAndExecuteSQL() const { return FBuildAndExecuteSQL.data(); }
    void SetQueryBuilderBuildAndExecuteSQL(TKorrinAction *AValue) { FBuildAndExecuteSQL = AValue; }
    bool LayoutPending() const { return FLayoutPending; }
    bool LayoutRestored() const { return FLayoutRestored; }
    // The tab's layout file commands, offered in the context menu.
    void SetLayoutFileCommands(std::function<void()> ALoad, std::function<void()> ASave);
    // Why the last SQL given to the builder was refused; empty after one it took.
    QString ImportError() const { return FImportError; }

    // The SQL, back-quoted names in brackets, becomes the diagram; SQL outside the
    // builder's subset is refused with a message and kept as text.
    Q_INVOKABLE void LoadIntoSQLBuilder(QObject *Sender, const QString &SQL);
    // The SQL, back-quoted names in brackets, becomes the diagram; false with
    // AError when the builder cannot show it, the diagram then unchanged.
    bool LoadSQL(const QString &ASQL, QString &AError);
    Q_INVOKABLE void MetadataAfterRefresh(QObject *Sender);
    void RestoreLayout();
    void RearrangeLayout();
    void AddBuilderMenuItems(QMenu *AMenu);

    // Each token that begins and ends with a back quote gets brackets instead,
    // and every token is followed by one blank; a text without back quotes is unchanged.
    static QString ConvertBacktickQuotes(const QString &ASQL);

private:
    void ScheduleLayoutRestore();
    void RefreshBuilderMetadata();
    void BuilderChanged();
    void SavingTick();
    bool DatabaseOpen() const;
    // Runs a command of the menu; its failure is shown above the builder.
    void RunCommand(const std::function<void()> &ACommand);
    void ShowMessage(const QString &AText);

    TKorrinQueryBuilder *FQueryBuilder = nullptr;
    TKorrinSQLiteMetadataProvider *FProvider = nullptr;
    QLabel *FMessage = nullptr;
    QTimer *FTimer = nullptr;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QString FSQL;
    QString FLayout;
    QString FImportError;
    TQuoteChars FQuoteChars = TQuoteChars::qcBrackets;
    TCapitalization FCapitalization = TCapitalization::cpUpperCase;
    TKorrinNotifyEvent FOnSQLChange;
    TKorrinNotifyEvent FOnLayoutChange;
    QPointer<TKorrinAction> FBuildSQL;
    QPointer<TKorrinAction> FBuildAndExecuteSQL;
    std::function<void()> FLoadLayout;
    std::function<void()> FSaveLayout;
    bool FLayoutPending = false;
    bool FLayoutRestored = false;
    bool FBuildErrorShown = false;
    std::shared_ptr<IAsync> FAsync;
};
