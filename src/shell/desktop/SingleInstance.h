// SPDX-License-Identifier: GPL-3.0-or-later
// One running program per user: the first process takes a lock file in the
// user's runtime folder and listens on a local socket there (owner-only, the
// peer's user id checked); a later process hands its command line to it in
// one message, waits for the answer and ends before it shows anything. The
// main view model makes one when the SingleInstance setting is on. Main thread.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace SingleInstance {

// Most parameters handed over, and most characters kept of each.
constexpr int MaxParameters = 10;
constexpr int MaxParameterLength = 300;
// Longest message the first process reads.
constexpr qsizetype MaxMessageBytes = 64 * 1024;

// What a second process sends: file names made absolute against
// AWorkingFolder (options, starting with "-", as they are), then at most
// MaxParameters of them, each cut to MaxParameterLength characters.
QStringList PrepareParameters(const QStringList &AParameters, const QString &AWorkingFolder);
QByteArray EncodeMessage(const QStringList &AParameters);
// The parameters of a whole message; nullopt when it is not one of ours or
// breaks the limits.
std::optional<QStringList> DecodeMessage(const QByteArray &AMessage);
// The user id of the process at the other end of a connected local socket, or -1.
qint64 PeerUserId(qintptr ASocket);

} // namespace SingleInstance

class TOneInstance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool UseHaltToExit READ UseHaltToExit WRITE SetUseHaltToExit)
public:
    using TInstanceStartedEvent = std::function<void(const QStringList &AParameters)>;

    // AFolder: where the lock and the socket live (the user's runtime folder
    // when empty); AName: their base name.
    explicit TOneInstance(const QString &AFolder = QString(), const QString &AName = QStringLiteral("tessaly-solo"),
                          QObject *AParent = nullptr);
    ~TOneInstance() override;

    // Ends the process (exit code 0) once a second instance has handed over.
    bool UseHaltToExit() const { return FUseHaltToExit; }
    void SetUseHaltToExit(bool AValue) { FUseHaltToExit = AValue; }
    // Receives the parameters another instance handed over, on the main thread.
    TInstanceStartedEvent OnInstanceStarted;

    // Decides: true when this process goes on (the first one, or one whose
    // hand-over found nobody answering), false when the parameters went to the
    // first instance (with UseHaltToExit the process has ended instead).
    bool Initialize(const QStringList &AParameters);
    bool IsFirstInstance() const { return FServer != nullptr; }
    QString SocketPath() const { return FSocketPath; }

    // The user id a peer must have; the process's own unless set (tests).
    void SetExpectedPeerUserId(qint64 AValue) { FExpectedPeerUserId = AValue; }

    // How long a second instance waits for the first to answer.
    static constexpr int AnswerTimeoutMs = 10000;

private:
    bool HandOver(const QStringList &AParameters);
    void Accept();

    QString FSocketPath;
    std::unique_ptr<QLockFile> FLock;
    QPointer<QLocalServer> FServer;
    bool FUseHaltToExit = false;
    qint64 FExpectedPeerUserId;
};
