// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.DX.h"

#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/actions/Korrin.UI.Menus.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/images/IconTheme.h"
#include "ui/images/ImageResources.h"
#include "ui/images/Korrin.UI.ImageTools.h"
#include "ui/images/ScreenMetrics.h"
#include "ui/skins/LookAndFeel.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.UI.Settings.Intf.h"

#include <QLayout>
#include <QMainWindow>

namespace {

int &Counter()
{
    // One count for the whole process, raised before each use, so the first popup menu is numbered
    // 101.
    static int counter = 100;
    return counter;
}

bool SameName(const QObject *AObject, const QString &AName)
{
    return AObject->objectName().compare(AName, Qt::CaseInsensitive) == 0;
}

// The links of a menu bar or menu: its items and sub-menus, depth first.
void CollectLinks(QWidget *AContainer, QList<QObject *> &ALinks)
{
    for (QAction *action : AContainer->actions()) {
        if (auto *sub = qobject_cast<TBarSubItem *>(action->menu())) {
            // The sub-menu itself is listed, not the action that shows it, so a caller can cast
            // the result to a container. Separators match neither case and are left out.
            ALinks.append(sub);
            CollectLinks(sub, ALinks);
        } else if (auto *item = qobject_cast<TBarItem *>(action)) {
            ALinks.append(item);
        }
    }
}

// Places a new link at the end of its container, after a separator when it
// begins a group and the container already shows something.
void AddLink(QWidget *AContainer, QAction *AAction, bool ABeginGroup)
{
    // The check for earlier entries keeps a separator from standing first. A menu bar is neither a
    // menu nor a toolbar, so its top level gets none.
    if (ABeginGroup && !AContainer->actions().isEmpty()) {
        if (auto *menu = qobject_cast<QMenu *>(AContainer)) {
            menu->addSeparator();
        } else if (auto *bar = qobject_cast<QToolBar *>(AContainer)) {
            bar->addSeparator();
        }
    }
    AContainer->addAction(AAction);
}

TBarAction *RequireAction(TBarActionList *AList, const QString &AName)
{
    // The list must be filled before menus or toolbars that name its actions are built.
    TBarAction *action = AList->FindAction(AName);
    Assertions::Assert(action != nullptr, QStringLiteral("Action not found: ") + AName);
    return action;
}

// The item's image name: its own, else its action's.
QString ItemImageName(TKorrinActionList *AActions, TKorrinMenuItem *AItem)
{
    // An empty result is allowed: AddItemImages turns it into the index -1 and Icon into an empty
    // icon.
    if (!AItem->ImageName().isEmpty() || AItem->ActionName().isEmpty()) {
        return AItem->ImageName();
    }
    // Letter case counts in this lookup, so the item has to spell the action's name exactly to get
    // its image.
    TKorrinAction *action = AActions != nullptr ? AActions->GetItemByName(AItem->ActionName()) : nullptr;
    return action != nullptr ? action->ImageName() : QString();
}

void FillLinks(TKorrinActionList *AActions, TKorrinMenu *AMenu, QWidget *AContainer, const QString &APrefix,
               TBarManager *AManager, TBarActionList *AList)
{
    bool beginGroup = false;
    for (TKorrinMenuItem *item : *AMenu) {
        if (item->IsSeparator()) {
            // A separator is only remembered until the next item. Several in a row therefore give
            // one line, and one at the end gives none.
            beginGroup = true;
            continue;
        }
        Assertions::Assert(!item->Name().isEmpty(), QStringLiteral("A menu item has no name"));
        QWidget *parent = AContainer;
        if (!item->ParentName().isEmpty()) {
            // The parent is searched among the links already placed, so it has to come before its
            // children in the menu's list. The search starts at the outer container, so it may sit
            // at any depth.
            parent = qobject_cast<TBarSubItem *>(
                BarBuilder::FindLink(AContainer, APrefix + QLatin1Char('_') + item->ParentName()));
            // An item under something that is not a sub-menu has nowhere to go.
            if (parent == nullptr) {
                // A dropped item uses up the waiting separator too, so the next one does not begin
                // a group because of it.
                beginGroup = false;
                continue;
            }
        }
        // With the prefix bar_MainMenu an item File becomes bar_MainMenu_File; the parent lookup
        // above puts names together in the same way.
        const QString name = APrefix + QLatin1Char('_') + item->Name();
        const int imageIndex = AManager->AddItemImages(ItemImageName(AActions, item));
        // An item also becomes a sub-menu when others name it as their parent, even if it is not
        // marked as one.
        if (item->IsSubItem() || AMenu->ChildCount(item->Name()) > 0) {
            auto *sub = new TBarSubItem(parent);
            sub->setObjectName(name);
            sub->SetBeginGroup(beginGroup);
            sub->SetImageIndex(imageIndex);
            sub->setIcon(AManager->Icon(imageIndex));
            sub->SetCaption(item->Caption());
            PropertyBinding().Add(item, QStringLiteral("Caption"), sub, QStringLiteral("Caption"));
            AddLink(parent, sub->menuAction(), beginGroup);
        } else {
            auto *link = new TBarItem(parent);
            link->setObjectName(name);
            link->SetBeginGroup(beginGroup);
            link->SetImageIndex(imageIndex);
            link->setIcon(AManager->Icon(imageIndex));
            if (!item->ActionName().isEmpty()) {
                // SetAction copies the action's caption and starts following it, so the item's own
                // caption comes after it; the other way round it would be overwritten.
                link->SetAction(RequireAction(AList, item->ActionName()));
                if (!item->Caption().isEmpty()) {
                    link->SetOwnCaption(item->Caption());
                }
            } else {
                PropertyBinding().Add(item, QStringLiteral("Caption"), link, QStringLiteral("Caption"));
            }
            AddLink(parent, link, beginGroup);
        }
        beginGroup = false;
    }
}

void BuildActions(TKorrinActionList *AActions, QWidget *AOwner, TBarActionList *AList)
{
    // A rebuild deletes the actions of the build before; otherwise FindAction would return the old
    // action of a name, since it stops at the first match.
    AList->Clear();
    AList->Images().SetSize(SmallImageSize(), SmallImageSize());
    for (TKorrinAction *model : *AActions) {
        int imageIndex = -1;
        if (!model->ImageName().isEmpty()) {
            // The name is copied instead of the model, as the image is made later, when it is
            // first needed.
            imageIndex = AList->Images().AddDeferred([name = model->ImageName()] {
                // A list for this one image receives it and is dropped at the end; the index
                // returned counts within it, not in the window's list.
                TImageList one(SmallImageSize(), SmallImageSize());
                try {
                    auto &tools = static_cast<TImageTools &>(ImageTools());
                    return one.Image(tools.AddImageToImageList(one, name, TImageType::itNormal));
                } catch (const ECustomException &) {
                    // A name without art still shows something.
                    return ImageResources::Placeholder(name, SmallImageSize());
                }
            });
        }
        auto *action = new TBarAction(AOwner);
        action->setObjectName(model->Name());
        action->SetImageIndex(imageIndex);
        if (imageIndex >= 0) {
            action->setIcon(BarBuilder::DeferredIcon(
                [list = QPointer<TBarActionList>(AList), imageIndex](const QSize &, QIcon::Mode AMode) {
                    // The asked size is ignored, as the icon engine scales the result. The
                    // disabled form is made from the normal image here because this list holds no
                    // forms of its own.
                    const QImage image = list ? list->Images().Image(imageIndex) : QImage();
                    return AMode == QIcon::Disabled ? IconTheme::DisabledForm(image) : image;
                }));
        }
        // The handler is copied once and not bound like the properties below, so a handler the
        // model gets later reaches the action only through a rebuild.
        action->SetOnExecute(model->OnExecute());
        // Adding the action to the window lets its shortcut work even when no menu shows it.
        AOwner->addAction(action);
        AList->Append(action);
        TPropertyBinding &binding = PropertyBinding();
        binding.Add(model, QStringLiteral("Caption"), action, QStringLiteral("Caption"));
        // The names differ on purpose of the two classes: ToolTip feeds Hint, so a change of
        // ExplainCommands arrives here too.
        binding.Add(model, QStringLiteral("ToolTip"), action, QStringLiteral("Hint"));
        binding.Add(model, QStringLiteral("Enabled"), action, QStringLiteral("Enabled"));
        binding.Add(model, QStringLiteral("Visible"), action, QStringLiteral("Visible"));
        binding.Add(model, QStringLiteral("Shortcut"), action, QStringLiteral("ShortCut"));
    }
}

void BuildMainMenu(TKorrinActionList *AActions, TKorrinMenu *AMainMenu, QWidget *AOwner, TBarManager *AManager,
                   TBarActionList *AList)
{
    const QString name = QStringLiteral("bar_MainMenu");
    // A rebuild replaces the old bar, whose links are its children and go with it. On the first
    // build there is none, and deleting null does nothing.
    delete AOwner->findChild<QMenuBar *>(name);
    auto *bar = new QMenuBar(AOwner);
    bar->setObjectName(name);
    bar->setWindowTitle(QStringLiteral("Main Menu"));
    // A main window has its own place for the menu bar, other widgets hand it to their layout;
    // without a layout it stays a plain child.
    if (auto *window = qobject_cast<QMainWindow *>(AOwner)) {
        window->setMenuBar(bar);
    } else if (AOwner->layout() != nullptr) {
        AOwner->layout()->setMenuBar(bar);
    }
    FillLinks(AActions, AMainMenu, bar, name, AManager, AList);
}

void BuildToolbars(TKorrinActionList *AActions, TKorrinMenu *AToolbars, QWidget *AOwner, TBarManager *AManager,
                   TBarActionList *AList)
{
    // Binding needs an object with properties, so the interface is cast across to it. Without the
    // service, or if it is no QObject, the bars are left unbound.
    QObject *settings = dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
    for (TKorrinMenuItem *item : *AToolbars) {
        Assertions::Assert(!item->Name().isEmpty(), QStringLiteral("A toolbar item has no name"));
        // An item without a parent is a toolbar, the others are its buttons. A toolbar has to be
        // listed before its buttons, which look it up by name.
        if (item->ParentName().isEmpty()) {
            const QString name = QStringLiteral("bar_") + item->Name();
            delete AOwner->findChild<TBar *>(name);
            auto *bar = new TBar(AOwner);
            bar->setObjectName(name);
            bar->SetCaption(item->Caption());
            bar->setAllowedAreas(Qt::TopToolBarArea);
            bar->setFloatable(false);
            bar->setIconSize(AManager->ToolbarIconSize());
            if (auto *window = qobject_cast<QMainWindow *>(AOwner)) {
                window->addToolBar(Qt::TopToolBarArea, bar);
            }
            if (settings != nullptr) {
                PropertyBinding().Add(settings, QStringLiteral("ShowToolbar"), bar, QStringLiteral("Visible"));
            }
            continue;
        }
        auto *bar = AOwner->findChild<TBar *>(QStringLiteral("bar_") + item->ParentName());
        Assertions::Assert(bar != nullptr, QStringLiteral("Bar not found: ") + item->ParentName());
        auto *button = new TBarItem(bar);
        button->setObjectName(QStringLiteral("tbitem_") + item->Name());
        const int imageIndex = AManager->AddItemImages(ItemImageName(AActions, item));
        button->SetImageIndex(imageIndex);
        button->setIcon(AManager->Icon(imageIndex));
        if (!item->ActionName().isEmpty()) {
            button->SetAction(RequireAction(AList, item->ActionName()));
        } else {
            button->SetCaption(item->Caption());
            // The bar shows icons only, so without an action the caption is offered as the hint.
            PropertyBinding().Add(item, QStringLiteral("Caption"), button, QStringLiteral("Hint"));
        }
        bar->addAction(button);
    }
}

// The links whose name ends with the suffix, in a window's bars or a popup.
QList<QObject *> LinksEndingWith(QObject *AContainer, const QString &ASuffix)
{
    QList<QWidget *> containers;
    // A manager stands for all menu bars and toolbars of its window, a widget such as a popup menu
    // only for itself; any other object gives an empty result.
    if (auto *manager = qobject_cast<TBarManager *>(AContainer)) {
        for (QMenuBar *bar : manager->Owner()->findChildren<QMenuBar *>()) {
            containers.append(bar);
        }
        for (TBar *bar : manager->Owner()->findChildren<TBar *>()) {
            containers.append(bar);
        }
    } else if (auto *widget = qobject_cast<QWidget *>(AContainer)) {
        containers.append(widget);
    }
    QList<QObject *> found;
    for (QWidget *container : containers) {
        QList<QObject *> links;
        CollectLinks(container, links);
        for (QObject *link : links) {
            // Comparing the end skips the varying prefix: the suffix _Recent finds both
            // bar_MainMenu_Recent and a popup's link numbered 101_Recent.
            if (link->objectName().endsWith(ASuffix, Qt::CaseInsensitive)) {
                found.append(link);
            }
        }
    }
    return found;
}

} // namespace

namespace BarBuilder {

TBarManager *BarManagerOf(QWidget *AOwner)
{
    // Only direct children count, so the manager of a widget nested in this one is not taken for
    // its own.
    auto *manager = AOwner->findChild<TBarManager *>(QStringLiteral("BarManager"), Qt::FindDirectChildrenOnly);
    if (manager == nullptr) {
        manager = new TBarManager(AOwner);
    }
    return manager;
}

TBarActionList *ActionListOf(QWidget *AOwner)
{
    auto *list = AOwner->findChild<TBarActionList *>(QStringLiteral("MainActions"), Qt::FindDirectChildrenOnly);
    if (list == nullptr) {
        list = new TBarActionList(AOwner);
    }
    return list;
}

QObject *FindLink(QWidget *AContainer, const QString &AName)
{
    QList<QObject *> links;
    CollectLinks(AContainer, links);
    for (QObject *link : links) {
        if (SameName(link, AName)) {
            return link;
        }
    }
    return nullptr;
}

int PopupCounter()
{
    // After BuildPopupMenu this is still the number in its link names, so a caller can put a name
    // together for FindLink.
    return Counter();
}

} // namespace BarBuilder

void BuildBarManager(TKorrinActionList *AActions, TKorrinMenu *AMainMenu, TKorrinMenu *AToolbars, QWidget *AOwner)
{
    TBarManager *manager = BarBuilder::BarManagerOf(AOwner);
    manager->SizeImageLists(SmallImageSize(), LargeImageSize());
    if (const std::shared_ptr<IUISettings> settings = TryGetService<IUISettings>()) {
        // This comes before the toolbars are built, because each new bar takes its icon size from
        // the manager.
        manager->SetLargeIcons(settings->LargeToolbarIcons());
    }
    TBarActionList *list = BarBuilder::ActionListOf(AOwner);
    // The actions come first, as menus and toolbars link to them by name.
    BuildActions(AActions, AOwner, list);
    BuildMainMenu(AActions, AMainMenu, AOwner, manager, list);
    BuildToolbars(AActions, AToolbars, AOwner, manager, list);
}

void BuildPopupMenu(TKorrinActionList *AActions, TKorrinMenu *AMenu, QMenu *APopup, QWidget *AOwner)
{
    TBarManager *manager = BarBuilder::BarManagerOf(AOwner);
    manager->SizeImageLists(SmallImageSize(), LargeImageSize());
    // The popup links to the actions the window already has; none are built here.
    TBarActionList *list = BarBuilder::ActionListOf(AOwner);
    // Each popup gets a new number, so two built under the same object name still have different
    // link names.
    ++Counter();
    FillLinks(AActions, AMenu, APopup, APopup->objectName() + QLatin1Char('_') + QString::number(Counter()), manager,
              list);
}

void AddRecentFilesLists(QObject *AContainer, const QString &AItemSuffix, QObject *ASource,
                         const QString &ASourcePropertyName, const TFileNameProc &AOnFile)
{
    for (QObject *link : LinksEndingWith(AContainer, AItemSuffix)) {
        auto *sub = qobject_cast<TBarSubItem *>(link);
        Assertions::Assert(sub != nullptr,
                           QStringLiteral("A recent files list needs a sub-menu: ") + link->objectName());
        auto *list = new TBarListItem(sub);
        // The handler belongs to the list and the list to the sub-menu, so deleting the sub-menu
        // removes all three.
        auto *handler = new TRecentFilesHandler(list, AOnFile);
        list->SetOnClick(TKorrinNotifyEvent(handler, &TRecentFilesHandler::Click));
        PropertyBinding().Add(ASource, ASourcePropertyName, list, QStringLiteral("Items"));
    }
}

void ListLookAndFeelKinds(QStringList &AList)
{
    AList = {QStringLiteral("Flat"), QStringLiteral("Standard"), QStringLiteral("Ultra Flat"), QStringLiteral("Office"),
             QStringLiteral("Native")};
    if (!LookAndFeel::PainterManagerExists()) {
        return;
    }
    QStringList names;
    for (const TLookAndFeelPainter *painter : LookAndFeel::Painters()) {
        if (!painter->Internal()) {
            names.append(painter->LookAndFeelName());
        }
    }
    // Only the painters' names are sorted and freed of repeats; the five fixed ones keep their
    // order in front.
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    AList.append(names);
}
