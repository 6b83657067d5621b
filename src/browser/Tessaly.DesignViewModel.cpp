// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DesignViewModel.h"

#include "schema/Tessaly.MetadataList.h"
#include "ui/Korrin.Localization.h"

// Holds three designers, for tables, views and virtual tables, and shows the one whose class
// matches the selected object. Selection flows down: the metadata list notifies ListChanged,
// FollowList picks the object, and SetSourceObject passes it to each designer. State flows back
// up: the designers are observed, and DesignerChanged folds their titles and flags into one title,
// Modified and Applying. While Applying is set, FollowList takes no new selection from the list.
TTessalyDesignViewModel::TTessalyDesignViewModel(QObject *AParent)
    : TViewModel(AParent), FTableDesignViewModel(std::make_unique<TTessalyTableDesignViewModel>()),
      FVirtualTableDesignViewModel(std::make_unique<TTessalyVirtualTableDesignViewModel>()),
      FViewDesignViewModel(std::make_unique<TTessalyViewDesignViewModel>())
{
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        designer->AddObserver({this, &TTessalyDesignViewModel::DesignerChanged});
    }
    DesignerChanged(nullptr, QString());
}

TTessalyDesignViewModel::~TTessalyDesignViewModel()
{
    // Both kinds of observer registration hold a pointer to this object, so they are undone here,
    // while the designers still exist.
    SetMetadataList(nullptr);
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        designer->RemoveObserver({this, &TTessalyDesignViewModel::DesignerChanged});
    }
}

QList<TTessalyObjectDesignViewModel *> TTessalyDesignViewModel::Designers() const
{
    // The order matters: VisibleDesigner returns the first visible entry, and DesignerChanged
    // takes its title from the first entry with a source.
    return {FTableDesignViewModel.get(), FViewDesignViewModel.get(), FVirtualTableDesignViewModel.get()};
}

QString TTessalyDesignViewModel::SourceClassName() const
{
    return FSourceClass ? QString::fromLatin1(FSourceClass->className()) : QString();
}

void TTessalyDesignViewModel::SetSourceObject(QObject *AValue)
{
    FSourceObject = AValue;
    // Visibility is switched before the designers receive the object, and hidden designers receive
    // it too.
    SetSourceClass(AValue ? AValue->metaObject() : nullptr);
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        designer->SetCurrentObject(AValue);
    }
    NotifyPropertyChanged(QStringLiteral("SourceObject"));
}

void TTessalyDesignViewModel::SetSourceClass(const QMetaObject *AValue)
{
    if (FSourceClass != AValue) {
        FSourceClass = AValue;
        NotifyPropertyChanged(QStringLiteral("SourceClass"));
    }
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        // Compares meta-object pointers, so only the exact class matches; an object of a derived
        // class would not show its base's designer. This runs even when the class is unchanged.
        designer->SetVisible(AValue == designer->SourceClass());
    }
}

TTessalyObjectDesignViewModel *TTessalyDesignViewModel::VisibleDesigner() const
{
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        if (designer->Visible()) {
            return designer;
        }
    }
    return nullptr;
}

void TTessalyDesignViewModel::ResetTab()
{
    if (TTessalyObjectDesignViewModel *designer = VisibleDesigner()) {
        designer->ResetTab();
    }
}

void TTessalyDesignViewModel::RefreshChangeScript()
{
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        designer->RefreshChangeScript();
    }
}

TDLSQLiteMetadata *TTessalyDesignViewModel::DesignedDatabase() const
{
    TTessalyObjectDesignViewModel *designer = VisibleDesigner();
    return designer ? designer->DesignedDatabase() : nullptr;
}

void TTessalyDesignViewModel::ApplyChanges()
{
    if (TTessalyObjectDesignViewModel *designer = VisibleDesigner()) {
        designer->ApplyDesign();
    }
}

void TTessalyDesignViewModel::CancelChanges()
{
    if (TTessalyObjectDesignViewModel *designer = VisibleDesigner()) {
        designer->CancelDesign();
    }
}

void TTessalyDesignViewModel::StopApply(QObject *ASender)
{
    // Goes to hidden designers as well, because DesignerChanged counts an apply in any of them.
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        designer->StopApply(ASender);
    }
}

void TTessalyDesignViewModel::DesignerChanged(QObject *, const QString &)
{
    QString title = Localize(QStringLiteral("Design"));
    bool modified = false;
    bool applying = false;
    bool titled = false;
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        if (!titled && designer->Source()) {
            title = designer->Title();
            titled = true;
        }
        // Only a visible designer's edits count as modified, whereas an apply counts even in a
        // hidden one. With a hidden designer modified and applying, Modified stays false and
        // Applying becomes true.
        modified = modified || (designer->Modified() && designer->Visible());
        applying = applying || designer->Applying();
    }
    SetTitle(title);
    if (FModified != modified) {
        // Stored before notifying, so an observer that reads the property back gets the new value.
        FModified = modified;
        NotifyPropertyChanged(QStringLiteral("Modified"));
        if (FModifiedMirror) {
            FModifiedMirror->setProperty("DesignModified", FModified);
        }
    }
    if (FApplying != applying) {
        FApplying = applying;
        NotifyPropertyChanged(QStringLiteral("Applying"));
    }
}

void TTessalyDesignViewModel::SetModifiedMirror(QObject *AValue)
{
    FModifiedMirror = AValue;
    if (FModifiedMirror) {
        // DesignerChanged writes to the mirror only when the flag changes, so a new mirror is
        // given the current value at once.
        FModifiedMirror->setProperty("DesignModified", FModified);
    }
}

void TTessalyDesignViewModel::SetMetadataList(TMetadataList *AValue)
{
    if (FMetadataList == AValue) {
        return;
    }
    if (FMetadataList) {
        FMetadataList->Notifier().RemoveObserver({this, &TTessalyDesignViewModel::ListChanged});
    }
    FMetadataList = AValue;
    if (FMetadataList) {
        FMetadataList->Notifier().AddObserver({this, &TTessalyDesignViewModel::ListChanged});
        // Catches up with a selection made before the observer was added. FollowList dereferences
        // the list, so it must not run without one.
        FollowList();
    }
}

void TTessalyDesignViewModel::ListChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName == QLatin1String("CurrentObject") || APropertyName == QLatin1String("CurrentMetadata")) {
        FollowList();
    }
}

void TTessalyDesignViewModel::FollowList()
{
    for (TTessalyObjectDesignViewModel *designer : Designers()) {
        designer->SetCurrentMetadata(FMetadataList->CurrentMetadata());
    }
    // A refresh clears the selection before it selects the object read again:
    // the design stays until another object is selected. An apply selects
    // the object it changed itself once it is over.
    QObject *current = FMetadataList->CurrentObject();
    // FListObject is the last selection taken from the list, kept apart from FSourceObject. If the
    // list stays on A while SetSourceObject is called with B, another notification for A leaves B
    // in place. During an apply FListObject is not updated, so a selection skipped then still
    // counts as new at the next notification.
    if (current && current != FListObject && !FApplying) {
        FListObject = current;
        if (current != FSourceObject) {
            SetSourceObject(current);
        }
    }
}
