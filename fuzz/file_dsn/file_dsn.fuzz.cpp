// SPDX-License-Identifier: GPL-3.0-or-later
// File DSNs: any bytes as a ".dsn" file that a connection string names with
// FILEDSN, expanded as the ODBC layer does before it connects. The expanded
// string names no file DSN, keeps the string's own pairs, and gives each key
// of the file's [ODBC] section the value the file gives it (the first, where a
// key comes twice), as the file's own lines read; a file with a key that no
// pair can hold is refused.
#include "FuzzSupport.h"

#include "transfer/OdbcApi.h"

#include "system/Korrin.System.Exceptions.h"

#include <QMap>

#include <algorithm>

#include <cstdio>

namespace {

namespace CS = Odbc::ConnectionString;

// The [ODBC] section's pairs, keys upper-cased; the first of a key wins.
QMap<QString, QString> SectionPairs(const QByteArray &ABytes)
{
    QMap<QString, QString> pairs;
    bool inSection = false;
    for (const QByteArray &line : ABytes.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(u'[')) {
            inSection = text.compare(QLatin1String("[ODBC]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = text.indexOf(u'=');
        if (!inSection || equals <= 0 || text.startsWith(u';') || text.startsWith(u'#')) {
            continue;
        }
        const QString key = text.left(equals).trimmed().toUpper();
        if (!pairs.contains(key)) {
            pairs.insert(key, text.mid(equals + 1).trimmed());
        }
    }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString path = FuzzSupport::WriteScratchFile(QStringLiteral("fuzz.dsn"), AData, ASize);
    const QString own = QStringLiteral("UID={fuzz user};FILEDSN=") + path + u';';
    const QMap<QString, QString> pairs =
        SectionPairs(QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize)));
    // Such a key would end its pair early in the string and start others.
    const bool unwritable = std::any_of(pairs.keyBegin(), pairs.keyEnd(), [](const QString &AKey) {
        return AKey.contains(u';') || AKey.contains(u'{') || AKey.contains(u'}');
    });
    QString expanded;
    try {
        expanded = CS::ExpandFileDsn(own);
    } catch (const ECustomException &AError) {
        if (!unwritable) {
            std::fprintf(stderr, "fuzz: %s\n", qPrintable(AError.Message()));
        }
        FuzzSupport::Check(unwritable, "a file DSN refused holds a key no pair can hold");
        return 0;
    }
    FuzzSupport::Check(!unwritable, "a key no pair can hold is refused");
    FuzzSupport::Check(!CS::Value(expanded, QStringLiteral("FILEDSN")), "the expanded string names no file DSN");
    FuzzSupport::Check(CS::Value(expanded, QStringLiteral("UID")) == QStringLiteral("fuzz user"),
                       "the string's own pairs win over the file's");
    for (auto pair = pairs.cbegin(); pair != pairs.cend(); ++pair) {
        if (pair.key() == QLatin1String("UID") || pair.key() == QLatin1String("FILEDSN") || pair.key().isEmpty()) {
            continue;
        }
        const std::optional<QString> value = CS::Value(expanded, pair.key());
        if (value != pair.value()) {
            std::fprintf(stderr, "fuzz: %s=%s expanded as %s\nfuzz: %s\n", qPrintable(pair.key()),
                         qPrintable(pair.value()), value ? qPrintable(*value) : "(none)", qPrintable(expanded));
        }
        FuzzSupport::Check(value == pair.value(), "each key of the file keeps its value");
    }
    return 0;
}
