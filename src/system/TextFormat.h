// SPDX-License-Identifier: GPL-3.0-or-later
// Printf-style formatting of the program's message texts, with the directive
// syntax those texts are written in: "%" [index ":"] ["-"] [width] ["." precision]
// type, type one of d u e f g n m p s x. Numbers use the C locale.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace TextFormat {

// Formats AFormat with AArgs. A directive without a matching argument, or an
// argument of the wrong kind, throws EConvertError with the text of the
// directive's error ("Format '%s' invalid or incompatible with argument"), and
// so does an index, width or precision above 4,096.
QString Format(const QString &AFormat, const QVariantList &AArgs);

} // namespace TextFormat
