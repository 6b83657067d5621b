// SPDX-License-Identifier: GPL-3.0-or-later
// What a tree control asks of the objects it shows: the root, the children
// of a node with their texts, names and icon names, the selection, and
// notice of structural changes and of nodes to redraw. The schema tree's
// adapter answers it; the control knows nothing else of the objects.
#pragma once

#include "ui/binding/EventProperties.h"

#include "system/Korrin.System.Collections.Common.h"

#include <QString>

class TKorrinObjectListBase;

// procedure (Sender, Item): a node's text must be refreshed, or the node repainted at once.
class TTextChangeEvent : public TEvent<QObject *, QObject *> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TTextChangeEvent";
};

Q_DECLARE_METATYPE(TTextChangeEvent)

class ITreeViewAdapter {
public:
    virtual ~ITreeViewAdapter() = default;
    virtual QObject *GetRoot() const = 0;
    virtual void SetRoot(QObject *AValue) = 0;
    // The node's display text, identifying name and icon image name.
    virtual QString GetText(QObject *AItem) const = 0;
    virtual QString GetName(QObject *AItem) const = 0;
    virtual QString GetIconName(QObject *AItem) const = 0;
    // The children of a parent; nil stands for the top level.
    virtual QObject *GetItem(QObject *AParent, int AIndex) const = 0;
    virtual int GetItemCount(QObject *AParent) const = 0;
    // The selected objects (a list that does not own them).
    virtual TKorrinObjectListBase *GetSelection() const = 0;
    virtual void AddObserver(const TKorrinCollectionNotifyEvent &AEvent) = 0;
    virtual void RemoveObserver(const TKorrinCollectionNotifyEvent &AEvent) = 0;
    virtual TTextChangeEvent GetOnTextChange() const = 0;
    virtual void SetOnTextChange(const TTextChangeEvent &AValue) = 0;
    virtual TTextChangeEvent GetOnPaintNow() const = 0;
    virtual void SetOnPaintNow(const TTextChangeEvent &AValue) = 0;
};

Q_DECLARE_METATYPE(ITreeViewAdapter *)
