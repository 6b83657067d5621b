// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.BlobView.h"

#include "editing/EditorButtonColumn.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"
#include "ui/images/ScreenMetrics.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.UI.Settings.Intf.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

const char *const AllFilesFilter = "All files (*.*)|*.*";

// Indexes into the status bar, in the order BuildControls adds the panels. Change one only
// together with the other.
enum TPanel { pnModified, pnCursor, pnFieldName, pnSize, pnKeys };

// The user-interface settings object, whose "EditorFont" the bytes are shown in; nil in bare tests.
QObject *UISettingsObject()
{
    return dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
}

} // namespace

// ---- TBlobViewController ---------------------------------------------------------------

TBlobViewController::TBlobViewController(TField *AField) : FField(AField)
{
    Q_ASSERT_X(AField != nullptr, "TBlobViewController", "an edit needs its field");
    TDataSet *dataSet = AField->DataSet();
    // Without a dataset the edit is read-only, which is why Apply can use the dataset without
    // testing it.
    FReadOnly = AField->ReadOnly() || dataSet == nullptr || !dataSet->CanModify();
    auto *data = qobject_cast<TDLDataSet *>(dataSet);
    if (data != nullptr) {
        // A row being inserted skips the request but must still pass the check below.
        if (data->State() != TDataSetState::dsInsert) {
            const TWaitCursorScope wait;
            data->RequestFullData(AField);
        }
        if (!data->HasFullData(AField)) {
            // Thrown before any bytes are taken, so a value present only in part is never shown,
            // nor written back as if it were whole. EditBlob then opens no form.
            throw ECustomException(QStringLiteral("Could not load data for field %1").arg(AField->DisplayName()));
        }
        data->GetNativeFieldData(AField, FSourceData);
    } else {
        FSourceData = AField->AsBytes();
    }
}

QString TBlobViewController::Caption() const
{
    return QStringLiteral("Hex Editor: ") + FieldName();
}

QString TBlobViewController::FieldName() const
{
    return FField ? FField->FieldName() : QString();
}

// Writes through the same route the constructor read by: native bytes for a TDLDataSet, AsBytes
// for another dataset. The cheap tests come first, and the bytes are compared only when the editor
// reports a change.
bool TBlobViewController::Apply(const QByteArray &ABytes, bool AModified)
{
    // The flag spares the compare of an untouched value; an edit undone by hand still writes nothing.
    if (FReadOnly || !FField || !AModified || ABytes == FSourceData) {
        return false;
    }
    const TWaitCursorScope wait;
    TDataSet *dataSet = FField->DataSet();
    // A row already being edited or inserted is carried on with; Edit is called only from another
    // state.
    if (dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert) {
        dataSet->Edit();
    }
    // No bytes means NULL, so clearing a filled value stores NULL, while a value that was empty at
    // the start has already returned above as unchanged.
    if (ABytes.isEmpty()) {
        FField->Clear();
    } else if (auto *data = qobject_cast<TDLDataSet *>(dataSet)) {
        data->SetNativeFieldData(FField, ABytes, true);
    } else {
        FField->SetAsBytes(ABytes);
    }
    return true;
}

// ---- TfrmBlobView ------------------------------------------------------------------------

TfrmBlobView::TfrmBlobView(QWidget *AOwner, TBlobViewController &AController)
    : TViewForm(AOwner), FController(AController)
{
    // Must come first: it makes the controls used below and hooks HexChanged, which needs the
    // status bar and the scroll bar to exist when the bytes are set.
    BuildControls();
    FHexEditor->SetAsBytes(FController.SourceData());
    FHexEditor->SetReadOnly(ReadOnly());
    // Only the buttons that alter the bytes are switched off; Save and Copy stay usable on a
    // read-only value.
    for (const char *name : {"btnLoad", "btnClear", "btnPaste"}) {
        Button(QString::fromLatin1(name))->setEnabled(!ReadOnly());
    }
    UpdateStatusBar();
    PersistPlacementAs(QStringLiteral("HexEditor"));
}

void TfrmBlobView::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmBlobView"), FController.Caption());
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    // This frame draws the border around both the hex control and its scroll bar, so the control
    // itself has none. The margins of one frame width keep the children off the border.
    auto *left = new QFrame(panel);
    left->setObjectName(QStringLiteral("pnlLeft"));
    left->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(left->frameWidth(), left->frameWidth(), left->frameWidth(), left->frameWidth());
    leftRow->setSpacing(0);
    FHexEditor = new TKorrinHexEditor(left);
    FHexEditor->setObjectName(QStringLiteral("HexEditor"));
    FHexEditor->setFrameStyle(QFrame::NoFrame);
    // The form's own bar scrolls it, with the steps of a large value.
    FHexEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FHexEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FHexEditor->SetOnChange(TKorrinNotifyEvent(this, &TfrmBlobView::HexChanged));
    if (const QObject *settings = UISettingsObject()) {
        const QVariant font = settings->property("EditorFont");
        // A font without a family counts as not set, and the control keeps its own.
        if (font.isValid() && !font.value<QFont>().family().isEmpty()) {
            FHexEditor->setFont(font.value<QFont>());
        }
    }
    leftRow->addWidget(FHexEditor, 1);
    FScrollBar = new QScrollBar(Qt::Vertical, left);
    FScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    FScrollBar->setFixedWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    connect(FScrollBar, &QScrollBar::valueChanged, this, &TfrmBlobView::ScrollBarMoved);
    leftRow->addWidget(FScrollBar);
    row->addWidget(left, 1);

    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    // Each row gives name, caption, hint, modal result and handler. The names are those Button()
    // searches for. OK and Cancel have no handler, only a modal result; the bytes are written by
    // EditBlob after the form has closed.
    TEditorButtonColumn buttons(
        panel,
        {
            {"btnLoad", "Load", "Load from file", mrNone, TKorrinNotifyEvent(this, &TfrmBlobView::LoadClick)},
            {"btnSave", "Save", "Save to file", mrNone, TKorrinNotifyEvent(this, &TfrmBlobView::SaveClick)},
            {"btnCopy", "Copy", "Copy to clipboard", mrNone, TKorrinNotifyEvent(this, &TfrmBlobView::CopyClick)},
            {"btnPaste", "Paste", "Paste from clipboard", mrNone, TKorrinNotifyEvent(this, &TfrmBlobView::PasteClick)},
            {"btnClear", "Clear", "Clear text", mrNone, TKorrinNotifyEvent(this, &TfrmBlobView::ClearClick)},
            {"btnOK", "OK", "Save changes and close", mrOk, {}},
            {"btnCancel", "Cancel", "Close without saving", mrCancel, {}},
        });
    buttons.Finish();
    row->addWidget(buttons.Panel());
    setTabOrder(FHexEditor, buttons.Buttons().first());

    FStatusBar = new TKorrinStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    const QFontMetrics metrics(FStatusBar->font());
    const int pad = 4 * guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    // Widths come from sample texts in TPanel order, measured in the bar's own font, so they
    // follow the font's size. The typing mode's panel is added after the loop.
    for (const QString &measure :
         {QStringLiteral("Modified") + QString(11, QLatin1Char(' ')), QStringLiteral("10000000: 100"),
          QStringLiteral("123456789012345678901234567890"), QStringLiteral("1000000000000 bytes")}) {
        FStatusBar->AddPanel(metrics.horizontalAdvance(measure) + pad);
    }
    FStatusBar->AddPanel(-1);
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    setStatusBar(FStatusBar);

    FFileDragDrop = new TDragDrop(this);
    FFileDragDrop->setObjectName(QStringLiteral("FileDragDrop"));
    FFileDragDrop->SetDropTarget(FHexEditor);
    FFileDragDrop->SetOnDrop(TDropEvent(this, &TfrmBlobView::FilesDropped));

    // The caret can move without a change of the bytes, so its panel is polled, and more often
    // than the buttons. Both timers are started in showEvent, not here.
    FCursorTimer.setInterval(30);
    connect(&FCursorTimer, &QTimer::timeout, this, [this] { UpdateCursor(); });
    FRepeatTimer.setInterval(100);
    connect(&FRepeatTimer, &QTimer::timeout, this, [this] { Tick(); });

    // Room for eight button heights, the seven gaps between them and both margins. With a height
    // of 25, a gap of 6 and a margin of 11 that is 200 + 42 + 22 = 264.
    const int minimumHeight =
        8 * guide->GetCommandButtonHeight() + 7 * guide->GetSpacingBetweenButtonsVert() + 2 * marginVert;
    SetMinimumClientSize(QSize(0, minimumHeight));
    QSize size(ScaleByScreenPercent(900), ScaleByScreenPercent(620));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // At most nine tenths of the free screen area: on one of 1000 by 600 the form is no larger
        // than 900 by 540. The minimum height is applied after this and wins on a very low screen.
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size.expandedTo(QSize(0, minimumHeight)));
}

// Null for an unknown name. The callers here use the result untested, so a button renamed in
// BuildControls must be renamed there too.
TKorrinButton *TfrmBlobView::Button(const QString &AName) const
{
    return findChild<TKorrinButton *>(AName);
}

void TfrmBlobView::EditBlob(TField *AField)
{
    if (AField == nullptr) {
        return;
    }
    // Declared before the form, which keeps a reference to it, and so destroyed after it.
    TBlobViewController controller(AField);
    TfrmBlobView form(Dialogs::DialogOwner(), controller);
    if (form.ShowModal() == mrOk) {
        // The form is closed but still alive here, so its bytes can be read.
        controller.Apply(form.HexEditor()->AsBytes(), form.HexEditor()->Modified());
    }
}

// Replaces the bytes in the control only; the field is untouched until OK. Read-only is tested
// here too, since the method is public and can be called without the button.
void TfrmBlobView::LoadClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    const auto dialog = GetOpenDialog();
    dialog->SetTitle(QStringLiteral("Load from file"));
    dialog->SetFilter(QString::fromLatin1(AllFilesFilter));
    // Added to the options the dialog already has, not put in their place.
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    if (!dialog->Execute()) {
        return;
    }
    const TWaitCursorScope wait;
    FHexEditor->LoadFromFile(dialog->GetFileName());
}

// Saves what the control shows now, including edits not yet written to the field, and works on a
// read-only value as well.
void TfrmBlobView::SaveClick(QObject *)
{
    const auto dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetTitle(QStringLiteral("Save to file"));
    dialog->SetFilter(QString::fromLatin1(AllFilesFilter));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);
    if (!dialog->Execute()) {
        return;
    }
    const TWaitCursorScope wait;
    FHexEditor->SaveToFile(dialog->GetFileName());
}

void TfrmBlobView::CopyClick(QObject *)
{
    if (FHexEditor->CanCopy()) {
        FHexEditor->Copy();
    }
}

// Tick sets the button's state only every 100 ms, so the clipboard may have changed since; the
// conditions are asked again at the click.
void TfrmBlobView::PasteClick(QObject *)
{
    if (!ReadOnly() && FHexEditor->CanPaste()) {
        FHexEditor->Paste();
    }
}

void TfrmBlobView::ClearClick(QObject *)
{
    FHexEditor->Clear();
}

// Takes exactly one file. A drop of several is ignored as a whole, as no single one of them could
// be chosen as the value.
void TfrmBlobView::FilesDropped(QObject *, const QPoint &, const QStringList &AFiles)
{
    if (ReadOnly() || AFiles.size() != 1) {
        return;
    }
    const TWaitCursorScope wait;
    FHexEditor->LoadFromFile(AFiles.first());
}

void TfrmBlobView::HexChanged(QObject *)
{
    UpdateStatusBar();
    UpdateScrollBar();
}

void TfrmBlobView::Tick()
{
    Button(QStringLiteral("btnCopy"))->setEnabled(FHexEditor->CanCopy());
    Button(QStringLiteral("btnPaste"))->setEnabled(!ReadOnly() && FHexEditor->CanPaste());
    // Catches scrolling done inside the control, by keys or wheel. ScrollBarMoved records the row
    // it set, so a move made with the bar does not come back here as news.
    if (FHexEditor->TopRow() != FLastTopRow) {
        UpdateScrollBar();
    }
}

void TfrmBlobView::UpdateScrollBar()
{
    const qint64 rows = FHexEditor->RowCount();
    // At least 1, so a control too small to show a whole row still counts as showing one.
    const int visible = std::max(1, FHexEditor->VisibleRowCount());
    FLastTopRow = FHexEditor->TopRow();
    // Setting the range or value would otherwise emit valueChanged and scroll the control through
    // ScrollBarMoved while its own position is being read.
    const QSignalBlocker quiet(FScrollBar);
    FScrollBar->setVisible(rows > visible);
    // Qt's range ends where the last page starts, and its page step is the large step.
    FScrollBar->setRange(0, static_cast<int>(std::max<qint64>(0, rows - visible)));
    // The large step is a tenth of the rows but no less than 6: 65 rows give 6, 200 rows give 20.
    const qint64 tenth = rows / 10;
    FScrollBar->setPageStep(static_cast<int>(tenth < 7 ? 6 : std::min<qint64>(tenth, INT_MAX)));
    FScrollBar->setSingleStep(3);
    // Set after the range, since Qt clamps a value to the range in force. With 100 rows and 20
    // visible the range is 0 to 80.
    FScrollBar->setValue(static_cast<int>(FLastTopRow));
}

void TfrmBlobView::ScrollBarMoved(int APosition)
{
    FHexEditor->SetTopRow(std::clamp<qint64>(APosition, 0, FScrollBar->maximum()));
    // Read back instead of taking APosition, so that Tick compares with the row the control really
    // stands at.
    FLastTopRow = FHexEditor->TopRow();
}

void TfrmBlobView::UpdateStatusBar()
{
    FStatusBar->SetPanelText(pnModified, FHexEditor->Modified() ? QStringLiteral(" Modified") : QString());
    FStatusBar->SetPanelText(pnFieldName, FController.FieldName());
    FStatusBar->SetPanelText(pnSize, QStringLiteral("%1 bytes").arg(FHexEditor->Size()));
    FStatusBar->SetPanelText(pnKeys, FHexEditor->InsertMode() ? QStringLiteral("INS") : QStringLiteral("OVR"));
    UpdateCursor();
}

void TfrmBlobView::UpdateCursor()
{
    FStatusBar->SetPanelText(pnCursor, QStringLiteral("%1: %2").arg(FHexEditor->Caret()).arg(FHexEditor->CaretDigit()));
}

// The timers start at each showing. The rest is done once, at the first, when the layout has given
// the controls their real sizes.
void TfrmBlobView::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    FCursorTimer.start();
    FRepeatTimer.start();
    if (FInitialized) {
        return;
    }
    FInitialized = true;
    FHexEditor->SetDefaultThemeColors();
    FFileDragDrop->SetAcceptDrag(!ReadOnly());
    // A full row of the control fits at the smallest width.
    int minimumWidth = width() - FHexEditor->viewport()->width() + FHexEditor->ContentWidth();
    if (FScrollBar->isHidden()) {
        minimumWidth += FScrollBar->width();
    }
    if (const QScreen *screen = this->screen()) {
        minimumWidth = std::min(minimumWidth, screen->availableGeometry().width());
    }
    setMinimumWidth(minimumWidth);
    Tick();
    UpdateScrollBar();
    UpdateStatusBar();
    // Put off until the event loop runs again, after the showing is done. With the control as
    // context the call is dropped if the control is destroyed first.
    QTimer::singleShot(0, FHexEditor, [hex = FHexEditor] { hex->setFocus(); });
}

// No polling while hidden; showEvent starts both timers again.
void TfrmBlobView::hideEvent(QHideEvent *AEvent)
{
    FCursorTimer.stop();
    FRepeatTimer.stop();
    TViewForm::hideEvent(AEvent);
}
