// SPDX-License-Identifier: GPL-3.0-or-later
// The Design tab's view model: it owns the table, view and virtual-table
// designers, shows exactly the one whose class is the selected object's (or
// the class of a new object), and keeps the tab's title and Modified flag.
// The main view model owns it among its fixed tabs; the object tab factory
// makes it. Main thread.
#pragma once

#include "browser/Tessaly.TableDesignViewModel.h"
#include "browser/Tessaly.ViewDesignViewModel.h"
#include "browser/Tessaly.VirtualTableDesignViewModel.h"

#include "shell/window/Tessaly.MainServices.h"

class TMetadataList;

class TTessalyDesignViewModel : public TViewModel, public IDesignTabViewModel {
    Q_OBJECT
    Q_PROPERTY(QObject *SourceObject READ SourceObject WRITE SetSourceObject)
    Q_PROPERTY(QString SourceClass READ SourceClassName)
    Q_PROPERTY(TTessalyTableDesignViewModel *TableDesignViewModel READ TableDesignViewModel)
    Q_PROPERTY(TTessalyViewDesignViewModel *ViewDesignViewModel READ ViewDesignViewModel)
    Q_PROPERTY(TTessalyVirtualTableDesignViewModel *VirtualTableDesignViewModel READ VirtualTableDesignViewModel)
    Q_PROPERTY(bool Modified READ Modified)
    Q_PROPERTY(bool Applying READ Applying)
public:
    Q_INVOKABLE explicit TTessalyDesignViewModel(QObject *AParent = nullptr);
    ~TTessalyDesignViewModel() override;

    QObject *SourceObject() const override { return FSourceObject; }
    // Picks the designer for the object's class and hands the object to all three.
    void SetSourceObject(QObject *AValue) override;
    const QMetaObject *SourceClass() const { return FSourceClass; }
    QString SourceClassName() const;
    // Shows the designer of that class (nil: none).
    void SetSourceClass(const QMetaObject *AValue) override;
    TTessalyTableDesignViewModel *TableDesignViewModel() const { return FTableDesignViewModel.get(); }
    TTessalyViewDesignViewModel *ViewDesignViewModel() const { return FViewDesignViewModel.get(); }
    TTessalyVirtualTableDesignViewModel *VirtualTableDesignViewModel() const
    {
        return FVirtualTableDesignViewModel.get();
    }
    bool Modified() const override { return FModified; }
    bool Applying() const { return FApplying; }
    // The visible designer, or nil.
    TTessalyObjectDesignViewModel *VisibleDesigner() const;

    void ResetTab() override;
    void RefreshChangeScript() override;
    TDLSQLiteMetadata *DesignedDatabase() const override;
    // The visible designer's Apply and Cancel, as its sheet runs them.
    void ApplyChanges() override;
    void CancelChanges() override;
    // Stops the visible designer's running apply.
    Q_INVOKABLE void StopApply(QObject *ASender = nullptr);

    // The open databases: the designers create new objects in the current
    // database, and the tab designs the object selected in the tree.
    void SetMetadataList(TMetadataList *AValue);
    // An object whose "DesignModified" property follows Modified (the main view model).
    void SetModifiedMirror(QObject *AValue);

private:
    QList<TTessalyObjectDesignViewModel *> Designers() const;
    void DesignerChanged(QObject *ASender, const QString &APropertyName);
    void ListChanged(QObject *ASender, const QString &APropertyName);
    void FollowList();

    std::unique_ptr<TTessalyTableDesignViewModel> FTableDesignViewModel;
    std::unique_ptr<TTessalyVirtualTableDesignViewModel> FVirtualTableDesignViewModel;
    std::unique_ptr<TTessalyViewDesignViewModel> FViewDesignViewModel;
    QPointer<QObject> FSourceObject;
    const QMetaObject *FSourceClass = nullptr;
    bool FModified = false;
    bool FApplying = false;
    QPointer<TMetadataList> FMetadataList;
    // The tree's object last followed: only a new selection replaces the
    // design (a new object's design stays while the tree keeps its selection).
    QPointer<QObject> FListObject;
    QPointer<QObject> FModifiedMirror;
};
