// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ClipObjects.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.JSON.Serialization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// Moves a TClipObjects across the system clipboard as UTF-8 JSON. CopyToClipboard serialises the
// object itself; FromClipboard checks the format, then the size, and only then fills a new object,
// which the caller owns.
TClipObjects::TClipObjects(QObject *AParent) : QObject(AParent) {}

QString TClipObjects::ClipboardFormat()
{
    return QStringLiteral("application/x-tessaly-schema-objects+json");
}

void TClipObjects::CopyToClipboard() const
{
    auto data = std::make_unique<QMimeData>();
    data->setData(ClipboardFormat(), ObjectToJSONString(this).toUtf8());
    // The clipboard takes ownership of the data, hence release() rather than a second owner here.
    QGuiApplication::clipboard()->setMimeData(data.release());
}

bool TClipObjects::ClipboardHasObjects()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(ClipboardFormat());
}

std::unique_ptr<TClipObjects> TClipObjects::FromClipboard()
{
    if (!ClipboardHasObjects()) {
        return nullptr;
    }
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(ClipboardFormat());
    // Tested before parsing, so an oversized document costs no JSON work; exactly
    // MaxClipboardBytes is still accepted.
    if (bytes.size() > MaxClipboardBytes) {
        return nullptr;
    }
    auto objects = std::make_unique<TClipObjects>();
    try {
        JSONStringToObject(QString::fromUtf8(bytes), objects.get());
    } catch (const std::exception &) {
        // Another program's bytes under our format paste nothing.
        return nullptr;
    }
    return objects;
}

void RegisterClipObjectsClass()
{
    ClassRegistry::RegisterClass<TClipObjects>();
}
