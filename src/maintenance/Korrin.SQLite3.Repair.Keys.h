// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine's positions of keys: where a read of a table in the order
// of its key can start past damage (a value of a key column as a position of
// its class, probes of every scale), which way it goes, and how SQLite orders
// two key values. Included only by src/maintenance/Korrin.SQLite3.Repair*.cpp.
#pragma once

#include "maintenance/DamagedOverflow.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace RepairKeys {

using TWide = __int128;
using TValue = DamagedOverflow::TRecordValue;
using TKey = std::vector<TValue>;

// The positions of one storage class: an integer each, or a value of eight
// bytes of a text or blob.
inline constexpr TWide Span = TWide(1) << 64;
inline constexpr TWide IntegerBias = TWide(1) << 63;
// The most columns a result may have when the library does not say.
inline constexpr int DefaultMostColumns = 2000;

TValue ValueOf(const TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AColumn);
void Bind(const TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AParam, const TValue &AValue);
bool SameKey(const TKey &AKey, const TKey &AOther);
// A key as the log shows it: SQL literals, comma-separated.
QString Literal(const TKey &AKey);
// The eight bytes from the start, big-endian; shorter values are padded with zeros.
TWide Prefix(const QByteArray &ABytes);
QByteArray BytesOf(TWide APrefix);
// Positions in the order SQLite sorts values ascending: integers (a number
// between two falls between their positions), then texts, then blobs.
TWide ClassStart(int AType);
QByteArray CommonStart(const QByteArray &AOne, const QByteArray &AOther);
// How SQLite orders two values of a key column under one of its own
// collations; none for a collation of another's making.
std::optional<int> CompareValues(const TValue &AOne, const TValue &AOther, const QString &ACollation);
// The most columns a result may have, as the library was built.
int MostColumns(const TSQLite3Driver &ADriver, sqlite3 *ADB);

// Where reads of a key column can start: positions [0, Limit), each standing
// for a value of the column. A text or a blob stands at the eight bytes that
// follow its class's window, the start that the keys around the damage share,
// so keys alike in their first bytes (a long common prefix) still stand apart;
// one before the window stands at the class's first position, one after it at
// the class's last.
struct TKeySpace {
    bool Descending = false;
    TWide Limit = Span;
    // Where probing starts when not even the table's first row can be read.
    TWide First = 0;
    // The windows of texts and of blobs.
    QByteArray Window[2];

    const QByteArray &WindowOf(int AType) const { return Window[AType == SQLITE_BLOB ? 1 : 0]; }
    // Sets the window of a class from the values known around the damage: their shared start, or
    // all of a single value but its last eight bytes.
    void SetWindow(const TValue *AOne, const TValue *AOther)
    {
        for (const int type : {SQLITE_TEXT, SQLITE_BLOB}) {
            const bool one = AOne && AOne->Type == type;
            const bool other = AOther && AOther->Type == type;
            QByteArray &window = Window[type == SQLITE_BLOB ? 1 : 0];
            if (one && other) {
                window = CommonStart(AOne->Bytes, AOther->Bytes);
            } else if (one || other) {
                const QByteArray &bytes = one ? AOne->Bytes : AOther->Bytes;
                window = bytes.left(std::max<qsizetype>(0, bytes.size() - 8));
            } else {
                window.clear();
            }
        }
    }

    // The last position whose value is not above AValue.
    TWide AscendingFloor(const TValue &AValue) const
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
        case SQLITE_BLOB: {
            const QByteArray &window = WindowOf(AValue.Type);
            if (AValue.Bytes.startsWith(window)) {
                return ClassStart(AValue.Type) + Prefix(AValue.Bytes.mid(window.size()));
            }
            return ClassStart(AValue.Type) + (AValue.Bytes < window ? 0 : Span - 1);
        }
        default:
            return 0;
        }
    }
    // The first position whose value is not below AValue.
    TWide AscendingCeiling(const TValue &AValue) const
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
            const QByteArray &window = WindowOf(AValue.Type);
            if (!AValue.Bytes.startsWith(window)) {
                return ClassStart(AValue.Type) + (AValue.Bytes < window ? 0 : Span);
            }
            // A value longer than its eight bytes, or ending in zeros, lies past their position.
            const QByteArray rest = AValue.Bytes.mid(window.size());
            const TWide floor = ClassStart(AValue.Type) + Prefix(rest);
            return BytesOf(Prefix(rest)) == rest ? floor : floor + 1;
        }
        default:
            return AscendingFloor(AValue);
        }
    }
    TValue AscendingValue(TWide APosition) const
    {
        TValue value;
        if (APosition < Span) {
            value.Type = SQLITE_INTEGER;
            value.Int = std::int64_t(APosition - IntegerBias);
        } else {
            value.Type = APosition < 2 * Span ? SQLITE_TEXT : SQLITE_BLOB;
            value.Bytes = WindowOf(value.Type) + BytesOf(APosition % Span);
        }
        return value;
    }

    // The last position not beyond AValue in the scan's order.
    TWide PositionOf(const TValue &AValue) const
    {
        return Descending ? Limit - 1 - AscendingCeiling(AValue) : AscendingFloor(AValue);
    }
    TValue ValueAt(TWide APosition) const { return AscendingValue(Descending ? Limit - 1 - APosition : APosition); }

    // Where to try reading from after AStart, in order: steps growing fourfold
    // from it, for damage near it; landmarks of every scale (integers of
    // every power of four either side of zero, every first byte after the
    // window of a text or blob) for damage that hides where the keys lie; and
    // AHint, a key known to be in the table.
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

// Where a read starts and which way it goes. Below a key's first column a
// read stands in the group of rows whose first Level columns are Prefix: it
// reads from Bound on in that group, then past the group, a column less at
// each step, to the table's end. Level -1 reads the whole table.
struct TRead {
    int Level = -1;
    TKey Prefix;
    TValue Bound;
    bool Inclusive = true;
    bool Backward = false;

    // The rows after AKey (or, backwards, before it).
    static TRead Beyond(const TKey &AKey, bool ABackward)
    {
        TRead read;
        read.Level = int(AKey.size()) - 1;
        read.Prefix = TKey(AKey.begin(), AKey.end() - 1);
        read.Bound = AKey.back();
        read.Inclusive = false;
        read.Backward = ABackward;
        return read;
    }
    // The rows from AValue of column ALevel on, in the group of APrefix.
    static TRead From(int ALevel, const TKey &APrefix, const TValue &AValue)
    {
        TRead read;
        read.Level = ALevel;
        read.Prefix = TKey(APrefix.begin(), APrefix.begin() + ALevel);
        read.Bound = AValue;
        return read;
    }
    // The read that follows when this one's group ends; false at the table's end.
    bool Next()
    {
        if (Level <= 0) {
            return false;
        }
        --Level;
        Bound = Prefix[std::size_t(Level)];
        Prefix.resize(std::size_t(Level));
        Inclusive = false;
        return true;
    }
};

} // namespace RepairKeys
