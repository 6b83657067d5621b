// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.RecordEditor.h"

#include "editing/CutLines.h"
#include "editing/Korrin.RichEdit.h"
#include "editing/Tessaly.BlobView.h"
#include "editing/Tessaly.ImageView.h"
#include "editing/Tessaly.MemoView.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"
#include "system/Utf8Bytes.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/images/Korrin.UI.ImageTools.Intf.h"
#include "ui/images/ScreenMetrics.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>

using FieldTypes::TFieldType;

namespace {

using namespace DateTime;

// A text field's area. A value with a line too long to type in at speed shows
// read-only, its long lines cut into display lines; copies take the value's bytes.
class TRecordMemo : public TCutLineEditor<TKorrinRichEdit> {
public:
    using TCutLineEditor::TCutLineEditor;

    void ShowText(const QString &AText)
    {
        // The limit counts bytes, not characters, so the text is measured and cut in its UTF-8
        // form.
        const QByteArray bytes = Utf8Bytes::Encode(AText);
        if (TCutLines::Needed(bytes)) {
            FCut.Build(bytes);
            // The editor is handed a pointer to the member FCut, which therefore has to stay in
            // place while its display text is shown.
            SetCutLines(&FCut);
            SetTextBytes(FCut.Display());
            setToolTip(QStringLiteral("Lines longer than %1 bytes are shown cut into display lines, read-only; the "
                                      "value is kept as it is")
                           .arg(TCutLines::Limit()));
        } else {
            // An empty FCut is the mark of normal mode: it lifts read-only below and makes
            // ValueText read the control again.
            FCut.Clear();
            SetCutLines(nullptr);
            SetTextBytes(bytes);
            setToolTip(QString());
        }
        SetReadOnly(!FCut.Empty());
    }
    // In cut mode the control's text contains line breaks that are not in the value, so the value
    // comes from FCut.
    QString ValueText() const { return FCut.Empty() ? Text() : Utf8Bytes::Decode(FCut.Value()); }

private:
    TCutLines FCut;
};

// The value a nullable date or time editor holds for NULL: its minimum, shown blank.
const QDateTime NullDateTime(QDate(100, 1, 1), QTime(0, 0));

QDateTime ToQDateTime(TDateTime AValue)
{
    TDecodedDateTime parts;
    // A value that cannot be decoded is shown blank, the same as NULL.
    if (!TryDecodeDateTime(AValue, parts)) {
        return NullDateTime;
    }
    return QDateTime(QDate(parts.Year, parts.Month, parts.Day),
                     QTime(parts.Hour, parts.Minute, parts.Second, parts.MilliSecond));
}

TDateTime FromQDateTime(const QDateTime &AValue, TRecordEditorKind AKind)
{
    const QDate date = AValue.date();
    const QTime time = AValue.time();
    // Only the half the field kind stores is kept. From 1900-01-01 14:30, a time field gets day 0
    // with the clock 14:30, and a date field gets the day with clock 0; the hidden date of a time
    // editor thus never reaches the field.
    const TDateTime day = AKind == TRecordEditorKind::ekTime ? 0 : EncodeDate(date.year(), date.month(), date.day());
    const TDateTime clock =
        AKind == TRecordEditorKind::ekDate ? 0 : EncodeTime(time.hour(), time.minute(), time.second(), time.msec());
    return ComposeDateTime(day, clock);
}

bool IsPlainAscii(const QByteArray &ABytes)
{
    // Tab, line feed, carriage return and the codes 32 to 127 pass, so a zero byte or 0xE9 fails.
    // An empty array passes too, which is why AutoEditorFor tests for emptiness itself.
    for (const char c : ABytes) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || u == '\n' || u == '\r' || (u >= 32 && u <= 127))) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- TRecordFieldMapper ----------------------------------------------------------------

TRecordEditorKind TRecordFieldMapper::KindOf(TField &AField)
{
    switch (AField.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
        // A size of 0 or above 128 gets the multi-line editor: 128 still gives a single line, 129
        // a memo.
        return AField.Size() == 0 || AField.Size() > 128 ? TRecordEditorKind::ekMemo : TRecordEditorKind::ekText;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftLargeint:
    case TFieldType::ftCurrency:
    case TFieldType::ftGuid:
        return TRecordEditorKind::ekNumber;
    case TFieldType::ftBoolean:
        return TRecordEditorKind::ekBoolean;
    case TFieldType::ftDate:
        return TRecordEditorKind::ekDate;
    case TFieldType::ftTime:
        return TRecordEditorKind::ekTime;
    case TFieldType::ftDateTime:
        return TRecordEditorKind::ekDateTime;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return TRecordEditorKind::ekBlob;
    default:
        // Build asks for every field's kind before it creates a widget, so this exception leaves
        // no half-filled form.
        throw ECustomException(QStringLiteral("Unsupported field type"));
    }
}

void TRecordFieldMapper::Add(TField *AField, TRecordEditorKind AKind, QWidget *AEditor)
{
    // The widget must be of the class CreateEditor makes for this kind, since LoadEntry and
    // StoreEntry cast by kind without checking.
    FEntries.push_back({AField, AKind, AEditor});
}

void TRecordFieldMapper::EditorChanged(QWidget *AEditor)
{
    // Filling a widget raises the same change signals as typing. Without this test, merely showing
    // a row would mark its entries modified and put the dataset into edit state.
    if (FLoading) {
        return;
    }
    for (TEntry &entry : FEntries) {
        if (entry.Editor == AEditor) {
            entry.Modified = true;
        }
    }
    // Into edit state now, so that moving or OK posts what was typed; the
    // row's change notice of that must not put the old values back.
    if (Active() && !Editing()) {
        FEntering = true;
        // Resets the flag even when Edit throws; if it stayed set, RecordChanged would ignore
        // every later row.
        struct TReset {
            bool &Flag;
            ~TReset() { Flag = false; }
        } reset{FEntering};
        Edit();
    }
}

void TRecordFieldMapper::Load()
{
    for (TEntry &entry : FEntries) {
        LoadEntry(entry);
    }
}

void TRecordFieldMapper::LoadEntry(TEntry &AEntry)
{
    TField *field = AEntry.Field;
    // The field may be gone or the dataset closed; the widget then keeps what it shows.
    if (!field || !Active()) {
        return;
    }
    FLoading = true;
    // NULL has its own look in several editors: a half-checked box, or the minimum date shown as
    // blank. Text, number and memo editors show it as empty text.
    const bool null = field->IsNull();
    switch (AEntry.Kind) {
    case TRecordEditorKind::ekText:
    case TRecordEditorKind::ekNumber:
        static_cast<QLineEdit *>(AEntry.Editor)->setText(null ? QString() : field->AsString());
        break;
    case TRecordEditorKind::ekMemo:
        static_cast<TRecordMemo *>(AEntry.Editor)->ShowText(null ? QString() : field->AsString());
        break;
    case TRecordEditorKind::ekBoolean:
        static_cast<QCheckBox *>(AEntry.Editor)
            ->setCheckState(null                 ? Qt::PartiallyChecked
                            : field->AsBoolean() ? Qt::Checked
                                                 : Qt::Unchecked);
        break;
    case TRecordEditorKind::ekDate:
    case TRecordEditorKind::ekTime:
    case TRecordEditorKind::ekDateTime:
        static_cast<QDateTimeEdit *>(AEntry.Editor)
            ->setDateTime(null ? NullDateTime : ToQDateTime(field->AsDateTime()));
        break;
    // A blob row consists only of buttons that open other editors, so there is nothing to fill in.
    case TRecordEditorKind::ekBlob:
        break;
    }
    // The widget matches the field again, so Store skips this entry until the next change.
    AEntry.Modified = false;
    FLoading = false;
}

void TRecordFieldMapper::Store()
{
    // Setting a field can send a change notice back here. The flag stops a nested Store and also
    // makes RecordChanged return, which would otherwise reload editors whose text has not been
    // written yet.
    if (FStoring) {
        return;
    }
    FStoring = true;
    struct TReset {
        bool &Flag;
        ~TReset() { Flag = false; }
    } reset{FStoring};
    for (TEntry &entry : FEntries) {
        // Untouched editors are not written back, so a value the widget shows in simplified form,
        // such as a time without its milliseconds, stays as it is in the field.
        if (entry.Modified) {
            StoreEntry(entry);
        }
    }
}

void TRecordFieldMapper::StoreEntry(TEntry &AEntry)
{
    TField *field = AEntry.Field;
    if (!field) {
        return;
    }
    switch (AEntry.Kind) {
    case TRecordEditorKind::ekText:
        // Erased text is passed on as an empty string, whereas an erased number clears the field
        // to NULL.
        field->SetAsString(static_cast<QLineEdit *>(AEntry.Editor)->text());
        break;
    case TRecordEditorKind::ekMemo:
        field->SetAsString(static_cast<TRecordMemo *>(AEntry.Editor)->ValueText());
        break;
    case TRecordEditorKind::ekNumber: {
        // Blanks around a number are dropped: " 42 " is stored as 42, and a text of blanks alone
        // becomes NULL.
        const QString text = static_cast<QLineEdit *>(AEntry.Editor)->text().trimmed();
        if (text.isEmpty()) {
            field->Clear();
        } else {
            field->SetAsString(text);
        }
        break;
    }
    case TRecordEditorKind::ekBoolean: {
        const Qt::CheckState state = static_cast<QCheckBox *>(AEntry.Editor)->checkState();
        if (state == Qt::PartiallyChecked) {
            field->Clear();
        } else {
            field->SetAsBoolean(state == Qt::Checked);
        }
        break;
    }
    case TRecordEditorKind::ekDate:
    case TRecordEditorKind::ekTime:
    case TRecordEditorKind::ekDateTime: {
        const auto *edit = static_cast<QDateTimeEdit *>(AEntry.Editor);
        const QDateTime value = edit->dateTime();
        // CreateEditor sets the minimum to NullDateTime, the value that stands for NULL, so
        // reaching it clears the field.
        if (value == edit->minimumDateTime()) {
            field->Clear();
        } else {
            field->SetAsDateTime(FromQDateTime(value, AEntry.Kind));
        }
        break;
    }
    case TRecordEditorKind::ekBlob:
        break;
    }
    AEntry.Modified = false;
}

void TRecordFieldMapper::ActiveChanged()
{
    // A null field means the whole row, so every editor is reloaded.
    RecordChanged(nullptr);
}

void TRecordFieldMapper::RecordChanged(TField *AField)
{
    // These notices are caused by the mapper itself while it stores or enters edit state;
    // reloading now would put old values over what was typed.
    if (FStoring || FEntering) {
        return;
    }
    TDataSet *dataSet = DataSet();
    // A row just shown: values kept out of the row buffer are read whole.
    if (auto *data = qobject_cast<TDLDataSet *>(dataSet);
        data && data->Active() && !AField && data->State() == TDataSetState::dsBrowse && !data->IsEmpty()) {
        // Runs only for a notice about the whole row, in browse state and with rows present. The
        // request comes before the loop below, so that LoadEntry runs after the full values were
        // asked for.
        for (const TEntry &entry : FEntries) {
            if (entry.Field) {
                data->RequestFullData(entry.Field);
            }
        }
    }
    for (TEntry &entry : FEntries) {
        if (!AField || entry.Field == AField) {
            LoadEntry(entry);
        }
    }
    if (OnRowChanged) {
        OnRowChanged();
    }
}

void TRecordFieldMapper::EditingChanged()
{
    // Entering or leaving insert state changes the group title between New record and the record
    // number, though no field value has changed.
    if (OnRowChanged) {
        OnRowChanged();
    }
}

// ---- TfrmRecordEditor ---------------------------------------------------------------------

TfrmRecordEditor::TfrmRecordEditor(QWidget *AOwner) : TViewForm(AOwner)
{
    QBoxLayout *layout =
        Dialogs::SetUpDialog(*this, QStringLiteral("frmRecordEditor"), QStringLiteral("Record Editor"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const auto guide = GetUxGuide();
    QWidget *panel = centralWidget();
    layout->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                               guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    FScrollArea = new QScrollArea(panel);
    FScrollArea->setObjectName(QStringLiteral("MainPanel"));
    // The group box follows the viewport's width, and with the horizontal bar off the form scrolls
    // only up and down.
    FScrollArea->setWidgetResizable(true);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    FScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FRecordGroupBox = new QGroupBox(FScrollArea);
    FRecordGroupBox->setObjectName(QStringLiteral("RecordGroupBox"));
    FScrollArea->setWidget(FRecordGroupBox);
    layout->addWidget(FScrollArea, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, guide->GetSpacingUnrelatedControlsVert(), 0, 0);
    FNavigator = new TKorrinDBNavigator(panel);
    FNavigator->setObjectName(QStringLiteral("Navigator"));
    FNavigator->SetDataSource(&FDataSource);
    bottom->addWidget(FNavigator);
    bottom->addStretch(1);
    FOKButton = new TKorrinButton(panel);
    FOKButton->setObjectName(QStringLiteral("btnOK"));
    FOKButton->SetCaption(QStringLiteral("OK"));
    FOKButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmRecordEditor::OKClick));
    FCancelButton = new TKorrinButton(panel);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    FCancelButton->SetCaption(QStringLiteral("Cancel"));
    FCancelButton->SetCancel(true);
    FCancelButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmRecordEditor::CancelClick));
    for (TKorrinButton *button : {FOKButton, FCancelButton}) {
        // The usual button width is a lower bound; a caption that needs more room widens its
        // button.
        button->setFixedSize(std::max(guide->GetCommandButtonWidth(), button->GetOptimalWidth()),
                             guide->GetCommandButtonHeight());
        bottom->addWidget(button);
    }
    bottom->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    layout->addLayout(bottom);
    // Set before Build links the mapper to the data source, so row notices find their receiver
    // from the start.
    FMapper.OnRowChanged = [this] { RowChanged(); };
    PersistPlacementAs(QStringLiteral("RecordEditor"));
    QSize size(ScaleByScreenPercent(820), ScaleByScreenPercent(620));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Capped at nine tenths of the free screen area: on 1366 by 768 the form is at most 1229
        // by 691.
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size);
    // The focused editor is scrolled into view with its label.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *ANow) {
        if (ANow && FRecordGroupBox->isAncestorOf(ANow)) {
            // The label sits above its editor, so the vertical margin is twice the editor's
            // height: a 24 pixel line asks for 48 pixels around it.
            FScrollArea->ensureWidgetVisible(ANow, 0, 2 * ANow->height());
        }
    });
}

TfrmRecordEditor::~TfrmRecordEditor()
{
    // The navigator is a child widget, deleted by the QWidget base after this class's members are
    // gone. Both links are cut here so that neither the mapper nor the navigator refers to a
    // destroyed FDataSource.
    FMapper.SetDataSource(nullptr);
    FNavigator->SetDataSource(nullptr);
}

QWidget *TfrmRecordEditor::CreateEditor(TField *AField, TRecordEditorKind AKind, QWidget *AParent)
{
    QWidget *editor = nullptr;
    switch (AKind) {
    case TRecordEditorKind::ekText:
    case TRecordEditorKind::ekNumber: {
        auto *edit = new QLineEdit(AParent);
        // textEdited is emitted for typing but not for setText, so loading a row does not raise
        // it.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { EditorChanged(edit); });
        editor = edit;
        break;
    }
    case TRecordEditorKind::ekMemo: {
        auto *memo = new TRecordMemo(AParent);
        memo->SetOnInsert([memo](const QByteArray &ABytes, long AStart, long AEnd) {
            // False lets the insertion go its normal way. True means it was taken over: the
            // complete new value is worked out at once, from the text and range as they are before
            // the paste, and shown later.
            if (!CutLines::MakesLongLine(*memo, ABytes, AStart, AEnd)) {
                return false;
            }
            // Shown cut once the control has finished with the paste, which then brings nothing.
            QMetaObject::invokeMethod(
                memo,
                [memo, value = CutLines::Replaced(memo->TextBytes(), AStart, AEnd, ABytes)] {
                    // Runs outside LoadEntry, so FLoading is off and the change of text counts as
                    // an edit. With the memo as context object, the call is dropped if the memo is
                    // destroyed first.
                    memo->ShowText(Utf8Bytes::Decode(value));
                },
                Qt::QueuedConnection);
            return true;
        });
        memo->setMinimumHeight(4 * QFontMetrics(memo->font()).lineSpacing());
        // As wide as the form lets it be, never wider.
        memo->setMinimumWidth(1);
        connect(memo, &QsciScintilla::textChanged, this, [this, memo] { EditorChanged(memo); });
        editor = memo;
        break;
    }
    case TRecordEditorKind::ekBoolean: {
        auto *box = new QCheckBox(AParent);
        // The third state stands for NULL, so the user can choose it only where the field is not
        // required.
        box->setTristate(!AField->Required());
        connect(box, &QCheckBox::stateChanged, this, [this, box] { EditorChanged(box); });
        editor = box;
        break;
    }
    case TRecordEditorKind::ekDate:
    case TRecordEditorKind::ekTime:
    case TRecordEditorKind::ekDateTime: {
        // A time keeps a date of its own behind the scenes, so that NULL can
        // sit below every time of day.
        auto *edit = AKind == TRecordEditorKind::ekDate ? new QDateEdit(AParent) : new QDateTimeEdit(AParent);
        if (AKind == TRecordEditorKind::ekDateTime) {
            edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        } else if (AKind == TRecordEditorKind::ekTime) {
            edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        }
        // NULL is the minimum, shown blank.
        edit->setMinimumDateTime(NullDateTime);
        // Qt treats an empty special value text as none and would show the minimum date, so a
        // single blank is used.
        edit->setSpecialValueText(QStringLiteral(" "));
        // A time editor gets no calendar, because its date is only the carrier for the NULL value.
        edit->setCalendarPopup(AKind != TRecordEditorKind::ekTime);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this, edit] { EditorChanged(edit); });
        editor = edit;
        break;
    }
    case TRecordEditorKind::ekBlob: {
        auto *row = new QWidget(AParent);
        auto *buttons = new QHBoxLayout(row);
        buttons->setContentsMargins(0, 0, 0, 0);
        const QString name = AField->FieldName();
        for (const char *caption : {"Auto", "Hex Editor", "Image Editor", "Text Editor"}) {
            auto *button = new QToolButton(row);
            button->setText(QString::fromLatin1(caption));
            button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption).remove(u' '));
            // The field's name is captured rather than its pointer, and OpenBlob looks it up at
            // the click. The caption points to a string literal, so it stays valid.
            connect(button, &QToolButton::clicked, this, [this, name, caption] {
                // An exception must not travel through Qt's signal dispatch, so it is reported
                // here.
                try {
                    OpenBlob(name, QString::fromLatin1(caption));
                } catch (...) {
                    HandleApplicationException(QStringLiteral("RecordEditor"));
                }
            });
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
        editor = row;
        break;
    }
    }
    editor->setObjectName(QStringLiteral("ed") + AField->FieldName());
    return editor;
}

void TfrmRecordEditor::EditorChanged(QWidget *AEditor)
{
    // From a widget's signal: a refusal of the dataset ends here.
    try {
        FMapper.EditorChanged(AEditor);
    } catch (...) {
        HandleApplicationException(QStringLiteral("RecordEditor"));
    }
}

void TfrmRecordEditor::Build()
{
    Q_ASSERT_X(FDataSet, "TfrmRecordEditor::Build", "a record editor needs its dataset");
    // Gathered before any widget is made, because KindOf throws for a type it does not support.
    std::vector<std::pair<TField *, TRecordEditorKind>> fields;
    for (int i = 0; i < FDataSet->Fields().Count(); ++i) {
        TField *field = FDataSet->Fields()[i];
        // Hidden fields and those that are not plain data fields, such as calculated ones, get no
        // editor.
        if (field->Visible() && field->FieldKind() == TFieldKind::fkData) {
            fields.emplace_back(field, TRecordFieldMapper::KindOf(*field));
        }
    }
    setWindowTitle(FDataSet->CanModify() ? QStringLiteral("Record Editor") : QStringLiteral("Record Viewer"));
    const auto guide = GetUxGuide();
    auto *stack = new QVBoxLayout(FRecordGroupBox);
    stack->setSpacing(0);
    for (const auto &[field, kind] : fields) {
        auto *label = new QLabel(field->DisplayName(), FRecordGroupBox);
        label->setFixedHeight(QFontMetrics(label->font()).height() + 4);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QWidget *editor = CreateEditor(field, kind, FRecordGroupBox);
        label->setBuddy(editor);
        // Single-line editors share the standard text box height; memos, check boxes and blob rows
        // keep their own.
        if (kind == TRecordEditorKind::ekText || kind == TRecordEditorKind::ekNumber ||
            kind == TRecordEditorKind::ekDate || kind == TRecordEditorKind::ekTime ||
            kind == TRecordEditorKind::ekDateTime) {
            editor->setFixedHeight(guide->GetTextBoxHeight());
        }
        // Blob buttons stay enabled in a read-only dataset, since they are also the only way to
        // look at the content.
        editor->setEnabled(kind == TRecordEditorKind::ekBlob || (!field->ReadOnly() && FDataSet->CanModify()));
        stack->addWidget(label);
        stack->addWidget(editor);
        stack->addSpacing(guide->GetSpacingUnrelatedControlsVert());
        FMapper.Add(field, kind, editor);
    }
    stack->addStretch(1);
    // The data source is linked once all entries exist, so a notice raised by linking finds the
    // full list. Load then fills the editors whether or not such a notice came, and RowChanged
    // sets the title.
    FDataSource.SetDataSet(FDataSet);
    FMapper.SetDataSource(&FDataSource);
    FMapper.Load();
    RowChanged();
}

int TfrmRecordEditor::Execute()
{
    // Build adds a layout and mapper entries without removing earlier ones, so a form object is
    // executed once.
    Build();
    return ShowModal();
}

QWidget *TfrmRecordEditor::EditorOf(const QString &AName) const
{
    for (const auto &entry : FMapper.Entries()) {
        // Field names are compared without regard to case; a field left out by Build gives null.
        if (entry.Field && entry.Field->FieldName().compare(AName, Qt::CaseInsensitive) == 0) {
            return entry.Editor;
        }
    }
    return nullptr;
}

void TfrmRecordEditor::RowChanged()
{
    if (!FDataSet || !FDataSet->Active()) {
        return;
    }
    // A row being inserted has no number to show yet, so it is titled New record.
    FRecordGroupBox->setTitle(FDataSet->State() == TDataSetState::dsInsert
                                  ? QStringLiteral("New record")
                                  : QStringLiteral("Record %1").arg(FDataSet->RecNo()));
}

QString TfrmRecordEditor::AutoEditorFor(TField *AField)
{
    // The image test comes first, then plain text, and hex takes the rest. A NULL or empty field
    // has no bytes to judge by and also opens in hex.
    if (ImageTools().IsSupportedImage(AField)) {
        return QStringLiteral("Image Editor");
    }
    const QByteArray bytes = AField->IsNull() ? QByteArray() : AField->AsBytes();
    if (!bytes.isEmpty() && IsPlainAscii(bytes)) {
        return QStringLiteral("Text Editor");
    }
    return QStringLiteral("Hex Editor");
}

void TfrmRecordEditor::OpenBlob(const QString &AName, const QString &AButton)
{
    TField *field = FDataSet ? FDataSet->FindField(AName) : nullptr;
    // The field can have disappeared since the button was made; the click then does nothing.
    if (!field) {
        return;
    }
    const QString editor = AButton == QLatin1String("Auto") ? AutoEditorFor(field) : AButton;
    if (editor == QLatin1String("Image Editor")) {
        TfrmImageView::EditImage(field);
    } else if (editor == QLatin1String("Text Editor")) {
        TfrmMemoView::EditText(field);
    } else {
        TfrmBlobView::EditBlob(field);
    }
}

void TfrmRecordEditor::OKClick(QObject *)
{
    if (FDataSet && (FDataSet->State() == TDataSetState::dsEdit || FDataSet->State() == TDataSetState::dsInsert)) {
        // If Post throws, the modal result is not set and the form stays open with the typed
        // values.
        FDataSet->Post();
    }
    SetModalResult(mrOk);
}

void TfrmRecordEditor::CancelClick(QObject *)
{
    if (FDataSet && (FDataSet->State() == TDataSetState::dsEdit || FDataSet->State() == TDataSetState::dsInsert)) {
        // Drops only the changes of the current row; rows posted earlier, for example by moving
        // on, stay posted.
        FDataSet->Cancel();
    }
    SetModalResult(mrCancel);
}
