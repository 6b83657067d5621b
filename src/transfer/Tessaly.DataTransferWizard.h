// SPDX-License-Identifier: GPL-3.0-or-later
// The data transfer wizard: a modal wizard that exports objects and rows of the
// current database to another open database or an SQL script, or imports them
// from another open database, an SQL script or an ODBC data source, page by page, keeps the choices
// between uses (never a password or key) and runs the matching migration
// service with its log, progress, remaining time and outcome. The shell reaches
// it as IDataTransferWizard. Main thread; the run pumps events from its progress.
#pragma once

#include "transfer/Tessaly.DataMigration.Options.h"

#include "shell/window/Tessaly.DataTransferWizard.Intf.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/forms/WizardStyle.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QWizardPage>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class TADODatabase;
class TADOMetadata;
class QPlainTextEdit;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class TDataMigrationService;
class TDLSQLiteMetadata;
class TEncoding;
class TFormPlacement;
class TKorrinComboBox;
class TKorrinEdit;
class TKorrinRadioButton;
class TKorrinToggleSwitch;
class TProgressEstimate;
class TSQLiteTableInfo;

// A page whose Next is enabled while its check holds.
class TTransferWizardPage : public QWizardPage {
    Q_OBJECT
public:
    using QWizardPage::QWizardPage;
    std::function<bool()> Complete;
    bool isComplete() const override { return !Complete || Complete(); }
    void Recheck() { emit completeChanged(); }
};

// The pages, in creation order, which is the order Next walks them; pages
// whose rule does not hold for the current choices are hidden (nextId skips
// them). Every change of a choice recomputes the visibility and empties the
// objects tree, which the Objects page rebuilds on entry. Entering InProgress
// resets the log; once the page has painted the transfer runs (InProgress on:
// Back and Next off, Cancel and closing only ask the run to stop), then the
// page stays with Next on. Finish has neither Back nor Cancel.
class TDataTransferWizardForm : public TKorrinWizard {
    Q_OBJECT
public:
    enum TPage {
        pgWelcome,
        pgAction,
        pgDestination,
        pgSource,
        pgTargetSQLiteDatabase,
        pgTargetSQLScriptFileName,
        pgTargetSQLScriptEncoding,
        pgSourceSQLiteDatabase,
        pgSourceSQLScriptFileName,
        pgSourceADOConnection,
        pgSourceSQLScriptEncoding,
        pgOptions,
        pgObjectTypes,
        pgObjects,
        pgReadyToStart,
        pgInProgress,
        pgFinish
    };
    enum class TAction { Export, Import };
    enum class TKind { SQLiteDatabase, SQLScript, DataSource };

    // Loads the saved state of ASettings (nullptr: none kept).
    explicit TDataTransferWizardForm(TTessalySettings *ASettings, QWidget *AParent = nullptr);
    // Saves the state into the settings.
    ~TDataTransferWizardForm() override;

    TMetadataList *MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList *AValue);
    void SetSelectedObjects(const QStringList &AValue);

    // The state lines: "StateVersion=2", then one line per switch, selected
    // radio, non-empty edit and combo box, in creation order.
    void SaveWizardState(QStringList &AList) const;
    // Applies AList; a state older than version 2 loses its index-prefix line.
    void LoadWizardState(QStringList &AList);

    TAction Action() const;
    TKind SourceKind() const;
    TKind DestinationKind() const;
    void UpdatePageVisibility();
    // The visible pages from Welcome on, in order.
    QList<int> Flow() const;

    bool InProgress() const { return FInProgress; }
    QTreeWidget *ObjectsTree() const { return FObjectsTree; }
    QPlainTextEdit *LogMemo() const { return FLog; }
    QLabel *StatusLabel() const { return FStatusLabel; }
    QLabel *TimeLabel() const { return FTimeLabel; }
    QProgressBar *ProgressBar() const { return FProgressBar; }
    // How often the status and time labels were repainted in the last run.
    int LabelUpdates() const { return FLabelUpdates; }

    // The chosen nodes as sorted keys: object name, TypeID, part name, part TypeID joined by U+0000.
    QStringList CollectSelection() const;
    static QString SelectionKey(const QString &AName, const QString &ATypeID, const QString &APartName = QString(),
                                const QString &APartTypeID = QString());
    // Removes the options of unchosen objects and trims the others to their chosen parts.
    static void ApplyObjectSelection(const QStringList &ASelection,
                                     std::vector<std::unique_ptr<TObjectOption>> &AOptions);
    // No key, unique, check, foreign key, not null, collation or default clause left.
    static void StripConstraints(TSQLiteTableInfo &ATable);
    // Removes password and key entries from a connection string.
    static QString WithoutSecrets(const QString &AConnectionString);

    void initializePage(int AId) override;
    void reject() override;
    void done(int AResult) override;

signals:
    void TransferFinished();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    // Construction (Tessaly.DataTransferWizard.cpp).
    void BuildPages();
    TTransferWizardPage *NewPage(TPage AExpected, const QString &ATitle);
    TKorrinRadioButton *AddRadio(QWidget *APage, const char *AName, const QString &ACaption,
                                 const QString &ADescription, QLabel **ADescriptionLabel = nullptr);
    TKorrinToggleSwitch *AddSwitch(QWidget *APage, const char *AName, const QString &ACaption, bool AOn,
                                   const QString &ADescription = QString());
    TKorrinEdit *AddFileEdit(QWidget *APage, const char *AName, bool ASave);
    void InvalidateSelection();
    void FillDatabaseCombo(TKorrinComboBox &ACombo);
    void BrowseScriptFile(TKorrinEdit &AEdit, bool ASave);
    void DetectScriptEncoding();
    void CheckScriptTransaction();
    void UpdateOptionsPage();
    void UpdateObjectTypesPage();
    void Recheck(int APage);
    std::unique_ptr<TEncoding> SourceEncoding() const;
    std::unique_ptr<TEncoding> TargetEncoding() const;

    // Objects and run (Tessaly.DataTransferWizard.Run.cpp).
    void EnterObjectsPage();
    void FillObjectsTree();
    TDLSQLiteMetadata *CurrentMetadata() const;
    TDLSQLiteMetadata *FindDatabase(const QString &AAlias) const;
    void ResetProgressPage();
    void RunTransfer();
    void ExportToScript();
    void TransferBetweenDatabases();
    void ImportScript();
    void ImportFromDataSource();
    // Connects the data source afresh and reads its tables; failures show above the tree.
    TADOMetadata *ReadDataSource();
    void AttachHandlers(TDataMigrationService &AService);
    void RunInto(TDataMigrationService &AService, TDLSQLiteMetadata &ADest);
    void TransferLog(const QString &AMessage);
    void TransferProgress(int APosition, int AMax);
    void TableProgress(const QString &ATableName, std::int64_t ARecords, std::int64_t ATotal);
    void SetOverallProgress(int AValue);
    void ShowLabels(bool AForce);
    void TransferError(const QString &AError);
    void TransferComplete(const TDataMigrationService &AService);
    QString OutcomeText() const;
    void Pump();

    QPointer<TMetadataList> FMetadataList;
    QPointer<TTessalySettings> FSettings;
    std::unique_ptr<TFormPlacement> FPlacement;
    QStringList FSelectedObjects;
    // The state carriers in creation order.
    QList<QWidget *> FStateControls;
    QList<TKorrinRadioButton *> FSourceEncodingRadios;
    QList<TKorrinRadioButton *> FTargetEncodingRadios;
    QList<QPair<TKorrinToggleSwitch *, QLabel *>> FOptionSwitches;
    QList<TKorrinToggleSwitch *> FObjectTypeSwitches;
    QLabel *FExportDescription = nullptr;
    QLabel *FImportDescription = nullptr;
    QTreeWidget *FObjectsTree = nullptr;
    QLabel *FObjectsError = nullptr;
    // The data source the objects tree was read from; the run reuses it.
    std::unique_ptr<TADODatabase> FDataSource;
    std::unique_ptr<TADOMetadata> FDataSourceSchema;
    QPlainTextEdit *FLog = nullptr;
    QLabel *FStatusLabel = nullptr;
    QLabel *FTimeLabel = nullptr;
    QProgressBar *FProgressBar = nullptr;
    QString FStatusText;
    QString FTimeText;
    QElapsedTimer FLabelClock;
    QElapsedTimer FPumpClock;
    int FLabelUpdates = 0;
    bool FAborted = false;
    bool FInProgress = false;
    bool FTransferStarted = false;
    bool FSourceScriptUsesTransaction = false;
    bool FSourceScriptTransactionChecked = false;
    // A run's encoding could not hold a character; the run wrote nothing.
    bool FUnencodable = false;
    // What a service reported of the destination after a failed rollback.
    QString FObservedOutcome;
    // A script run into this database: whether it was inside a transaction before.
    QPointer<TDLSQLiteMetadata> FScriptDestination;
    bool FScriptDestinationInTransaction = false;
    QDateTime FStartTime;
    std::unique_ptr<TProgressEstimate> FEstimate;
    bool FEstimateFinished = false;
    std::int64_t FGlobalPosition = 0;
    std::int64_t FGlobalMax = 0;
};

// The service object: the form lives as long as it does and keeps its state
// in the settings when it goes.
class TDataTransferWizard : public IDataTransferWizard {
public:
    TDataTransferWizard();
    ~TDataTransferWizard() override;
    TMetadataList *MetadataList() const override { return FMetadataList; }
    void SetMetadataList(TMetadataList *AValue) override;
    void SetSettings(TTessalySettings *AValue) override;
    void SetSelectedObjects(const QStringList &AValue) override;
    int Execute() override;
    TDataTransferWizardForm *Form();

private:
    QPointer<TMetadataList> FMetadataList;
    QPointer<TTessalySettings> FSettings;
    QStringList FSelectedObjects;
    std::unique_ptr<TDataTransferWizardForm> FForm;
};

namespace DataTransferWizard {
// Serves IDataTransferWizard; start-up and test fixtures.
void Register();
} // namespace DataTransferWizard
