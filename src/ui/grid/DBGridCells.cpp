// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridCells.h"

#include <QBuffer>

namespace GridCells {

// Turns plain values into decisions about a cell: how much of a text to show, which editor fits,
// and whether bytes hold a picture. Nothing here keeps state or touches a widget, so calls may
// come in whatever order suits the caller. The picture format found in a BLOB is the kind of fact
// ChooseEditor takes to tell a picture cell from a plain BLOB label.
QString DisplayCut(const QString &AText, int AMaxLength)
{
    if (AMaxLength <= 0 || AText.size() <= AMaxLength) {
        return AText;
    }
    // A break that does not occur takes no part: the earliest one that does decides.
    qsizetype first = -1;
    // Later searches look only in front of the break already found, so first can only move left.
    // In "ab\ncd ef" the blank is found at 5, then the LF at 2 replaces it.
    for (const QChar c : {QChar(u' '), QChar(u'\r'), QChar(u'\n')}) {
        const qsizetype at = first < 0 ? AText.indexOf(c) : QStringView(AText).left(first).indexOf(c);
        if (at >= 0) {
            first = at;
        }
    }
    // With a limit of 5, a break at index 4 leaves the text whole, while one at index 5 gives 5
    // characters and the mark.
    if (first < 0 || first + 1 > AMaxLength) {
        return AText.left(AMaxLength) + QLatin1String(CutMark);
    }
    return AText;
}

bool IsBlobLikeType(TFieldType AType)
{
    return AType == TFieldType::ftBytes || AType == TFieldType::ftVarBytes || AType == TFieldType::ftBlob ||
           AType == TFieldType::ftGraphic;
}

TCellEditor ChooseEditor(const TCellFacts &AFacts)
{
    switch (AFacts.Type) {
    case TFieldType::ftString:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftMemo:
    case TFieldType::ftWideString:
    case TFieldType::ftLargeint:
    case TFieldType::ftWideMemo:
        // Tested before the declared type: bytes stored in a text or number column must not reach
        // an editor that would treat them as text.
        if (AFacts.Binary) {
            return TCellEditor::ceBlobLabel;
        }
        if (AFacts.Type == TFieldType::ftFloat || AFacts.Type == TFieldType::ftLargeint) {
            return AFacts.EditButton ? TCellEditor::ceNumericButton : TCellEditor::ceNumeric;
        }
        if (AFacts.Type == TFieldType::ftCurrency) {
            return TCellEditor::ceCurrency;
        }
        return AFacts.Link ? TCellEditor::ceLink : TCellEditor::ceText;
    case TFieldType::ftBoolean:
        if (AFacts.Suspicious) {
            return TCellEditor::ceReadOnlyText;
        }
        return AFacts.Required ? TCellEditor::ceCheckBox : TCellEditor::ceNullableCheckBox;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
        // A stored value that is no date is edited as the text it is.
        if (AFacts.Suspicious) {
            return TCellEditor::ceText;
        }
        return AFacts.Type == TFieldType::ftDate ? TCellEditor::ceDate : TCellEditor::ceDateTime;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        // The order decides: null wins over the owner's text, and the owner's text wins over a
        // recognised picture.
        if (AFacts.Null) {
            return TCellEditor::ceNullLabel;
        }
        if (AFacts.OwnerText) {
            return TCellEditor::ceReadOnlyText;
        }
        return AFacts.Picture == TImageFormat::ifUnknown ? TCellEditor::ceBlobLabel : TCellEditor::cePicture;
    default:
        return TCellEditor::ceDefault;
    }
}

TImageFormat PictureFormat(const QByteArray &ABytes, qint64 AMaxSize, qint64 &AOffset)
{
    // Set before the early return, so the caller gets a defined offset for empty and oversized
    // values too.
    AOffset = 0;
    if (ABytes.isEmpty() || ABytes.size() > AMaxSize) {
        return TImageFormat::ifUnknown;
    }
    QBuffer head;
    // The copy starts at the first byte of the value, so an offset found in it holds for the whole
    // value as well.
    head.setData(ABytes.left(SignatureBytes));
    head.open(QIODevice::ReadOnly);
    TImageFormat format = TImageFormat::ifUnknown;
    ImageTools().GetImageFormat(head, format, AOffset);
    return format;
}

} // namespace GridCells
