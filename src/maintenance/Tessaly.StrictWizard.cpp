// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.StrictWizard.h"

#include "browser/SchemaObjectNames.h"
#include "browser/Tessaly.TableDesignViewModel.h"
#include "shell/tools/Tessaly.ProgressEstimate.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/Korrin.Localization.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWizardPage>

#include <algorithm>
#include <functional>

namespace {

// Both roles are stored in column 0 of a mapping row and lead back to the data: an index into
// FPlans and one into that plan's Columns, the latter -1 on a table's own row.
constexpr int PlanRole = Qt::UserRole;
constexpr int ColumnRole = Qt::UserRole + 1;
// Not passed through Tr, because MappingChanged compares the cell's text with it to recognize the
// choice.
const QString RowIdChoice = QStringLiteral("INTEGER (row id)");

QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

QLabel *WrappedLabel(const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setWordWrap(true);
    return label;
}

QPlainTextEdit *LogMemo(QWidget *AParent, bool AWrap = true)
{
    auto *memo = new QPlainTextEdit(AParent);
    memo->setReadOnly(true);
    if (!AWrap) {
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    return memo;
}

void StyleTree(QTreeWidget &ATree)
{
    ATree.setSortingEnabled(false);
    ATree.header()->setSectionsMovable(false);
    ATree.header()->setStretchLastSection(true);
    ATree.setRootIsDecorated(true);
    ATree.setAlternatingRowColors(false);
    // Equal row heights let the view lay out long lists without measuring each row.
    ATree.setUniformRowHeights(true);
}

// The Becomes cell: a fixed list, opened at the first click.
class TTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Must be set before an editor opens: calling an empty std::function throws.
    std::function<QStringList(const QModelIndex &)> Choices;

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &, const QModelIndex &AIndex) const override
    {
        auto *combo = new QComboBox(AParent);
        combo->addItems(Choices(AIndex));
        return combo;
    }
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
    {
        auto *combo = static_cast<QComboBox *>(AEditor);
        // findText gives -1 when the cell's text is not among the choices, and max turns that into
        // the first entry. MatchFixedString ignores case.
        combo->setCurrentIndex(std::max(0, combo->findText(AIndex.data().toString(), Qt::MatchFixedString)));
        // Waits for the event loop, so that the editor is in place before its list drops down.
        // With combo as the context object, the call is dropped if the editor is gone by then.
        QTimer::singleShot(0, combo, [combo] { combo->showPopup(); });
    }
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
    {
        // Writing to the model makes the tree emit itemChanged, and so the choice reaches
        // MappingChanged.
        AModel->setData(AIndex, static_cast<QComboBox *>(AEditor)->currentText());
    }
};

} // namespace

// --- Set-up -------------------------------------------------------------------------

TStrictWizardForm::TStrictWizardForm(QWidget *AParent) : TKorrinWizard(AParent)
{
    setObjectName(QStringLiteral("StrictWizard"));
    setWindowTitle(Tr("Convert to STRICT"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    const auto guide = TryGetService<IUxGuide>();
    // Font measures stand in for the base units when no guide is registered. With a width of 7 and
    // a height of 16 the form opens at 805 x 512 and its minimum client size is 700 x 416.
    const QFontMetrics metrics(font());
    const int horz = guide ? guide->GetHorzBaseUnits() : metrics.averageCharWidth();
    const int vert = guide ? guide->GetVertBaseUnits() : metrics.height();
    if (guide) {
        setFont(guide->GetMainFont());
    }
    BuildPages();
    resize(115 * horz, 32 * vert);
    SetFormMinimumClientSize(this, QSize(100 * horz, 26 * vert));
    ::WizardStyle::InitWizardTitle(*this, *this);
    ::WizardStyle::InitWizardHeaderFont(*this, font());
    ::WizardStyle::FitWizardButtons(*this);
    // Comes after resize and the minimum size, so that a stored placement replaces the default
    // one.
    FPlacement = std::make_unique<TFormPlacement>(this, QStringLiteral("StrictWizard"));
    FPlacement->Restore();
}

// Defaulted here rather than inline, since a unique_ptr needs the complete type of what it
// deletes.
TStrictWizardForm::~TStrictWizardForm() = default;

// Creates the pages in the order of their ids and fills them with empty controls. The contents
// come later: SetTables fills the scope, RunAnalysis the mapping, BuildScript the summary and
// RunConversion the last two logs.
void TStrictWizardForm::BuildPages()
{
    const auto addPage = [this](const char *ATitle, const char *ASubTitle, int AExpected) {
        auto *page = new QWizardPage(this);
        auto *layout = new QVBoxLayout(page);
        const int id = AddPage(page, Tr(ATitle), Tr(ASubTitle));
        // validateCurrentPage and initializePage choose by page id, so a page added out of order
        // would run another page's step. The check exists in debug builds; the two Q_UNUSED lines
        // keep release builds free of warnings.
        Q_ASSERT_X(id == AExpected, "TStrictWizardForm", "pages out of order");
        Q_UNUSED(id);
        Q_UNUSED(AExpected);
        return layout;
    };

    QVBoxLayout *welcome = addPage("Convert tables to STRICT", " ", WelcomePage);
    welcome->addWidget(WrappedLabel(
        Tr("A STRICT table enforces the types its columns are declared with: a value that does not fit is refused, "
           "not converted.\n\nThe wizard examines the selected tables first and reports, column by column, what each "
           "could become and what that would do to the rows already there. Only then does it offer to convert, "
           "showing you the SQL before it runs.\n\nNothing is changed until the final step."),
        this));
    welcome->addStretch();
    welcome->addWidget(new QLabel(Tr("Click Next to continue."), this));

    QVBoxLayout *scope = addPage("Tables to convert", "", ScopePage);
    scope->addWidget(WrappedLabel(Tr("A STRICT table refuses values that do not match its columns' declared types. "
                                     "These tables will be examined; nothing is changed until the last step."),
                                  this));
    FScopeTree = new QTreeWidget(this);
    FScopeTree->setObjectName(QStringLiteral("ScopeTree"));
    FScopeTree->setHeaderLabels({Tr("Table"), Tr("Status")});
    FScopeTree->setColumnWidth(0, 220);
    FScopeTree->setRootIsDecorated(false);
    FScopeTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StyleTree(*FScopeTree);
    scope->addWidget(FScopeTree);

    QVBoxLayout *analysing = addPage("Examining the data", "", AnalysingPage);
    FAnalysingLabel = WrappedLabel(Tr("Reading every value to work out what a conversion would do."), this);
    FAnalysingProgress = new QProgressBar(this);
    FAnalysingProgress->setTextVisible(true);
    FAnalysingTimeLabel = new QLabel(this);
    FAnalysingLog = LogMemo(this);
    FAnalysingLog->setObjectName(QStringLiteral("AnalysingLog"));
    analysing->addWidget(FAnalysingLabel);
    analysing->addWidget(FAnalysingProgress);
    analysing->addWidget(FAnalysingTimeLabel);
    analysing->addWidget(FAnalysingLog);

    QVBoxLayout *mapping = addPage("What each column would become", "", MappingPage);
    mapping->addWidget(WrappedLabel(
        Tr("Each column is offered the STRICT type its declaration implies - CHAR becomes TEXT, FLOAT becomes REAL - "
           "where every value already suits it. Otherwise it is offered ANY, which keeps every value and enforces "
           "nothing. Change a type to tighten it; the counts show what that would cost."),
        this));
    FMappingTree = new QTreeWidget(this);
    FMappingTree->setObjectName(QStringLiteral("MappingTree"));
    FMappingTree->setHeaderLabels(
        {Tr("Column"), Tr("Now"), Tr("Becomes"), Tr("Refused"), Tr("Converted"), Tr("Damaged"), Tr("Note")});
    // Note takes what is left, so the columns fit the width.
    const int widths[] = {200, 115, 100, 95, 110, 100};
    for (int i = 0; i < int(std::size(widths)); ++i) {
        FMappingTree->setColumnWidth(i, widths[i]);
    }
    FMappingTree->setSelectionBehavior(QAbstractItemView::SelectItems);
    FMappingTree->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    StyleTree(*FMappingTree);
    auto *delegate = new TTypeDelegate(FMappingTree);
    // Finds the column plan behind the cell through the two roles. A table's row holds -1, for
    // which at() would throw, but FillMapping does not make those rows editable, so no editor asks
    // for them.
    delegate->Choices = [this](const QModelIndex &AIndex) {
        const QTreeWidgetItem *item = FMappingTree->itemFromIndex(AIndex);
        const int plan = item->data(0, PlanRole).toInt();
        const int column = item->data(0, ColumnRole).toInt();
        return TypeChoices(FPlans.at(size_t(plan))->Columns.at(size_t(column)));
    };
    FMappingTree->setItemDelegateForColumn(colBecomes, delegate);
    // itemChanged is also emitted for changes made by code, which is why the filling methods raise
    // FFilling first.
    connect(FMappingTree, &QTreeWidget::itemChanged, this, &TStrictWizardForm::MappingChanged);
    mapping->addWidget(FMappingTree);

    QVBoxLayout *ready = addPage("Ready to convert", "", ReadyPage);
    auto *warning =
        WrappedLabel(Tr("Each table is rebuilt. This cannot be undone -- back up the database first."), this);
    warning->setObjectName(QStringLiteral("ReadyWarning"));
    ready->addWidget(warning);
    FReadySummary = LogMemo(this, false);
    FReadySummary->setObjectName(QStringLiteral("ReadySummary"));
    ready->addWidget(FReadySummary);
    // Has no caption yet; BuildScript sets it with the number of damaged values and decides
    // whether the box shows.
    FAcceptDamage = new QCheckBox(this);
    FAcceptDamage->setObjectName(QStringLiteral("AcceptDamage"));
    ready->addWidget(FAcceptDamage);

    // Nothing runs before Convert, and nothing can be gone back to after it.
    page(ReadyPage)->setCommitPage(true);
    page(ReadyPage)->setButtonText(QWizard::CommitButton, Tr("&Convert"));

    QVBoxLayout *converting = addPage("Converting", "", ConvertingPage);
    FConvertingLog = LogMemo(this);
    converting->addWidget(FConvertingLog);

    // Converting is one too: going back to it would run the conversion again.
    page(ConvertingPage)->setCommitPage(true);
    // Borrows the caption of Next, so that a commit page looks like an ordinary step once the
    // conversion is over.
    page(ConvertingPage)->setButtonText(QWizard::CommitButton, buttonText(QWizard::NextButton));

    QVBoxLayout *finish = addPage("Finished", "", FinishPage);
    FFinishLog = LogMemo(this);
    FFinishLog->setObjectName(QStringLiteral("FinishLog"));
    finish->addWidget(FFinishLog);
}

// Resolves each name to schema and table through the metadata, so the metadata has to be set
// before. A name that is not found stays as given, with an empty schema, and its fate is left to
// the analysis.
void TStrictWizardForm::SetTables(const QStringList &ATables)
{
    FTables.clear();
    for (const QString &name : ATables) {
        TScopeEntry entry;
        entry.Name = name;
        TMetadataBaseItem *object = nullptr;
        if (FMetadata && FMetadata->FindObject(name, object)) {
            SchemaObjectNames::SchemaAndName(object, entry.Schema, entry.Name);
            const auto *table = qobject_cast<const TSQLiteTableInfo *>(object);
            if (table && table->IsShadow()) {
                // A status that is not empty also excludes the table: RunAnalysis logs it and
                // makes no plan.
                entry.Status = Tr("Shadow table of a virtual table - cannot be converted.");
            }
        }
        FTables.append(entry);
    }
    FillScope();
}

void TStrictWizardForm::FillScope()
{
    FScopeTree->clear();
    for (const TScopeEntry &entry : FTables) {
        // The main schema is left unsaid: table t shows as t, while the same name in an attached
        // schema logs shows as logs.t.
        const QString shown = entry.Schema.isEmpty() || entry.Schema == QLatin1String("main")
                                  ? entry.Name
                                  : entry.Schema + u'.' + entry.Name;
        new QTreeWidgetItem(FScopeTree, {shown, entry.Status});
    }
}

QStringList TStrictWizardForm::TypeChoices(const TStrictColumnPlan &AColumn)
{
    QStringList choices{QStringLiteral("INTEGER"), QStringLiteral("REAL"), QStringLiteral("TEXT"),
                        QStringLiteral("BLOB"), QStringLiteral("ANY")};
    // Becoming the row id is offered for a column that is the whole primary key and not yet the
    // row id. The entry goes in second place, right after plain INTEGER.
    if (AColumn.SolePrimaryKey && !AColumn.IsRowId) {
        choices.insert(1, RowIdChoice);
    }
    return choices;
}

void TStrictWizardForm::showEvent(QShowEvent *AEvent)
{
    TKorrinWizard::showEvent(AEvent);
    if (FPlacement) {
        FPlacement->Restore();
    }
}

// Accepting and rejecting a dialog both end in done, so one Save here covers either way out.
void TStrictWizardForm::done(int AResult)
{
    if (FPlacement) {
        FPlacement->Save();
    }
    TKorrinWizard::done(AResult);
}

// --- Page flow ----------------------------------------------------------------------

bool TStrictWizardForm::validateCurrentPage()
{
    // The flag decides, whatever state the buttons are in, so no page can be left while work is
    // running.
    if (FBusy) {
        return false;
    }
    switch (currentId()) {
    case ScopePage:
        if (FTables.isEmpty()) {
            MessageDlg(Tr("Select at least one table."), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
            return false;
        }
        break;
    case MappingPage: {
        // One convertible table is enough to go on; BuildScript and RunConversion skip the others.
        const bool any =
            std::any_of(FPlans.begin(), FPlans.end(), [](const auto &APlan) { return APlan->CanConvert(); });
        if (!any) {
            MessageDlg(Tr("None of the selected tables can be converted. See the reasons above."),
                       TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
            return false;
        }
        break;
    }
    case ReadyPage:
        // FDamage was counted by BuildScript when this page was entered, and the box was cleared
        // then, so the consent belongs to the script now shown.
        if (FDamage > 0 && !FAcceptDamage->isChecked()) {
            MessageDlg(Tr("Some values would be damaged. Tick the box below the script to accept that, or go back "
                          "and choose other types."),
                       TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

// QWizard calls this when a page is reached by going forward, not by going back. Passing the scope
// page again therefore repeats the analysis, and returning to the ready page builds the script
// from the types chosen by then.
void TStrictWizardForm::initializePage(int AId)
{
    TKorrinWizard::initializePage(AId);
    switch (AId) {
    case AnalysingPage:
        // Queued, so the page shows before the work starts.
        SetBusy(true);
        QMetaObject::invokeMethod(this, &TStrictWizardForm::RunAnalysis, Qt::QueuedConnection);
        break;
    case ReadyPage:
        BuildScript();
        break;
    case ConvertingPage:
        // Set before the call is queued, so that the wizard is already locked in the time until
        // RunConversion starts.
        SetBusy(true);
        QMetaObject::invokeMethod(this, &TStrictWizardForm::RunConversion, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

// Escape and the window's close button arrive here as well, so disabling Cancel alone would not
// keep the form open during work.
void TStrictWizardForm::reject()
{
    if (FBusy) {
        MessageDlg(Tr("The conversion cannot be stopped part way. Wait for it to finish."), TMsgDlgType::mtInformation,
                   {TMsgDlgBtn::mbOK});
        return;
    }
    TKorrinWizard::reject();
}

// Locks or frees the wizard as a whole. Both values set all three buttons, so a caller that wants
// one to stay disabled must do so afterwards, as RunConversion does with Back.
void TStrictWizardForm::SetBusy(bool AValue)
{
    FBusy = AValue;
    button(QWizard::NextButton)->setEnabled(!AValue);
    button(QWizard::BackButton)->setEnabled(!AValue);
    button(QWizard::CancelButton)->setEnabled(!AValue);
}

void TStrictWizardForm::Log(QPlainTextEdit &ALog, const QString &ALine)
{
    ALog.appendPlainText(ALine);
    // The work runs on the thread that paints, so events are handled here to let the new line
    // appear. That lets user input in as well, which the FBusy tests in validateCurrentPage and
    // reject must then hold off.
    QCoreApplication::processEvents();
}

// --- Analysis -----------------------------------------------------------------------

void TStrictWizardForm::RunAnalysis()
{
    // The rows of the mapping tree refer to these plans by index, so FillMapping has to run again
    // before the tree is used.
    FPlans.clear();
    FAnalysingLog->clear();
    FAnalysingTimeLabel->clear();
    // At least 1, because a QProgressBar with the range 0 to 0 shows an endless busy indicator
    // instead of a value.
    FAnalysingProgress->setRange(0, std::max<int>(1, int(FTables.size())));
    FAnalysingProgress->setValue(0);
    FEstimate = std::make_unique<TProgressEstimate>(std::max<int>(1, int(FTables.size())), nullptr);
    TDLSQLiteDatabase *database = FMetadata ? FMetadata->Database() : nullptr;
    for (int i = 0; i < FTables.size(); ++i) {
        const TScopeEntry &entry = FTables.at(i);
        if (!entry.Status.isEmpty()) {
            Log(*FAnalysingLog, QStringLiteral("%1: %2").arg(entry.Name, entry.Status));
        } else {
            Log(*FAnalysingLog, Tr("Examining %1...").arg(entry.Name));
            try {
                if (!database) {
                    // Thrown inside the loop on purpose of its handler: the table is logged as not
                    // examined, and the run goes on to the next one.
                    throw EDatabaseError(Tr("The database is not open."));
                }
                std::unique_ptr<TStrictTablePlan> plan =
                    StrictConversion::BuildStrictTablePlan(*database, entry.Schema, entry.Name);
                if (plan->CanConvert()) {
                    // Asked for only when nothing else stands in the way, so an earlier reason is
                    // not overwritten. The result may be empty, hence CanConvert is asked anew
                    // below.
                    plan->Stopper = TransactionStopper(*plan);
                }
                if (plan->CanConvert()) {
                    Log(*FAnalysingLog, Tr("  %1 row(s), and every column has a type that fits.").arg(plan->Rows));
                } else {
                    Log(*FAnalysingLog, QStringLiteral("  ") + plan->Reason());
                }
                // Plans that cannot be converted are kept too, so the mapping page can show their
                // reason. A table whose examination threw has no plan and does not appear there.
                FPlans.push_back(std::move(plan));
            } catch (const std::exception &error) {
                Log(*FAnalysingLog,
                    Tr("  %1 could not be examined: %2").arg(entry.Name, QString::fromUtf8(error.what())));
            }
        }
        FAnalysingProgress->setValue(i + 1);
        // Progress is measured in tables, whatever their size: after the second of four it stands
        // at 2 of 4.
        FEstimate->SetKnownProgress(double(FTables.size()), double(i + 1));
        const QString remaining = FEstimate->RemainingText();
        FAnalysingTimeLabel->setText(FEstimate->ElapsedText() +
                                     (remaining.isEmpty() ? QString() : QStringLiteral("  --  ") + remaining));
    }
    Log(*FAnalysingLog, QString());
    Log(*FAnalysingLog, Tr("Done."));
    FEstimate->Finish();
    FAnalysingTimeLabel->setText(Tr("Total time: %1").arg(FEstimate->ElapsedText()));
    // Done before the wizard is unlocked, so that Next leads to a filled tree.
    FillMapping();
    SetBusy(false);
}

// Gives the reason why an open transaction prevents the rebuild, or an empty string. With a
// transaction open and foreign keys on there is a reason in either case; the search through the
// references just picks the more specific text. RunAnalysis calls it after the database was found,
// so FMetadata is not null here.
QString TStrictWizardForm::TransactionStopper(const TStrictTablePlan &APlan)
{
    TDLSQLiteDatabase *database = FMetadata->Database();
    if (!database->InTransaction() ||
        database->QuerySingleValue(QStringLiteral("PRAGMA foreign_keys")).compare(QLatin1String("1")) != 0) {
        return QString();
    }
    const QString schema = APlan.DatabaseName.isEmpty() ? QStringLiteral("main") : APlan.DatabaseName;
    if (auto *table = FMetadata->FindTable(schema, APlan.TableName)) {
        QStringList names;
        QList<TSQLiteForeignKeyInfo *> keys;
        FMetadata->GetReferences(table, QString(), names, keys);
        for (const TSQLiteForeignKeyInfo *key : keys) {
            QString childSchema;
            QString childName;
            // A child table counts when its name can be resolved and it holds rows; empty ones
            // lead to the general text below.
            if (SchemaObjectNames::SchemaAndName(key->Owner(), childSchema, childName) &&
                !DesignViewModels::IsTableEmpty(*database, childSchema, childName)) {
                return Tr("Other tables reference this one, and foreign keys cannot be turned off while a "
                          "transaction is open. Commit or roll it back, then convert.");
            }
        }
    }
    // The rebuild turns foreign keys off, which does nothing inside a
    // transaction; the change protocol refuses it there.
    return Tr("Foreign keys are on and cannot be turned off for the rebuild while a transaction is open. Commit "
              "or roll it back, then convert.");
}

// --- Mapping ------------------------------------------------------------------------

void TStrictWizardForm::FillMapping()
{
    // Keeps MappingChanged from taking the texts written below for choices of the user.
    FFilling = true;
    FMappingTree->clear();
    for (size_t p = 0; p < FPlans.size(); ++p) {
        const TStrictTablePlan &plan = *FPlans[p];
        auto *tableItem = new QTreeWidgetItem(FMappingTree);
        tableItem->setText(colColumn, plan.TableName);
        tableItem->setText(colNow, Tr("%1 row(s)").arg(plan.Rows));
        tableItem->setText(colNote, plan.Reason());
        tableItem->setToolTip(colNote, plan.Reason());
        tableItem->setData(0, PlanRole, int(p));
        // Marks the table's own row, which MappingChanged ignores.
        tableItem->setData(0, ColumnRole, -1);
        tableItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (size_t c = 0; c < plan.Columns.size(); ++c) {
            const TStrictColumnPlan &column = plan.Columns[c];
            auto *item = new QTreeWidgetItem(tableItem);
            item->setData(0, PlanRole, int(p));
            item->setData(0, ColumnRole, int(c));
            item->setText(colColumn, column.ColumnName);
            item->setText(colNow, column.DeclaredType.isEmpty() ? Tr("(none)") : column.DeclaredType);
            // Hangs on Stopper, not on CanConvert: a table held back by refused values stays
            // editable, since another type may be what makes it convertible.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                           (plan.Stopper.isEmpty() ? Qt::ItemIsEditable : Qt::NoItemFlags));
            ShowColumn(*item, column);
        }
        tableItem->setExpanded(plan.Stopper.isEmpty());
    }
    FFilling = false;
}

// Writes the plan's current proposal and its cost into the row. FillMapping uses it for the first
// display and MappingChanged after each choice, so the counts on screen follow the proposed type.
void TStrictWizardForm::ShowColumn(QTreeWidgetItem &AItem, const TStrictColumnPlan &AColumn)
{
    // Saved and put back instead of simply cleared: within FillMapping the flag is already true,
    // and clearing it would let the remaining rows reach MappingChanged.
    const bool filling = FFilling;
    FFilling = true;
    const TStrictOutcome outcome = AColumn.Outcome();
    AItem.setText(colBecomes, AColumn.MakeRowId ? RowIdChoice : StrictConversion::StrictTypeName(AColumn.Proposed));
    AItem.setText(colRefused, QString::number(outcome.Refused));
    AItem.setText(colConverted, QString::number(outcome.Converted));
    AItem.setText(colDamaged, QString::number(outcome.Damaged));
    QString note;
    // The gravest effect gets the note: with 2 refused and 5 damaged it speaks of refusal, while
    // both counts stay visible in their columns.
    if (outcome.Refused > 0) {
        note = Tr("Rows refused - cannot convert");
    } else if (outcome.Damaged > 0) {
        note = AColumn.Proposed == TSQLiteStrictType::stText ? Tr("Reals whose text does not read back the same")
                                                             : Tr("Numbers too large for REAL");
    } else if (AColumn.MakeRowId) {
        note = Tr("Becomes the row id: every row takes its key as its row id, so old row ids change");
    } else if (outcome.Converted > 0) {
        note = Tr("Kept, but stored as another type");
    }
    AItem.setText(colNote, note);
    AItem.setToolTip(colNote, note);
    FFilling = filling;
}

// Carries an edited Becomes cell into the plan, then writes the plan back to the row. The plan is
// what counts later: BuildScript and RunConversion read it, not the tree.
void TStrictWizardForm::MappingChanged(QTreeWidgetItem *AItem, int AColumn)
{
    if (FFilling || AColumn != colBecomes) {
        return;
    }
    const int column = AItem->data(0, ColumnRole).toInt();
    if (column < 0) {
        return;
    }
    TStrictTablePlan &plan = *FPlans.at(size_t(AItem->data(0, PlanRole).toInt()));
    TStrictColumnPlan &columnPlan = plan.Columns.at(size_t(column));
    const QString text = AItem->text(colBecomes).trimmed();
    // The text alone is not enough; the row id must also be among the choices for this very
    // column.
    if (text.compare(RowIdChoice, Qt::CaseInsensitive) == 0 && TypeChoices(columnPlan).contains(RowIdChoice)) {
        columnPlan.Proposed = TSQLiteStrictType::stInt;
        columnPlan.MakeRowId = true;
    } else {
        // A text that matches no type leaves the plan as it was, and ShowColumn then puts the
        // former choice back into the cell. Picking a plain type also withdraws an earlier row id
        // choice.
        for (TSQLiteStrictType type : {TSQLiteStrictType::stInt, TSQLiteStrictType::stReal, TSQLiteStrictType::stText,
                                       TSQLiteStrictType::stBlob, TSQLiteStrictType::stAny}) {
            if (text.compare(StrictConversion::StrictTypeName(type), Qt::CaseInsensitive) == 0) {
                columnPlan.Proposed = type;
                columnPlan.MakeRowId = false;
            }
        }
    }
    ShowColumn(*AItem, columnPlan);
    if (QTreeWidgetItem *tableItem = AItem->parent()) {
        const bool filling = FFilling;
        FFilling = true;
        // The new type can change whether and why the table is held back, so its note is read
        // again.
        tableItem->setText(colNote, plan.Reason());
        tableItem->setToolTip(colNote, plan.Reason());
        FFilling = filling;
    }
}

// --- Script and conversion ----------------------------------------------------------

void TStrictWizardForm::BuildScript()
{
    FReadySummary->clear();
    QStringList summary;
    QStringList script;
    QStringList damaged;
    QStringList rowIds;
    int leftAlone = 0;
    // Starts from zero because the page can be entered more than once, and the sum would otherwise
    // grow each time.
    FDamage = 0;
    for (const auto &plan : FPlans) {
        if (!plan->CanConvert()) {
            ++leftAlone;
            continue;
        }
        TChangePlan change;
        // A table for which no plan comes out adds no SQL here, yet its damage is still counted;
        // RunConversion reports it as failed.
        if (FMetadata && StrictConversion::ConversionPlan(*FMetadata, *plan, change)) {
            script << QStringLiteral("-- ") + plan->TableName;
            for (const QString &statement : change.Statements()) {
                script << statement.trimmed();
            }
            script << QString();
        }
        const std::int64_t damage = plan->DamagedRows();
        if (damage > 0) {
            // Summed over the convertible tables: 3 in one and 4 in another give 7, the number
            // shown in the summary and beside the box.
            FDamage += damage;
            damaged << Tr("--   %1: %2 value(s)").arg(plan->TableName).arg(damage);
        }
        for (const TStrictColumnPlan &column : plan->Columns) {
            if (column.MakeRowId) {
                rowIds << Tr("-- %1.%2 becomes the row id: the old row ids change.")
                              .arg(plan->TableName, column.ColumnName);
            }
        }
    }
    if (leftAlone > 0) {
        summary << Tr("-- %1 table(s) will be left alone; see the previous page for why.").arg(leftAlone);
    }
    if (FDamage > 0) {
        summary << Tr("-- %1 value(s) will be damaged: converted, they do not read back the same.").arg(FDamage);
        summary << damaged;
    }
    // The warnings stand above the script as SQL comment lines, with a blank line between when
    // there are warnings.
    summary << rowIds;
    if (summary.size() > 0) {
        summary << QString();
    }
    summary << script;
    FReadySummary->setPlainText(summary.join(u'\n'));
    FAcceptDamage->setText(Tr("I accept that %1 value(s) will be damaged.").arg(FDamage));
    // An acceptance given for an earlier choice of types must not carry over to this one.
    FAcceptDamage->setChecked(false);
    FAcceptDamage->setVisible(FDamage > 0);
}

// Converts the plans one after another, each in its own try block, so a failure is logged and
// counted and the next table still gets its turn. With three convertible plans and one failure the
// last page reports 2 converted and 1 failed.
void TStrictWizardForm::RunConversion()
{
    FConvertingLog->clear();
    int converted = 0;
    int failed = 0;
    for (const auto &plan : FPlans) {
        if (!plan->CanConvert()) {
            continue;
        }
        Log(*FConvertingLog, Tr("Converting %1...").arg(plan->TableName));
        TChangePlan change;
        // Made here just to learn whether a script is possible; Convert receives the table plan,
        // not this change plan.
        if (!FMetadata || !StrictConversion::ConversionPlan(*FMetadata, *plan, change)) {
            Log(*FConvertingLog, Tr("  no script could be generated; left alone."));
            ++failed;
            continue;
        }
        try {
            // The change protocol rolls a failed rebuild back and restores the
            // connection's settings (foreign keys among them) either way.
            StrictConversion::Convert(*FMetadata, *plan);
            Log(*FConvertingLog, Tr("  done."));
            ++converted;
            // Stays set when a later table fails, since the schema has changed by then.
            FConverted = true;
        } catch (const std::exception &error) {
            Log(*FConvertingLog, Tr("  failed, and the table was left as it was: ") + QString::fromUtf8(error.what()));
            ++failed;
        }
    }
    SetBusy(false);
    // SetBusy(false) has just enabled Back again, so this has to follow it.
    button(QWizard::BackButton)->setEnabled(false);
    FFinishLog->clear();
    QStringList lines{Tr("%1 table(s) converted.").arg(converted)};
    if (failed > 0) {
        lines << Tr("%1 table(s) failed and were left as they were.").arg(failed);
    }
    lines << QString() << FConvertingLog->toPlainText();
    FFinishLog->setPlainText(lines.join(u'\n'));
}

// --- Service ------------------------------------------------------------------------

bool TStrictWizard::Convert(TDLSQLiteMetadata *AMetadata, const QStringList &ATableNames)
{
    // Without a guide the form gets no parent window.
    const auto guide = TryGetService<IUxGuide>();
    TStrictWizardForm form(guide ? guide->GetMainForm() : nullptr);
    // Has to precede SetTables, which looks the names up in the metadata.
    form.SetMetadata(AMetadata);
    form.SetTables(ATableNames);
    form.exec();
    // Answers from the form rather than from the result of exec, so closing the wizard after the
    // conversion does not hide that tables were changed.
    return form.Converted();
}
