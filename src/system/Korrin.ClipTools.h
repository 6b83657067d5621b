// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own clipboard formats and raw byte transfer: the grid copies rows
// as CSV and JSON documents under these formats and pastes them back; the object
// tree copies schema objects as a streamed object (its JSON text). Formats are
// numbered ids registered by name; on the clipboard each is a MIME type (see
// ClipboardMimeType): "CSV" is text/csv, the rows' plain text is UTF-8 text/plain,
// every other name a private application/x-tessaly-... type.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QMimeData;

namespace ClipTools {

using TClipFormat = unsigned int;

// Registers "CSV", "CSV BINARY", "CSV BINARY QUOTED" and "JSON DATASET", in this
// order (start-up; again is harmless). A failed registration is a fatal ERangeError.
void RegisterClipboardFormats();
// The id of a format name, registering it when new (ids from 0xC000, below 65536).
TClipFormat RegisterClipboardFormat(const QString &AName);
// The name of a registered id; empty for an unknown one.
QString ClipboardFormatName(TClipFormat AFormat);

// The rows' plain text. Both ids stand for one form on the clipboard, UTF-8
// "text/plain;charset=utf-8"; reading either also takes plain text another
// program offers.
inline constexpr TClipFormat CF_TEXT = 1;
inline constexpr TClipFormat CF_UNICODETEXT = 13;
// The MIME type a format travels under; empty for an unknown id.
QString ClipboardMimeType(TClipFormat AFormat);

TClipFormat CF_CSV();
TClipFormat CF_CSVBINARY();
TClipFormat CF_CSVBINARYQUOTED();
TClipFormat CF_JSONDATASET();

// Gathers every format set while it lives and puts them on the clipboard together
// when it ends (one copy offers several formats). Left by an exception, it puts
// nothing there: the clipboard keeps what it held. Main thread.
class TClipboardUpdate {
public:
    TClipboardUpdate();
    ~TClipboardUpdate();
    TClipboardUpdate(const TClipboardUpdate &) = delete;
    TClipboardUpdate &operator=(const TClipboardUpdate &) = delete;

private:
    int FUncaught;
};

// Exactly ABytes under AFormat (an empty array stays empty). Outside a
// TClipboardUpdate the clipboard then holds this format only.
void SetClipboardBytes(TClipFormat AFormat, const QByteArray &ABytes);
// False with empty bytes when the clipboard does not offer AFormat.
bool GetClipboardBytes(TClipFormat AFormat, QByteArray &ABytes);
// Whether the clipboard offers AFormat.
bool HasClipboardFormat(TClipFormat AFormat);
// AObject's JSON text (its class and published properties, children included) under AFormat.
void CopyComponentToClipboard(TClipFormat AFormat, const QObject *AObject);
// False (AObject untouched) when AFormat is not offered; an empty entry gives
// nullptr. The object must be of ABaseClass (or a class derived from it).
bool PasteComponentFromClipboard(TClipFormat AFormat, std::unique_ptr<QObject> &AObject,
                                 const QMetaObject *ABaseClass = nullptr);

} // namespace ClipTools
