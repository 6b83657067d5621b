// SPDX-License-Identifier: GPL-3.0-or-later
// The extension helper's answer, read into an extension's description: any
// bytes (an odd first byte) read without a fault, an answer that is no JSON
// object refused with the error said; and answers written as the helper
// writes them (an even one), their entries made of the input's parts, read
// back to exactly those entries in their order, with the error they carry.
#include "FuzzSupport.h"

#include "maintenance/ExtensionIntrospection.h"
#include "maintenance/Tessaly.SQLite3.Extension.Classes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Tests ExtensionIntrospection::ReadAnswer from two sides. The initializer sets up the application
// once, then each input builds its own TSQLiteExtensionInfo, which ReadAnswer fills and the checks
// query. Raw bytes are judged against Qt's own JSON parser, while a built answer is kept as JSON
// arrays that serve as the expected result after it has gone through text and back.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    // The first byte is needed to choose the branch, and with a size of zero the unsigned ASize -
    // 1 below would wrap round to a huge length.
    if (ASize < 1) {
        return 0;
    }
    TSQLiteExtensionInfo info(QStringLiteral("/lib/extension.so"), QString(), false, false);
    if (AData[0] & 1) {
        const QByteArray answer(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
        const bool read = ExtensionIntrospection::ReadAnswer(answer, info);
        // The check holds in both directions: taking a JSON array fails it just as refusing an
        // object does. With only the first byte present the answer is empty, which is no object
        // and must be refused.
        FuzzSupport::Check(read == QJsonDocument::fromJson(answer).isObject(), "an answer is a JSON object");
        FuzzSupport::Check(read || !info.DescribeError().isEmpty(), "an answer that is none says so");
        // The results are dropped: the calls run Encoding over whatever numbers the bytes put in
        // the entries, whether or not the answer was read.
        for (int i = 0; i < info.Functions()->Count(); ++i) {
            info.Functions()->Items(i)->Encoding();
        }
        for (int i = 0; i < info.Collations()->Count(); ++i) {
            info.Collations()->Items(i)->Encoding();
        }
        return 0;
    }
    // Each part an entry: its first character picks the list and the numbers, the rest is the name.
    const QStringList parts = FuzzSupport::Parts(AData + 1, ASize - 1, 40);
    QJsonArray functions;
    QJsonArray collations;
    QJsonArray modules;
    // The first part is left out because it becomes the error text further down.
    for (const QString &part : parts.mid(1)) {
        // A character code is 0 to 65535, so the remainders below are never negative. An empty
        // part counts as 0 and gives a function with an empty name and -1 arguments.
        const int kind = part.isEmpty() ? 0 : part.at(0).unicode();
        const QString name = part.mid(1);
        // Bit 8 is independent of the list chosen below, so an entry can carry an installer that
        // does not match its list.
        const QString installer =
            kind & 8 ? QStringLiteral("sqlite3_create_function_v2") : QStringLiteral("sqlite3_create_collation");
        switch (kind % 3) {
        case 0:
            // For example "Ksum" has kind 75: 75 % 3 is 0, so it is a function named "sum"; 75 & 8
            // is set, so the installer is sqlite3_create_function_v2; args is 75 % 7 - 1 = 4 and
            // textRep is 75 & 0x807 = 3.
            functions.append(QJsonObject{{"name", name},
                                         {"installer", installer},
                                         {"args", kind % 7 - 1},
                                         {"textRep", kind & 0x807},
                                         {"result", 0}});
            break;
        case 1:
            collations.append(
                QJsonObject{{"name", name}, {"installer", installer}, {"textRep", kind & 0x807}, {"result", 0}});
            break;
        default:
            modules.append(QJsonObject{{"name", name}, {"installer", installer}, {"result", 0}});
            break;
        }
    }
    QJsonObject answer{{"functions", functions}, {"collations", collations}, {"modules", modules}};
    const QString error = parts.value(0);
    // An empty error leaves the key out, so the check below also shows that an answer without it
    // reads back with no error.
    if (!error.isEmpty()) {
        answer.insert(QStringLiteral("error"), error);
    }
    FuzzSupport::Check(ExtensionIntrospection::ReadAnswer(QJsonDocument(answer).toJson(QJsonDocument::Compact), info),
                       "the helper's answer is read");
    FuzzSupport::Check(info.DescribeError() == error, "the answer's error is kept");
    // The sizes are compared before the loops, which index the lists that were read by the sizes
    // of the arrays that were written.
    FuzzSupport::Check(info.Functions()->Count() == functions.size() &&
                           info.Collations()->Count() == collations.size() && info.Modules()->Count() == modules.size(),
                       "every entry of the answer is read");
    // Entries are matched by position, not by name, so two entries with the same name must both
    // survive and in order.
    for (int i = 0; i < functions.size(); ++i) {
        const QJsonObject wanted = functions.at(i).toObject();
        const TSQLiteFunction *function = info.Functions()->Items(i);
        FuzzSupport::Check(function->Name() == wanted.value(QLatin1String("name")).toString() &&
                               function->InstallFunction() == wanted.value(QLatin1String("installer")).toString() &&
                               function->Args() == wanted.value(QLatin1String("args")).toInt() &&
                               function->TextRep() == wanted.value(QLatin1String("textRep")).toInt(),
                           "a function reads back as the helper wrote it");
    }
    for (int i = 0; i < collations.size(); ++i) {
        const QJsonObject wanted = collations.at(i).toObject();
        const TSQLiteCollation *collation = info.Collations()->Items(i);
        FuzzSupport::Check(collation->Name() == wanted.value(QLatin1String("name")).toString() &&
                               collation->TextRep() == wanted.value(QLatin1String("textRep")).toInt(),
                           "a collation reads back as the helper wrote it");
    }
    for (int i = 0; i < modules.size(); ++i) {
        FuzzSupport::Check(info.Modules()->Items(i)->Name() ==
                               modules.at(i).toObject().value(QLatin1String("name")).toString(),
                           "a module reads back as the helper wrote it");
    }
    return 0;
}
