// SPDX-License-Identifier: GPL-3.0-or-later
// The message a second instance hands to the first: any bytes decoded (an odd
// first byte) are within the limits and are exactly the encoding of what they
// decode to; and command lines made of the input's parts (an even one),
// prepared and encoded, decode to what was prepared: at most the limit of
// parameters, each cut to its limit, options as they are, file names absolute.
#include "FuzzSupport.h"

#include "shell/desktop/SingleInstance.h"

#include <QDataStream>
#include <QDir>

namespace {

// The message of a framed one: its length first, then that many bytes.
QByteArray Unframed(const QByteArray &AFramed)
{
    QDataStream stream(AFramed);
    quint32 size = 0;
    stream >> size;
    FuzzSupport::Check(stream.status() == QDataStream::Ok && size == quint32(AFramed.size() - 4),
                       "the frame gives the message's length");
    return AFramed.mid(4);
}

void CheckLimits(const QStringList &AParameters)
{
    FuzzSupport::Check(AParameters.size() <= SingleInstance::MaxParameters, "at most the limit of parameters");
    for (const QString &parameter : AParameters) {
        FuzzSupport::Check(parameter.size() <= SingleInstance::MaxParameterLength, "no parameter beyond its limit");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    if (AData[0] & 1) {
        const QByteArray message(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
        const std::optional<QStringList> parameters = SingleInstance::DecodeMessage(message);
        if (parameters) {
            CheckLimits(*parameters);
            FuzzSupport::Check(Unframed(SingleInstance::EncodeMessage(*parameters)) == message,
                               "a message is the encoding of what it decodes to");
        }
        return 0;
    }
    const QStringList parts = FuzzSupport::Parts(AData + 1, ASize - 1, 16);
    const QString folder = QStringLiteral("/work/folder");
    const QStringList prepared = SingleInstance::PrepareParameters(parts, folder);
    CheckLimits(prepared);
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        const QString &given = parts.at(i);
        if (given.isEmpty() || given.startsWith(u'-')) {
            FuzzSupport::Check(prepared.at(i) == given.left(SingleInstance::MaxParameterLength),
                               "an option is handed over as it is");
        } else {
            FuzzSupport::Check(QDir::isAbsolutePath(prepared.at(i)), "a file name is handed over absolute");
        }
    }
    const std::optional<QStringList> decoded =
        SingleInstance::DecodeMessage(Unframed(SingleInstance::EncodeMessage(prepared)));
    FuzzSupport::Check(decoded && *decoded == prepared, "a prepared command line decodes to itself");
    return 0;
}
