// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Exceptions.h"

// Holds the message twice, as UTF-16 text and as UTF-8 bytes, so that what() can hand out a
// pointer without converting anything. That pointer stays valid until SetMessage or destruction.
// Data fields live in two parallel lists, where index i pairs a name with its value.
ECustomException::ECustomException(const QString &AMsg) : FMessage(AMsg), FWhat(AMsg.toUtf8()) {}

const char *ECustomException::what() const noexcept
{
    return FWhat.constData();
}

void ECustomException::SetMessage(const QString &AMsg)
{
    FMessage = AMsg;
    FWhat = AMsg.toUtf8();
}

void ECustomException::SetParam(const QString &AName, const QString &AValue)
{
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        if (FNames[i].compare(AName, Qt::CaseInsensitive) == 0) {
            // The field keeps its place and first spelling: "File" then "FILE" leaves one entry,
            // named "File".
            FValues[i] = AValue;
            return;
        }
    }
    FNames.append(AName);
    FValues.append(AValue);
}

QString ECustomException::GetParam(const QString &AName) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        if (FNames[i].compare(AName, Qt::CaseInsensitive) == 0) {
            return FValues[i];
        }
    }
    // An absent field looks the same as an empty value.
    return {};
}

void ECustomException::AddDataFields(QStringList &ADataFields) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        ADataFields.append(FNames[i] + QLatin1Char('=') + FValues[i]);
    }
}

void Assertions::Assert(bool ACondition, const QString &AMessage)
{
    if (!ACondition) {
        throw EAssertionFailed(AMessage);
    }
}
