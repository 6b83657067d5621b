// SPDX-License-Identifier: GPL-3.0-or-later
// The program's embedded images by resource name, matched ignoring case:
// "png" + image name + "_" + pixel size, optionally "_d" (disabled) or "_h"
// (hot), and a few plain names. A name is served by picture bytes registered
// under it, else, for "png<Name>_<16|24|32|48|64>", by the icon theme. The
// theme has no disabled or hot art: those forms are derived by the image
// tools. A name nothing serves gets a generated placeholder where the program
// must show something. Main thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace ImageResources {

// Registers picture bytes (any format the readers know) under a resource
// name; a later registration of the same name replaces it.
void Register(const QString &AName, const QByteArray &ABytes);
void Unregister(const QString &AName);
// Drops every registration and the rendered theme images.
void Clear();

// Whether a resource of that name exists.
bool Exists(const QString &AName);
// The resource's picture; null when there is none (or it does not decode).
QImage Load(const QString &AName);

// A picture for an image name without art: a square of a colour taken from
// the name, with the name's first letter.
QImage Placeholder(const QString &AImageName, int ASize);

} // namespace ImageResources
