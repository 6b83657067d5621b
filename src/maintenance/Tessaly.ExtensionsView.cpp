// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionsView.h"

#include "maintenance/Tessaly.ExtensionsViewModel.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "dataset/DataSet.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Builds the three grids of the extensions tab and wires them to models owned elsewhere. The
// factory puts the view into the sheet it is handed, joins each data source to its data set and,
// given a main view model, adds a binder that carries the current database down to the tab's model
// and the selected extension back up. The height of the upper box is read from the settings on
// construction, applied at the first resize that has a height, and saved when it changes through
// the splitter or the setter. Registration adds both the view factory and the service that creates
// the tab's view model.
const QString HeightKey = QStringLiteral("ExtensionsGridHeight");

// Keeps the view model on the current database and the main view model on the selected extension.
class TExtensionsBinder : public QObject {
public:
    TExtensionsBinder(TTessalyExtensionsViewModel *AModel, TTessalyMainViewModel *AMain, QObject *AParent)
        : QObject(AParent), FModel(AModel), FMain(AMain)
    {
        FModel->AddObserver(TPropertyChangedEvent(this, &TExtensionsBinder::ModelChanged));
        FMain->MetadataList()->Notifier().AddObserver(TPropertyChangedEvent(this, &TExtensionsBinder::ListChanged));
        FModel->SetMetadata(FMain->MetadataList()->CurrentMetadata());
        // SetMetadata returns early when the metadata is unchanged, for instance null on a fresh
        // model, and then announces nothing. This explicit push covers that case.
        FMain->SetCurrentExtension(FModel->CurrentExtension());
    }
    ~TExtensionsBinder() override
    {
        // Either view model may be destroyed before the view, so each observer is removed only
        // while its guarded pointer still holds. The event passed must name the same object and
        // method as the one added.
        if (FModel) {
            FModel->RemoveObserver(TPropertyChangedEvent(this, &TExtensionsBinder::ModelChanged));
        }
        if (FMain) {
            FMain->MetadataList()->Notifier().RemoveObserver(
                TPropertyChangedEvent(this, &TExtensionsBinder::ListChanged));
        }
    }

private:
    void ModelChanged(QObject *, const QString &AName)
    {
        if (AName == QLatin1String("CurrentExtension") && FMain) {
            FMain->SetCurrentExtension(FModel->CurrentExtension());
        }
    }
    void ListChanged(QObject *, const QString &AName)
    {
        if (AName == QLatin1String("CurrentMetadata") && FModel && FMain) {
            try {
                FModel->SetMetadata(FMain->MetadataList()->CurrentMetadata());
            } catch (const std::exception &) {
                // A list that cannot be made now is made at the next event.
            }
        }
    }

    QPointer<TTessalyExtensionsViewModel> FModel;
    QPointer<TTessalyMainViewModel> FMain;
};

class TExtensionsTabFactory : public IExtensionsTabFactory {
public:
    std::unique_ptr<TViewModel> CreateExtensionsTab(QObject *AMainViewModel) override
    {
        // An object of another class casts to null, and the tab is then made without profiles: it
        // still lists extensions but marks none as loaded with the database.
        auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel);
        return std::make_unique<TTessalyExtensionsViewModel>(
            main && main->Settings() ? main->Settings()->ExtensionProfiles() : nullptr, nullptr);
    }
};

class TExtensionsTabServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TExtensionsTabFactory>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TExtensionsTabFactory, IExtensionsTabFactory>(QStringLiteral("TExtensionsTabFactory"));
    }
};

} // namespace

// FExtensionsBox is constructed on FSplitter, so the class must go on declaring FSplitter first:
// members are initialised in declaration order. The widgets, menu and data sources all get Qt
// parents, which delete them.
TTessalyExtensionsView::TTessalyExtensionsView(QWidget *AOwner)
    : TViewPanel(AOwner), FExtensionsDataSource(new TDataSource(this)), FFunctionsDataSource(new TDataSource(this)),
      FCollationsDataSource(new TDataSource(this)), FExtensionPopupMenu(new QMenu(this)),
      FSplitter(new QSplitter(Qt::Vertical, this)), FExtensionsBox(new TKorrinGroupBox(FSplitter))
{
    setObjectName(QStringLiteral("ExtensionsView"));
    FExtensionPopupMenu->setObjectName(QStringLiteral("ExtensionGridPopupMenu"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FSplitter);
    // Neither pane can be dragged down to nothing, so a drag does not hide a grid.
    FSplitter->setChildrenCollapsible(false);

    FExtensionsBox->setObjectName(QStringLiteral("gbExtensions"));
    FExtensionsBox->SetCaption(Localize(QStringLiteral("Extensions")));
    // Being created on the splitter makes this its second pane, after the extensions box. The
    // height code depends on that order, as it takes size 0 for the upper box.
    auto *lower = new QWidget(FSplitter);
    auto *lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    FFunctionsBox = new TKorrinGroupBox(lower);
    FFunctionsBox->setObjectName(QStringLiteral("gbFunctions"));
    FFunctionsBox->SetCaption(Localize(QStringLiteral("Functions")));
    FCollationsBox = new TKorrinGroupBox(lower);
    FCollationsBox->setObjectName(QStringLiteral("gbCollations"));
    FCollationsBox->SetCaption(Localize(QStringLiteral("Collations")));
    // Equal stretch: the two lower grids share the width.
    lowerLayout->addWidget(FFunctionsBox, 1);
    lowerLayout->addWidget(FCollationsBox, 1);

    // The first column takes the spare width: the file name, and the name in the lower grids.
    FExtensionsGrid = AddGrid(FExtensionsBox, FExtensionsDataSource, 0);
    FExtensionsGrid->setObjectName(QStringLiteral("grdExtensions"));
    AddGrid(FFunctionsBox, FFunctionsDataSource, 0)->setObjectName(QStringLiteral("grdFunctions"));
    AddGrid(FCollationsBox, FCollationsDataSource, 0)->setObjectName(QStringLiteral("grdCollations"));
    FExtensionsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request gives a position inside the grid, while popup expects screen coordinates. The
    // menu itself is filled later, when the view is bound.
    connect(FExtensionsGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APosition) { FExtensionPopupMenu->popup(FExtensionsGrid->mapToGlobal(APosition)); });
    // The boxes report their mouse presses to eventFilter, which moves the focus to the grid
    // inside.
    for (TKorrinGroupBox *box : {FExtensionsBox, FFunctionsBox, FCollationsBox}) {
        box->installEventFilter(this);
    }

    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        bool isNumber = false;
        const int stored = settings->GetValues(HeightKey).toInt(&isNumber);
        // Text that is no number, zero and negative values are ignored, leaving FStoredHeight at 0
        // and the splitter to its own division.
        if (isNumber && stored > 0) {
            FStoredHeight = stored;
        }
    }
    // Qt emits this signal when the handle is moved, not on setSizes, which is why
    // SetExtensionsHeight saves for itself.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { SaveHeight(); });
}

// The grid becomes a child of its box, and eventFilter relies on this to find it again. It is
// returned so that the caller can name it.
TKorrinDBGrid *TTessalyExtensionsView::AddGrid(TKorrinGroupBox *ABox, TDataSource *ASource, int AStretchColumn)
{
    auto *layout = new QVBoxLayout(ABox);
    auto *grid = new TKorrinDBGrid(ABox);
    grid->SetReadOnly(true);
    grid->SetStretchColumn(AStretchColumn);
    grid->SetDataSource(ASource);
    layout->addWidget(grid);
    return grid;
}

int TTessalyExtensionsView::ExtensionsHeight() const
{
    // Asking through value gives 0 instead of failing if the splitter has no panes.
    return FSplitter->sizes().value(0);
}

void TTessalyExtensionsView::SetExtensionsHeight(int AValue)
{
    const QList<int> sizes = FSplitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // With 500 pixels to share, a request for 200 gives 200 and 300. A request for 600 passes 600
    // and 1, which Qt scales to the room there is, so SaveHeight reads the resulting height back
    // instead of storing AValue.
    FSplitter->setSizes({AValue, qMax(1, total - AValue)});
    SaveHeight();
}

void TTessalyExtensionsView::SaveHeight()
{
    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        settings->SetValues(HeightKey, QString::number(ExtensionsHeight()));
    }
}

void TTessalyExtensionsView::resizeEvent(QResizeEvent *AEvent)
{
    TViewPanel::resizeEvent(AEvent);
    // The splitter shares out its height only once it has one: the stored height is applied then.
    if (FStoredHeight > 0 && FSplitter->height() > 0) {
        const int total = FSplitter->height() - FSplitter->handleWidth();
        // The upper request is capped at 40 below the total. With a total of 400, a stored 250
        // asks for 250 and 150, whereas a stored 390 is cut to 360.
        FSplitter->setSizes({qMin(FStoredHeight, qMax(1, total - 40)), qMax(1, total - FStoredHeight)});
        // Clearing it makes this a one-time step; otherwise each later resize would undo what the
        // user has dragged.
        FStoredHeight = 0;
    }
}

bool TTessalyExtensionsView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A click on a box's frame or caption goes to its grid.
    if (AEvent->type() == QEvent::MouseButtonPress) {
        if (auto *box = qobject_cast<TKorrinGroupBox *>(AWatched)) {
            if (auto *grid = box->findChild<TKorrinDBGrid *>()) {
                grid->setFocus(Qt::MouseFocusReason);
            }
        }
    }
    // The press is not consumed: the box still handles it after the focus has moved.
    return TViewPanel::eventFilter(AWatched, AEvent);
}

TViewModelClass TTessalyExtensionsViewFactory::ViewModelClass() const
{
    return &TTessalyExtensionsViewModel::staticMetaObject;
}

std::unique_ptr<QObject> TTessalyExtensionsViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

void TTessalyExtensionsViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                        QObject *AView) const
{
    auto *model = qobject_cast<TTessalyExtensionsViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    // A view model or container of another kind leaves the sheet as it was.
    if (!model || !sheet) {
        return;
    }
    if (auto *tabSheet = qobject_cast<TKorrinTabSheet *>(sheet)) {
        tabSheet->SetCaption(model->Title());
    }
    auto *view = new TTessalyExtensionsView(sheet);
    // A sheet that already has a layout keeps it, and the view is added to that one.
    if (!sheet->layout()) {
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    sheet->layout()->addWidget(view);
    // One connection is enough: the model later swaps the lists inside these data sets, not the
    // data sets themselves.
    view->ExtensionsDataSource()->SetDataSet(model->ExtensionsDataSet());
    view->FunctionsDataSource()->SetDataSet(model->FunctionsDataSet());
    view->CollationsDataSource()->SetDataSet(model->CollationsDataSet());
    if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
        // Constructing the binder already loads the current database's extensions. As a child of
        // the view it is deleted with it, and its destructor then removes the observers.
        new TExtensionsBinder(model, main, view);
        BuildPopupMenu(main->Actions(), main->ExtensionPopupMenu(), view->ExtensionPopupMenu(), sheet->window());
    }
}

namespace ExtensionsView {

void RegisterViewFactory()
{
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyExtensionsViewFactory>());
    RegisterServiceFactory(std::make_unique<TExtensionsTabServiceFactory>());
}

} // namespace ExtensionsView
