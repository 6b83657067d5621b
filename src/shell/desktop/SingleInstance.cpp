// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktop/SingleInstance.h"

#include "system/UnhandledErrors.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Settles by lock file which process listens on the local socket and which one passes its command
// line over and stops. Initialize takes the lock and starts the server, or else sends the output
// of PrepareParameters and EncodeMessage through HandOver and waits for a one-byte answer. On the
// listening side Accept checks the peer's user id, gathers the length-prefixed message, decodes
// it, answers, and only then calls OnInstanceStarted. Both sides share the socket path built in
// the constructor and the frame layout, so encoder, decoder and reader have to change together.
constexpr quint32 MessageMagic = 0x54534931; // "TSI1"
constexpr char Answer = 'K';

} // namespace

namespace SingleInstance {

// The first process has its own working folder, so a relative name must be resolved here:
// "../b.db3" with the folder "/home/a" becomes "/home/b.db3".
QStringList PrepareParameters(const QStringList &AParameters, const QString &AWorkingFolder)
{
    QStringList result;
    const QDir folder(AWorkingFolder);
    for (const QString &parameter : AParameters) {
        if (result.size() == MaxParameters) {
            break;
        }
        QString value = parameter;
        // An empty parameter stays empty; resolved against the folder it would turn into the
        // folder itself.
        if (!value.isEmpty() && !value.startsWith(QLatin1Char('-'))) {
            value = QDir::cleanPath(folder.absoluteFilePath(value));
        }
        result.append(value.left(MaxParameterLength));
    }
    return result;
}

// The frame is a big-endian 32-bit length and then the message, the length not counting itself.
// For the one parameter "/a.db3" the message has 4 bytes of magic, 4 of count, 4 of string length
// and 12 of UTF-16 text, so the prefix says 24 and 28 bytes are sent.
QByteArray EncodeMessage(const QStringList &AParameters)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << MessageMagic << quint32(AParameters.size());
    for (const QString &parameter : AParameters) {
        stream << parameter;
    }
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    frame << quint32(message.size());
    return framed + message;
}

std::optional<QStringList> DecodeMessage(const QByteArray &AMessage)
{
    QDataStream stream(AMessage);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 count = 0;
    stream >> magic >> count;
    // The count is checked before the loop, so a damaged message can't make it run past
    // MaxParameters rounds.
    if (stream.status() != QDataStream::Ok || magic != MessageMagic || count > quint32(MaxParameters)) {
        return std::nullopt;
    }
    QStringList parameters;
    for (quint32 i = 0; i < count; ++i) {
        QString parameter;
        stream >> parameter;
        if (stream.status() != QDataStream::Ok || parameter.size() > MaxParameterLength) {
            return std::nullopt;
        }
        parameters.append(parameter);
    }
    // Bytes left over after the last parameter mean another layout, so the whole message is
    // refused.
    if (!stream.atEnd()) {
        return std::nullopt;
    }
    return parameters;
}

// The kernel supplies these credentials, not the peer's message. The -1 of a failure equals no
// real user id, because ids are widened to 64 bits unsigned.
qint64 PeerUserId(qintptr ASocket)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(ASocket), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return -1;
    }
    return qint64(credentials.uid);
}

} // namespace SingleInstance

TOneInstance::TOneInstance(const QString &AFolder, const QString &AName, QObject *AParent)
    : QObject(AParent), FExpectedPeerUserId(qint64(geteuid()))
{
    QString folder = AFolder;
    if (folder.isEmpty()) {
        // The runtime folder is the user's own (mode 0700); Qt makes one when the session has none.
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    QDir().mkpath(folder);
    FSocketPath = QDir(folder).filePath(AName + QStringLiteral(".socket"));
    FLock = std::make_unique<QLockFile>(QDir(folder).filePath(AName + QStringLiteral(".lock")));
    // A lock of a process that is gone is taken over at once; a live one never goes stale.
    FLock->setStaleLockTime(0);
}

// The server closes here, before the members are destroyed and the lock is released, so the next
// holder of the lock doesn't meet this process still listening.
TOneInstance::~TOneInstance()
{
    if (FServer) {
        FServer->close();
    }
}

bool TOneInstance::Initialize(const QStringList &AParameters)
{
    if (FLock->tryLock(0)) {
        // A socket file left by a crashed process would make listen fail. Removing it is right
        // only while holding the lock, since no other first instance can then own it.
        QLocalServer::removeServer(FSocketPath);
        auto *server = new QLocalServer(this);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // Without a server the process still goes on, but IsFirstInstance stays false.
        if (!server->listen(FSocketPath)) {
            delete server;
            return true;
        }
        FServer = server;
        connect(server, &QLocalServer::newConnection, this, &TOneInstance::Accept);
        return true;
    }
    if (!HandOver(SingleInstance::PrepareParameters(AParameters, QDir::currentPath()))) {
        // Nobody answered: go on alone rather than lose the files asked for.
        return true;
    }
    if (FUseHaltToExit) {
        std::exit(0);
    }
    return false;
}

// One deadline covers connecting, writing and waiting for the answer, so the three together share
// AnswerTimeoutMs.
bool TOneInstance::HandOver(const QStringList &AParameters)
{
    // The first instance may hold the lock before it listens: try for a while.
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(FSocketPath);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
            break;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
    socket.write(SingleInstance::EncodeMessage(AParameters));
    // The minimum of 1 ms keeps the argument positive; Qt takes -1 as waiting without end.
    if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            return false;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == Answer;
}

void TOneInstance::Accept()
{
    // One newConnection signal may stand for several waiting peers, so the queue is emptied.
    while (FServer && FServer->hasPendingConnections()) {
        QLocalSocket *socket = FServer->nextPendingConnection();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (SingleInstance::PeerUserId(socket->socketDescriptor()) != FExpectedPeerUserId) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Peeking leaves the prefix in the buffer. Each readyRead can then start over from the
            // same state until the whole frame has arrived, however it was split.
            const QByteArray buffered = socket->peek(4);
            if (buffered.size() < 4) {
                return;
            }
            quint32 length = 0;
            QDataStream(buffered) >> length;
            if (qint64(length) > SingleInstance::MaxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(length) + 4) {
                return;
            }
            socket->read(4);
            const std::optional<QStringList> parameters = SingleInstance::DecodeMessage(socket->read(length));
            if (!parameters) {
                socket->abort();
                return;
            }
            // The answer goes out before the handler runs, so the other process needn't wait while
            // files are opened.
            socket->putChar(Answer);
            socket->flush();
            socket->disconnectFromServer();
            try {
                if (OnInstanceStarted) {
                    OnInstanceStarted(*parameters);
                }
            } catch (...) {
                HandleApplicationException(QStringLiteral("TOneInstance"));
            }
        });
    }
}
