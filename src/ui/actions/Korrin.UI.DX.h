// SPDX-License-Identifier: GPL-3.0-or-later
// Bars built from the action and menu models: one QAction per model action
// (the window's action list "MainActions", bound to the model, so changing a
// model action's Enabled or Caption changes every item showing it), the main
// menu bar, the toolbars and popup menus, their images in the size that
// suits the screen, and recent-file lists in sub-menus. The .Items.cpp file
// holds the bar classes; this one the builders. Main thread.
#pragma once

#include "ui/actions/ShortCut.h"
#include "ui/binding/EventProperties.h"
#include "ui/images/Pictures.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include <functional>

class QMainWindow;
class TBarActionList;
class TKorrinActionList;
class TKorrinMenu;
class TKorrinMenuItem;

// procedure (FileName): a recent file was chosen.
class TFileNameProc : public TEvent<const QString &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TFileNameProc";
};
Q_DECLARE_METATYPE(TFileNameProc)

// A window's bars: its five parallel image lists (normal, disabled, hot,
// large, disabled large: one entry per bar item in each) and whether
// toolbars show large images. A child of the window named "BarManager".
class TBarManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool LargeIcons READ LargeIcons WRITE SetLargeIcons)
    Q_PROPERTY(TKorrinNotifyEvent OnLargeIconsChange READ OnLargeIconsChange WRITE SetOnLargeIconsChange)
public:
    explicit TBarManager(QWidget *AOwner);

    QWidget *Owner() const { return FOwner; }
    TImageList &Images() { return FImages; }
    TImageList &DisabledImages() { return FDisabledImages; }
    TImageList &HotImages() { return FHotImages; }
    TImageList &LargeImages() { return FLargeImages; }
    TImageList &DisabledLargeImages() { return FDisabledLargeImages; }
    // Sizes the lists for this screen, keeping them when they already fit.
    void SizeImageLists(int ASmall, int ALarge);

    bool LargeIcons() const { return FLargeIcons; }
    // Resizes the toolbars' images; fires OnLargeIconsChange on a change.
    void SetLargeIcons(bool AValue);
    TKorrinNotifyEvent OnLargeIconsChange() const { return FOnLargeIconsChange; }
    void SetOnLargeIconsChange(const TKorrinNotifyEvent &AValue) { FOnLargeIconsChange = AValue; }

    // The icon of a bar item's images in every form and size; null for -1.
    QIcon Icon(int AIndex) const;
    // Loads an image in every form into the five lists; answers its index
    // (-1 for an empty name). A name without art gets a placeholder.
    int AddItemImages(const QString &AImageName);
    // The toolbars' icon size in logical pixels.
    QSize ToolbarIconSize() const;
    void ApplyToolbarIconSize();

private:
    QWidget *FOwner;
    TImageList FImages;
    TImageList FDisabledImages;
    TImageList FHotImages;
    TImageList FLargeImages;
    TImageList FDisabledLargeImages;
    bool FLargeIcons = false;
    TKorrinNotifyEvent FOnLargeIconsChange;
};

// The QAction of one model action, in the window's action list: its
// shortcut works anywhere in the window; bar items link to it.
class TBarAction : public QAction {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TShortCut ShortCut READ ShortCut WRITE SetShortCut)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(TKorrinNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
public:
    explicit TBarAction(QObject *AParent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &AValue) { setText(AValue); }
    QString Hint() const { return toolTip(); }
    void SetHint(const QString &AValue);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool AValue) { setEnabled(AValue); }
    bool Visible() const { return isVisible(); }
    void SetVisible(bool AValue) { setVisible(AValue); }
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut AValue);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue) { FImageIndex = AValue; }
    TKorrinNotifyEvent OnExecute() const { return FOnExecute; }
    void SetOnExecute(const TKorrinNotifyEvent &AValue) { FOnExecute = AValue; }
    // The list whose router is asked first when the shortcut is pressed.
    void SetList(TBarActionList *AList);

protected:
    bool event(QEvent *AEvent) override;

private:
    void Triggered();

    TShortCut FShortCut = 0;
    int FImageIndex = -1;
    TKorrinNotifyEvent FOnExecute;
    QPointer<TBarActionList> FList;
};

// The window's actions, one per model action, with their image list. A
// child of the window named "MainActions"; the actions are the window's.
class TBarActionList : public QObject {
    Q_OBJECT
public:
    explicit TBarActionList(QWidget *AOwner);

    TImageList &Images() { return FImages; }
    const QList<QPointer<TBarAction>> &Actions() const { return FActions; }
    // The action of that name, ignoring case; nil when none.
    TBarAction *FindAction(const QString &AName) const;
    void Append(TBarAction *AAction);
    // Frees every action and empties the image list.
    void Clear();
    // Several actions may carry one key, each for another focus; Qt would
    // fire none of them when more than one is enabled, or the wrong one when
    // only that one is. A pressed shortcut goes to ARouter first, which
    // answers whether it took the key (it runs the action the focus calls for).
    void SetShortcutRouter(std::function<bool(TShortCut)> ARouter) { FShortcutRouter = std::move(ARouter); }
    bool RouteShortcut(TShortCut AKey) const { return FShortcutRouter && FShortcutRouter(AKey); }

private:
    TImageList FImages;
    QList<QPointer<TBarAction>> FActions;
    std::function<bool(TShortCut)> FShortcutRouter;
};

// A menu entry or toolbar button. Linked to an action, it shows the
// action's caption (unless given one of its own), hint, state and shortcut,
// and runs it when triggered.
class TBarItem : public QAction {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool BeginGroup READ BeginGroup WRITE SetBeginGroup)
public:
    explicit TBarItem(QObject *AParent = nullptr);

    QString Caption() const { return text(); }
    // A caption other than the action's stops following the action's.
    void SetCaption(const QString &AValue);
    // The item's own caption, kept whatever the action's becomes (even when the two agree now).
    void SetOwnCaption(const QString &AValue);
    QString Hint() const { return toolTip(); }
    void SetHint(const QString &AValue);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue) { FImageIndex = AValue; }
    bool BeginGroup() const { return FBeginGroup; }
    void SetBeginGroup(bool AValue) { FBeginGroup = AValue; }
    TBarAction *Action() const { return FAction.data(); }
    void SetAction(TBarAction *AAction);

private:
    void ActionChanged();

    QPointer<TBarAction> FAction;
    bool FCaptionLinked = true;
    int FImageIndex = -1;
    bool FBeginGroup = false;
};

// A sub-menu of a menu bar, menu or popup.
class TBarSubItem : public QMenu {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(bool BeginGroup READ BeginGroup WRITE SetBeginGroup)
public:
    explicit TBarSubItem(QWidget *AParent = nullptr);

    QString Caption() const { return title(); }
    void SetCaption(const QString &AValue) { setTitle(AValue); }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue) { FImageIndex = AValue; }
    bool BeginGroup() const { return FBeginGroup; }
    void SetBeginGroup(bool AValue) { FBeginGroup = AValue; }

private:
    int FImageIndex = -1;
    bool FBeginGroup = false;
};

// A toolbar, shown or hidden through Visible (bound to the settings).
class TBar : public QToolBar {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
public:
    explicit TBar(QWidget *AParent = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &AValue) { setWindowTitle(AValue); }
    // What the toolbar is set to, whether or not its window shows.
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool AValue) { setVisible(AValue); }
};

// A recent-files list at the end of a sub-menu: up to MaxItems entries,
// one per file of Items; choosing one sets ItemIndex and fires OnClick.
class TBarListItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE SetItemIndex)
    Q_PROPERTY(TKorrinNotifyEvent OnClick READ OnClick WRITE SetOnClick)
public:
    static constexpr int MaxItems = 10;

    explicit TBarListItem(QMenu *AMenu);

    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &AValue);
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int AValue) { FItemIndex = AValue; }
    TKorrinNotifyEvent OnClick() const { return FOnClick; }
    void SetOnClick(const TKorrinNotifyEvent &AValue) { FOnClick = AValue; }
    // The menu entries showing the files.
    QList<QAction *> Entries() const { return FEntries; }
    // Chooses the entry at AIndex, as a click does.
    void Click(int AIndex);

private:
    void Rebuild();

    QPointer<QMenu> FMenu;
    QStringList FItems;
    int FItemIndex = -1;
    TKorrinNotifyEvent FOnClick;
    QList<QAction *> FEntries;
};

// Calls its procedure with the file a recent-files list chose. Owned by the list.
class TRecentFilesHandler : public QObject {
    Q_OBJECT
public:
    TRecentFilesHandler(QObject *AOwner, const TFileNameProc &AProc);
    Q_INVOKABLE void Click(QObject *Sender);

private:
    TFileNameProc FProc;
};

// Builds (or completes) the bar manager, the action list, the main menu bar
// "bar_MainMenu" and the toolbars of AOwner from the models.
void BuildBarManager(TKorrinActionList *AActions, TKorrinMenu *AMainMenu, TKorrinMenu *AToolbars, QWidget *AOwner);
// Fills a popup menu from a menu model; its items' names carry the popup's
// name and a process-wide number, so popups of one model stay apart.
void BuildPopupMenu(TKorrinActionList *AActions, TKorrinMenu *AMenu, QMenu *APopup, QWidget *AOwner);
// Adds a recent-files list to every sub-menu whose name ends with
// AItemSuffix, in a window's bars (AContainer a bar manager) or a popup.
void AddRecentFilesLists(QObject *AContainer, const QString &AItemSuffix, QObject *ASource,
                         const QString &ASourcePropertyName, const TFileNameProc &AOnFile);

namespace BarBuilder {
// The bar manager of a window, created when missing.
TBarManager *BarManagerOf(QWidget *AOwner);
// The action list of a window, created when missing.
TBarActionList *ActionListOf(QWidget *AOwner);
// A bar item or sub-menu of that name in a menu bar or menu, searched
// through every sub-menu, ignoring case; nil when none.
QObject *FindLink(QWidget *AContainer, const QString &AName);
// The number the next popup gets (tests).
int PopupCounter();
// The image of an icon for a size in device pixels and a mode.
using TIconForm = std::function<QImage(const QSize &ASize, QIcon::Mode AMode)>;
// An icon whose images are made by AForm when first painted, not before.
QIcon DeferredIcon(TIconForm AForm);
} // namespace BarBuilder

// Clears the list, adds the classic kinds "Flat", "Standard", "Ultra Flat",
// "Office", "Native", then (with a painter manager) the names of every
// painter that is not internal, sorted, without duplicates.
void ListLookAndFeelKinds(QStringList &AList);
