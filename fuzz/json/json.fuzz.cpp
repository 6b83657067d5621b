// SPDX-License-Identifier: GPL-3.0-or-later
// JSON documents of objects: any text read as the envelope of an object of any
// class the settings file knows (made by the class name the document gives),
// loaded into it, and written again; the written text, read into a new object
// made by its class name and written again, gives the same text; the first
// text written keeps each value the document gives a property that keeps it
// (KeptValues.h). And the grid's pretty-printer, which indents JSON text
// without parsing it.
#include "FuzzSupport.h"
#include "KeptValues.h"

#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Tessaly.Folders.h"

#include <QObject>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    InitTessalyFolders();
    Settings::RegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
    FormatJsonText(QString::fromUtf8(bytes), AData[0] % 9);

    const TJSONObject json = TJSONObject::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded()) {
        return 0;
    }
    std::unique_ptr<QObject> object;
    try {
        object = JSONToObject(json, nullptr);
    } catch (const ECustomException &) {
    }
    if (!object) {
        return 0;
    }
    const QString written = ObjectToJSONString(object.get());
    const QByteArray writtenBytes = written.toUtf8();
    const TJSONObject rereadJson =
        TJSONObject::parse(writtenBytes.constData(), writtenBytes.constData() + writtenBytes.size(), nullptr, false);
    FuzzSupport::Check(!rereadJson.is_discarded(), "what the serializer writes reads back as JSON");
    const TJSONObject empty{{"Type", std::string(object->metaObject()->className())}, {"Value", TJSONObject::object()}};
    KeptValues::Check(
        json, rereadJson,
        [&]() -> std::unique_ptr<QObject> {
            try {
                return JSONToObject(empty, nullptr);
            } catch (const ECustomException &) {
                return nullptr;
            }
        },
        [](QObject &AObject) { return JsonSerialization::ObjectToJSON(&AObject); });
    std::unique_ptr<QObject> reread;
    try {
        reread = JSONToObject(rereadJson, nullptr);
    } catch (const ECustomException &) {
        FuzzSupport::Check(false, "what the serializer writes loads into a new object");
    }
    FuzzSupport::Check(reread != nullptr, "what the serializer writes names its class");
    FuzzSupport::Check(ObjectToJSONString(reread.get()) == written,
                       "read, written, read and written again gives the same text");
    return 0;
}
