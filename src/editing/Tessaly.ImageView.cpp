// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.ImageView.h"

#include "editing/EditorButtonColumn.h"
#include "editing/PrivatePictureFolder.h"

#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"
#include "ui/images/Korrin.UI.ImageTools.h"
#include "ui/images/ScreenMetrics.h"
#include "system/Korrin.System.Exceptions.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {

// Lets the user view and replace the picture held in one data set field, in a modal form.
// EditImage makes a controller, which reads the field's bytes whole and decodes them, then shows
// the form over it. Loading, pasting, dropping and outside edits change the picture in the image
// control, so the field stays untouched until OK hands that picture to Apply. For an outside edit
// the picture goes to a file that another program opens. File change reports then restart a timer,
// whose tick reads the file back into the form. That file must be gone by the time the form is
// hidden or destroyed.
constexpr int ReloadDelay = 300;
// Width and height in pixels of the white picture that EditExternally writes when there is no
// picture to edit.
constexpr int BlankSide = 96;

const char *const LoadFilter =
    "Image files (*.BMP, *.JPG, *.JPEG, *.PNG, *.ICO, *.GIF, *.TIF)|*.BMP;*.JPG;*.JPEG;*.PNG;*.ICO;*.GIF;*.TIF";

TImageTools &Tools()
{
    // The cast is unchecked: whatever ImageTools() returns must really be a TImageTools, since the
    // loading and format calls below go through it.
    return static_cast<TImageTools &>(ImageTools());
}

// The filter, the extension and the status text of a format; null filter for an unknown format.
struct TFormatFacts {
    const char *Filter;
    // Kept with its leading dot, so it can be appended to a file name as it is; SaveClick skips
    // the dot for the dialog's default extension.
    const char *Extension;
    const char *Name;
};

// Maps a format to its facts. The three callers use different parts of the answer for an unknown
// format: SaveClick stops at the null filter, the status bar shows the empty name, and
// EditExternally still gets a usable extension, ".jpg".
TFormatFacts FactsOf(TImageFormat AFormat)
{
    switch (AFormat) {
    case TImageFormat::ifJPG:
        return {"JPEG files (*.JPG)|*.JPG", ".jpg", "JPG"};
    case TImageFormat::ifPNG:
        return {"PNG files (*.PNG)|*.PNG", ".png", "PNG"};
    case TImageFormat::ifGIF:
        return {"GIF files (*.GIF)|*.GIF", ".gif", "GIF"};
    case TImageFormat::ifTIFF:
        return {"TIFF files (*.TIF)|*.TIF", ".tif", "TIF"};
    case TImageFormat::ifBMP:
        return {"Bitmap files (*.BMP)|*.BMP", ".bmp", "BMP"};
    case TImageFormat::ifICO:
        return {"ICO files (*.ICO)|*.ICO", ".ico", "ICO"};
    case TImageFormat::ifUnknown:
        break;
    }
    return {nullptr, ".jpg", ""};
}

// The picture in ABytes; an empty picture for no bytes; raises for bytes that are no picture.
TPicture PictureOf(const QByteArray &ABytes, const QString &AWhat)
{
    TPicture picture;
    // No bytes means no picture, which is a valid state of a field, so it must leave before the
    // emptiness test below, where an empty result counts as unreadable data.
    if (ABytes.isEmpty()) {
        return picture;
    }
    Tools().LoadPictureFromBytes(picture, ABytes);
    if (picture.IsEmpty()) {
        throw ECustomException(QStringLiteral("%1 is not a picture the image editor can read.").arg(AWhat));
    }
    return picture;
}

QByteArray ReadFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    return file.readAll();
}

// Starts a program on the file and returns without waiting for it to end. What that program saves
// later comes back through the form's file watch, not through this call. The file name is passed
// as an argument of its own, so spaces in it need no quoting.
void DesktopOpen(const QString &AFileName, bool AChooseProgram)
{
    if (!AChooseProgram) {
        if (!QProcess::startDetached(QStringLiteral("xdg-open"), {AFileName})) {
            throw ECustomException(
                QStringLiteral("Cannot open \"%1\": the desktop's opener (xdg-open) could not be started.")
                    .arg(AFileName));
        }
        return;
    }
    const auto dialog = GetOpenDialog();
    dialog->SetTitle(QStringLiteral("Open with..."));
    dialog->SetFilter(QStringLiteral("Programs (*)|*"));
    dialog->SetInitialDir(QStringLiteral("/usr/bin"));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    // Cancelling the choice of a program is no error. EditExternally has by then written its file,
    // which stays until the form is hidden or a later edit replaces it.
    if (!dialog->Execute()) {
        return;
    }
    const QString program = dialog->GetFileName();
    // The dialog's option asks for an existing file, not for one that can be run. The directory
    // test is needed too, because directories normally carry the execute permission and would pass
    // the first test.
    if (!QFileInfo(program).isExecutable() || QFileInfo(program).isDir()) {
        throw ECustomException(QStringLiteral("\"%1\" is not a program.").arg(program));
    }
    if (!QProcess::startDetached(program, {AFileName})) {
        throw ECustomException(QStringLiteral("Cannot start \"%1\".").arg(program));
    }
}

// Holds the replaceable opener. As a static inside a function it is made at the first call, so it
// can be set from other start-up code; it begins empty, which selects DesktopOpen.
ImageView::TShellOpener &Opener()
{
    static ImageView::TShellOpener opener;
    return opener;
}

} // namespace

// Uses the installed opener when there is one, else the desktop. Both get the same arguments, so a
// replacement must handle AChooseProgram itself.
void ShellOpenFile(const QString &AFileName, bool AChooseProgram)
{
    if (Opener()) {
        Opener()(AFileName, AChooseProgram);
    } else {
        DesktopOpen(AFileName, AChooseProgram);
    }
}

namespace ImageView {

// Returns the opener that was in force so that the caller can put it back afterwards. Passing an
// empty one restores the desktop behaviour.
TShellOpener SetShellOpener(TShellOpener AOpener)
{
    TShellOpener previous = std::move(Opener());
    Opener() = std::move(AOpener);
    return previous;
}

} // namespace ImageView

// ---- TImageViewController ---------------------------------------------------------------

TImageViewController::TImageViewController(TField *AField) : FField(AField)
{
    // The field must not be null: the assertion is inactive in release builds, and the next line
    // already uses the pointer. EditImage returns before this point for a null field.
    Q_ASSERT_X(AField != nullptr, "TImageViewController", "an edit needs its field");
    TDataSet *dataSet = AField->DataSet();
    FTitle = AField->FieldName();
    // A field without a data set counts as read-only, because Apply needs the data set to start an
    // edit.
    FReadOnly = AField->ReadOnly() || dataSet == nullptr || !dataSet->CanModify();
    const TWaitCursorScope wait;
    // The cast gives null both for another kind of data set and for no data set at all, so either
    // case falls through to AsBytes below.
    if (auto *data = qobject_cast<TDLDataSet *>(dataSet)) {
        // An inserted row holds its values whole; a stored one may have left this one out in part.
        if (data->State() != TDataSetState::dsInsert) {
            // The full value has to be requested before the bytes are read. Editing a part of a
            // picture and storing it would lose the rest, so a value that is still incomplete
            // raises instead.
            data->RequestFullData(AField);
            if (!data->HasFullData(AField)) {
                throw ECustomException(QStringLiteral("Could not load data for field %1").arg(AField->DisplayName()));
            }
        }
        data->GetNativeFieldData(AField, FBytes);
    } else {
        FBytes = AField->AsBytes();
    }
    // Raises for a value that is no picture. In EditImage this happens before the form is made, so
    // no editor opens over data it could not show.
    FPicture = PictureOf(FBytes, QStringLiteral("The value of %1").arg(AField->DisplayName()));
}

// Writes the picture to the field and answers whether it did. A read-only field or an unmodified
// picture changes nothing, so merely looking at a picture does not put the data set into edit
// state.
bool TImageViewController::Apply(const TPicture &APicture, bool AModified)
{
    if (FReadOnly || !FField || !AModified) {
        return false;
    }
    const TWaitCursorScope wait;
    TDataSet *dataSet = FField->DataSet();
    // A data set already in edit or insert state keeps that state, with the user's other changes
    // in the row. Nothing here posts the row; that is left to the caller's side.
    if (dataSet->State() != TDataSetState::dsEdit && dataSet->State() != TDataSetState::dsInsert) {
        dataSet->Edit();
    }
    // A cleared picture is expected to give no bytes, and each branch below stores that as a null
    // or cleared field rather than as a value of zero length.
    const QByteArray bytes = APicture.SaveToBytes();
    if (auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet)) {
        // A picture is a BLOB, whatever the cell held before.
        sqlData->SetStoredValue(FField, bytes.isEmpty() ? Variant::Null() : Variant(bytes));
    } else if (auto *data = qobject_cast<TDLDataSet *>(dataSet)) {
        // The last argument is false for a cleared picture, so that no bytes are not taken for a
        // value.
        data->SetNativeFieldData(FField, bytes, !bytes.isEmpty());
    } else if (bytes.isEmpty()) {
        FField->Clear();
    } else {
        FField->SetAsBytes(bytes);
    }
    return true;
}

// ---- TfrmImageView -----------------------------------------------------------------------

TfrmImageView::TfrmImageView(QWidget *AOwner, TImageViewController &AController)
    : TViewForm(AOwner), FController(AController)
{
    // Must come first: the lines below use the image control, the buttons and the status bar that
    // it creates.
    BuildControls();
    FNotif = new TKorrinFileNotification(this);
    FNotif->SetOnChanged([this](TKorrinFileNotification *) { ExternalFileChanged(); });
    FTimer.SetInterval(ReloadDelay);
    FTimer.SetOnTimer([this](TThreadTimer *) { ReloadTimer(); });
    // Set on the control directly. The form's own SetPicture would mark the picture as modified
    // and so enable OK before the user has done anything.
    FImage->SetPicture(FController.Picture());
    UpdateState();
    PersistPlacementAs(QStringLiteral("ImageEditor"));
    SizeToPicture();
}

// Covers a form destroyed without having been hidden. After a hide the file name is already empty,
// and the second call removes nothing.
TfrmImageView::~TfrmImageView()
{
    EndExternalEdit();
}

void TfrmImageView::BuildControls()
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmImageView"), FController.Title());
    // Replaces the window flags set up so far: the form can be maximized, which a double click on
    // the picture also does, but gets no minimize button.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QWidget *central = centralWidget();
    const auto guide = GetUxGuide();
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addLayout(row, 1);

    FPanel = new TKorrinPanel(central);
    FPanel->setObjectName(QStringLiteral("pnlImage"));
    FPanel->setAutoFillBackground(true);
    QPalette black = FPanel->palette();
    black.setColor(QPalette::Window, Qt::black);
    FPanel->setPalette(black);
    // The filter on the panel catches double clicks beside the picture and the resizing that
    // changes the scale shown in the status bar.
    FPanel->installEventFilter(this);
    FImage = new TImageControl(FPanel);
    FImage->setObjectName(QStringLiteral("Image"));
    FImage->SetStretch(true);
    FImage->SetProportional(true);
    FImage->SetCenter(true);
    FImage->SetAlignClient(true);
    FImage->installEventFilter(this);
    row->addWidget(FPanel, 1);

    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    // The first string of an entry is the object name by which Button finds it, so it must match
    // the names used in UpdateState and the shortcuts. OK and Cancel have no handler: they act
    // through their modal result, and EditImage stores the picture for mrOk alone.
    TEditorButtonColumn buttons(
        central,
        {
            {"btnLoad", "Load", "Load image from file", mrNone, TKorrinNotifyEvent(this, &TfrmImageView::LoadClick)},
            {"btnSave", "Save", "Save image to file", mrNone, TKorrinNotifyEvent(this, &TfrmImageView::SaveClick)},
            {"btnCopy", "Copy", "Copy image to clipboard", mrNone, TKorrinNotifyEvent(this, &TfrmImageView::CopyClick)},
            {"btnPaste", "Paste", "Paste image from clipboard", mrNone,
             TKorrinNotifyEvent(this, &TfrmImageView::PasteClick)},
            {"btnClear", "Clear", "Remove the image", mrNone, TKorrinNotifyEvent(this, &TfrmImageView::ClearClick)},
            {"btnOpen", "Open", "Open with external editor", mrNone,
             TKorrinNotifyEvent(this, &TfrmImageView::OpenClick)},
            {"btnOpenWith", "Open with...", "Open with...", mrNone,
             TKorrinNotifyEvent(this, &TfrmImageView::OpenWithClick)},
            {"btnOK", "OK", "Save changes and close", mrOk, {}},
            {"btnCancel", "Cancel", "Close without saving", mrCancel, {}},
        });
    FButtons = buttons.Panel();
    buttons.Finish();
    row->addWidget(FButtons);

    // The buttons' keys work only while their buttons do.
    const auto shortcut = [this](const QKeySequence &AKeys, const QString &AButton) {
        auto *keys = new QShortcut(AKeys, this);
        connect(keys, &QShortcut::activated, this, [this, AButton] {
            TKorrinButton *button = Button(AButton);
            if (button->isEnabled()) {
                button->click();
            }
        });
    };
    shortcut(QKeySequence::Copy, QStringLiteral("btnCopy"));
    shortcut(QKeySequence::Paste, QStringLiteral("btnPaste"));

    FStatusBar = new TKorrinStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    const QFontMetrics metrics(FStatusBar->font());
    const int pad = 4 * guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    // Each panel is as wide as a sample text plus padding. The order fixes the panel numbers that
    // UpdateStatusBar fills: 0 modified, 1 title, 2 dimensions, 3 format and, added after the
    // loop, 4 scale.
    for (const QString &measure :
         {QStringLiteral("Modified") + QString(11, QLatin1Char(' ')), QStringLiteral("123456789012345678901234567890"),
          QStringLiteral("100000000 bytes"), QStringLiteral("Unknown")}) {
        FStatusBar->AddPanel(metrics.horizontalAdvance(measure) + pad);
    }
    FStatusBar->AddPanel(metrics.horizontalAdvance(QStringLiteral("10000%")) + pad);
    FStatusBar->setFixedHeight(guide->GetTextLabelHeight() + 2 * guide->GetSpacingSmallestSpaceBetweenControlsVert());
    setStatusBar(FStatusBar);

    FFileDragDrop = new TDragDrop(this);
    FFileDragDrop->setObjectName(QStringLiteral("FileDragDrop"));
    FFileDragDrop->SetDropTarget(FPanel);
    FFileDragDrop->SetOnDrop(TDropEvent(this, &TfrmImageView::FilesDropped));

    // Keeps the button column from being cut off. With buttons 25 high, gaps of 6 and margins of
    // 12 this gives 250 + 54 + 24 = 328, and the minimum width below becomes 328 * 4 / 3 = 437.
    FMinClientHeight =
        10 * guide->GetCommandButtonHeight() + 9 * guide->GetSpacingBetweenButtonsVert() + 2 * marginVert;
    SetMinimumClientSize(QSize(FMinClientHeight * 4 / 3, FMinClientHeight));
    QSize size(ScaleByScreenPercent(800), ScaleByScreenPercent(600));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
    }
    // The minimum is applied last, so it wins over the limit of nine tenths of the screen. The
    // constructor sizes the form to its picture after this.
    resize(size.expandedTo(QSize(FMinClientHeight * 4 / 3, FMinClientHeight)));
}

TKorrinButton *TfrmImageView::Button(const QString &AName) const
{
    // Searches the form's children by object name and gives null for an unknown one. The callers
    // here use the result untested, so a renamed button must be renamed there too.
    return findChild<TKorrinButton *>(AName);
}

const TPicture &TfrmImageView::Picture() const
{
    // The control holds the current picture, while the controller keeps the one read from the
    // field. The reference shows whatever the control holds, so it changes with the next
    // SetPicture.
    return FImage->Picture();
}

void TfrmImageView::EditImage(TField *AField)
{
    if (AField == nullptr) {
        return;
    }
    // Declared before the form because the form keeps a reference to it; locals are destroyed in
    // reverse order, so the controller outlives the form. Apply also runs while the form, which
    // holds the picture, still exists.
    TImageViewController controller(AField);
    TfrmImageView form(Dialogs::DialogOwner(), controller);
    if (form.ShowModal() == mrOk) {
        controller.Apply(form.Picture(), form.Modified());
    }
}

// A picture larger than 70 % of the screen (in its tighter dimension) is shown
// at a whole fraction of its size: the divisor is 1 / scale, rounded, so a
// picture 1.2 times too large still gets its full size. The client is at
// least AMinClientHeight high, as wide as the picture at that height, plus
// the button column. No picture: 800 by 600.
QSize TfrmImageView::ClientSizeFor(const QSize &APicture, const QSize &AScreen, int AMinClientHeight, int AButtonColumn)
{
    // Also catches a single zero dimension, which would otherwise be divided by below.
    if (APicture.isEmpty()) {
        return QSize(800, 600);
    }
    const double scale =
        std::min({0.7 * AScreen.height() / APicture.height(), 0.7 * AScreen.width() / APicture.width(), 1.0});
    // A 4000 x 3000 picture on a 1920 x 1080 screen has scale min(756 / 3000, 1344 / 4000) =
    // 0.252, and 1 / 0.252 = 3.97 rounds to 4. With a minimum height of 400 the picture area is
    // then 750 high and 4000 * 750 / 3000 = 1000 wide. Since scale is at most 1, the divisor never
    // falls below 1.
    const int divisor = std::max(1, int(std::lround(1.0 / scale)));
    const int height = std::max(APicture.height() / divisor, AMinClientHeight);
    // Width follows from the final height, so a small picture raised to the minimum height keeps
    // its proportions. The product is formed in 64 bits because it can exceed an int.
    const int width = int(qint64(APicture.width()) * height / APicture.height());
    return QSize(width + AButtonColumn, height);
}

void TfrmImageView::SizeToPicture()
{
    const QScreen *screen = this->screen();
    const QSize area = screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
    QSize size = ClientSizeFor(QSize(Picture().Width(), Picture().Height()), area, FMinClientHeight, FButtons->width());
    // The status bar sits below the picture, in the client area too.
    size.rheight() += FStatusBar->height();
    resize(size);
}

void TfrmImageView::CenterOnOwner()
{
    // Centres on the parent's top-level window, else on the screen; with neither, the rectangle is
    // invalid and the form stays where it is.
    const QWidget *owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const QRect around = owner != nullptr      ? owner->frameGeometry()
                         : screen() != nullptr ? screen()->availableGeometry()
                                               : QRect();
    if (around.isValid()) {
        // For an owner at (100, 100) of 800 x 600 the centre is (499, 399); a 400 x 300 form has
        // its own centre at (199, 149), so it moves to (300, 250).
        move(around.center() - rect().center());
    }
}

void TfrmImageView::SetModified(bool AValue)
{
    FModified = AValue;
    UpdateState();
}

void TfrmImageView::SetPicture(const TPicture &APicture)
{
    // The control must have the new picture before UpdateState and SizeToPicture, which both read
    // it back through Picture().
    FImage->SetPicture(APicture);
    FModified = true;
    UpdateState();
    SizeToPicture();
}

void TfrmImageView::UpdateState()
{
    const bool hasPicture = !Picture().IsEmpty();
    setWindowTitle(hasPicture ? QStringLiteral("Image Editor: %1").arg(Title()) : Title());
    // OK needs a change that can be stored. The two Open buttons are not touched here, so a
    // read-only picture can still be viewed in another program.
    Button(QStringLiteral("btnOK"))->setEnabled(FModified && !ReadOnly());
    Button(QStringLiteral("btnSave"))->setEnabled(hasPicture);
    Button(QStringLiteral("btnCopy"))->setEnabled(hasPicture);
    for (const char *name : {"btnLoad", "btnPaste", "btnClear"}) {
        Button(QString::fromLatin1(name))->setEnabled(!ReadOnly());
    }
    UpdateStatusBar();
}

void TfrmImageView::UpdateStatusBar()
{
    const TPicture &picture = Picture();
    FStatusBar->SetPanelText(0, FModified ? QStringLiteral(" Modified") : QString());
    FStatusBar->SetPanelText(1, Title());
    const bool hasPicture = !picture.IsEmpty();
    FStatusBar->SetPanelText(2, hasPicture ? QStringLiteral("%1x%2").arg(picture.Width()).arg(picture.Height())
                                           : QString());
    FStatusBar->SetPanelText(3, hasPicture ? QString::fromLatin1(FactsOf(Tools().GetImageFormat(*FImage)).Name)
                                           : QString());
    QString scale;
    if (hasPicture) {
        // The smaller percentage is the one that limits a proportional fit: an 800 x 600 panel
        // with a 1600 x 900 picture gives 50 and 66, shown as 50%. The hasPicture test keeps the
        // divisors from being zero.
        const qint64 byWidth = qint64(FPanel->width()) * 100 / picture.Width();
        const qint64 byHeight = qint64(FPanel->height()) * 100 / picture.Height();
        scale = QStringLiteral("%1%").arg(std::min(byWidth, byHeight));
    }
    FStatusBar->SetPanelText(4, scale);
}

void TfrmImageView::LoadFile(const QString &AFileName)
{
    const TWaitCursorScope wait;
    // Reading and decoding finish before SetPicture is entered, so a file that raises leaves the
    // current picture and the modified state as they were.
    SetPicture(PictureOf(ReadFile(AFileName), QStringLiteral("\"%1\"").arg(AFileName)));
    CenterOnOwner();
}

void TfrmImageView::LoadClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    const auto dialog = GetOpenDialog();
    dialog->SetFilter(QString::fromLatin1(LoadFilter));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    if (dialog->Execute()) {
        LoadFile(dialog->GetFileName());
    }
}

void TfrmImageView::SaveClick(QObject *)
{
    // The picture is saved in the format it already has, without conversion, which is why the
    // dialog offers that one file type. An unknown format has no filter and cannot be saved.
    const TFormatFacts facts = FactsOf(Tools().GetImageFormat(*FImage));
    if (Picture().IsEmpty() || facts.Filter == nullptr) {
        return;
    }
    const auto dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetFilter(QString::fromLatin1(facts.Filter));
    dialog->SetDefaultExt(QString::fromLatin1(facts.Extension + 1));
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);
    if (!dialog->Execute()) {
        return;
    }
    QString fileName = dialog->GetFileName();
    const QString extension = QString::fromLatin1(facts.Extension);
    // The comparison ignores case: "photo.JPG" stays as it is, while "photo" becomes "photo.jpg".
    if (!fileName.endsWith(extension, Qt::CaseInsensitive)) {
        fileName += extension;
    }
    const TWaitCursorScope wait;
    const QByteArray bytes = Picture().SaveToBytes();
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed or
    // short write leaves an existing file as it was. The tests run in order and stop at the first
    // failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
    }
}

void TfrmImageView::CopyClick(QObject *)
{
    if (!Picture().IsEmpty()) {
        QGuiApplication::clipboard()->setImage(Picture().Graphic());
    }
}

void TfrmImageView::PasteClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    const QImage pasted = QGuiApplication::clipboard()->image();
    if (pasted.isNull()) {
        return;
    }
    // This format has no alpha channel, so transparent parts of the pasted image come out white
    // instead of undefined.
    QImage bitmap(pasted.size(), QImage::Format_RGB888);
    bitmap.fill(Qt::white);
    {
        // The inner block ends the painter before the bitmap is used; an image should not be
        // handed on while a painter is still active on it.
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, pasted);
    }
    // A pasted picture has no bytes of its own: it is stored as PNG.
    SetPicture(TPicture(bitmap, TImageFormat::ifPNG));
}

void TfrmImageView::ClearClick(QObject *)
{
    if (ReadOnly()) {
        return;
    }
    TPicture none;
    // Goes round the form's SetPicture so that the window keeps its size; SetModified then
    // refreshes the buttons and the status bar.
    FImage->SetPicture(none);
    SetModified(true);
}

void TfrmImageView::OpenClick(QObject *)
{
    EditExternally(false);
}

void TfrmImageView::OpenWithClick(QObject *)
{
    EditExternally(true);
}

void TfrmImageView::FilesDropped(QObject *, const QPoint &, const QStringList &AFiles)
{
    // A drop of several files is ignored as a whole, since there is no rule for which one to take.
    if (ReadOnly() || AFiles.size() != 1 || !Tools().IsSupportedImage(AFiles.first())) {
        return;
    }
    LoadFile(AFiles.first());
}

// The external edit: the picture goes to a new file of the private folder
// (unless the file is still there holding what this form last wrote or read),
// the program opens it, and the file is watched through its folder, so a save
// by rename is seen too. Each change restarts the timer; when it fires the
// file is read, and a picture that does not decode yet (the program is still
// writing) is tried again at the next tick. The file goes when the form closes.
void TfrmImageView::EditExternally(bool AChooseProgram)
{
    QByteArray bytes = Picture().SaveToBytes();
    QString extension = QString::fromLatin1(FactsOf(Tools().GetImageFormat(*FImage)).Extension);
    if (Picture().IsEmpty()) {
        QImage blank(BlankSide, BlankSide, QImage::Format_RGB32);
        blank.fill(Qt::white);
        bytes = Pictures::Encode(blank, TImageFormat::ifJPG);
        extension = QStringLiteral(".jpg");
    }
    // Stops the watch before the file is removed or written, so that the form's own writing is not
    // reported as an outside change.
    FNotif->Stop();
    // Opening again with unchanged content keeps the same file, which another program may still
    // have open. A changed format, such as PNG replaced by JPG, fails the extension test and gets
    // a new file.
    const bool reuse =
        !FFileName.isEmpty() && QFileInfo::exists(FFileName) && FFileName.endsWith(extension) && FFileBytes == bytes;
    if (!reuse) {
        if (!FFileName.isEmpty()) {
            QFile::remove(FFileName);
        }
        FFileName = PrivatePictureFolder::WriteNewFile(extension, bytes);
        FFileBytes = bytes;
    }
    // A read-only picture is opened for viewing but not watched, so saves made by the other
    // program never reach the form.
    if (!ReadOnly()) {
        FNotif->SetFileName(FFileName);
        FNotif->SetOptions(TKorrinFileNotification::foNotifySize | TKorrinFileNotification::foNotifyLastWrite);
        FNotif->Start();
    }
    // Called after the watch has started, so that a quick save by the program is not missed.
    ShellOpenFile(FFileName, AChooseProgram);
}

void TfrmImageView::ExternalFileChanged()
{
    ++FChanges;
    // Switching the timer off and on begins the wait anew, so a burst of reports during one save
    // leads to a single reload after the last of them.
    FTimer.SetEnabled(false);
    FTimer.SetEnabled(true);
}

void TfrmImageView::ReloadTimer()
{
    if (FFileName.isEmpty() || !QFileInfo::exists(FFileName)) {
        // Gone between a save's steps: its next step is reported again.
        FTimer.SetEnabled(false);
        return;
    }
    QByteArray bytes;
    TPicture picture;
    try {
        bytes = ReadFile(FFileName);
        Tools().LoadPictureFromBytes(picture, bytes);
    } catch (const std::exception &) {
        // Anything a failed load left behind is dropped, so that reading and decoding errors both
        // end in the emptiness test below.
        picture.Clear();
    }
    // Returns with the timer still enabled, which is what makes the next attempt happen.
    if (picture.IsEmpty()) {
        return;
    }
    FTimer.SetEnabled(false);
    // Remembers what the file now holds. If the picture still gives the same bytes at the next
    // EditExternally, the file is reused instead of being written again.
    FFileBytes = bytes;
    ++FReloads;
    // Counts as a change by the user: it sets the modified state, so OK becomes available, and
    // fits the window to the new picture.
    SetPicture(picture);
}

void TfrmImageView::EndExternalEdit()
{
    // The watch and the timer stop before the file is removed, so the removal does not start a
    // reload.
    if (FNotif != nullptr) {
        FNotif->Stop();
    }
    FTimer.SetEnabled(false);
    if (!FFileName.isEmpty()) {
        QFile::remove(FFileName);
        FFileName.clear();
        FFileBytes.clear();
    }
}

void TfrmImageView::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // The rest runs at the first show alone; showing the form again must not undo a size the user
    // has chosen.
    if (FInitialized) {
        return;
    }
    FInitialized = true;
    FFileDragDrop->SetAcceptDrag(!ReadOnly());
    SizeToPicture();
    UpdateState();
}

void TfrmImageView::hideEvent(QHideEvent *AEvent)
{
    // Hidden is closed for a modal form: the other program's file goes now.
    if (!isMinimized()) {
        EndExternalEdit();
    }
    TViewForm::hideEvent(AEvent);
}

bool TfrmImageView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FPanel || AWatched == FImage) {
        if (AEvent->type() == QEvent::MouseButtonDblClick) {
            // The exclusive or flips the maximized bit and leaves the other window states alone,
            // so a second double click restores the form.
            setWindowState(windowState() ^ Qt::WindowMaximized);
            return true;
        }
        // The status bar is tested because the filter is installed on the panel before the status
        // bar is created, and a resize may arrive in between.
        if (AWatched == FPanel && AEvent->type() == QEvent::Resize && FStatusBar) {
            UpdateStatusBar();
        }
    }
    return TViewForm::eventFilter(AWatched, AEvent);
}
