// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor over real SQLite cells: pictures of every format go back
// byte for byte (frames of animations and icons kept), nothing is written
// unless the picture changed, a cleared picture is NULL, a pasted one PNG;
// files are loaded, dropped and refused; the external edit hands the exact
// bytes to the program through the private folder, reloads once per burst of
// saves made by rename, and removes its file; the form sizes itself to the
// picture and shows it.
#include "editing/PrivatePictureFolder.h"
#include "editing/Tessaly.ImageView.h"

#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/InputEvents.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/images/Korrin.UI.ImageTools.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The single blue corner pixel keeps the picture from being one flat colour. RGB32 has no
// transparency, so the encoders are given opaque pixels.
QImage Drawing(int AWidth, int AHeight, QColor AColor)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColor);
    image.setPixel(0, 0, qRgb(0, 0, 255));
    return image;
}

// The buffer writes straight into bytes through the pointer, so bytes is declared first and
// outlives it. A format whose writer is missing or fails is reported by name, but the test goes on
// with whatever was written, since EXPECT does not return.
QByteArray Encoded(const QImage &AImage, const char *AFormat)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, AFormat);
    EXPECT_TRUE(writer.write(AImage)) << AFormat;
    return bytes;
}

// A 2 x 2 GIF with one frame per list of four palette indexes (0 black, 1
// red). Each pixel follows a clear code, so every LZW code has three bits.
QByteArray AnimatedGif(const QList<QList<int>> &AFrames)
{
    // The lengths are passed because the literals hold zero bytes, where a plain C string would
    // end. Whoever edits a literal must count its bytes again.
    QByteArray gif("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13);
    gif.append("\x00\x00\x00\xFF\x00\x00", 6);
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const QList<int> &frame : AFrames) {
        gif.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);
        gif.append("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
        gif.append('\x02');
        // With a minimum code size of 2, code 4 clears the table and 5 ends the data. Four pixels
        // make 4 x 2 + 1 = 9 codes, or 27 bits, which is 4 bytes. That is far under the 255 a
        // single data block can hold, so one length byte is enough.
        QList<int> codes;
        for (int index : frame) {
            codes << 4 << index;
        }
        codes << 5;
        QByteArray data;
        // Codes are packed from the low bit up, and full bytes leave at once, so at most 7 + 3 =
        // 10 bits are ever held. The frame {1, 0, 0, 1} starts with the codes 4, 1, 4: 4 + (1 <<
        // 3) + (4 << 6) = 268 = 0x10C. The byte 0x0C goes out and one bit, a 1, stays for the next
        // code.
        quint32 bits = 0;
        int count = 0;
        for (int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        }
        // The bits left over, 3 of the 27, still carry the end code, so they go out in a last byte
        // padded with zeros.
        if (count > 0) {
            data.append(char(bits & 0xFF));
        }
        gif.append(char(data.size()));
        gif.append(data);
        gif.append('\x00');
    }
    gif.append('\x3B');
    return gif;
}

// An icon of two PNG images, 16 and 32 pixels.
QByteArray TwoSizeIcon()
{
    const QByteArray small = Encoded(Drawing(16, 16, Qt::green), "PNG");
    const QByteArray large = Encoded(Drawing(32, 32, Qt::green), "PNG");
    QByteArray icon("\x00\x00\x01\x00\x02\x00", 6);
    // Each directory entry takes 16 bytes: two for the sides, six fixed ones, then the data size
    // and the data offset as four bytes each, lowest first. A side is stored in one byte, which is
    // enough for 16 and 32.
    const auto entry = [&icon](int ASide, const QByteArray &AData, quint32 AOffset) {
        icon.append(char(ASide));
        icon.append(char(ASide));
        icon.append("\x00\x00\x01\x00\x20\x00", 6);
        for (quint32 value : {quint32(AData.size()), AOffset}) {
            for (int i = 0; i < 4; ++i) {
                icon.append(char((value >> (8 * i)) & 0xFF));
            }
        }
    };
    // Offsets count from the start of the file. The first image follows the 6-byte header and two
    // 16-byte entries, at 6 + 32 = 38, and the second comes small.size() bytes later. The entries
    // must keep the order in which the images are joined below.
    entry(16, small, 6 + 2 * 16);
    entry(32, large, quint32(6 + 2 * 16 + small.size()));
    return icon + small + large;
}

// Name does more than label the sample: it is also the suffix expected on the file handed to
// another program and, in upper case, the format text in the status bar. That is why it says "jpg"
// and "tif" while the writers are asked for "JPEG" and "TIFF". Frames is the count QImageReader
// should report for Bytes.
struct TSample {
    const char *Name;
    TImageFormat Format;
    QByteArray Bytes;
    int Frames;
};

// Built anew on each call, so no test can change the samples of another.
QList<TSample> Samples()
{
    return {
        {"png", TImageFormat::ifPNG, Encoded(Drawing(40, 30, Qt::red), "PNG"), 1},
        {"jpg", TImageFormat::ifJPG, Encoded(Drawing(40, 30, Qt::red), "JPEG"), 1},
        {"gif", TImageFormat::ifGIF, AnimatedGif({{1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 1}}), 3},
        {"ico", TImageFormat::ifICO, TwoSizeIcon(), 2},
        {"bmp", TImageFormat::ifBMP, Encoded(Drawing(40, 30, Qt::red), "BMP"), 1},
        {"tif", TImageFormat::ifTIFF, Encoded(Drawing(40, 30, Qt::red), "TIFF"), 1},
    };
}

// An unknown name gives an empty array, which Store would turn into NULL, so a misspelt name shows
// up as an empty cell and not as an error here.
QByteArray SampleBytes(const char *AName)
{
    for (const TSample &sample : Samples()) {
        if (qstrcmp(sample.Name, AName) == 0) {
            return sample.Bytes;
        }
    }
    return {};
}

// No format is named, so the reader has to recognise it from the bytes alone.
int FrameCount(const QByteArray &ABytes)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.imageCount();
}

// Writes AData beside AFileName and renames it over the file, as editors save.
void SaveByRename(const QString &AFileName, const QByteArray &AData)
{
    // The temporary file sits in the same folder so that rename can replace the target in one
    // step. The name then belongs to a new file, and a watch kept on the old one alone would miss
    // later saves. The ASSERTs leave only this helper; the calling test carries on.
    const QString temporary = AFileName + QStringLiteral(".saving");
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(AData), AData.size());
    // Closing flushes the data first, so a half-written picture never appears under the final
    // name.
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(AFileName).constData()), 0);
}

// lstat looks at the path itself, so a link does not pass for the folder it points to. On failure
// the zeroed struct gives mode 0, which also fails the caller's comparison. The mask drops the
// file type bits.
int Mode(const QString &APath)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(APath).constData(), &info), 0) << APath.toStdString();
    return int(info.st_mode & 07777);
}

// Gives each test its own temporary folder, runtime folder, database with a single row, and
// dataset on it. Opening a picture in another program is replaced by a recorder, so tests read
// FOpened and FOpenedBytes instead of starting anything. File dialogs are answered from FDialogs.
class TImageViewTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // The picture folder is made below XDG_RUNTIME_DIR, so pointing it here keeps the test's
        // pictures in its own folder. The mode must be 0700: a runtime folder that others may
        // enter is passed over for the cache folder, and the paths the tests expect would no
        // longer match.
        FRuntime = FFolder.FilePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(FRuntime));
        ::chmod(QFile::encodeName(FRuntime).constData(), 0700);
        FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime));
        // The recorder reads the file during the call, before the form can change or remove it. It
        // captures this, so TearDown has to take it out before the fixture is destroyed.
        FOldOpener = ImageView::SetShellOpener([this](const QString &AFileName, bool AChoose) {
            FOpened.append({AFileName, AChoose});
            // What the program sees when it opens the file.
            QFile file(AFileName);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            FOpenedBytes = file.readAll();
        });
        // The SQLite library has to be loaded before the database is created below.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("pictures.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, img blob, note text)"));
        FDatabase.Execute(QStringLiteral("insert into t values (1, null, null)"));
        FData.SetDatabase(&FDatabase);
        FData.SetSQLStr(QStringLiteral("select * from t order by id"));
    }
    void TearDown() override
    {
        // The dataset works on the database, so it is closed first.
        FData.Close();
        FDatabase.Close();
        ImageView::SetShellOpener(FOldOpener);
        // Has to run while XDG_RUNTIME_DIR still names the test's folder, because the folder to
        // empty is found through that variable.
        PrivatePictureFolder::Empty();
        qputenv("XDG_RUNTIME_DIR", FOldRuntime);
        // No event loop runs between tests, so objects given to deleteLater are deleted here,
        // while the fixture's members still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    // Stores ABytes (NULL when empty) in row 1 and opens the dataset on it.
    void Store(const QByteArray &ABytes)
    {
        // Closed before the update and reopened after it, so the dataset reads the new value. The
        // bytes 00 FF, for example, become the literal x'00ff'.
        FData.Close();
        // A hex literal: a parameter list binds bytes as NULL.
        FDatabase.Execute(QStringLiteral("update t set img = %1 where id = 1")
                              .arg(ABytes.isEmpty()
                                       ? QStringLiteral("null")
                                       : QStringLiteral("x'%1'").arg(QString::fromLatin1(ABytes.toHex()))));
        FData.Open();
    }
    // Looked up on each call, so that no pointer has to last through the close and reopen in
    // Store.
    TField *Img() { return FData.FieldByName(QStringLiteral("img")); }
    // Asks the database and not the dataset, so an edit must be posted before it shows here. The
    // bytes travel as hex because the value comes back as a string. NULL and an empty blob both
    // give an empty array; StoredType tells them apart.
    QByteArray Stored()
    {
        return QByteArray::fromHex(FDatabase.QuerySingleValue(QStringLiteral("select hex(img) from t")).toLatin1());
    }
    QString StoredType() { return FDatabase.QuerySingleValue(QStringLiteral("select typeof(img) from t")); }

    // Members are destroyed in reverse order, so the dataset goes before the database it points
    // to, and the folder holding the database file goes last.
    TempFolder FFolder;
    QString FRuntime;
    QByteArray FOldRuntime;
    ImageView::TShellOpener FOldOpener;
    // One entry for each call of the opener: the file name, and whether the user was to choose the
    // program.
    QList<QPair<QString, bool>> FOpened;
    // Holds the content seen by the latest call only; each call overwrites it.
    QByteArray FOpenedBytes;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabase;
    TDLSQLDataSet FData;
};

} // namespace

TEST_F(TImageViewTest, EveryFormatGoesBackByteForByte)
{
    for (const TSample &sample : Samples()) {
        SCOPED_TRACE(sample.Name);
        // Checks the test's own GIF and icon builders first, so that a badly built sample is not
        // taken for an editor fault.
        ASSERT_EQ(FrameCount(sample.Bytes), sample.Frames) << "the sample itself";

        // Shown as it is stored, and handed to another program unchanged.
        Store(sample.Bytes);
        TImageViewController stored(Img());
        EXPECT_EQ(stored.Picture().Format(), sample.Format);
        EXPECT_FALSE(stored.Picture().IsEmpty());
        {
            // The inner block ends this form before Store replaces the cell for the second half.
            TfrmImageView form(nullptr, stored);
            EXPECT_FALSE(form.Button(QStringLiteral("btnOK"))->isEnabled()) << "nothing changed yet";
            form.Button(QStringLiteral("btnOpen"))->click();
            EXPECT_EQ(FOpenedBytes, sample.Bytes);
            EXPECT_EQ(QFileInfo(form.ExternalFileName()).suffix(), QString::fromLatin1(sample.Name));
            EXPECT_EQ(form.StatusBar()->PanelText(3), QString::fromLatin1(sample.Name).toUpper());
            EXPECT_FALSE(stored.Apply(form.Picture(), form.Modified()));
        }
        EXPECT_EQ(FData.State(), TDataSetState::dsBrowse) << "unchanged: no write";

        // Loaded from a file into an empty cell, it is stored as the file's bytes.
        Store({});
        const QString file =
            FFolder.WriteFile(QStringLiteral("sample.") + QString::fromLatin1(sample.Name), sample.Bytes);
        TImageViewController empty(Img());
        TfrmImageView form(nullptr, empty);
        // The answer is queued before the click, because the dialog opens and takes it while the
        // click is being handled.
        FDialogs.AnswerFile(file);
        form.Button(QStringLiteral("btnLoad"))->click();
        EXPECT_TRUE(form.Modified());
        EXPECT_TRUE(form.Button(QStringLiteral("btnOK"))->isEnabled());
        EXPECT_TRUE(empty.Apply(form.Picture(), form.Modified()));
        FData.Post();
        // hex() gives the same digits for a text as for a blob of the same bytes, so the type
        // needs a check of its own.
        EXPECT_EQ(StoredType(), QStringLiteral("blob"));
        EXPECT_EQ(Stored(), sample.Bytes);
        EXPECT_EQ(FrameCount(Stored()), sample.Frames);
    }
}

TEST_F(TImageViewTest, OKWritesOnlyChangesEscapeNothingAndClearStoresNull)
{
    const QByteArray png = SampleBytes("png");
    Store(png);
    TModalScript script;
    // The step is registered before EditImage, which returns only after the modal form has closed.
    // The step must therefore close the form itself, here with Escape.
    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmImageView *>(&AWindow);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Image Editor: img"));
        EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("40x30"));
        form->Button(QStringLiteral("btnClear"))->click();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("img"));
        EXPECT_EQ(form->StatusBar()->PanelText(0), QStringLiteral(" Modified"));
        EXPECT_EQ(form->StatusBar()->PanelText(2), QString());
        InputEvents::KeyClick(form, Qt::Key_Escape);
    });
    TfrmImageView::EditImage(Img());
    // Without this check, a form that never opened would pass, since the expectations inside the
    // step would simply not run.
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse) << "Escape writes nothing";

    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmImageView *>(&AWindow);
        form->Button(QStringLiteral("btnClear"))->click();
        form->Button(QStringLiteral("btnOK"))->click();
    });
    TfrmImageView::EditImage(Img());
    FData.Post();
    EXPECT_EQ(StoredType(), QStringLiteral("null"));

    // A read-only dataset opens read-only: nothing to change, Save still there.
    Store(png);
    // Set after Store, which has to write and reopen, and before the controller and form are made,
    // so that they find the dataset read-only from the start.
    FData.SetReadOnly(true);
    TImageViewController readOnly(Img());
    TfrmImageView form(nullptr, readOnly);
    form.show();
    for (const char *name : {"btnLoad", "btnPaste", "btnClear", "btnOK"}) {
        EXPECT_FALSE(form.Button(QString::fromLatin1(name))->isEnabled()) << name;
    }
    EXPECT_TRUE(form.Button(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_FALSE(form.FileDragDrop()->AcceptDrag());
    const QString saved = FFolder.FilePath(QStringLiteral("copy"));
    // The answer has no extension; the file looked for below is copy.png, named after the format
    // of the stored picture.
    FDialogs.AnswerFile(saved);
    form.Button(QStringLiteral("btnSave"))->click();
    QFile file(saved + QStringLiteral(".png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the format's extension is added";
    EXPECT_EQ(file.readAll(), png);
}

TEST_F(TImageViewTest, RefusesWhatIsNoPictureAndKeepsWhatItHad)
{
    Store(QByteArray("plain words, no picture"));
    // The refusal comes from the constructor, so no form is ever made on a cell that cannot be
    // shown.
    EXPECT_THROW(TImageViewController controller(Img()), ECustomException);

    const QByteArray png = SampleBytes("png");
    Store(png);
    TImageViewController controller(Img());
    TfrmImageView form(nullptr, controller);
    form.show();
    // The name ends in .png but the content is text, so this is refused only if the bytes are
    // examined and not the extension.
    const QString text = FFolder.WriteFile(QStringLiteral("notes.png"), QByteArray("not a picture either"));
    FDialogs.AnswerFile(text);
    // Called directly and not through click(), so the exception reaches EXPECT_THROW without
    // passing through Qt's signal delivery, which does not support exceptions.
    EXPECT_THROW(form.LoadClick(nullptr), ECustomException);
    EXPECT_FALSE(form.Modified());
    EXPECT_EQ(form.Picture().Data(), png);

    // Drops: one picture file is taken, a file that is no picture or two files are not.
    const auto drop = [&](const QStringList &AFiles) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : AFiles) {
            urls << QUrl::fromLocalFile(file);
        }
        data.setUrls(urls);
        // The enter event goes first, as in a real drag. Both events only point to data, which
        // lives on the stack; sendEvent delivers them before it returns, so the pointer stays
        // valid.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.PicturePanel(), &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.PicturePanel(), &dropped);
    };
    const QString bmp = FFolder.WriteFile(QStringLiteral("drop.bmp"), SampleBytes("bmp"));
    drop({text});
    // The same good picture twice: it is the number of files that is refused here, not their
    // content.
    drop({bmp, bmp});
    EXPECT_FALSE(form.Modified());
    drop({bmp});
    EXPECT_TRUE(form.Modified());
    EXPECT_EQ(form.Picture().Format(), TImageFormat::ifBMP);
}

TEST_F(TImageViewTest, APastedPictureIsStoredAsPNG)
{
    Store({});
    QImage copied(24, 12, QImage::Format_ARGB32);
    // qRgb sets full alpha, so the picture is opaque although the format could hold transparency.
    copied.fill(qRgb(0, 128, 0));
    QGuiApplication::clipboard()->setImage(copied);
    TImageViewController controller(Img());
    TfrmImageView form(nullptr, controller);
    form.Button(QStringLiteral("btnPaste"))->click();
    ASSERT_TRUE(form.Modified());
    EXPECT_TRUE(controller.Apply(form.Picture(), form.Modified()));
    FData.Post();
    const QByteArray stored = Stored();
    // The signature proves the format. PNG is also lossless, so the colour below can be compared
    // exactly, which a JPEG would not allow.
    EXPECT_TRUE(stored.startsWith("\x89PNG\r\n\x1A\n"));
    const QImage back = QImage::fromData(stored);
    EXPECT_EQ(back.size(), QSize(24, 12));
    EXPECT_EQ(back.pixelColor(5, 5), QColor(0, 128, 0));

    // A picture is a BLOB in a text column too.
    TImageViewController note(FData.FieldByName(QStringLiteral("note")));
    TfrmImageView noteForm(nullptr, note);
    noteForm.Button(QStringLiteral("btnPaste"))->click();
    EXPECT_TRUE(note.Apply(noteForm.Picture(), noteForm.Modified()));
    FData.Post();
    // The comparison is in parentheses because || binds tighter than =. It gives 1 only when both
    // cells hold the same bytes as blobs, since SQLite never treats a text as equal to a blob.
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select typeof(note) || ' ' || (note = img) from t")),
              QStringLiteral("blob 1"));

    // Copy puts the picture on the clipboard.
    QGuiApplication::clipboard()->clear();
    // The clipboard was cleared just before, so the image pasted earlier cannot satisfy the check.
    form.Button(QStringLiteral("btnCopy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(24, 12));
}

TEST_F(TImageViewTest, ReloadsOnceForABurstOfSavesByRename)
{
    Store(SampleBytes("png"));
    TImageViewController controller(Img());
    auto form = std::make_unique<TfrmImageView>(nullptr, controller);
    form->show();
    form->Button(QStringLiteral("btnOpenWith"))->click();
    ASSERT_EQ(FOpened.size(), 1);
    EXPECT_TRUE(FOpened.first().second) << "Open with... lets the user choose";
    const QString file = form->ExternalFileName();
    EXPECT_EQ(FOpened.first().first, file);
    const QString folder = QFileInfo(file).absolutePath();
    // Each process has a subfolder named by its process id, which lets the folder be emptied later
    // without touching the files of other running programs.
    EXPECT_EQ(folder, FRuntime + QStringLiteral("/Tessaly/Pictures/") + QString::number(::getpid()));
    for (const QString &path :
         {FRuntime + QStringLiteral("/Tessaly"), FRuntime + QStringLiteral("/Tessaly/Pictures"), folder}) {
        EXPECT_EQ(Mode(path), 0700) << path.toStdString();
    }
    EXPECT_EQ(Mode(file), 0600);

    // Three saves, each seen before the next, within the delay make one reload, of the last.
    const QByteArray gif = SampleBytes("gif");
    // The three pictures differ, so the data shows which save was loaded. The last is a GIF saved
    // under a .png name, so the reload has to go by content.
    const QList<QByteArray> saves = {Encoded(Drawing(10, 10, Qt::red), "PNG"), Encoded(Drawing(20, 10, Qt::red), "PNG"),
                                     gif};
    for (int i = 0; i < saves.size(); ++i) {
        SaveByRename(file, saves[i]);
        // Waiting runs the event loop, so the form notices each save. Three saves in a row without
        // it could arrive as a single notice, and the test would no longer show that several are
        // gathered into one reload.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->ExternalChanges() >= i + 1; }, 10000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ExternalReloads() >= 1; }, 10000));
    EXPECT_EQ(form->Picture().Data(), gif);
    EXPECT_TRUE(form->Modified());
    // A later save comes after that reload: had the burst made more than one, the count would show it.
    const QByteArray bmp = SampleBytes("bmp");
    SaveByRename(file, bmp);
    // Waits for the content and not for the count, so that the count below remains a real check:
    // one reload for the burst and one for this save make 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Picture().Data() == bmp; }, 10000));
    EXPECT_EQ(form->ExternalReloads(), 2);

    EXPECT_TRUE(controller.Apply(form->Picture(), form->Modified()));
    FData.Post();
    EXPECT_EQ(Stored(), bmp);
    // The form is only closed here, not yet destroyed, so the file has to be gone on closing
    // already.
    form->close();
    EXPECT_FALSE(QFileInfo::exists(file)) << "the file goes with the form";
}

TEST_F(TImageViewTest, CancelAfterAnExternalEditLeavesTheCell)
{
    const QByteArray png = SampleBytes("png");
    Store(png);
    QString file;
    TModalScript script;
    script.Then([&](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmImageView *>(&AWindow);
        form->Button(QStringLiteral("btnOpen"))->click();
        file = form->ExternalFileName();
        SaveByRename(file, SampleBytes("bmp"));
        // Cancelling before the reload would prove nothing, as there would be no change to throw
        // away. The enabled OK button below confirms that there is one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->ExternalReloads() == 1; }, 10000));
        EXPECT_TRUE(form->Button(QStringLiteral("btnOK"))->isEnabled());
        form->Button(QStringLiteral("btnCancel"))->click();
    });
    TfrmImageView::EditImage(Img());
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_FALSE(FOpened.first().second);
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored(), png);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(TImageViewTest, AnEmptyCellOpensA96PixelJpegToEdit)
{
    Store({});
    TImageViewController controller(Img());
    TfrmImageView form(nullptr, controller);
    form.Button(QStringLiteral("btnOpen"))->click();
    EXPECT_TRUE(form.ExternalFileName().endsWith(QStringLiteral(".jpg")));
    // Bytes that cannot be decoded give a null image of size 0 x 0, so the size check covers
    // decoding as well.
    const QImage blank = QImage::fromData(FOpenedBytes, "JPEG");
    EXPECT_EQ(blank.size(), QSize(96, 96));
    EXPECT_FALSE(form.Modified()) << "handing out a blank changes nothing";
}

TEST_F(TImageViewTest, PrivateFolderRefusesLinksAndIsEmptied)
{
    // The fixture made only the runtime folder itself, so anything found below it would have been
    // created by this call.
    PrivatePictureFolder::Empty();
    EXPECT_FALSE(QFileInfo::exists(FRuntime + QStringLiteral("/Tessaly"))) << "nothing made to be emptied";

    // A link where the folder should be is refused, and not followed.
    const QString elsewhere = FFolder.FilePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, FRuntime + QStringLiteral("/Tessaly")));
    EXPECT_THROW(PrivatePictureFolder::BaseFolder(), EInOutError);
    EXPECT_THROW(PrivatePictureFolder::WriteNewFile(QStringLiteral(".png"), "x"), EInOutError);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Removes the link itself and leaves its target, so that a real folder can take its place.
    ASSERT_TRUE(QFile::remove(FRuntime + QStringLiteral("/Tessaly")));

    // A folder open to others is closed again.
    ASSERT_TRUE(QDir().mkpath(FRuntime + QStringLiteral("/Tessaly/Pictures")));
    ::chmod(QFile::encodeName(FRuntime + QStringLiteral("/Tessaly/Pictures")).constData(), 0755);
    const QString base = PrivatePictureFolder::BaseFolder();
    EXPECT_EQ(Mode(base), 0700);

    // Emptying takes this process's files and those of gone processes, not a live one's.
    const QString mine = PrivatePictureFolder::WriteNewFile(QStringLiteral(".png"), "mine");
    // Linux process ids stop at 4194304, so no process can have this one.
    const QString gone = base + QStringLiteral("/999999999");
    // Process 1 runs for as long as the system or container does, so it stands for a live owner.
    const QString live = base + QStringLiteral("/1");
    for (const QString &folder : {gone, live}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/{A}.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PrivatePictureFolder::Empty();
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(live + QStringLiteral("/{A}.png")));

    // A runtime folder that others may enter, or none, leaves the cache folder.
    const QString cached =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tessaly/Pictures");
    ::chmod(QFile::encodeName(FRuntime).constData(), 0755);
    EXPECT_EQ(PrivatePictureFolder::BaseFolder(), cached);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PrivatePictureFolder::BaseFolder(), cached);
    EXPECT_EQ(Mode(cached), 0700);
}

TEST_F(TImageViewTest, OpensWithTheDesktopOrAChosenProgramWithoutAShell)
{
    // Stand-ins for the desktop's opener and a program the user picks: each writes its arguments, one a line.
    const QString bin = FFolder.FilePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString record = FFolder.FilePath(QStringLiteral("arguments"));
    // The arguments go to a .part file that is then renamed, so the record exists only once it is
    // complete. The test waits for it to exist and reads it at once.
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + ".part'\nmv '" +
                              QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n";
    for (const QString &name : {QStringLiteral("xdg-open"), QStringLiteral("viewer")}) {
        const QString path = FFolder.WriteFile(QStringLiteral("bin/") + name, script);
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    // Takes out the fixture's recorder, so that ShellOpenFile really starts a program.
    ImageView::SetShellOpener({});
    // Blanks, a semicolon, quotes and a command substitution: a shell would split this name and
    // run touch, leaving a file named hacked.
    const QString odd = FFolder.WriteFile(QStringLiteral("a b;$(touch hacked) 'c'.png"), "x");

    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen program" : "desktop");
        // Otherwise the record of the first round would end the second wait at once.
        QFile::remove(record);
        if (choose) {
            FDialogs.AnswerFile(bin + QStringLiteral("/viewer"));
        }
        ShellOpenFile(odd, choose);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A name split into several arguments would give several lines, so equality also shows
        // that there was just one.
        EXPECT_EQ(QString::fromUtf8(file.readAll()), odd + QLatin1Char('\n')) << "one argument, as it is";
    }
    EXPECT_FALSE(QFileInfo::exists(FFolder.FilePath(QStringLiteral("hacked"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("hacked"))));

    // A chosen file that is no program is refused.
    FDialogs.AnswerFile(odd);
    // The picture file itself is given as the program to run.
    EXPECT_THROW(ShellOpenFile(odd, true), ECustomException);
    qputenv("PATH", oldPath);
}

TEST_F(TImageViewTest, SizesToThePictureAtAWholeDivisor)
{
    // The screen is 2000 x 1000, so 70 % of it is 1400 x 700. The buttons need a height of 100 and
    // add 50 to the width. For 60 x 20, the height grows five times to reach 100 and the width
    // follows to 300, plus 50. Without a picture the size is fixed and the 50 is not added.
    const struct {
        QSize Picture;
        QSize Expected;
    } cases[] = {
        {QSize(2800, 1400), QSize(1400 + 50, 700)}, // twice 70 % of the screen: half its size
        {QSize(1680, 840), QSize(1680 + 50, 840)},  // 1.2 times: 1 / 0.83 rounds to 1
        {QSize(600, 400), QSize(600 + 50, 400)},    // smaller: its own size
        {QSize(60, 20), QSize(300 + 50, 100)},      // at least the buttons' height
        {QSize(), QSize(800, 600)},                 // no picture
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Picture));
        EXPECT_EQ(TfrmImageView::ClientSizeFor(c.Picture, QSize(2000, 1000), 100, 50), c.Expected);
    }
}

TEST_F(TImageViewTest, LooksLikeAnImageEditor)
{
    Store(Encoded(Drawing(200, 100, QColor(220, 40, 40)), "PNG"));
    TImageViewController controller(Img());
    TfrmImageView form(nullptr, controller);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(700, 450);
    // Delivers the layout requests left by the resize, so the screenshot and the rectangles read
    // below belong to the same geometry.
    QCoreApplication::sendPostedEvents();
    const QImage image = Screenshots::Save(form, QStringLiteral("editing_image_editor"));

    // The picture is centred on black, fitted with its shape kept.
    QWidget *panel = form.PicturePanel();
    const QRect drawn = form.Image()->PictureRect();
    ASSERT_FALSE(drawn.isEmpty());
    // The drawn size is in whole pixels, so the 2 : 1 shape can be off by a fraction.
    EXPECT_NEAR(double(drawn.width()) / drawn.height(), 2.0, 0.05);
    // Widget positions are logical, while the screenshot has device pixels. At a ratio of 2, the
    // point (10, 5) is found at (20, 10).
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](QWidget *AWidget, QPoint APoint) {
        const QPoint p = AWidget->mapTo(&form, APoint) * ratio;
        return image.pixelColor(p);
    };
    EXPECT_EQ(at(form.Image(), drawn.center()), QColor(220, 40, 40));
    // A fitted picture fills the panel in one direction, so black shows only along the other. If
    // it is narrower than the panel, the left edge is probed at half height, otherwise the top
    // edge at half width.
    const QPoint corner =
        drawn.width() < panel->width() ? QPoint(1, panel->height() / 2) : QPoint(panel->width() / 2, 1);
    EXPECT_EQ(at(panel, corner), QColor(Qt::black));
    QWidget *ok = form.Button(QStringLiteral("btnOK"));
    EXPECT_GE(ok->mapTo(&form, QPoint(0, 0)).x(), panel->mapTo(&form, QPoint(panel->width(), 0)).x());
    EXPECT_EQ(form.StatusBar()->PanelText(1), QStringLiteral("img"));
    EXPECT_EQ(form.StatusBar()->PanelText(2), QStringLiteral("200x100"));
    // The zoom is the smaller of the two ratios, rounded down. A panel of 600 x 350 would give
    // min(300, 350) = 300 %, so a small picture is enlarged to fit.
    EXPECT_EQ(form.StatusBar()->PanelText(4),
              QStringLiteral("%1%").arg(std::min(panel->width() * 100 / 200, panel->height() * 100 / 100)));
}
