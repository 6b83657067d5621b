// SPDX-License-Identifier: GPL-3.0-or-later
// What the table, view and virtual-table designers share: the object handed in
// by the Design tab, the stored object and the edited copy fed to the owned
// schema editor, the Modified flag that only a visible designer raises, the
// last change script reloaded from the store, and the apply path. The apply
// runs the editor's plan through ChangePlan::Apply on the main thread, shows
// its steps as progress, can be stopped, and records what the database shows
// afterwards. Owned by the Design tab's view model; main thread.
#pragma once

#include "schema/ChangePlan.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLiteBaseEditor;

// The apply, one call of EditorApply:
//   idle      - Applying false. EditorApply with a script and a schema model
//               checks first (nothing has run when a check raises): the
//               stored object must still read as it did when the edited
//               copy was made from it (else the design is loaded again and
//               the apply refused), then the designer's own refusals.
//   running   - Applying true, between OnApplyStarted and OnApplyStopped;
//               the schema model in one update. Each step of the plan moves
//               ApplyStep; StopApply makes the running statement or the next
//               step fail, and the protocol rolls back.
//   recorded  - the script and its outcome, as observed from the database
//               (RecordOutcome), stored as the object's last change script;
//               then the update ends, which refreshes the schema model.
class TTessalyObjectDesignViewModel : public TViewModel {
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QString SourceClass READ SourceClassName)
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject *Target READ Target WRITE SetTarget)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(TKorrinNotifyEvent OnResetTab READ OnResetTab WRITE SetOnResetTab)
    Q_PROPERTY(TKorrinNotifyEvent OnApplyDesign READ OnApplyDesign WRITE SetOnApplyDesign)
    Q_PROPERTY(TKorrinNotifyEvent OnCancelDesign READ OnCancelDesign WRITE SetOnCancelDesign)
    Q_PROPERTY(bool Applying READ Applying)
    Q_PROPERTY(int ApplyStep READ ApplyStep)
    Q_PROPERTY(int ApplyStepCount READ ApplyStepCount)
    Q_PROPERTY(TKorrinNotifyEvent OnApplyStarted READ OnApplyStarted WRITE SetOnApplyStarted)
    Q_PROPERTY(TKorrinNotifyEvent OnApplyStopped READ OnApplyStopped WRITE SetOnApplyStopped)
public:
    ~TTessalyObjectDesignViewModel() override;

    // The class the designer edits, a constant per designer.
    virtual const QMetaObject *SourceClass() const = 0;
    QString SourceClassName() const { return QString::fromLatin1(SourceClass()->className()); }

    QObject *CurrentObject() const { return FCurrentObject; }
    void SetCurrentObject(QObject *AValue);
    QObject *Source() const { return FSource; }
    void SetSource(QObject *AValue);
    QObject *Target() const { return FTarget; }
    void SetTarget(QObject *AValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);
    TDLSQLiteMetadata *CurrentMetadata() const;
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    bool Modified() const { return FModified; }
    void SetModified(bool AValue);
    TKorrinNotifyEvent OnResetTab() const { return FOnResetTab; }
    void SetOnResetTab(const TKorrinNotifyEvent &AValue) { FOnResetTab = AValue; }
    // The sheet's Apply and Cancel, for a caller beside the sheet (closing the window).
    TKorrinNotifyEvent OnApplyDesign() const { return FOnApplyDesign; }
    void SetOnApplyDesign(const TKorrinNotifyEvent &AValue) { FOnApplyDesign = AValue; }
    TKorrinNotifyEvent OnCancelDesign() const { return FOnCancelDesign; }
    void SetOnCancelDesign(const TKorrinNotifyEvent &AValue) { FOnCancelDesign = AValue; }
    bool Applying() const { return FApplying; }
    int ApplyStep() const { return FApplyStep; }
    int ApplyStepCount() const { return FApplyStepCount; }
    TKorrinNotifyEvent OnApplyStarted() const { return FOnApplyStarted; }
    void SetOnApplyStarted(const TKorrinNotifyEvent &AValue) { FOnApplyStarted = AValue; }
    TKorrinNotifyEvent OnApplyStopped() const { return FOnApplyStopped; }
    void SetOnApplyStopped(const TKorrinNotifyEvent &AValue) { FOnApplyStopped = AValue; }

    TSQLiteBaseEditor &Editor() const { return *FEditor; }
    // The object's name as the store and the schema model find it ("schema."
    // before it outside main); empty for nil.
    static QString ObjectName(const QObject *AObject);

    // The apply path (the form's apply event): ASender the sheet's controller,
    // ASource the stored object (nil for a new one), ATarget the edited copy.
    // Raises when the change was refused or failed; the database is then as before.
    Q_INVOKABLE void EditorApply(QObject *ASender, QObject *ASource, QObject *ATarget);
    Q_INVOKABLE void ResetTab();
    // Applies the design as the sheet's Apply does (its checks first); raises
    // why when it is refused or fails. Without a sheet, the apply path itself.
    void ApplyDesign();
    // Drops the unapplied edits as the sheet's Cancel does.
    void CancelDesign();
    // The database the design changes: the edited copy's, else the current one.
    TDLSQLiteMetadata *DesignedDatabase() const;
    // Stops a running apply: the running statement is interrupted, the plan
    // rolled back. Nothing while none runs.
    Q_INVOKABLE void StopApply(QObject *ASender = nullptr);
    void RefreshChangeScript();
    // The edited copy ADesign as its change will leave it, for the checks to
    // ask the library about; nil when that is ADesign as it stands.
    virtual std::unique_ptr<QObject> AppliedDesign(QObject *) const { return nullptr; }

protected:
    TTessalyObjectDesignViewModel(std::unique_ptr<TSQLiteBaseEditor> AEditor, QObject *AParent);

    // Feed the editor's stored and edited object.
    virtual void SetEditorSource(QObject *AValue) = 0;
    virtual void SetEditorTarget(QObject *AValue) = 0;
    // Loading an object of any class (the table designer decides ReadOnly).
    virtual void ObjectLoaded(QObject *) {}
    // What must stop the apply before anything runs (raises); nothing in the base.
    virtual void CheckBeforeApply(TDLSQLiteMetadata &, TDLSQLiteDatabase &) {}
    // Runs the change into ARecorded: the script and its outcome. Raises on failure.
    virtual void RunChange(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase, QString &ARecorded);
    // The editor's plan, run and recorded; true when it ran and the database
    // shows it as the plan meant (not skipped, nothing left open).
    bool RunEditorPlan(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase, QString &ARecorded);

    // A plan through the protocol, its steps shown as progress and stoppable.
    ChangePlan::TApplyResult RunPlan(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase,
                                     const TChangePlan &APlan);
    // The plan's statements as the script shows them, without the comment
    // block that explains the quoting restore; a carry-over as the statement
    // it ran (ACarriedOver), when it ran one.
    static QString PlanText(const TChangePlan &APlan, const QString &ACarriedOver = QString());
    // The outcome of a plan that ran, as the database shows it: the no-errors
    // line only when the object is there under its new name and the plan's
    // savepoint is gone; a skipped plan says why; views and triggers it left
    // broken (each warned about) are listed.
    QString ObservedOutcome(TDLSQLiteDatabase &ADatabase, const ChangePlan::TApplyResult &AResult, bool &AClean) const;

private:
    // The schema rows of an object as the model holds them, and as the
    // database holds them now ("type U+0001 name U+0001 sql", sorted).
    static QStringList ModelRows(const QObject *AObject);
    static QStringList DatabaseRows(TDLSQLiteDatabase &ADatabase, const QObject *AObject);
    void CaptureBaseline();
    // Loads the object again from a fresh reading of the schema.
    void ReloadDesign(TDLSQLiteMetadata &AMetadata);
    void Remember(TDLSQLiteMetadata &AMetadata, const QString &AName, const QString &AText);
    void EditorChanged(QObject *ASender, const QString &APropertyName);
    void SetApplying(bool AValue);
    void SetApplyStep(int AStep, int ACount);

    std::unique_ptr<TSQLiteBaseEditor> FEditor;
    QPointer<QObject> FCurrentObject;
    QPointer<QObject> FSource;
    QPointer<QObject> FTarget;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    bool FVisible = false;
    bool FModified = false;
    TKorrinNotifyEvent FOnResetTab;
    TKorrinNotifyEvent FOnApplyDesign;
    TKorrinNotifyEvent FOnCancelDesign;
    TKorrinNotifyEvent FOnApplyStarted;
    TKorrinNotifyEvent FOnApplyStopped;
    // The stored object's rows when the edited copy was made from it.
    QStringList FBaseline;
    bool FApplying = false;
    bool FStopRequested = false;
    int FApplyStep = 0;
    int FApplyStepCount = 0;
    QPointer<TDLSQLiteDatabase> FApplyDatabase;
};
