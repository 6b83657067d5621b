// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Encoding.h"

#include "system/Utf8Bytes.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

// Converts text between QString and the bytes of numbered code pages through iconv, with UTF-16LE
// as the common side. TEncoding names a code page and converts whole texts; TTextDecoder takes
// bytes piece by piece and carries an unfinished character over to the next piece, and GetString
// is one final Decode call. The code page table supplies iconv names and unit sizes and also
// resolves charset names. A locked slot holds the replaceable detector behind DetectFileEncoding
// and DetectBytesEncoding, which answers UTF-8 until another is installed.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QString's storage is read as UTF-16LE");

namespace {

// Name goes to iconv_open and is also compared with upper-cased charset names, so entries must be
// in upper case. UnitSize is the number of bytes the decoder skips for one invalid unit.
struct TCodePageName {
    int CodePage;
    const char *Name;
    int UnitSize;
};

// Code pages with their iconv names; charset names of detectors map through the same table.
constexpr TCodePageName CodePages[] = {
    {65001, "UTF-8", 1},       {1200, "UTF-16LE", 2},     {1201, "UTF-16BE", 2},      {12000, "UTF-32LE", 4},
    {12001, "UTF-32BE", 4},    {1250, "WINDOWS-1250", 1}, {1251, "WINDOWS-1251", 1},  {1252, "WINDOWS-1252", 1},
    {1253, "WINDOWS-1253", 1}, {1254, "WINDOWS-1254", 1}, {1255, "WINDOWS-1255", 1},  {1256, "WINDOWS-1256", 1},
    {1257, "WINDOWS-1257", 1}, {1258, "WINDOWS-1258", 1}, {28591, "ISO-8859-1", 1},   {28592, "ISO-8859-2", 1},
    {28593, "ISO-8859-3", 1},  {28594, "ISO-8859-4", 1},  {28595, "ISO-8859-5", 1},   {28596, "ISO-8859-6", 1},
    {28597, "ISO-8859-7", 1},  {28598, "ISO-8859-8", 1},  {28599, "ISO-8859-9", 1},   {28603, "ISO-8859-13", 1},
    {28605, "ISO-8859-15", 1}, {20866, "KOI8-R", 1},      {21866, "KOI8-U", 1},       {932, "CP932", 1},
    {936, "GBK", 1},           {949, "CP949", 1},         {950, "BIG5", 1},           {51932, "EUC-JP", 1},
    {51949, "EUC-KR", 1},      {54936, "GB18030", 1},     {874, "CP874", 1},          {866, "CP866", 1},
    {855, "CP855", 1},         {852, "CP852", 1},         {850, "CP850", 1},          {437, "CP437", 1},
    {862, "CP862", 1},         {10000, "MACINTOSH", 1},   {10007, "MAC-CYRILLIC", 1}, {50220, "ISO-2022-JP", 1},
    {50225, "ISO-2022-KR", 1}, {50227, "ISO-2022-CN", 1}, {20127, "ASCII", 1},
};

// Detector names that differ from the iconv names above.
struct TCharsetAlias {
    const char *Name;
    int CodePage;
};
// Searched before CodePages, so "ASCII" yields 0 here and not the 20127 of the main table. Names
// must be in upper case, as CodePageOfCharset folds its input.
constexpr TCharsetAlias CharsetAliases[] = {
    {"ASCII", 0},
    {"SHIFT_JIS", 932},
    {"IBM866", 866},
    {"IBM855", 855},
    {"IBM852", 852},
    {"IBM862", 862},
    {"TIS-620", 874},
    {"UTF-16", 1200},
    {"UTF-32", 12000},
    {"MAC-CENTRALEUROPE", 10029},
    {"X-MAC-CYRILLIC", 10007},
};

const TCodePageName *FindCodePage(int ACodePage)
{
    for (const TCodePageName &entry : CodePages) {
        if (entry.CodePage == ACodePage) {
            return &entry;
        }
    }
    return nullptr;
}

// UTF-16LE is what QString holds; the conversions go through it.
constexpr const char *WideName = "UTF-16LE";

// Owns one iconv handle for a scope. Copying is disabled because two owners would close the same
// handle twice.
class TIconv {
public:
    // Takes the target first and the source second, the order of iconv_open.
    TIconv(const char *ATo, const char *AFrom) : FHandle(iconv_open(ATo, AFrom)) {}
    ~TIconv()
    {
        if (Valid()) {
            iconv_close(FHandle);
        }
    }
    TIconv(const TIconv &) = delete;
    TIconv &operator=(const TIconv &) = delete;
    // iconv_open reports failure as (iconv_t)-1 and not as null.
    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return FHandle; }

private:
    iconv_t FHandle;
};

const QString ReplacementChar = QString(QChar(0xFFFD));

std::mutex DetectorLock;
std::unique_ptr<TEncodingDetector> &DetectorSlot()
{
    // Built on first use, so the slot holds a default detector even before start-up installs one.
    static std::unique_ptr<TEncodingDetector> detector = std::make_unique<TEncodingDetector>();
    return detector;
}

} // namespace

// ---------------------------------------------------------------------------
// TEncoding

TEncoding::TEncoding(int ACodePage, QByteArray AName, int AUnitSize)
    : FCodePage(ACodePage), FName(std::move(AName)), FUnitSize(AUnitSize)
{
}

std::unique_ptr<TEncoding> TEncoding::Create(int ACodePage)
{
    const TCodePageName *entry = FindCodePage(ACodePage);
    if (!entry) {
        return nullptr;
    }
    // Opened only to learn whether the installed iconv knows the name; a code page in the table
    // can still be refused here.
    TIconv probe(WideName, entry->Name);
    if (!probe.Valid()) {
        return nullptr;
    }
    return std::unique_ptr<TEncoding>(new TEncoding(ACodePage, entry->Name, entry->UnitSize));
}

int TEncoding::CodePageOfCharset(const QByteArray &AName)
{
    // Case and surrounding blanks do not matter: " shift_jis " gives 932. An empty name, as from a
    // detector without an answer, gives -1.
    const QByteArray name = AName.trimmed().toUpper();
    if (name.isEmpty()) {
        return -1;
    }
    for (const TCharsetAlias &alias : CharsetAliases) {
        if (name == alias.Name) {
            return alias.CodePage;
        }
    }
    for (const TCodePageName &entry : CodePages) {
        if (name == entry.Name) {
            return entry.CodePage;
        }
    }
    return -1;
}

QByteArray TEncoding::GetPreamble() const
{
    switch (FCodePage) {
    case CP_UTF8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case CP_UTF16LE:
        return QByteArray("\xFF\xFE", 2);
    case CP_UTF16BE:
        return QByteArray("\xFE\xFF", 2);
    case CP_UTF32LE:
        // The explicit length is needed because the mark holds zero bytes, at which a plain C
        // string would end.
        return QByteArray("\xFF\xFE\x00\x00", 4);
    case CP_UTF32BE:
        return QByteArray("\x00\x00\xFE\xFF", 4);
    default:
        return QByteArray();
    }
}

QByteArray TEncoding::GetBytes(const QString &AText) const
{
    if (AText.isEmpty()) {
        return QByteArray();
    }
    if (FCodePage == CP_UTF16LE) {
        // Copies the code units as they are, lone surrogates included, which iconv would refuse.
        return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
    }
    if (FCodePage == CP_UTF8) {
        // The common case of every export, without a converter per call; bytes a
        // value kept from the database are written as they were.
        return Utf8Bytes::Encode(AText);
    }
    TIconv converter(FName.constData(), WideName);
    // Create tested only the direction towards UTF-16LE, so the opposite one can still be
    // unavailable; the result is then empty.
    if (!converter.Valid()) {
        return QByteArray();
    }
    // The replacement has to be as wide as the target's code unit, or the bytes after it would be
    // misaligned.
    const QByteArray question = FCodePage == CP_UTF16BE   ? QByteArray("\0?", 2)
                                : FCodePage == CP_UTF32LE ? QByteArray("?\0\0\0", 4)
                                : FCodePage == CP_UTF32BE ? QByteArray("\0\0\0?", 4)
                                                          : QByteArray("?");
    QByteArray out;
    // A first estimate only; E2BIG below doubles it when it proves too small.
    out.resize(AText.size() * 4 + 16);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(AText.utf16()));
    size_t inLeft = size_t(AText.size()) * 2;
    size_t used = 0;
    while (inLeft > 0) {
        char *outPtr = out.data() + used;
        size_t outLeft = size_t(out.size()) - used;
        const size_t rc = iconv(converter.Handle(), &in, &inLeft, &outPtr, &outLeft);
        // iconv moves the pointers past what it converted even when it stops with an error, so
        // this progress is kept before the cause is examined.
        used = size_t(outPtr - out.data());
        if (rc != size_t(-1)) {
            break;
        }
        if (errno == E2BIG) {
            // Input and converter state stand where they stopped; the next round continues with
            // more room.
            out.resize(out.size() * 2);
        } else {
            // A character the code page lacks, or a lone surrogate: one "?" for the
            // whole character (a surrogate pair counts as one).
            const char16_t unit = *reinterpret_cast<const char16_t *>(in);
            // One UTF-16 unit is two bytes. An emoji stored as a surrogate pair skips four and
            // leaves a single "?", a lone surrogate skips two.
            size_t skip = 2;
            if (QChar::isHighSurrogate(unit) && inLeft >= 4 &&
                QChar::isLowSurrogate(*reinterpret_cast<const char16_t *>(in + 2))) {
                skip = 4;
            }
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
            if (size_t(out.size()) - used < size_t(question.size())) {
                out.resize(out.size() * 2);
            }
            std::memcpy(out.data() + used, question.constData(), size_t(question.size()));
            used += size_t(question.size());
            iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Shift sequences of stateful code pages end here.
    for (;;) {
        char *outPtr = out.data() + used;
        size_t outLeft = size_t(out.size()) - used;
        // A null input asks iconv for the bytes that return to the initial state, for example
        // ISO-2022-JP's switch back to ASCII. Only a full buffer is worth another try.
        if (iconv(converter.Handle(), nullptr, nullptr, &outPtr, &outLeft) != size_t(-1) || errno != E2BIG) {
            used = size_t(outPtr - out.data());
            break;
        }
        out.resize(out.size() * 2);
    }
    out.resize(qsizetype(used));
    return out;
}

QString TEncoding::GetString(const QByteArray &ABytes) const
{
    QString result;
    TTextDecoder decoder(*this);
    // Marked final, so an unfinished character at the end becomes U+FFFD and is not held back.
    decoder.Decode(ABytes.constData(), ABytes.size(), result, true);
    return result;
}

// ---------------------------------------------------------------------------
// TTextDecoder

TTextDecoder::TTextDecoder(const TEncoding &AEncoding)
    : FUnitSize(AEncoding.UnitSize()), FAsciiRuns(AEncoding.CodePage() == TEncoding::CP_UTF8),
      FRawUnits(AEncoding.CodePage() == TEncoding::CP_UTF16LE)
{
    // Opened for UTF-16LE too, although DecodeBytes copies those units without it, so Reset and
    // the destructor need no special case.
    iconv_t handle = iconv_open(WideName, AEncoding.Name().constData());
    // Throwing here means the destructor never runs with an invalid handle.
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        throw EConvertError(
            QStringLiteral("No mapping for the encoding %1").arg(QString::fromLatin1(AEncoding.Name())));
    }
    FConverter = handle;
}

TTextDecoder::~TTextDecoder()
{
    iconv_close(static_cast<iconv_t>(FConverter));
}

void TTextDecoder::Reset()
{
    // Needed before unrelated text: a leftover byte or shift state would otherwise spoil its first
    // characters.
    FPending.clear();
    iconv(static_cast<iconv_t>(FConverter), nullptr, nullptr, nullptr, nullptr);
}

// Appends to AOut. Pieces must arrive in order, with AFinal set on the last; a final call with no
// bytes turns a pending remainder into U+FFFD.
void TTextDecoder::Decode(const char *AData, qsizetype ASize, QString &AOut, bool AFinal)
{
    // A character left over from the last piece is completed first, from a small joined buffer.
    QByteArray joined;
    if (!FPending.isEmpty()) {
        // A few new bytes are enough to complete the character. With C3 pending and A9 41
        // arriving, C3 A9 41 is decoded and gives "é" and "A".
        const qsizetype take = std::min<qsizetype>(ASize, 8);
        joined = FPending + QByteArray(AData, take);
        // Cleared before the recursive call, which would otherwise enter this branch again.
        FPending.clear();
        Decode(joined.constData(), joined.size(), AOut, AFinal && take == ASize);
        // What the joined decode left over is a tail of the new piece (or the old
        // bytes with all of the new ones, when the character is still unfinished).
        const qsizetype consumedOfNew = take - FPending.size();
        // The leftover reaches back to the start of the new bytes or beyond, so nothing remains to
        // decode and FPending must stay as it is.
        if (consumedOfNew <= 0) {
            return;
        }
        // These bytes are still part of AData and are decoded again below; keeping them here would
        // double them.
        FPending.clear();
        AData += consumedOfNew;
        ASize -= consumedOfNew;
        if (ASize == 0) {
            return;
        }
    }
    if (!FAsciiRuns) {
        DecodeBytes(AData, ASize, AOut, AFinal);
        return;
    }
    // No UTF-8 character holds an ASCII byte: each run of other bytes decodes on
    // its own, exactly as within the whole piece, and only the last may be unfinished.
    // Grown geometrically: an exact reserve per piece copies the whole text each time.
    const qsizetype needed = AOut.size() + ASize + 2;
    if (AOut.capacity() < needed) {
        AOut.reserve(std::max(needed, AOut.capacity() * 2));
    }
    const char *run = AData;
    const char *const end = AData + ASize;
    while (run < end) {
        const char *other = run;
        while (other < end && static_cast<unsigned char>(*other) < 0x80) {
            ++other;
        }
        // Below 0x80 Latin-1 and UTF-8 agree, so the run skips iconv.
        AOut.append(QLatin1String(run, other - run));
        if (other == end) {
            break;
        }
        run = other;
        while (run < end && static_cast<unsigned char>(*run) >= 0x80) {
            ++run;
        }
        // An ASCII byte behind the run proves that it is complete. In 61 C3 62 the C3 becomes
        // U+FFFD at once, while a C3 ending a non-final piece waits in FPending.
        DecodeBytes(other, run - other, AOut, AFinal || run < end);
    }
}

void TTextDecoder::DecodeBytes(const char *AData, qsizetype ASize, QString &AOut, bool AFinal)
{
    if (FRawUnits) {
        // The units as GetBytes wrote them, a lone surrogate too: a byte a text of
        // no valid UTF-8 kept comes back as it went.
        const qsizetype units = ASize / 2;
        const qsizetype at = AOut.size();
        if (units > 0) {
            AOut.resize(at + units);
            std::memcpy(AOut.data() + at, AData, size_t(units) * 2);
        }
        // Half a unit is left: it waits for the next piece or, at the very end, becomes one
        // U+FFFD.
        if (ASize % 2 != 0) {
            if (AFinal) {
                AOut.append(QChar(QChar::ReplacementCharacter));
            } else {
                FPending = QByteArray(AData + ASize - 1, 1);
            }
        }
        return;
    }
    const iconv_t handle = static_cast<iconv_t>(FConverter);
    const qsizetype start = AOut.size();
    // UTF-16 output never has more units than input bytes (plus a replacement per byte).
    AOut.resize(start + ASize + 2);
    char *in = const_cast<char *>(AData);
    size_t inLeft = size_t(ASize);
    char *outBase = reinterpret_cast<char *>(AOut.data());
    // Counted in bytes from the start of AOut, so the text already there is kept and iconv writes
    // behind it.
    size_t used = size_t(start) * 2;
    while (inLeft > 0) {
        char *outPtr = outBase + used;
        size_t outLeft = size_t(AOut.size()) * 2 - used;
        const size_t rc = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        used = size_t(outPtr - outBase);
        if (rc != size_t(-1)) {
            break;
        }
        if (errno == E2BIG) {
            AOut.resize(AOut.size() * 2);
            // resize may move the storage, so the base pointer must be fetched again; used stays
            // valid because it is an offset.
            outBase = reinterpret_cast<char *>(AOut.data());
        } else if (errno == EINVAL && !AFinal) {
            // iconv leaves the input pointer at the start of the unfinished sequence, so exactly
            // its bytes are kept for the next piece.
            FPending = QByteArray(in, qsizetype(inLeft));
            inLeft = 0;
        } else {
            // An invalid sequence (or an unfinished one at the very end): one U+FFFD per code unit.
            const size_t skip = std::min(size_t(FUnitSize), inLeft);
            in += skip;
            // In UTF-8 the bytes FF FE give two U+FFFD; in UTF-16BE one bad unit of two bytes
            // gives one.
            inLeft -= skip;
            if (size_t(AOut.size()) * 2 - used < 2) {
                AOut.resize(AOut.size() * 2);
                outBase = reinterpret_cast<char *>(AOut.data());
            }
            const char16_t replacement = 0xFFFD;
            std::memcpy(outBase + used, &replacement, 2);
            used += 2;
            iconv(handle, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Cuts off the spare room reserved above.
    AOut.resize(qsizetype(used / 2));
}

// ---------------------------------------------------------------------------
// The detector

std::unique_ptr<TEncoding> TEncodingDetector::GetStreamEncoding(QIODevice &) const
{
    // The default reads nothing, so the stream keeps its position.
    return TEncoding::UTF8();
}

std::unique_ptr<TEncoding> TEncodingDetector::GetFileEncoding(const QString &) const
{
    return TEncoding::UTF8();
}

std::unique_ptr<TEncoding> TEncodingDetector::GetBytesEncoding(const char *, qsizetype) const
{
    return TEncoding::UTF8();
}

void SetEncodingDetector(std::unique_ptr<TEncodingDetector> ADetector)
{
    std::lock_guard lock(DetectorLock);
    std::unique_ptr<TEncodingDetector> &slot = DetectorSlot();
    // Compares the exact dynamic type, so only the default can be replaced; a second detector
    // throws and leaves the first in place. ADetector must not be null, since EncodingDetector
    // dereferences the slot.
    if (typeid(*slot) != typeid(TEncodingDetector)) {
        throw ECustomException(QStringLiteral("Encoding detector already assigned"));
    }
    slot = std::move(ADetector);
}

void ResetEncodingDetector()
{
    std::lock_guard lock(DetectorLock);
    // Puts the default back, after which SetEncodingDetector accepts a detector again.
    DetectorSlot() = std::make_unique<TEncodingDetector>();
}

const TEncodingDetector &EncodingDetector()
{
    // The reference ends with the next Set or Reset and the lock is not taken here, so detectors
    // must be exchanged while no detection is running.
    return *DetectorSlot();
}

std::unique_ptr<TEncoding> DetectFileEncoding(const QString &AFileName)
{
    return EncodingDetector().GetFileEncoding(AFileName);
}

std::unique_ptr<TEncoding> DetectBytesEncoding(const char *ABuffer, qsizetype ASize)
{
    return EncodingDetector().GetBytesEncoding(ABuffer, ASize);
}

int TEncoding::CodePageOfPreamble(const char *ABuffer, qsizetype ASize)
{
    const auto *b = reinterpret_cast<const unsigned char *>(ABuffer);
    // Each size test comes before the bytes are read, so short and empty buffers fall through to
    // -1.
    if (ASize >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        return CP_UTF8;
    }
    // Must precede the UTF-16LE test, as both marks begin with FF FE: FF FE 00 00 is UTF-32LE,
    // while FF FE 41 00 falls through to UTF-16LE.
    if (ASize >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        return CP_UTF32LE;
    }
    if (ASize >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        return CP_UTF32BE;
    }
    if (ASize >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        return CP_UTF16LE;
    }
    if (ASize >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        return CP_UTF16BE;
    }
    return -1;
}
