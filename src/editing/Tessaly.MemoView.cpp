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

constexpr int WrapRunLimit = 200;
// Above this a text opens unwrapped whatever the setting: wrapping measures every
// line, so in a wrapped text of 100 MB Ctrl+End took a minute.
constexpr qsizetype WrapSizeLimit = 1024 * 1024;
// A line of 64 KB costs the editor control about 30 ms a key on a desktop of
// today (100 KB about 45 ms, 1 MB half a second, 50 MB tens of seconds): the
// limit leaves room for a machine three times slower to stay under 100 ms.
constexpr qsizetype DefaultLongLineLimit = 64 * 1024;
qsizetype GLongLineLimit = DefaultLongLineLimit;
// A cut line's display lines are about this long, the width of the editor at its first size.
constexpr qsizetype DisplayLineBytes = 80;
const char *const TextFileFilter = "Text files (*.txt)|*.txt|All files (*)|*";

bool IsWideStringType(TFieldType AType)
{
    return AType == TFieldType::ftWideString || AType == TFieldType::ftWideMemo || AType == TFieldType::ftFixedWideChar;
}

bool IsLineEnd(char AChar)
{
    return AChar == '\n' || AChar == '\r';
}

// Where a display line that reaches AFrom may end: before an ASCII character
// (which always starts a character of its own), or at the latest before the
// next start of a UTF-8 sequence a display line further on; at most AEnd.
qsizetype CutPoint(const char *AData, qsizetype AFrom, qsizetype AEnd)
{
    const qsizetype latest = std::min(AFrom + DisplayLineBytes, AEnd);
    for (qsizetype at = AFrom; at < latest; ++at) {
        if (uchar(AData[at]) < 0x80) {
            return at;
        }
    }
    qsizetype at = latest;
    while (at < AEnd && (uchar(AData[at]) & 0xC0) == 0x80) {
        ++at;
    }
    return at;
}

bool IsBreak(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\n' || AChar == '\r';
}

// The user-interface settings object, whose "WordWrap" the text editor keeps; nil in bare tests.
QObject *UISettingsObject()
{
    return dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
}

// Writes the text's bytes as they are (UTF-8 without a byte-order mark), replacing the file atomically.
void SaveTextFile(const QString &AFileName, const QByteArray &ABytes)
{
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
    FReadOnly = AField->ReadOnly() || dataSet == nullptr || !dataSet->CanModify();
    const TWaitCursorScope wait;
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet);
    if (sqlData != nullptr && sqlData->TryGetFieldStoredBytes(AField, FBytes, FStorageClass)) {
        return;
    }
    FStorageClass = -1;
    if (auto *data = qobject_cast<TDLDataSet *>(dataSet)) {
        data->RequestFullData(AField);
    }
    FBytes = Utf8Bytes::Encode(IsWideStringType(AField->DataType()) ? AField->AsWideString() : AField->AsString());
}

TMemoViewController::TMemoViewController(const QString &ACaption, const QString &AText)
    : FCaption(ACaption), FBytes(Utf8Bytes::Encode(AText))
{
}

QString TMemoViewController::FieldName() const
{
    return FField ? FField->FieldName() : QString();
}

QString TMemoViewController::Text() const
{
    return Utf8Bytes::Decode(FBytes);
}

bool TMemoViewController::Modified(const QString &AText) const
{
    return Utf8Bytes::Encode(AText) != FBytes;
}

bool TMemoViewController::Apply(const QString &AText)
{
    return ApplyBytes(Utf8Bytes::Encode(AText));
}

bool TMemoViewController::ApplyBytes(const QByteArray &ABytes)
{
    if (FReadOnly || !FField || ABytes == FBytes) {
        return false;
    }
    const TWaitCursorScope wait;
    TDataSet *dataSet = FField->DataSet();
    if (dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert) {
        dataSet->Edit();
    }
    if (FStorageClass == SQLiteStorageClass::scBlob) {
        // A BLOB stays a BLOB, byte for byte.
        static_cast<TDLSQLDataSet *>(dataSet)->SetNativeFieldData(FField, ABytes, true);
    } else if (FStorageClass >= 0) {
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
    if (AText.size() < WrapRunLimit) {
        return true;
    }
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

qsizetype TMemoViewController::LongestLine(QByteArrayView AText)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    const qsizetype size = AText.size();
    for (qsizetype at = 0; at < size; ++at) {
        if (IsLineEnd(AText[at])) {
            longest = std::max(longest, at - start);
            start = at + 1;
        }
    }
    return std::max(longest, size - start);
}

// ---- TfrmMemoView ------------------------------------------------------------------------

TfrmMemoView::TfrmMemoView(QWidget *AOwner, TMemoViewController &AController)
    : TViewForm(AOwner), FController(AController)
{
    BuildControls();
    // The bytes as read, which the control keeps as they are: what "modified" compares with.
    FWrappable = TMemoViewController::IsWrappableText(FController.Bytes());
    if (TMemoViewController::LongestLine(FController.Bytes()) > LongLineLimit()) {
        ShowCutLines();
    } else {
        FMemo->SetTextBytes(FController.Bytes());
    }
    FMemo->SetReadOnly(ReadOnly());
    Button(QStringLiteral("btnLoad"))->setEnabled(!ReadOnly());
    Button(QStringLiteral("btnClear"))->setEnabled(!ReadOnly());
    ApplyWrap();
    UpdateStatusBar();
    PersistPlacementAs(QStringLiteral("TextEditor"));
}

void TfrmMemoView::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmMemoView"), FController.Caption());
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    FMemo = new TKorrinRichEdit(panel);
    FMemo->setObjectName(QStringLiteral("Memo"));
    // A value may run to hundreds of megabytes: a key costs the same whatever its size.
    FMemo->EnableLargeTextMode();
    FMemo->setFont(font());
    FMemo->installEventFilter(this);
    FMemo->SetOnChange(TKorrinNotifyEvent(this, &TfrmMemoView::MemoChanged));
    connect(FMemo, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaret(); });
    row->addWidget(FMemo, 1);

    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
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
    setTabOrder(FMemo, buttons.Buttons().first());
    setTabOrder(buttons.Buttons().last(), FWordWrap);

    FStatusBar = new TKorrinStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    const QFontMetrics metrics(FStatusBar->font());
    const int pad = 4 * guide->GetSpacingSmallestSpaceBetweenControlsHorz();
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

    const int minimumHeight = 6 * guide->GetCommandButtonHeight() + 5 * guide->GetSpacingBetweenButtonsVert() +
                              2 * marginVert + guide->GetComboBoxHeight();
    SetMinimumClientSize(QSize(minimumHeight * 4 / 3, minimumHeight));
    QSize size(ScaleByScreenPercent(860), ScaleByScreenPercent(620));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size.expandedTo(QSize(minimumHeight * 4 / 3, minimumHeight)));
}

qsizetype TfrmMemoView::LongLineLimit()
{
    return GLongLineLimit;
}

void TfrmMemoView::SetLongLineLimit(qsizetype ABytes)
{
    GLongLineLimit = ABytes > 0 ? ABytes : DefaultLongLineLimit;
}

void TfrmMemoView::ShowCutLines()
{
    FCutLines = true;
    const QByteArray &bytes = FController.Bytes();
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    QByteArray shown;
    shown.reserve(size + size / DisplayLineBytes * 2 + 16);
    int line = 0;
    qsizetype at = 0;
    while (at < size) {
        qsizetype end = at;
        while (end < size && !IsLineEnd(data[end])) {
            ++end;
        }
        qsizetype next = end;
        if (next < size) {
            next += data[next] == '\r' && next + 1 < size && data[next + 1] == '\n' ? 2 : 1;
        }
        const bool longLine = end - at > LongLineLimit();
        qint64 column = 0;
        for (qsizetype from = at;;) {
            const qsizetype cut =
                longLine && end - from > DisplayLineBytes ? CutPoint(data, from + DisplayLineBytes, end) : end;
            FDisplayLineOf.push_back(line);
            FDisplayColumnOf.push_back(column);
            column += RichEdits::CharCount(data + from, cut - from);
            shown.append(data + from, cut - from);
            if (cut == end) {
                break;
            }
            // Only the display shows this break; the value has none.
            shown.append('\n');
            from = cut;
        }
        shown.append(data + end, next - end);
        at = next;
        ++line;
    }
    if (size == 0 || IsLineEnd(data[size - 1])) {
        FDisplayLineOf.push_back(line);
        FDisplayColumnOf.push_back(0);
    }
    FCharCount = RichEdits::CharCount(data, size);
    FMemo->SetTextBytes(shown);
    setWindowTitle(FController.Caption() + QStringLiteral(" (read-only: long lines shown cut)"));
    FStatusBar->Panel(0)->setToolTip(QStringLiteral("Lines longer than %1 bytes are shown cut into display lines, "
                                                    "read-only; the value is kept as it is")
                                         .arg(LongLineLimit()));
}

TKorrinButton *TfrmMemoView::Button(const QString &AName) const
{
    return findChild<TKorrinButton *>(AName);
}

void TfrmMemoView::ViewText(const QString &ACaption, const QString &AText)
{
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
    if (form.ShowModal() == mrOk && form.Modified()) {
        controller.ApplyBytes(form.Memo()->TextBytes());
    }
}

bool TfrmMemoView::WordWrap() const
{
    return FWordWrap->Checked();
}

void TfrmMemoView::SetWordWrap(bool AValue)
{
    if (WordWrap() != AValue) {
        FWordWrap->SetChecked(AValue);
    }
    ApplyWrap();
}

void TfrmMemoView::ReplaceMemoText(const QString &AText)
{
    const QByteArray bytes = Utf8Bytes::Encode(AText);
    FWrappable = TMemoViewController::IsWrappableText(bytes);
    FMemo->ReplaceText(AText);
    if (bytes.size() > WrapSizeLimit) {
        UnwrapLargeText();
    }
    ApplyWrap();
}

void TfrmMemoView::UnwrapLargeText()
{
    // The toggle shows it; the setting stays as the user left it.
    const QSignalBlocker quiet(FWordWrap);
    FWordWrap->SetChecked(false);
}

void TfrmMemoView::ApplyWrap()
{
    FMemo->SetWordWrap(WordWrap());
    // A wrapped text needs a horizontal scroll bar only for a word longer than the line.
    FMemo->SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, !(WordWrap() && FWrappable) ? 1L : 0L);
}

void TfrmMemoView::WordWrapChanged(QObject *)
{
    ApplyWrap();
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
    const TWaitCursorScope wait;
    ReplaceMemoText(FileTools::LoadTextFromFile(dialog->GetFileName()));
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
    SaveTextFile(dialog->GetFileName(), FCutLines ? FController.Bytes() : FMemo->TextBytes());
}

void TfrmMemoView::ClearClick(QObject *)
{
    FMemo->ReplaceText(QString());
}

void TfrmMemoView::FilesDropped(QObject *, const QPoint &, const QStringList &AFiles)
{
    // Several files at once are no text to take.
    if (ReadOnly() || AFiles.size() != 1) {
        return;
    }
    const TWaitCursorScope wait;
    ReplaceMemoText(FileTools::LoadTextFromFile(AFiles.first()));
}

void TfrmMemoView::MemoChanged(QObject *)
{
    // Once per turn of the event loop, after the changes of that turn.
    UpdateStatusBar();
}

bool TfrmMemoView::Modified() const
{
    // The editor's flag spares the compare of an untouched text; an edit undone by hand compares equal.
    return !FCutLines && FMemo->IsModified() && !FMemo->SameBytes(FController.Bytes());
}

void TfrmMemoView::UpdateStatusBar()
{
    FStatusBar->SetPanelText(0, Modified()  ? QStringLiteral(" Modified")
                                : FCutLines ? QStringLiteral(" Read-only")
                                            : QString());
    FStatusBar->SetPanelText(2, FController.FieldName());
    FStatusBar->SetPanelText(3, QStringLiteral("%1 chars").arg(FCutLines ? FCharCount : FMemo->CharCount()));
    UpdateCaret();
}

void TfrmMemoView::UpdateCaret()
{
    const QPoint caret = FMemo->CharCaretPos();
    qint64 line = caret.y();
    qint64 column = caret.x();
    // With cut lines the caret is told in the value's lines.
    if (FCutLines && size_t(caret.y()) < FDisplayLineOf.size()) {
        line = FDisplayLineOf[size_t(caret.y())];
        column += FDisplayColumnOf[size_t(caret.y())];
    }
    FStatusBar->SetPanelText(1, QStringLiteral("%1: %2").arg(line + 1).arg(column + 1));
}

void TfrmMemoView::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    if (FInitialized) {
        return;
    }
    FInitialized = true;
    const QObject *settings = UISettingsObject();
    const QVariant wrap = settings != nullptr ? settings->property("WordWrap") : QVariant();
    {
        const QSignalBlocker quiet(FWordWrap);
        FWordWrap->SetChecked(wrap.isValid() ? wrap.toBool() : true);
    }
    // Cut lines are wrapped already, in their own way.
    if (FMemo->Length() > WrapSizeLimit || FCutLines) {
        UnwrapLargeText();
    }
    FWordWrap->setEnabled(!FCutLines);
    ApplyWrap();
    FFileDragDrop->SetAcceptDrag(!ReadOnly());
    // Focused once the window is up, so the caret shows in it.
    QTimer::singleShot(0, FMemo, [memo = FMemo] { memo->setFocus(); });
}

bool TfrmMemoView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FMemo && AEvent->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent *>(AEvent)->modifiers() == Qt::NoModifier) {
        SetModalResult(mrCancel);
        return true;
    }
    return TViewForm::eventFilter(AWatched, AEvent);
}
