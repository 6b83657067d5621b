// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/DamagedOverflow.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {

// What the check says of a chain, in the words of the library's versions.
const char *const ChainWords[] = {"overflow list length", "2nd reference to page", "invalid page number",
                                  "failed to get page", "pages missing from overflow list"};

// B-tree page types.
constexpr unsigned char IndexInterior = 0x02;
constexpr unsigned char TableInterior = 0x05;
constexpr unsigned char IndexLeaf = 0x0a;
constexpr unsigned char TableLeaf = 0x0d;

// Reading outside the data gives 0 instead of failing, so the parsers below can follow offsets
// from a damaged page. An empty page reads as type 0, which matches no b-tree type. The cast keeps
// bytes above 0x7f from turning negative.
unsigned Byte(const QByteArray &AData, qsizetype AAt)
{
    return AAt >= 0 && AAt < AData.size() ? static_cast<unsigned char>(AData[AAt]) : 0;
}

unsigned Be16(const QByteArray &AData, qsizetype AAt)
{
    return (Byte(AData, AAt) << 8) | Byte(AData, AAt + 1);
}

// SQLite's variable-length integer at AAt; its length into ALength, 0 when it runs off the data.
std::uint64_t Varint(const QByteArray &AData, qsizetype AAt, int &ALength)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        // A length of 0 is how callers learn that the number was cut off, as the value 0 is valid
        // by itself.
        if (AAt + i >= AData.size()) {
            ALength = 0;
            return 0;
        }
        const unsigned byte = Byte(AData, AAt + i);
        // The ninth byte gives all its 8 bits and has no continuation flag: 8 * 7 + 8 = 64 bits.
        if (i == 8) {
            ALength = 9;
            return (value << 8) | byte;
        }
        // Seven bits a byte, high ones first: 0x81 0x00 gives 1, then (1 << 7) | 0 = 128, with a
        // length of 2.
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            ALength = i + 1;
            return value;
        }
    }
    ALength = 0;
    return 0;
}

QByteArray Utf8Of(const QByteArray &ABytes, int AEncoding)
{
    // AEncoding is numbered as TPageReader sets it: 2 is UTF-16le, 3 is UTF-16be, and anything
    // else is taken as UTF-8 already.
    if (AEncoding != 2 && AEncoding != 3) {
        return ABytes;
    }
    // Two bytes make one unit, so an odd last byte is dropped.
    QString text(ABytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned low = Byte(ABytes, 2 * i + (AEncoding == 2 ? 0 : 1));
        const unsigned high = Byte(ABytes, 2 * i + (AEncoding == 2 ? 1 : 0));
        text[i] = QChar(char16_t((high << 8) | low));
    }
    return text.toUtf8();
}

// The values of a record whose first ALocal bytes are at AAt.
std::vector<DamagedOverflow::TRecordValue> RecordValues(const QByteArray &AData, qsizetype AAt, qsizetype ALocal,
                                                        int AEncoding)
{
    std::vector<DamagedOverflow::TRecordValue> values;
    // mid() stops at the end of the page, so the record may be shorter than ALocal; the tests
    // below go by its real size.
    const QByteArray record = AData.mid(AAt, ALocal);
    int length = 0;
    const std::uint64_t headerSize = Varint(record, 0, length);
    // A header that does not fit on the page gives no values at all, since the body's start could
    // not be trusted to lie in the data.
    if (length == 0 || headerSize > std::uint64_t(record.size())) {
        return values;
    }
    // Two positions move together: type runs over the serial types in the header, body over the
    // values they describe.
    qsizetype type = length;
    qsizetype body = qsizetype(headerSize);
    while (type < qsizetype(headerSize)) {
        const std::uint64_t serial = Varint(record, type, length);
        if (length == 0) {
            break;
        }
        type += length;
        static const int IntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};
        // Sizes follow from the serial type: 1 to 6 are integers of 1, 2, 3, 4, 6 and 8 bytes, 7
        // is a double, 8 and 9 take no bytes. From 12 on, even is a blob and odd a text: 19 is a
        // text of (19 - 12) / 2 = 3 bytes, 18 a blob of 3.
        const qsizetype size = serial <= 6   ? IntegerSizes[serial]
                               : serial == 7 ? 8
                               : serial < 12 ? 0
                                             : qsizetype((serial - 12) / 2);
        DamagedOverflow::TRecordValue value;
        if (body + size > record.size()) {
            // Past the page: the kind alone, and every value after it likewise.
            value.Whole = false;
            value.Type = serial == 0 ? 5 : serial <= 9 ? (serial == 7 ? 2 : 1) : serial % 2 == 0 ? 4 : 3;
            values.push_back(value);
            // One past the end, so that even a value of size 0, such as a NULL, fails the fit test
            // from here on.
            body = record.size() + 1;
            continue;
        }
        if (serial == 0) {
            value.Type = 5;
        } else if (serial <= 6 || serial == 8 || serial == 9) {
            value.Type = 1;
            if (serial == 8 || serial == 9) {
                // Serial types 8 and 9 stand for the constants 0 and 1.
                value.Int = std::int64_t(serial - 8);
            } else {
                // Starts with all ones when the top bit is set, to carry the sign of a short
                // integer: the single byte 0xfe ends as -2, not 254.
                std::uint64_t bits = Byte(record, body) & 0x80 ? ~std::uint64_t(0) : 0;
                for (qsizetype i = 0; i < size; ++i) {
                    bits = (bits << 8) | Byte(record, body + i);
                }
                value.Int = std::int64_t(bits);
            }
        } else if (serial == 7) {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) {
                bits = (bits << 8) | Byte(record, body + i);
            }
            // The bits were gathered high byte first, as the file stores them; copying them over
            // gives the double without a numeric conversion.
            std::memcpy(&value.Real, &bits, sizeof bits);
            value.Type = 2;
        } else if (serial >= 12) {
            value.Bytes = record.mid(body, size);
            value.Type = serial % 2 == 0 ? 4 : 3;
            // Texts alone are converted; a blob keeps its bytes whatever the database's encoding.
            if (value.Type == 3) {
                value.Bytes = Utf8Of(value.Bytes, AEncoding);
            }
        } else {
            // Serial types 10 and 11 are reserved and have no known size, so decoding stops and
            // keeps the values before them.
            break;
        }
        values.push_back(value);
        body += size;
    }
    return values;
}

// How much of a payload of APayload bytes lies on the page itself.
qsizetype LocalSize(std::uint64_t APayload, qsizetype AUsable, bool ATable)
{
    // For an index with 4096 usable bytes, most is 4084 * 64 / 255 - 23 = 1002 and least is 4084 *
    // 32 / 255 - 23 = 489. A table leaf may hold up to 4061.
    const qsizetype most = ATable ? AUsable - 35 : (AUsable - 12) * 64 / 255 - 23;
    const qsizetype least = (AUsable - 12) * 32 / 255 - 23;
    if (APayload <= std::uint64_t(most)) {
        return qsizetype(APayload);
    }
    // An overflow page holds AUsable - 4 bytes, as its first 4 point to the next page. The local
    // part is chosen so that the rest fills such pages exactly: of 5000 bytes, 489 + 4511 % 4092 =
    // 908 stay and 4092 go to one page. For 1500 the sum is 1500, above 1002, so 489 stay.
    const qsizetype surplus = least + qsizetype((APayload - std::uint64_t(least)) % std::uint64_t(AUsable - 4));
    return surplus <= most ? surplus : least;
}

// Reads pages of the database: through sqlite_dbpage, else from the file.
class TPageReader {
public:
    TPageReader(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName)
        : FDriver(ADriver), FDB(ADB), FFileName(AFileName)
    {
        // Not every library is built with sqlite_dbpage. When the prepare fails, FStmt stays null,
        // which is what sends Page() to the file.
        if (FDriver.sqlite3_prepare_v2(FDB, "select data from sqlite_dbpage where pgno = ?", -1, &FStmt, nullptr) !=
            SQLITE_OK) {
            FDriver.sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
        FPageSize = Number("pragma main.page_size");
        FEncoding = 1;
        sqlite3_stmt *stmt = nullptr;
        if (FDriver.sqlite3_prepare_v2(FDB, "pragma main.encoding", -1, &stmt, nullptr) == SQLITE_OK &&
            FDriver.sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(FDriver.sqlite3_column_text(stmt, 0));
            // Copied because the column's text is gone once the statement is finalized.
            const QByteArray encoding = text ? QByteArray(text) : QByteArray();
            FEncoding = encoding == "UTF-16le" ? 2 : encoding == "UTF-16be" ? 3 : 1;
        }
        FDriver.sqlite3_finalize(stmt);
        // Pages of the file itself are what SQL reads only while no WAL holds newer ones.
        const QFileInfo wal(FFileName + QStringLiteral("-wal"));
        FFileReadable = !FStmt && !FFileName.isEmpty() && (!wal.exists() || wal.size() == 0);
        // Byte 20 of the database header is the space reserved at the end of each page. This has
        // to come last: Page() needs FPageSize and either FStmt or FFileReadable to be set. If
        // page 1 cannot be read, it counts as 0.
        FReserved = Byte(Page(1), 20);
    }
    ~TPageReader() { FDriver.sqlite3_finalize(FStmt); }
    // The reader owns FStmt; a copy would finalize it a second time.
    TPageReader(const TPageReader &) = delete;
    TPageReader &operator=(const TPageReader &) = delete;

    QByteArray Page(std::int64_t APage)
    {
        if (FPageSize <= 0 || APage < 1) {
            return {};
        }
        if (FStmt) {
            // A statement that has been stepped must be reset before a new value can be bound to
            // it.
            FDriver.sqlite3_reset(FStmt);
            FDriver.sqlite3_bind_int64(FStmt, 1, APage);
            if (FDriver.sqlite3_step(FStmt) != SQLITE_ROW) {
                return {};
            }
            const auto *data = static_cast<const char *>(FDriver.sqlite3_column_blob(FStmt, 0));
            // The bytes are copied, as the next reset or step ends the life of the column's data.
            return data ? QByteArray(data, FDriver.sqlite3_column_bytes(FStmt, 0)) : QByteArray();
        }
        if (!FFileReadable) {
            return {};
        }
        QFile file(FFileName);
        // Pages count from 1, so with 4096 bytes a page, page 3 starts at 8192.
        if (!file.open(QIODevice::ReadOnly) || !file.seek((APage - 1) * FPageSize)) {
            return {};
        }
        const QByteArray data = file.read(FPageSize);
        // A short read at the end of a cut-off file is no page, so callers see it as unreadable.
        return data.size() == FPageSize ? data : QByteArray();
    }
    qsizetype Usable() const { return FPageSize - FReserved; }
    int Encoding() const { return FEncoding; }

private:
    // Gives 0 on failure; a page size of 0 then makes Page() return nothing for any number.
    qsizetype Number(const char *ASQL)
    {
        sqlite3_stmt *stmt = nullptr;
        qsizetype value = 0;
        if (FDriver.sqlite3_prepare_v2(FDB, ASQL, -1, &stmt, nullptr) == SQLITE_OK &&
            FDriver.sqlite3_step(stmt) == SQLITE_ROW) {
            value = qsizetype(FDriver.sqlite3_column_int64(stmt, 0));
        }
        FDriver.sqlite3_finalize(stmt);
        return value;
    }

    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    QString FFileName;
    sqlite3_stmt *FStmt = nullptr;
    qsizetype FPageSize = 0;
    unsigned FReserved = 0;
    int FEncoding = 1;
    bool FFileReadable = false;
};

// The pages an interior page points to; none for a leaf, or a page that cannot be read.
std::vector<std::int64_t> Children(TPageReader &AReader, std::int64_t APage)
{
    std::vector<std::int64_t> children;
    const QByteArray page = AReader.Page(APage);
    // On page 1 the b-tree header comes after the 100 bytes of the database header. Cell pointers
    // still count from the start of the page, so they get no such shift.
    const qsizetype header = APage == 1 ? 100 : 0;
    const unsigned type = Byte(page, header);
    if (page.isEmpty() || (type != TableInterior && type != IndexInterior)) {
        return children;
    }
    const auto be32 = [&page](qsizetype AAt) {
        return (std::int64_t(Byte(page, AAt)) << 24) | (Byte(page, AAt + 1) << 16) | (Byte(page, AAt + 2) << 8) |
               Byte(page, AAt + 3);
    };
    const unsigned cells = Be16(page, header + 3);
    for (unsigned i = 0; i < cells; ++i) {
        // An interior page's header is 12 bytes, followed by a 2-byte pointer for each cell; the
        // cell starts with the 4-byte number of its left child. With 3 cells the pointers are at
        // 12, 14 and 16.
        children.push_back(be32(Be16(page, header + 12 + 2 * qsizetype(i))));
    }
    // The rightmost child stands in the header itself. Added last, it makes one child more than
    // there are cells, in key order; Dividers counts on both.
    children.push_back(be32(header + 8));
    return children;
}

// Fills in what the page tells of the cell; false when the cell holds no payload (a table's interior cell).
bool ReadCell(TPageReader &AReader, DamagedOverflow::TRow &ARow)
{
    const QByteArray page = AReader.Page(ARow.Page);
    // True without a key: the cell is still reported, by page and number, when its page cannot be
    // read. The other early returns of true below do the same.
    if (page.isEmpty()) {
        return true;
    }
    const qsizetype header = ARow.Page == 1 ? 100 : 0;
    const unsigned type = Byte(page, header);
    if (type == TableInterior) {
        return false;
    }
    if (type != TableLeaf && type != IndexLeaf && type != IndexInterior) {
        return true;
    }
    const bool interior = type == IndexInterior;
    // The cell number comes from the check's text, so it is held against the page's own count
    // before its pointer is read.
    if (ARow.Cell < 0 || unsigned(ARow.Cell) >= Be16(page, header + 3)) {
        return true;
    }
    // A leaf's pointers start at 8, an interior page's at 12. An interior index cell has its
    // 4-byte left child before the payload size, which is skipped here.
    qsizetype at = Be16(page, header + (interior ? 12 : 8) + 2 * ARow.Cell) + (interior ? 4 : 0);
    int length = 0;
    const std::uint64_t payload = Varint(page, at, length);
    if (length == 0) {
        return true;
    }
    at += length;
    // A table's leaf cell is payload size, rowid, record. The rowid names the row, so its values
    // are not decoded.
    if (type == TableLeaf) {
        const std::uint64_t rowid = Varint(page, at, length);
        if (length > 0) {
            ARow.Rowid = std::int64_t(rowid);
        }
        return true;
    }
    ARow.Values = RecordValues(page, at, LocalSize(payload, AReader.Usable(), false), AReader.Encoding());
    return true;
}

} // namespace

bool DamagedOverflow::TRecordValue::operator==(const TRecordValue &AOther) const
{
    // Whole is compared too, so a value known by its kind alone does not equal one that was read.
    return Type == AOther.Type && Int == AOther.Int && Real == AOther.Real && Bytes == AOther.Bytes &&
           Whole == AOther.Whole;
}

bool DamagedOverflow::NamesChain(const QString &ALine, std::int64_t &ARoot, std::int64_t &APage, int &ACell)
{
    // "Tree 5 page 12 cell 3: 2nd reference to page 40" gives root 5, page 12 and cell 3, and the
    // rest is searched for the chain words.
    static const QRegularExpression Current(QStringLiteral("^Tree (\\d+) page (\\d+) cell (\\d+): (.*)$"));
    static const QRegularExpression Older(QStringLiteral("^On tree page (\\d+) cell (\\d+): (.*)$"));
    QRegularExpressionMatch match = Current.match(ALine);
    QString text;
    if (match.hasMatch()) {
        ARoot = match.captured(1).toLongLong();
        APage = match.captured(2).toLongLong();
        ACell = match.captured(3).toInt();
        text = match.captured(4);
    } else if (match = Older.match(ALine); match.hasMatch()) {
        // Older wording has no tree; 0 tells Find to look the root up from the page.
        ARoot = 0;
        APage = match.captured(1).toLongLong();
        ACell = match.captured(2).toInt();
        text = match.captured(3);
    } else {
        return false;
    }
    for (const char *words : ChainWords) {
        if (text.contains(QLatin1String(words))) {
            return true;
        }
    }
    // The line named a cell but another kind of problem. The outputs are already set by now, so a
    // caller must go by the result, as Find does.
    return false;
}

DamagedOverflow::TFindings DamagedOverflow::Find(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName)
{
    TFindings findings;
    std::vector<TRow> named;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QStringLiteral("pragma main.quick_check(%1)").arg(MostProblems).toUtf8();
    if (ADriver.sqlite3_prepare_v2(ADB, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        findings.Error = QString::fromUtf8(ADriver.sqlite3_errmsg(ADB));
        ADriver.sqlite3_finalize(stmt);
        return findings;
    }
    int step = SQLITE_ROW;
    bool problems = false;
    while ((step = ADriver.sqlite3_step(stmt)) == SQLITE_ROW) {
        // A row may hold several problems, a line each.
        const auto *text = reinterpret_cast<const char *>(ADriver.sqlite3_column_text(stmt, 0));
        // A sound database gives the single row "ok"; any other text, or none, is a problem,
        // whether or not it names a chain.
        problems = problems || !text || std::strcmp(text, "ok") != 0;
        for (const QString &line : QString::fromUtf8(text ? text : "").split(u'\n')) {
            TRow row;
            if (NamesChain(line, row.Root, row.Page, row.Cell)) {
                named.push_back(row);
            }
        }
    }
    // A stop through the progress handler ends the loop with another code than SQLITE_DONE. The
    // cells named until then are still read below.
    findings.Complete = step == SQLITE_DONE;
    findings.Sound = findings.Complete && !problems;
    if (!findings.Complete) {
        // Taken before further calls on the connection can replace the message.
        findings.Error = QString::fromUtf8(ADriver.sqlite3_errmsg(ADB));
    }
    ADriver.sqlite3_finalize(stmt);
    if (named.empty()) {
        return findings;
    }
    // A cell named twice (its chain and a page of it) is one row.
    std::map<std::pair<std::int64_t, int>, bool> seen;
    TPageReader reader(ADriver, ADB, AFileName);
    // Older libraries name the page without its tree: each tree's interior pages tell whose it is.
    std::map<std::int64_t, std::int64_t> rootOf;
    // The trees are walked just when some line came without its root, as this reads every interior
    // page it can reach.
    if (std::any_of(named.begin(), named.end(), [](const TRow &ARow) { return ARow.Root == 0; })) {
        sqlite3_stmt *roots = nullptr;
        if (ADriver.sqlite3_prepare_v2(ADB, "select rootpage from main.sqlite_master where rootpage > 0", -1, &roots,
                                       nullptr) == SQLITE_OK) {
            while (ADriver.sqlite3_step(roots) == SQLITE_ROW) {
                const std::int64_t root = ADriver.sqlite3_column_int64(roots, 0);
                std::vector<std::int64_t> pending{root};
                // The limit counts pages over all trees together, since rootOf is shared between
                // them.
                while (!pending.empty() && rootOf.size() < 1000000) {
                    const std::int64_t page = pending.back();
                    pending.pop_back();
                    // A page already in the map keeps its first root and is not entered again,
                    // which also ends a loop in a damaged tree.
                    if (!rootOf.emplace(page, root).second) {
                        continue;
                    }
                    for (const std::int64_t child : Children(reader, page)) {
                        pending.push_back(child);
                    }
                }
            }
        }
        ADriver.sqlite3_finalize(roots);
    }
    for (TRow &row : named) {
        if (row.Root == 0) {
            const auto found = rootOf.find(row.Page);
            row.Root = found == rootOf.end() ? 0 : found->second;
        }
        // The cell is marked as seen before it is read, so a repeat costs no page read. An
        // interior cell of a table makes ReadCell answer false and is left out, as it holds no
        // row.
        if (seen.emplace(std::make_pair(row.Page, row.Cell), true).second && ReadCell(reader, row)) {
            findings.Rows.push_back(std::move(row));
        }
    }
    return findings;
}

std::vector<std::vector<DamagedOverflow::TRecordValue>>
DamagedOverflow::Dividers(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName, std::int64_t ARoot)
{
    std::vector<std::vector<TRecordValue>> keys;
    TPageReader reader(ADriver, ADB, AFileName);
    std::map<std::int64_t, bool> seen;
    // A walk in key order: the pages still to visit, each with the cell whose key follows it (-1: none).
    struct TStep {
        // 0 marks a step that takes a key instead of visiting a page; Parent and Cell then say
        // which. Real pages count from 1, so the two cannot be mixed up.
        std::int64_t Page;
        std::int64_t Parent;
        int Cell;
    };
    std::vector<TStep> pending{{ARoot, 0, -1}};
    while (!pending.empty()) {
        const TStep step = pending.back();
        pending.pop_back();
        if (step.Page == 0) {
            // The key of a cell whose left pages were walked.
            TRow row;
            row.Page = step.Parent;
            row.Cell = step.Cell;
            ReadCell(reader, row);
            // A key that could not be decoded is skipped, so the result may hold fewer keys than
            // the interior pages have cells.
            if (!row.Values.empty()) {
                keys.push_back(std::move(row.Values));
            }
            continue;
        }
        // A page met twice is a loop of a damaged tree.
        if (!seen.emplace(step.Page, true).second || seen.size() > 1000000) {
            continue;
        }
        const QByteArray page = reader.Page(step.Page);
        const qsizetype header = step.Page == 1 ? 100 : 0;
        // Leaves, table pages and unreadable pages add nothing, and the walk goes on with what is
        // still pending.
        if (page.isEmpty() || Byte(page, header) != IndexInterior) {
            continue;
        }
        const std::vector<std::int64_t> children = Children(reader, step.Page);
        // Pushed last first: the leftmost page comes off first, then its cell's key, then the next page.
        pending.push_back({children.back(), 0, -1});
        // With children A, B and C the stack gets C, key 1, B, key 0, A, and so gives back A, key
        // 0, B, key 1, C. The last child has no cell of its own, hence the start at size - 2.
        for (int i = int(children.size()) - 2; i >= 0; --i) {
            pending.push_back({0, step.Page, i});
            pending.push_back({children[std::size_t(i)], 0, -1});
        }
    }
    return keys;
}

QString DamagedOverflow::KeyText(const TRow &ARow, int AKeyColumns)
{
    if (ARow.Rowid) {
        return QStringLiteral("rowid %1").arg(*ARow.Rowid);
    }
    // The key columns must be there and complete, else the text would name a wrong or partial key;
    // then the cell's place is given instead. Columns after the key may be cut off.
    if (AKeyColumns <= 0 || int(ARow.Values.size()) < AKeyColumns ||
        !std::all_of(ARow.Values.begin(), ARow.Values.begin() + AKeyColumns,
                     [](const TRecordValue &AValue) { return AValue.Whole; })) {
        return QStringLiteral("on page %1, cell %2").arg(ARow.Page).arg(ARow.Cell);
    }
    QStringList values;
    for (int i = 0; i < AKeyColumns; ++i) {
        const TRecordValue &value = ARow.Values[std::size_t(i)];
        switch (value.Type) {
        case 1:
            values << QString::number(value.Int);
            break;
        case 2:
            // 17 significant digits are enough to tell any two doubles apart.
            values << QString::number(value.Real, 'g', 17);
            break;
        case 3:
            // Written as an SQL literal, with quotes doubled: O'Brien becomes 'O''Brien'.
            values << u'\'' + QString::fromUtf8(value.Bytes).replace(u'\'', QStringLiteral("''")) + u'\'';
            break;
        case 4:
            values << QStringLiteral("X'") + QString::fromLatin1(value.Bytes.toHex()) + u'\'';
            break;
        default:
            values << QStringLiteral("NULL");
            break;
        }
    }
    // A key of the integer 7 and the text ab reads "key 7, 'ab'".
    return QStringLiteral("key ") + values.join(QStringLiteral(", "));
}
