// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridCells.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include "ImageSamples.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using GridCells::TCellEditor;
using GridCells::TCellFacts;

// Makes a text of ALength letters with breaks at one-based positions, 0 meaning none. The line
// break overwrites as many letters as it has characters, so the length stays the same if it fits:
// Text(2000, 10, 500) has a blank at index 9, CR at 499 and LF at 500.
QString Text(int ALength, int ABlankAt = 0, int ALineBreakAt = 0, const char *ABreak = "\r\n")
{
    QString text(ALength, u'x');
    if (ABlankAt > 0) {
        text[ABlankAt - 1] = u' ';
    }
    if (ALineBreakAt > 0) {
        text.replace(ALineBreakAt - 1, int(qstrlen(ABreak)), QString::fromLatin1(ABreak));
    }
    return text;
}

// With Cut set, the expected result is the first Limit characters and the mark "(...)"; otherwise
// it is the text unchanged.
struct TCutCase {
    const char *Name;
    QString Text;
    int Limit;
    bool Cut;
};

// A character that does not occur takes no part in finding the first break.
TEST(GridCells, DisplayCut)
{
    // A text is cut when it is longer than the limit and has no blank, CR or LF within it. The
    // break at position 1024 still counts for a limit of 1024, the one at 1025 does not. A text of
    // exactly 1024 characters stays whole, and a limit of 0 turns cutting off.
    const std::vector<TCutCase> cases = {
        {"no break at all", Text(2000), 1024, true},
        {"blank at 10, CR LF before the limit", Text(2000, 10, 500), 1024, false},
        {"blank at 10, no line break", Text(2000, 10), 1024, false},
        {"unix lines, LF at 5", Text(2000, 0, 5, "\n"), 1024, false},
        {"first blank after the limit", Text(2000, 1500), 1024, true},
        {"first break exactly at the limit", Text(2000, 1024), 1024, false},
        {"first break one past the limit", Text(2000, 1025), 1024, true},
        {"CR alone early", Text(2000, 0, 3, "\r"), 1024, false},
        {"short text", Text(1024), 1024, false},
        {"no limit", Text(5000), 0, false},
    };
    for (const TCutCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString shown = GridCells::DisplayCut(c.Text, c.Limit);
        if (c.Cut) {
            // For 2000 letters and a limit of 1024 this is 1024 letters plus the five characters
            // of the mark, 1029 in all.
            EXPECT_EQ(shown, c.Text.left(c.Limit) + QStringLiteral("(...)"));
        } else {
            EXPECT_EQ(shown, c.Text);
        }
    }
}

struct TEditorCase {
    const char *Name;
    TCellFacts Facts;
    TCellEditor Editor;
};

// Leaves everything but the type at its default, so a case differs from the plain cell just in
// what it sets itself.
TCellFacts Facts(TFieldType AType)
{
    TCellFacts facts;
    facts.Type = AType;
    return facts;
}

// ASet receives the facts by reference and changes them in place before they are returned.
template <class F> TCellFacts With(TFieldType AType, F ASet)
{
    TCellFacts facts = Facts(AType);
    ASet(facts);
    return facts;
}

TEST(GridCells, EditorIsChosenPerCell)
{
    // The same fact can lead to different editors by field type: a suspicious boolean becomes
    // read-only text while a suspicious date stays editable as text, and Link matters for a string
    // but not for a float. For blobs, null, a text from the owner and a known picture format each
    // replace the plain blob label.
    const std::vector<TEditorCase> cases = {
        {"text", Facts(TFieldType::ftWideString), TCellEditor::ceText},
        {"memo", Facts(TFieldType::ftWideMemo), TCellEditor::ceText},
        {"blob in a text column", With(TFieldType::ftWideString, [](auto &f) { f.Binary = true; }),
         TCellEditor::ceBlobLabel},
        {"link", With(TFieldType::ftString, [](auto &f) { f.Link = true; }), TCellEditor::ceLink},
        {"float", Facts(TFieldType::ftFloat), TCellEditor::ceNumeric},
        {"large integer with button", With(TFieldType::ftLargeint, [](auto &f) { f.EditButton = true; }),
         TCellEditor::ceNumericButton},
        {"a number never becomes a link", With(TFieldType::ftFloat, [](auto &f) { f.Link = true; }),
         TCellEditor::ceNumeric},
        {"currency", Facts(TFieldType::ftCurrency), TCellEditor::ceCurrency},
        {"nullable boolean", Facts(TFieldType::ftBoolean), TCellEditor::ceNullableCheckBox},
        {"required boolean", With(TFieldType::ftBoolean, [](auto &f) { f.Required = true; }), TCellEditor::ceCheckBox},
        {"boolean holding text", With(TFieldType::ftBoolean, [](auto &f) { f.Suspicious = true; }),
         TCellEditor::ceReadOnlyText},
        {"date", Facts(TFieldType::ftDate), TCellEditor::ceDate},
        {"date and time", Facts(TFieldType::ftDateTime), TCellEditor::ceDateTime},
        {"date holding text", With(TFieldType::ftDate, [](auto &f) { f.Suspicious = true; }), TCellEditor::ceText},
        {"null blob", With(TFieldType::ftBlob, [](auto &f) { f.Null = true; }), TCellEditor::ceNullLabel},
        {"blob the owner names", With(TFieldType::ftBlob, [](auto &f) { f.OwnerText = true; }),
         TCellEditor::ceReadOnlyText},
        {"picture", With(TFieldType::ftGraphic, [](auto &f) { f.Picture = TImageFormat::ifPNG; }),
         TCellEditor::cePicture},
        {"other blob", Facts(TFieldType::ftBlob), TCellEditor::ceBlobLabel},
        {"integer keeps the plain editor", Facts(TFieldType::ftInteger), TCellEditor::ceDefault},
    };
    for (const TEditorCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(GridCells::ChooseEditor(c.Facts), c.Editor);
    }
}

TEST(GridCells, PicturesAreRecognisedOnlyUpToTheSizeLimit)
{
    // A small valid picture padded with zero bytes to exactly the limit: the bytes after the image
    // do not disturb recognition, and a size equal to the limit is still accepted.
    QByteArray png = ImageSamples::Saved(ImageSamples::Filled(4, 4, Qt::red), "PNG");
    const int limit = SQLiteDatabase::DefaultMaxBlobSize;
    png.append(QByteArray(limit - png.size(), '\0'));
    // Starts at -1 so that the 0 expected below must have been set by the call.
    qint64 offset = -1;
    EXPECT_EQ(GridCells::PictureFormat(png, limit, offset), TImageFormat::ifPNG);
    EXPECT_EQ(offset, 0);
    // One byte more makes the size limit + 1, and the same picture is no longer recognised.
    png.append('\0');
    EXPECT_EQ(GridCells::PictureFormat(png, limit, offset), TImageFormat::ifUnknown);
    // Well within the limit, so here it is the content that makes the format unknown.
    EXPECT_EQ(GridCells::PictureFormat(QByteArray(64, '\x7f'), limit, offset), TImageFormat::ifUnknown);
    EXPECT_EQ(GridCells::PictureFormat(ImageSamples::Gif(), limit, offset), TImageFormat::ifGIF);
}

} // namespace
