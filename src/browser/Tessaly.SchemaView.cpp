// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.SchemaView.h"

#include "browser/Tessaly.SchemaViewModel.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "system/Tessaly.TextPopup.Intf.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QFrame>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The right button opens the window's text menu once the editor has taken the press.
class TTextPopupFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Shows the schema report as read-only text in a tab sheet and keeps it joined to its view
    // model. BindViewModelToView builds the view inside the sheet, then ties the model's Schema to
    // the view's Text, so a new report arrives through SetText, which lifts the read-only state
    // around the change. The editor's font is bound to the settings when the main view model has
    // them. A filter on the editor turns the release of the right button into the window's text
    // menu and ends that event there; without a popup service the event goes on to the editor.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(AEvent)->button() == Qt::RightButton) {
            if (auto popup = TryGetService<ITessalyTextPopup>()) {
                popup->PopupTextMenu();
                return true;
            }
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

TTessalySchemaView::TTessalySchemaView(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("SchemaView"));
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // A style may answer zero or a negative number when it has no single spacing; the margin is
    // then 3. A spacing of 10 gives 5.
    const int small = spacing > 0 ? spacing / 2 : 3;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(small, small, small, small);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlEditor"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    FSynMemo = new TKorrinSynMemo(panel);
    FSynMemo->setObjectName(QStringLiteral("SynMemo"));
    FSynMemo->setFrameShape(QFrame::NoFrame);
    FSynMemo->setMarginLineNumbers(0, true);
    // The width is given as sample text: ten zeros leave room for line numbers of ten digits.
    FSynMemo->setMarginWidth(0, QString(10, QLatin1Char('0')));
    FSynMemo->setMarginWidth(1, 0);
    FSynMemo->setReadOnly(true);
    // Mouse events of a scrolling editor reach its viewport, not the editor itself, so the filter
    // sits there. The editor is its parent and deletes it.
    FSynMemo->viewport()->installEventFilter(new TTextPopupFilter(FSynMemo));
    panelLayout->addWidget(FSynMemo);
    layout->addWidget(panel);
}

TTessalySchemaView::~TTessalySchemaView()
{
    PropertyBinding().RemoveBindingsForObject(this);
}

QString TTessalySchemaView::Text() const
{
    return FSynMemo->text();
}

void TTessalySchemaView::SetText(const QString &AValue)
{
    // Read-only refuses every change, the program's own too.
    FSynMemo->setReadOnly(false);
    FSynMemo->setText(AValue);
    FSynMemo->setReadOnly(true);
}

TViewModelClass TTessalySchemaViewFactory::ViewModelClass() const
{
    return &TTessalySchemaViewModel::staticMetaObject;
}

std::unique_ptr<QObject> TTessalySchemaViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

void TTessalySchemaViewFactory::PrepareViewContainer(TViewModel *, QObject *AView) const
{
    AView->setProperty("Tag", 1);
}

void TTessalySchemaViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                    QObject *AView) const
{
    auto *model = qobject_cast<TTessalySchemaViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    // A model of another class, or a container that is no widget, leaves everything as it was: no
    // caption, no view, no binding.
    if (model == nullptr || sheet == nullptr) {
        return;
    }
    if (auto *tabSheet = qobject_cast<TKorrinTabSheet *>(sheet)) {
        // The caption is copied once and not bound, so a later change of the title does not reach
        // the sheet from here.
        tabSheet->SetCaption(model->Title());
    }
    PrepareViewContainer(AViewModel, AView);
    auto *view = new TTessalySchemaView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    PropertyBinding().Add(model, QStringLiteral("Schema"), view, QStringLiteral("Text"));
    if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
        if (TTessalySettings *settings = main->Settings()) {
            PropertyBinding().Add(settings, QStringLiteral("EditorFont"), view->SynMemo(), QStringLiteral("font"));
        }
    }
}
