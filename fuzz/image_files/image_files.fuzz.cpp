// SPDX-License-Identifier: GPL-3.0-or-later
// Files the user loads into a picture or the hex editor: any bytes as the file.
// The picture's signature is sniffed from the file, from its bytes and from a
// stream alike, and a file Qt's own readers decode as a picture of a kind the
// program shows is sniffed as that kind and loads; the hex editor loads the
// file's bytes, draws them, and saves them back unchanged.
#include "FuzzSupport.h"

#include "ui/controls/Korrin.HexEditor.h"
#include "ui/images/Korrin.UI.ImageTools.h"
#include "ui/images/Pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cstdio>

namespace {

QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    FuzzSupport::Check(file.open(QIODevice::ReadOnly), "a file the harness wrote opens");
    return file.readAll();
}

// The kind Qt's readers find and decode in the bytes; ifUnknown for none the program shows.
TImageFormat DecodedByQt(const QByteArray &ABytes)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    static const QList<std::pair<QByteArray, TImageFormat>> shown{
        {"jpeg", TImageFormat::ifJPG},  {"png", TImageFormat::ifPNG}, {"gif", TImageFormat::ifGIF},
        {"tiff", TImageFormat::ifTIFF}, {"bmp", TImageFormat::ifBMP}, {"ico", TImageFormat::ifICO}};
    for (const auto &[name, kind] : shown) {
        if (format == name) {
            return reader.read().isNull() ? TImageFormat::ifUnknown : kind;
        }
    }
    return TImageFormat::ifUnknown;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const QString fileName = FuzzSupport::WriteScratchFile(QStringLiteral("loaded.bin"), AData, ASize);

    TImageTools tools;
    const TImageFormat fromFile = tools.GetImageFormat(fileName);
    const TImageFormat fromBytes = tools.GetImageFormat(bytes);
    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    TImageFormat fromStream = TImageFormat::ifUnknown;
    qint64 offset = 0;
    tools.GetImageFormat(stream, fromStream, offset);
    FuzzSupport::Check(fromFile == fromBytes && fromBytes == fromStream,
                       "a file, its bytes and a stream of them sniff alike");
    FuzzSupport::Check(offset >= 0 && offset < qMax<qint64>(1, bytes.size()), "the signature lies in the file");
    TPicture picture;
    tools.LoadPictureFromFile(picture, fileName);
    TPicture fromMemory;
    tools.LoadPictureFromBytes(fromMemory, bytes);
    FuzzSupport::Check(picture.IsEmpty() == fromMemory.IsEmpty(), "a file and its bytes load alike");
    const TImageFormat decoded = DecodedByQt(bytes);
    if (decoded != TImageFormat::ifUnknown) {
        if (fromBytes != decoded || picture.IsEmpty()) {
            std::fprintf(stderr, "fuzz: Qt decodes kind %d, sniffed %d, picture %s\n", int(decoded), int(fromBytes),
                         picture.IsEmpty() ? "empty" : "loaded");
        }
        FuzzSupport::Check(fromBytes == decoded, "a picture Qt decodes is sniffed as its kind");
        FuzzSupport::Check(!picture.IsEmpty(), "a picture Qt decodes loads");
    }

    TKorrinHexEditor editor;
    editor.resize(640, 200);
    editor.LoadFromFile(fileName);
    FuzzSupport::Check(editor.AsBytes() == bytes, "the hex editor holds the file's bytes");
    editor.MoveCaret(editor.Size());
    editor.grab();
    const QString saved = FuzzSupport::ScratchFolder() + QStringLiteral("/saved.bin");
    editor.SaveToFile(saved);
    FuzzSupport::Check(FileBytes(saved) == bytes, "the hex editor saves the bytes it loaded");
    return 0;
}
