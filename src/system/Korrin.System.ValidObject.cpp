// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.ValidObject.h"

namespace {

// Tells live objects from others by a text signature that the constructor and destructor of
// TValidObject set to one of two markers. The static CheckValid compares it and builds the
// message, the member version passes itself to that check, and IsValidObject reaches it from any
// QObject through the interface.
const QString LiveMarker = QStringLiteral("4718203956");
const QString DestroyedMarker = QStringLiteral("9036614275");

} // namespace

TValidObject::TValidObject(QObject *AParent) : QObject(AParent), FSignature(LiveMarker) {}

TValidObject::~TValidObject()
{
    FSignature = DestroyedMarker;
}

bool TValidObject::CheckValid(const QString &AContext, const QString &AMethod, QString &AMessage) const
{
    return CheckValid(this, AContext, AMethod, AMessage);
}

bool TValidObject::CheckValid(const TValidObject *AObject, const QString &AContext, const QString &AMethod,
                              QString &AMessage)
{
    if (AObject == nullptr) {
        AMessage = QStringLiteral("Error 100223. Accessing nil object.");
    } else if (AObject->FSignature == LiveMarker) {
        // An empty message stands for valid from here on; the test after the chain relies on it.
        AMessage.clear();
    } else if (AObject->FSignature == DestroyedMarker) {
        AMessage = QStringLiteral("Error 100224. Accessing destroyed object.");
    } else if (!AObject->FSignature.isEmpty()) {
        // Reached only when neither marker matched: a foreign text gives 100226, an empty
        // signature 100225.
        AMessage = QStringLiteral("Error 100226. Accessing uninitialized object.");
    } else {
        AMessage = QStringLiteral("Error 100225. Accessing uninitialized object.");
    }
    if (AMessage.isEmpty()) {
        return true;
    }
    // A nil object with context Grid and method Paint gives "Error 100223. Accessing nil object.
    // [Grid] [Paint]".
    AMessage += QStringLiteral(" [") + AContext + QStringLiteral("] [") + AMethod + QLatin1Char(']');
    return false;
}

bool IsValidObject(const QObject *AInstance, const QString &AContext, const QString &AMethod)
{
    // The cast goes sideways from QObject to the interface and yields null for nil as well as for
    // classes without it. Nil therefore passes here, although the static CheckValid reports it.
    const auto *valid = dynamic_cast<const IValidObject *>(AInstance);
    if (valid == nullptr) {
        return true;
    }
    try {
        QString message;
        return valid->CheckValid(AContext, AMethod, message);
    } catch (...) {
        // An exception during the check counts as not valid and does not reach the caller.
        return false;
    }
}

void AssertValidObject(const QObject *, const QString &, const QString &) {}
