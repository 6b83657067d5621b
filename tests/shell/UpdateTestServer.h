// SPDX-License-Identifier: GPL-3.0-or-later
// An HTTPS server on the loopback for the update tests: a certificate made
// at start, canned raw answers by path (so a test decides the status, the
// announced length and where the connection closes), and the client's TLS
// configuration trusting that certificate alone. Also an Ed25519 key pair
// made per test to sign installers.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QTcpServer>

class TUpdateTestServer {
public:
    TUpdateTestServer();
    ~TUpdateTestServer();

    // The address of APath on this server.
    QString Url(const QString &APath) const;
    // Sent as it stands, then the connection closes.
    void SetRaw(const QString &APath, const QByteArray &AResponse);
    // A 200 answer with the body and its length.
    void SetBody(const QString &APath, const QByteArray &ABody);
    // What the client must use to trust the server.
    QSslConfiguration ClientConfiguration() const;
    int Requests() const { return FRequests; }

private:
    void Serve(QSslSocket *ASocket);

    QSslServer FServer;
    QSslCertificate FCertificate;
    QMap<QString, QByteArray> FResponses;
    int FRequests = 0;
};

// A plain HTTP server on the loopback with the same canned answers: what a
// redirect away from HTTPS would reach, so that a test sees whether it was asked.
class TPlainHttpTestServer {
public:
    TPlainHttpTestServer();

    QString Url(const QString &APath) const;
    void SetBody(const QString &APath, const QByteArray &ABody);
    int Requests() const { return FRequests; }

private:
    QTcpServer FServer;
    QMap<QString, QByteArray> FResponses;
    int FRequests = 0;
};

// An Ed25519 key pair for one test.
class TTestSigningKey {
public:
    TTestSigningKey();
    ~TTestSigningKey();
    TTestSigningKey(const TTestSigningKey &) = delete;
    TTestSigningKey &operator=(const TTestSigningKey &) = delete;

    QByteArray PublicKey() const;
    QByteArray Sign(const QByteArray &AData) const;

private:
    void *FKey;
};
