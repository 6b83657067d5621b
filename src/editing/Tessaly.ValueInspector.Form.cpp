// SPDX-License-Identifier: GPL-3.0-or-later
// The value inspector's form: report, storage box, value memo and JSON panel.
#include "editing/Tessaly.ValueInspector.h"

#include "editing/Korrin.RichEdit.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.RecData.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "system/Utf8Bytes.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/images/ScreenMetrics.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QVariant>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

// Lets the user inspect one field's value and write it back in a modal dialog, with every decision
// about the value left to the controller. Inspect makes the controller and the form; the
// constructor builds the controls first and then loads the value into them. Each edit runs through
// MemoChanged, which refills the storage choices and updates the Apply button, and ApplyClick
// hands the text and choice to the controller. The full value comes from MemoText, because the
// memo may hold just a cut display of it. FInitialized, FRestoring and FFilling keep changes made
// by the code from being taken for the user's.
const QString WordWrapKey = QStringLiteral("ValueInspector_WordWrap");
// Height of the report pane in pixels; showEvent takes a missing, unreadable or non-positive value
// as a request for a height that fits the text.
const QString ReportHeightKey = QStringLiteral("ValueInspector_ReportHeight");
// Percentage of the lower splitter's height given to the JSON panel.
const QString JsonShareKey = QStringLiteral("ValueInspector_JsonShare");

std::shared_ptr<IKeyValueSettings> Settings()
{
    return TryGetService<IKeyValueSettings>();
}

// Gives an empty string when no settings service is registered, so callers treat that like a value
// never stored and use their defaults.
QString Setting(const QString &AKey)
{
    const auto settings = Settings();
    return settings ? settings->GetValues(AKey) : QString();
}

// Without a settings service the value is dropped silently; the dialog still works but forgets its
// layout.
void StoreSetting(const QString &AKey, const QString &AValue)
{
    if (const auto settings = Settings()) {
        settings->SetValues(AKey, AValue);
    }
}

// Starts from the system's fixed-width font and replaces it when the UI settings object has an
// EditorFont property naming a font family. The property is read by name through QObject, so a
// settings object without it just leaves the default.
QFont EditorFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (const auto *settings = dynamic_cast<QObject *>(TryGetService<IUISettings>().get())) {
        const QVariant value = settings->property("EditorFont");
        if (value.isValid() && !value.value<QFont>().family().isEmpty()) {
            font = value.value<QFont>();
        }
    }
    return font;
}

int JsonShare()
{
    bool ok = false;
    const int share = Setting(JsonShareKey).toInt(&ok);
    // Text that is not a number counts as 50, and the clamp keeps both panes usable: a stored 95
    // becomes 80, a stored 5 becomes 20.
    return std::clamp(ok ? share : 50, 20, 80);
}

} // namespace

TfrmValueInspector::TfrmValueInspector(QWidget *AOwner, TValueInspectorController &AController)
    : TViewForm(AOwner), FController(AController)
{
    // The order matters: the controls must exist before loading, and ShowMemoText must have set up
    // FCut before MemoChanged reads the value through MemoText.
    BuildControls();
    // Loading the value into the controls.
    ShowMemoText(FController.OriginalText());
    MemoChanged(nullptr);
    // The JSON view is filled here once from the controller and does not follow later edits in the
    // value memo.
    if (!FController.JsonText().isEmpty()) {
        FJsonMemo->setText(FController.JsonText());
    }
    PersistPlacementAs(QStringLiteral("ValueInspector"));
    // Set last, so that building and loading the controls cannot write settings back.
    FInitialized = true;
}

void TfrmValueInspector::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmValueInspector"), FController.Caption());
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const auto guide = GetUxGuide();
    const QFont editorFont = EditorFont();
    layout->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                               guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    QWidget *panel = centralWidget();
    FSplitter = new QSplitter(Qt::Vertical, panel);
    FSplitter->setObjectName(QStringLiteral("splReport"));
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter, 1);

    auto *top = new QWidget(FSplitter);
    top->setObjectName(QStringLiteral("pnlReport"));
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, guide->GetSpacingRelatedControlsVert());
    FReport = new QPlainTextEdit(top);
    FReport->setObjectName(QStringLiteral("memReport"));
    FReport->setReadOnly(true);
    FReport->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FReport->setFont(editorFont);
    topRow->addWidget(FReport, 1);
    auto *buttons = new QVBoxLayout();
    buttons->setSpacing(guide->GetSpacingBetweenButtonsVert());
    FApplyButton = new TKorrinButton(top);
    FApplyButton->setObjectName(QStringLiteral("btnApply"));
    FApplyButton->SetCaption(QStringLiteral("Apply"));
    FApplyButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmValueInspector::ApplyClick));
    FCloseButton = new TKorrinButton(top);
    FCloseButton->setObjectName(QStringLiteral("btnClose"));
    FCloseButton->SetCaption(QStringLiteral("Close"));
    FCloseButton->SetModalResult(mrCancel);
    FCloseButton->SetCancel(true);
    for (TKorrinButton *button : {FApplyButton, FCloseButton}) {
        // The guide's width is a minimum; a caption that needs more room widens its own button.
        button->setFixedSize(std::max(guide->GetCommandButtonWidth(), button->GetOptimalWidth()),
                             guide->GetCommandButtonHeight());
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    topRow->addLayout(buttons);

    auto *edit = new QWidget(FSplitter);
    edit->setObjectName(QStringLiteral("pnlEdit"));
    auto *rows = new QVBoxLayout(edit);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *storageRow = new QHBoxLayout();
    FStorageLabel = new QLabel(edit);
    FStorageLabel->setObjectName(QStringLiteral("lblStorage"));
    FStorageCombo = new TKorrinComboBox(edit);
    FStorageCombo->setObjectName(QStringLiteral("cbStorage"));
    FStorageCombo->SetStyle(TComboBoxStyle::csDropDownList);
    FStorageLabel->setBuddy(FStorageCombo);
    // This also fires while MemoChanged refills the box, which is why StorageChanged checks
    // FFilling.
    connect(FStorageCombo, &QComboBox::currentIndexChanged, this, [this] { StorageChanged(); });
    storageRow->addWidget(FStorageLabel);
    storageRow->addWidget(FStorageCombo);
    storageRow->addStretch(1);
    rows->addLayout(storageRow);
    auto *valueRow = new QHBoxLayout();
    auto *valueLabel = new QLabel(QStringLiteral("Value"), edit);
    valueLabel->setObjectName(QStringLiteral("lblValue"));
    FWordWrap = new TKorrinToggleSwitch(edit);
    FWordWrap->setObjectName(QStringLiteral("tsWordWrap"));
    FWordWrap->SetCaption(QStringLiteral("Word wrap"));
    // The stored state is set before the handler is attached; the WordWrapChanged call near the
    // end of this method then applies it to the memo, which does not exist yet here.
    FWordWrap->SetChecked(Setting(WordWrapKey) == QLatin1String("1"));
    FWordWrap->SetOnChange(TKorrinNotifyEvent(this, &TfrmValueInspector::WordWrapChanged));
    valueRow->addWidget(valueLabel);
    valueRow->addStretch(1);
    valueRow->addWidget(FWordWrap);
    rows->addLayout(valueRow);

    FJsonSplitter = new QSplitter(Qt::Vertical, edit);
    FJsonSplitter->setObjectName(QStringLiteral("splJson"));
    FJsonSplitter->setChildrenCollapsible(false);
    FValueMemo = new TInspectorMemo(FJsonSplitter);
    FValueMemo->setObjectName(QStringLiteral("memValue"));
    // Takes over an insertion that would create an overlong line; returning false lets the control
    // insert the bytes itself. The resulting value is computed now, while the start and end
    // positions still match the memo's text, but shown through a queued call, since replacing the
    // text inside the control's own insertion would disturb it. With the form as context, the call
    // is discarded if the form is destroyed first.
    FValueMemo->SetOnInsert([this](const QByteArray &ABytes, long AStart, long AEnd) {
        if (!CutLines::MakesLongLine(*FValueMemo, ABytes, AStart, AEnd)) {
            return false;
        }
        // Shown cut once the control has finished with the paste, which then brings nothing.
        QMetaObject::invokeMethod(
            this,
            [this, value = CutLines::Replaced(FValueMemo->TextBytes(), AStart, AEnd, ABytes)] {
                ShowMemoText(Utf8Bytes::Decode(value));
                MemoChanged(nullptr);
            },
            Qt::QueuedConnection);
        return true;
    });
    FValueMemo->setFont(editorFont);
    FValueMemo->SetOnChange(TKorrinNotifyEvent(this, &TfrmValueInspector::MemoChanged));
    FJsonPanel = new QWidget(FJsonSplitter);
    FJsonPanel->setObjectName(QStringLiteral("pnlJson"));
    auto *jsonRows = new QVBoxLayout(FJsonPanel);
    jsonRows->setContentsMargins(0, 0, 0, 0);
    jsonRows->addWidget(new QLabel(QStringLiteral("JSON"), FJsonPanel));
    FJsonMemo = new QsciScintilla(FJsonPanel);
    FJsonMemo->setObjectName(QStringLiteral("memJson"));
    FJsonMemo->setReadOnly(true);
    FJsonMemo->setUtf8(true);
    // Hides the symbol margin that QScintilla shows by default.
    FJsonMemo->setMarginWidth(1, 0);
    auto *lexer = new QsciLexerJSON(FJsonMemo);
    lexer->setDefaultFont(editorFont);
    lexer->setFont(editorFont);
    // The editor does not take ownership of the lexer; it lives as long as the memo because the
    // memo is its parent.
    FJsonMemo->setLexer(lexer);
    jsonRows->addWidget(FJsonMemo, 1);
    FJsonPanel->setVisible(false);
    rows->addWidget(FJsonSplitter, 1);
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { SaveSplitters(); });
    connect(FJsonSplitter, &QSplitter::splitterMoved, this, [this] { SaveSplitters(); });
    setTabOrder(FApplyButton, FCloseButton);
    // Applies the loaded wrap mode; FInitialized is still false, so nothing is stored.
    WordWrapChanged(nullptr);

    const int minimumHeight = ScaleByScreenPercent(360);
    SetMinimumClientSize(QSize(ScaleByScreenPercent(460), minimumHeight));
    QSize size(ScaleByScreenPercent(700), ScaleByScreenPercent(620));
    // Caps the initial size at nine tenths of the usable screen area: an area of 800 by 600 allows
    // at most 720 by 540. Without a screen the scaled size is used as it is.
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size);
}

// Number of average characters that fit across the report, for example 560 pixels at 8 per
// character give 70. It returns 0 when either measure is not positive, which also avoids dividing
// by zero.
int TfrmValueInspector::ClipWidth() const
{
    const int average = QFontMetrics(FReport->font()).averageCharWidth();
    return average > 0 && FReport->viewport()->width() > 0 ? FReport->viewport()->width() / average : 0;
}

void TfrmValueInspector::BuildReport()
{
    FReport->setPlainText(FController.BuildReport(FController.WhyReadOnly(), ClipWidth()));
}

// The report and the splitters are laid out here and not in the constructor, because the clip
// width and the pane heights depend on the size the window really has.
void TfrmValueInspector::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    BuildReport();
    // While this is set SaveSplitters returns at once, so heights computed or limited here do not
    // replace the user's stored ones.
    FRestoring = true;
    const bool json = !FController.JsonText().isEmpty();
    FJsonPanel->setVisible(json);
    const int total = FSplitter->height();
    bool ok = false;
    int reportHeight = Setting(ReportHeightKey).toInt(&ok);
    if (!ok || reportHeight <= 0) {
        const QFontMetrics metrics(FReport->font());
        // Room for the text plus one spare line, with the document margin and the frame counted at
        // both top and bottom. Nine lines of 16 pixels with margin 4 and frame 1 give 160 + 8 + 2
        // = 170.
        reportHeight = (FReport->document()->lineCount() + 1) * metrics.lineSpacing() +
                       2 * int(FReport->document()->documentMargin()) + 2 * FReport->frameWidth();
    }
    const int editMinimum = FStorageCombo->sizeHint().height() + FWordWrap->sizeHint().height() +
                            3 * QFontMetrics(FValueMemo->font()).lineSpacing();
    const int buttonsHeight = 2 * FApplyButton->height() + GetUxGuide()->GetSpacingBetweenButtonsVert();
    // The edit area's minimum limits the report first, but the button column has the last word.
    // With buttons of 60, an edit minimum of 120 and a wanted height of 550, a total of 600 gives
    // 480, while a total of 150 gives 60 and leaves 90 for editing.
    reportHeight = std::max(buttonsHeight, std::min(reportHeight, total - editMinimum));
    FSplitter->setSizes({reportHeight, std::max(1, total - reportHeight)});
    if (json) {
        const int area = FJsonSplitter->height();
        // An area of 400 with a share of 30 gives the JSON panel 120 and the memo 280.
        const int jsonHeight = area * JsonShare() / 100;
        FJsonSplitter->setSizes({area - jsonHeight, jsonHeight});
    }
    FRestoring = false;
}

void TfrmValueInspector::SaveSplitters()
{
    if (!FInitialized || FRestoring) {
        return;
    }
    StoreSetting(ReportHeightKey, QString::number(FSplitter->sizes().value(0)));
    // With the JSON panel hidden its share is left alone, so looking at a value without JSON keeps
    // the split chosen earlier.
    if (FJsonPanel->isVisible()) {
        const QList<int> sizes = FJsonSplitter->sizes();
        const int area = sizes.value(0) + sizes.value(1);
        if (area > 0) {
            // Sizes of 300 and 100 store 25; the limits are the same as those JsonShare applies on
            // reading.
            StoreSetting(JsonShareKey, QString::number(std::clamp(sizes.value(1) * 100 / area, 20, 80)));
        }
    }
}

// Puts a value into the memo, whole or cut. FCut must be brought up to date before the memo gets
// its pointer and text, since MemoText and the read-only state below both depend on whether it is
// empty.
void TfrmValueInspector::ShowMemoText(const QString &AText)
{
    const QByteArray bytes = Utf8Bytes::Encode(AText);
    if (TCutLines::Needed(bytes)) {
        FCut.Build(bytes);
        FValueMemo->SetCutLines(&FCut);
        FValueMemo->SetTextBytes(FCut.Display());
        FValueMemo->setToolTip(QStringLiteral("Lines longer than %1 bytes are shown cut into display lines, read-only; "
                                              "the value is kept as it is")
                                   .arg(TCutLines::Limit()));
    } else {
        FCut.Clear();
        FValueMemo->SetCutLines(nullptr);
        FValueMemo->SetTextBytes(bytes);
        FValueMemo->setToolTip(QString());
    }
    // A cut display stays read-only even for a writable field: MemoText then answers from FCut, so
    // anything typed into the memo would be lost.
    FValueMemo->SetReadOnly(!FController.CanWrite() || !FCut.Empty());
}

// The value to check and write, never the display lines: when the text is cut, the memo's own text
// has extra breaks, so the value comes from FCut.
QString TfrmValueInspector::MemoText() const
{
    return FCut.Empty() ? FValueMemo->Text() : Utf8Bytes::Decode(FCut.Value());
}

int TfrmValueInspector::SelectedOption() const
{
    return FStorageCombo->currentIndex();
}

void TfrmValueInspector::MemoChanged(QObject *)
{
    // The selection has to be read before the box is cleared; the controller answers with the
    // index to select in its renewed list.
    const int selected = FController.RefreshOptions(MemoText(), SelectedOption());
    // Clearing, adding and selecting each can signal an index change; the flag stops Apply from
    // being judged against a half-filled list.
    FFilling = true;
    FStorageCombo->clear();
    // Items are added in the order of Options, so the box's index serves directly as the option
    // index passed to the controller.
    for (const TSQLiteStorageOption &option : FController.Options()) {
        FStorageCombo->addItem(StorageClassName(option.Stored));
    }
    FStorageCombo->setCurrentIndex(selected);
    FFilling = false;
    FStorageCombo->setEnabled(FController.StorageBoxEnabled());
    FStorageLabel->setText(FController.StorageLabel());
    UpdateApply();
}

void TfrmValueInspector::StorageChanged()
{
    if (!FFilling) {
        UpdateApply();
    }
}

void TfrmValueInspector::UpdateApply()
{
    FApplyButton->setEnabled(FController.ApplyEnabled(MemoText(), SelectedOption()));
}

void TfrmValueInspector::WordWrapChanged(QObject *)
{
    FValueMemo->setWrapMode(FWordWrap->Checked() ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    if (FInitialized) {
        StoreSetting(WordWrapKey, FWordWrap->Checked() ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void TfrmValueInspector::ApplyClick(QObject *)
{
    if (!FController.CanWrite()) {
        return;
    }
    // Text and choice are read once, so the check, the question and the write all concern the same
    // value.
    const QString text = MemoText();
    const int selected = SelectedOption();
    // An empty refusal means the value may be written; otherwise the reason is shown and the
    // dialog stays open for correction.
    const QString refusal = FController.Refusal(text, selected);
    if (!refusal.isEmpty()) {
        MessageDlg(refusal, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    // Any answer other than Yes returns to the dialog with the edit intact.
    if (MessageDlg(FController.Confirmation(text, selected), TMsgDlgType::mtConfirmation,
                   {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes) {
        return;
    }
    FController.Apply(text, selected);
    // Reached after Apply returns; if it throws, the dialog is not closed with mrOk.
    SetModalResult(mrOk);
}

void TfrmValueInspector::Inspect(TField *AField, TDLSQLiteDatabase *ADatabase)
{
    // Does nothing without a field, a database or a dataset behind the field, or for a record
    // number field.
    if (!AField || !ADatabase || !AField->DataSet() || IsRecNoField(AField)) {
        return;
    }
    // Declared before the form, which keeps a reference to it; locals are destroyed in reverse
    // order, so the controller outlives the form.
    TValueInspectorController controller(AField, ADatabase);
    TfrmValueInspector form(Dialogs::DialogOwner(), controller);
    form.ShowModal();
}
