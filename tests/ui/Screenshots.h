// SPDX-License-Identifier: GPL-3.0-or-later
// Widget tests save what they draw into build/screenshots/ for people to look
// at (under a real X server into build/screenshots/xcb/, so the two runs never
// write the same file); assertions sample pixels of the grab, never whole images.
#pragma once

#include "support/TestPaths.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QWidget>

namespace Screenshots {

inline QString Folder()
{
    const QString platform = QGuiApplication::platformName();
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots") +
                           (platform == QLatin1String("offscreen") ? QString() : QLatin1Char('/') + platform);
    QDir().mkpath(folder);
    return folder;
}

// Grabs the widget, saves it as <name>.png and returns the image for sampling.
inline QImage Save(QWidget &AWidget, const QString &AName)
{
    const QImage image = AWidget.grab().toImage();
    image.save(Folder() + QLatin1Char('/') + AName + QStringLiteral(".png"));
    return image;
}

} // namespace Screenshots
