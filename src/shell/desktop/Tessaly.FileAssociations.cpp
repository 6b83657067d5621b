// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktop/Tessaly.FileAssociations.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.AppFolders.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Keeps the user's choice of file extensions in line with the desktop's association files, and
// answers which files count as databases or scripts. Refresh fills the rows from what is
// registered plus the defaults; after the user has ticked rows, Apply writes only the differences,
// adds or removes the icon, updates the caches and calls Refresh again. The disk is the source of
// truth: Apply reads the associations anew rather than relying on the rows' earlier state.
// Extensions carry their leading dot and are compared without regard to case throughout.
QStringList SortedUnique(const QStringList &AExtensions)
{
    QStringList out;
    for (const QString &ext : AExtensions) {
        // The first spelling met is the one kept: ".DB3", ".db3", ".db" gives ".db", ".DB3".
        // Callers put the registered extensions first, so their spelling wins over a default's.
        if (!ext.isEmpty() && !out.contains(ext, Qt::CaseInsensitive)) {
            out.append(ext);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return out;
}

// Installing, checking and removing the icon and the desktop entry's Icon key all use this one
// name; if they differed, the entry would point to no image.
const QString IconName = QStringLiteral("tessaly-solo");

// The program's icon, a database drum, drawn on a 256-unit square.
constexpr double DrumLeft = 40, DrumRight = 216, DrumTop = 36, DrumBottom = 220, DrumRim = 28;
// The SVG and the PNG drawings share these colours and the measures above, so a change reaches
// both.
const char *const DrumBody = "#2f6db5";
const char *const DrumTopColor = "#6fa3e0";
const char *const DrumBand = "#ffffff";

// Draws the body, then two bands, then the lid, each over the one before. With the measures above
// the radius is 88 and the centre 128; the body's sides run from y 64 to 192, and the bands start
// at 124 and 184.
QByteArray IconSvg()
{
    const double rx = (DrumRight - DrumLeft) / 2;
    const double cx = DrumLeft + rx;
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                                 "viewBox=\"0 0 256 256\">\n");
    // The sweep flag 0 makes the arc from left to right bulge downwards, so the body's lowest
    // point is 192 + 28 = 220, which is DrumBottom.
    svg += QStringLiteral("  <path d=\"M%1 %2 V%3 A%4 %5 0 0 0 %6 %3 V%2 Z\" fill=\"%7\"/>\n")
               .arg(DrumLeft)
               .arg(DrumTop + DrumRim)
               .arg(DrumBottom - DrumRim)
               .arg(rx)
               .arg(DrumRim)
               .arg(DrumRight)
               .arg(QLatin1String(DrumBody));
    for (const double y : {DrumTop + DrumRim + 60, DrumTop + DrumRim + 120}) {
        svg += QStringLiteral("  <path d=\"M%1 %2 A%3 %4 0 0 0 %5 %2\" fill=\"none\" stroke=\"%6\" "
                              "stroke-width=\"8\" stroke-opacity=\"0.6\"/>\n")
                   .arg(DrumLeft)
                   .arg(y)
                   .arg(rx)
                   .arg(DrumRim)
                   .arg(DrumRight)
                   .arg(QLatin1String(DrumBand));
    }
    svg += QStringLiteral("  <ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"%5\"/>\n</svg>\n")
               .arg(cx)
               .arg(DrumTop + DrumRim)
               .arg(rx)
               .arg(DrumRim)
               .arg(QLatin1String(DrumTopColor));
    return svg.toUtf8();
}

// Repeats the shapes of IconSvg with QPainter, so a change to one drawing needs the same change in
// the other.
QByteArray IconPng(int ASize)
{
    QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // All coordinates stay in the 256-unit square. At size 16 the factor is 0.0625, so the
        // 8-unit bands come out half a pixel wide.
        painter.scale(ASize / 256.0, ASize / 256.0);
        painter.setPen(Qt::NoPen);
        const double width = DrumRight - DrumLeft;
        QPainterPath body;
        body.moveTo(DrumLeft, DrumTop + DrumRim);
        body.lineTo(DrumLeft, DrumBottom - DrumRim);
        // The rectangle is the full ellipse, 56 high from y 164, so its centre lies at 192. Qt
        // counts angles counter-clockwise from the right: starting at 180 and sweeping 180 goes
        // from the left through the bottom to the right.
        body.arcTo(DrumLeft, DrumBottom - 2 * DrumRim, width, 2 * DrumRim, 180, 180);
        body.lineTo(DrumRight, DrumTop + DrumRim);
        body.closeSubpath();
        painter.fillPath(body, QColor(DrumBody));
        QColor band(DrumBand);
        band.setAlphaF(0.6);
        painter.setPen(QPen(band, 8));
        for (const double y : {DrumTop + DrumRim + 60, DrumTop + DrumRim + 120}) {
            QPainterPath arc;
            arc.moveTo(DrumLeft, y);
            arc.arcTo(DrumLeft, y - DrumRim, width, 2 * DrumRim, 180, 180);
            painter.drawPath(arc);
        }
        painter.setPen(Qt::NoPen);
        // The brush is set only after the bands, because drawPath would otherwise fill the open
        // arcs too.
        painter.setBrush(QColor(DrumTopColor));
        painter.drawEllipse(QRectF(DrumLeft, DrumTop, width, 2 * DrumRim));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The scalable image and the fixed sizes desktops without SVG support look for.
QList<RegFileType::TIconImage> ProgramIconImages()
{
    QList<RegFileType::TIconImage> images{{QStringLiteral("scalable"), QStringLiteral("svg"), IconSvg()}};
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        images.append({QStringLiteral("%1x%1").arg(size), QStringLiteral("png"), IconPng(size)});
    }
    return images;
}

} // namespace

TFileAssociation::TFileAssociation(QObject *AParent) : TNotifyPropertyChanged(AParent) {}

void TFileAssociation::SetSelected(bool AValue)
{
    if (FSelected != AValue) {
        FSelected = AValue;
        NotifyPropertyChanged(QStringLiteral("Selected"));
    }
}

void TFileAssociation::SetExtension(const QString &AValue)
{
    if (FExtension != AValue) {
        FExtension = AValue;
        NotifyPropertyChanged(QStringLiteral("Extension"));
    }
}

// Among rows with the same extension the selected one comes first, which gives duplicates a fixed
// order that SameAs can compare by position.
bool TFileAssociation::Less(const TFileAssociation *A, const TFileAssociation *B)
{
    const int order = A->Extension().compare(B->Extension(), Qt::CaseInsensitive);
    if (order != 0) {
        return order < 0;
    }
    return A->Selected() && !B->Selected();
}

TFileAssociationList::TFileAssociationList(QObject *AParent) : TKorrinObjectList(AParent) {}

// The unique_ptr owns the row until release hands it to Add, so a setter that throws leaks
// nothing.
void TFileAssociationList::AddAssociation(const QString &AExtension, bool ASelected)
{
    auto row = std::make_unique<TFileAssociation>();
    row->SetExtension(AExtension);
    row->SetSelected(ASelected);
    Add(row.release());
}

// A row is ticked when its extension is registered: with ".db3" registered and ".db" and ".DB3" as
// defaults, the rows are ".db" unticked and ".db3" ticked.
void TFileAssociationList::Refresh(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders)
{
    FFileExtensions = RegFileType::GetRegisteredExtensions(FileAssociations::ExecutablePath(), AFolders);
    const QStringList rows = SortedUnique(FFileExtensions + ADefaultExtensions);
    BeginUpdate();
    Clear();
    for (const QString &ext : rows) {
        AddAssociation(ext, FFileExtensions.contains(ext, Qt::CaseInsensitive));
    }
    EndUpdate();
}

// Works in an order that matters: rows first, then icon and default handler, then the clean-up
// when no row is ticked, and the caches last so that they see the final files.
void TFileAssociationList::Apply(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders,
                                 bool AMakeDefault)
{
    const QString program = FileAssociations::ExecutablePath();
    const QStringList associated = RegFileType::GetRegisteredExtensions(program, AFolders);
    bool anySelected = false;
    bool added = false;
    bool changed = false;
    for (const TFileAssociation *row : *this) {
        const bool isAssociated = associated.contains(row->Extension(), Qt::CaseInsensitive);
        anySelected = anySelected || row->Selected();
        // A row whose tick agrees with the disk causes no write.
        if (row->Selected() && !isAssociated) {
            RegFileType::RegisterFileType(row->Extension(), QStringLiteral("Tessaly Solo"),
                                          RegFileType::DesktopExecArgument(program), IconName, AFolders);
            added = true;
            changed = true;
        } else if (!row->Selected() && isAssociated) {
            RegFileType::UnregisterExtension(row->Extension(), AFolders);
            changed = true;
        }
    }
    // An entry an earlier version wrote may lack its icon.
    if (anySelected && (added || !RegFileType::HasIcon(IconName, AFolders))) {
        RegFileType::InstallIcon(IconName, ProgramIconImages(), AFolders);
    }
    // Only a new association claims the default, so applying an unchanged list doesn't take it
    // back from a program chosen since.
    if (added && AMakeDefault) {
        RegFileType::MakeDefaultHandler(AFolders);
    }
    // Runs for an empty list as well. The icon goes only if an entry or package was there to
    // remove.
    if (!anySelected && RegFileType::UnregisterFileType(AFolders)) {
        RegFileType::RemoveIcon(IconName, AFolders);
        changed = true;
    }
    if (changed) {
        RegFileType::UpdateDesktopCaches(AFolders);
    }
    // The rows are rebuilt from the files, so they show what is really registered and not what was
    // asked for.
    Refresh(ADefaultExtensions, AFolders);
}

// Order and letter case don't count, but duplicates and ticks do. Equal counts are checked first,
// which keeps the index into the second list in range.
bool TFileAssociationList::SameAs(const TFileAssociationList &ASource) const
{
    if (Count() != ASource.Count()) {
        return false;
    }
    // Sorts pointers in a separate vector, so neither list changes its own order.
    auto sorted = [](const TFileAssociationList &AList) {
        std::vector<const TFileAssociation *> rows;
        for (const TFileAssociation *row : AList) {
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end(), TFileAssociation::Less);
        return rows;
    };
    const auto mine = sorted(*this);
    const auto theirs = sorted(ASource);
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i]->Extension().compare(theirs[i]->Extension(), Qt::CaseInsensitive) != 0 ||
            mine[i]->Selected() != theirs[i]->Selected()) {
            return false;
        }
    }
    return true;
}

void TFileAssociationList::Sort()
{
    // The casts are unchecked, so the list may hold nothing but TFileAssociation rows.
    TKorrinObjectListBase::Sort([](const QObject *A, const QObject *B) {
        return TFileAssociation::Less(static_cast<const TFileAssociation *>(A),
                                      static_cast<const TFileAssociation *>(B));
    });
}

// Qt gives an empty path while no application object exists, hence the second source. Registered
// entries are matched against this path, so reading and writing both have to use it.
QString FileAssociations::ExecutablePath()
{
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? TFolderEnvironment::Current().ExecutablePath : path;
}

void FileAssociations::RegisterClasses()
{
    ClassRegistry::RegisterClass<TFileAssociation>();
    ClassRegistry::RegisterClass<TFileAssociationList>();
}

QString FileAssociations::GetDefaultDatabaseExt()
{
    return QStringLiteral(".db3");
}

// The parts are separated by "|", label before patterns. With ".db" and ".db3" the untranslated
// result is "SQLite database files (*.db, *.db3)|*.db;*.db3|All files (*.*)|*.*".
QString FileAssociations::GetDatabaseFileFilter(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders)
{
    QStringList patterns;
    for (const QString &ext :
         SortedUnique(RegFileType::GetRegisteredExtensions(ExecutablePath(), AFolders) + ADefaultExtensions)) {
        patterns.append(QLatin1Char('*') + ext);
    }
    return QCoreApplication::translate("FileAssociations", "SQLite database files") + QStringLiteral(" (") +
           patterns.join(QStringLiteral(", ")) + QStringLiteral(")|") + patterns.join(QLatin1Char(';')) +
           QLatin1Char('|') + QCoreApplication::translate("FileAssociations", "All files") +
           QStringLiteral(" (*.*)|*.*");
}

// Only the part after the last dot counts: "dump.SQL" is a script, "dump.sql.gz" isn't.
bool FileAssociations::IsSQLScriptFile(const QString &AFileName)
{
    return QFileInfo(AFileName).suffix().compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0;
}

// Goes from the cheapest test to the dearest: fixed extensions, then the association files, then
// the file itself. A match by name is enough, so a file called "new.db" passes without being
// opened.
bool FileAssociations::IsSQLiteDatabaseFile(const QString &AFileName, const TFileTypeFolders &AFolders)
{
    const QString suffix = QFileInfo(AFileName).suffix();
    if (!suffix.isEmpty()) {
        const QString ext = QLatin1Char('.') + suffix;
        for (const char *known : {".db3", ".db", ".sqlite"}) {
            if (ext.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        if (RegFileType::GetRegisteredExtensions(ExecutablePath(), AFolders).contains(ext, Qt::CaseInsensitive)) {
            return true;
        }
    }
    // Reached when the name decides nothing, so a version 3 database called "data.bin" or having
    // no extension is still recognised.
    return TDLSQLiteDatabase::SQLiteFileVersion(AFileName) == 3;
}
