// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icons come from a freedesktop icon theme that the program
// selects itself (breeze, or breeze-dark under a dark skin), so the look does
// not depend on the desktop. Each image name of the program ("pngFileNew")
// maps to theme icon names, the first one the theme has wins. Main thread;
// rendering needs a QGuiApplication.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace IconTheme {

// The theme names the program selects.
constexpr const char *LightTheme = "breeze";
constexpr const char *DarkTheme = "breeze-dark";

// Selects the light or the dark theme for every icon lookup after it.
void Select(bool ADark);
// Selects the light theme unless a theme was selected already.
void EnsureSelected();
// The selected theme's name; empty before any selection.
QString SelectedTheme();
// Whether the dark theme is selected (its glyphs are light, for dark grounds).
bool DarkSelected();
// Counts the changes of the selected theme: images drawn from the theme under
// an older count are drawn again (a skin switched while the window is open).
int Generation();
// The disabled form of a bar image: dimmed toward the ground it sits on, so
// that it reads weaker than the enabled one on a light and on a dark bar.
QImage DisabledForm(const QImage &AImage);

// The theme icon names an image name maps to, best first (ignoring case;
// empty for a name without a mapping).
QStringList IconNamesFor(const QString &AImageName);
// Every image name with a mapping, in the table's order.
QStringList MappedImageNames();
// The image's icon rendered at ASize pixels square; null when the name has no
// mapping, the theme has none of its icons, or there is no QGuiApplication.
QImage Render(const QString &AImageName, int ASize);

} // namespace IconTheme
