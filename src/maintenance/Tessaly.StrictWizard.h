// SPDX-License-Identifier: GPL-3.0-or-later
// The "Convert to STRICT" wizard: the tables the user chose are examined
// first, each column shown with what every STRICT type would refuse, convert
// or damage, the types can be changed, the rebuild script is shown, and only
// then are the tables rebuilt, each through the change protocol, so a table
// whose rebuild fails is left as it was. The shell reaches it as IStrictWizard.
// Main thread; the analysis and the conversion pump events after every log line.
#pragma once

#include "maintenance/Korrin.SQLite3.StrictConversion.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "shell/window/Tessaly.MainServices.h"
#include "ui/forms/WizardStyle.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class TFormPlacement;
class TProgressEstimate;

// The pages, in flow order:
//   Welcome -> Scope -> Analysing -> Mapping -> Ready -> Converting -> Finish
// Entering Analysing examines the tables (Busy until done) and fills the
// mapping tree; entering Ready builds the script; entering Converting runs it
// (Busy; Back stays off afterwards). While Busy no page is left and Cancel
// only explains. Going back to Scope and on again examines afresh.
class TStrictWizardForm : public TKorrinWizard {
    Q_OBJECT
public:
    enum TPage { WelcomePage, ScopePage, AnalysingPage, MappingPage, ReadyPage, ConvertingPage, FinishPage };
    // Mapping tree columns.
    enum TColumn { colColumn, colNow, colBecomes, colRefused, colConverted, colDamaged, colNote };

    explicit TStrictWizardForm(QWidget *AParent = nullptr);
    ~TStrictWizardForm() override;

    // ATables as the schema model's FindObject takes them.
    void SetMetadata(TDLSQLiteMetadata *AMetadata) { FMetadata = AMetadata; }
    void SetTables(const QStringList &ATables);
    bool Converted() const { return FConverted; }
    bool Busy() const { return FBusy; }
    const std::vector<std::unique_ptr<TStrictTablePlan>> &Plans() const { return FPlans; }

    QTreeWidget *ScopeTree() const { return FScopeTree; }
    QTreeWidget *MappingTree() const { return FMappingTree; }
    QPlainTextEdit *AnalysingLog() const { return FAnalysingLog; }
    QPlainTextEdit *ReadySummary() const { return FReadySummary; }
    QCheckBox *AcceptDamage() const { return FAcceptDamage; }
    QPlainTextEdit *FinishLog() const { return FFinishLog; }

    bool validateCurrentPage() override;
    void initializePage(int AId) override;
    void reject() override;
    void done(int AResult) override;

    // The texts a Becomes cell offers for a column plan.
    static QStringList TypeChoices(const TStrictColumnPlan &AColumn);

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    struct TScopeEntry {
        QString Schema;
        QString Name;
        QString Status;
    };

    void BuildPages();
    void FillScope();
    void SetBusy(bool AValue);
    void Log(QPlainTextEdit &ALog, const QString &ALine);
    void RunAnalysis();
    // Why a rebuild cannot run now: foreign keys on inside an open transaction.
    QString TransactionStopper(const TStrictTablePlan &APlan);
    void FillMapping();
    void ShowColumn(QTreeWidgetItem &AItem, const TStrictColumnPlan &AColumn);
    void MappingChanged(QTreeWidgetItem *AItem, int AColumn);
    void BuildScript();
    void RunConversion();

    QPointer<TDLSQLiteMetadata> FMetadata;
    std::unique_ptr<TFormPlacement> FPlacement;
    QList<TScopeEntry> FTables;
    std::vector<std::unique_ptr<TStrictTablePlan>> FPlans;
    std::unique_ptr<TProgressEstimate> FEstimate;
    QTreeWidget *FScopeTree = nullptr;
    QLabel *FAnalysingLabel = nullptr;
    QProgressBar *FAnalysingProgress = nullptr;
    QLabel *FAnalysingTimeLabel = nullptr;
    QPlainTextEdit *FAnalysingLog = nullptr;
    QTreeWidget *FMappingTree = nullptr;
    QPlainTextEdit *FReadySummary = nullptr;
    QCheckBox *FAcceptDamage = nullptr;
    QPlainTextEdit *FConvertingLog = nullptr;
    QPlainTextEdit *FFinishLog = nullptr;
    bool FConverted = false;
    bool FBusy = false;
    bool FFilling = false;
    std::int64_t FDamage = 0;
};

// The service object: one wizard per Convert.
class TStrictWizard : public IStrictWizard {
public:
    bool Convert(TDLSQLiteMetadata *AMetadata, const QStringList &ATableNames) override;
};
