// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.ClipTools.h"

#include "system/ClassRegistry.h"

#include "support/QtPrinters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

// A copied schema object in small: published properties and a child list.
class TClipTestObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)

public:
    // Q_INVOKABLE makes the constructor callable through QMetaObject::newInstance, so an object
    // can be created from its meta-object alone.
    Q_INVOKABLE explicit TClipTestObject(QObject *AOwner = nullptr) : QObject(AOwner) {}
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    int Count() const { return FCount; }
    void SetCount(int AValue) { FCount = AValue; }
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &AValue) { FItems = AValue; }

private:
    QString FName;
    int FCount = 0;
    QStringList FItems;
};

namespace {

class ClipToolsTest : public ::testing::Test {
protected:
    // Runs before each test, which is harmless for the formats: registering them again gives the
    // same ids.
    void SetUp() override
    {
        ClipTools::RegisterClipboardFormats();
        ClassRegistry::RegisterClass<TClipTestObject>();
    }
    // Takes back the class only; the format ids stay registered for the next test.
    void TearDown() override { ClassRegistry::UnregisterClass(&TClipTestObject::staticMetaObject); }
};

} // namespace

TEST_F(ClipToolsTest, FormatsAreRegisteredByNameInOrder)
{
    using namespace ClipTools;
    EXPECT_EQ(ClipboardFormatName(CF_CSV()), QStringLiteral("CSV"));
    // The binary formats take the ids right after CSV, so the order of registration matters.
    EXPECT_EQ(CF_CSVBINARY(), CF_CSV() + 1);
    EXPECT_EQ(CF_CSVBINARYQUOTED(), CF_CSV() + 2);
    EXPECT_EQ(ClipboardFormatName(CF_JSONDATASET()), QStringLiteral("JSON DATASET"));
    EXPECT_LT(CF_JSONDATASET(), 65536u);
    // Registering again gives the same ids.
    const TClipFormat csv = CF_CSV();
    RegisterClipboardFormats();
    EXPECT_EQ(CF_CSV(), csv);
    EXPECT_EQ(RegisterClipboardFormat(QStringLiteral("CSV")), csv);
    // An id without a registered name gives an empty string, not an error.
    EXPECT_EQ(ClipboardFormatName(12), QString());
}

TEST_F(ClipToolsTest, BytesComeBackExactly)
{
    using namespace ClipTools;
    // The literal is split so that \xFE does not take in the "a" as another hex digit. The length
    // of 6 is given because the data holds zero bytes, and without it the array would end at the
    // first: FF FE 61 00 2C 00.
    const QByteArray bytes("\xFF\xFE"
                           "a\0,\0",
                           6);
    SetClipboardBytes(CF_CSV(), bytes);
    QByteArray read("stale");
    EXPECT_TRUE(GetClipboardBytes(CF_CSV(), read));
    EXPECT_EQ(read, bytes);
    // A format that is not on offer returns false and also empties the array, which held the CSV
    // bytes until now.
    EXPECT_FALSE(GetClipboardBytes(CF_JSONDATASET(), read));
    EXPECT_TRUE(read.isEmpty());
    // An empty block is an empty array, and the format is still offered.
    SetClipboardBytes(CF_JSONDATASET(), QByteArray());
    EXPECT_TRUE(GetClipboardBytes(CF_JSONDATASET(), read));
    EXPECT_TRUE(read.isEmpty());
    // One update offers several formats at once.
    {
        // The block ends the update before anything is read, as both formats are put on the
        // clipboard together when it goes out of scope.
        TClipboardUpdate update;
        SetClipboardBytes(CF_CSV(), QByteArray("a,b"));
        SetClipboardBytes(CF_CSVBINARY(), QByteArray("x'00'"));
    }
    EXPECT_TRUE(GetClipboardBytes(CF_CSV(), read));
    EXPECT_EQ(read, QByteArray("a,b"));
    EXPECT_TRUE(GetClipboardBytes(CF_CSVBINARY(), read));
    EXPECT_EQ(read, QByteArray("x'00'"));
    // Id 7 has no MIME type, as the table in the next test shows, so storing under it is refused
    // with an error.
    EXPECT_THROW(SetClipboardBytes(7, bytes), ERangeError);
}

TEST_F(ClipToolsTest, FormatsTravelAsMimeTypes)
{
    using namespace ClipTools;
    struct TCase {
        TClipFormat Format;
        const char *Mime;
    };
    // Both text ids share one type. A format with no type of its own gets one made from its name:
    // "KORRIN_LIST_TFoo Bar" is put in lower case, its blank becomes a hyphen, and the result
    // follows "application/x-tessaly-". Id 7 gives an empty type.
    const TCase cases[] = {
        {CF_TEXT, "text/plain;charset=utf-8"},
        {CF_UNICODETEXT, "text/plain;charset=utf-8"},
        {CF_CSV(), "text/csv"},
        {CF_CSVBINARY(), "application/x-tessaly-csv-binary"},
        {CF_CSVBINARYQUOTED(), "application/x-tessaly-csv-binary-quoted"},
        {CF_JSONDATASET(), "application/x-tessaly-json-dataset"},
        {RegisterClipboardFormat(QStringLiteral("KORRIN_LIST_TFoo Bar")), "application/x-tessaly-korrin_list_tfoo-bar"},
        {7, ""},
    };
    for (const TCase &item : cases) {
        EXPECT_EQ(ClipboardMimeType(item.Format), QLatin1String(item.Mime)) << item.Format;
    }
    // The rows' text is one UTF-8 form for both ids; another program's plain text reads as it.
    {
        TClipboardUpdate update;
        SetClipboardBytes(CF_UNICODETEXT, QByteArray("caf\xC3\xA9"));
        SetClipboardBytes(CF_CSV(), QByteArray("a"));
    }
    // The whole list is compared, so the text must be offered once, under the type with the
    // charset, and ahead of the CSV.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(),
              QStringList({"text/plain;charset=utf-8", "text/csv"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("caf\u00E9"));
    QGuiApplication::clipboard()->setText(QStringLiteral("na\u00EFve"));
    QByteArray read;
    EXPECT_TRUE(HasClipboardFormat(CF_TEXT));
    EXPECT_TRUE(GetClipboardBytes(CF_TEXT, read));
    EXPECT_EQ(read, QByteArray("na\xC3\xAFve"));
    EXPECT_FALSE(HasClipboardFormat(CF_CSV()));
}

// A copy whose export fails leaves the clipboard as it was.
TEST_F(ClipToolsTest, AnUpdateLeftByAnErrorChangesNothing)
{
    using namespace ClipTools;
    SetClipboardBytes(CF_CSV(), QByteArray("kept"));
    // The throw leaves through the destructor of update, which has to tell this from a normal end
    // of the block and drop the JSON block it was given.
    try {
        TClipboardUpdate update;
        SetClipboardBytes(CF_JSONDATASET(), QByteArray("{}"));
        throw ECustomException(QStringLiteral("export failed"));
    } catch (const ECustomException &) {
    }
    QByteArray read;
    EXPECT_TRUE(GetClipboardBytes(CF_CSV(), read));
    EXPECT_EQ(read, QByteArray("kept"));
    EXPECT_FALSE(HasClipboardFormat(CF_JSONDATASET()));
}

TEST_F(ClipToolsTest, ComponentsRoundTripAndPlainTextIsNotOne)
{
    using namespace ClipTools;
    TClipTestObject original;
    // The name holds a character outside ASCII, so the trip through the clipboard also tests the
    // encoding.
    original.SetName(QStringLiteral("t\u00E9ble"));
    original.SetCount(3);
    original.SetItems({QStringLiteral("a"), QStringLiteral("b")});
    CopyComponentToClipboard(CF_JSONDATASET(), &original);
    std::unique_ptr<QObject> pasted;
    // The last argument names the class the caller expects; the later calls do without it. The new
    // object belongs to the unique_ptr.
    ASSERT_TRUE(PasteComponentFromClipboard(CF_JSONDATASET(), pasted, &TClipTestObject::staticMetaObject));
    auto *copy = qobject_cast<TClipTestObject *>(pasted.get());
    // ASSERT, because the copy is dereferenced in the lines below.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), original.Name());
    EXPECT_EQ(copy->Count(), 3);
    EXPECT_EQ(copy->Items(), original.Items());
    QGuiApplication::clipboard()->setText(QStringLiteral("plain"));
    std::unique_ptr<QObject> untouched;
    // Without the format on the clipboard the answer is false and the pointer stays null.
    EXPECT_FALSE(PasteComponentFromClipboard(CF_JSONDATASET(), untouched));
    EXPECT_EQ(untouched, nullptr);
    // Here the format is present but its content cannot be read, and that raises an error instead
    // of returning false.
    SetClipboardBytes(CF_JSONDATASET(), QByteArray("{broken"));
    EXPECT_THROW(PasteComponentFromClipboard(CF_JSONDATASET(), untouched), ECustomException);
}

#include "Korrin.ClipTools.test.moc"
