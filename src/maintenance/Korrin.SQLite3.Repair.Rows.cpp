// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine's copy of one table's rows: read in the order of the
// table's key, written through one prepared insert, damage stepped over by
// probing key positions forward and narrowing back.
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.Keys.h"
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
using namespace RepairKeys;

} // namespace

// Rows travel by keyset: one statement reads the table in the order of its key
// (the rowid, or a WITHOUT ROWID table's primary key; a full-text table's rowid;
// an R*Tree's rowid, each row looked up from its rowid table) and one prepared
// insert writes each row. Where a read fails, reading goes on right after the
// last row taken (for a composite key), or positions past it are probed
// forward, on the first key column where the rows left to read differ, until a
// read goes through again, then narrowed back, so one damaged page costs the
// rows it held. Each probe starts past the last row taken and past where a read
// that gave nothing new began, so every copy ends. A row a damaged page gives
// again is told by its key's conflict in the new table. A row whose values run
// through a damaged overflow chain is taken value by value: what cannot be
// read is written empty, and the row is counted.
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
    // The key the rows are read in the order of: each column's expression, direction and place in the select list.
    struct TKeyColumn {
        QString Name;
        bool Descending = false;
        int At = 0;
        QString Collation = QStringLiteral("BINARY");
    };
    QString rowid;
    std::vector<TKeyColumn> key;
    std::vector<TKeySpace> spaces;
    QString from = quoted + (isVirtual ? QString() : QStringLiteral(" not indexed"));
    // The names of the columns in the order of a WITHOUT ROWID table's records.
    QStringList recordOrder;
    // The columns as the select list names them.
    QStringList selected = columns;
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
            spaces.emplace_back();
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
                    key.push_back({columns[at], xinfo.Int(3) != 0, at, xinfo.Text(4)});
                }
            }
            // A WITHOUT ROWID table's record holds its key first, then the rest as the table orders them.
            for (const TKeyColumn &column : key) {
                recordOrder << names[column.At];
            }
            TStmt stored(driver, ASource);
            if (stored.Prepare(QStringLiteral("pragma main.table_xinfo(%1)").arg(QuoteIdentifierAlways(ATable)))
                    .isEmpty()) {
                while (stored.Step() == SQLITE_ROW) {
                    const std::int64_t hidden = stored.Int(6);
                    if ((hidden == 0 || hidden == 3) && !recordOrder.contains(stored.Text(1))) {
                        recordOrder << stored.Text(1);
                    }
                }
            }
            for (const TKeyColumn &column : key) {
                TKeySpace space;
                space.Descending = column.Descending;
                space.Limit = 3 * Span;
                // A text column turns a number it is compared with into text: its keys start with the texts.
                if (!space.Descending && AffinityFromDeclaredType(types[column.At]) == TSQLiteAffinity::afText) {
                    space.First = Span;
                }
                spaces.push_back(space);
            }
        }
    } else {
        const QString module = FVirtualModules.value(ATable.toLower());
        if (IsFullText(module)) {
            // A full-text table reads its rows by rowid from its content.
            rowid = QStringLiteral("rowid");
        } else if ((module == QLatin1String("rtree") || module == QLatin1String("rtree_i32") ||
                    module == QLatin1String("geopoly")) &&
                   FSourceTables.contains(ATable + QStringLiteral("_rowid"), Qt::CaseInsensitive)) {
            // An R*Tree scan walks its whole tree; a row found by its rowid reads one node.
            from = QStringLiteral("main.%1 as s cross join %2 as v on v.rowid = s.rowid")
                       .arg(QuoteIdentifierAlways(ATable + QStringLiteral("_rowid")), quoted);
            rowid = QStringLiteral("s.rowid");
            for (QString &column : selected) {
                column.prepend(QStringLiteral("v."));
            }
        }
        if (!rowid.isEmpty()) {
            key.push_back({rowid, false, 0});
            spaces.emplace_back();
        }
    }
    const bool keyed = !key.empty();
    const bool keyIsRowid = !rowid.isEmpty();
    // A virtual table's rows get new rowids.
    const bool keepRowid = PreserveRowID && keyIsRowid && !isVirtual;
    const int firstValue = keyIsRowid ? 1 : 0;
    // A result has at most so many columns: the rest of a wide table's row is read by its rowid.
    const qsizetype inRead = std::min<qsizetype>(selected.size(), MostColumns(driver, ASource) - firstValue);
    const QString selectList =
        (keyIsRowid ? rowid + QStringLiteral(", ") : QString()) + selected.mid(0, inRead).join(u',');
    TStmt rest(driver, ASource);
    if (inRead < selected.size()) {
        if (const QString error = rest.Prepare(
                QStringLiteral("select %1 from %2 where %3 = ?1").arg(selected.mid(inRead).join(u','), quoted, rowid));
            !error.isEmpty()) {
            throw ECustomException(error);
        }
    }
    QStringList keyNames;
    for (const TKeyColumn &column : key) {
        keyNames << column.Name;
    }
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

    // The rows this table has on overflow chains the check named.
    std::vector<const DamagedOverflow::TRow *> named;
    for (const DamagedOverflow::TRow &row : FDamaged) {
        if (row.Root != 0 && row.Root == FRootPages.value(ATable.toLower())) {
            named.push_back(&row);
        }
    }
    std::vector<bool> namedTaken(named.size(), false);
    const auto namedAt = [&](const TKey &AKey) -> int {
        for (std::size_t i = 0; i < named.size(); ++i) {
            if (keyIsRowid ? (named[i]->Rowid && AKey[0].Type == SQLITE_INTEGER && *named[i]->Rowid == AKey[0].Int)
                           : (!isVirtual && SameKey(AKey, named[i]->Values))) {
                return int(i);
            }
        }
        return -1;
    };

    // Reads go through the table itself, never an index that may be damaged or short.
    QString order;
    QString reversed;
    if (keyed) {
        QStringList orderBy;
        QStringList backwards;
        for (const TKeyColumn &column : key) {
            orderBy << column.Name + (column.Descending ? QStringLiteral(" desc") : QString());
            backwards << column.Name + (column.Descending ? QString() : QStringLiteral(" desc"));
        }
        order = QStringLiteral(" order by ") + orderBy.join(QStringLiteral(", "));
        reversed = QStringLiteral(" order by ") + backwards.join(QStringLiteral(", "));
    }
    // Opens ARead on AStmt: the whole row, or only its key; one row, or all.
    const auto open = [&](TStmt &AStmt, const TRead &ARead, bool AKeyOnly, bool AOne) -> QString {
        QStringList conditions;
        for (int i = 0; i <= ARead.Level; ++i) {
            const TKeyColumn &column = key[std::size_t(i)];
            QString comparison = QStringLiteral("=");
            if (i == ARead.Level) {
                const bool up = column.Descending == ARead.Backward;
                comparison = QString(up ? u'>' : u'<') + (ARead.Inclusive ? QStringLiteral("=") : QString());
            }
            conditions << QStringLiteral("%1 %2 ?%3").arg(column.Name, comparison).arg(i + 1);
        }
        QString sql =
            QStringLiteral("select %1 from %2").arg(AKeyOnly ? keyNames.join(QStringLiteral(", ")) : selectList, from);
        if (!conditions.isEmpty()) {
            sql += QStringLiteral(" where ") + conditions.join(QStringLiteral(" and "));
        }
        sql += ARead.Backward ? reversed : order;
        if (AOne) {
            sql += QStringLiteral(" limit 1");
        }
        if (const QString error = AStmt.Prepare(sql); !error.isEmpty()) {
            return error;
        }
        for (int i = 0; i < ARead.Level; ++i) {
            Bind(driver, AStmt.Handle(), i + 1, ARead.Prefix[std::size_t(i)]);
        }
        if (ARead.Level >= 0) {
            Bind(driver, AStmt.Handle(), ARead.Level + 1, ARead.Bound);
        }
        return {};
    };
    // One step of ARead, which goes on past each group it ends.
    const auto step = [&](TStmt &AStmt, TRead &ARead, bool AKeyOnly, bool AOne) {
        for (;;) {
            const int result = AStmt.Step();
            if (result != SQLITE_DONE || !ARead.Next()) {
                return result;
            }
            if (!open(AStmt, ARead, AKeyOnly, AOne).isEmpty()) {
                return SQLITE_ERROR;
            }
        }
    };
    const auto keyOf = [&](TStmt &AStmt, bool AKeyOnly) {
        TKey values;
        for (std::size_t i = 0; i < key.size(); ++i) {
            values.push_back(ValueOf(driver, AStmt.Handle(), AKeyOnly ? int(i) : key[i].At));
        }
        return values;
    };
    TStmt read(driver, ASource);
    // Whether reading from ARead on goes through: a row (its key into AFirst), or the table's end.
    const auto readable = [&](TRead ARead, bool &AEnd, TKey *AFirst) {
        if (!open(read, ARead, false, true).isEmpty()) {
            return false;
        }
        const int result = step(read, ARead, false, true);
        AEnd = result == SQLITE_DONE;
        if (result == SQLITE_ROW && AFirst) {
            *AFirst = keyOf(read, false);
        }
        return result == SQLITE_ROW || result == SQLITE_DONE;
    };

    std::int64_t copied = 0;
    std::int64_t refused = 0;
    std::int64_t salvaged = 0;
    // Rows kept whose record SQL reads only in part (not on a chain the check names).
    std::int64_t partial = 0;
    bool damaged = false;
    LogText(QStringLiteral(" "));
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
    const auto keyText = [&](const TKey &AKey) {
        return keyIsRowid ? QStringLiteral("rowid %1").arg(AKey[0].Int) : QStringLiteral("key ") + Literal(AKey);
    };
    // Writes the row whose values are bound. A row whose key the new table
    // already holds was taken before (a damaged page gave it again).
    enum class TTaken { tkCopied, tkRefused, tkKnown, tkWriteFailed };
    const auto write = [&](const TKey &AValues) {
        const int written = insert.Step();
        const int code = insert.ErrorCode();
        const QString error = written != SQLITE_DONE ? insert.Error() : QString();
        driver.sqlite3_reset(insert.Handle());
        if (written != SQLITE_DONE) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
                return TTaken::tkWriteFailed;
            }
            if (keyed && (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_ROWID)) {
                return TTaken::tkKnown;
            }
        }
        logSkip(Literal(AValues));
        if (written != SQLITE_DONE) {
            ++refused;
            LogText(!keyed || keyIsRowid
                        ? TextFormat::Format(QStringLiteral("Skipped record %d: %s"),
                                             {keyed ? qint64(AValues[0].Int) : qint64(copied + refused), error})
                        : TextFormat::Format(QStringLiteral("Skipped record %s: %s"), {Literal(AValues), error}));
            LogText(QStringLiteral(" "));
            return TTaken::tkRefused;
        }
        if (++copied % ReportEvery == 0) {
            LogText(QString(QChar(Backspace)) + QStringLiteral("Copied %1 records.").arg(copied));
            Progress(ReportEvery);
        }
        return TTaken::tkCopied;
    };
    // Takes the row AKey value by value: what cannot be read is written empty,
    // as its kind. A WITHOUT ROWID table's row is found only by comparing whole
    // rows, which its damaged chain fails: its values come from its page.
    const auto salvage = [&](const TKey &AKey, const DamagedOverflow::TRow *ARow) {
        QStringList where;
        for (std::size_t i = 0; i < key.size(); ++i) {
            where << QStringLiteral("%1 = ?%2").arg(key[i].Name).arg(i + 1);
        }
        int param = 1;
        if (keepRowid) {
            driver.sqlite3_bind_int64(insert.Handle(), param++, AKey[0].Int);
        }
        QStringList lost;
        QString why;
        for (int i = 0; i < selected.size(); ++i, ++param) {
            if (ARow && !keyIsRowid) {
                const qsizetype at = recordOrder.indexOf(names[i]);
                const TValue kept =
                    at >= 0 && std::size_t(at) < ARow->Values.size() ? ARow->Values[std::size_t(at)] : TValue();
                if (kept.Whole) {
                    Bind(driver, insert.Handle(), param, kept);
                    continue;
                }
                lost << names[i];
                why = QStringLiteral("it runs past its page");
                Bind(driver, insert.Handle(), param, TValue{kept.Type, 0, 0, QByteArray(), true});
                continue;
            }
            TStmt value(driver, ASource);
            const auto at = [&](const QString &AExpression) {
                if (!value
                         .Prepare(QStringLiteral("select %1 from %2 where %3")
                                      .arg(AExpression, from, where.join(QStringLiteral(" and "))))
                         .isEmpty()) {
                    return SQLITE_ERROR;
                }
                for (std::size_t k = 0; k < AKey.size(); ++k) {
                    Bind(driver, value.Handle(), int(k) + 1, AKey[k]);
                }
                return value.Step();
            };
            if (at(selected[i]) == SQLITE_ROW) {
                BindColumn(driver, value.Handle(), 0, insert.Handle(), param);
                continue;
            }
            why = value.Error();
            lost << names[i];
            // The kind is in the record's header, which is read without the value.
            const QString kind =
                at(QStringLiteral("typeof(%1)").arg(selected[i])) == SQLITE_ROW ? value.Text(0) : QString();
            if (kind == QLatin1String("text")) {
                driver.sqlite3_bind_text(insert.Handle(), param, "", 0, nullptr);
            } else if (kind == QLatin1String("blob")) {
                driver.sqlite3_bind_blob(insert.Handle(), param, "", 0, nullptr);
            } else {
                driver.sqlite3_bind_null(insert.Handle(), param);
            }
        }
        // A row whose values all read alone is no loss.
        if (!ARow && lost.isEmpty()) {
            return write(AKey);
        }
        ++(ARow ? salvaged : partial);
        LogText(lost.isEmpty()
                    ? TextFormat::Format(QStringLiteral("Record %s of %s was read through damaged overflow pages: its "
                                                        "values may be garbled."),
                                         {keyText(AKey), ATable})
                    : TextFormat::Format(QStringLiteral("Record %s of %s: %s could not be read (%s) and %s written "
                                                        "empty or NULL."),
                                         {keyText(AKey), ATable, lost.join(QStringLiteral(", ")), why,
                                          lost.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")}));
        LogText(QStringLiteral(" "));
        return write(AKey);
    };
    // Takes the row the read is on.
    const auto takeRow = [&](TStmt &AFrom, const TKey &AValues) {
        if (const int at = keyed ? namedAt(AValues) : -1; at >= 0) {
            namedTaken[std::size_t(at)] = true;
            return salvage(AValues, named[std::size_t(at)]);
        }
        int param = 1;
        if (keepRowid) {
            driver.sqlite3_bind_int64(insert.Handle(), param++, AValues[0].Int);
        }
        for (int i = 0; i < inRead; ++i) {
            BindColumn(driver, AFrom.Handle(), firstValue + i, insert.Handle(), param++);
        }
        if (rest.Handle()) {
            driver.sqlite3_reset(rest.Handle());
            driver.sqlite3_bind_int64(rest.Handle(), 1, AValues[0].Int);
            if (rest.Step() != SQLITE_ROW) {
                return salvage(AValues, nullptr);
            }
            for (int i = 0; i < selected.size() - inRead; ++i) {
                BindColumn(driver, rest.Handle(), i, insert.Handle(), param++);
            }
        }
        return write(AValues);
    };

    // The key of the last row taken (for a rowid table, the highest).
    std::optional<TKey> last;
    TRead current;
    if (const QString error = open(read, current, false, false); !error.isEmpty()) {
        throw ECustomException(error);
    }
    // How the current read began: from a probed value, or right after the last
    // row taken; and whether it has given a row not taken before.
    std::optional<TValue> readFrom;
    int readFromLevel = -1;
    bool readAfterLast = false;
    bool rowsSinceOpen = false;
    // The key of the table's last row, read once from its other end; none when that read failed.
    std::optional<std::optional<TKey>> tableEnd;
    // The rows of a WITHOUT ROWID table's interior pages in key order, read at its first damage, and the next to try.
    std::optional<std::vector<std::vector<TValue>>> dividers;
    std::size_t nextDivider = 0;
    // Whether AKey comes after ALast in the table's order; none when a collation of another's making decides.
    const auto after = [&](const TKey &AKey, const TKey &ALast) -> std::optional<bool> {
        for (std::size_t i = 0; i < key.size(); ++i) {
            const std::optional<int> order = CompareValues(AKey[i], ALast[i], key[i].Collation);
            if (!order) {
                return std::nullopt;
            }
            if (*order != 0) {
                return key[i].Descending ? *order < 0 : *order > 0;
            }
        }
        return false;
    };
    while (!Stopped()) {
        const int result = step(read, current, false, false);
        if (result == SQLITE_ROW) {
            TKey values = keyOf(read, false);
            // A damaged page can give rows out of order. Where the new table
            // gets the key, one taken before is told by the key's conflict;
            // otherwise a row behind the last one is passed over.
            const bool inOrder = !keyIsRowid || !last || values[0].Int > (*last)[0].Int;
            if (!inOrder && !keepRowid) {
                damaged = true;
                continue;
            }
            const TTaken taken = takeRow(read, values);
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
        if (result == SQLITE_DONE) {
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
        // A row whose first values read and whose later ones do not (its record
        // runs past its payload) fails every read that meets it, though its key
        // reads: it is taken value by value, and reading goes on after it.
        {
            TRead next = rowsSinceOpen && last ? TRead::Beyond(*last, false) : current;
            TStmt keys(driver, ASource);
            std::optional<TKey> at;
            if (open(keys, next, true, true).isEmpty() && step(keys, next, true, true) == SQLITE_ROW) {
                at = keyOf(keys, true);
            }
            bool atEnd = false;
            if (at && !readable(TRead::From(int(key.size()) - 1, *at, at->back()), atEnd, nullptr)) {
                const int namedRow = namedAt(*at);
                if (namedRow >= 0) {
                    namedTaken[std::size_t(namedRow)] = true;
                }
                const TTaken taken = salvage(*at, namedRow >= 0 ? named[std::size_t(namedRow)] : nullptr);
                if (taken == TTaken::tkWriteFailed) {
                    break;
                }
                if (taken != TTaken::tkKnown && (!keyIsRowid || !last || (*at)[0].Int > (*last)[0].Int)) {
                    last = *at;
                }
                current = TRead::Beyond(*at, false);
                readFrom.reset();
                readAfterLast = false;
                rowsSinceOpen = false;
                if (const QString reopen = open(read, current, false, false); !reopen.isEmpty()) {
                    LogText(reopen);
                    break;
                }
                continue;
            }
        }
        // A composite key goes on right after the last row, where the rows of
        // the same first columns may still be read.
        if (key.size() > 1 && last && (!readAfterLast || rowsSinceOpen)) {
            bool end = false;
            const TRead after = TRead::Beyond(*last, false);
            if (readable(after, end, nullptr)) {
                if (end) {
                    break;
                }
                readAfterLast = true;
                rowsSinceOpen = false;
                current = after;
                if (const QString reopen = open(read, current, false, false); !reopen.isEmpty()) {
                    LogText(reopen);
                    break;
                }
                continue;
            }
        }
        // A WITHOUT ROWID table's interior pages hold rows of their own, each
        // the first of what the pages right of it hold: such a row is taken as
        // its page holds it (a search for it would go down the damaged side),
        // and reading goes on after the first one past the last row taken from
        // which a read goes through.
        if (!keyIsRowid && !isVirtual) {
            if (!dividers) {
                dividers.emplace();
                for (std::vector<TValue> &record :
                     DamagedOverflow::Dividers(driver, ASource, FSourceFile, FRootPages.value(ATable.toLower()))) {
                    if (record.size() >= key.size() &&
                        std::all_of(record.begin(), record.begin() + std::ptrdiff_t(key.size()),
                                    [](const TValue &AValue) { return AValue.Whole; })) {
                        dividers->push_back(std::move(record));
                    }
                }
            }
            int jumped = 0;
            while (jumped == 0 && nextDivider < dividers->size() && !Stopped()) {
                const std::vector<TValue> &record = (*dividers)[nextDivider++];
                const TKey divider(record.begin(), record.begin() + std::ptrdiff_t(key.size()));
                const std::optional<bool> beyond = last ? after(divider, *last) : std::optional<bool>(true);
                // Keys another's collation orders cannot be placed: the probes below take over.
                if (!beyond) {
                    nextDivider = dividers->size();
                    break;
                }
                if (!*beyond) {
                    continue;
                }
                if (pendingSkip.isEmpty()) {
                    pendingSkip = last ? QStringLiteral("Skipped records after key ") + Literal(*last)
                                       : QStringLiteral("Skipped the first records");
                    pendingError = error;
                }
                // The row itself, where its page holds every value of it.
                bool whole = true;
                for (int i = 0; whole && i < selected.size(); ++i) {
                    const qsizetype place = recordOrder.indexOf(names[i]);
                    whole = place >= 0 && std::size_t(place) < record.size() && record[std::size_t(place)].Whole;
                    if (whole) {
                        Bind(driver, insert.Handle(), i + 1, record[std::size_t(place)]);
                    }
                }
                if (whole) {
                    const TTaken taken = write(divider);
                    if (taken == TTaken::tkWriteFailed) {
                        jumped = -1;
                        break;
                    }
                    if (taken != TTaken::tkKnown) {
                        last = divider;
                    }
                }
                bool end = false;
                const TRead at = TRead::Beyond(divider, false);
                if (!readable(at, end, nullptr)) {
                    continue;
                }
                if (end) {
                    jumped = -1;
                    break;
                }
                readFrom.reset();
                readAfterLast = false;
                rowsSinceOpen = false;
                current = at;
                jumped = 1;
            }
            if (jumped < 0) {
                break;
            }
            if (jumped > 0) {
                if (const QString reopen = open(read, current, false, false); !reopen.isEmpty()) {
                    LogText(reopen);
                    break;
                }
                continue;
            }
        }
        if (!tableEnd) {
            std::optional<TKey> end;
            if (read.Prepare(QStringLiteral("select %1 from %2%3 limit 1").arg(selectList, from, reversed)).isEmpty() &&
                read.Step() == SQLITE_ROW) {
                end = keyOf(read, false);
            }
            tableEnd = end;
        }
        const std::optional<TKey> &hint = *tableEnd;
        // Probing goes over the first key column where the rows left to read
        // differ: the rows after the last one taken share the columns before it.
        int top = 0;
        if (last) {
            if (hint) {
                while (top < int(key.size()) && (*last)[std::size_t(top)] == (*hint)[std::size_t(top)]) {
                    ++top;
                }
                if (top == int(key.size())) {
                    // The last row taken is the table's last.
                    break;
                }
            } else {
                top = int(key.size()) - 1;
            }
        }
        const QString passed =
            keyIsRowid
                ? TextFormat::Format(
                      QStringLiteral("rowid %d"),
                      {qint64(spaces[0].ValueAt(last ? spaces[0].PositionOf((*last)[0]) + 1 : spaces[0].First).Int)})
            : last ? QStringLiteral("key ") + Literal(*last)
                   : QString();
        bool found = false;
        bool end = false;
        int level = 0;
        TKey prefix;
        TKeySpace space;
        TWide start = 0;
        TWide good = 0;
        for (level = top; level >= 0 && !found && !Stopped(); --level) {
            prefix = last ? TKey(last->begin(), last->begin() + level) : TKey();
            space = spaces[std::size_t(level)];
            const bool hintInGroup = hint && SameKey(prefix, *hint);
            space.SetWindow(last ? &(*last)[std::size_t(level)] : nullptr,
                            hintInGroup ? &(*hint)[std::size_t(level)] : nullptr);
            start = last ? space.PositionOf((*last)[std::size_t(level)]) + 1 : space.First;
            if (readFrom && readFromLevel == level && !rowsSinceOpen) {
                start = std::max(start, space.PositionOf(*readFrom) + 1);
            }
            if (start >= space.Limit) {
                // No key lies past the last row taken at this column.
                continue;
            }
            // The first key read from the table's other end, as a landmark.
            std::optional<TWide> landmark;
            if (hintInGroup) {
                landmark = space.PositionOf((*hint)[std::size_t(level)]);
            }
            TWide bad = start - 1;
            for (const TWide probe : space.Probes(start, landmark)) {
                if (Stopped()) {
                    break;
                }
                if (readable(TRead::From(level, prefix, space.ValueAt(probe)), end, nullptr)) {
                    good = probe;
                    found = true;
                    break;
                }
                bad = probe;
            }
            // ...then narrowed back to the first position from which they do.
            while (found && good - bad > 1 && !Stopped()) {
                const TWide middle = bad + (good - bad) / 2;
                bool middleEnd = false;
                if (readable(TRead::From(level, prefix, space.ValueAt(middle)), middleEnd, nullptr)) {
                    good = middle;
                    end = middleEnd;
                } else {
                    bad = middle;
                }
            }
            if (found) {
                break;
            }
        }
        if (Stopped()) {
            break;
        }
        if (!found) {
            // The table's last rows may still read from its other end, where no probe reaches them (a
            // comparison with a row on a damaged chain fails every search that meets it).
            std::optional<TKey> lowest;
            TStmt backwards(driver, ASource);
            TRead back;
            back.Backward = true;
            if (open(backwards, back, false, false).isEmpty()) {
                while (!Stopped() && step(backwards, back, false, false) == SQLITE_ROW) {
                    TKey values = keyOf(backwards, false);
                    if (keyIsRowid && last && values[0].Int <= (*last)[0].Int) {
                        break;
                    }
                    const TTaken taken = takeRow(backwards, values);
                    if (taken == TTaken::tkKnown || taken == TTaken::tkWriteFailed) {
                        break;
                    }
                    lowest = std::move(values);
                }
            }
            if (lowest) {
                LogText(last ? TextFormat::Format(QStringLiteral("Skipped the records after %s, before %s: %s"),
                                                  {keyIsRowid ? keyText(*last) : passed, keyText(*lowest), error})
                             : TextFormat::Format(QStringLiteral("Skipped the records before %s: %s"),
                                                  {keyText(*lowest), error}));
            } else {
                LogText(keyIsRowid
                            ? TextFormat::Format(QStringLiteral("Skipped the records from %s on: %s"), {passed, error})
                        : last ? TextFormat::Format(QStringLiteral("Skipped the records after %s: %s"), {passed, error})
                               : TextFormat::Format(QStringLiteral("Skipped every record: %s"), {error}));
            }
            break;
        }
        const TRead from = TRead::From(level, prefix, space.ValueAt(good));
        if (good > start || level < top) {
            if (keyIsRowid) {
                LogText(last ? TextFormat::Format(QStringLiteral("Skipped records from %s up to rowid %d: %s"),
                                                  {passed, qint64(space.ValueAt(good).Int - 1), error})
                             : TextFormat::Format(QStringLiteral("Skipped the records up to rowid %d: %s"),
                                                  {qint64(space.ValueAt(good).Int - 1), error}));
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
        // them, and a probe may land past the first rows of a leaf: those
        // before the first row read from it are read backwards, down to the
        // damage or a row taken before.
        TKey first;
        if (!keyIsRowid && readable(from, end, &first) && !end) {
            TStmt backwards(driver, ASource);
            TRead back = TRead::Beyond(first, true);
            if (open(backwards, back, false, false).isEmpty()) {
                TTaken taken = TTaken::tkCopied;
                while (taken != TTaken::tkKnown && taken != TTaken::tkWriteFailed && !Stopped() &&
                       step(backwards, back, false, false) == SQLITE_ROW) {
                    taken = takeRow(backwards, keyOf(backwards, false));
                }
            }
            if (Stopped()) {
                break;
            }
        }
        readFrom = space.ValueAt(good);
        readFromLevel = level;
        readAfterLast = false;
        rowsSinceOpen = false;
        current = from;
        if (const QString reopen = open(read, current, false, false); !reopen.isEmpty()) {
            LogText(reopen);
            break;
        }
    }
    logSkip(QString());
    // Rows on damaged chains that no read reached: found by their key alone.
    for (std::size_t i = 0; i < named.size() && !Stopped(); ++i) {
        if (namedTaken[i] || (keyIsRowid ? !named[i]->Rowid : named[i]->Values.size() < key.size())) {
            continue;
        }
        TKey values;
        if (keyIsRowid) {
            values.push_back(TValue{SQLITE_INTEGER, *named[i]->Rowid, 0, QByteArray(), true});
        } else {
            values.assign(named[i]->Values.begin(), named[i]->Values.begin() + std::ptrdiff_t(key.size()));
            if (!std::all_of(values.begin(), values.end(), [](const TValue &AValue) { return AValue.Whole; })) {
                continue;
            }
        }
        namedTaken[i] = true;
        salvage(values, named[i]);
    }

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
    // Rows the check named that were not met: lost with their page, or not told apart from the rest.
    std::int64_t unplaced = 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (!namedTaken[i] && (keyIsRowid ? !named[i]->Rowid : named[i]->Values.size() < key.size())) {
            ++unplaced;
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
    FDamagedValues += salvaged;
    FPartialRecords += partial;
    FUnplacedDamage += unplaced;
    FUncountedLoss = FUncountedLoss || unknown;
    const QString damagedText =
        (salvaged + unplaced > 0
             ? TextFormat::Format(QStringLiteral(", with damaged values: %d"), {qint64(salvaged + unplaced)})
             : QString()) +
        (partial > 0 ? TextFormat::Format(QStringLiteral(", with values that could not be read: %d"), {qint64(partial)})
                     : QString());
    if (!unknown) {
        LogText(QStringLiteral("Records copied: %1, skipped: %2").arg(copied).arg(refused + unreadable) + damagedText);
    } else if (refused > 0) {
        LogText(QStringLiteral("Records copied: %1, skipped: at least %2 (the damaged table could not be counted)")
                    .arg(copied)
                    .arg(refused) +
                damagedText);
    } else {
        LogText(QStringLiteral("Records copied: %1, skipped: unknown (the damaged table could not be counted)")
                    .arg(copied) +
                damagedText);
    }
}
