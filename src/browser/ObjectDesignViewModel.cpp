// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/ObjectDesignViewModel.h"

#include "browser/SchemaObjectNames.h"
#include "browser/Tessaly.LastChangeScript.h"

#include "schema/Korrin.SQLite3.Editor.Base.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "dataset/DataSet.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/UpdateScope.h"
#include "ui/Korrin.Localization.h"

#include <algorithm>

namespace {

// The same character as char(1) in the queries of DatabaseRows. Rows built from the model and rows
// read from the database are compared as whole strings, so a change here must be made in those
// queries too.
const QString Separator = QString(QChar(1));

// Makes an SQL string literal by doubling the quotes inside: it's becomes 'it''s'. For values
// only; names used as identifiers go through ChangePlan::QuoteName.
QString Literal(const QString &AText)
{
    return u'\'' + QString(AText).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// An ECustomException hands over its own text; for other exceptions what() is read as UTF-8.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// The schema an object lives in: a temporary one in temp, whatever its schema says.
bool SchemaOf(const QObject *AObject, QString &ASchema, QString &AName)
{
    if (!SchemaObjectNames::SchemaAndName(AObject, ASchema, AName)) {
        return false;
    }
    if (AObject->property("IsTemporary").toBool()) {
        ASchema = QStringLiteral("temp");
    } else if (ASchema.isEmpty()) {
        // An empty schema means main. The name is needed both to pick the schema table and to
        // compare with the schema a temp trigger points at.
        ASchema = QStringLiteral("main");
    }
    return true;
}

// Looks through the savepoints open on the connection, ignoring case as SQLite does for their
// names. True after a run means the changes were neither released nor fully undone.
bool HasDesignSavepoint(const TDLSQLiteDatabase &ADatabase)
{
    for (int i = 0; i < ADatabase.SavepointCount(); ++i) {
        if (ADatabase.GetSavepoint(i).compare(QLatin1String(EditorBase::DesignSavepoint), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// The first line of the comment the table editor writes before a quoting
// restore: the recorded script leaves that block out.
const QString QuotingCommentStart =
    QStringLiteral("-- Renaming a table or a column makes SQLite rewrite every CREATE statement");

} // namespace

TTessalyObjectDesignViewModel::TTessalyObjectDesignViewModel(std::unique_ptr<TSQLiteBaseEditor> AEditor,
                                                             QObject *AParent)
    : TViewModel(AParent), FEditor(std::move(AEditor))
{
    SetTitle(Localize(QStringLiteral("Design")));
    // The destructor must remove exactly this pair again. The editor's notices lead to
    // EditorChanged, which keeps Modified in step.
    FEditor->AddObserver({this, &TTessalyObjectDesignViewModel::EditorChanged});
}

TTessalyObjectDesignViewModel::~TTessalyObjectDesignViewModel()
{
    FEditor->RemoveObserver({this, &TTessalyObjectDesignViewModel::EditorChanged});
}

QString TTessalyObjectDesignViewModel::ObjectName(const QObject *AObject)
{
    return AObject ? SchemaObjectNames::QualifiedName(AObject) : QString();
}

// Takes an object of whatever class, or null. Only one that inherits SourceClass becomes the
// source; anything else clears it, so the designer never works on a foreign kind of object.
void TTessalyObjectDesignViewModel::SetCurrentObject(QObject *AValue)
{
    FCurrentObject = AValue;
    ObjectLoaded(AValue);
    if (AValue && AValue->metaObject()->inherits(SourceClass())) {
        const auto *item = qobject_cast<const TCloneableItem *>(AValue);
        if (const auto *metadata = item ? qobject_cast<const TDLSQLiteMetadata *>(item->Owner()) : nullptr) {
            // The recorded scripts are looked up by the database's alias and the object's
            // qualified name, the same pair Remember stores them under. This comes before
            // SetSource, so whoever hears of the new source can already read its script.
            AValue->setProperty("LastChangeScript", FindLastChangeScript(metadata->AliasName(), ObjectName(AValue)));
        }
        SetSource(AValue);
    } else {
        SetSource(nullptr);
    }
    // Sent on each call, even for the object already set, unlike Source and Target, which are
    // announced only when they change.
    NotifyPropertyChanged(QStringLiteral("CurrentObject"));
}

void TTessalyObjectDesignViewModel::SetSource(QObject *AValue)
{
    // The same pointer changes nothing, not even the baseline. That is why ReloadDesign sets null
    // first: a schema read may leave the same object in place with new contents.
    if (FSource == AValue) {
        return;
    }
    FSource = AValue;
    SetEditorSource(AValue);
    CaptureBaseline();
    NotifyPropertyChanged(QStringLiteral("Source"));
}

void TTessalyObjectDesignViewModel::SetTarget(QObject *AValue)
{
    if (FTarget == AValue) {
        return;
    }
    FTarget = AValue;
    // Reading the edited copy's text once makes it follow every edit, which
    // is what tells the editor to build the change script again.
    if (AValue != nullptr) {
        AValue->property("GeneratedSQL");
    }
    SetEditorTarget(AValue);
    // The baseline is still that of the source, not of the copy: it is taken again here because
    // edits now start from the source as it reads at this moment.
    CaptureBaseline();
    NotifyPropertyChanged(QStringLiteral("Target"));
}

void TTessalyObjectDesignViewModel::SetVisible(bool AValue)
{
    if (FVisible == AValue) {
        return;
    }
    // Must be stored before the next line, since SetModified reads it. Showing the tab again
    // brings back the editor's own state: edits made earlier count as modified once more.
    FVisible = AValue;
    SetModified(AValue && FEditor->Modified());
    NotifyPropertyChanged(QStringLiteral("Visible"));
}

TDLSQLiteMetadata *TTessalyObjectDesignViewModel::CurrentMetadata() const
{
    return FCurrentMetadata.data();
}

void TTessalyObjectDesignViewModel::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    if (FCurrentMetadata != AValue) {
        FCurrentMetadata = AValue;
        NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
    }
}

void TTessalyObjectDesignViewModel::SetModified(bool AValue)
{
    // A hidden designer is never modified.
    const bool value = AValue && FVisible;
    if (FModified != value) {
        FModified = value;
        NotifyPropertyChanged(QStringLiteral("Modified"));
    }
}

void TTessalyObjectDesignViewModel::EditorChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName == QLatin1String("Modified")) {
        SetModified(FEditor->Modified());
    }
}

void TTessalyObjectDesignViewModel::ResetTab()
{
    if (FOnResetTab.IsAssigned()) {
        FOnResetTab(this);
    }
}

// An assigned handler replaces the direct way completely and has to start EditorApply itself if it
// wants the change made. Without a handler the change runs at once, provided there is an edited
// copy.
void TTessalyObjectDesignViewModel::ApplyDesign()
{
    if (FOnApplyDesign.IsAssigned()) {
        FOnApplyDesign(this);
    } else if (FTarget) {
        EditorApply(this, FSource, FTarget);
    }
}

void TTessalyObjectDesignViewModel::CancelDesign()
{
    if (FOnCancelDesign.IsAssigned()) {
        FOnCancelDesign(this);
    }
}

// The owner of the source decides, then that of the edited copy, and only then the current
// database. So a design stays with the database it came from when another one becomes current.
TDLSQLiteMetadata *TTessalyObjectDesignViewModel::DesignedDatabase() const
{
    for (const QObject *object : {FSource.data(), FTarget.data()}) {
        const auto *item = qobject_cast<const TCloneableItem *>(object);
        if (auto *metadata = item ? qobject_cast<TDLSQLiteMetadata *>(item->Owner()) : nullptr) {
            return metadata;
        }
    }
    return CurrentMetadata();
}

void TTessalyObjectDesignViewModel::RefreshChangeScript()
{
    FEditor->Refresh();
}

void TTessalyObjectDesignViewModel::StopApply(QObject *)
{
    if (!FApplying) {
        return;
    }
    // Set before the interrupt, so that the error the broken-off statement raises is taken for a
    // stop in EditorApply. RunPlan also tests the flag at each step, which covers a stop that
    // arrives between two statements.
    FStopRequested = true;
    if (FApplyDatabase) {
        FApplyDatabase->Interrupt();
    }
}

void TTessalyObjectDesignViewModel::SetApplying(bool AValue)
{
    if (FApplying == AValue) {
        return;
    }
    FApplying = AValue;
    NotifyPropertyChanged(QStringLiteral("Applying"));
    // The event follows the property notification, so a handler of either one already reads the
    // new Applying.
    const TKorrinNotifyEvent &event = AValue ? FOnApplyStarted : FOnApplyStopped;
    if (event.IsAssigned()) {
        event(this);
    }
}

void TTessalyObjectDesignViewModel::SetApplyStep(int AStep, int ACount)
{
    // Stored first, so a listener of ApplyStep reads the count that goes with the step. A new
    // count alone is not announced: going from step 0 of 3 to step 0 of 5 sends nothing.
    FApplyStepCount = ACount;
    if (FApplyStep != AStep) {
        FApplyStep = AStep;
        NotifyPropertyChanged(QStringLiteral("ApplyStep"));
    }
}

// ---------------------------------------------------------------------------
// What the database holds

QStringList TTessalyObjectDesignViewModel::ModelRows(const QObject *AObject)
{
    // Each row is type, name and SQL with the separator between them, in the exact shape
    // DatabaseRows returns. The two lists are compared with each other, so a kind of row added to
    // one must be added to the other.
    QStringList rows;
    const auto add = [&rows](const char *AType, const QString &AName, const QString &ASQL) {
        // Entries without SQL are left out, as the queries do with sql IS NOT NULL. SQLite keeps
        // no text for the indexes it creates itself for UNIQUE and PRIMARY KEY constraints.
        if (!ASQL.isEmpty()) {
            rows << QString::fromLatin1(AType) + Separator + AName + Separator + ASQL;
        }
    };
    if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(AObject)) {
        add("table", table->TableName(), table->SQL());
        for (int i = 0; i < table->Indexes().Count(); ++i) {
            add("index", table->Index(i)->IndexName(), table->Index(i)->SQL());
        }
        for (int i = 0; i < table->Triggers().Count(); ++i) {
            add("trigger", table->Trigger(i)->TriggerName(), table->Trigger(i)->SQL());
        }
    } else if (const auto *view = qobject_cast<const TSQLiteViewInfo *>(AObject)) {
        add("view", view->ViewName(), view->SQL());
        for (const TSQLiteTriggerInfo *trigger : view->Triggers()) {
            add("trigger", trigger->TriggerName(), trigger->SQL());
        }
    } else if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject)) {
        // SQLite lists a virtual table under the type table, so the row must say the same.
        add("table", virtualTable->TableName(), virtualTable->SQL());
    }
    // Sorted on both sides, so the order of the model or of the query makes no difference.
    rows.sort();
    return rows;
}

QStringList TTessalyObjectDesignViewModel::DatabaseRows(TDLSQLiteDatabase &ADatabase, const QObject *AObject)
{
    QString schema;
    QString name;
    QStringList rows;
    if (!SchemaOf(AObject, schema, name)) {
        return rows;
    }
    // Names compare as SQLite compares them: ASCII letters folded. A trigger
    // stored in temp belongs to the table its ON clause names, whatever schema
    // that is, as the schema model attaches it: both sides list the same rows.
    const bool inTemp = schema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
    // For an object in temp the triggers are left out here. A temp trigger matches by table name
    // alone, so one on main.t would also be counted for temp.t; the loop below settles which
    // schema it means.
    ADatabase.QueryValueList(
        QStringLiteral("SELECT type || char(1) || name || char(1) || sql FROM %1 WHERE tbl_name = "
                       "%2 COLLATE NOCASE AND sql IS NOT NULL AND type IN ('table', 'view', "
                       "'index'%3)")
            .arg(ChangePlan::SchemaTable(schema), Literal(name), inTemp ? QString() : QStringLiteral(", 'trigger'")),
        rows);
    QStringList triggers;
    ADatabase.QueryValueList(QStringLiteral("SELECT name || char(1) || sql FROM temp.sqlite_master WHERE type = "
                                            "'trigger' AND tbl_name = %1 COLLATE NOCASE AND sql IS NOT NULL")
                                 .arg(Literal(name)),
                             triggers);
    for (const QString &trigger : triggers) {
        // The query returned name, separator and SQL, so the text after the first separator is the
        // CREATE TRIGGER statement from which the target is worked out.
        const qsizetype cut = trigger.indexOf(Separator);
        QString targetSchema;
        QString table;
        if (ChangePlan::TriggerTarget(ADatabase, QStringLiteral("temp"), trigger.mid(cut + 1), targetSchema, table) &&
            targetSchema.compare(schema, Qt::CaseInsensitive) == 0) {
            // The trigger already holds its name and SQL, so putting the type in front completes
            // the usual three fields.
            rows << QStringLiteral("trigger") + Separator + trigger;
        }
    }
    rows.sort();
    return rows;
}

void TTessalyObjectDesignViewModel::CaptureBaseline()
{
    // Taken from the model, not from the database. If the model is already behind the database at
    // this point, the difference still shows when the change is applied.
    FBaseline = FSource ? ModelRows(FSource) : QStringList();
}

void TTessalyObjectDesignViewModel::ReloadDesign(TDLSQLiteMetadata &AMetadata)
{
    // Read before the update, because reading the schema again may replace the source object.
    const QString name = ObjectName(FSource);
    {
        // The outermost update's end reads the schema again when its version moved.
        const TUpdateScope<TDLSQLiteMetadata> update(AMetadata);
    }
    TMetadataBaseItem *found = nullptr;
    if (!AMetadata.FindObject(name, found)) {
        // An object that is gone leaves null, and the designer ends up without a source.
        found = nullptr;
    }
    // The edited copy is dropped along with its edits. The null object in between makes SetSource
    // see a change and take a new baseline even when the same object is found again.
    SetTarget(nullptr);
    SetCurrentObject(nullptr);
    SetCurrentObject(found);
}

// Keeps the text in two places: on the source for what is shown now, and in the store, where
// SetCurrentObject finds it for an object loaded later.
void TTessalyObjectDesignViewModel::Remember(TDLSQLiteMetadata &AMetadata, const QString &AName, const QString &AText)
{
    if (FSource) {
        FSource->setProperty("LastChangeScript", AText);
    }
    StoreLastChangeScript(AMetadata.AliasName(), AName, AText);
}

// ---------------------------------------------------------------------------
// Applying

QString TTessalyObjectDesignViewModel::PlanText(const TChangePlan &APlan, const QString &ACarriedOver)
{
    QStringList statements;
    for (const TChangeStep &step : APlan.Steps()) {
        if (step.Kind == TChangeStepKind::skComment && step.SQL.startsWith(QuotingCommentStart)) {
            continue;
        }
        // Once the plan has run, the statements really carried over are known and take the place
        // of the step's own text. Before that the argument is empty and the step is written like
        // the others.
        if (step.Kind == TChangeStepKind::skCarryOver && !ACarriedOver.isEmpty()) {
            statements << ACarriedOver + QStringLiteral(";\r\n");
            continue;
        }
        statements << step.Text() + QStringLiteral("\r\n");
    }
    // Every entry ends its own line, so the join puts one blank line between statements: A and B
    // become A, an empty line, then B.
    return statements.join(QStringLiteral("\r\n"));
}

ChangePlan::TApplyResult TTessalyObjectDesignViewModel::RunPlan(TDLSQLiteMetadata &AMetadata,
                                                                TDLSQLiteDatabase &ADatabase, const TChangePlan &APlan)
{
    const int count = int(APlan.Steps().size());
    SetApplyStep(0, count);
    // One run of the connection: the window repaints between statements and
    // during long ones, and Stop gets through.
    const TDLSQLiteDatabase::TStepRunScope run(ADatabase);
    // Throwing from the callback is what ends Apply after a stop. The step is shown counting from
    // one, as 0 was set above for a run not yet begun: with 5 steps, a callback with 0 shows 1 of
    // 5.
    return ChangePlan::Apply(ADatabase, APlan, &AMetadata, [this, count](int AStep) {
        if (FStopRequested) {
            throw EAbort();
        }
        SetApplyStep(AStep + 1, count);
    });
}

QString TTessalyObjectDesignViewModel::ObservedOutcome(TDLSQLiteDatabase &ADatabase,
                                                       const ChangePlan::TApplyResult &AResult, bool &AClean) const
{
    AClean = false;
    // A skipped script has changed nothing worth checking, so its reason is the whole outcome and
    // AClean stays false.
    if (!AResult.Skipped.isEmpty()) {
        return LastChangeScripts::CommentLines(QStringLiteral("Skipped: ") + AResult.Skipped);
    }
    QStringList problems;
    if (HasDesignSavepoint(ADatabase)) {
        problems << QStringLiteral("The savepoint %1 is still open: nothing is kept until it is released.")
                        .arg(QString::fromLatin1(EditorBase::DesignSavepoint));
    }
    QString schema;
    QString name;
    if (FTarget && SchemaOf(FTarget, schema, name)) {
        const QString type =
            qobject_cast<const TSQLiteViewInfo *>(FTarget) ? QStringLiteral("view") : QStringLiteral("table");
        // Asks for the edited copy's name, which is the new one after a rename. Virtual tables are
        // found under the type table as well.
        const QString present = ADatabase.QuerySingleValue(
            QStringLiteral("SELECT count(*) FROM %1 WHERE type = '%2' AND name = %3 COLLATE NOCASE")
                .arg(ChangePlan::SchemaTable(schema), type, Literal(name)));
        if (present != QLatin1String("1")) {
            problems << QStringLiteral("The %1 %2 is not in the database after the script.").arg(type, name);
        }
    }
    if (!problems.isEmpty()) {
        return LastChangeScripts::CommentLines(problems.join(QStringLiteral("\n")));
    }
    AClean = true;
    QString outcome = QString::fromLatin1(LastChangeScripts::NoErrorsComment);
    // Dependents left broken are only noted in the text; AClean stays true, since the warnings had
    // announced them.
    for (const QString &broken : AResult.BrokenDependents) {
        outcome += LastChangeScripts::CommentLines(QStringLiteral("Left broken, as the warnings said: ") + broken);
    }
    return outcome;
}

bool TTessalyObjectDesignViewModel::RunEditorPlan(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase,
                                                  QString &ARecorded)
{
    const TChangePlan plan = FEditor->GetPlan();
    // Filled in before the run, so that the caller's error path still has the script if RunPlan
    // throws. After a successful run it is written again with the statements that were carried
    // over.
    ARecorded = PlanText(plan);
    const ChangePlan::TApplyResult result = RunPlan(AMetadata, ADatabase, plan);
    ARecorded = PlanText(plan, result.CarriedOver);
    bool clean = false;
    ARecorded += ObservedOutcome(ADatabase, result, clean);
    return clean;
}

void TTessalyObjectDesignViewModel::RunChange(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase,
                                              QString &ARecorded)
{
    RunEditorPlan(AMetadata, ADatabase, ARecorded);
}

void TTessalyObjectDesignViewModel::EditorApply(QObject *, QObject *ASource, QObject *ATarget)
{
    Q_ASSERT_X(ATarget && ATarget->metaObject()->inherits(SourceClass()), "EditorApply",
               "the edited copy is of the designer's class");
    // Tested again because Q_ASSERT_X does nothing in release builds.
    if (!ATarget || !ATarget->metaObject()->inherits(SourceClass())) {
        return;
    }
    // The window handles events while a plan runs, so a second call can arrive before the first
    // has ended.
    if (FApplying) {
        throw EDatabaseError(Localize(QStringLiteral("A change is being applied already.")));
    }
    if (FEditor->GetPlan().IsEmpty()) {
        return;
    }
    const auto *targetItem = qobject_cast<const TCloneableItem *>(ATarget);
    QPointer<TDLSQLiteMetadata> metadata =
        targetItem ? qobject_cast<TDLSQLiteMetadata *>(targetItem->Owner()) : nullptr;
    if (!metadata) {
        metadata = CurrentMetadata();
    }
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    if (!database || !database->Connected()) {
        return;
    }
    // The edited copy was made from the stored object as it read then: a change
    // made since (an ALTER in a SQL tab, another program) would be undone.
    if (ASource && DatabaseRows(*database, ASource) != FBaseline) {
        const QString name = ObjectName(ASource);
        // Done before the throw, so the designer already shows the current object when the message
        // appears. The name was read first because the reload replaces the source.
        ReloadDesign(*metadata);
        throw EDatabaseError(Localize(QStringLiteral("%1 was changed in the database after the designer read it. "
                                                     "Nothing was applied: the designer shows it as it is now."))
                                 .arg(name));
    }
    // Comes before any state is set or an update is begun, so an exception from here leaves
    // nothing to undo.
    CheckBeforeApply(*metadata, *database);

    // A rename makes the two names differ: changing a to b records a success under b, but a
    // failure under a, which is the name still in the database. A new object has no source and
    // uses the copy's name for both.
    const QString failureName = ObjectName(ASource ? ASource : ATarget);
    const QString successName = ObjectName(ATarget);
    // Cleared before Applying turns true, so a stop from an earlier run cannot end this one, while
    // a stop from now on is kept.
    FStopRequested = false;
    FApplyDatabase = database;
    SetApplying(true);
    // Holds back reading the schema again until the matching EndUpdate, which both the success and
    // the failure path must reach.
    metadata->BeginUpdate();
    QString recorded;
    try {
        RunChange(*metadata, *database, recorded);
        Remember(*metadata, successName, recorded);
    } catch (const std::exception &error) {
        // Read once, so the recorded message and the exception thrown at the end agree even if a
        // stop is requested during the clean-up.
        const bool stopped = FStopRequested;
        const QString message = stopped ? Localize(QStringLiteral("The change was stopped.")) : MessageOf(error);
        // Nothing was recorded if the failure came before the script was written down, so the plan
        // as the editor has it now is used.
        if (recorded.isEmpty()) {
            recorded = PlanText(FEditor->GetPlan());
        }
        recorded += ScriptCommentLines(message);
        // Observed, not assumed: the protocol rolls back on failure, but what
        // is left open is closed here, and a database that does not read as
        // before is said to be so.
        if (HasDesignSavepoint(*database)) {
            try {
                const QString savepoint = QString::fromLatin1(EditorBase::DesignSavepoint);
                // ROLLBACK TO undoes the changes but leaves the savepoint itself open in SQLite;
                // only the RELEASE after it closes it.
                database->Execute(QStringLiteral("ROLLBACK TO ") + ChangePlan::QuoteName(savepoint));
                database->Execute(QStringLiteral("RELEASE ") + ChangePlan::QuoteName(savepoint));
            } catch (const std::exception &) {
                // Nothing more can be done here; what is left is reported below.
            }
        }
        if (ASource) {
            try {
                // The same comparison as before the run: rows equal to the baseline show that the
                // object, its indexes and its triggers read as they did.
                if (DatabaseRows(*database, ASource) != FBaseline) {
                    recorded += LastChangeScripts::CommentLines(
                        QStringLiteral("The database does not read as it did before the script."));
                }
            } catch (const std::exception &) {
                recorded +=
                    LastChangeScripts::CommentLines(QStringLiteral("What the database holds now could not be read."));
            }
        }
        // Recorded before EndUpdate, which may read the schema again and replace the source that
        // also receives the text.
        Remember(*metadata, failureName, recorded);
        FApplyDatabase = nullptr;
        SetApplying(false);
        try {
            if (metadata) {
                metadata->EndUpdate();
            }
        } catch (const std::exception &) {
            // The failure of the change is the one to report.
        }
        if (stopped) {
            // A stop reaches the caller as EAbort whatever error the interrupted statement raised;
            // other failures are passed on unchanged by the throw below.
            throw EAbort();
        }
        throw;
    }
    FApplyDatabase = nullptr;
    // Turned off before EndUpdate, so the design can be loaded anew from the changed schema
    // without a run still being reported. An error from that EndUpdate is not caught here and
    // reaches the caller, though the change is already made and recorded.
    SetApplying(false);
    if (metadata) {
        metadata->EndUpdate();
    }
}
