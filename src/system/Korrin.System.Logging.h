// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one logging entry point: TLogging hands each message to the
// registered sinks (in this program the file logger). Callable from any
// thread; messages from threads other than the main one carry a thread tag.
// A redaction hook lets callers keep secrets such as encryption keys out of
// every sink.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;

// A sink for log messages.
class ILogger {
public:
    virtual ~ILogger() = default;
    virtual void Log(const QString &AMsg, const QString &AParams) = 0;
    // AMaxTimeMs: the longest start-up that is not worth a line.
    virtual void CheckStartupTime(qint64 AMaxTimeMs) = 0;
};

// Logs when made and when its last reference goes.
class ILogItem {
public:
    virtual ~ILogItem() = default;
};

// Ends a measurement of the profiler when its last reference goes.
class IFunctionCall {
public:
    virtual ~IFunctionCall() = default;
};

// The call profiler, when one is installed.
class IProfiler {
public:
    virtual ~IProfiler() = default;
    virtual std::shared_ptr<IFunctionCall> BeginProc(const QString &AName, const QString &AParams) = 0;
};

// Class methods over the process-wide list of sinks.
class TLogging {
public:
    using TRedactor = std::function<QString(const QString &)>;

    static void RegisterLogger(const std::shared_ptr<ILogger> &ALogger);
    static void UnregisterLogger(const std::shared_ptr<ILogger> &ALogger);
    static void Log(const QString &AMsg, const QString &AParams = QString());
    // Prefixes the object's address and class name; filtered by class name.
    static void Log(const QObject *AObj, const QString &AMsg, const QString &AParams = QString());
    // Null when logging is off.
    static std::shared_ptr<ILogItem> BeginProc(const QString &AName, const QString &AParams = QString());
    static void CheckStartupTime(qint64 AMaxTimeMs);
    // For a catch block of code that goes on after a failure: logs
    // "unhandled exception in " + AWhere, with ": " and the text of the
    // exception being handled when it has one.
    static void LogUnhandled(const QString &AWhere);

    // The two activity flags: the profiler sets the first, the file logger both.
    static void SetActive(bool AProfiling, bool ALogging);
    static bool IsActive();
    static bool IsProfiling();
    static void SetClassFilter(const QString &AFilter);
    // Applied to every message and its parameters before any sink sees them.
    static void SetRedactor(TRedactor ARedactor);
    // AText as the installed redactor leaves it (unchanged without one), for text
    // that leaves the process by another way than the sinks.
    static QString Redact(const QString &AText);

    // One line of a multi-line text: line breaks become " | ", indentation of
    // continuation lines goes.
    static QString Flatten(const QString &AText);
    // Decimal sequence text of a log item, padded with zeros to ten digits.
    static QString SequenceText(quint64 ASequence);
};

// The process-wide profiler reference (null unless the profiler runs).
std::shared_ptr<IProfiler> Profiler();
void SetProfiler(std::shared_ptr<IProfiler> AProfiler);
