// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/ImageResources.h"

#include "ui/images/IconTheme.h"
#include "ui/images/Pictures.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>

namespace {

// Serves images by resource name from two sources: bytes registered at run time, and pictures
// rendered from the icon theme. Both live in hashes keyed by lower-case names, so letter case does
// not matter. A lookup tries the registered bytes first and goes to the theme only when the name
// is not registered. Theme pictures are cached under theme and name, while registered bytes are
// decoded anew on each load.
QHash<QString, QByteArray> &Registered()
{
    static QHash<QString, QByteArray> registered;
    return registered;
}

// Rendered theme images by theme and resource name: the theme's pictures are
// vector art, rendered once per size.
QHash<QString, QImage> &Rendered()
{
    static QHash<QString, QImage> rendered;
    return rendered;
}

// "png<Name>_<size>": the names the icon theme serves.
bool ThemeName(const QString &AName, QString &AImageName, int &ASize)
{
    // "pngFileNew_24" splits into "pngFileNew" and 24. "pngFileNew_24_d" and "pngFileNew_20" do
    // not match, because the pattern is anchored and lists the sizes.
    static const QRegularExpression pattern(QStringLiteral("^(png[A-Za-z0-9]+)_(16|24|32|48|64)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(AName);
    if (!match.hasMatch()) {
        return false;
    }
    AImageName = match.captured(1);
    ASize = match.captured(2).toInt();
    return true;
}

QImage FromTheme(const QString &AName)
{
    QString imageName;
    int size = 0;
    // A name without a mapping leaves here, before any theme gets selected on its account.
    if (!ThemeName(AName, imageName, size) || IconTheme::IconNamesFor(imageName).isEmpty()) {
        return {};
    }
    // Must come before the key is built, or the key would start with an empty theme name.
    IconTheme::EnsureSelected();
    // For example "breeze/pngfilenew_24". With the theme in the key, a switch of theme needs no
    // clearing and switching back finds the earlier pictures.
    const QString key = IconTheme::SelectedTheme() + QLatin1Char('/') + AName.toLower();
    auto found = Rendered().constFind(key);
    if (found != Rendered().constEnd()) {
        return *found;
    }
    const QImage image = IconTheme::Render(imageName, size);
    // A null result is not cached, so a name that failed, say before a QGuiApplication existed, is
    // tried again next time.
    if (!image.isNull()) {
        Rendered().insert(key, image);
    }
    return image;
}

} // namespace

namespace ImageResources {

void Register(const QString &AName, const QByteArray &ABytes)
{
    Registered().insert(AName.toLower(), ABytes);
}

void Unregister(const QString &AName)
{
    Registered().remove(AName.toLower());
}

void Clear()
{
    Registered().clear();
    Rendered().clear();
}

bool Exists(const QString &AName)
{
    // For a theme name this renders the picture and leaves it in the cache. Registered bytes count
    // without being decoded, so Load may still return null for them.
    return Registered().contains(AName.toLower()) || !FromTheme(AName).isNull();
}

QImage Load(const QString &AName)
{
    auto found = Registered().constFind(AName.toLower());
    // A registered name never falls back to the theme, even if its bytes do not decode.
    if (found != Registered().constEnd()) {
        return Pictures::Decode(*found, TImageFormat::ifUnknown);
    }
    return FromTheme(AName);
}

QImage Placeholder(const QString &AImageName, int ASize)
{
    if (ASize <= 0) {
        return {};
    }
    QString bare = AImageName;
    if (bare.startsWith(QLatin1String("png"), Qt::CaseInsensitive)) {
        bare = bare.mid(3);
    }
    // FNV-1a over the lower-case name: the same name has the same colour in every run.
    quint32 hash = 2166136261u;
    for (QChar c : bare.toLower()) {
        // The product wraps modulo 2 to the 32nd, which the hash depends on; keep the type
        // unsigned and 32 bits wide.
        hash = (hash ^ c.unicode()) * 16777619u;
    }
    // The remainder is a hue from 0 to 359. An empty name keeps the starting value and gets hue
    // 61.
    const QColor fill = QColor::fromHsv(int(hash % 360), 150, 190);
    QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fill.darker(140));
    painter.setBrush(fill);
    const qreal radius = ASize / 5.0;
    // The half-pixel inset keeps the one pixel wide outline inside the image: at size 16 it runs
    // from 0.5 to 15.5.
    painter.drawRoundedRect(QRectF(0.5, 0.5, ASize - 1.0, ASize - 1.0), radius, radius);
    // Text needs the application's fonts; without a QGuiApplication the plain square is returned.
    if (!bare.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr) {
        QFont font = QGuiApplication::font();
        // Size 16 gives a 10 pixel letter. Size 1 would give 0, which is no valid font size, hence
        // the lower bound.
        font.setPixelSize(qMax(1, ASize * 5 / 8));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, ASize, ASize), Qt::AlignCenter, bare.left(1).toUpper());
    }
    return image;
}

} // namespace ImageResources
