// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.JsonView.h"

#include "editing/CutLines.h"
#include "editing/EditorButtonColumn.h"
#include "editing/Korrin.RichEdit.h"
#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"
#include "ui/highlighters/JSONHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/images/ScreenMetrics.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.System.TaskPool.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "system/Utf8Bytes.h"

#include <Qsci/qscilexerjson.h>

#include <QBoxLayout>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>

namespace {

// Label and pattern pairs joined by bars; Load and Save share this one list.
const char *const JsonFileFilter = "JSON files (*.json)|*.json|All files (*.*)|*.*";
const char *const NotJsonText = "This is not valid JSON, so SQLite would not store it as JSON.\r\n\r\nCorrect it, or "
                                "Cancel to leave the value as it was.";
const char *const NotEncodedText = "This value could not be encoded as JSONB; nothing was written.\r\n\r\nJSONB needs "
                                   "SQLite 3.45 or later. The library in use may be older.";

// The values index the status bar's panels, so their order must stay that in which BuildControls
// adds them: four measured panels first, validity last.
enum TPanel { pnModified, pnCaret, pnFieldName, pnStorage, pnValidity };

bool IsTextType(TFieldType AType)
{
    return AType == TFieldType::ftString || AType == TFieldType::ftMemo || AType == TFieldType::ftWideString ||
           AType == TFieldType::ftWideMemo;
}

bool IsByteType(TFieldType AType)
{
    return AType == TFieldType::ftBytes || AType == TFieldType::ftVarBytes || AType == TFieldType::ftBlob ||
           AType == TFieldType::ftGraphic;
}

// Asks a dataset for the whole of a value before it is read. A dataset of another kind, or a row
// still being inserted, is left alone.
void RequestFullData(TField *AField)
{
    auto *data = qobject_cast<TDLDataSet *>(AField->DataSet());
    if (data != nullptr && data->State() != TDataSetState::dsInsert) {
        data->RequestFullData(AField);
    }
}

// The value as text: an SQL dataset's stored text, a BLOB's bytes as UTF-8, else the field's text.
QString FieldText(TField *AField)
{
    QString text;
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(AField->DataSet());
    if (sqlData != nullptr && sqlData->TryGetFieldAsStoredText(AField, text)) {
        return text;
    }
    if (IsByteType(AField->DataType()) || AField->IsBlob()) {
        // Bytes of no valid UTF-8 kept, as the data layer keeps them in text.
        return Utf8Bytes::Decode(AField->AsBytes());
    }
    // Neither stored text nor bytes: wide types are read through the wide getter, the others
    // through the plain one.
    return AField->DataType() == TFieldType::ftWideString || AField->DataType() == TFieldType::ftWideMemo
               ? AField->AsWideString()
               : AField->AsString();
}

// The JSON text of bytes the library accepts as JSONB and can turn back into
// text; empty for anything else (a library without JSONB included).
QString DecodedJsonb(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes)
{
    // The version test stands first, so a library without JSONB is not asked about the bytes at
    // all.
    if (!SQLiteJson::SupportsJsonb(ADatabase) || !IsJsonbBlob(ADatabase, ABytes)) {
        return QString();
    }
    try {
        return JsonbToText(ADatabase, ABytes);
    } catch (const ESQLiteException &) {
        // Bytes that pass the JSONB test can still fail to convert; the error becomes an empty
        // result, and DetectStorage goes on to try them as text.
        return QString();
    }
}

// Whether the first character after JSON's blanks opens an object or an array.
bool StartsJsonContainer(const QString &AText)
{
    // Looks no further than the first non-blank character: " [1]" gives true, "10115" gives false,
    // and a text of blanks alone gives false.
    for (const QChar c : AText) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
            return c == u'{' || c == u'[';
        }
    }
    return false;
}

QString VerdictText(bool AValid)
{
    return AValid ? QStringLiteral("Valid JSON") : QStringLiteral("Not valid JSON");
}

bool IsBlank(const QString &AText)
{
    return AText.trimmed().isEmpty();
}

// The user-interface settings object, whose "EditorFont" the editor takes; nil in bare tests.
QObject *UISettingsObject()
{
    // A cross-cast from the interface to the object behind it, so it also gives null when the
    // service exists but its object is no QObject.
    return dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
}

QsciScintilla::EolMode EolModeOf(const QString &ALineBreak)
{
    // What is neither CRLF nor a lone CR, an empty kind included, gets Unix line ends.
    if (ALineBreak == QLatin1String("\r\n")) {
        return QsciScintilla::EolWindows;
    }
    return ALineBreak == QLatin1String("\r") ? QsciScintilla::EolMac : QsciScintilla::EolUnix;
}

} // namespace

// ---- TJsonViewController ---------------------------------------------------------------

TJsonViewController::TJsonViewController(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage AStorage)
    : FField(AField), FDatabase(ADatabase), FStorage(AStorage)
{
    Q_ASSERT_X(AField != nullptr, "TJsonViewController", "an edit needs its field");
    // Must come before the null test and the reads below, which would otherwise work on whatever
    // part of the value had been fetched.
    RequestFullData(AField);
    TDataSet *dataSet = AField->DataSet();
    FReadOnly = AField->ReadOnly() || dataSet == nullptr || !dataSet->CanModify();
    const TWaitCursorScope wait;
    if (!AField->IsNull()) {
        // JSONB is shown as formatted text made from the bytes. That text also becomes the source,
        // so opening a value does not by itself count as a change.
        if (FStorage == TJsonFieldStorage::jfBinary) {
            FText = FormatJsonText(JsonbToText(FDatabase, AField->AsBytes()), 2);
        } else {
            FText = FieldText(AField);
            auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet);
            // Remembers that JSON text came out of a BLOB, so that Apply writes bytes again and
            // the storage class survives the edit. Known for SQL datasets alone.
            FBlobText = sqlData != nullptr && sqlData->FieldStorageClass(AField) == SQLiteStorageClass::scBlob;
        }
    }
    // A value such as {"a":1} has no break and takes "\n" below. If the kind is empty although the
    // text has breaks, it stays empty, and Apply then writes the breaks as they stand.
    FLineBreak = LineBreakKind(FText);
    // A value of one line takes the lines this platform's files have.
    if (FLineBreak.isEmpty() && !FText.contains(u'\n') && !FText.contains(u'\r')) {
        FLineBreak = QStringLiteral("\n");
    }
    // The baseline for telling a change. The form sets it again to the text its editor gives back.
    FSource = FText;
}

// Tells whether a field holds JSON, and in which storage. AStorage is set to text before any test,
// so the caller has a defined value even when the answer is false.
bool TJsonViewController::DetectStorage(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage &AStorage)
{
    AStorage = TJsonFieldStorage::jfText;
    if (AField == nullptr || ADatabase == nullptr) {
        return false;
    }
    const bool byteType = IsByteType(AField->DataType());
    if (!byteType && !IsTextType(AField->DataType())) {
        return false;
    }
    // NULL has no content to judge, so the field's type alone decides and the answer is yes.
    if (AField->IsNull()) {
        // An empty BLOB gets JSONB only where it can be written back.
        if (byteType && SQLiteJson::SupportsJsonb(ADatabase)) {
            AStorage = TJsonFieldStorage::jfBinary;
        }
        return true;
    }
    RequestFullData(AField);
    // JSONB is tried before text, because FieldText would decode its bytes as UTF-8. A BLOB that
    // holds JSON text fails here, goes on to the text test and keeps text storage.
    if (byteType && !DecodedJsonb(ADatabase, AField->AsBytes()).isEmpty()) {
        AStorage = TJsonFieldStorage::jfBinary;
        return true;
    }
    // Only an object or an array: 10115, true or null are valid JSON too, but a zip
    // code, a flag or a word is text to edit as text.
    const QString text = FieldText(AField);
    // The cheap look at the first character comes first and spares the library a parse of ordinary
    // text.
    return StartsJsonContainer(text) && IsJsonText(ADatabase, text);
}

// A text field may be edited whatever it holds, even without a database, and is treated as text.
// Other types must pass DetectStorage, which also picks their storage.
bool TJsonViewController::CanEdit(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage &AStorage)
{
    AStorage = TJsonFieldStorage::jfText;
    if (AField == nullptr) {
        return false;
    }
    if (IsTextType(AField->DataType())) {
        return true;
    }
    return DetectStorage(AField, ADatabase, AStorage);
}

QString TJsonViewController::Caption() const
{
    return QStringLiteral("JSON Editor: ") + FieldName();
}

QString TJsonViewController::FieldName() const
{
    return FField ? FField->FieldName() : QString();
}

bool TJsonViewController::IsValid(const QString &AText) const
{
    return IsJsonText(FDatabase, AText);
}

// Decides what OK may do with a text, without touching the dataset. For binary storage it leaves
// the encoded bytes in FEncoded, where Apply picks them up, so the two methods must see the same
// text.
TJsonViewController::TCheck TJsonViewController::Check(const QString &AText)
{
    // Read-only, a field that has gone and an unmodified text share one answer: there is nothing
    // to write.
    if (FReadOnly || !FField || !Modified(AText)) {
        return TCheck::ckUnchanged;
    }
    // Blank text is no valid JSON but may be written, because Apply stores NULL for it. This test
    // must therefore come before the validity test.
    if (IsBlank(AText)) {
        return TCheck::ckWritable;
    }
    if (!IsValid(AText)) {
        return TCheck::ckNotJson;
    }
    if (FStorage == TJsonFieldStorage::jfBinary) {
        const TWaitCursorScope wait;
        // Cleared first, so that bytes left from an earlier check cannot be written for this text.
        FEncoded.clear();
        if (SQLiteJson::SupportsJsonb(FDatabase)) {
            try {
                FEncoded = TextToJsonb(FDatabase, AText);
            } catch (const ESQLiteException &) {
                FEncoded.clear();
            }
        }
        // Empty both when the library has no JSONB and when it refused the text; the caller is
        // told the same in either case.
        if (FEncoded.isEmpty()) {
            return TCheck::ckNotEncoded;
        }
    }
    return TCheck::ckWritable;
}

// Runs Check again, so FEncoded belongs to exactly this text. Puts the dataset into edit state if
// needed and sets the field, but does not post the row. False means that nothing was written.
bool TJsonViewController::Apply(const QString &AText)
{
    if (Check(AText) != TCheck::ckWritable) {
        return false;
    }
    const TWaitCursorScope wait;
    TDataSet *dataSet = FField->DataSet();
    // A row already being edited or inserted keeps its state, and with it the changes to its other
    // fields.
    if (dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert) {
        dataSet->Edit();
    }
    if (IsBlank(AText)) {
        FField->Clear();
        return true;
    }
    if (FStorage == TJsonFieldStorage::jfBinary) {
        // This dataset class takes the JSONB bytes as a native value; any other dataset gets them
        // through the field's general byte setter.
        if (auto *data = qobject_cast<TDLDataSet *>(dataSet)) {
            data->SetNativeFieldData(FField, FEncoded, true);
        } else {
            FField->SetAsBytes(FEncoded);
        }
        return true;
    }
    QString text = AText;
    // Turns CRLF, as a loaded file may bring, into the value's own break: with "\n" recorded,
    // "{\r\n}" is written as "{\n}". A value of CRLF lines, or one with no single kind recorded,
    // passes unchanged.
    if (!FLineBreak.isEmpty() && FLineBreak != QLatin1String("\r\n")) {
        text.replace(QLatin1String("\r\n"), FLineBreak);
    }
    // An SQL dataset stores the text itself, without the conversions of the field's type; the
    // branches below serve other datasets by that type.
    if (auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet)) {
        // JSON text held in a BLOB stays a BLOB.
        if (FBlobText) {
            sqlData->SetNativeFieldData(FField, Utf8Bytes::Encode(text), true);
        } else {
            sqlData->SetFieldAsStoredText(FField, text);
        }
    } else if (FField->DataType() == TFieldType::ftWideString || FField->DataType() == TFieldType::ftWideMemo) {
        FField->SetAsWideString(text);
    } else {
        FField->SetAsString(text);
    }
    return true;
}

// ---- TfrmJsonView ------------------------------------------------------------------------

TfrmJsonView::TfrmJsonView(QWidget *AOwner, TJsonViewController &AController)
    : TViewForm(AOwner), FController(AController)
{
    // Must run first: the buttons are looked up by name and ShowBytes needs the editor and the
    // status bar.
    BuildControls();
    // The buttons that alter the text are disabled for a read-only field. Save stays usable, since
    // it writes to a file and leaves the field alone.
    for (const char *name : {"btnFormat", "btnLoad", "btnClear"}) {
        Button(QString::fromLatin1(name))->setEnabled(!ReadOnly());
    }
    ShowBytes(Utf8Bytes::Encode(FController.Text()), false);
    // The baseline is what the editor gives back, not what was put in, so a difference made by
    // that round trip does not pass for a user's change.
    FController.SetSource(CurrentText());
    UpdateStatusBar();
    PersistPlacementAs(QStringLiteral("JsonEditor"));
}

void TfrmJsonView::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmJsonView"), FController.Caption());
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    // The system's fixed-width font is the fallback, kept when there is no settings object or its
    // font names no family.
    QFont editorFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (const QObject *settings = UISettingsObject()) {
        const QVariant font = settings->property("EditorFont");
        if (font.isValid() && !font.value<QFont>().family().isEmpty()) {
            editorFont = font.value<QFont>();
        }
    }
    FMemo = new TJsonMemo(panel);
    FMemo->setObjectName(QStringLiteral("Memo"));
    // Catches an insert that would make a line too long to show whole. The new value is worked out
    // at once, while AStart and AEnd still fit the editor's text; only showing it waits for the
    // event loop.
    FMemo->SetOnInsert([this](const QByteArray &ABytes, long AStart, long AEnd) {
        if (!CutLines::MakesLongLine(*FMemo, ABytes, AStart, AEnd)) {
            return false;
        }
        // Shown cut once the control has finished with the paste, which then brings nothing.
        QMetaObject::invokeMethod(
            this,
            [this, value = CutLines::Replaced(CutLines::TextBytes(*FMemo), AStart, AEnd, ABytes)] {
                ShowBytes(value, true);
                UpdateStatusBar();
            },
            Qt::QueuedConnection);
        return true;
    });
    FMemo->setFrameStyle(QFrame::NoFrame);
    FMemo->setFont(editorFont);
    FMemo->setMarginsFont(editorFont);
    FMemo->setMarginLineNumbers(0, true);
    FMemo->setMarginWidth(0, QStringLiteral("0000000"));
    FMemo->setUtf8(true);
    // Enter then adds the kind of line break the value already uses.
    FMemo->setEolMode(EolModeOf(FController.LineBreak()));
    // The horizontal bar only for lines wider than the editor.
    FMemo->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1L);
    // With tracking on, the scroll width grows from that one pixel to the widest line shown.
    FMemo->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1L);
    // Owned by the editor and also kept in FLexer, because ShowBytes takes it off for cut lines
    // and puts it back later.
    FLexer = new QsciLexerJSON(FMemo);
    FLexer->setDefaultFont(editorFont);
    FLexer->setFont(editorFont);
    FMemo->setLexer(FLexer);
    FMemo->installEventFilter(this);
    // A document may run to megabytes: a key costs the same whatever its size,
    // and the status follows once per turn of the event loop.
    RichEdits::QuietChangeNotices(*FMemo);
    // Scintilla reports before each insert and delete, so typing over a selection gives two
    // notices; FChangePending folds them into one call. The queued call runs once the change is
    // made and reads the new text. Text set by ShowBytes is left out through FSettingText.
    connect(FMemo, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int AType, const char *, int, int, int, int, int, int, int) {
                if ((AType & (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE)) &&
                    !FChangePending && !FSettingText) {
                    FChangePending = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // Cleared before the work, so that a change made during it queues a
                            // call of its own.
                            FChangePending = false;
                            MemoChanged();
                        },
                        Qt::QueuedConnection);
                }
            });
    connect(FMemo, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaret(); });
    row->addWidget(FMemo, 1);

    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    // OK has no modal result of its own, because OKClick closes the form only after the text has
    // passed its check. Cancel needs no handler: its result closes the form.
    TEditorButtonColumn buttons(
        panel,
        {
            {"btnFormat", "Format", "Indent the JSON for reading", mrNone,
             TKorrinNotifyEvent(this, &TfrmJsonView::FormatClick)},
            {"btnLoad", "Load", "Load text from file", mrNone, TKorrinNotifyEvent(this, &TfrmJsonView::LoadClick)},
            {"btnSave", "Save", "Save text to file", mrNone, TKorrinNotifyEvent(this, &TfrmJsonView::SaveClick)},
            {"btnClear", "Clear", "Clear text", mrNone, TKorrinNotifyEvent(this, &TfrmJsonView::ClearClick)},
            {"btnOK", "OK", "Save changes and close", mrNone, TKorrinNotifyEvent(this, &TfrmJsonView::OKClick)},
            {"btnCancel", "Cancel", "Close without saving", mrCancel, {}},
        });
    buttons.Finish();
    row->addWidget(buttons.Panel());
    setTabOrder(FMemo, buttons.Buttons().first());

    FStatusBar = new TKorrinStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    const QFontMetrics metrics(FStatusBar->font());
    const int pad = 4 * guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    // Widths come from sample texts in the bar's own font, so they follow its size. "10000000:
    // 100" leaves room for an eight-digit line and a three-digit column.
    for (const QString &measure :
         {QStringLiteral("Modified") + QString(11, QLatin1Char(' ')), QStringLiteral("10000000: 100"),
          QStringLiteral("123456789012345678901234567890"), QStringLiteral("Stored as JSONB") + QString(5, u' ')}) {
        FStatusBar->AddPanel(metrics.horizontalAdvance(measure) + pad);
    }
    FStatusBar->AddPanel(-1);
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    setStatusBar(FStatusBar);

    FFileDragDrop = new TDragDrop(this);
    FFileDragDrop->setObjectName(QStringLiteral("FileDragDrop"));
    FFileDragDrop->SetDropTarget(FMemo);
    FFileDragDrop->SetOnDrop(TDropEvent(this, &TfrmJsonView::FilesDropped));

    // The caret panel is refreshed on this beat as well as by the signal above. The timer runs
    // only while the form is shown: showEvent starts it and hideEvent stops it.
    FCursorTimer.setInterval(30);
    connect(&FCursorTimer, &QTimer::timeout, this, [this] { UpdateCaret(); });
    // Asking the library on every key would cost a statement a key; it waits for a pause.
    FValidityTimer.setSingleShot(true);
    // Each start sets the delay running anew, so a burst of keys ends in one check, after the last
    // of them.
    FValidityTimer.setInterval(ValidityDelay);
    connect(&FValidityTimer, &QTimer::timeout, this, [this] { UpdateValidity(); });

    ColourLexer();
    // Room for the column of six buttons with its five gaps and two margins, plus the height of a
    // combo box. With buttons of 25, gaps of 6, margins of 10 and a combo box of 21 that is 150 +
    // 30 + 20 + 21 = 221, and the width is 221 * 4 / 3 = 294.
    const int minimumHeight = 6 * guide->GetCommandButtonHeight() + 5 * guide->GetSpacingBetweenButtonsVert() +
                              2 * marginVert + guide->GetComboBoxHeight();
    SetMinimumClientSize(QSize(minimumHeight * 4 / 3, minimumHeight));
    QSize size(ScaleByScreenPercent(900), ScaleByScreenPercent(660));
    if (const QScreen *screen = this->screen()) {
        // At most nine tenths of the usable screen: 1000 by 700 allows 900 by 630. The minimum is
        // applied afterwards and wins if it is larger.
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    resize(size.expandedTo(QSize(minimumHeight * 4 / 3, minimumHeight)));
}

// Reads the theme afresh on every call, so it is simply run again when the form is first shown,
// when the theme changes and when the lexer goes back on after a cut view.
void TfrmJsonView::ColourLexer()
{
    // The lexer is QScintilla's; its colours are the JSON colour set of the
    // editor theme's background, as the other editors' highlighters have them.
    const QColor paper = ColorTools::ToQColor(EditorTheme()->GetColor());
    const QColor text = ColorTools::ToQColor(EditorTheme()->GetFontColor());
    // A temporary highlighter that only supplies colours. The table below points into it, so
    // neither may outlive this function.
    TSynJSONSyn colours;
    ApplyHighlighterColors(colours);
    const auto put = [&](int AStyle, const TSynHighlighterAttributes *AAttributes) {
        // A style without an attribute, or whose attribute has no colour, takes the theme's text
        // colour.
        const TColor fore = AAttributes ? AAttributes->Foreground() : clNone;
        FLexer->setColor(fore == clNone ? text : ColorTools::ToQColor(fore), AStyle);
        FLexer->setPaper(paper, AStyle);
        // Starts from the editor's font each time, so bold or italic of one style does not carry
        // over to the next.
        QFont font = FMemo->font();
        if (AAttributes) {
            font.setBold(AAttributes->Style().testFlag(TSynHighlighterAttributes::fsBold));
            font.setItalic(AAttributes->Style().testFlag(TSynHighlighterAttributes::fsItalic));
        }
        FLexer->setFont(font, AStyle);
    };
    const struct {
        int Style;
        const TSynHighlighterAttributes *Attributes;
    } styles[] = {
        {QsciLexerJSON::Default, nullptr},
        {QsciLexerJSON::Number, colours.NumberAttri()},
        {QsciLexerJSON::String, colours.StringAttri()},
        {QsciLexerJSON::UnclosedString, colours.IllegalCharAttri()},
        {QsciLexerJSON::Property, colours.KeyAttri()},
        {QsciLexerJSON::EscapeSequence, colours.EscapeAttri()},
        {QsciLexerJSON::CommentLine, nullptr},
        {QsciLexerJSON::CommentBlock, nullptr},
        {QsciLexerJSON::Operator, colours.SymbolAttri()},
        {QsciLexerJSON::IRI, colours.StringAttri()},
        {QsciLexerJSON::IRICompact, colours.StringAttri()},
        {QsciLexerJSON::Keyword, colours.ReservedAttri()},
        {QsciLexerJSON::KeywordLD, colours.ReservedAttri()},
        {QsciLexerJSON::Error, colours.IllegalCharAttri()},
    };
    for (const auto &style : styles) {
        put(style.Style, style.Attributes);
    }
    FLexer->setDefaultPaper(paper);
    FLexer->setDefaultColor(text);
    FMemo->recolor();
}

// Finds a button by its object name; null for a name no button has.
TKorrinButton *TfrmJsonView::Button(const QString &AName) const
{
    return findChild<TKorrinButton *>(AName);
}

void TfrmJsonView::EditJson(TField *AField, TDLSQLiteDatabase *ADatabase, TJsonFieldStorage AStorage)
{
    if (AField == nullptr) {
        return;
    }
    // Declared before the form, which keeps a reference to it, so that it is destroyed after the
    // form.
    TJsonViewController controller(AField, ADatabase, AStorage);
    TfrmJsonView form(Dialogs::DialogOwner(), controller);
    if (form.ShowModal() == mrOk) {
        // Apply checks the text once more, so OK on an unchanged text leaves the dataset as it
        // was.
        controller.Apply(form.CurrentText());
    }
}

// Replaces the whole value shown and picks one of two views: the plain editor, or a read-only one
// with long lines cut for display. AModified tells whether the value counts as a change by the
// user.
void TfrmJsonView::ShowBytes(const QByteArray &ABytes, bool AModified)
{
    // Its callers bring the status bar up to date themselves.
    FSettingText = true;
    // FCut keeps the uncut value while the editor shows only its display form. The editor is
    // handed a pointer to it, so FCut must live as long as the view does.
    if (TCutLines::Needed(ABytes)) {
        FCut.Build(ABytes);
        FMemo->SetCutLines(&FCut);
        // Neither colours nor line numbers: a string cut across display lines reads as
        // an unclosed one, and the numbers would count display lines.
        FMemo->setLexer(nullptr);
        FMemo->setMarginWidth(0, 0);
        CutLines::SetTextBytes(*FMemo, FCut.Display());
    } else {
        // Asked before FCut is cleared, since the answer is about the view being left. The lexer
        // and margin are put back only if that view had taken them off.
        const bool wasCut = CutLines();
        FCut.Clear();
        FMemo->SetCutLines(nullptr);
        if (wasCut) {
            FMemo->setLexer(FLexer);
            FMemo->setMarginWidth(0, QStringLiteral("0000000"));
            ColourLexer();
        }
        CutLines::SetTextBytes(*FMemo, ABytes);
        // Makes the text just set the editor's unmodified state; FReplaced below carries the
        // change, if there is one.
        FMemo->setModified(false);
    }
    // The control's own flag tells only edits made in it since.
    FReplaced = AModified;
    FSettingText = false;
    // A cut view is locked even for a writable field, because its display lines are not the
    // value's lines. Format, Load and Clear still work there, as they replace the whole value, and
    // the editor unlocks once the new one needs no cutting.
    FMemo->setReadOnly(ReadOnly() || CutLines());
    if (CutLines()) {
        setWindowTitle(FController.Caption() + QStringLiteral(" (read-only: long lines shown cut)"));
        FStatusBar->Panel(pnModified)
            ->setToolTip(
                QStringLiteral(
                    "Lines longer than %1 bytes are shown cut into display lines, read-only; the value is kept "
                    "as it is, and Format makes it editable")
                    .arg(TCutLines::Limit()));
    } else {
        setWindowTitle(FController.Caption());
        FStatusBar->Panel(pnModified)->setToolTip(QString());
    }
}

QByteArray TfrmJsonView::CurrentBytes() const
{
    // In a cut view the editor's own text holds the added breaks, so the value must come from
    // FCut. OK, Format and Save all read through here.
    return CutLines() ? FCut.Value() : CutLines::TextBytes(*FMemo);
}

QString TfrmJsonView::CurrentText() const
{
    return Utf8Bytes::Decode(CurrentBytes());
}

void TfrmJsonView::Warn(const QString &AText)
{
    // Without a dialog service the warning is dropped and the caller goes on.
    if (auto dialog = TryGetService<IOptionDialog>()) {
        dialog->GetOption(QStringLiteral("Warning"), AText, {QStringLiteral("OK")}, 0, 0);
    }
}

// Closes the form only for a text that can be written or has not changed. After a refusal the form
// stays open with the focus back in the editor.
void TfrmJsonView::OKClick(QObject *)
{
    switch (FController.Check(CurrentText())) {
    case TJsonViewController::TCheck::ckNotJson:
        Warn(QString::fromLatin1(NotJsonText));
        FMemo->setFocus();
        return;
    case TJsonViewController::TCheck::ckNotEncoded:
        // Refused before the form closes, so the typed text is not lost.
        if (auto dialog = TryGetService<IOptionDialog>()) {
            dialog->GetOption(QStringLiteral("Error"), QString::fromLatin1(NotEncodedText), {QStringLiteral("OK")}, 0,
                              0);
        }
        FMemo->setFocus();
        return;
    default:
        SetModalResult(mrOk);
    }
}

void TfrmJsonView::FormatClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    const QString text = CurrentText();
    // Text that is not JSON is refused and stays as typed.
    if (!FController.IsValid(text)) {
        Warn(QString::fromLatin1(NotJsonText));
        return;
    }
    const QString formatted = FormatJsonText(text, 2);
    // Text already in this form is not set again, so it is not marked as modified.
    if (formatted != text) {
        const TWaitCursorScope wait;
        ShowBytes(Utf8Bytes::Encode(formatted), true);
    }
    UpdateStatusBar();
}

void TfrmJsonView::LoadClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    const auto dialog = GetOpenDialog();
    dialog->SetFilter(QString::fromLatin1(JsonFileFilter));
    dialog->SetDefaultExt(QStringLiteral("json"));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    // A cancelled dialog leaves the text as it was.
    if (!dialog->Execute()) {
        return;
    }
    const TWaitCursorScope wait;
    // The file is read before ShowBytes starts, so an error in reading leaves the current text in
    // place. The content may be anything: the status bar gives the verdict and OK does the
    // refusing.
    ShowBytes(Utf8Bytes::Encode(FileTools::LoadTextFromFile(dialog->GetFileName())), true);
    UpdateStatusBar();
}

void TfrmJsonView::SaveClick(QObject *)
{
    const auto dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetFilter(QString::fromLatin1(JsonFileFilter));
    dialog->SetDefaultExt(QStringLiteral("json"));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);
    if (!dialog->Execute()) {
        return;
    }
    const TWaitCursorScope wait;
    // UTF-8 without a mark, the lines and bytes as they are.
    QSaveFile file(dialog->GetFileName());
    const QByteArray bytes = CurrentBytes();
    // A short write counts as a failure too, and each of the three failures raises the same error
    // with the system's reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(dialog->GetFileName(), file.errorString()));
    }
}

void TfrmJsonView::ClearClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    // The cut view is locked, so its value is replaced through ShowBytes, which also brings the
    // plain editor back.
    if (CutLines()) {
        ShowBytes(QByteArray(), true);
        UpdateStatusBar();
        return;
    }
    FMemo->clear();
    // Set before the queued MemoChanged runs, so the status bar already sees it. Undoing the clear
    // does not take it back.
    FReplaced = true;
}

// Loads the first file of the drop and ignores the rest; a read-only field or a missing file
// changes nothing.
void TfrmJsonView::FilesDropped(QObject *, const QPoint &, const QStringList &AFiles)
{
    if (ReadOnly() || AFiles.isEmpty() || !QFileInfo::exists(AFiles.first())) {
        return;
    }
    const TWaitCursorScope wait;
    ShowBytes(Utf8Bytes::Encode(FileTools::LoadTextFromFile(AFiles.first())), true);
    UpdateStatusBar();
}

void TfrmJsonView::MemoChanged()
{
    // A verdict on its way is for the text before these changes.
    ++FCheck;
    UpdateModified();
    UpdateCaret();
    // The old verdict is blanked at once, so none stands beside a text it was not given for; a new
    // one comes after the pause.
    FStatusBar->SetPanelText(pnValidity, QString());
    FValidityTimer.start();
}

// For use after the whole value was replaced, when no change notice comes. It asks for the verdict
// at once instead of waiting for a pause in typing.
void TfrmJsonView::UpdateStatusBar()
{
    FStatusBar->SetPanelText(pnFieldName, FController.FieldName());
    FStatusBar->SetPanelText(pnStorage, FController.Storage() == TJsonFieldStorage::jfBinary
                                            ? QStringLiteral("Stored as JSONB")
                                            : QStringLiteral("Stored as text"));
    UpdateModified();
    UpdateCaret();
    UpdateValidity();
}

void TfrmJsonView::UpdateModified()
{
    // The editor's flag goes off again when its edits are undone, but FReplaced stays: after Load,
    // undoing later typing still shows "Modified".
    const bool modified = FReplaced || (!CutLines() && FMemo->isModified());
    FStatusBar->SetPanelText(pnModified, modified ? QStringLiteral("Modified") : QString());
}

void TfrmJsonView::UpdateCaret()
{
    int line = 0;
    int index = 0;
    FMemo->getCursorPosition(&line, &index);
    QPoint caret(index, line);
    // With cut lines the caret is told in the value's lines.
    if (CutLines()) {
        caret = FCut.ValueCaret(line, index);
    }
    FStatusBar->SetPanelText(pnCaret, QStringLiteral("%1: %2").arg(qint64(caret.y()) + 1).arg(qint64(caret.x()) + 1));
}

// Judges the text now shown: small ones at once, large ones on a worker whose answer counts only
// while FCheck is unchanged.
void TfrmJsonView::UpdateValidity()
{
    FValidityTimer.stop();
    // A verdict still on its way is for a text that is gone.
    ++FCheck;
    // A cut view's display lines are no part of the value: its own bytes are judged.
    const long length = CutLines() ? long(FCut.Value().size()) : FMemo->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // An empty text gets no verdict, since OK would store NULL for it.
    if (length == 0) {
        FStatusBar->SetPanelText(pnValidity, QString());
        return;
    }
    TDLSQLiteDatabase *database = FController.Database();
    // Up to SyncCheckBytes, or without a connected database, the answer is worked out here on the
    // main thread.
    if (length <= SyncCheckBytes || !database || !database->Connected()) {
        FStatusBar->SetPanelText(pnValidity, VerdictText(FController.IsValid(CurrentText())));
        return;
    }
    // A large document is judged by the same library on a worker thread of the
    // pool, on a connection of its own, while the editor goes on.
    FStatusBar->SetPanelText(pnValidity, QStringLiteral("Checking..."));
    // The worker's copy, in memory the form keeps from check to check.
    if (CutLines()) {
        FCheckText = FCut.Value();
    } else {
        RichEdits::CopyText(*FMemo, FCheckText);
    }
    // Shares its bytes with FCheckText and keeps them for the worker. If the next check writes to
    // FCheckText while they are still in use, Qt gives that one a copy of its own.
    const QByteArray text = FCheckText;
    TSQLite3Driver *driver = database->SQLite3Driver();
    // Built here, so the worker needs only the driver and this text and does not touch the
    // database object.
    const QByteArray sql = SQLiteJson::ValiditySQL(database);
    const QPointer<TfrmJsonView> form(this);
    const quint64 check = FCheck;
    TKorrinTaskPool::Run([driver, sql, text, form, check] {
        const std::optional<bool> valid = SQLiteJson::IsJsonTextApart(*driver, sql, text);
        // The form is looked at on the main thread alone, where the guarded pointer tells whether
        // it still exists.
        MainThreadCalls::Queue([form, check, valid] {
            // Suppose this check has number 7: a key pressed meanwhile makes FCheck 8, and the
            // late answer is dropped. A check that gave no answer blanks the panel.
            if (form && form->FCheck == check) {
                form->FStatusBar->SetPanelText(pnValidity, valid ? VerdictText(*valid) : QString());
            }
        });
    });
}

void TfrmJsonView::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    FCursorTimer.start();
    // The caret timer starts on each show; what follows is done on the first one alone.
    if (FInitialized) {
        return;
    }
    FInitialized = true;
    FMemo->setReadOnly(ReadOnly() || CutLines());
    FFileDragDrop->SetAcceptDrag(!ReadOnly());
    ColourLexer();
    // Waits for the event loop, so the focus is set after the show is done. With the editor as
    // context, the call is dropped if the editor is gone by then.
    QTimer::singleShot(0, FMemo, [memo = FMemo] { memo->setFocus(); });
}

void TfrmJsonView::hideEvent(QHideEvent *AEvent)
{
    FCursorTimer.stop();
    TViewForm::hideEvent(AEvent);
}

bool TfrmJsonView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FMemo) {
        // Escape alone cancels the form and is consumed here, so the editor does not get it. With
        // a modifier such as Shift it passes on.
        if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent *>(AEvent)->modifiers() == Qt::NoModifier) {
            SetModalResult(mrCancel);
            return true;
        }
        if (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::PaletteChange) {
            // After the editor has put the new theme on itself.
            QMetaObject::invokeMethod(
                this, [this] { ColourLexer(); }, Qt::QueuedConnection);
        }
    }
    return TViewForm::eventFilter(AWatched, AEvent);
}
