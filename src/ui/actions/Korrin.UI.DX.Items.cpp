// SPDX-License-Identifier: GPL-3.0-or-later
// The bar classes: manager, actions, items, sub-menus, toolbars and the
// recent-files list.
#include "ui/actions/Korrin.UI.DX.h"

#include "ui/images/IconTheme.h"
#include "ui/images/ImageResources.h"
#include "ui/images/Korrin.UI.ImageTools.h"
#include "ui/images/ScreenMetrics.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"

#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QIconEngine>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace {

// The image in the form asked for, or, for a name without art, a
// placeholder (the registry's own lookups still say "Image not found: ").
QImage LoadForm(const QString &AImageName, int ASize, TImageType AType)
{
    QImage image;
    auto &tools = static_cast<TImageTools &>(ImageTools());
    // Art is looked up by name and pixel size: the name open at 16 asks for open_16, and its drawn
    // disabled variant for open_16_d.
    const QString sized = AImageName + QLatin1Char('_') + QString::number(ASize);
    // Without a drawn disabled variant, the disabled form is made for the bar's ground.
    if (AType == TImageType::itDisabled && !ImageResources::Exists(sized + QStringLiteral("_d"))) {
        // The inner call asks for the normal form, so this goes one level deep at most; a name
        // without art gets the disabled form of its placeholder.
        return IconTheme::DisabledForm(LoadForm(AImageName, ASize, TImageType::itNormal));
    }
    if (tools.LoadBitmapFromRCData(image, sized, AType)) {
        return image;
    }
    image = ImageResources::Placeholder(AImageName, ASize);
    if (AType == TImageType::itHot) {
        tools.MakeHot(image, image);
    }
    return image;
}

// An icon whose image is made for the size and mode it is first painted at.
class TDeferredIconEngine : public QIconEngine {
public:
    explicit TDeferredIconEngine(BarBuilder::TIconForm AForm) : FForm(std::move(AForm)) {}

    QIconEngine *clone() const override { return new TDeferredIconEngine(FForm); }
    QSize actualSize(const QSize &ASize, QIcon::Mode, QIcon::State) override { return ASize; }
    QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State) override
    {
        QImage image = FForm(ASize, AMode);
        // A form may answer in another size than asked: a 32 x 16 image wanted at 16 x 16 becomes
        // 16 x 8. A null image passes through as a null pixmap.
        if (!image.isNull() && image.size() != ASize) {
            image = image.scaled(ASize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return QPixmap::fromImage(image);
    }
    void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode AMode, QIcon::State AState) override
    {
        // At a ratio of 1.5 a 16 x 16 rectangle asks for a 24 x 24 image, and marking the pixmap
        // with that ratio makes it cover 16 x 16 units again. Without the mark it would be drawn
        // too large.
        const qreal ratio = APainter->device() != nullptr ? APainter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(ARect.size() * ratio, AMode, AState);
        image.setDevicePixelRatio(ratio);
        APainter->drawPixmap(ARect.topLeft(), image);
    }

private:
    BarBuilder::TIconForm FForm;
};

} // namespace

TBarManager::TBarManager(QWidget *AOwner) : QObject(AOwner), FOwner(AOwner)
{
    // BarManagerOf finds a window's manager by this name; under another name it would make a new
    // one on each call.
    setObjectName(QStringLiteral("BarManager"));
}

void TBarManager::SizeImageLists(int ASmall, int ALarge)
{
    FImages.SetSize(ASmall, ASmall);
    FDisabledImages.SetSize(ASmall, ASmall);
    FHotImages.SetSize(ASmall, ASmall);
    FLargeImages.SetSize(ALarge, ALarge);
    FDisabledLargeImages.SetSize(ALarge, ALarge);
}

void TBarManager::SetLargeIcons(bool AValue)
{
    if (FLargeIcons == AValue) {
        return;
    }
    // The flag changes first because ToolbarIconSize reads it; when the handler runs, the bars
    // already have their new size.
    FLargeIcons = AValue;
    ApplyToolbarIconSize();
    FOnLargeIconsChange(this);
}

QIcon TBarManager::Icon(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FImages.Count()) {
        return {};
    }
    // The lists make each form once, when an icon first needs it.
    return BarBuilder::DeferredIcon([manager = QPointer<TBarManager>(const_cast<TBarManager *>(this)),
                                     AIndex](const QSize &ASize, QIcon::Mode AMode) {
        if (!manager) {
            return QImage();
        }
        // With small images of 16, a width of 16 takes the small list and 24 the large one, whose
        // image the icon engine scales if it differs.
        const bool large = ASize.width() > manager->Images().Width();
        TImageList *list = large ? &manager->LargeImages() : &manager->Images();
        if (AMode == QIcon::Disabled) {
            list = large ? &manager->DisabledLargeImages() : &manager->DisabledImages();
        } else if (AMode == QIcon::Active && !large) {
            // There is no hot list for large images, so a large icon keeps its normal image under
            // the mouse.
            list = &manager->HotImages();
        }
        return list->Image(AIndex);
    });
}

int TBarManager::AddItemImages(const QString &AImageName)
{
    if (AImageName.isEmpty()) {
        return -1;
    }
    const int small = FImages.Width();
    const int large = FLargeImages.Width();
    auto form = [AImageName](int ASize, TImageType AType) {
        // The values are copied into the function because it runs after this call, when a list
        // first needs the image.
        return [AImageName, ASize, AType] { return LoadForm(AImageName, ASize, AType); };
    };
    // The five lists must grow together: Icon uses this one index for all of them, so an entry
    // missing from one would shift its later images.
    const int index = FImages.AddDeferred(form(small, TImageType::itNormal));
    FDisabledImages.AddDeferred(form(small, TImageType::itDisabled));
    FHotImages.AddDeferred(form(small, TImageType::itHot));
    FLargeImages.AddDeferred(form(large, TImageType::itNormal));
    FDisabledLargeImages.AddDeferred(form(large, TImageType::itDisabled));
    return index;
}

QSize TBarManager::ToolbarIconSize() const
{
    const int pixels = FLargeIcons ? FLargeImages.Width() : FImages.Width();
    // The lists count device pixels, the bars logical ones: 24 at a ratio of 1.5 gives 16, and at
    // 1.25 it gives 19.2, rounded to 19.
    const int logical = qRound(pixels / ScreenMetrics::DevicePixelRatio());
    return QSize(logical, logical);
}

void TBarManager::ApplyToolbarIconSize()
{
    for (TBar *bar : FOwner->findChildren<TBar *>()) {
        bar->setIconSize(ToolbarIconSize());
    }
}

TBarAction::TBarAction(QObject *AParent) : QAction(AParent)
{
    connect(this, &QAction::triggered, this, &TBarAction::Triggered);
}

void TBarAction::SetHint(const QString &AValue)
{
    setToolTip(AValue);
    setStatusTip(AValue);
}

void TBarAction::SetShortCut(TShortCut AValue)
{
    if (FShortCut != AValue) {
        FShortCut = AValue;
        setShortcut(ShortCut::ToKeySequence(AValue));
    }
}

void TBarAction::SetList(TBarActionList *AList)
{
    FList = AList;
}

bool TBarAction::event(QEvent *AEvent)
{
    // The list is asked first; when it takes the key, the event counts as handled and the action
    // is not triggered.
    if (AEvent->type() == QEvent::Shortcut && FList && FList->RouteShortcut(FShortCut)) {
        return true;
    }
    return QAction::event(AEvent);
}

void TBarAction::Triggered()
{
    // Qt calls this as a slot, and an exception must not travel back through its signal code.
    try {
        FOnExecute(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("action ") + objectName());
    }
}

TBarActionList::TBarActionList(QWidget *AOwner) : QObject(AOwner)
{
    setObjectName(QStringLiteral("MainActions"));
}

void TBarActionList::Append(TBarAction *AAction)
{
    AAction->SetList(this);
    FActions.append(AAction);
}

TBarAction *TBarActionList::FindAction(const QString &AName) const
{
    for (const QPointer<TBarAction> &action : FActions) {
        // An action deleted elsewhere leaves a null entry, which is skipped. Letter case does not
        // count.
        if (action && action->objectName().compare(AName, Qt::CaseInsensitive) == 0) {
            return action;
        }
    }
    return nullptr;
}

void TBarActionList::Clear()
{
    for (const QPointer<TBarAction> &action : FActions) {
        delete action.data();
    }
    FActions.clear();
    FImages.Clear();
}

TBarItem::TBarItem(QObject *AParent) : QAction(AParent)
{
    connect(this, &QAction::triggered, this, [this] {
        if (FAction) {
            FAction->trigger();
        }
    });
}

void TBarItem::SetCaption(const QString &AValue)
{
    if (FAction) {
        // The item goes on following its action only while both texts agree: with the action at
        // Open, setting Open keeps the link and setting Load ends it until the next SetAction.
        FCaptionLinked = AValue == FAction->text();
    }
    setText(AValue);
}

void TBarItem::SetOwnCaption(const QString &AValue)
{
    // Unlike SetCaption, this ends the link even when the text equals the action's.
    FCaptionLinked = false;
    setText(AValue);
}

void TBarItem::SetHint(const QString &AValue)
{
    setToolTip(AValue);
    setStatusTip(AValue);
}

void TBarItem::SetAction(TBarAction *AAction)
{
    if (FAction) {
        disconnect(FAction, nullptr, this, nullptr);
    }
    FAction = AAction;
    // A new action turns caption following on again, so a caption of the item's own has to be set
    // after this call.
    FCaptionLinked = true;
    if (FAction) {
        connect(FAction, &QAction::changed, this, &TBarItem::ActionChanged);
        // The signal reports later changes only, so the present state is copied once here.
        ActionChanged();
    }
}

void TBarItem::ActionChanged()
{
    if (!FAction) {
        return;
    }
    if (FCaptionLinked) {
        setText(FAction->text());
    }
    SetHint(FAction->Hint());
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
    // The shortcut is the action's, held by the window; the item shows it
    // only where it is drawn, so the two never compete for the key.
    setShortcutContext(Qt::WidgetShortcut);
    setShortcut(FAction->shortcut());
}

TBarSubItem::TBarSubItem(QWidget *AParent) : QMenu(AParent) {}

TBar::TBar(QWidget *AParent) : QToolBar(AParent)
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

TBarListItem::TBarListItem(QMenu *AMenu) : QObject(AMenu), FMenu(AMenu) {}

void TBarListItem::SetItems(const QStringList &AValue)
{
    if (FItems != AValue) {
        FItems = AValue;
        Rebuild();
    }
}

void TBarListItem::Rebuild()
{
    qDeleteAll(FEntries);
    FEntries.clear();
    if (!FMenu) {
        return;
    }
    for (int i = 0; i < std::min<int>(int(FItems.size()), MaxItems); ++i) {
        auto *entry = new QAction(FMenu);
        // Qt takes a single ampersand as a shortcut mark, so R&D.txt is written as R&&D.txt to
        // show correctly.
        const QString shown = QDir::toNativeSeparators(FItems[i]).replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine entries get the keys 1 to 9, the rest only their path. The path is filled
        // in last, so a percent sign in it is not taken for a placeholder.
        entry->setText(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(shown) : shown);
        connect(entry, &QAction::triggered, this, [this, i] { Click(i); });
        FMenu->addAction(entry);
        FEntries.append(entry);
    }
}

void TBarListItem::Click(int AIndex)
{
    // The handler gets only the list as sender and reads the index from it, so it is stored first.
    FItemIndex = AIndex;
    try {
        FOnClick(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("recent file list"));
    }
}

TRecentFilesHandler::TRecentFilesHandler(QObject *AOwner, const TFileNameProc &AProc) : QObject(AOwner), FProc(AProc) {}

void TRecentFilesHandler::Click(QObject *Sender)
{
    auto *list = qobject_cast<TBarListItem *>(Sender);
    if (list == nullptr || list->ItemIndex() < 0 || list->ItemIndex() >= list->Items().size()) {
        return;
    }
    // The name is copied out, so it stays valid if the callback changes the list.
    const QString fileName = list->Items().at(list->ItemIndex());
    if (!fileName.isEmpty() && FProc.IsAssigned()) {
        FProc(fileName);
    }
}

namespace BarBuilder {

QIcon DeferredIcon(TIconForm AForm)
{
    return QIcon(new TDeferredIconEngine(std::move(AForm)));
}

} // namespace BarBuilder
