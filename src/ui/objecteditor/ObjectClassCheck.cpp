// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/ObjectClassCheck.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"
#include "system/TextFormat.h"

namespace ObjectClassCheck {

// Guards the step from JSON text to a live object. ObjectFromJSON parses the envelope, looks its
// class name up in the registry, passes the result through CheckClass and only then has the object
// built. Refusals leave as exceptions: EJSONParseError for a malformed envelope, EInvalidCast for
// an unknown or unsuitable class. A null class on either side is refused too and appears as nil in
// the message.
void CheckClass(const QMetaObject *AClass, const QMetaObject *AExpected)
{
    if (AClass == nullptr || AExpected == nullptr || !AClass->inherits(AExpected)) {
        throw EInvalidCast(TextFormat::Format(
            QStringLiteral("An object of class %s cannot be used where a %s is expected"),
            {AClass != nullptr ? QString::fromLatin1(AClass->className()) : QStringLiteral("nil"),
             AExpected != nullptr ? QString::fromLatin1(AExpected->className()) : QStringLiteral("nil")}));
    }
}

std::unique_ptr<QObject> ObjectFromJSON(const QString &AText, const QMetaObject *AExpected)
{
    const QByteArray utf8 = AText.toUtf8();
    // The final false turns parser exceptions off, so bad text yields a discarded value, which the
    // next test turns into EJSONParseError.
    const TJSONObject json = TJSONObject::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw EJSONParseError(QStringLiteral("Invalid JSON text"));
    }
    const auto type = json.find("Type");
    // A Type that is not a string is refused here, because get<std::string> below would throw the
    // parser library's own exception.
    if (type == json.end() || !type->is_string()) {
        throw EJSONParseError(QStringLiteral("Field [Type] not found in JSONToObject"));
    }
    const QString name = QString::fromStdString(type->get<std::string>());
    const QMetaObject *found = ClassRegistry::FindClass(name);
    if (found == nullptr) {
        throw EInvalidCast(QStringLiteral("Unknown class ") + name);
    }
    CheckClass(found, AExpected);
    return JSONToObject(json, AExpected);
}

} // namespace ObjectClassCheck
