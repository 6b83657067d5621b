// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/update/Korrin.WebUpdate.Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <optional>

namespace {

// Local files are read in blocks of this size, each followed by a progress report.
constexpr qint64 LocalBlockSize = 1000000;

// An empty optional means that Qt's default configuration applies. The three functions below share
// this one slot. As a function-local static it exists from its first use, so no other static's
// initialisation can come too early for it.
std::optional<QSslConfiguration> &InjectedSslConfiguration()
{
    static std::optional<QSslConfiguration> configuration;
    return configuration;
}

} // namespace

namespace WebUpdateTools {

QString LocalFileOf(const QString &AUrl)
{
    const QString url = AUrl.trimmed();
    if (url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        return QUrl(url).toLocalFile();
    }
    if (QDir::isAbsolutePath(url) && !url.contains(QLatin1String("://"))) {
        return url;
    }
    return QString();
}

QString UrlFileName(const QString &AUrl)
{
    // A local path goes through QFileInfo, so characters such as ? and # stay in the name. In a
    // web address they end the path: dl/setup.bin?x=1 gives setup.bin.
    const QString local = LocalFileOf(AUrl);
    if (!local.isEmpty()) {
        return QFileInfo(local).fileName();
    }
    return QUrl(AUrl.trimmed()).fileName();
}

QNetworkAccessManager &NetworkManager()
{
    // The QPointer turns null when the application object deletes its child. A later call then
    // makes a new manager instead of returning a dangling one.
    static QPointer<QNetworkAccessManager> manager;
    if (manager.isNull()) {
        // Owned by the application, so that it goes before the event loop does.
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

QSslConfiguration SslConfiguration()
{
    return InjectedSslConfiguration().value_or(QSslConfiguration::defaultConfiguration());
}

// A connection kept from under another trust configuration is not reused.
void SetSslConfiguration(const QSslConfiguration &AValue)
{
    InjectedSslConfiguration() = AValue;
    NetworkManager().clearConnectionCache();
}

void ResetSslConfiguration()
{
    InjectedSslConfiguration().reset();
    NetworkManager().clearConnectionCache();
}

} // namespace WebUpdateTools

TDownload::TDownload(const QString &AUrl, bool ARequireContentLength, qint64 AMaxSize, QObject *AParent)
    : QObject(AParent), FUrl(AUrl), FRequireContentLength(ARequireContentLength), FMaxSize(AMaxSize)
{
}

TDownload::~TDownload()
{
    // FReply is still set here only when the download is deleted before it finished. Disconnecting
    // comes first because abort() emits finished at once, which would call ReplyFinished on an
    // object under destruction.
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
}

void TDownload::SetTargetFile(const QString &AFileName)
{
    Q_ASSERT_X(!FRunning && !FFinished, "TDownload", "the target is set before the download starts");
    FTargetFile = AFileName;
}

void TDownload::Start()
{
    Q_ASSERT_X(!FRunning && !FFinished, "TDownload", "a download starts once");
    FRunning = true;
    if (!FTargetFile.isEmpty()) {
        // The target is opened before the address is looked at, so a folder that cannot be written
        // fails without network traffic. QSaveFile writes to a temporary file until commit().
        FFile = std::make_unique<QSaveFile>(FTargetFile);
        if (!FFile->open(QIODevice::WriteOnly)) {
            Fail(QStringLiteral("Cannot create %1: %2").arg(FTargetFile, FFile->errorString()));
            return;
        }
    }
    // Local files must be recognised before the HTTPS test, which would refuse them.
    if (!WebUpdateTools::LocalFileOf(FUrl).isEmpty()) {
        StartLocal();
        return;
    }
    const QUrl url(FUrl.trimmed());
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty()) {
        Fail(QStringLiteral("Only HTTPS addresses are downloaded: %1").arg(FUrl));
        return;
    }
    StartNetwork(url);
}

// Reads the whole file before Start returns, through the same Accept as a network body, so the
// size cap and the progress reports apply here too. Finished is still queued by Finish.
void TDownload::StartLocal()
{
    QFile file(WebUpdateTools::LocalFileOf(FUrl));
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
        return;
    }
    FTotal = file.size();
    // A file of 2,500,000 bytes gives blocks of 1,000,000, 1,000,000 and 500,000, then an empty
    // read that ends the loop. FFinished is tested because a progress callback may call Cancel.
    while (!FFinished) {
        const QByteArray block = file.read(LocalBlockSize);
        if (block.isEmpty()) {
            // An empty read means either the end of the file or an error; only the file's error
            // state tells them apart.
            if (file.error() != QFileDevice::NoError) {
                Fail(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
            }
            break;
        }
        if (!Accept(block)) {
            return;
        }
    }
    if (!FFinished) {
        Finish(true);
    }
}

void TDownload::StartNetwork(const QUrl &AUrl)
{
    QNetworkRequest request(AUrl);
    request.setSslConfiguration(WebUpdateTools::SslConfiguration());
    // Under this policy Qt holds a redirect until redirectAllowed is emitted, which gives
    // Redirected the chance to refuse the new address first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(WebUpdateTools::MaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/5.0"));
    // The body must arrive as the server counted it: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    FReply = WebUpdateTools::NetworkManager().get(request);
    connect(FReply, &QNetworkReply::redirected, this, &TDownload::Redirected);
    connect(FReply, &QNetworkReply::metaDataChanged, this, [this] {
        const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The headers of a redirect describe its own body, so its length must not become the total
        // or trip the cap.
        if (status >= 300 && status < 400) {
            return;
        }
        const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
        FTotal = length.isValid() ? length.toLongLong() : 0;
        if (FMaxSize > 0 && FTotal > FMaxSize) {
            Fail(QStringLiteral("%1 announces %2 bytes, more than %3").arg(FUrl).arg(FTotal).arg(FMaxSize));
        }
    });
    connect(FReply, &QNetworkReply::readyRead, this, &TDownload::ReadBody);
    connect(FReply, &QNetworkReply::finished, this, &TDownload::ReplyFinished);
}

void TDownload::Redirected(const QUrl &AUrl)
{
    if (AUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        Fail(QStringLiteral("Redirect to a non-HTTPS address refused: %1").arg(AUrl.toString()));
        return;
    }
    ++FRedirects;
    emit FReply->redirectAllowed();
}

void TDownload::ReadBody()
{
    if (FFinished || !FReply) {
        return;
    }
    const int status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        // The redirect's body is read and dropped; otherwise it would be counted into FReceived
        // and break the length comparison in ReplyFinished.
        FReply->readAll();
        return;
    }
    Accept(FReply->readAll());
}

bool TDownload::Accept(const QByteArray &ABytes)
{
    if (ABytes.isEmpty()) {
        return true;
    }
    // The cap is tested before the bytes are stored. With a cap of 100 and 90 received, a block of
    // 10 is accepted and a block of 11 fails the download. A cap of 0 or less means no limit.
    if (FMaxSize > 0 && FReceived + ABytes.size() > FMaxSize) {
        Fail(QStringLiteral("%1 sends more than %2 bytes").arg(FUrl).arg(FMaxSize));
        return false;
    }
    if (FFile) {
        if (FFile->write(ABytes) != ABytes.size()) {
            Fail(QStringLiteral("Cannot write %1: %2").arg(FTargetFile, FFile->errorString()));
            return false;
        }
    } else {
        FData.append(ABytes);
    }
    FReceived += ABytes.size();
    if (FOnProgress) {
        FOnProgress(FTotal, FReceived);
    }
    // The progress callback may have called Cancel, so the state is read again after it.
    return !FFinished;
}

void TDownload::ReplyFinished()
{
    if (FFinished || !FReply) {
        return;
    }
    if (FReply->error() != QNetworkReply::NoError) {
        Fail(QStringLiteral("%1: %2").arg(FUrl, FReply->errorString()));
        return;
    }
    const QVariant statusValue = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.toInt();
    if (statusValue.isValid() && status != 0 && (status < 200 || status > 299)) {
        Fail(QStringLiteral("%1: HTTP status %2").arg(FUrl).arg(status));
        return;
    }
    // Bytes that arrived with the end of the reply may still be unread. They must be counted
    // before the length is compared, and they can still exceed the cap.
    ReadBody();
    if (FFinished) {
        return;
    }
    const QVariant length = FReply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) {
        if (FRequireContentLength) {
            Fail(QStringLiteral("%1 announces no length").arg(FUrl));
            return;
        }
    } else if (length.toLongLong() != FReceived) {
        // A connection closed early is a failure, not a short file.
        Fail(QStringLiteral("%1 sent %2 of %3 bytes").arg(FUrl).arg(FReceived).arg(length.toLongLong()));
        return;
    }
    Finish(true);
}

void TDownload::Cancel()
{
    // Once the download has finished, its result stands: a late Cancel does not set the cancelled
    // flag, even if Finished has not been delivered yet.
    if (FFinished) {
        return;
    }
    FCancelled = true;
    Fail(QStringLiteral("%1: cancelled").arg(FUrl));
}

void TDownload::Fail(const QString &AText)
{
    // The first failure wins, so later ones cannot replace its text or finish the download twice.
    if (FFinished) {
        return;
    }
    FErrorText = AText;
    Finish(false);
}

void TDownload::Finish(bool ASucceeded)
{
    // Set before the clean-up, so that anything called from here on finds the download finished
    // and returns early.
    FFinished = true;
    FRunning = false;
    if (FFile) {
        if (ASucceeded && !FFile->commit()) {
            FErrorText = QStringLiteral("Cannot write %1: %2").arg(FTargetFile, FFile->errorString());
            ASucceeded = false;
        } else if (!ASucceeded) {
            // After cancelWriting, commit() discards the temporary file and leaves an existing
            // target untouched.
            FFile->cancelWriting();
            FFile->commit();
        }
        FFile.reset();
    }
    FSucceeded = ASucceeded;
    if (FReply) {
        // The member is cleared and the signals are cut before abort(), whose immediate finished
        // signal would otherwise come back into this object.
        QNetworkReply *reply = FReply;
        FReply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning()) {
            reply->abort();
        }
        reply->deleteLater();
    }
    // Queued, so a caller can connect or store its pointer around Start even when the download
    // fails at once, and the receiver may delete the download. If the object dies first, the call
    // is dropped.
    QMetaObject::invokeMethod(this, &TDownload::Finished, Qt::QueuedConnection);
}
