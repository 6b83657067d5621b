// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateTestServer.h"

#include <QHostAddress>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

// Runs small HTTP and HTTPS servers on the loopback that answer from a table of path to raw bytes,
// and wraps an Ed25519 key for signing test data. The HTTPS constructor makes a certificate in
// memory, installs it and only then listens; a client trusts it through the matching client
// configuration. Both servers collect a request until the blank line that ends its headers, count
// it, look up the path and close after the answer. All this happens in socket signals, so the
// owning thread must run an event loop.
QByteArray ReadBio(BIO *ABio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(ABio, &data);
    return QByteArray(data, int(size));
}

// A self-signed certificate for the loopback address, and its key, as PEM.
std::pair<QByteArray, QByteArray> MakeCertificate()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    if (key == nullptr || cert == nullptr) {
        throw std::runtime_error("cannot make a test certificate");
    }
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extension added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day ahead, so a small clock difference does not make it
    // invalid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    // Subject and issuer are the same name, and the key below is its own, which makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    X509_add_ext(cert, names, -1);
    X509_EXTENSION_free(names);
    // Must follow every other change to the certificate, since the signature covers them all.
    X509_sign(cert, key, EVP_sha256());
    BIO *certBio = BIO_new(BIO_s_mem());
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, cert);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    // The bytes are copied out here, so the memory buffers can be freed afterwards.
    std::pair<QByteArray, QByteArray> pem(ReadBio(certBio), ReadBio(keyBio));
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

} // namespace

TUpdateTestServer::TUpdateTestServer()
{
    const auto [certificatePem, keyPem] = MakeCertificate();
    FCertificate = QSslCertificate(certificatePem, QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(FCertificate);
    configuration.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    // The server asks no certificate of its clients; the clients still verify the server.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer.setSslConfiguration(configuration);
    QObject::connect(&FServer, &QTcpServer::pendingConnectionAvailable, &FServer, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (auto *socket = qobject_cast<QSslSocket *>(FServer.nextPendingConnection())) {
            Serve(socket);
        }
    });
    // Port 0 lets the system pick a free one, so servers can run side by side; Url reads the port
    // back.
    if (!FServer.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the test server cannot listen");
    }
}

TUpdateTestServer::~TUpdateTestServer() = default;

QString TUpdateTestServer::Url(const QString &APath) const
{
    // The path is filled in last, so a percent sign with a digit in it is not taken for a
    // placeholder.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(APath);
}

void TUpdateTestServer::SetRaw(const QString &APath, const QByteArray &AResponse)
{
    FResponses.insert(APath, AResponse);
}

void TUpdateTestServer::SetBody(const QString &APath, const QByteArray &ABody)
{
    SetRaw(APath, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(ABody.size()) +
                      "\r\nConnection: close\r\n\r\n" + ABody);
}

QSslConfiguration TUpdateTestServer::ClientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities, so certificates trusted by the system do not count here.
    configuration.setCaCertificates({FCertificate});
    return configuration;
}

void TUpdateTestServer::Serve(QSslSocket *ASocket)
{
    ASocket->setParent(&FServer);
    // Shared by all readyRead calls of one connection, because a request can arrive in pieces.
    auto request = std::make_shared<QByteArray>();
    QObject::connect(ASocket, &QSslSocket::readyRead, ASocket, [this, ASocket, request] {
        request->append(ASocket->readAll());
        if (!request->contains("\r\n\r\n")) {
            return;
        }
        ++FRequests;
        // "GET /a.json HTTP/1.1" gives three words, the second being the path; a line without one
        // looks up the empty path.
        const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
        const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
        ASocket->write(FResponses.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n"
                                              "Connection: close\r\n\r\nNot found"));
        // Closes only after the pending bytes are written, so the answer is not cut.
        ASocket->disconnectFromHost();
    });
    QObject::connect(ASocket, &QSslSocket::disconnected, ASocket, &QObject::deleteLater);
}

TPlainHttpTestServer::TPlainHttpTestServer()
{
    QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
        while (QTcpSocket *socket = FServer.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                if (!request->contains("\r\n\r\n")) {
                    return;
                }
                // Counted before the lookup, so a request answered with 404 counts too.
                ++FRequests;
                const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
                const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
                socket->write(FResponses.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                                     "Connection: close\r\n\r\n"));
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!FServer.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the plain test server cannot listen");
    }
}

QString TPlainHttpTestServer::Url(const QString &APath) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer.serverPort()).arg(APath);
}

void TPlainHttpTestServer::SetBody(const QString &APath, const QByteArray &ABody)
{
    FResponses.insert(APath, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(ABody.size()) +
                                 "\r\nConnection: close\r\n\r\n" + ABody);
}

TTestSigningKey::TTestSigningKey() : FKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (FKey == nullptr) {
        throw std::runtime_error("cannot make a signing key");
    }
}

TTestSigningKey::~TTestSigningKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY *>(FKey));
}

QByteArray TTestSigningKey::PublicKey() const
{
    // A raw Ed25519 public key is 32 bytes and a signature 64, so both buffers have their final
    // size from the start.
    QByteArray key(32, '\0');
    size_t size = key.size();
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY *>(FKey), reinterpret_cast<unsigned char *>(key.data()), &size);
    return key;
}

QByteArray TTestSigningKey::Sign(const QByteArray &AData) const
{
    QByteArray signature(64, '\0');
    size_t size = signature.size();
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing; it also requires the one-shot call
    // below instead of updates in parts.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY *>(FKey));
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                   reinterpret_cast<const unsigned char *>(AData.constData()), AData.size());
    EVP_MD_CTX_free(context);
    return signature;
}
