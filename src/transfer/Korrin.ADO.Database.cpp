// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Korrin.ADO.Database.h"

#include "transfer/Korrin.ADO.h"
#include "transfer/OdbcApi.h"

#include "schema/Tessaly.MetadataList.h"
#include "system/FileIdentity.h"

#include <QFile>

#include <exception>

#include <sql.h>
#include <sqlext.h>

namespace {

// The database file a connection string names, directly or through its file
// DSN: what the SQLite driver would open.
QString NamedDatabaseFile(const QString &AConnectionString)
{
    if (std::optional<QString> file = Odbc::ConnectionString::Value(AConnectionString, QStringLiteral("Database"))) {
        return *file;
    }
    const std::optional<QString> dsn = Odbc::ConnectionString::Value(AConnectionString, QStringLiteral("FILEDSN"));
    if (!dsn) {
        return {};
    }
    QFile file(*dsn);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals > 0 && text.left(equals).trimmed().compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0) {
            return text.mid(equals + 1).trimmed();
        }
    }
    return {};
}

bool IsPostgresServer(Odbc::TConnection &AConnection)
{
    return AConnection.InfoText(SQL_DBMS_NAME).compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0;
}

// Rows the PostgreSQL driver takes from its server cursor at a time: a few of
// the import's blocks, so a fetch's round trip is shared by many rows while
// what the driver holds stays a few megabytes for rows of ordinary width.
constexpr int PostgresFetchRows = 8192;

// The value the connection string gives AKey, itself, through its file DSN or
// through its data source's entry.
std::optional<QString> SetValue(const QString &AConnectionString, const QString &AKey)
{
    const QString expanded = Odbc::ConnectionString::ExpandFileDsn(AConnectionString);
    if (std::optional<QString> value = Odbc::ConnectionString::Value(expanded, AKey)) {
        return value;
    }
    if (const std::optional<QString> dsn = Odbc::ConnectionString::Value(expanded, QStringLiteral("DSN"))) {
        return Odbc::DataSourceValue(*dsn, AKey);
    }
    return std::nullopt;
}

// The connection string that makes the PostgreSQL driver read rows through a
// server cursor; empty for other drivers and where the user chose how it fetches.
QString StreamingConnectionString(Odbc::TConnection &AConnection, const QString &AConnectionString)
{
    // Told by what the connection says it is: a data source name tells nothing.
    const bool postgresDriver =
        AConnection.InfoText(SQL_DRIVER_NAME).startsWith(QLatin1String("psqlodbc"), Qt::CaseInsensitive) &&
        IsPostgresServer(AConnection);
    if (!postgresDriver) {
        return {};
    }
    for (const QString &key : {QStringLiteral("UseDeclareFetch"), QStringLiteral("Fetch")}) {
        if (SetValue(AConnectionString, key)) {
            return {};
        }
    }
    return Odbc::ConnectionString::With(
        Odbc::ConnectionString::With(AConnectionString, QStringLiteral("UseDeclareFetch"), QStringLiteral("1")),
        QStringLiteral("Fetch"), QString::number(PostgresFetchRows));
}

const QString QuoteStyles[] = {QStringLiteral("\"\""), QStringLiteral("[]"), QStringLiteral("``")};

// Whether a failure may come from the quotes around the table's name, which
// another style may mend: a syntax error, or a table of that name not found.
// Anything else (no permission, a value the client cannot take) is the
// source's answer about the table and is shown as it is.
bool IsSyntaxError(const EOdbcError &AError)
{
    return AError.State() == QLatin1String("42000") || AError.State() == QLatin1String("37000") ||
           AError.State() == QLatin1String("42601");
}

bool QuotesMayBeWrong(const EOdbcError &AError)
{
    return IsSyntaxError(AError) || AError.State() == QLatin1String("42S02") ||
           AError.State() == QLatin1String("42P01");
}

// How a PostgreSQL column is read as the server prints it; empty when the
// driver's own form is exact. The driver turns dates and timestamps into
// structures that cannot hold infinity or years past 9999 and drops a
// timestamp's offset; money would arrive as a double.
QString ServerTextCast(const Odbc::TColumnInfo &AColumn)
{
    if (AColumn.TypeName.compare(QLatin1String("money"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("::numeric::text");
    }
    switch (AColumn.SQLType) {
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return QStringLiteral("::text");
    default:
        return AColumn.SQLType >= SQL_INTERVAL_YEAR && AColumn.SQLType <= SQL_INTERVAL_MINUTE_TO_SECOND
                   ? QStringLiteral("::text")
                   : QString();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TADOConnection

TADOConnection::TADOConnection(QObject *AOwner) : QObject(AOwner) {}

TADOConnection::~TADOConnection() = default;

void TADOConnection::SetConnected(bool AValue)
{
    if (AValue == Connected()) {
        return;
    }
    if (!AValue) {
        FRowConnection.reset();
        FRowConnectionChosen = false;
        FConnectionObject.reset();
        FTransactionLevel = 0;
        return;
    }
    // The driver of SQLite files carries its own copy of the library: two
    // copies in one process lose each other's file locks, so a file this
    // program has open is never opened through it.
    const QString file = NamedDatabaseFile(FConnectionString);
    if (!file.isEmpty() && IsOpenInProgram(file)) {
        throw EOdbcError(QStringLiteral("The database %1 is open in this program; it cannot also be read as an ODBC "
                                        "data source")
                             .arg(file),
                         QString());
    }
    auto connection = std::make_unique<Odbc::TConnection>();
    connection->Connect(FConnectionString);
    FConnectionObject = std::move(connection);
}

bool TADOConnection::IsOpenInProgram(const QString &AFileName)
{
    if (!FileIdentity::Of(AFileName)) {
        return false;
    }
    const TMetadataList *list = TMetadataList::Current();
    return list && list->IsOpenDatabaseFile(AFileName);
}

Odbc::TConnection &TADOConnection::ConnectionObject() const
{
    if (!FConnectionObject) {
        throw EOdbcError(QStringLiteral("The ODBC data source is not connected"), QString());
    }
    return *FConnectionObject;
}

Odbc::TConnection &TADOConnection::RowConnectionObject()
{
    Odbc::TConnection &connection = ConnectionObject();
    if (!FRowConnectionChosen) {
        const QString streaming = StreamingConnectionString(connection, FConnectionString);
        if (!streaming.isEmpty()) {
            auto rows = std::make_unique<Odbc::TConnection>();
            try {
                rows->Connect(streaming);
                FRowConnection = std::move(rows);
            } catch (const EOdbcError &) {
                // A server out of connections still serves the rows the
                // driver's default way, through the first connection.
            }
        }
        FRowConnectionChosen = true;
    }
    return FRowConnection ? *FRowConnection : connection;
}

void TADOConnection::BeginTrans()
{
    ConnectionObject().SetAutoCommit(false);
    FTransactionLevel = 1;
}

void TADOConnection::CommitTrans()
{
    ConnectionObject().EndTransaction(true);
    ConnectionObject().SetAutoCommit(true);
    if (FTransactionLevel >= 1) {
        --FTransactionLevel;
    }
}

void TADOConnection::RollbackTrans()
{
    ConnectionObject().EndTransaction(false);
    ConnectionObject().SetAutoCommit(true);
    if (FTransactionLevel >= 1) {
        --FTransactionLevel;
    }
}

// ---------------------------------------------------------------------------
// TADODatabase

TADODatabase::TADODatabase(QObject *AOwner) : TBaseDatabase(AOwner), FConnection(new TADOConnection(this)) {}

TADODatabase::~TADODatabase()
{
    // Not through SetConnected: the listeners may be gone already.
    FConnection->SetConnected(false);
}

void TADODatabase::SetQuoteChars(const QString &AValue)
{
    Q_ASSERT_X(AValue.size() == 2, "TADODatabase::SetQuoteChars", "an opening and a closing quote");
    FQuoteChars = AValue;
}

QString TADODatabase::QuoteTableName(const QString &ASchema, const QString &AName) const
{
    const QChar open = FQuoteChars.at(0);
    const QChar close = FQuoteChars.at(1);
    const auto quote = [&](const QString &APart) {
        return open + QString(APart).replace(close, QString(2, close)) + close;
    };
    return ASchema.isEmpty() ? quote(AName) : quote(ASchema) + QLatin1Char('.') + quote(AName);
}

void TADODatabase::NextQuoteChars()
{
    for (size_t i = 0; i < std::size(QuoteStyles); ++i) {
        if (QuoteStyles[i] == FQuoteChars) {
            FQuoteChars = QuoteStyles[(i + 1) % std::size(QuoteStyles)];
            return;
        }
    }
    FQuoteChars = QuoteStyles[0];
}

bool TADODatabase::NameHoldsQuote(const QString &ASchema, const QString &AName) const
{
    for (const QString &style : QuoteStyles) {
        for (const QChar c : style) {
            if (ASchema.contains(c) || AName.contains(c)) {
                return true;
            }
        }
    }
    return false;
}

QString TADODatabase::SelectList(Odbc::TConnection &AConnection, const QString &ATable) const
{
    if (!IsPostgresServer(AConnection)) {
        return QStringLiteral("*");
    }
    {
        // The server's own text of dates, in ISO style whatever the session chose.
        Odbc::TStatement style(AConnection);
        style.ExecDirect(QStringLiteral("set DateStyle to ISO"));
    }
    Odbc::TStatement probe(AConnection);
    probe.ExecDirect(QStringLiteral("select * from ") + ATable + QStringLiteral(" where false"));
    const QChar open = FQuoteChars.at(0);
    const QChar close = FQuoteChars.at(1);
    QStringList columns;
    bool cast = false;
    for (int i = 1; i <= probe.ColumnCount(); ++i) {
        const Odbc::TColumnInfo column = probe.Describe(i);
        const QString name = open + QString(column.Name).replace(close, QString(2, close)) + close;
        const QString conversion = ServerTextCast(column);
        cast = cast || !conversion.isEmpty();
        columns.append(conversion.isEmpty() ? name : name + conversion + QStringLiteral(" as ") + name);
    }
    probe.Close();
    return cast ? columns.join(QStringLiteral(", ")) : QStringLiteral("*");
}

std::unique_ptr<TKorrinAdoDataSet> TADODatabase::OpenTableIntf(const QString &ASchema, const QString &AName)
{
    Odbc::TConnection &connection = FConnection->RowConnectionObject();
    const int attempts = NameHoldsQuote(ASchema, AName) ? 1 : int(std::size(QuoteStyles));
    const QString firstStyle = FQuoteChars;
    // The error shown when no style serves: the source's first answer that
    // was not about syntax (a table not found), else the first one.
    std::exception_ptr shown;
    bool shownIsSyntax = true;
    for (int attempt = 1;; ++attempt) {
        try {
            const QString table = QuoteTableName(ASchema, AName);
            return std::make_unique<TKorrinAdoDataSet>(connection, QStringLiteral("select ") +
                                                                       SelectList(connection, table) +
                                                                       QStringLiteral(" from ") + table);
        } catch (const EOdbcError &error) {
            if (!QuotesMayBeWrong(error)) {
                throw;
            }
            if (!shown || (shownIsSyntax && !IsSyntaxError(error))) {
                shown = std::current_exception();
                shownIsSyntax = IsSyntaxError(error);
            }
            if (attempt >= attempts) {
                FQuoteChars = firstStyle;
                std::rethrow_exception(shown);
            }
            NextQuoteChars();
        }
    }
}

std::int64_t TADODatabase::GetRecordCount(const QString &ASchema, const QString &AName)
{
    if (!Connected()) {
        return 0;
    }
    const int attempts = NameHoldsQuote(ASchema, AName) ? 1 : int(std::size(QuoteStyles));
    const QString firstStyle = FQuoteChars;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            TKorrinAdoDataSet rows(FConnection->ConnectionObject(),
                                   QStringLiteral("select count(*) as C from ") + QuoteTableName(ASchema, AName));
            if (rows.Eof() || rows.Values().empty()) {
                return 0;
            }
            const TAdoValue &value = rows.Values().front();
            if (const auto *integer = std::get_if<std::int64_t>(&value)) {
                return *integer;
            }
            if (const auto *text = std::get_if<QString>(&value)) {
                return text->toLongLong();
            }
            if (const auto *real = std::get_if<double>(&value)) {
                return std::int64_t(*real);
            }
            return 0;
        } catch (const EOdbcError &error) {
            if (!QuotesMayBeWrong(error)) {
                return 0;
            }
            if (attempt < attempts) {
                NextQuoteChars();
            }
        }
    }
    FQuoteChars = firstStyle;
    return 0;
}

QString TADODatabase::SQLiteFileName()
{
    if (!Connected()) {
        return {};
    }
    Odbc::TConnection &connection = FConnection->ConnectionObject();
    if (!connection.InfoText(SQL_DBMS_NAME).startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive)) {
        return {};
    }
    QString file = connection.InfoText(SQL_DATABASE_NAME);
    if (file.isEmpty()) {
        file = Odbc::ConnectionString::Value(FConnection->ConnectionString(), QStringLiteral("Database"))
                   .value_or(QString());
    }
    return file;
}
