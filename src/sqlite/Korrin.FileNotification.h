// SPDX-License-Identifier: GPL-3.0-or-later
// Tells its owner, on the thread that made it, that a watched folder or one
// watched file changed; a burst of changes becomes one OnChanged. The
// application connection watches its database files with it, the image editor
// the file it hands to another program. All watches of the process share one
// inotify instance and one reader thread.
#pragma once

#include "system/Korrin.System.ThreadAllocHWND.h"
#include "system/Korrin.System.ThreadTimer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class TKorrinFileNotification : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Subtree READ Subtree WRITE SetSubtree)
    Q_PROPERTY(TKorrinFileNotifyOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QString Directory READ Directory WRITE SetDirectory)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
public:
    enum TKorrinFileNotifyOption {
        foNotifyFilename = 1,
        foNotifyDirname = 2,
        foNotifyAttributes = 4,
        foNotifySize = 8,
        foNotifyLastWrite = 16,
        foNotifyLastAccess = 32,
        foNotifyCreation = 64,
        foNotifySecurity = 256
    };
    Q_DECLARE_FLAGS(TKorrinFileNotifyOptions, TKorrinFileNotifyOption)
    Q_FLAG(TKorrinFileNotifyOptions)

    using TNotifyEvent = std::function<void(TKorrinFileNotification *ASender)>;

    Q_INVOKABLE explicit TKorrinFileNotification(QObject *AOwner = nullptr);
    ~TKorrinFileNotification() override;

    // Idempotent. A folder that cannot be watched starts a watch that never fires.
    void Start();
    // Idempotent; no change is reported by this watch after it returns, apart
    // from one already on its way to this thread.
    void Stop();

    bool Enabled() const { return FStarted; }
    void SetEnabled(bool AValue);
    // These apply at the next Start.
    bool Subtree() const { return FSubtree; }
    void SetSubtree(bool AValue) { FSubtree = AValue; }
    TKorrinFileNotifyOptions Options() const { return FOptions; }
    void SetOptions(TKorrinFileNotifyOptions AValue) { FOptions = AValue; }
    const QString &Directory() const { return FDirectory; }
    // A different folder clears FileName.
    void SetDirectory(const QString &AValue);
    const QString &FileName() const { return FFileName; }
    // A different file clears Directory.
    void SetFileName(const QString &AValue);
    const TNotifyEvent &OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent AValue) { FOnChanged = std::move(AValue); }

protected:
    virtual void DoChanged();

private:
    void OnMessage(TMessage &AMessage);

    bool FStarted = false;
    bool FSubtree = false;
    TKorrinFileNotifyOptions FOptions{foNotifyFilename | foNotifyDirname | foNotifyLastWrite};
    QString FDirectory;
    QString FFileName;
    TNotifyEvent FOnChanged;
    // The watch's handle in the shared reader; 0 when stopped.
    int FWatch = 0;
    HWND FHandle;
    std::mutex FLock;
    TThreadTimer FFileNotifyTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TKorrinFileNotification::TKorrinFileNotifyOptions)

namespace FileNotification {

// The message a watch posts to its component's receiver.
constexpr quint32 ChangedMessage = 1124;

// What a watch compares in file mode.
struct TFileState {
    bool Exists = false;
    qint64 Size = 0;
    quint32 Attributes = 0;
    qint64 LastWrite = 0;
    qint64 Creation = 0;
    qint64 LastAccess = 0;
};

TFileState ReadFileState(const QString &APath);
// Whether the differences count under the option bits AFilter.
bool StateDiffers(const TFileState &AOld, const TFileState &ANew, int AFilter);
// The watches of the process and the reader's thread (for tests): 0 and false when idle.
int ActiveWatches();
bool ReaderRunning();

} // namespace FileNotification
