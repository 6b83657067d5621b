// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/OdbcApi.h"

#include "system/Korrin.System.Encoding.h"

#include <QFile>
#include <QList>
#include <QSet>

#include <cstring>
#include <langinfo.h>
#include <mutex>
#include <type_traits>
#include <vector>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

// Wraps the ODBC driver manager's C calls for connections, statements and connection strings, and
// reports failures as EOdbcError with the driver's diagnostics. A connection is opened first; a
// statement made on it runs a query or a catalogue call and is then fetched row by row or in bound
// blocks. Text normally travels as UTF-16; once a driver refuses that, its connection switches to
// the narrow calls and decodes the bytes with an encoding it works out and caches. The names of
// such drivers are shared by the process's connections under a mutex.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16 units");
// The fetched-row count, the row status array and the length indicators are handed to the driver
// by address, so their types must match in size and sign. A platform where they differ fails to
// build instead of having its memory overwritten.
static_assert(std::is_same_v<SQLLEN, long> && std::is_same_v<SQLULEN, unsigned long> &&
                  std::is_same_v<SQLUSMALLINT, unsigned short>,
              "the block buffers' types are the driver manager's");

namespace {

// Lends the string's own buffer, so the pointer is good only while AText lives unchanged. utf16()
// ends the text with a zero, which lets callers pass SQL_NTS as the length.
const SQLWCHAR *W(const QString &AText)
{
    return reinterpret_cast<const SQLWCHAR *>(AText.utf16());
}

// Null makes a catalogue call leave out the filter, whereas an empty string would ask for objects
// that have no schema. The const is cast away because ODBC declares its input text as non-const.
SQLWCHAR *WOrNull(const QString &AText)
{
    return AText.isEmpty() ? nullptr : const_cast<SQLWCHAR *>(W(AText));
}

// The process's environment, made on first use and kept until exit: drivers
// may keep per-environment state that outlives single connections.
SQLHENV Environment()
{
    static SQLHENV handle = SQL_NULL_HENV;
    static std::once_flag once;
    // Threads that arrive together wait for one allocation. A failure is remembered as the null
    // handle, so later calls throw as well without trying again.
    std::call_once(once, [] {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
            handle = SQL_NULL_HENV;
            return;
        }
        // ODBC wants the version set before a connection is allocated on the environment. It also
        // selects the 3.x SQLSTATEs that RefusesCType compares with.
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    });
    if (handle == SQL_NULL_HENV) {
        throw EOdbcError(QStringLiteral("The ODBC driver manager could not be initialised"), QString());
    }
    return handle;
}

// The drivers (by the name they give) known to refuse wide-character reads.
struct TNarrowDrivers {
    // Held by both users of Names, Connect and LearnNarrowText, since connections may be opened
    // and read on different threads.
    std::mutex Guard;
    QSet<QString> Names;
};

TNarrowDrivers &NarrowDrivers()
{
    static TNarrowDrivers drivers;
    return drivers;
}

// The first SQLSTATE of a handle's diagnostics; empty when there is none.
QString FirstState(SQLSMALLINT AHandleType, SQLHANDLE AHandle)
{
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    // Room for one character and the terminator: the message is not wanted, and a cut-off one
    // still counts as success.
    SQLWCHAR text[2];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(AHandleType, AHandle, 1, state, &native, text, 2, &length))) {
        return {};
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
}

// Whether a driver's SQLSTATE says it does not hand over values in the C type asked for.
bool RefusesCType(const QString &AState)
{
    // Drivers differ in the state they choose: a conversion not allowed, an unknown C type or an
    // optional feature left out. With another state the caller raises the failure as it is.
    return AState == QLatin1String("07006") || AState == QLatin1String("HY003") || AState == QLatin1String("HYC00");
}

// Splits "a=1;b={x;y}" into its pairs, keeping each pair's text as written.
struct TPair {
    QString Key;
    QString Value;
    // Start and End are a half-open range in the text, with the closing semicolon inside it, so
    // cutting a pair out leaves its neighbours properly separated. In "a=1;b=2" the first pair
    // spans 0 to 4 and the second 4 to 7.
    qsizetype Start = 0;
    qsizetype End = 0;
};

// Walks the text once, with i at the start of a pair and each pair's End beyond it, so the loop
// comes to an end on malformed text too. "a=1;b={x;y}" gives a with value 1 from 0 to 4, and b
// with value x;y from 4 to 11. Keys are trimmed and keep their case.
QList<TPair> Pairs(const QString &AText)
{
    QList<TPair> pairs;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n) {
        TPair pair;
        pair.Start = i;
        const qsizetype equals = AText.indexOf(QLatin1Char('='), i);
        const qsizetype semicolon = AText.indexOf(QLatin1Char(';'), i);
        // The semicolon is compared with the equals sign so that a bare word does not swallow the
        // next key. In "x;a=1" the semicolon is at 1 and the equals sign at 3, so x becomes a pair
        // of its own with an empty value.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A word without value, or an empty pair.
            const qsizetype end = semicolon < 0 ? n : semicolon;
            pair.Key = AText.mid(i, end - i).trimmed();
            pair.End = semicolon < 0 ? n : semicolon + 1;
            if (!pair.Key.isEmpty()) {
                pairs.append(pair);
            }
            i = pair.End;
            continue;
        }
        pair.Key = AText.mid(i, equals - i).trimmed();
        qsizetype j = equals + 1;
        while (j < n && AText.at(j) == QLatin1Char(' ')) {
            ++j;
        }
        // Inside braces a semicolon is plain text and a doubled closing brace stands for one:
        // {a}}b;c} gives a}b;c. Without a closing brace the value runs to the end of the text.
        if (j < n && AText.at(j) == QLatin1Char('{')) {
            ++j;
            while (j < n) {
                if (AText.at(j) == QLatin1Char('}')) {
                    if (j + 1 < n && AText.at(j + 1) == QLatin1Char('}')) {
                        pair.Value += QLatin1Char('}');
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                pair.Value += AText.at(j++);
            }
            // Text between the closing brace and the next semicolon does not enter Value but stays
            // in the pair's range, so Without removes it together with the pair.
            const qsizetype next = AText.indexOf(QLatin1Char(';'), j);
            pair.End = next < 0 ? n : next + 1;
        } else {
            const qsizetype next = AText.indexOf(QLatin1Char(';'), j);
            pair.Value = AText.mid(j, (next < 0 ? n : next) - j).trimmed();
            pair.End = next < 0 ? n : next + 1;
        }
        pairs.append(pair);
        i = pair.End;
    }
    return pairs;
}

} // namespace

namespace Odbc {

QString GuidText(const void *AGuid)
{
    SQLGUID value{};
    // Copied instead of cast, so AGuid may point into a plain byte buffer that is not aligned for
    // an SQLGUID.
    std::memcpy(&value, AGuid, sizeof(value));
    QString text = QStringLiteral("%1-%2-%3-")
                       .arg(uint(value.Data1), 8, 16, QLatin1Char('0'))
                       .arg(uint(value.Data2), 4, 16, QLatin1Char('0'))
                       .arg(uint(value.Data3), 4, 16, QLatin1Char('0'));
    // Data1 to Data3 are printed above as whole numbers padded with zeros, so 0x1A in Data1
    // becomes 0000001a. Data4 is a byte array printed in order, with the last dash after its
    // second byte; the text is 36 characters long.
    for (int i = 0; i < 8; ++i) {
        if (i == 2) {
            text += QLatin1Char('-');
        }
        text += QStringLiteral("%1").arg(uint(value.Data4[i]), 2, 16, QLatin1Char('0'));
    }
    return text;
}

QStringList InstalledDrivers()
{
    QStringList drivers;
    SQLWCHAR name[512];
    SQLWCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The driver manager keeps its place in the list, so the first call asks for the start and
    // later ones for the next entry. The end of the list and an error both stop the loop, and the
    // names read so far are returned.
    while (SQL_SUCCEEDED(
        SQLDriversW(Environment(), direction, name, 512, &nameLength, attributes, 2048, &attributesLength))) {
        // nameLength is the full length even when the name was cut, hence the cap at 511, the
        // buffer's 512 units less the terminator.
        drivers.append(QString::fromUtf16(reinterpret_cast<const char16_t *>(name), qMin<qsizetype>(nameLength, 511)));
        direction = SQL_FETCH_NEXT;
    }
    return drivers;
}

// A column whose type is named bool or boolean but which is reported as characters is treated as
// SQL_BIT, so SQL_VARCHAR with "BOOL" gives SQL_BIT. SQL_INTEGER with the same name comes back
// unchanged.
int EffectiveSQLType(int ASQLType, const QString &ATypeName)
{
    if ((ASQLType == SQL_VARCHAR || ASQLType == SQL_WVARCHAR || ASQLType == SQL_CHAR || ASQLType == SQL_WCHAR) &&
        (ATypeName.compare(QLatin1String("bool"), Qt::CaseInsensitive) == 0 ||
         ATypeName.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0)) {
        return SQL_BIT;
    }
    return ASQLType;
}

// Does not return: it joins up to 20 diagnostic records into one message and throws, with the
// first record's SQLSTATE as the error's state. Without records the message is AContext alone and
// the state is empty. It must run before another ODBC call on the handle, since that call would
// clear the diagnostics.
void RaiseDiagnostics(short AHandleType, void *AHandle, const QString &AContext)
{
    QStringList lines;
    QString firstState;
    for (SQLSMALLINT record = 1; record <= 20; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(1024);
        const SQLRETURN result = SQLGetDiagRecW(AHandleType, AHandle, record, state, &native, text.data(),
                                                SQLSMALLINT(text.size()), &length);
        if (!SQL_SUCCEEDED(result)) {
            break;
        }
        // length leaves out the terminator, so a message of 1024 units or more did not fit and is
        // read again: a length of 3000 takes a buffer of 3001.
        if (length >= SQLSMALLINT(text.size())) {
            text.resize(size_t(length) + 1);
            SQLGetDiagRecW(AHandleType, AHandle, record, state, &native, text.data(), SQLSMALLINT(text.size()),
                           &length);
        }
        const QString code = QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
        if (firstState.isEmpty()) {
            firstState = code;
        }
        // Both texts go into one arg() call, which fills the places in a single pass, so a percent
        // sign in the driver's message is not taken for a place marker.
        lines.append(QStringLiteral("[%1] %2").arg(
            code, QString::fromUtf16(reinterpret_cast<const char16_t *>(text.data()),
                                     qMin<qsizetype>(length, qsizetype(text.size()) - 1))));
    }
    QString message = AContext;
    if (!lines.isEmpty()) {
        message += QStringLiteral(": ") + lines.join(QStringLiteral("\n"));
    }
    throw EOdbcError(message, firstState);
}

// ---------------------------------------------------------------------------
// TConnection

TConnection::TConnection() = default;

TConnection::~TConnection()
{
    Disconnect();
}

// The earlier connection is closed first, so a failed attempt leaves the object disconnected and
// not on the old source. The members are set only once the driver has accepted the string.
void TConnection::Connect(const QString &AConnectionString)
{
    Disconnect();
    // Done before a handle is allocated, so a file DSN that cannot be read throws with nothing to
    // free.
    const QString expanded = ConnectionString::ExpandFileDsn(AConnectionString);
    SQLHDBC handle = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, Environment(), &handle))) {
        RaiseDiagnostics(SQL_HANDLE_ENV, Environment(), QStringLiteral("Could not open the ODBC data source"));
    }
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> out(1024);
    // Without a window and with SQL_DRIVER_NOPROMPT, a string that lacks something the driver
    // needs fails instead of opening a dialog.
    const SQLRETURN result = SQLDriverConnectW(handle, nullptr, const_cast<SQLWCHAR *>(W(expanded)), SQL_NTS,
                                               out.data(), SQLSMALLINT(out.size()), &length, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(result)) {
        // The diagnostics are read before the handle goes.
        try {
            RaiseDiagnostics(SQL_HANDLE_DBC, handle, QStringLiteral("Could not open the ODBC data source"));
        } catch (...) {
            // FHandle does not hold this handle yet, so Disconnect could not free it later.
            SQLFreeHandle(SQL_HANDLE_DBC, handle);
            throw;
        }
    }
    FHandle = handle;
    FConnected = true;
    // The new source may use another character set, so the encoding cached for the previous one
    // has to go.
    FNarrowEncoding.reset();
    // InfoText gives an empty text unless FConnected is set, so the name can be asked for only
    // from here on. It is the key under which a refusal of wide text is remembered.
    FDriverName = InfoText(SQL_DRIVER_NAME);
    {
        // Held for the lookup alone, so the query that NarrowEncoding may run below does not keep
        // other threads waiting.
        std::lock_guard lock(NarrowDrivers().Guard);
        FNarrowText = NarrowDrivers().Names.contains(FDriverName);
    }
    // Asked now, before a statement is open: a connection that rows are read
    // through belongs to the reading thread afterwards.
    if (FNarrowText) {
        try {
            NarrowEncoding();
        } catch (const EOdbcError &) {
            // Said again where text is read.
        }
    }
}

// Called by TStatement::Text when a driver refuses wide text. It switches this connection at once
// and lets later connections through the same driver start narrow; those already open find out by
// their own first refusal.
void TConnection::LearnNarrowText()
{
    FNarrowText = true;
    std::lock_guard lock(NarrowDrivers().Guard);
    NarrowDrivers().Names.insert(FDriverName);
}

// The result is kept until the next Connect, so the work is done once. A failure leaves nothing
// cached, and the next call tries again and throws afresh. The reference points to the
// connection's own object and must not be used after a reconnect.
const TEncoding &TConnection::NarrowEncoding()
{
    if (FNarrowEncoding) {
        return *FNarrowEncoding;
    }
    QByteArray charset;
    QString named;
    if (InfoText(SQL_DBMS_NAME).compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        // The server converts to its session's client encoding, which the
        // driver leaves as it is. The encoding's name is ASCII.
        FNarrowEncoding = TEncoding::UTF8();
        // FNarrowEncoding holds UTF-8 for the length of this query, because ExecDirect and Text on
        // a narrow connection come back to NarrowEncoding and would otherwise recurse without end.
        // It is dropped on both ways out, so the encoding kept in the end is the one the answer
        // names.
        try {
            TStatement query(*this);
            query.ExecDirect(QStringLiteral("show client_encoding"));
            if (query.Fetch()) {
                named = query.Text(1).value_or(QString());
                charset = PostgresCharset(named);
            }
        } catch (...) {
            FNarrowEncoding.reset();
            throw;
        }
        FNarrowEncoding.reset();
    } else {
        // For other sources the character set of the process's locale is used. It is the locale in
        // force at this moment; a change after the encoding is cached has no effect on this
        // connection.
        charset = QByteArray(nl_langinfo(CODESET));
        named = QString::fromLatin1(charset);
    }
    // A code page of 0 is read as UTF-8, while a negative one counts as unknown and ends in the
    // error below whatever Create returned for it.
    const int codePage = TEncoding::CodePageOfCharset(charset);
    FNarrowEncoding = TEncoding::Create(codePage == 0 ? TEncoding::CP_UTF8 : codePage);
    if (codePage < 0 || !FNarrowEncoding) {
        FNarrowEncoding.reset();
        throw EOdbcError(QStringLiteral("The ODBC driver hands over text in %1, which cannot be read")
                             .arg(named.isEmpty() ? QStringLiteral("a character set it does not name") : named),
                         QString());
    }
    return *FNarrowEncoding;
}

// Turns the server's name for an encoding into the charset name that NarrowEncoding looks up. Case
// and outer spaces do not matter. A name neither in the table nor of the WIN form gives an empty
// array.
QByteArray PostgresCharset(const QString &AEncoding)
{
    const QString name = AEncoding.trimmed().toUpper();
    static const struct {
        const char *Name;
        const char *Charset;
    } Known[] = {
        {"UTF8", "UTF-8"},
        {"UNICODE", "UTF-8"},
        {"SQL_ASCII", "UTF-8"},
        {"LATIN1", "ISO-8859-1"},
        {"LATIN2", "ISO-8859-2"},
        {"LATIN3", "ISO-8859-3"},
        {"LATIN4", "ISO-8859-4"},
        {"LATIN5", "ISO-8859-9"},
        {"LATIN6", "ISO-8859-10"},
        {"LATIN7", "ISO-8859-13"},
        {"LATIN8", "ISO-8859-14"},
        {"LATIN9", "ISO-8859-15"},
        {"LATIN10", "ISO-8859-16"},
        {"ISO_8859_5", "ISO-8859-5"},
        {"ISO_8859_6", "ISO-8859-6"},
        {"ISO_8859_7", "ISO-8859-7"},
        {"ISO_8859_8", "ISO-8859-8"},
        {"KOI8R", "KOI8-R"},
        {"KOI8U", "KOI8-U"},
        {"EUC_JP", "EUC-JP"},
        {"EUC_KR", "EUC-KR"},
        {"EUC_CN", "GBK"},
        {"SJIS", "SHIFT_JIS"},
        {"BIG5", "BIG5"},
        {"GBK", "GBK"},
        {"GB18030", "GB18030"},
        {"UHC", "CP949"},
        {"WIN866", "CP866"},
        {"WIN874", "CP874"},
    };
    for (const auto &known : Known) {
        if (name == QLatin1String(known.Name)) {
            return known.Charset;
        }
    }
    // Seven characters are WIN and a four-character number: WIN1252 becomes WINDOWS-1252. WIN866
    // and WIN874 have six, so they need their entries in the table.
    if (name.startsWith(QLatin1String("WIN")) && name.size() == 7) {
        return "WINDOWS-" + name.mid(3).toLatin1();
    }
    return {};
}

void TConnection::Disconnect()
{
    // Makes a repeated call harmless, as when the destructor follows an explicit Disconnect.
    // Below, the order is ODBC's: a connection with an open transaction refuses to disconnect, and
    // a connected handle cannot be freed.
    if (FHandle == nullptr) {
        return;
    }
    if (FConnected) {
        // An open transaction is given up: the source is only read.
        SQLEndTran(SQL_HANDLE_DBC, FHandle, SQL_ROLLBACK);
        SQLDisconnect(FHandle);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, FHandle);
    FHandle = nullptr;
    FConnected = false;
}

// An empty text means not connected, no answer from the driver or an empty answer, so a caller
// cannot tell these apart.
QString TConnection::InfoText(unsigned short AInfoType)
{
    if (!FConnected) {
        return {};
    }
    std::vector<SQLWCHAR> buffer(1024);
    SQLSMALLINT length = 0;
    // This call counts in bytes, unlike SQLDriverConnectW, so 1024 units are passed as 2048 and
    // the returned length is halved. The cap keeps a longer answer to the 1023 units the buffer
    // holds.
    const SQLRETURN result =
        SQLGetInfoW(FHandle, AInfoType, buffer.data(), SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length);
    if (!SQL_SUCCEEDED(result)) {
        return {};
    }
    const qsizetype units = qMin<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), qsizetype(buffer.size()) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), units);
}

// The mode is a number carried in the pointer argument, not an address. With auto-commit off,
// statements join a transaction that lasts until EndTransaction or the rollback in Disconnect.
void TConnection::SetAutoCommit(bool AValue)
{
    const SQLRETURN result = SQLSetConnectAttrW(
        FHandle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(AValue ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(result)) {
        RaiseDiagnostics(SQL_HANDLE_DBC, FHandle, QStringLiteral("Could not change the transaction mode"));
    }
}

// With auto-commit off, the next statement opens the following transaction by itself, which is why
// there is no matching call to begin one.
void TConnection::EndTransaction(bool ACommit)
{
    const SQLRETURN result = SQLEndTran(SQL_HANDLE_DBC, FHandle, ACommit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(result)) {
        RaiseDiagnostics(SQL_HANDLE_DBC, FHandle, QStringLiteral("Could not end the transaction"));
    }
}

// ---------------------------------------------------------------------------
// TStatement

TStatement::TStatement(TConnection &AConnection) : FConnection(AConnection)
{
    // The statement keeps a reference to the connection and a handle that hangs on it, so it must
    // be destroyed before the connection is closed: SQLDisconnect frees the statements still open
    // on it.
    if (!AConnection.Connected()) {
        throw EOdbcError(QStringLiteral("The ODBC data source is not connected"), QString());
    }
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, AConnection.Handle(), &handle))) {
        // There is no statement handle yet, so the diagnostics are on the connection.
        RaiseDiagnostics(SQL_HANDLE_DBC, AConnection.Handle(), QStringLiteral("Could not create a statement"));
    }
    FHandle = handle;
}

TStatement::~TStatement()
{
    if (FHandle) {
        SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
    }
}

// SQL_NO_DATA passes, since running out of data is no error; Fetch and Text test for it
// themselves. SQL_SUCCESS_WITH_INFO passes too, which is how a piece of a long value comes back.
void TStatement::Check(short AResult, const char *AWhat)
{
    if (!SQL_SUCCEEDED(AResult) && AResult != SQL_NO_DATA) {
        RaiseDiagnostics(SQL_HANDLE_STMT, FHandle, QString::fromLatin1(AWhat));
    }
}

// Text in the driver's own characters for the narrow calls, which the
// driver manager hands over unchanged; null for an empty text.
class TNarrow {
public:
    TNarrow(TConnection &AConnection, const QString &AText)
        : FBytes(AText.isEmpty() ? QByteArray() : AConnection.NarrowEncoding().GetBytes(AText))
    {
    }
    // A null array marks the empty text and gives a null pointer with length 0, which the
    // catalogue calls take as no filter. The pointer leads into FBytes, so the TNarrow object has
    // to outlive the call. QByteArray keeps a zero after its last byte, hence SQL_NTS as the
    // length.
    SQLCHAR *Data() { return FBytes.isNull() ? nullptr : reinterpret_cast<SQLCHAR *>(FBytes.data()); }
    SQLSMALLINT Length() const { return FBytes.isNull() ? 0 : SQLSMALLINT(SQL_NTS); }

private:
    QByteArray FBytes;
};

// The text and the names a statement sends go as the driver's own characters
// where it reads no wide ones: the driver manager's conversion for it depends
// on the process's locale, not on the driver's character set.
void TStatement::ExecDirect(const QString &ASQL)
{
    // A statement with an open cursor refuses another query, so the old result and its bindings go
    // first. The catalogue calls below do the same.
    Close();
    if (FConnection.NarrowText()) {
        TNarrow sql(FConnection, ASQL);
        Check(SQLExecDirect(FHandle, sql.Data(), SQL_NTS), "Could not run the query");
        return;
    }
    Check(SQLExecDirectW(FHandle, const_cast<SQLWCHAR *>(W(ASQL)), SQL_NTS), "Could not run the query");
}

// Null arguments set no filter on catalogue, schema, name or type. The wide call serves narrow
// drivers as well, because no text is sent; the rows are then fetched like those of a query.
void TStatement::Tables()
{
    Close();
    Check(SQLTablesW(FHandle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "Could not list the tables");
}

// Leaves a result with one row per column, to be read with Fetch and the value methods. An empty
// ASchema sends no schema filter, so tables of that name in several schemas may answer.
void TStatement::Columns(const QString &ASchema, const QString &ATable)
{
    Close();
    if (FConnection.NarrowText()) {
        TNarrow schema(FConnection, ASchema);
        TNarrow table(FConnection, ATable);
        Check(SQLColumns(FHandle, nullptr, 0, schema.Data(), schema.Length(), table.Data(), table.Length(), nullptr, 0),
              "Could not read the columns");
        return;
    }
    Check(SQLColumnsW(FHandle, nullptr, 0, WOrNull(ASchema), ASchema.isEmpty() ? 0 : SQL_NTS,
                      const_cast<SQLWCHAR *>(W(ATable)), SQL_NTS, nullptr, 0),
          "Could not read the columns");
}

// SQL_INDEX_ALL asks for unique and other indexes alike, and SQL_QUICK lets the driver leave out
// counts it does not have at hand. The result may also hold a SQL_TABLE_STAT row about the table
// itself, which is not an index.
void TStatement::Statistics(const QString &ASchema, const QString &ATable)
{
    Close();
    if (FConnection.NarrowText()) {
        TNarrow schema(FConnection, ASchema);
        TNarrow table(FConnection, ATable);
        Check(SQLStatistics(FHandle, nullptr, 0, schema.Data(), schema.Length(), table.Data(), table.Length(),
                            SQL_INDEX_ALL, SQL_QUICK),
              "Could not read the indexes");
        return;
    }
    Check(SQLStatisticsW(FHandle, nullptr, 0, WOrNull(ASchema), ASchema.isEmpty() ? 0 : SQL_NTS,
                         const_cast<SQLWCHAR *>(W(ATable)), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
          "Could not read the indexes");
}

// Gives one row for each column of the key and none for a table without a key, in which case the
// first Fetch returns false.
void TStatement::PrimaryKeys(const QString &ASchema, const QString &ATable)
{
    Close();
    if (FConnection.NarrowText()) {
        TNarrow schema(FConnection, ASchema);
        TNarrow table(FConnection, ATable);
        Check(SQLPrimaryKeys(FHandle, nullptr, 0, schema.Data(), schema.Length(), table.Data(), table.Length()),
              "Could not read the primary key");
        return;
    }
    Check(SQLPrimaryKeysW(FHandle, nullptr, 0, WOrNull(ASchema), ASchema.isEmpty() ? 0 : SQL_NTS,
                          const_cast<SQLWCHAR *>(W(ATable)), SQL_NTS),
          "Could not read the primary key");
}

// Is 0 after a statement that yields no rows, such as an update.
int TStatement::ColumnCount()
{
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(FHandle, &count), "Could not read the result columns");
    return count;
}

// AColumn counts from 1. The describe call has to succeed, while the type name and the sign are
// extras: if the driver does not answer, those members keep what TColumnInfo starts with. The type
// name is asked before the caller sees SQLType, since it can turn a text type into SQL_BIT.
TColumnInfo TStatement::Describe(int AColumn)
{
    TColumnInfo info;
    SQLWCHAR name[512] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT decimals = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    if (FConnection.NarrowText()) {
        SQLCHAR narrow[1024] = {};
        Check(SQLDescribeCol(FHandle, SQLUSMALLINT(AColumn), narrow, 1024, &nameLength, &type, &size, &decimals,
                             &nullable),
              "Could not describe a result column");
        info.Name = FConnection.NarrowEncoding().GetString(
            QByteArray(reinterpret_cast<const char *>(narrow), qMin<qsizetype>(nameLength, 1023)));
    } else {
        Check(
            SQLDescribeColW(FHandle, SQLUSMALLINT(AColumn), name, 512, &nameLength, &type, &size, &decimals, &nullable),
            "Could not describe a result column");
        info.Name = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), qMin<qsizetype>(nameLength, 511));
    }
    info.SQLType = type;
    info.Size = size;
    info.Decimals = decimals;
    // An unknown answer counts as nullable, so a column is not null only on the driver's word.
    info.Nullable = nullable != SQL_NO_NULLS;
    SQLSMALLINT typeNameLength = 0;
    if (FConnection.NarrowText()) {
        // The driver manager's wide form of a narrow driver's answer reads past its own buffer.
        SQLCHAR typeName[512] = {};
        if (SQL_SUCCEEDED(SQLColAttribute(FHandle, SQLUSMALLINT(AColumn), SQL_DESC_TYPE_NAME, typeName,
                                          SQLSMALLINT(sizeof(typeName)), &typeNameLength, nullptr))) {
            // The driver's length is held between 0 and 511, so neither a negative length nor that
            // of a cut name leads outside the 512-byte buffer.
            info.TypeName = FConnection.NarrowEncoding().GetString(
                QByteArray(reinterpret_cast<const char *>(typeName),
                           qBound(qsizetype(0), qsizetype(typeNameLength), qsizetype(511))));
            info.SQLType = EffectiveSQLType(info.SQLType, info.TypeName);
        }
    } else {
        SQLWCHAR typeName[256] = {};
        if (SQL_SUCCEEDED(SQLColAttributeW(FHandle, SQLUSMALLINT(AColumn), SQL_DESC_TYPE_NAME, typeName,
                                           SQLSMALLINT(sizeof(typeName)), &typeNameLength, nullptr))) {
            // The length is in bytes here: 14 bytes are the 7 letters of varchar. The cap is the
            // buffer's 256 units less the terminator.
            info.TypeName = QString::fromUtf16(reinterpret_cast<const char16_t *>(typeName),
                                               qMin<qsizetype>(typeNameLength / qsizetype(sizeof(SQLWCHAR)), 255));
            info.SQLType = EffectiveSQLType(info.SQLType, info.TypeName);
        }
    }
    SQLLEN isUnsigned = SQL_FALSE;
    if (SQL_SUCCEEDED(FConnection.NarrowText() ? SQLColAttribute(FHandle, SQLUSMALLINT(AColumn), SQL_DESC_UNSIGNED,
                                                                 nullptr, 0, nullptr, &isUnsigned)
                                               : SQLColAttributeW(FHandle, SQLUSMALLINT(AColumn), SQL_DESC_UNSIGNED,
                                                                  nullptr, 0, nullptr, &isUnsigned))) {
        // ODBC answers SQL_TRUE for columns that are not numeric too, so this member means
        // something for number types alone.
        info.Unsigned = isUnsigned == SQL_TRUE;
    }
    return info;
}

// Both marks are negative, so an indicator can serve as a byte length only after they have been
// ruled out.
const std::int64_t TStatement::NullIndicator = SQL_NULL_DATA;
const std::int64_t TStatement::UnknownLength = SQL_NO_TOTAL;

// Moves to the next row or, after BindBlock, to the next block, whose row count the driver writes
// into FFetched. It returns false at the end of the rows. FFetched is cleared first so that the
// previous block's count cannot be mistaken for a new one.
bool TStatement::Fetch()
{
    FFetched = 0;
    const SQLRETURN result = SQLFetch(FHandle);
    if (result == SQL_NO_DATA) {
        return false;
    }
    Check(result, "Could not read a row");
    // A block can come back as a success with information although one of its rows failed, so the
    // status of each fetched row is looked at. One failed row raises for the whole block.
    for (unsigned long row = 0; row < FFetched && !FBound.empty(); ++row) {
        if (FRowStatus[row] == SQL_ROW_ERROR) {
            RaiseDiagnostics(SQL_HANDLE_STMT, FHandle, QStringLiteral("Could not read a row"));
        }
    }
    // Without bound columns the driver does not fill FFetched, and the successful fetch itself
    // means there is a row.
    return FBound.empty() || FFetched > 0;
}

// Gives each column a buffer for ARows rows, ABindings[i] belonging to column i + 1. False means
// the driver cannot do it; what was set is undone, and the caller can read value by value instead.
// It is called after the query has run and before the first Fetch, since ExecDirect drops bindings
// through Close.
bool TStatement::BindBlock(const std::vector<TBinding> &ABindings, int ARows)
{
    Unbind();
    // Without positioning inside a block, a cut-off value can only be read
    // again whole when the block is that one row.
    SQLUSMALLINT setPos = SQL_FALSE;
    SQLUINTEGER extensions = 0;
    // SQLGetData must work on bound columns, on columns before the last bound one and in free
    // order, because a value too long for its buffer is read again after the row has been fetched.
    const SQLUINTEGER needed = SQL_GD_BOUND | SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER;
    if (!SQL_SUCCEEDED(
            SQLGetInfoW(FConnection.Handle(), SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr)) ||
        (extensions & needed) != needed) {
        return false;
    }
    if (!SQL_SUCCEEDED(SQLGetFunctions(FConnection.Handle(), SQL_API_SQLSETPOS, &setPos)) || setPos != SQL_TRUE ||
        (extensions & SQL_GD_BLOCK) == 0) {
        ARows = 1;
    }
    const auto attribute = [&](SQLINTEGER AAttribute, SQLPOINTER AValue) {
        // Plain success is required: a success with information can mean that the driver put
        // another value in place, such as a smaller array size, which the buffers would not match.
        return SQLSetStmtAttrW(FHandle, AAttribute, AValue, 0) == SQL_SUCCESS;
    };
    // Its size is the block size actually used, perhaps lowered to 1 above, and Position goes by
    // it. Filling it before the attributes are set also lets Unbind see that there is something to
    // undo.
    FRowStatus.assign(size_t(ARows), SQL_ROW_NOROW);
    if (!attribute(SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN)) ||
        !attribute(SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(ARows))) ||
        !attribute(SQL_ATTR_ROWS_FETCHED_PTR, &FFetched) || !attribute(SQL_ATTR_ROW_STATUS_PTR, FRowStatus.data())) {
        Unbind();
        return false;
    }
    // The driver keeps the addresses of the Data and Indicators buffers set up below, so these
    // must not be resized until Unbind has taken the driver's pointers away.
    FBound.resize(ABindings.size());
    for (size_t i = 0; i < ABindings.size(); ++i) {
        TBound &bound = FBound[i];
        bound.Binding = ABindings[i];
        bound.Data.assign(bound.Binding.Width * size_t(ARows), 0);
        bound.Indicators.assign(size_t(ARows), 0);
        SQLSMALLINT type = SQL_C_WCHAR;
        switch (bound.Binding.Type) {
        case TBoundType::Int64:
            type = SQL_C_SBIGINT;
            break;
        case TBoundType::Double:
            type = SQL_C_DOUBLE;
            break;
        case TBoundType::Guid:
            type = SQL_C_GUID;
            break;
        case TBoundType::Bytes:
            type = SQL_C_BINARY;
            break;
        case TBoundType::WideText:
            // The driver's own characters take at most four bytes where a wide one takes two.
            if (FConnection.NarrowText()) {
                type = SQL_C_CHAR;
                // A width of 22 bytes holds 10 wide characters and a terminator; (22 / 2 - 1) * 4
                // + 1 gives 41 bytes, 10 characters of up to four bytes and a one-byte terminator.
                // BoundText reads the changed width, so both have to agree.
                bound.Binding.Width = (bound.Binding.Width / sizeof(SQLWCHAR) - 1) * 4 + 1;
                bound.Data.assign(bound.Binding.Width * size_t(ARows), 0);
            }
            break;
        }
        if (!SQL_SUCCEEDED(SQLBindCol(FHandle, SQLUSMALLINT(i + 1), type, bound.Data.data(),
                                      SQLLEN(bound.Binding.Width), bound.Indicators.data()))) {
            Unbind();
            return false;
        }
    }
    return true;
}

// A column's values lie Width bytes apart, so with a width of 8 row 3 starts at byte 24. AColumn
// counts from 1 and ARow from 0, and ARow must lie within the fetched block.
const char *TStatement::BoundData(int AColumn, int ARow) const
{
    const TBound &bound = FBound.at(size_t(AColumn - 1));
    return bound.Data.data() + bound.Binding.Width * size_t(ARow);
}

// The value's full length in bytes, or NullIndicator or UnknownLength. A length beyond the room in
// the buffer tells that the value was cut off.
std::int64_t TStatement::BoundIndicator(int AColumn, int ARow) const
{
    return FBound.at(size_t(AColumn - 1)).Indicators.at(size_t(ARow));
}

// Makes ARow the row that SQLGetData reads from, for a value that did not fit its bound buffer.
// ODBC counts block rows from 1, so row 0 is sent as 1. A one-row block already stands on its row,
// and its driver may not have SQLSetPos at all.
void TStatement::Position(int ARow)
{
    if (FRowStatus.size() == 1) {
        return;
    }
    Check(SQLSetPos(FHandle, SQLSETPOSIROW(ARow + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE), "Could not read a row");
}

void TStatement::Unbind()
{
    // BindBlock fills FRowStatus before it sets an attribute, so a binding that failed half-way
    // passes this test and is undone as well.
    if (FBound.empty() && FRowStatus.empty()) {
        return;
    }
    // The driver's pointers go before the buffers are cleared; in the other order a fetch could
    // write into freed memory. The array size returns to 1 so that later unbound fetches move by
    // single rows.
    SQLFreeStmt(FHandle, SQL_UNBIND);
    SQLSetStmtAttrW(FHandle, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(FHandle, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttrW(FHandle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
    FBound.clear();
    FRowStatus.clear();
    FFetched = 0;
}

// No value means a database null, which differs from an empty text. Each SQLGetData call goes on
// where the last one ended, so a column's value can be read once per row.
std::optional<QString> TStatement::Text(int AColumn)
{
    if (FConnection.NarrowText()) {
        return NarrowText(AColumn);
    }
    // Read in pieces: long text arrives in as many calls as it needs. The
    // buffer is the statement's, kept from value to value.
    QString text;
    std::vector<SQLWCHAR> &buffer = FBuffer;
    if (buffer.empty()) {
        buffer.resize(4096);
    }
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(FHandle, SQLUSMALLINT(AColumn), SQL_C_WCHAR, buffer.data(),
                                            SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &indicator);
        if (result == SQL_NO_DATA) {
            break;
        }
        // The switch is made only while text is empty, so nothing has been taken from the column
        // and NarrowText can read it from the start. Other errors fall through to Check.
        if (result == SQL_ERROR && text.isEmpty() && RefusesCType(FirstState(SQL_HANDLE_STMT, FHandle))) {
            // A driver that hands over no wide characters, on its first such refusal.
            FConnection.LearnNarrowText();
            return NarrowText(AColumn);
        }
        Check(result, "Could not read a value");
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        const qsizetype capacity = qsizetype(buffer.size()) - 1;
        // The indicator is what was left before this call, in bytes, so it exceeds the buffer
        // until the last piece. A text of 10000 characters in a buffer of 4096 units comes as
        // 4095, 4095 and 1810; the terminator of each piece is left out.
        const qsizetype got = indicator == SQL_NO_TOTAL || indicator / qsizetype(sizeof(SQLWCHAR)) > capacity
                                  ? capacity
                                  : indicator / qsizetype(sizeof(SQLWCHAR));
        text.append(QStringView(reinterpret_cast<const char16_t *>(buffer.data()), got));
        // A cut-off piece comes as success with information and the loop goes on; plain success
        // marks the last piece.
        if (result == SQL_SUCCESS) {
            break;
        }
    }
    return text;
}

// The narrow form of Text. The bytes are decoded after the last piece is joined on, since a piece
// can end in the middle of a multi-byte character.
std::optional<QString> TStatement::NarrowText(int AColumn)
{
    const TEncoding &encoding = FConnection.NarrowEncoding();
    QByteArray bytes;
    std::vector<char> &buffer = FNarrowBuffer;
    if (buffer.empty()) {
        buffer.resize(8192);
    }
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN result =
            SQLGetData(FHandle, SQLUSMALLINT(AColumn), SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator);
        if (result == SQL_NO_DATA) {
            break;
        }
        Check(result, "Could not read a value");
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        // Every piece but the last fills the buffer up to its terminator.
        const qsizetype capacity = qsizetype(buffer.size()) - 1;
        const qsizetype got = indicator == SQL_NO_TOTAL || indicator > capacity ? capacity : qsizetype(indicator);
        bytes.append(buffer.data(), got);
        if (result == SQL_SUCCESS) {
            break;
        }
    }
    return encoding.GetString(bytes);
}

// No value here means that the buffer did not hold the text whole, not a null; the caller can then
// use Position and Text to read it again. A null has to be ruled out through BoundIndicator
// beforehand, as its mark is no length.
std::optional<QString> TStatement::BoundText(int AColumn, int ARow)
{
    const std::int64_t indicator = BoundIndicator(AColumn, ARow);
    const char *data = BoundData(AColumn, ARow);
    if (FConnection.NarrowText()) {
        // The terminator takes one byte, so a width of 41 holds up to 40 bytes, and an indicator
        // of 41 means the text was cut.
        const qsizetype room = qsizetype(BoundWidth(AColumn)) - 1;
        if (indicator == SQL_NO_TOTAL || indicator > room) {
            return std::nullopt;
        }
        return FConnection.NarrowEncoding().GetString(QByteArray(data, qsizetype(indicator)));
    }
    // A wide terminator takes two bytes: a width of 22 leaves room for 20, which are 10
    // characters.
    const qsizetype room = qsizetype(BoundWidth(AColumn)) - qsizetype(sizeof(SQLWCHAR));
    if (indicator == SQL_NO_TOTAL || indicator > room) {
        return std::nullopt;
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(data),
                              qsizetype(indicator) / qsizetype(sizeof(SQLWCHAR)));
}

// The driver does the conversion. A number beyond 64 bits fails there and raises through Check
// instead of wrapping round.
std::optional<std::int64_t> TStatement::Int64(int AColumn)
{
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(FHandle, SQLUSMALLINT(AColumn), SQL_C_SBIGINT, &value, sizeof(value), &indicator),
          "Could not read a value");
    if (indicator == SQL_NULL_DATA) {
        return std::nullopt;
    }
    return std::int64_t(value);
}

// The driver converts to the nearest double, so a decimal with more than about 15 digits can lose
// its last ones; Text keeps them.
std::optional<double> TStatement::Double(int AColumn)
{
    SQLDOUBLE value = 0;
    SQLLEN indicator = 0;
    Check(SQLGetData(FHandle, SQLUSMALLINT(AColumn), SQL_C_DOUBLE, &value, sizeof(value), &indicator),
          "Could not read a value");
    if (indicator == SQL_NULL_DATA) {
        return std::nullopt;
    }
    return double(value);
}

// Works like Text, but binary pieces have no terminator and fill the whole buffer: 40000 bytes
// come as 16384, 16384 and 7232. An empty value gives an empty array, a null gives no value.
std::optional<QByteArray> TStatement::Bytes(int AColumn)
{
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN result =
            SQLGetData(FHandle, SQLUSMALLINT(AColumn), SQL_C_BINARY, buffer, SQLLEN(sizeof(buffer)), &indicator);
        if (result == SQL_NO_DATA) {
            break;
        }
        Check(result, "Could not read a value");
        if (indicator == SQL_NULL_DATA) {
            return std::nullopt;
        }
        const qsizetype got = indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof(buffer))
                                  ? qsizetype(sizeof(buffer))
                                  : qsizetype(indicator);
        bytes.append(buffer, got);
        if (result == SQL_SUCCESS) {
            break;
        }
    }
    return bytes;
}

std::optional<QString> TStatement::Guid(int AColumn)
{
    SQLGUID value{};
    SQLLEN indicator = 0;
    Check(SQLGetData(FHandle, SQLUSMALLINT(AColumn), SQL_C_GUID, &value, sizeof(value), &indicator),
          "Could not read a value");
    if (indicator == SQL_NULL_DATA) {
        return std::nullopt;
    }
    return GuidText(&value);
}

// Makes the statement ready for another query. Closing where no cursor is open does nothing, so
// this can be called on a new statement too.
void TStatement::Close()
{
    SQLFreeStmt(FHandle, SQL_CLOSE);
    Unbind();
}

// ---------------------------------------------------------------------------
// Connection strings

std::optional<QString> DataSourceValue(const QString &ADsn, const QString &AKey)
{
    // A default no value can equal tells a missing key from an empty one.
    static const char Missing[] = "\x01";
    std::vector<char> buffer(1024);
    // The data source's name is the section and AKey the entry in it. The temporary UTF-8 arrays
    // live until the call returns, so their pointers hold for its whole length.
    const int length = SQLGetPrivateProfileString(ADsn.toUtf8().constData(), AKey.toUtf8().constData(), Missing,
                                                  buffer.data(), int(buffer.size()), "odbc.ini");
    // An entry that is there but empty passes this test and gives an empty text, so callers can
    // tell it from a missing one.
    if (length < 0 || std::strcmp(buffer.data(), Missing) == 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(buffer.data(), qMin(length, int(buffer.size()) - 1)).trimmed();
}

namespace ConnectionString {

// Keys are compared without regard to case and the first match wins: "uid=a;UID=b" gives a. Braces
// are already taken off the value.
std::optional<QString> Value(const QString &AText, const QString &AKey)
{
    for (const TPair &pair : Pairs(AText)) {
        if (pair.Key.compare(AKey, Qt::CaseInsensitive) == 0) {
            return pair.Value;
        }
    }
    return std::nullopt;
}

// Copies the stretches between the removed pairs from the original, so the others keep their
// spacing and braces. Removing b from "a=1;b=2;c=3" copies 0 to 4, moves kept to 8 and adds the
// rest, giving "a=1;c=3". Repeated pairs of that key go as well.
QString Without(const QString &AText, const QString &AKey)
{
    QString result;
    qsizetype kept = 0;
    for (const TPair &pair : Pairs(AText)) {
        if (pair.Key.compare(AKey, Qt::CaseInsensitive) == 0) {
            result += AText.mid(kept, pair.Start - kept);
            kept = pair.End;
        }
    }
    result += AText.mid(kept);
    return result;
}

// Gives the pairs' text as it was written, braces included, where Value gives the decoded one. The
// closing semicolon is taken off, and the last pair may have had none.
QList<TEntry> Entries(const QString &AText)
{
    QList<TEntry> entries;
    for (const TPair &pair : Pairs(AText)) {
        QString text = AText.mid(pair.Start, pair.End - pair.Start);
        if (text.endsWith(QLatin1Char(';'))) {
            text.chop(1);
        }
        entries.append({pair.Key, text});
    }
    return entries;
}

// Replaces FILEDSN by the keys in the file's [ODBC] section. With "FILEDSN=f;UID=me" and a file
// holding UID=you and SERVER=s, the result is "UID=me;SERVER=s;". A string without FILEDSN comes
// back unchanged, and a file that cannot be opened raises.
QString ExpandFileDsn(const QString &AText)
{
    const std::optional<QString> fileName = Value(AText, QStringLiteral("FILEDSN"));
    if (!fileName) {
        return AText;
    }
    QFile file(*fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EOdbcError(QStringLiteral("Cannot open the file DSN %1: %2").arg(*fileName, file.errorString()),
                         QStringLiteral("IM002"));
    }
    QString result = Without(AText, QStringLiteral("FILEDSN"));
    bool inSection = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Trimming also removes the carriage return that splitting at line feeds leaves on lines
        // written with both.
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(QLatin1Char('['))) {
            inSection = text.compare(QLatin1String("[ODBC]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        // Skips lines outside the section, lines without an equals sign or with nothing before it,
        // and comment lines starting with a semicolon or a hash.
        if (!inSection || equals <= 0 || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QString key = text.left(equals).trimmed();
        // Written into the string, such a key would end its pair early and start others.
        if (key.contains(QLatin1Char(';')) || key.contains(QLatin1Char('{')) || key.contains(QLatin1Char('}'))) {
            throw EOdbcError(QStringLiteral("The file DSN %1 has a key that a connection string cannot hold: %2")
                                 .arg(*fileName, key),
                             QStringLiteral("IM002"));
        }
        // What the string itself says wins over the file.
        if (!Value(result, key)) {
            // The key is looked up in the growing result, so one that is repeated in the file
            // keeps its first value.
            result = With(result, key, text.mid(equals + 1).trimmed());
        }
    }
    return result;
}

// Appends the pair without looking for an earlier one. Since Value takes the first match, a key
// already in the text has to be removed with Without before its value can be changed this way.
QString With(const QString &AText, const QString &AKey, const QString &AValue)
{
    QString result = AText;
    if (!result.isEmpty() && !result.trimmed().endsWith(QLatin1Char(';'))) {
        result += QLatin1Char(';');
    }
    // Braces only where the value needs them: some drivers keep them as part of the value.
    const bool plain = !AValue.contains(QLatin1Char(';')) && !AValue.startsWith(QLatin1Char('{')) &&
                       !AValue.contains(QLatin1Char('}')) && AValue.trimmed() == AValue;
    if (plain) {
        return result + AKey + QLatin1Char('=') + AValue + QLatin1Char(';');
    }
    // A value a}b;c is written as {a}}b;c}, which Pairs reads back as a}b;c. Braces also keep the
    // spaces at the ends of a value, which would be trimmed otherwise.
    return result + AKey + QStringLiteral("={") + QString(AValue).replace(QLatin1Char('}'), QLatin1String("}}")) +
           QStringLiteral("};");
}

} // namespace ConnectionString

} // namespace Odbc
