// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine's copy of one table's rows: read in the order of the
// table's key, written through one prepared insert, damage stepped over by
// probing key positions forward and narrowing back.
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.Private.h"

#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace Repair;
using TWide = __int128;

// The positions of one storage class: an integer each, or a value of the first eight bytes of a text or blob.
constexpr TWide Span = TWide(1) << 64;
constexpr TWide IntegerBias = TWide(1) << 63;

// One value of a row's key, kept past the step that read it.
struct TValue {
    int Type = SQLITE_NULL;
    std::int64_t Int = 0;
    double Real = 0;
    QByteArray Bytes;
};
using TKey = std::vector<TValue>;

TValue ValueOf(const TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AColumn)
{
    TValue value;
    value.Type = ADriver.sqlite3_column_type(AStmt, AColumn);
    switch (value.Type) {
    case SQLITE_INTEGER:
        value.Int = ADriver.sqlite3_column_int64(AStmt, AColumn);
        break;
    case SQLITE_FLOAT:
        value.Real = ADriver.sqlite3_column_double(AStmt, AColumn);
        break;
    case SQLITE_TEXT:
        value.Bytes = QByteArray(reinterpret_cast<const char *>(ADriver.sqlite3_column_text(AStmt, AColumn)),
                                 ADriver.sqlite3_column_bytes(AStmt, AColumn));
        break;
    case SQLITE_BLOB:
        value.Bytes = QByteArray(static_cast<const char *>(ADriver.sqlite3_column_blob(AStmt, AColumn)),
                                 ADriver.sqlite3_column_bytes(AStmt, AColumn));
        break;
    default:
        break;
    }
    return value;
}

void Bind(const TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AParam, const TValue &AValue)
{
    const auto transient = reinterpret_cast<void (*)(void *)>(-1);
    switch (AValue.Type) {
    case SQLITE_INTEGER:
        ADriver.sqlite3_bind_int64(AStmt, AParam, AValue.Int);
        break;
    case SQLITE_FLOAT:
        ADriver.sqlite3_bind_double(AStmt, AParam, AValue.Real);
        break;
    case SQLITE_TEXT:
        ADriver.sqlite3_bind_text(AStmt, AParam, AValue.Bytes.constData(), int(AValue.Bytes.size()), transient);
        break;
    case SQLITE_BLOB:
        ADriver.sqlite3_bind_blob(AStmt, AParam, AValue.Bytes.constData(), int(AValue.Bytes.size()), transient);
        break;
    default:
        ADriver.sqlite3_bind_null(AStmt, AParam);
        break;
    }
}

// A key as the log shows it: SQL literals, comma-separated.
QString Literal(const TKey &AKey)
{
    QStringList values;
    for (const TValue &value : AKey) {
        switch (value.Type) {
        case SQLITE_INTEGER:
            values << QString::number(value.Int);
            break;
        case SQLITE_FLOAT:
            values << QString::number(value.Real, 'g', 17);
            break;
        case SQLITE_TEXT:
            values << u'\'' + QString::fromUtf8(value.Bytes).replace(u'\'', QStringLiteral("''")) + u'\'';
            break;
        case SQLITE_BLOB:
            values << QStringLiteral("X'") + QString::fromLatin1(value.Bytes.toHex()) + u'\'';
            break;
        default:
            values << QStringLiteral("NULL");
            break;
        }
    }
    return values.join(QStringLiteral(", "));
}

// The first eight bytes, big-endian; shorter values are padded with zeros.
TWide Prefix(const QByteArray &ABytes)
{
    TWide prefix = 0;
    for (int i = 0; i < 8; ++i) {
        prefix = prefix * 256 + (i < ABytes.size() ? static_cast<unsigned char>(ABytes[i]) : 0);
    }
    return prefix;
}

QByteArray BytesOf(TWide APrefix)
{
    QByteArray bytes(8, '\0');
    for (int i = 7; i >= 0; --i) {
        bytes[i] = char(static_cast<unsigned char>(APrefix % 256));
        APrefix /= 256;
    }
    while (bytes.endsWith('\0')) {
        bytes.chop(1);
    }
    return bytes;
}

// Positions in the order SQLite sorts values ascending: integers (a number
// between two falls between their positions), then texts, then blobs.
TWide ClassStart(int AType)
{
    return AType == SQLITE_TEXT ? Span : AType == SQLITE_BLOB ? 2 * Span : 0;
}

// The last position whose value is not above AValue.
TWide AscendingFloor(const TValue &AValue)
{
    switch (AValue.Type) {
    case SQLITE_INTEGER:
        return TWide(AValue.Int) + IntegerBias;
    case SQLITE_FLOAT: {
        const double floor = std::floor(AValue.Real);
        if (!(floor >= -9223372036854775808.0)) {
            return 0;
        }
        return floor >= 9223372036854775808.0 ? Span - 1 : TWide(std::int64_t(floor)) + IntegerBias;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return ClassStart(AValue.Type) + Prefix(AValue.Bytes);
    default:
        return 0;
    }
}

// The first position whose value is not below AValue.
TWide AscendingCeiling(const TValue &AValue)
{
    switch (AValue.Type) {
    case SQLITE_FLOAT: {
        const double ceiling = std::ceil(AValue.Real);
        if (!(ceiling >= -9223372036854775808.0)) {
            return 0;
        }
        return ceiling >= 9223372036854775808.0 ? Span : TWide(std::int64_t(ceiling)) + IntegerBias;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // A value longer than its prefix, or ending in zeros, lies past its prefix's position.
        const TWide floor = AscendingFloor(AValue);
        return BytesOf(Prefix(AValue.Bytes)) == AValue.Bytes ? floor : floor + 1;
    }
    default:
        return AscendingFloor(AValue);
    }
}

TValue AscendingValue(TWide APosition)
{
    TValue value;
    if (APosition < Span) {
        value.Type = SQLITE_INTEGER;
        value.Int = std::int64_t(APosition - IntegerBias);
    } else {
        value.Type = APosition < 2 * Span ? SQLITE_TEXT : SQLITE_BLOB;
        value.Bytes = BytesOf(APosition % Span);
    }
    return value;
}

// Where reads of a table can start, in the order of its first key column:
// positions [0, Limit), each standing for a value of that column.
struct TKeySpace {
    bool Descending = false;
    TWide Limit = Span;
    // Where probing starts when not even the table's first row can be read.
    TWide First = 0;

    // The last position not beyond AValue in the scan's order.
    TWide PositionOf(const TValue &AValue) const
    {
        return Descending ? Limit - 1 - AscendingCeiling(AValue) : AscendingFloor(AValue);
    }
    TValue ValueAt(TWide APosition) const { return AscendingValue(Descending ? Limit - 1 - APosition : APosition); }

    // Where to try reading from after AStart, in order: steps growing fourfold
    // from it, for damage near it; landmarks of every scale (integers of
    // every power of four either side of zero, every first byte of a text or
    // blob) for damage that hides where the keys lie; and AHint, a key known to
    // be in the table.
    std::vector<TWide> Probes(TWide AStart, std::optional<TWide> AHint) const
    {
        std::vector<TWide> probes;
        for (TWide stride = 0; AStart + stride < Limit; stride = std::max<TWide>(1, stride * 4)) {
            probes.push_back(AStart + stride);
        }
        probes.push_back(Limit - 1);
        std::vector<TWide> landmarks{IntegerBias};
        for (TWide power = 1; power < IntegerBias; power *= 4) {
            landmarks.push_back(IntegerBias - power);
            landmarks.push_back(IntegerBias + power);
        }
        if (Limit > Span) {
            for (TWide first = 0; first < 256; ++first) {
                landmarks.push_back(Span + (first << 56));
                landmarks.push_back(2 * Span + (first << 56));
            }
        }
        if (AHint) {
            landmarks.push_back(Descending ? Limit - 1 - *AHint : *AHint);
        }
        for (const TWide landmark : landmarks) {
            const TWide probe = Descending ? Limit - 1 - landmark : landmark;
            if (probe > AStart && probe < Limit) {
                probes.push_back(probe);
            }
        }
        std::sort(probes.begin(), probes.end());
        probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
        return probes;
    }
};

} // namespace

// Rows travel by keyset: one statement reads the table in the order of its key
// (the rowid, or a WITHOUT ROWID table's primary key) and one prepared insert
// writes each row. Where a read fails, reading goes on right after the last
// row taken (for a composite key), or positions of the first key column past
// it are probed forward until a read goes through again, then narrowed back,
// so one damaged page costs the rows it held. Each probe starts past the last
// row taken and past where a read that gave nothing new began, so every copy
// ends. A row a damaged page gives again is told by its key's conflict in the
// new table. A virtual table is read in one pass.
void TSQLiteRepair::CopyTableRows(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable)
{
    const TSQLite3Driver &driver = *FDriver;
    LogText(QStringLiteral("Copying table ") + ATable);
    if (Stopped()) {
        return;
    }
    const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(ATable);
    const bool isVirtual = FVirtualTables.contains(ATable, Qt::CaseInsensitive);
    // What the new table takes: no generated or hidden columns.
    QStringList columns;
    QStringList names;
    QStringList types;
    {
        TStmt info(driver, ADest);
        if (const QString error =
                info.Prepare(QStringLiteral("pragma main.table_xinfo(%1)").arg(QuoteIdentifierAlways(ATable)));
            !error.isEmpty()) {
            throw ECustomException(error);
        }
        while (info.Step() == SQLITE_ROW) {
            if (info.Int(6) == 0) {
                names << info.Text(1);
                types << info.Text(2);
                columns << QuoteIdentifierAlways(info.Text(1));
            }
        }
    }
    if (columns.isEmpty()) {
        throw ECustomException(QStringLiteral("the table has no columns to copy"));
    }
    // The key the rows are read in the order of: each column's name, direction and place in the select list.
    struct TKeyColumn {
        QString Name;
        bool Descending = false;
        int At = 0;
    };
    QString rowid;
    std::vector<TKeyColumn> key;
    TKeySpace space;
    if (!isVirtual) {
        bool withoutRowid = false;
        {
            // A WITHOUT ROWID table has no rowid to select.
            TStmt probe(driver, ASource);
            withoutRowid = !probe.Prepare(QStringLiteral("select rowid from %1").arg(quoted)).isEmpty();
        }
        if (!withoutRowid) {
            for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
                if (!names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                    rowid = QLatin1String(candidate);
                    break;
                }
            }
        }
        if (!rowid.isEmpty()) {
            key.push_back({rowid, false, 0});
        } else if (withoutRowid) {
            QString index;
            TStmt list(driver, ASource);
            if (list.Prepare(QStringLiteral("pragma main.index_list(%1)").arg(QuoteIdentifierAlways(ATable)))
                    .isEmpty()) {
                while (index.isEmpty() && list.Step() == SQLITE_ROW) {
                    if (list.Text(3) == QLatin1String("pk")) {
                        index = list.Text(1);
                    }
                }
            }
            TStmt xinfo(driver, ASource);
            if (!index.isEmpty() &&
                xinfo.Prepare(QStringLiteral("pragma main.index_xinfo(%1)").arg(QuoteIdentifierAlways(index)))
                    .isEmpty()) {
                while (xinfo.Step() == SQLITE_ROW) {
                    if (xinfo.Int(5) == 0) {
                        continue;
                    }
                    const int at = int(names.indexOf(xinfo.Text(2)));
                    if (at < 0) {
                        key.clear();
                        break;
                    }
                    key.push_back({columns[at], xinfo.Int(3) != 0, at});
                }
            }
            if (!key.empty()) {
                space.Descending = key[0].Descending;
                space.Limit = 3 * Span;
                // A text column turns a number it is compared with into text: its keys start with the texts.
                if (!space.Descending && AffinityFromDeclaredType(types[key[0].At]) == TSQLiteAffinity::afText) {
                    space.First = Span;
                }
            }
        }
    }
    const bool keyed = !key.empty();
    const bool keyIsRowid = !rowid.isEmpty();
    const bool keepRowid = PreserveRowID && keyIsRowid;
    const QString selectList = (keyIsRowid ? rowid + QStringLiteral(", ") : QString()) + columns.join(u',');
    const int firstValue = keyIsRowid ? 1 : 0;
    QStringList params;
    for (int i = 0; i < columns.size() + (keepRowid ? 1 : 0); ++i) {
        params << QStringLiteral("?");
    }
    TStmt insert(driver, ADest);
    if (const QString error =
            insert.Prepare(QStringLiteral("insert into %1(%2) values (%3)")
                               .arg(quoted, (keepRowid ? rowid + QStringLiteral(", ") : QString()) + columns.join(u','),
                                    params.join(u',')));
        !error.isEmpty()) {
        throw ECustomException(error);
    }

    // Reads go through the table itself, never an index that may be damaged or short.
    const QString from = quoted + (isVirtual ? QString() : QStringLiteral(" not indexed"));
    // Rows after (or before) a key in the scan's order, its values bound from
    // ?AFirst on: (k1 > ?) or (k1 = ? and k2 > ?) ..., each comparison in its
    // column's direction.
    const auto beyond = [&](bool AAfter, int AFirst) {
        QStringList terms;
        for (std::size_t i = 0; i < key.size(); ++i) {
            QStringList parts;
            for (std::size_t j = 0; j <= i; ++j) {
                const QString comparison = j < i                         ? QStringLiteral("=")
                                           : key[j].Descending == AAfter ? QStringLiteral("<")
                                                                         : QStringLiteral(">");
                parts << QStringLiteral("%1 %2 ?%3").arg(key[j].Name, comparison).arg(AFirst + int(j));
            }
            terms << u'(' + parts.join(QStringLiteral(" and ")) + u')';
        }
        return u'(' + terms.join(QStringLiteral(" or ")) + u')';
    };
    QString order;
    QString reversed;
    QString after;
    if (keyed) {
        QStringList orderBy;
        QStringList backwards;
        for (const TKeyColumn &column : key) {
            orderBy << column.Name + (column.Descending ? QStringLiteral(" desc") : QString());
            backwards << column.Name + (column.Descending ? QString() : QStringLiteral(" desc"));
        }
        order = QStringLiteral(" order by ") + orderBy.join(QStringLiteral(", "));
        reversed = QStringLiteral(" order by ") + backwards.join(QStringLiteral(", "));
        after = beyond(true, 2);
    }
    // The key of the last row taken (for a rowid table, the highest).
    std::optional<TKey> last;
    TStmt read(driver, ASource);
    // Rows from a position of the first key column on, and after the last row taken.
    const auto openRead = [&](std::optional<TWide> AFrom, bool AAfterLast, bool AOne) -> QString {
        QStringList conditions;
        if (AFrom) {
            conditions << key[0].Name + (space.Descending ? QStringLiteral(" <= ?1") : QStringLiteral(" >= ?1"));
        }
        const bool afterLast = AAfterLast && last;
        if (afterLast) {
            conditions << after;
        }
        QString sql = QStringLiteral("select %1 from %2").arg(selectList, from);
        if (!conditions.isEmpty()) {
            sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
        }
        sql += order;
        if (AOne) {
            sql += QStringLiteral(" limit 1");
        }
        if (const QString error = read.Prepare(sql); !error.isEmpty()) {
            return error;
        }
        if (AFrom) {
            Bind(driver, read.Handle(), 1, space.ValueAt(*AFrom));
        }
        if (afterLast) {
            for (std::size_t i = 0; i < last->size(); ++i) {
                Bind(driver, read.Handle(), int(i) + 2, (*last)[i]);
            }
        }
        return {};
    };
    // Whether reading goes through from a position on, or right after the last
    // row taken: a row, or the table's end. (Both bounds at once would let the
    // planner start at either.)
    const auto readable = [&](std::optional<TWide> AAt, bool &AEnd) {
        if (!openRead(AAt, !AAt, true).isEmpty()) {
            return false;
        }
        const int step = read.Step();
        AEnd = step == SQLITE_DONE;
        return step == SQLITE_ROW || step == SQLITE_DONE;
    };
    const auto keyOf = [&]() {
        TKey values;
        for (const TKeyColumn &column : key) {
            values.push_back(ValueOf(driver, read.Handle(), column.At));
        }
        return values;
    };

    std::int64_t copied = 0;
    std::int64_t refused = 0;
    bool damaged = false;
    LogText(QStringLiteral(" "));
    if (const QString error = openRead(std::nullopt, false, false); !error.isEmpty()) {
        throw ECustomException(error);
    }
    // How the current read began: from a position, or right after the last row
    // taken; and whether it has given a row not taken before.
    std::optional<TWide> readFrom;
    bool readAfterLast = false;
    bool rowsSinceOpen = false;
    // The text of a skip over damage, logged with the next key read.
    QString pendingSkip;
    QString pendingError;
    const auto logSkip = [&](const QString &ANext) {
        if (pendingSkip.isEmpty()) {
            return;
        }
        LogText(ANext.isEmpty()
                    ? pendingSkip + QStringLiteral(": ") + pendingError
                    : pendingSkip + QStringLiteral(", up to key ") + ANext + QStringLiteral(": ") + pendingError);
        LogText(QStringLiteral(" "));
        pendingSkip.clear();
    };
    // Writes the row the read is on. A row whose key the new table already
    // holds was taken before (a damaged page gave it again).
    enum class TTaken { tkCopied, tkRefused, tkKnown, tkWriteFailed };
    const auto takeRow = [&](const TKey &AValues) {
        int param = 1;
        if (keepRowid) {
            driver.sqlite3_bind_int64(insert.Handle(), param++, AValues[0].Int);
        }
        for (int i = 0; i < columns.size(); ++i) {
            BindColumn(driver, read.Handle(), firstValue + i, insert.Handle(), param++);
        }
        const int written = insert.Step();
        const int code = insert.ErrorCode();
        driver.sqlite3_reset(insert.Handle());
        if (written != SQLITE_DONE) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(insert.Error());
                return TTaken::tkWriteFailed;
            }
            if (keyed && (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_ROWID)) {
                return TTaken::tkKnown;
            }
        }
        logSkip(Literal(AValues));
        if (written != SQLITE_DONE) {
            ++refused;
            LogText(
                !keyed || keyIsRowid
                    ? TextFormat::Format(QStringLiteral("Skipped record %d: %s"),
                                         {keyed ? qint64(AValues[0].Int) : qint64(copied + refused), insert.Error()})
                    : TextFormat::Format(QStringLiteral("Skipped record %s: %s"), {Literal(AValues), insert.Error()}));
            LogText(QStringLiteral(" "));
            return TTaken::tkRefused;
        }
        if (++copied % ReportEvery == 0) {
            LogText(QString(QChar(Backspace)) + QStringLiteral("Copied %1 records.").arg(copied));
            Progress(ReportEvery);
        }
        return TTaken::tkCopied;
    };
    while (!Stopped()) {
        const int step = read.Step();
        if (step == SQLITE_ROW) {
            TKey values = keyOf();
            // A damaged page can give rows out of order. Where the new table
            // gets the key, one taken before is told by the key's conflict;
            // otherwise a row behind the last one is passed over.
            const bool inOrder = !keyIsRowid || !last || values[0].Int > (*last)[0].Int;
            if (!inOrder && !keepRowid) {
                damaged = true;
                continue;
            }
            const TTaken taken = takeRow(values);
            if (taken == TTaken::tkWriteFailed) {
                break;
            }
            if (taken == TTaken::tkKnown) {
                continue;
            }
            if (keyed && inOrder) {
                last = std::move(values);
            }
            rowsSinceOpen = true;
            continue;
        }
        if (step == SQLITE_DONE) {
            break;
        }
        const QString error = read.Error();
        damaged = true;
        logSkip(QString());
        if (!keyed) {
            LogText(
                TextFormat::Format(QStringLiteral("Reading stopped after %d records: %s"), {qint64(copied), error}));
            break;
        }
        // A composite key goes on right after the last row, where the rows of
        // the same first column may still be read.
        if (!keyIsRowid && last && (!readAfterLast || rowsSinceOpen)) {
            bool end = false;
            if (readable(std::nullopt, end)) {
                if (end) {
                    break;
                }
                readAfterLast = true;
                rowsSinceOpen = false;
                if (const QString reopen = openRead(std::nullopt, true, false); !reopen.isEmpty()) {
                    LogText(reopen);
                    break;
                }
                continue;
            }
        }
        // Probing starts past the last row taken, and past where a read that gave nothing new began.
        TWide start = last ? space.PositionOf((*last)[0]) + 1 : space.First;
        if (readFrom && !rowsSinceOpen) {
            start = std::max(start, *readFrom + 1);
        }
        if (start >= space.Limit) {
            // No key lies past the last row taken.
            break;
        }
        const QString passed = keyIsRowid
                                   ? TextFormat::Format(QStringLiteral("rowid %d"), {qint64(space.ValueAt(start).Int)})
                               : last ? QStringLiteral("key ") + Literal(*last)
                                      : QString();
        // The first key read from the table's other end, while nothing has been read from this one.
        std::optional<TWide> hint;
        if (!last && !Stopped()) {
            if (read.Prepare(QStringLiteral("select %1 from %2%3 limit 1").arg(selectList, from, reversed)).isEmpty() &&
                read.Step() == SQLITE_ROW) {
                hint = space.PositionOf(keyOf()[0]);
            }
        }
        TWide bad = start - 1;
        TWide good = 0;
        bool found = false;
        bool end = false;
        for (const TWide probe : space.Probes(start, hint)) {
            if (Stopped()) {
                break;
            }
            if (readable(probe, end)) {
                good = probe;
                found = true;
                break;
            }
            bad = probe;
        }
        if (Stopped()) {
            break;
        }
        if (!found) {
            LogText(keyIsRowid
                        ? TextFormat::Format(QStringLiteral("Skipped the records from %s on: %s"), {passed, error})
                    : last ? TextFormat::Format(QStringLiteral("Skipped the records after %s: %s"), {passed, error})
                           : TextFormat::Format(QStringLiteral("Skipped every record: %s"), {error}));
            break;
        }
        // ...then narrowed back to the first position from which they do.
        while (good - bad > 1 && !Stopped()) {
            const TWide middle = bad + (good - bad) / 2;
            bool middleEnd = false;
            if (readable(middle, middleEnd)) {
                good = middle;
                end = middleEnd;
            } else {
                bad = middle;
            }
        }
        if (Stopped()) {
            break;
        }
        if (good > start) {
            if (keyIsRowid) {
                LogText(TextFormat::Format(QStringLiteral("Skipped records from %s up to rowid %d: %s"),
                                           {passed, qint64(space.ValueAt(good - 1).Int), error}));
                LogText(QStringLiteral(" "));
            } else {
                pendingSkip = last ? QStringLiteral("Skipped records after ") + passed
                                   : QStringLiteral("Skipped the first records");
                pendingError = error;
            }
        }
        if (end) {
            break;
        }
        // In a WITHOUT ROWID table the row that divides two leaves sits above
        // them: the one after a damaged leaf is read backwards from the first
        // key that reads, down to the damage or a row taken before.
        if (!keyIsRowid && readable(good, end) && !end) {
            const TKey first = keyOf();
            if (read.Prepare(QStringLiteral("select %1 from %2 where %3%4")
                                 .arg(selectList, from, beyond(false, 1), reversed))
                    .isEmpty()) {
                for (std::size_t i = 0; i < first.size(); ++i) {
                    Bind(driver, read.Handle(), int(i) + 1, first[i]);
                }
                TTaken taken = TTaken::tkCopied;
                while (taken != TTaken::tkKnown && taken != TTaken::tkWriteFailed && read.Step() == SQLITE_ROW) {
                    taken = takeRow(keyOf());
                }
            }
            if (Stopped()) {
                break;
            }
        }
        readFrom = good;
        readAfterLast = false;
        rowsSinceOpen = false;
        if (const QString reopen = openRead(good, false, false); !reopen.isEmpty()) {
            LogText(reopen);
            break;
        }
    }
    logSkip(QString());

    // Rows the count says are missing were lost to damage; without a count, a damaged table's loss is unknown.
    std::int64_t unreadable = 0;
    bool unknown = false;
    if (!Stopped()) {
        const auto counted = FCounts.constFind(ATable.toLower());
        if (counted != FCounts.cend()) {
            unreadable = std::max<std::int64_t>(0, *counted - copied - refused);
        } else {
            unknown = damaged;
        }
    }
    Progress(copied % ReportEvery);
    TCopied &into = FCopied[ATable.toLower()];
    if (into.Table.isEmpty()) {
        into.Table = ATable;
    }
    into.Rows += copied;
    FRefusedRecords += refused;
    FSkippedRecords += refused + unreadable;
    FUncountedLoss = FUncountedLoss || unknown;
    if (!unknown) {
        LogText(QStringLiteral("Records copied: %1, skipped: %2").arg(copied).arg(refused + unreadable));
    } else if (refused > 0) {
        LogText(QStringLiteral("Records copied: %1, skipped: at least %2 (the damaged table could not be counted)")
                    .arg(copied)
                    .arg(refused));
    } else {
        LogText(QStringLiteral("Records copied: %1, skipped: unknown (the damaged table could not be counted)")
                    .arg(copied));
    }
}
