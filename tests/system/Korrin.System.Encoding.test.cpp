// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Utf8Bytes.h"
#include "system/Korrin.System.FastStringBuilder.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.System.TextBuffers.h"

#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <random>
#include <vector>

namespace {

// The text every fixture holds: ASCII, Latin-1 letters, the euro sign (0x80 in
// windows-1252) and line ends.
const QString Western = QStringLiteral("caf\u00E9 na\u00EFve \u00C5ngstr\u00F6m \u20AC 12,50\r\nse\u00F1or;\u00FC\r\n");
// Characters beyond windows-1252, for the Unicode encodings: CJK and a surrogate pair.
const QString Wide = QStringLiteral("\u65E5\u672C\u8A9E \U0001F600 \u0416");

// Bytes made by the iconv program, not by the code under test.
QByteArray IconvBytes(const QString &AText, const char *ATarget)
{
    QProcess process;
    process.start(QStringLiteral("iconv"),
                  {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QString::fromLatin1(ATarget)});
    process.write(AText.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << "iconv to " << ATarget;
    return process.readAllStandardOutput();
}

QString ReadAllThroughBuffer(const QByteArray &ABytes, const TEncoding &AEncoding, qint64 AStart = 0)
{
    QByteArray bytes = ABytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(AStart);
    TBuffer buffer(&stream, &AEncoding);
    QString text;
    QChar c;
    while (buffer.GetChar(c)) {
        text += c;
    }
    return text;
}

struct TFixtureCase {
    const char *IconvName;
    int CodePage;
    bool Unicode;
};

const TFixtureCase FixtureCases[] = {
    {"UTF-8", TEncoding::CP_UTF8, true},       {"UTF-16LE", TEncoding::CP_UTF16LE, true},
    {"UTF-16BE", TEncoding::CP_UTF16BE, true}, {"UTF-32LE", TEncoding::CP_UTF32LE, true},
    {"UTF-32BE", TEncoding::CP_UTF32BE, true}, {"WINDOWS-1252", 1252, false},
};

} // namespace

TEST(TEncoding, AgreesWithIconvBothWaysWithAndWithoutMark)
{
    for (const TFixtureCase &fixture : FixtureCases) {
        SCOPED_TRACE(fixture.IconvName);
        const QString text = fixture.Unicode ? Western + Wide : Western;
        const QByteArray bytes = IconvBytes(text, fixture.IconvName);
        std::unique_ptr<TEncoding> encoding = TEncoding::Create(fixture.CodePage);
        ASSERT_TRUE(encoding);
        EXPECT_EQ(encoding->GetBytes(text), bytes);
        EXPECT_EQ(encoding->GetString(bytes), text);
        EXPECT_EQ(ReadAllThroughBuffer(bytes, *encoding), text);
        const QByteArray marked = encoding->GetPreamble() + bytes;
        EXPECT_EQ(encoding->GetPreamble().isEmpty(), !fixture.Unicode);
        // The mark is skipped at the start of a stream, never later.
        EXPECT_EQ(ReadAllThroughBuffer(marked, *encoding), text);
        if (fixture.Unicode) {
            EXPECT_EQ(ReadAllThroughBuffer(bytes + marked, *encoding), text + QChar(0xFEFF) + text);
            // A mark decides the encoding, whatever the bytes after it look like.
            EXPECT_EQ(TEncodingDetectorChsdet::DetectCodePage(marked.constData(), marked.size()), fixture.CodePage);
        }
    }
}

TEST(TBuffer, CharactersStraddlingBlockBoundariesReadBackIdentical)
{
    // 3 MB of text whose multi-byte characters fall across the 1 MB block ends at every offset.
    QString text;
    const QString pieces[] = {QStringLiteral("a"), QStringLiteral("\u00E9"), QStringLiteral("\u20AC"),
                              QStringLiteral("\U0001F600"), QStringLiteral("\r\n")};
    for (int i = 0; text.size() < 1600000; ++i) {
        text += pieces[(i * 7 + i / 5) % 5];
    }
    for (const int codePage : {TEncoding::CP_UTF8, TEncoding::CP_UTF16LE, TEncoding::CP_UTF32BE}) {
        SCOPED_TRACE(codePage);
        std::unique_ptr<TEncoding> encoding = TEncoding::Create(codePage);
        for (int shift = 0; shift < 4; ++shift) {
            const QString shifted = QString(shift, QLatin1Char('x')) + text;
            const QByteArray bytes = encoding->GetBytes(shifted);
            ASSERT_GT(bytes.size(), 2 * TBuffer::BlockSize);
            EXPECT_TRUE(ReadAllThroughBuffer(bytes, *encoding) == shifted) << "shift " << shift;
        }
    }
}

TEST(TBuffer, InvalidSequencesBecomeReplacementCharactersAndNothingIsLost)
{
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const QByteArray bytes("ab\xFF\xC3(cd\xE2\x82", 9);
    // An unfinished character at the very end is replaced too.
    EXPECT_EQ(ReadAllThroughBuffer(bytes, *utf8), QStringLiteral("ab\uFFFD\uFFFD(cd\uFFFD\uFFFD"));
    std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    EXPECT_EQ(utf16->GetString(QByteArray("a\0b", 3)), QStringLiteral("a\uFFFD"));
    // UTF-16 is the text's own form: lone surrogates (the bytes a text of no valid UTF-8
    // keeps among them) read back as they were written. Regression: they became U+FFFD.
    const QString kept = Utf8Bytes::Decode(QByteArray("a\xFF"
                                                      "b",
                                                      3)) +
                         QChar(0xD800) + QStringLiteral("c");
    EXPECT_EQ(utf16->GetString(utf16->GetBytes(kept)), kept);
    EXPECT_EQ(ReadAllThroughBuffer(utf16->GetBytes(kept), *utf16), kept);
}

// Bytes that are not UTF-8 between ASCII: the reader's text must be what iconv
// makes of the whole input at once, one U+FFFD per byte it refuses, however the
// input is cut into pieces.
TEST(TTextDecoder, Utf8MatchesOneIconvPassWhateverThePieces)
{
    const QByteArray atoms[] = {"a",        "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF",    "\xC3",
                                "\xE2\x82", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F"};
    std::mt19937 random(3);
    QByteArray bytes;
    while (bytes.size() < 3 * TBuffer::BlockSize) {
        bytes += atoms[random() % std::size(atoms)];
    }
    QString expected;
    {
        iconv_t handle = iconv_open("UTF-16LE", "UTF-8");
        ASSERT_NE(handle, reinterpret_cast<iconv_t>(-1));
        // Fed in small windows: a sanitizer checks the whole input range on every
        // call, which over one long input with many refused bytes takes minutes.
        std::vector<char16_t> out(65);
        char *in = bytes.data();
        char *const end = in + bytes.size();
        while (in < end) {
            size_t inLeft = std::min<size_t>(size_t(end - in), 64);
            char *outPtr = reinterpret_cast<char *>(out.data());
            size_t outLeft = out.size() * 2;
            const size_t rc = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
            expected += QStringView(out.data(), (outPtr - reinterpret_cast<char *>(out.data())) / 2);
            if (rc == size_t(-1) && !(errno == EINVAL && in + inLeft < end)) {
                expected += QChar(0xFFFD);
                ++in;
            }
        }
        iconv_close(handle);
    }
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    EXPECT_TRUE(ReadAllThroughBuffer(bytes, *utf8) == expected);
    EXPECT_TRUE(utf8->GetString(bytes) == expected);
    for (const qsizetype piece : {1, 2, 3, 5, 4096}) {
        TTextDecoder decoder(*utf8);
        QString text;
        for (qsizetype at = 0; at < 200000; at += piece) {
            decoder.Decode(bytes.constData() + at, piece, text, false);
        }
        decoder.Decode(nullptr, 0, text, true);
        // The last piece may end inside a character that the end then replaces.
        EXPECT_TRUE(text.chopped(4) == expected.left(text.size() - 4)) << "pieces of " << piece;
        EXPECT_GT(text.size(), 100000);
    }
}

TEST(TBuffer, StringBufferHandsOutRunsAndStopsAtTheEnd)
{
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    QByteArray bytes = QByteArray("\xEF\xBB\xBF") + QStringLiteral("h\u00E9llo").toUtf8();
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TStringBuffer buffer(&stream, utf8.get());
    QString chunk(3, QChar());
    EXPECT_EQ(buffer.ReadBuffer(chunk), 3);
    EXPECT_EQ(chunk, QStringLiteral("h\u00E9l"));
    EXPECT_EQ(buffer.ReadBuffer(chunk), 2);
    EXPECT_EQ(chunk.left(2), QStringLiteral("lo"));
    EXPECT_EQ(buffer.ReadBuffer(chunk), 0);
}

TEST(TEncoding, CharactersTheCodePageLacksBecomeQuestionMarks)
{
    std::unique_ptr<TEncoding> ansi = TEncoding::ANSI();
    EXPECT_EQ(ansi->GetBytes(QStringLiteral("a\u65E5\U0001F600b\u20AC")), QByteArray("a??b\x80"));
    EXPECT_EQ(TEncoding::CodePageOfCharset("iso-8859-15"), 28605);
    EXPECT_EQ(TEncoding::CodePageOfCharset("ASCII"), 0);
    EXPECT_EQ(TEncoding::CodePageOfCharset("no such charset"), -1);
    EXPECT_EQ(TEncoding::Create(-1), nullptr);
}

class TEncodingDetectorChsdetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEncodingDetector();
        RegisterEncodingDetectorChsdet();
    }
    void TearDown() override { ResetEncodingDetector(); }
};

TEST_F(TEncodingDetectorChsdetTest, SecondDetectorIsRefused)
{
    try {
        SetEncodingDetector(std::make_unique<TEncodingDetectorChsdet>());
        FAIL() << "no exception";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Encoding detector already assigned"));
    }
}

TEST_F(TEncodingDetectorChsdetTest, DetectsFixturesWithoutMarks)
{
    // Long enough for the detector to be sure.
    QString western;
    QString cyrillic;
    for (int i = 0; i < 40; ++i) {
        western += Western;
        cyrillic += QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, \u043A\u0430\u043A \u0434\u0435\u043B\u0430? "
                                   "\u042D\u0442\u043E \u0442\u0435\u043A\u0441\u0442 \u043D\u0430 "
                                   "\u0440\u0443\u0441\u0441\u043A\u043E\u043C \u044F\u0437\u044B\u043A\u0435.\r\n");
    }
    struct TCase {
        QString Text;
        const char *IconvName;
    } cases[] = {{western + Wide, "UTF-8"}, {western, "WINDOWS-1252"}, {cyrillic, "WINDOWS-1251"}};
    TempFolder folder;
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.IconvName);
        const QByteArray bytes = IconvBytes(item.Text, item.IconvName);
        std::unique_ptr<TEncoding> encoding = DetectBytesEncoding(bytes.constData(), bytes.size());
        ASSERT_TRUE(encoding);
        EXPECT_EQ(encoding->GetString(bytes), item.Text) << encoding->Name().constData();
        const QString file = folder.WriteFile(QStringLiteral("fixture.txt"), bytes);
        EXPECT_EQ(FileTools::LoadTextFromFile(file), item.Text);
    }
}

// A UTF-16 answer for ANSI text is corrected: in real UTF-16 a CR follows the zero
// high byte of the character before it.
TEST(TEncodingDetectorChsdet, UTF16AnswerForAnsiTextIsCorrectedToWindows1252)
{
    QByteArray script;
    for (int i = 0; i < 20; ++i) {
        script += "select " + QByteArray::number(i) + " from caf\xE9;\r\n";
    }
    const QString text = QStringLiteral("select 1 from caf\u00E9;\r\n").repeated(20);
    const auto repeated = [](const char *APiece, int ASize, int ACount) {
        return QByteArray(APiece, ASize).repeated(ACount);
    };
    const struct {
        const char *Name;
        QByteArray Bytes;
        int Detected;
        int Expected;
    } cases[] = {
        {"ANSI script taken for UTF-16LE", script, TEncoding::CP_UTF16LE, 1252},
        {"ANSI script taken for UTF-16BE", script, TEncoding::CP_UTF16BE, 1252},
        {"real UTF-16LE", IconvBytes(text, "UTF-16LE"), TEncoding::CP_UTF16LE, TEncoding::CP_UTF16LE},
        {"real UTF-16BE", IconvBytes(text, "UTF-16BE"), TEncoding::CP_UTF16BE, TEncoding::CP_UTF16BE},
        // Ten times as many CRs after ASCII as after zero bytes are not yet more.
        {"ten to one", repeated("\0\r", 2, 1) + repeated("a\r", 2, 10), TEncoding::CP_UTF16LE, TEncoding::CP_UTF16LE},
        {"eleven to one", repeated("\0\r", 2, 1) + repeated("a\r", 2, 11), TEncoding::CP_UTF16LE, 1252},
        // A CR after a byte beyond ASCII, or at the start, counts for neither.
        {"CR after non-ASCII bytes", "\r" + repeated("\xE9\r", 2, 5), TEncoding::CP_UTF16LE, TEncoding::CP_UTF16LE},
        {"another answer stands", script, 1251, 1251},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(TEncodingDetectorChsdet::CorrectedCodePage(item.Detected, item.Bytes.constData(), item.Bytes.size()),
                  item.Expected);
    }
}

TEST_F(TEncodingDetectorChsdetTest, EdgeAnswers)
{
    const QByteArray utf32 = IconvBytes(Western, "UTF-32LE");
    // Byte buffers are never taken for UTF-32.
    EXPECT_EQ(DetectBytesEncoding((QByteArray("\xFF\xFE\0\0", 4) + utf32).constData(), utf32.size() + 4)->CodePage(),
              TEncoding::CP_UTF16LE);
    EXPECT_EQ(DetectBytesEncoding(nullptr, 0)->CodePage(), TEncoding::CP_UTF8);
    EXPECT_EQ(DetectFileEncoding(QStringLiteral("/no/such/file.sql"))->CodePage(), TEncoding::CP_UTF8);
    // Plain ASCII has no code page of its own: the ANSI one reads it.
    const QByteArray ascii("select 1;\r\n");
    EXPECT_EQ(DetectBytesEncoding(ascii.constData(), ascii.size())->GetString(ascii), QString::fromLatin1(ascii));
}

TEST(TFastStringBuilder, GrowsByDoublingAndShrinksOnClear)
{
    TFastStringBuilder builder;
    EXPECT_EQ(builder.Capacity(), 256);
    for (int i = 0; i < 300; ++i) {
        builder.AppendChar(QChar(u'a' + i % 26));
    }
    EXPECT_EQ(builder.Capacity(), 512);
    EXPECT_EQ(builder.ToString().size(), 300);
    EXPECT_EQ(builder.ToString().left(3), QStringLiteral("abc"));
    builder.Clear();
    EXPECT_EQ(builder.Capacity(), 256);
    EXPECT_EQ(builder.ToString(), QString());
}

// A save that fails part way, as on a full disk, raises and leaves the old file
// whole, with no temporary file beside it.
TEST(FileTools, AFailedSaveKeepsTheOldFile)
{
    TempFolder folder;
    const QString file = folder.WriteFile(QStringLiteral("script.sql"), "old text");
    {
        TFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Set());
        EXPECT_THROW(FileTools::SaveTextToFile(QString(100000, u'x'), file, nullptr), EInOutError);
    }
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray kept = read.readAll();
    EXPECT_TRUE(kept == "old text") << kept.size() << " bytes: " << kept.left(40).toStdString();
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{QStringLiteral("script.sql")});
}

TEST(FileTools, SavesWithMarksAndLoadsWithTheirEncoding)
{
    TempFolder folder;
    const QString file = folder.FilePath(QStringLiteral("script.sql"));
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    FileTools::SaveTextToFile(QString(), file, utf8.get());
    EXPECT_EQ(QFileInfo(file).size(), 0);
    FileTools::SaveTextToFile(QStringLiteral("abc"), file, nullptr);
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "abc"));
    read.close();
    // Saving again replaces the file whole and leaves no temporary file beside it.
    std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    FileTools::SaveTextToFile(Western, file, utf16.get());
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{QStringLiteral("script.sql")});
    EXPECT_EQ(FileTools::LoadTextFromFileAs(file, utf16.get()), Western);
    EXPECT_EQ(FileTools::GetFileSize64(file), 2 + Western.size() * 2);
    EXPECT_EQ(FileTools::GetFileSize64(folder.FilePath(QStringLiteral("*.sql"))), 2 + Western.size() * 2);
    EXPECT_EQ(FileTools::GetFileSize64(folder.FilePath(QStringLiteral("missing.sql"))), 0);
    EXPECT_EQ(FileTools::GetFileSize64(folder.FilePath(QStringLiteral("*.txt"))), 0);
    // The base detector says UTF-8: a file without a mark is read as UTF-8.
    const QString plain = folder.WriteFile(QStringLiteral("plain.txt"), QStringLiteral("a\nb\r\nc\n").toUtf8());
    QStringList lines;
    FileTools::LoadStringsFromFile(lines, plain);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_THROW(FileTools::LoadTextFromFile(folder.FilePath(QStringLiteral("missing.sql"))), EInOutError);
    // A save that cannot create its file raises and changes nothing.
    EXPECT_THROW(
        FileTools::SaveTextToFile(QStringLiteral("x"), folder.FilePath(QStringLiteral("no/dir/f.sql")), nullptr),
        EInOutError);
}
