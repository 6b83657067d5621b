// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Logging.h"

#include "system/ThreadIdentity.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace {

// Carries each message from the caller through the redactor and the thread tag to the registered
// sinks. GLock guards the sink list, the redactor, the class filter and the profiler reference,
// while the flags and the sequence counter are atomic. Sinks and redactor are called on copies
// taken under the lock, after it is released, so they may call back into TLogging without a
// deadlock. Nothing is passed on until SetActive turns logging on.
std::mutex GLock;
std::vector<std::shared_ptr<ILogger>> GLoggers;
std::shared_ptr<const TLogging::TRedactor> GRedactor;
QString GClassFilter;
std::atomic<bool> GProfiling{false};
std::atomic<bool> GLogging{false};
std::atomic<quint64> GSequence{0};
std::shared_ptr<IProfiler> GProfiler;

// The copy holds references, so a sink that is unregistered during a caller's loop stays alive
// until that loop ends.
std::vector<std::shared_ptr<ILogger>> Sinks()
{
    std::lock_guard<std::mutex> guard(GLock);
    return GLoggers;
}

std::shared_ptr<const TLogging::TRedactor> CurrentRedactor()
{
    std::lock_guard<std::mutex> guard(GLock);
    return GRedactor;
}

// Writes an enter line when made and an exit line when destroyed. Both carry the same sequence
// number, which pairs them when calls of one name nest or run on several threads.
class TLogItem : public ILogItem {
public:
    TLogItem(const QString &AName, const QString &AParams)
        : FName(AName), FParams(AParams), FSequence(TLogging::SequenceText(GSequence.fetch_add(1)))
    {
        TLogging::Log(FName + QStringLiteral(" enter ") + FSequence, FParams);
    }
    ~TLogItem() override { TLogging::Log(FName + QStringLiteral(" exit  ") + FSequence, FParams); }

private:
    QString FName;
    QString FParams;
    QString FSequence;
};

} // namespace

void TLogging::RegisterLogger(const std::shared_ptr<ILogger> &ALogger)
{
    std::lock_guard<std::mutex> guard(GLock);
    GLoggers.push_back(ALogger);
}

void TLogging::UnregisterLogger(const std::shared_ptr<ILogger> &ALogger)
{
    std::lock_guard<std::mutex> guard(GLock);
    // Removes every registration of this logger. A Log call that copied the list earlier may still
    // reach it afterwards.
    std::erase(GLoggers, ALogger);
}

void TLogging::Log(const QString &AMsg, const QString &AParams)
{
    // Tested first, so a message costs neither a lock nor a redactor call while logging is off.
    if (!GLogging) {
        return;
    }
    const std::shared_ptr<const TRedactor> redactor = CurrentRedactor();
    QString msg = redactor ? (*redactor)(AMsg) : AMsg;
    const QString params = redactor && !AParams.isEmpty() ? (*redactor)(AParams) : AParams;
    if (!ThreadIdentity::IsMainThread()) {
        // Added after redaction, so the redactor sees the bare message. The text goes in with the
        // last arg call, so a %1 inside it is left as it stands.
        msg = QStringLiteral("[thread %1] %2").arg(ThreadIdentity::CurrentThreadId()).arg(msg);
    }
    for (const auto &sink : Sinks()) {
        try {
            sink->Log(msg, params);
        } catch (...) {
            // A failing sink must not keep the message from the others.
        }
    }
}

void TLogging::Log(const QObject *AObj, const QString &AMsg, const QString &AParams)
{
    QString filter;
    {
        std::lock_guard<std::mutex> guard(GLock);
        filter = GClassFilter;
    }
    const QString className = AObj ? QString::fromLatin1(AObj->metaObject()->className()) : QString();
    // The class name is searched for inside the filter text, with regard to case: the filter
    // "TFoo,TBar" passes TFoo and TBar, but also a class called TBa. With a filter set, a null
    // object is dropped; without one it is logged with address 0 and an empty class name.
    if (!filter.isEmpty() && (!AObj || !filter.contains(className))) {
        return;
    }
    Log(QString::number(reinterpret_cast<quintptr>(AObj)) + QLatin1Char(' ') + className + QLatin1Char(' ') + AMsg,
        AParams);
}

std::shared_ptr<ILogItem> TLogging::BeginProc(const QString &AName, const QString &AParams)
{
    if (!GLogging) {
        return nullptr;
    }
    return std::make_shared<TLogItem>(AName, AParams);
}

void TLogging::CheckStartupTime(qint64 AMaxTimeMs)
{
    if (!GLogging) {
        return;
    }
    for (const auto &sink : Sinks()) {
        sink->CheckStartupTime(AMaxTimeMs);
    }
}

void TLogging::LogUnhandled(const QString &AWhere)
{
    const QString prefix = QStringLiteral("unhandled exception in ") + AWhere;
    try {
        if (std::exception_ptr error = std::current_exception()) {
            // Rethrowing is the way to get at the type of the current exception; the handlers
            // below pick out those that have a text.
            std::rethrow_exception(error);
        }
        Log(prefix);
    } catch (const std::exception &e) {
        Log(prefix + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(prefix);
    }
}

void TLogging::SetActive(bool AProfiling, bool ALogging)
{
    GProfiling = AProfiling;
    GLogging = ALogging;
}

bool TLogging::IsActive()
{
    return GLogging;
}

bool TLogging::IsProfiling()
{
    return GProfiling;
}

void TLogging::SetClassFilter(const QString &AFilter)
{
    std::lock_guard<std::mutex> guard(GLock);
    GClassFilter = AFilter;
}

void TLogging::SetRedactor(TRedactor ARedactor)
{
    // An empty function becomes a null pointer, which turns redaction off. A Log call already
    // under way finishes with the redactor it has fetched.
    auto redactor = ARedactor ? std::make_shared<const TRedactor>(std::move(ARedactor)) : nullptr;
    std::lock_guard<std::mutex> guard(GLock);
    GRedactor = std::move(redactor);
}

QString TLogging::Redact(const QString &AText)
{
    const std::shared_ptr<const TRedactor> redactor = CurrentRedactor();
    return redactor ? (*redactor)(AText) : AText;
}

// A line break is only remembered, and " | " is written when the next visible character arrives.
// So "a\r\n  b\tc\n" becomes "a | b c": the two break characters count as one, the indentation is
// skipped, the tab turns into a blank and the final break leaves nothing.
QString TLogging::Flatten(const QString &AText)
{
    QString out;
    out.reserve(AText.size());
    bool lineBreak = false;
    for (QChar ch : AText) {
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            lineBreak = true;
        } else if (ch == QLatin1Char('\t') || ch == QLatin1Char(' ')) {
            if (!out.isEmpty() && !lineBreak) {
                out += QLatin1Char(' ');
            }
        } else {
            if (lineBreak && !out.isEmpty()) {
                out += QStringLiteral(" | ");
            }
            lineBreak = false;
            out += ch;
        }
    }
    return out;
}

QString TLogging::SequenceText(quint64 ASequence)
{
    // Ten is a minimum width: 42 gives 0000000042, and a longer number is kept whole.
    return QStringLiteral("%1").arg(ASequence, 10, 10, QLatin1Char('0'));
}

std::shared_ptr<IProfiler> Profiler()
{
    std::lock_guard<std::mutex> guard(GLock);
    return GProfiler;
}

void SetProfiler(std::shared_ptr<IProfiler> AProfiler)
{
    std::lock_guard<std::mutex> guard(GLock);
    GProfiler = std::move(AProfiler);
}
