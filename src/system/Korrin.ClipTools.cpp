// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.ClipTools.h"

#include "system/Korrin.System.JSON.Serialization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <exception>

namespace ClipTools {

namespace {

// Maps numeric format ids to MIME types and moves raw bytes between the program and Qt's
// clipboard. An id is a position in one shared name list, and reading and writing both turn it
// into a MIME type first, so a format has to be registered before use. Writes replace the
// clipboard at once unless a TClipboardUpdate is open; then they collect in PendingData until the
// outermost update ends. Objects take the same route as UTF-8 JSON text.
constexpr TClipFormat FirstFormat = 0xC000;
// Exclusive bound: 65536 - 0xC000 leaves 16384 ids that pass Checked.
constexpr TClipFormat FormatLimit = 65536;

// Append-only, because the index is part of the id: removing or reordering a name would change the
// meaning of ids already handed out.
QStringList &FormatNames()
{
    static QStringList names;
    return names;
}

// All zero until RegisterClipboardFormats has run; MimeName rejects 0 with an ERangeError.
struct TProgramFormats {
    TClipFormat Csv = 0;
    TClipFormat CsvBinary = 0;
    TClipFormat CsvBinaryQuoted = 0;
    TClipFormat JsonDataset = 0;
};

TProgramFormats &ProgramFormats()
{
    static TProgramFormats formats;
    return formats;
}

// The formats of an open TClipboardUpdate; nullptr while none is open.
std::unique_ptr<QMimeData> PendingData;
// Open updates, nested ones included; only the step from 0 to 1 creates PendingData and only the
// step back to 0 publishes it.
int UpdateDepth = 0;

QClipboard *Clipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        throw ECustomException(QStringLiteral("Cannot open clipboard"));
    }
    return clipboard;
}

// Catches the 0 that RegisterClipboardFormat returns for an empty name, and ids past the range.
TClipFormat Checked(TClipFormat AFormat)
{
    if (AFormat == 0 || AFormat >= FormatLimit) {
        ERangeError error;
        error.SetIsFatal(true);
        throw error;
    }
    return AFormat;
}

const QString TextMime = QStringLiteral("text/plain;charset=utf-8");
const QString PlainTextMime = QStringLiteral("text/plain");

bool IsTextFormat(TClipFormat AFormat)
{
    return AFormat == CF_TEXT || AFormat == CF_UNICODETEXT;
}

QString MimeName(TClipFormat AFormat)
{
    const QString name = ClipboardMimeType(AFormat);
    if (name.isEmpty()) {
        throw ERangeError(QStringLiteral("Unknown clipboard format %1").arg(AFormat));
    }
    return name;
}

// The clipboard's own text; another program's plain text when it offers only that.
bool ReadText(const QMimeData &AData, QByteArray &ABytes)
{
    // The program's own type is tried first and returned byte for byte; the fallback is decoded by
    // Qt and encoded again as UTF-8.
    if (AData.hasFormat(TextMime)) {
        ABytes = AData.data(TextMime);
        return true;
    }
    if (AData.hasFormat(PlainTextMime)) {
        ABytes = AData.text().toUtf8();
        return true;
    }
    return false;
}

} // namespace

// A known name gives its old id again, compared case-sensitively. The first name gets 0xC000, the
// second 0xC001.
TClipFormat RegisterClipboardFormat(const QString &AName)
{
    if (AName.isEmpty()) {
        return 0;
    }
    QStringList &names = FormatNames();
    qsizetype index = names.indexOf(AName);
    if (index < 0) {
        names.append(AName);
        index = names.size() - 1;
    }
    return FirstFormat + TClipFormat(index);
}

QString ClipboardFormatName(TClipFormat AFormat)
{
    const QStringList &names = FormatNames();
    // With four names registered, 0xC003 is the last known id and 0xC004 gives an empty name.
    if (AFormat < FirstFormat || AFormat - FirstFormat >= TClipFormat(names.size())) {
        return QString();
    }
    return names.at(qsizetype(AFormat - FirstFormat));
}

QString ClipboardMimeType(TClipFormat AFormat)
{
    // The text ids lie below FirstFormat and have no entry in the name list, so they must be
    // answered before the lookup.
    if (IsTextFormat(AFormat)) {
        return TextMime;
    }
    const QString name = ClipboardFormatName(AFormat);
    if (name.isEmpty()) {
        return QString();
    }
    if (name == QLatin1String("CSV")) {
        return QStringLiteral("text/csv");
    }
    // A MIME subtype allows letters, digits and a few marks; anything else becomes "-".
    QString subtype = name.toLower();
    // "CSV BINARY QUOTED" ends as application/x-tessaly-csv-binary-quoted. Names that differ only
    // in case or in a replaced character share one MIME type.
    for (QChar &c : subtype) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                             c == QLatin1Char('+') || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!allowed) {
            c = QLatin1Char('-');
        }
    }
    return QStringLiteral("application/x-tessaly-") + subtype;
}

void RegisterClipboardFormats()
{
    TProgramFormats &formats = ProgramFormats();
    formats.Csv = Checked(RegisterClipboardFormat(QStringLiteral("CSV")));
    formats.CsvBinary = Checked(RegisterClipboardFormat(QStringLiteral("CSV BINARY")));
    formats.CsvBinaryQuoted = Checked(RegisterClipboardFormat(QStringLiteral("CSV BINARY QUOTED")));
    formats.JsonDataset = Checked(RegisterClipboardFormat(QStringLiteral("JSON DATASET")));
}

TClipFormat CF_CSV()
{
    return ProgramFormats().Csv;
}

TClipFormat CF_CSVBINARY()
{
    return ProgramFormats().CsvBinary;
}

TClipFormat CF_CSVBINARYQUOTED()
{
    return ProgramFormats().CsvBinaryQuoted;
}

TClipFormat CF_JSONDATASET()
{
    return ProgramFormats().JsonDataset;
}

TClipboardUpdate::TClipboardUpdate() : FUncaught(std::uncaught_exceptions())
{
    if (UpdateDepth++ == 0) {
        PendingData = std::make_unique<QMimeData>();
    }
}

// Publishes only at the outermost level. PendingData is moved out first, so later writes go
// straight to the clipboard again, and dropped data is freed on return.
TClipboardUpdate::~TClipboardUpdate()
{
    if (--UpdateDepth == 0) {
        std::unique_ptr<QMimeData> data = std::move(PendingData);
        // Counts are compared rather than tested for zero, so an update opened while another
        // exception is already unwinding still publishes: 1 at the start and 1 at the end is a
        // normal exit, 0 and then 1 is not.
        if (std::uncaught_exceptions() > FUncaught) {
            return;
        }
        // Tested here instead of calling Clipboard(), whose exception must not leave a destructor.
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            // The clipboard takes ownership.
            clipboard->setMimeData(data.release());
        }
    }
}

void SetClipboardBytes(TClipFormat AFormat, const QByteArray &ABytes)
{
    // Resolved first, so an unknown format throws before the pending data or the clipboard
    // changes.
    const QString name = MimeName(AFormat);
    if (PendingData) {
        PendingData->setData(name, ABytes);
        return;
    }
    QClipboard *clipboard = Clipboard();
    auto data = std::make_unique<QMimeData>();
    data->setData(name, ABytes);
    clipboard->setMimeData(data.release());
}

bool GetClipboardBytes(TClipFormat AFormat, QByteArray &ABytes)
{
    // Cleared before anything can fail, so the caller never keeps old bytes.
    ABytes.clear();
    const QString name = MimeName(AFormat);
    // Reads the real clipboard, not PendingData: formats set in an open update cannot be read back
    // until it ends.
    const QMimeData *data = Clipboard()->mimeData();
    if (!data) {
        return false;
    }
    if (IsTextFormat(AFormat)) {
        return ReadText(*data, ABytes);
    }
    if (!data->hasFormat(name)) {
        return false;
    }
    ABytes = data->data(name);
    return true;
}

bool HasClipboardFormat(TClipFormat AFormat)
{
    const QString name = MimeName(AFormat);
    const QMimeData *data = Clipboard()->mimeData();
    // Plain text counts for the text ids only, matching what ReadText accepts.
    return data && (data->hasFormat(name) || (IsTextFormat(AFormat) && data->hasFormat(PlainTextMime)));
}

void CopyComponentToClipboard(TClipFormat AFormat, const QObject *AObject)
{
    SetClipboardBytes(AFormat, ObjectToJSONString(AObject).toUtf8());
}

// AObject is replaced only after parsing and JSONToObject have both succeeded; an exception from
// either leaves it as it was.
bool PasteComponentFromClipboard(TClipFormat AFormat, std::unique_ptr<QObject> &AObject, const QMetaObject *ABaseClass)
{
    QByteArray bytes;
    if (!GetClipboardBytes(AFormat, bytes)) {
        return false;
    }
    if (bytes.isEmpty()) {
        AObject.reset();
        return true;
    }
    // The last argument turns parser exceptions off, so bad text comes back as a discarded value.
    // That and valid JSON that is no object, such as an array, both end in EJSONParseError.
    const TJSONObject json = TJSONObject::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw EJSONParseError(QStringLiteral("Invalid JSON text on the clipboard"));
    }
    AObject = JSONToObject(json, ABaseClass);
    return true;
}

} // namespace ClipTools
