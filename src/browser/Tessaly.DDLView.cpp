// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DDLView.h"

#include "browser/Tessaly.DDLViewModel.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Tessaly.TextPopup.Intf.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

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
    // Acts on the release and lets the press through to the editor. The event is consumed only
    // when the popup service exists; otherwise the editor handles it as usual.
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

// A missing settings service, a missing value or any text other than "True" in whatever case
// counts as off. FormatSwitchClicked writes the matching "True" and "False".
bool StoredFormatSQL()
{
    const auto settings = TryGetService<IKeyValueSettings>();
    if (!settings) {
        return false;
    }
    return settings->GetValues(QLatin1String(TTessalyDDLView::FormatSQLKey))
               .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

} // namespace

TTessalyDDLView::TTessalyDDLView(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("DDLView"));
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // A style may report no usable spacing, as zero or a negative number, and 3 is used then. A
    // spacing of 6 gives 3, and 9 gives 4 by integer division.
    const int small = spacing > 0 ? spacing / 2 : 3;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(small, small, small, small);
    layout->setSpacing(0);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlEditor"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    FSynMemo = new TKorrinSynMemo(panel);
    FSynMemo->setObjectName(QStringLiteral("SynMemo"));
    FSynMemo->setFrameShape(QFrame::NoFrame);
    FLexer = new THighlighterLexer(new TKorrinSynSQLiteSyn(FSynMemo), FSynMemo);
    FLexer->SetBaseFont(FSynMemo->font());
    FSynMemo->setLexer(FLexer);
    FSynMemo->setMarginLineNumbers(0, true);
    // The margin's width is measured from a sample text of ten zeros, which leaves room for line
    // numbers of up to ten digits.
    FSynMemo->setMarginWidth(0, QString(10, QLatin1Char('0')));
    FSynMemo->setMarginWidth(1, 0);
    FSynMemo->setReadOnly(true);
    FSynMemo->ApplyTheme();
    // Mouse events of a scroll area arrive at its viewport, so a filter on the memo itself would
    // miss them. The filter is the memo's child and is deleted with it.
    FSynMemo->viewport()->installEventFilter(new TTextPopupFilter(FSynMemo));
    panelLayout->addWidget(FSynMemo);
    layout->addWidget(panel, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(small * 2, small, small * 2, small);
    FFormatSwitch = new TKorrinToggleSwitch(bottom);
    FFormatSwitch->setObjectName(QStringLiteral("FormatSQLSwitch"));
    FFormatSwitch->SetCaption(QStringLiteral("Format SQL"));
    FFormatSwitch->SetChecked(StoredFormatSQL());
    // QAbstractButton emits clicked for a click and not for a setChecked call, so restoring the
    // stored state does not write the setting again.
    connect(FFormatSwitch, &QAbstractButton::clicked, this, [this] { FormatSwitchClicked(); });
    bottomLayout->addWidget(FFormatSwitch);
    bottomLayout->addStretch(1);
    layout->addWidget(bottom);
    // The destructor removes this with the same four arguments; the two calls have to be changed
    // together.
    ActionBinding().Add(&SyntaxHighlighters(), QStringLiteral("OnChange"), this, QStringLiteral("HighlightersChange"));
}

TTessalyDDLView::~TTessalyDDLView()
{
    ActionBinding().Remove(&SyntaxHighlighters(), QStringLiteral("OnChange"), this,
                           QStringLiteral("HighlightersChange"));
    // Drops the bindings the factory made with this view as source or target, so that a later
    // change of the model or the settings does not reach a destroyed view.
    PropertyBinding().RemoveBindingsForObject(this);
}

QFont TTessalyDDLView::EditorFont() const
{
    return FSynMemo->font();
}

// The memo's font is the one EditorFont returns, while the lexer keeps a base font of its own, so
// both are set. The theme is applied again once they agree.
void TTessalyDDLView::SetEditorFont(const QFont &AValue)
{
    FSynMemo->setFont(AValue);
    FLexer->SetBaseFont(AValue);
    FSynMemo->ApplyTheme();
}

void TTessalyDDLView::HighlightersChange(QObject *)
{
    FSynMemo->ApplyTheme();
}

QString TTessalyDDLView::Text() const
{
    return FSynMemo->text();
}

void TTessalyDDLView::SetText(const QString &AValue)
{
    // Read-only refuses every change, the program's own too.
    FSynMemo->setReadOnly(false);
    FSynMemo->setText(AValue);
    FSynMemo->setReadOnly(true);
}

bool TTessalyDDLView::ShowFormatted() const
{
    return FFormatSwitch->Checked();
}

// Moves the switch only; storing the setting and raising OnFormatSQLChange are left to
// FormatSwitchClicked.
void TTessalyDDLView::SetShowFormatted(bool AValue)
{
    FFormatSwitch->SetChecked(AValue);
}

void TTessalyDDLView::FormatSwitchClicked()
{
    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        settings->SetValues(QLatin1String(FormatSQLKey),
                            FFormatSwitch->Checked() ? QStringLiteral("True") : QStringLiteral("False"));
    }
    // Raised after the setting is stored, so a listener that reads the setting finds the new
    // value. It is raised without a settings service too, and the choice then lasts only as long
    // as the view.
    FOnFormatSQLChange(this);
}

TViewModelClass TTessalyDDLViewFactory::ViewModelClass() const
{
    return &TTessalyDDLViewModel::staticMetaObject;
}

// No container is made here; BindViewModelToView builds the view inside the AView it is given.
std::unique_ptr<QObject> TTessalyDDLViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

// AView must not be null; BindViewModelToView calls this only after its own null test.
void TTessalyDDLViewFactory::PrepareViewContainer(TViewModel *, QObject *AView) const
{
    AView->setProperty("Tag", 1);
}

void TTessalyDDLViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                 QObject *AView) const
{
    auto *model = qobject_cast<TTessalyDDLViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    // The casts also give null for an object of another class, and the sheet is then left as it
    // was.
    if (model == nullptr || sheet == nullptr) {
        return;
    }
    if (auto *tabSheet = qobject_cast<TKorrinTabSheet *>(sheet)) {
        tabSheet->SetCaption(model->Title());
    }
    PrepareViewContainer(AViewModel, AView);
    // The sheet is the parent and so owns the view; deleting the sheet runs the view's destructor,
    // which removes the bindings added below.
    auto *view = new TTessalyDDLView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    TPropertyBinding &binding = PropertyBinding();
    // The stored switch decides the model's first state.
    binding.Add(view, QStringLiteral("ShowFormatted"), model, QStringLiteral("ShowFormatted"),
                QStringLiteral("OnFormatSQLChange"));
    // Added after ShowFormatted, so that the model has the switch's state before its text is bound
    // to the view.
    binding.Add(model, QStringLiteral("DDL"), view, QStringLiteral("Text"));
    // Without a main view model of this class or without its settings, the view keeps the font it
    // was built with.
    if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
        if (TTessalySettings *settings = main->Settings()) {
            binding.Add(settings, QStringLiteral("EditorFont"), view, QStringLiteral("EditorFont"));
        }
    }
}
