// SPDX-License-Identifier: GPL-3.0-or-later
// Downloads of the update check and the extension catalogue: HTTPS only (a
// redirect to plain HTTP is refused), asynchronous on the main thread, the
// body held to a size cap and to the length the server announced. A URL that
// names a local file (an absolute path or a file:// URL) reads that file, so
// an update can be tried from a folder. Main thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// The progress of a download: the announced total (0 when unknown) and the bytes so far.
using TDownloadProgress = std::function<void(qint64 ATotal, qint64 AReceived)>;

// One download into memory or a file. It reports once through Finished,
// always from the event loop (never from inside Start), and may be deleted
// from there.
//   idle --Start--> running --(body complete | failure | Cancel)--> finished
// A download that is not Succeeded leaves a target file as it was.
class TDownload : public QObject {
    Q_OBJECT
public:
    // ARequireContentLength: a body without an announced length fails.
    // AMaxSize: more bytes than this (announced or received) fail.
    TDownload(const QString &AUrl, bool ARequireContentLength, qint64 AMaxSize, QObject *AParent = nullptr);
    ~TDownload() override;

    // Into a file, created or replaced only when the download succeeds.
    void SetTargetFile(const QString &AFileName);
    void SetOnProgress(TDownloadProgress AValue) { FOnProgress = std::move(AValue); }
    void Start();
    // The download fails as cancelled; the caller's cancel flag.
    void Cancel();

    bool Running() const { return FRunning; }
    bool Succeeded() const { return FSucceeded; }
    bool Cancelled() const { return FCancelled; }
    // Why it failed, for the run log; never shown as the user's message.
    QString ErrorText() const { return FErrorText; }
    // The body, when downloading into memory.
    QByteArray Data() const { return FData; }
    qint64 BytesReceived() const { return FReceived; }
    qint64 TotalSize() const { return FTotal; }

signals:
    void Finished();

private:
    void StartLocal();
    void StartNetwork(const QUrl &AUrl);
    void Redirected(const QUrl &AUrl);
    void ReadBody();
    void ReplyFinished();
    bool Accept(const QByteArray &ABytes);
    void Fail(const QString &AText);
    void Finish(bool ASucceeded);

    QString FUrl;
    bool FRequireContentLength;
    qint64 FMaxSize;
    QString FTargetFile;
    TDownloadProgress FOnProgress;
    std::unique_ptr<QSaveFile> FFile;
    QPointer<QNetworkReply> FReply;
    QByteArray FData;
    qint64 FReceived = 0;
    qint64 FTotal = 0;
    int FRedirects = 0;
    bool FRunning = false;
    bool FSucceeded = false;
    bool FCancelled = false;
    bool FFinished = false;
    QString FErrorText;
};

namespace WebUpdateTools {

// Redirects followed, each to HTTPS.
constexpr int MaxRedirects = 5;

// The local file a URL names: an absolute path or a file:// URL; else empty.
QString LocalFileOf(const QString &AUrl);
// The file name at the end of a URL's path (or of a local path).
QString UrlFileName(const QString &AUrl);
// The manager every download shares (created on first use, main thread).
QNetworkAccessManager &NetworkManager();
// The TLS configuration of every request; tests trust their own server through it.
QSslConfiguration SslConfiguration();
void SetSslConfiguration(const QSslConfiguration &AValue);
void ResetSslConfiguration();

} // namespace WebUpdateTools
