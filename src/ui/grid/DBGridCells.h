// SPDX-License-Identifier: GPL-3.0-or-later
// What a data grid cell shows and which editor it gets: the display cut of long
// texts, the per-cell choice of editor from the field's type and what the row
// stores (SQLite lets any column hold any kind of value, so the choice is made
// per cell), and the recognition of pictures in BLOB values. Pure rules over
// plain facts; the grid's model gathers the facts, its delegate acts on them.
#pragma once

#include "ui/images/Korrin.UI.ImageTools.Intf.h"

#include "dataset/FieldTypes.h"

#include <QByteArray>
#include <QString>
#include <Qt>

#include <cstdint>

namespace GridCells {

// The text that ends a cut display text.
inline constexpr const char *CutMark = "(...)";
// How many leading bytes of a BLOB are examined for a picture signature.
inline constexpr int SignatureBytes = 128;

// A text longer than AMaxLength (> 0) whose first blank, CR or LF comes after
// AMaxLength, or which has none of them, is cut to AMaxLength characters and
// CutMark; any other text is shown whole.
QString DisplayCut(const QString &AText, int AMaxLength);

// Bytes, var-bytes, BLOB and graphic: the fields whose cells show "(blob)".
bool IsBlobLikeType(TFieldType AType);

// The editors a cell can get.
enum class TCellEditor : std::uint8_t {
    ceDefault,          // the view's plain editor
    ceText,             // a line of text
    ceReadOnlyText,     // the stored value as text, not editable (owner's BLOB texts, odd booleans)
    ceNullLabel,        // "(null)" (or empty), centred
    ceBlobLabel,        // "(blob)", centred
    cePicture,          // the picture a BLOB holds
    ceLink,             // a text that opens as a link
    ceCheckBox,         // a boolean of a required field
    ceNullableCheckBox, // a boolean that may be null (three states)
    ceNumeric,          // a number, left aligned
    ceNumericButton,    // a number with an edit button
    ceCurrency,         // a currency value
    ceDate,             // a date
    ceDateTime,         // a date and a time
};

// What the grid's model answers beyond Qt's roles.
enum TCellRole : int {
    crEditor = Qt::UserRole + 1, // TCellEditor, as an int
    crPictureKey,                // a key of a picture cell's bytes (qulonglong)
    crPictureFormat,             // TImageFormat, as an int
    crPictureBytes,              // the picture's bytes, from where its signature starts
    crLinkText,                  // the whole text of a link cell
    crEditButton,                // the cell has an edit button (bool)
};

// What the grid knows about one cell of a data row.
struct TCellFacts {
    TFieldType Type = TFieldType::ftUnknown;
    bool Required = false;
    bool Null = false;
    // A BLOB stored in a column of another type.
    bool Binary = false;
    // The stored value does not fit the column's declared type.
    bool Suspicious = false;
    // The owner supplies the text of this BLOB cell.
    bool OwnerText = false;
    // The picture a BLOB value holds (ifUnknown: none, or not examined).
    TImageFormat Picture = TImageFormat::ifUnknown;
    // The text is a link and the grid shows links.
    bool Link = false;
    bool EditButton = false;
};

TCellEditor ChooseEditor(const TCellFacts &AFacts);

// The picture a BLOB value holds, from its first SignatureBytes; ifUnknown for a
// value larger than AMaxSize or without a known signature. AOffset
// receives where the picture starts.
TImageFormat PictureFormat(const QByteArray &ABytes, qint64 AMaxSize, qint64 &AOffset);

} // namespace GridCells
