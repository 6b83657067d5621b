// SPDX-License-Identifier: GPL-3.0-or-later
// The visual side of the Design tab: one object-editor sheet per designer
// (table, view, virtual table) built for the designer's class with its
// editing context, relaying the sheet's apply and cancel, and saying on the
// Apply button why it is disabled. The factories bind one such view to each
// designer and the container factory builds the tab that holds the three.
// Owned by the main window's Design tab; main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <QPointer>

class TDLSQLiteMetadata;

class TTessalyObjectDesignView : public TViewPanel {
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject *Target READ Target WRITE SetTarget)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
    Q_PROPERTY(TApplyChangesEvent BeforeApplyChanges READ BeforeApplyChanges WRITE SetBeforeApplyChanges)
    Q_PROPERTY(TApplyChangesEvent OnApplyChanges READ OnApplyChanges WRITE SetOnApplyChanges)
    Q_PROPERTY(TKorrinNotifyEvent OnCancelChanges READ OnCancelChanges WRITE SetOnCancelChanges)
    Q_PROPERTY(TApplyChangesEvent AfterApplyChanges READ AfterApplyChanges WRITE SetAfterApplyChanges)
    Q_PROPERTY(QString Identifier READ Identifier WRITE SetIdentifier)
    Q_PROPERTY(bool ShowConstraintNames READ ShowConstraintNames WRITE SetShowConstraintNames)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString ApplyHint READ ApplyHint)
public:
    explicit TTessalyObjectDesignView(QWidget *AOwner);
    ~TTessalyObjectDesignView() override;

    // The sheet, built at the first need: a designer never shown costs its window nothing.
    TVclHelper *EditorHelper() const;
    QObject *Source() const;
    void SetSource(QObject *AValue);
    QObject *Target() const { return FTarget; }
    void SetTarget(QObject *AValue);
    const QMetaObject *SourceClass() const { return FSourceClass; }
    void SetSourceClass(const QMetaObject *AValue);
    const TObjectEditorContextRef &Context() const { return FContext; }
    void SetContext(const TObjectEditorContextRef &AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }
    TApplyChangesEvent BeforeApplyChanges() const { return FBeforeApplyChanges; }
    void SetBeforeApplyChanges(const TApplyChangesEvent &AValue) { FBeforeApplyChanges = AValue; }
    TApplyChangesEvent OnApplyChanges() const { return FOnApplyChanges; }
    void SetOnApplyChanges(const TApplyChangesEvent &AValue) { FOnApplyChanges = AValue; }
    TKorrinNotifyEvent OnCancelChanges() const { return FOnCancelChanges; }
    void SetOnCancelChanges(const TKorrinNotifyEvent &AValue) { FOnCancelChanges = AValue; }
    TApplyChangesEvent AfterApplyChanges() const { return FAfterApplyChanges; }
    void SetAfterApplyChanges(const TApplyChangesEvent &AValue) { FAfterApplyChanges = AValue; }
    QString Identifier() const { return FIdentifier; }
    void SetIdentifier(const QString &AValue);
    bool ShowConstraintNames() const;
    void SetShowConstraintNames(bool AValue);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    TDLSQLiteMetadata *CurrentMetadata() const;
    // Passed to the context: its pick lists and checks follow the current database.
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    bool NeedRecreateEditor() const { return FNeedRecreateEditor; }
    // Why Apply is disabled; empty while it is enabled.
    QString ApplyHint() const { return FApplyHint; }

    Q_INVOKABLE void EditorBeforeApplyChanges(QObject *ASender, QObject *ASource, QObject *ATarget);
    Q_INVOKABLE void EditorApplyChanges(QObject *ASender, QObject *ASource, QObject *ATarget);
    Q_INVOKABLE void EditorAfterApplyChanges(QObject *ASender, QObject *ASource, QObject *ATarget);
    Q_INVOKABLE void EditorCancelChanges(QObject *ASender);
    Q_INVOKABLE void ResetTab(QObject *ASender = nullptr);
    // The sheet's Apply, for a caller beside it: raises why a design that its
    // checks refuse is not applied, as well as the apply's own failure.
    Q_INVOKABLE void ApplyDesign(QObject *ASender = nullptr);
    // The sheet's Cancel.
    Q_INVOKABLE void CancelDesign(QObject *ASender = nullptr);

    // Showing the view offers a new object's design to the designer.
    void setVisible(bool AVisible) override;

private:
    // ANow: build even while the view is hidden and has no sheet yet.
    void RecreateEditor(bool ANow = false);
    void BufferChange(QObject *ASender);
    // The sheet's working copy as the designer's Target: a hidden view without
    // an object offers none, so that a hidden designer holds no new design
    // that would read as modified the moment it is shown.
    void OfferTarget();
    void TargetChanged(QObject *ASender, const QString &APropertyName);
    // The validation box, the buttons and the Apply hint, again.
    void Revalidate();
    void UpdateApplyHint();
    void RestoreTabIndex();
    void SaveTabIndex();

    QPointer<TVclHelper> FEditorHelper;
    // The first sheet waits until the view is shown or given an object.
    bool FEditorPending = false;
    const QMetaObject *FSourceClass = nullptr;
    TObjectEditorContextRef FContext;
    QPointer<QObject> FTarget;
    TKorrinNotifyEvent FOnChange;
    TKorrinNotifyEvent FOnCancelChanges;
    TApplyChangesEvent FOnApplyChanges;
    QString FIdentifier;
    TApplyChangesEvent FBeforeApplyChanges;
    TApplyChangesEvent FAfterApplyChanges;
    bool FNeedRecreateEditor = false;
    bool FReadOnly = false;
    bool FShown = false;
    QString FApplyHint;
};

// The three designers' views: each makes a TTessalyObjectDesignView in the
// Design tab's view and binds it to its designer view model.
class TTessalyTableDesignViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

class TTessalyViewDesignViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

class TTessalyVirtualTableDesignViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

// The Design tab's own view: holds the three designers' views.
class TTessalyDesignView : public TViewPanel {
    Q_OBJECT
public:
    explicit TTessalyDesignView(QWidget *AOwner);
};

// The Design tab in the main window's tab sheet.
class TTessalyDesignViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

namespace ObjectDesignViews {

// The four factories, designers first (start-up and fixtures; after the view registry started).
void RegisterViewFactories();

} // namespace ObjectDesignViews
