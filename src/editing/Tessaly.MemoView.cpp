// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.MemoView.h"

#include "editing/EditorButtonColumn.h"
#include "editing/Korrin.RichEdit.h"
#include "editing/Korrin.StatusBar.h"
#include "editing/Korrin.UI.DragDrop.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"
#include "ui/images/ScreenMetrics.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "system/Utf8Bytes.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// Serves twice in IsWrappableText: as the size in bytes under which no scan is needed, and as the
// longest run in characters that still counts as wrappable. A run of 200 passes, one of 201 does
// not.
constexpr int WrapRunLimit = 200;
// Above this a text opens unwrapped whatever the setting: wrapping measures every
// line, so in a wrapped text of 100 MB Ctrl+End took a minute.
constexpr qsizetype WrapSizeLimit = 1024 * 1024;
const char *const TextFileFilter = "Text files (*.txt)|*.txt|All files (*)|*";

// The constructor and ApplyBytes both ask this, so a value read with AsWideString also goes back
// with SetAsWideString.
bool IsWideStringType(TFieldType AType)
{
    return AType == TFieldType::ftWideString || AType == TFieldType::ftWideMemo || AType == TFieldType::ftFixedWideChar;
}

// Can be asked of raw UTF-8 bytes without decoding, since the bytes of a multi-byte character are
// all 0x80 or above. A no-break space therefore counts as part of a run.
bool IsBreak(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r';
}

// The user-interface settings object, whose "WordWrap" the text editor keeps; nil in bare tests.
QObject *UISettingsObject()
{
    // The cast crosses from the interface to the object behind it and gives null when there is no
    // service or it is no QObject, so callers test the result.
    return dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
}

// Writes the text's bytes as they are (UTF-8 without a byte-order mark), replacing the file atomically.
void SaveTextFile(const QString &AFileName, const QByteArray &ABytes)
{
    // QSaveFile collects the bytes in a temporary file, and only commit puts it in place of the
    // old one. A failed open, a short write or a failed commit throws and leaves the existing file
    // as it was.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size() || !file.commit()) {
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
    }
}

} // namespace

// ---- TMemoViewController ---------------------------------------------------------------

TMemoViewController::TMemoViewController(TField *AField) : FField(AField)
{
    Q_ASSERT_X(AField != nullptr, "TMemoViewController", "an edit needs its field");
    TDataSet *dataSet = AField->DataSet();
    FCaption = QStringLiteral("Text Editor: ") + AField->FieldName();
    // A field without a dataset counts as read-only, and ApplyBytes relies on that: it uses the
    // dataset without a null test once FReadOnly is false.
    FReadOnly = AField->ReadOnly() || dataSet == nullptr || !dataSet->CanModify();
    const TWaitCursorScope wait;
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet);
    // On success both the bytes and their storage class are set, and the class later picks the way
    // ApplyBytes writes them back.
    if (sqlData != nullptr && sqlData->TryGetFieldStoredBytes(AField, FBytes, FStorageClass)) {
        return;
    }
    // The failed call above was handed this member, so the mark is set again: -1 means the value
    // was read as the field's text and is written through the field.
    FStorageClass = -1;
    if (auto *data = qobject_cast<TDLDataSet *>(dataSet)) {
        // Has to come before the field is read below, which takes whatever value the dataset holds
        // by then.
        data->RequestFullData(AField);
    }
    FBytes = Utf8Bytes::Encode(IsWideStringType(AField->DataType()) ? AField->AsWideString() : AField->AsString());
}

// With no field given, FField stays null and FReadOnly keeps its default of true, so Apply and
// ApplyBytes return false for such a text.
TMemoViewController::TMemoViewController(const QString &ACaption, const QString &AText)
    : FCaption(ACaption), FBytes(Utf8Bytes::Encode(AText))
{
}

QString TMemoViewController::FieldName() const
{
    // FField is a QPointer and turns null if the field is destroyed; the name is then empty, as it
    // is for a text without a field.
    return FField ? FField->FieldName() : QString();
}

QString TMemoViewController::Text() const
{
    return Utf8Bytes::Decode(FBytes);
}

bool TMemoViewController::Modified(const QString &AText) const
{
    // Encodes the text just as Apply does before comparing, so the two agree on what counts as a
    // change.
    return Utf8Bytes::Encode(AText) != FBytes;
}

bool TMemoViewController::Apply(const QString &AText)
{
    return ApplyBytes(Utf8Bytes::Encode(AText));
}

bool TMemoViewController::ApplyBytes(const QByteArray &ABytes)
{
    // Equal bytes leave before the dataset is put into edit state, so an unchanged text never
    // touches the row. A NULL was read as no bytes, so an editor left empty compares equal here
    // and the NULL stays.
    if (FReadOnly || !FField || ABytes == FBytes) {
        return false;
    }
    const TWaitCursorScope wait;
    TDataSet *dataSet = FField->DataSet();
    // A row already being edited or inserted stays in that state, and the value joins its other
    // pending changes.
    if (dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert) {
        dataSet->Edit();
    }
    // A class other than -1 comes only from the constructor's read of a TDLSQLDataSet, which is
    // what the static casts below rest on.
    if (FStorageClass == SQLiteStorageClass::scBlob) {
        // A BLOB stays a BLOB, byte for byte.
        static_cast<TDLSQLDataSet *>(dataSet)->SetNativeFieldData(FField, ABytes, true);
    } else if (FStorageClass >= 0) {
        // Takes every stored value that was no BLOB, so a number changed here is handed over as
        // text.
        static_cast<TDLSQLDataSet *>(dataSet)->SetFieldAsStoredText(FField, Utf8Bytes::Decode(ABytes));
    } else if (IsWideStringType(FField->DataType())) {
        FField->SetAsWideString(Utf8Bytes::Decode(ABytes));
    } else {
        FField->SetAsString(Utf8Bytes::Decode(ABytes));
    }
    return true;
}

bool TMemoViewController::IsWrappableText(QByteArrayView AText)
{
    // A text has at most as many characters as bytes, so under 200 bytes no run can pass the
    // limit.
    if (AText.size() < WrapRunLimit) {
        return true;
    }
    // Counts characters since the last break, not bytes. For the bytes C3 A9 the first adds one
    // and the second, a continuation byte, adds nothing, so 150 such characters in 300 bytes pass.
    int run = 0;
    for (const char c : AText) {
        if (IsBreak(c)) {
            run = 0;
        } else if ((uchar(c) & 0xC0) != 0x80 && ++run > WrapRunLimit) {
            // A character begins with any byte but a UTF-8 continuation byte.
            return false;
        }
    }
    return true;
}

// ---- TfrmMemoView ------------------------------------------------------------------------

TfrmMemoView::TfrmMemoView(QWidget *AOwner, TMemoViewController &AController)
    : TViewForm(AOwner), FController(AController)
{
    // Must come first: ShowBytes uses the memo, the toggle, the status bar and the drop target
    // made here.
    BuildControls();
    // The bytes as read, which the control keeps as they are: what "modified" compares with.
    ShowBytes(FController.Bytes(), false);
    // Load and Clear follow the controller's flag, not the form's ReadOnly(), which is also true
    // for cut lines; a cut text can thus still be replaced.
    Button(QStringLiteral("btnLoad"))->setEnabled(!FController.ReadOnly());
    Button(QStringLiteral("btnClear"))->setEnabled(!FController.ReadOnly());
    UpdateStatusBar();
    PersistPlacementAs(QStringLiteral("TextEditor"));
}

void TfrmMemoView::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmMemoView"), FController.Caption());
    // The call replaces the whole set of flags, so each button the title bar keeps has to be
    // named; a minimize button is not among them.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    FMemo = new TMemoEdit(panel);
    FMemo->setObjectName(QStringLiteral("Memo"));
    FMemo->SetOnInsert(
        [this](const QByteArray &ABytes, long AStart, long AEnd) { return TakeLongLine(ABytes, AStart, AEnd); });
    // A value may run to hundreds of megabytes: a key costs the same whatever its size.
    FMemo->EnableLargeTextMode();
    FMemo->setFont(font());
    FMemo->installEventFilter(this);
    FMemo->SetOnChange(TKorrinNotifyEvent(this, &TfrmMemoView::MemoChanged));
    // A caret move refreshes its own panel alone. The full UpdateStatusBar also asks Modified(),
    // which may compare the whole text.
    connect(FMemo, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaret(); });
    row->addWidget(FMemo, 1);

    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    // OK and Cancel carry only a modal result and no handler: EditText does the writing after
    // ShowModal has returned.
    TEditorButtonColumn buttons(
        panel,
        {
            {"btnLoad", "Load", "Load text from file", mrNone, TKorrinNotifyEvent(this, &TfrmMemoView::LoadClick)},
            {"btnSave", "Save", "Save text to file", mrNone, TKorrinNotifyEvent(this, &TfrmMemoView::SaveClick)},
            {"btnClear", "Clear", "Clear text", mrNone, TKorrinNotifyEvent(this, &TfrmMemoView::ClearClick)},
            {"btnOK", "OK", "Save changes and close", mrOk, {}},
            {"btnCancel", "Cancel", "Close without saving", mrCancel, {}},
        });
    FWordWrap = new TKorrinToggleSwitch(buttons.Panel());
    FWordWrap->setObjectName(QStringLiteral("tsWordWrap"));
    FWordWrap->SetCaption(QStringLiteral("Word wrap"));
    FWordWrap->SetOnChange(TKorrinNotifyEvent(this, &TfrmMemoView::WordWrapChanged));
    buttons.Widen(FWordWrap->NaturalWidth());
    buttons.Layout()->addWidget(FWordWrap);
    buttons.Finish();
    row->addWidget(buttons.Panel());
    // Tab goes from the text to the first button, and from the last button to the word wrap
    // toggle.
    setTabOrder(FMemo, buttons.Buttons().first());
    setTabOrder(buttons.Buttons().last(), FWordWrap);

    FStatusBar = new TKorrinStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    const QFontMetrics metrics(FStatusBar->font());
    const int pad = 4 * guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    // Each sample text gives the width of one panel, and the order fixes the indexes the update
    // methods use: 0 modified, 1 caret, 2 field name, 3 character count.
    for (const QString &measure :
         {QStringLiteral("Modified") + QString(11, QLatin1Char(' ')), QStringLiteral("10000000: 100"),
          QStringLiteral("123456789012345678901234567890"), QStringLiteral("100000000 chars")}) {
        FStatusBar->AddPanel(metrics.horizontalAdvance(measure) + pad);
    }
    FStatusBar->AddPanel(-1);
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    setStatusBar(FStatusBar);

    FFileDragDrop = new TDragDrop(this);
    FFileDragDrop->setObjectName(QStringLiteral("FileDragDrop"));
    FFileDragDrop->SetDropTarget(FMemo);
    FFileDragDrop->SetOnDrop(TDropEvent(this, &TfrmMemoView::FilesDropped));

    // Room for six button heights with five gaps, two margins and one combo box height. The width
    // follows as four thirds of it, so 300 high gives 400 wide.
    const int minimumHeight = 6 * guide->GetCommandButtonHeight() + 5 * guide->GetSpacingBetweenButtonsVert() +
                              2 * marginVert + guide->GetComboBoxHeight();
    SetMinimumClientSize(QSize(minimumHeight * 4 / 3, minimumHeight));
    QSize size(ScaleByScreenPercent(860), ScaleByScreenPercent(620));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the window within nine tenths of the free screen: 860 by 620 on 800 by 600 becomes
        // 720 by 540. The minimum is applied afterwards and wins on a very small screen.
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size.expandedTo(QSize(minimumHeight * 4 / 3, minimumHeight)));
}

void TfrmMemoView::ShowBytes(const QByteArray &ABytes, bool AAsEdit)
{
    // Taken before FCut changes. A control that held display lines must not get the new text as an
    // undoable edit, or undo would bring those display lines back as if they were the value.
    const bool wasCut = CutLines();
    if (TCutLines::Needed(ABytes)) {
        FCut.Build(ABytes);
        // The control gets a pointer to the form's own FCut, so the cut is built first and its
        // display text is set after.
        FMemo->SetCutLines(&FCut);
        FMemo->SetTextBytes(FCut.Display());
    } else {
        FCut.Clear();
        FMemo->SetCutLines(nullptr);
        if (AAsEdit && !wasCut) {
            // One edit the user can undo.
            FMemo->ReplaceText(Utf8Bytes::Decode(ABytes));
        } else {
            FMemo->SetTextBytes(ABytes);
            // Showing the value as read also goes through SetTextBytes, so this flag is what tells
            // a replacement by the user from it. Once set it stays set, and Modified() still
            // compares the bytes.
            FReplaced = FReplaced || AAsEdit;
        }
    }
    // Measured on the value itself, not on its display lines.
    FWrappable = TMemoViewController::IsWrappableText(ABytes);
    // ReadOnly() looks at FCut, so this can only follow the branches above that fill or clear it.
    FMemo->SetReadOnly(ReadOnly());
    // A cut text still accepts a dropped file, because the file replaces it whole.
    FFileDragDrop->SetAcceptDrag(!FController.ReadOnly());
    FWordWrap->setEnabled(!CutLines());
    if (CutLines()) {
        setWindowTitle(FController.Caption() + QStringLiteral(" (read-only: long lines shown cut)"));
        FStatusBar->Panel(0)->setToolTip(QStringLiteral("Lines longer than %1 bytes are shown cut into display lines, "
                                                        "read-only; the value is kept as it is")
                                             .arg(TCutLines::Limit()));
    } else {
        setWindowTitle(FController.Caption());
        FStatusBar->Panel(0)->setToolTip(QString());
    }
    // Cut lines are wrapped already, in their own way.
    if (ABytes.size() > WrapSizeLimit || CutLines()) {
        UnwrapLargeText();
    }
    // Comes last because it reads both the toggle, which may just have been switched off, and
    // FWrappable.
    ApplyWrap();
}

// Returning false leaves the insertion to the control. When the text is taken, the new value is
// worked out at once, while AStart and AEnd still fit the control's text, and only the showing is
// queued.
bool TfrmMemoView::TakeLongLine(const QByteArray &ABytes, long AStart, long AEnd)
{
    if (!CutLines::MakesLongLine(*FMemo, ABytes, AStart, AEnd)) {
        return false;
    }
    // Shown cut once the control has finished with the paste, which then brings nothing.
    QMetaObject::invokeMethod(
        this,
        [this, value = CutLines::Replaced(FMemo->TextBytes(), AStart, AEnd, ABytes)] {
            ShowBytes(value, true);
            UpdateStatusBar();
        },
        Qt::QueuedConnection);
    return true;
}

QByteArray TfrmMemoView::CurrentBytes() const
{
    return CutLines() ? FCut.Value() : FMemo->TextBytes();
}

TKorrinButton *TfrmMemoView::Button(const QString &AName) const
{
    return findChild<TKorrinButton *>(AName);
}

void TfrmMemoView::ViewText(const QString &ACaption, const QString &AText)
{
    // Declared before the form so that it is destroyed after it: the form keeps a reference to the
    // controller.
    TMemoViewController controller(ACaption, AText);
    TfrmMemoView form(Dialogs::DialogOwner(), controller);
    form.ShowModal();
}

void TfrmMemoView::EditText(TField *AField)
{
    if (AField == nullptr) {
        return;
    }
    TMemoViewController controller(AField);
    TfrmMemoView form(Dialogs::DialogOwner(), controller);
    // The form is still alive after its modal loop, so its text can be asked for here. The value
    // goes on as bytes, not through a QString, and any result but OK drops it.
    if (form.ShowModal() == mrOk && form.Modified()) {
        controller.ApplyBytes(form.CurrentBytes());
    }
}

bool TfrmMemoView::WordWrap() const
{
    return FWordWrap->Checked();
}

void TfrmMemoView::SetWordWrap(bool AValue)
{
    // Switching the toggle runs WordWrapChanged, which stores the setting. The call below applies
    // the wrap also when the toggle already stood right.
    if (WordWrap() != AValue) {
        FWordWrap->SetChecked(AValue);
    }
    ApplyWrap();
}

// With the toggle's signals blocked WordWrapChanged does not run, so the wrap itself is unchanged
// until the caller follows with ApplyWrap.
void TfrmMemoView::UnwrapLargeText()
{
    // The toggle shows it; the setting stays as the user left it.
    const QSignalBlocker quiet(FWordWrap);
    FWordWrap->SetChecked(false);
}

void TfrmMemoView::ApplyWrap()
{
    // The scroll bar goes away only when wrap is on and FWrappable holds; with a run of 201
    // characters it stays even in a wrapped text.
    FMemo->SetWordWrap(WordWrap());
    // A wrapped text needs a horizontal scroll bar only for a word longer than the line.
    FMemo->SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, !(WordWrap() && FWrappable) ? 1L : 0L);
}

void TfrmMemoView::WordWrapChanged(QObject *)
{
    ApplyWrap();
    // Without a settings object the wrap still changes for this window. With one, the next editor
    // reads the value back in showEvent.
    if (QObject *settings = UISettingsObject()) {
        settings->setProperty("WordWrap", WordWrap());
    }
}

void TfrmMemoView::LoadClick(QObject *)
{
    const auto dialog = GetOpenDialog();
    dialog->SetFilter(QString::fromLatin1(TextFileFilter));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    if (!dialog->Execute()) {
        return;
    }
    // Set only after the dialog has closed, so the wait cursor covers just the reading and
    // showing.
    const TWaitCursorScope wait;
    // The file is read as text and encoded again, so the editor holds UTF-8 here. The field is
    // untouched until OK.
    ShowBytes(Utf8Bytes::Encode(FileTools::LoadTextFromFile(dialog->GetFileName())), true);
}

void TfrmMemoView::SaveClick(QObject *)
{
    const auto dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetFilter(QString::fromLatin1(TextFileFilter));
    dialog->SetDefaultExt(QStringLiteral("txt"));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);
    if (!dialog->Execute()) {
        return;
    }
    const TWaitCursorScope wait;
    // Cut lines are cut only on the screen: the file gets the value.
    SaveTextFile(dialog->GetFileName(), CurrentBytes());
}

void TfrmMemoView::ClearClick(QObject *)
{
    if (!FController.ReadOnly()) {
        // In an uncut text this is one edit that can be undone; from a cut view it restores the
        // editable, uncut state.
        ShowBytes(QByteArray(), true);
    }
}

void TfrmMemoView::FilesDropped(QObject *, const QPoint &, const QStringList &AFiles)
{
    // Several files at once are no text to take.
    if (FController.ReadOnly() || AFiles.size() != 1) {
        return;
    }
    const TWaitCursorScope wait;
    ShowBytes(Utf8Bytes::Encode(FileTools::LoadTextFromFile(AFiles.first())), true);
}

void TfrmMemoView::MemoChanged(QObject *)
{
    // Once per turn of the event loop, after the changes of that turn.
    UpdateStatusBar();
}

bool TfrmMemoView::Modified() const
{
    if (CutLines()) {
        // The control holds display lines here, so neither its flag nor its bytes say anything
        // about the value.
        return FCut.Value() != FController.Bytes();
    }
    // The editor's flag spares the compare of an untouched text; an edit undone by hand compares equal.
    return (FMemo->IsModified() || FReplaced) && !FMemo->SameBytes(FController.Bytes());
}

void TfrmMemoView::UpdateStatusBar()
{
    // Modified comes before read-only: a file with long lines loaded over the value is both, and
    // shows as modified.
    FStatusBar->SetPanelText(0, Modified()   ? QStringLiteral(" Modified")
                                : CutLines() ? QStringLiteral(" Read-only")
                                             : QString());
    FStatusBar->SetPanelText(2, FController.FieldName());
    // For cut lines the count comes from FCut, not from the control, which holds the display
    // lines.
    FStatusBar->SetPanelText(3, QStringLiteral("%1 chars").arg(CutLines() ? FCut.CharCount() : FMemo->CharCount()));
    UpdateCaret();
}

void TfrmMemoView::UpdateCaret()
{
    QPoint caret = FMemo->CharCaretPos();
    // With cut lines the caret is told in the value's lines.
    if (CutLines()) {
        // ValueCaret takes the line first and the column second, while the point holds the column
        // in x and the line in y.
        caret = FCut.ValueCaret(caret.y(), caret.x());
    }
    // Both positions count from zero and are shown from one, so the start of the text reads "1:
    // 1". They are widened before the addition, which therefore cannot overflow an int.
    FStatusBar->SetPanelText(1, QStringLiteral("%1: %2").arg(qint64(caret.y()) + 1).arg(qint64(caret.x()) + 1));
}

void TfrmMemoView::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // A form can be shown more than once; the setting is read only the first time, so a later show
    // keeps the toggle as the user left it.
    if (FInitialized) {
        return;
    }
    FInitialized = true;
    const QObject *settings = UISettingsObject();
    const QVariant wrap = settings != nullptr ? settings->property("WordWrap") : QVariant();
    {
        const QSignalBlocker quiet(FWordWrap);
        // Wrap is on when no setting is found. The signals are blocked so that reading the setting
        // does not write it back.
        FWordWrap->SetChecked(wrap.isValid() ? wrap.toBool() : true);
    }
    // Cut lines are wrapped already, in their own way.
    if (FMemo->Length() > WrapSizeLimit || CutLines()) {
        // Repeated from ShowBytes because the setting read above has just overwritten the toggle
        // that the constructor may have switched off.
        UnwrapLargeText();
    }
    ApplyWrap();
    FFileDragDrop->SetAcceptDrag(!FController.ReadOnly());
    // Focused once the window is up, so the caret shows in it.
    QTimer::singleShot(0, FMemo, [memo = FMemo] { memo->setFocus(); });
}

bool TfrmMemoView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FMemo && AEvent->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent *>(AEvent)->modifiers() == Qt::NoModifier) {
        // Esc alone closes the form as Cancel does, and returning true keeps the key from the
        // control. With a modifier held, the key takes its usual way.
        SetModalResult(mrCancel);
        return true;
    }
    return TViewForm::eventFilter(AWatched, AEvent);
}
