// SPDX-License-Identifier: GPL-3.0-or-later
// The LIKE matcher of the filter language: a pattern and a value separated by a
// NUL byte; the first byte of the input picks the wildcards and the escape. The
// pattern read once (TLikePattern) must answer as the matcher does.
#include "FuzzSupport.h"

#include "dataset/Korrin.Data.Like.h"

#include <optional>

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
    const std::uint8_t mode = AData[0];
    const QStringList parts = FuzzSupport::Parts(AData + 1, ASize - 1, 2);
    const QString pattern = parts.value(0);
    const QString value = parts.value(1);
    // The program's wildcards, or the other pair the filter language knows.
    const QChar many = (mode & 1) ? QLatin1Char('*') : QLatin1Char('%');
    const QChar one = (mode & 1) ? QLatin1Char('?') : QLatin1Char('_');
    const std::optional<QChar> escape =
        (mode & 2) ? std::optional<QChar>(QLatin1Char((mode & 4) ? '\\' : '!')) : std::nullopt;

    const bool matched = MatchLikePattern(value, pattern, many, one, escape);
    if (!escape) {
        const TLikePattern once(pattern, many, one);
        FuzzSupport::Check(once.Matches(value) == matched, "TLikePattern answers as MatchLikePattern");
    }
    LikeMatch(value, pattern, many, one);
    ReplaceText(value, pattern, QStringLiteral("x"), (mode & 8) ? 3 : 2);
    return 0;
}
