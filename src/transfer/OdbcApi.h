// SPDX-License-Identifier: GPL-3.0-or-later
// Our own small layer over the ODBC driver manager's wide-character calls:
// one process-wide environment, a connection opened from a connection string
// without prompting, and statements for the catalog calls and for reading rows
// column by column. Every failure becomes an EOdbcError with the driver's
// diagnostics. Used by the ODBC data source of the import; main thread.
#pragma once

#include "dataset/DataSet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TEncoding;

// A failed ODBC call: the message is the driver's diagnostics, each as "[state] text".
class EOdbcError : public EDatabaseError {
public:
    EOdbcError(const QString &AMessage, const QString &AState) : EDatabaseError(AMessage), FState(AState) {}
    // The first diagnostic's SQLSTATE ("28000", "08001"...); empty when none.
    const QString &State() const { return FState; }

private:
    QString FState;
};

namespace Odbc {

// One result column as the driver describes it.
struct TColumnInfo {
    QString Name;
    int SQLType = 0;
    std::uint64_t Size = 0;
    int Decimals = 0;
    bool Nullable = true;
    bool Unsigned = false;
    // The source's own name of the type ("money", "timestamptz"); may be empty.
    QString TypeName;
};

class TConnection;

// How a column is bound for block fetches: the form its values arrive in.
// WideText arrives as the driver's own characters where it reads no wide ones.
enum class TBoundType { Int64, Double, Guid, WideText, Bytes };

struct TBinding {
    TBoundType Type = TBoundType::WideText;
    // The bytes of one value; longer text and bytes arrive cut off and are
    // read again whole through Position.
    std::size_t Width = 0;
};

// A statement of a connection; freed with it. Columns are 1-based, as in ODBC.
class TStatement {
public:
    explicit TStatement(TConnection &AConnection);
    ~TStatement();
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    void ExecDirect(const QString &ASQL);
    // The catalog calls; an empty schema is "any" for Tables, "none given" for the others.
    void Tables();
    void Columns(const QString &ASchema, const QString &ATable);
    void Statistics(const QString &ASchema, const QString &ATable);
    void PrimaryKeys(const QString &ASchema, const QString &ATable);

    int ColumnCount();
    TColumnInfo Describe(int AColumn);
    // False after the last row (or block of rows).
    bool Fetch();
    // From now on each Fetch reads up to ARows rows into column-wise buffers,
    // one binding per result column (one row where the driver cannot read a
    // value of a block's row again in full, what a cut-off value needs).
    // False, nothing changed, where it cannot read a bound value again at all
    // or refuses the binding.
    bool BindBlock(const std::vector<TBinding> &ABindings, int ARows);
    bool BlockBound() const { return !FBound.empty(); }
    // The rows the last Fetch brought.
    int FetchedRows() const { return FBound.empty() ? 1 : int(FFetched); }
    // A bound value of a row of the block: its bytes, and its indicator (the
    // whole value's length in bytes, or NullIndicator, or UnknownLength).
    const char *BoundData(int AColumn, int ARow) const;
    std::int64_t BoundIndicator(int AColumn, int ARow) const;
    std::size_t BoundWidth(int AColumn) const { return FBound.at(size_t(AColumn - 1)).Binding.Width; }
    // A bound text value of a row of the block; none when the binding was too
    // narrow for it (Position, then Text reads it whole).
    std::optional<QString> BoundText(int AColumn, int ARow);
    static const std::int64_t NullIndicator;
    static const std::int64_t UnknownLength;
    // Makes ARow of the block the row that Text, Bytes... read from.
    void Position(int ARow);
    // Each column read once per row, in any order the driver allows (left to right always works).
    std::optional<QString> Text(int AColumn);
    std::optional<std::int64_t> Int64(int AColumn);
    std::optional<double> Double(int AColumn);
    std::optional<QByteArray> Bytes(int AColumn);
    // A GUID in its lower-case text form, whatever form the driver prefers.
    std::optional<QString> Guid(int AColumn);
    void Close();

private:
    void Check(short AResult, const char *AWhat);
    void Unbind();
    // Text as the driver's own characters, decoded from its character set.
    std::optional<QString> NarrowText(int AColumn);

    struct TBound {
        TBinding Binding;
        std::vector<char> Data;
        std::vector<long> Indicators;
    };

    TConnection &FConnection;
    void *FHandle = nullptr;
    std::vector<unsigned short> FBuffer;
    std::vector<char> FNarrowBuffer;
    std::vector<TBound> FBound;
    std::vector<unsigned short> FRowStatus;
    unsigned long FFetched = 0;
};

// One connection to a data source; closed on destruction.
class TConnection {
public:
    TConnection();
    ~TConnection();
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;

    // SQLDriverConnect without prompting; raises EOdbcError and stays closed on failure.
    void Connect(const QString &AConnectionString);
    void Disconnect();
    bool Connected() const { return FConnected; }
    // SQLGetInfo of a text item; empty when the driver has none.
    QString InfoText(unsigned short AInfoType);
    void SetAutoCommit(bool AValue);
    void EndTransaction(bool ACommit);
    void *Handle() const { return FHandle; }

    // Whether the driver refuses to hand over text as wide characters (the
    // ANSI builds of some drivers do): text is then read as its own
    // characters. Learned from the first refusal and kept for every later
    // connection through a driver of that name.
    bool NarrowText() const { return FNarrowText; }
    void LearnNarrowText();
    // The character set such text arrives in: for a PostgreSQL server its
    // client encoding, else the system's. Raises when it cannot be decoded.
    const TEncoding &NarrowEncoding();

private:
    void *FHandle = nullptr;
    bool FConnected = false;
    bool FNarrowText = false;
    QString FDriverName;
    std::unique_ptr<TEncoding> FNarrowEncoding;
};

// The charset name of a PostgreSQL encoding name ("UTF8", "LATIN9", "WIN1252"),
// as iconv knows it; empty for one it has no name for.
QByteArray PostgresCharset(const QString &AEncoding);

// The SQL type a column is read as: drivers that hand Booleans over as
// characters still name their type "bool", which is read as a bit.
int EffectiveSQLType(int ASQLType, const QString &ATypeName);

// The lower-case text form of a GUID in the driver manager's binary form.
QString GuidText(const void *AGuid);

// The names of the drivers the driver manager knows, as "Driver=" takes them.
QStringList InstalledDrivers();

// The value the data source ADsn of the driver manager's odbc.ini files (the
// user's, then the system's) gives AKey; none when it gives none.
std::optional<QString> DataSourceValue(const QString &ADsn, const QString &AKey);

// The diagnostics of a handle as one message and the first SQLSTATE.
void RaiseDiagnostics(short AHandleType, void *AHandle, const QString &AContext);

// Connection strings: "key=value;" pairs, values in braces where they hold ";".
namespace ConnectionString {
// The value of a key (case ignored, braces removed); none when missing.
std::optional<QString> Value(const QString &AText, const QString &AKey);
// The string without the pairs of AKey (case ignored).
QString Without(const QString &AText, const QString &AKey);
// The pairs as the driver manager splits the string: each one's key and its
// own text, without the ";" that closes it.
struct TEntry {
    QString Key;
    QString Text;
};
QList<TEntry> Entries(const QString &AText);
// The pairs of the [ODBC] section of the FILEDSN file put in (the string's
// own pairs win), FILEDSN taken out: the driver manager's wide-character
// connect does not read file DSNs. Raises when the file cannot be read, or
// holds a key with ";", "{" or "}", which no pair of the string can hold.
QString ExpandFileDsn(const QString &AText);
// AText with "key=value;" appended, the value in braces (its "}" doubled)
// where it holds ";" or "}", starts with "{" or has spaces at an end.
QString With(const QString &AText, const QString &AKey, const QString &AValue);
} // namespace ConnectionString

} // namespace Odbc
