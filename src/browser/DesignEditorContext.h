// SPDX-License-Identifier: GPL-3.0-or-later
// What the table, view and virtual-table editing contexts share: the schema
// model of the designed object's database, the syntax checker with its
// delayed answers, validation as errors followed by warnings (only errors
// block Apply), and the pick lists that depend on the database, read from the
// schema model. The design view owns a context through the sheet; main thread.
#pragma once

#include "browser/DesignChecks.h"

#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class TDLSQLiteMetadata;
class TObjectViewModel;

// The state a context shares with the pick lists of the view models it made
// (they may outlive a change of the current database).
struct TDesignContextState {
    QPointer<TDLSQLiteMetadata> Metadata;
    // The design's working copy last validated (a table, view or virtual
    // table): the owner of list rows that are being typed and have none yet.
    QPointer<QObject> Root;
};

// The items of the pick lists; one per view model, its child.
class TDesignPickLists : public QObject {
    Q_OBJECT
public:
    TDesignPickLists(std::shared_ptr<TDesignContextState> AState, QObject *AParent);

    // Tables of the owning table's schema, by name, in model order, and the
    // designed table itself under its new name (in the place of the one it replaces).
    void ParentTables(QObject *ASender, QObject *ASource, QStringList &AItems);
    // Columns of the table a foreign key names (the designed table's as it is
    // designed); empty when there is none such.
    void ParentColumns(QObject *ASender, QObject *ASource, QStringList &AItems);
    void OwnerColumns(QObject *ASender, QObject *ASource, QStringList &AItems);
    // Columns of the trigger's table or view; in the table designer only for UPDATE OF.
    void TriggerColumns(QObject *ASender, QObject *ASource, QStringList &AItems);
    void AnyEventTriggerColumns(QObject *ASender, QObject *ASource, QStringList &AItems);
    void Types(QObject *ASender, QObject *ASource, QStringList &AItems);
    void Collations(QObject *ASender, QObject *ASource, QStringList &AItems);
    void Modules(QObject *ASender, QObject *ASource, QStringList &AItems);

private:
    void TriggerColumnsOf(QObject *ASource, QStringList &AItems, bool AOnlyUpdateOf);

    std::shared_ptr<TDesignContextState> FState;
};

class TDesignEditorContext : public TObjectEditorContext {
public:
    TDesignEditorContext();

    TDLSQLiteMetadata *CurrentMetadata() const;
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    DesignChecks::TSyntaxChecker &Checker() { return FChecker; }
    // Called when delayed syntax answers arrived: the sheet validates again.
    void SetOnChecked(std::function<void()> AHandler) { FChecker.OnChecked = std::move(AHandler); }
    // What the design becomes when it is applied (a table's expressions given
    // the columns' new names): the checks ask the library about that. Unset,
    // or answering nil: the design as it stands.
    void SetAppliedDesign(std::function<std::unique_ptr<QObject>(QObject *)> AProvider)
    {
        FAppliedDesign = std::move(AProvider);
    }

    // Appends the messages of the object; errors block, warnings inform.
    virtual void Check(QObject *, QStringList &, QStringList &) {}
    // Errors, then warnings.
    void Validate(QObject *AObject, QStringList &AErrors) override;
    int GetValidatorRows() override { return 4; }
    // Valid while Check finds no error.
    bool IsValid(QObject *AObject) override;
    // Answers the pending syntax checks before the last word on Apply.
    bool ConfirmApply(QObject *AObject) override;
    // A design is checked without the new items still being filled in their
    // own sheets: their messages would speak of what is not there yet.
    void BeginNewItem(QObject *AItem) override;
    void EndNewItem(QObject *AItem) override;
    // The errors of the object; empty when it may be applied.
    QStringList Errors(QObject *AObject);

    // Walks up the owners of a schema item to one of AClass; from a designed
    // table, view or virtual table the walk continues at the current database's model.
    QObject *FindOwner(QObject *AItem, const QMetaObject &AClass) const;
    static QObject *FindOwner(QObject *AItem, const QMetaObject &AClass, const TDesignContextState &AState);

protected:
    // The scope of the checks of an item: its database's model and what it replaces.
    DesignChecks::TCheckScope Scope(QObject *AItem);
    const std::shared_ptr<TDesignContextState> &State() const { return FState; }
    void Remember(QObject *AObject);
    // What ADesign (the design being checked) becomes when it is applied; nil
    // when that is the design as it stands.
    std::unique_ptr<QObject> AppliedDesign(QObject *ADesign) const;

private:
    // The list properties and positions from a design down to one of its items.
    using TItemPath = QList<QPair<QByteArray, int>>;
    // Check of AObject, or of a copy of it without the new items, which then stands in for it.
    void CheckDesign(QObject *AObject, QStringList &AErrors, QStringList &AWarnings);
    static void RemoveItems(QObject &ACopy, const QList<TItemPath> &APaths);

    std::shared_ptr<TDesignContextState> FState;
    DesignChecks::TSyntaxChecker FChecker;
    std::function<std::unique_ptr<QObject>(QObject *)> FAppliedDesign;
    QList<QPointer<QObject>> FNewItems;
    // While a copy without the new items is checked: the copy, the design and
    // where the items stood in it.
    QObject *FStandIn = nullptr;
    QObject *FStoodFor = nullptr;
    QList<TItemPath> FLeftOut;
};

namespace DesignContexts {

// A new view model of that exact class with the pick lists attached by ABind.
template <class TViewModelClass>
std::unique_ptr<TObjectViewModel> Make(const std::shared_ptr<TDesignContextState> &AState,
                                       const std::function<void(TViewModelClass &, TDesignPickLists &)> &ABind)
{
    auto model = std::make_unique<TViewModelClass>();
    auto *lists = new TDesignPickLists(AState, model.get());
    ABind(*model, *lists);
    return model;
}

// Attaches a provider to the row of that property (nothing when the row is not there).
void Provide(TObjectViewModel &AModel, const char *AProperty, TDesignPickLists &ALists,
             void (TDesignPickLists::*AProvider)(QObject *, QObject *, QStringList &));

} // namespace DesignContexts
