// SPDX-License-Identifier: GPL-3.0-or-later
// A growing character buffer that the delimited-text readers collect each value
// in: appending doubles its room when full, clearing gives back a small buffer.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <memory>

// Owned by its reader; one thread.
class TFastStringBuilder {
public:
    static constexpr qsizetype InitialCapacity = 256;

    TFastStringBuilder() : FData(std::make_unique<QChar[]>(InitialCapacity)), FCapacity(InitialCapacity) {}

    void AppendChar(QChar AValue)
    {
        if (FLength == FCapacity) {
            Grow();
        }
        FData[FLength++] = AValue;
    }
    void Append(QStringView AValue)
    {
        while (FLength + AValue.size() > FCapacity) {
            Grow();
        }
        std::copy_n(AValue.data(), AValue.size(), FData.get() + FLength);
        FLength += AValue.size();
    }
    void Clear()
    {
        FLength = 0;
        if (FCapacity != InitialCapacity) {
            FData = std::make_unique<QChar[]>(InitialCapacity);
            FCapacity = InitialCapacity;
        }
    }
    QString ToString() const { return QString(FData.get(), FLength); }
    qsizetype Length() const { return FLength; }
    qsizetype Capacity() const { return FCapacity; }

private:
    void Grow()
    {
        auto data = std::make_unique<QChar[]>(FCapacity * 2);
        std::copy_n(FData.get(), FLength, data.get());
        FData = std::move(data);
        FCapacity *= 2;
    }

    std::unique_ptr<QChar[]> FData;
    qsizetype FCapacity;
    qsizetype FLength = 0;
};
