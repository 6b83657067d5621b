// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/IconTheme.h"

#include "ui/images/Korrin.UI.ImageTools.Intf.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// Turns the program's image names into pictures from the selected icon theme, and fades pictures
// for disabled items. A name loses its prefix, is looked up in a fixed table, and its candidate
// icons are tried in turn until one yields a pixmap. The selected theme name and a change counter
// are the shared state: selecting writes both, and rendering selects the light theme itself if
// nothing was selected before. The faded form also depends on that selection, so callers select
// the theme first.
struct TIconMapping {
    const char *ImageName;
    const char *IconNames; // best first, separated by blanks
};

// Image names without their "png" prefix. Each maps to icons of the
// freedesktop naming where one fits, else to the theme's own names.
constexpr TIconMapping Mappings[] = {
    {"FileNew", "document-new"},
    {"FileOpen", "document-open"},
    {"FileClose", "document-close"},
    {"FileCloseAll", "window-close"},
    {"RenameDatabase", "edit-rename"},
    {"FileAttach", "insert-link"},
    {"FileExit", "application-exit"},
    {"Tree", "view-list-tree"},
    {"Tab", "tab-new"},
    {"DatabaseRefresh", "view-refresh"},
    {"DatabaseCheck", "checkmark kt-check-data"},
    {"DatabaseVacuum", "edit-clear-all edit-clear-history"},
    {"ReindexAllTables", "database-index"},
    {"Chart", "office-chart-bar"},
    {"Apply", "dialog-ok-apply"},
    {"Cancel", "dialog-cancel"},
    {"FileLoadExtension", "plugins"},
    {"UnloadExtension", "list-remove"},
    {"BrowseExtensions", "get-hot-new-stuff"},
    {"NewTable", "insert-table"},
    {"NewView", "view-preview"},
    {"NewVirtualTable", "view-list-text"},
    {"RenameTable", "edit-rename"},
    {"ReindexTable", "database-index"},
    {"ConvertToStrict", "object-locked"},
    {"EmptyTable", "edit-table-delete-row"},
    {"DeleteItem", "edit-delete"},
    {"Copy", "edit-copy"},
    {"Paste", "edit-paste"},
    {"Clear", "edit-clear"},
    {"Cut", "edit-cut"},
    {"SelectAll", "edit-select-all"},
    {"RecordEditor", "document-properties"},
    {"TextEditor", "document-edit"},
    {"ImageEditor", "image-x-generic"},
    {"HexEditor", "okteta"},
    {"SetCellsToValue", "insert-text"},
    {"SetCellsToNull", "edit-clear-list"},
    {"SelectColumns", "view-split-left-right"},
    {"GenerateRandomData", "roll"},
    {"FormatSQL", "format-indent-more"},
    {"ExecuteSQL", "media-playback-start"},
    {"ExplainQueryPlan", "view-process-tree"},
    {"StopQuery", "media-playback-stop"},
    {"NewSQLTab", "tab-new"},
    {"CloseSQLTab", "tab-close"},
    {"LoadSQLScript", "document-open"},
    {"SaveSQLScript", "document-save"},
    {"Find", "edit-find"},
    {"FindNext", "go-down"},
    {"FindPrev", "go-up"},
    {"Replace", "edit-find-replace"},
    {"CommentText", "code-context"},
    {"BeginTransaction", "media-record"},
    {"Savepoint", "bookmark-new"},
    {"Commit", "vcs-commit"},
    {"ReleaseSavepoint", "bookmark-remove"},
    {"Rollback", "edit-undo"},
    {"RollbackToSavepoint", "bookmarks"},
    {"ToolsOptions", "configure"},
    {"IncreaseFontSize", "zoom-in"},
    {"DecreaseFontSize", "zoom-out"},
    {"HelpContents", "help-contents"},
    {"TessalyHomepage", "internet-web-browser"},
    {"SQLiteOnlineHelp", "help-browser"},
    {"SQLiteHomepage", "internet-web-browser"},
    {"SendFeedback", "help-feedback"},
    {"CheckForNewVersion", "system-software-update"},
    {"HelpAbout", "help-about"},
    {"DatabaseConnected", "network-connect"},
    {"DatabaseBusy", "chronometer"},
    {"DatabaseAccessError", "dialog-error"},
    {"Tables", "table"},
    {"Table", "table"},
    {"Views", "view-preview"},
    {"View", "view-preview"},
    {"VirtualTables", "view-list-text"},
    {"VirtualTable", "view-list-text"},
    {"Trigger", "run-build"},
    {"Indexes", "database-index"},
    {"Columns", "edit-table-insert-column-right"},
};

// Hands out a writable reference to the one stored name. Empty means that nothing was selected
// yet, which EnsureSelected relies on.
QString &Selected()
{
    static QString theme;
    return theme;
}

int &GenerationCounter()
{
    static int generation = 0;
    return generation;
}

} // namespace

namespace IconTheme {

// The Qt settings are written on each call, but the counter moves only when the theme name differs
// from the stored one.
void Select(bool ADark)
{
    const QString theme = QString::fromLatin1(ADark ? DarkTheme : LightTheme);
    // The system's icon folders, whatever the desktop session put first.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &folder : {QStringLiteral("/usr/share/icons"), QDir::homePath() + QStringLiteral("/.icons")}) {
        // Appending keeps the folders already listed ahead in the search, and the check keeps
        // repeated calls from growing the list.
        if (!paths.contains(folder)) {
            paths.append(folder);
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
    // Qt consults the fallback theme for icons the selected one lacks, so a lookup can succeed
    // with an icon from hicolor.
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    // The first selection takes the count from 0 to 1, as the stored name is empty; selecting dark
    // twice in a row after that raises it once, to 2.
    if (Selected() != theme) {
        Selected() = theme;
        ++GenerationCounter();
    }
}

void EnsureSelected()
{
    if (Selected().isEmpty()) {
        Select(false);
    }
}

QString SelectedTheme()
{
    return Selected();
}

// False before any selection too, so DisabledForm then takes the light path.
bool DarkSelected()
{
    return Selected() == QLatin1String(DarkTheme);
}

int Generation()
{
    return GenerationCounter();
}

QImage DisabledForm(const QImage &AImage)
{
    if (AImage.isNull()) {
        return AImage;
    }
    if (!DarkSelected()) {
        QImage disabled;
        ImageTools().MakeDisabled(AImage, disabled);
        return disabled;
    }
    // On a dark bar the light form of the usual disabled image would stand out
    // more than the icon itself: grey, and mostly the ground showing through.
    QImage faded = AImage.convertToFormat(QImage::Format_ARGB32);
    // The pixels are in the non-premultiplied format, so colour and alpha can be changed
    // independently of each other. scanLine detaches the copy, which leaves the caller's image
    // untouched.
    for (int y = 0; y < faded.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(faded.scanLine(y));
        for (int x = 0; x < faded.width(); ++x) {
            const QRgb pixel = line[x];
            const int grey = qGray(pixel);
            // Alpha drops to 35 percent, rounded down: 255 becomes 89, and 2 becomes 0. Pixels
            // that were fully transparent stay so.
            line[x] = qRgba(grey, grey, grey, qAlpha(pixel) * 35 / 100);
        }
    }
    return faded;
}

// "PNGfilenew" gives "document-new", and "pngDatabaseCheck" gives "checkmark" followed by
// "kt-check-data". A bare "png" leaves an empty name, which equals no entry.
QStringList IconNamesFor(const QString &AImageName)
{
    if (!AImageName.startsWith(QLatin1String("png"), Qt::CaseInsensitive)) {
        return {};
    }
    // A view into the parameter, valid just as long as AImageName is.
    const QStringView bare = QStringView(AImageName).mid(3);
    for (const TIconMapping &mapping : Mappings) {
        if (bare.compare(QLatin1String(mapping.ImageName), Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(mapping.IconNames).split(QLatin1Char(' '));
        }
    }
    return {};
}

QStringList MappedImageNames()
{
    QStringList names;
    for (const TIconMapping &mapping : Mappings) {
        // The prefix is put back so that each name can be passed straight to IconNamesFor or
        // Render.
        names.append(QStringLiteral("png") + QLatin1String(mapping.ImageName));
    }
    return names;
}

QImage Render(const QString &AImageName, int ASize)
{
    // Pixmaps need a QGuiApplication. The cast also yields null when there is no application
    // object at all, so a console program gets a null image here.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr || ASize <= 0) {
        return {};
    }
    // Must precede the icon lookups below, which search whatever theme Qt currently has set.
    EnsureSelected();
    for (const QString &name : IconNamesFor(AImageName)) {
        if (!QIcon::hasThemeIcon(name)) {
            continue;
        }
        // The ratio of 1.0 keeps the pixmap's size in real pixels on scaled screens, so the
        // centring below can compare it with ASize directly.
        const QPixmap pixmap = QIcon::fromTheme(name).pixmap(QSize(ASize, ASize), 1.0);
        // An icon the theme lists may still give no picture; the next candidate then gets its
        // turn.
        if (pixmap.isNull()) {
            continue;
        }
        QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, which would show around a smaller icon.
        image.fill(Qt::transparent);
        // A theme without art of that size gives a smaller picture: centre it.
        QPainter painter(&image);
        // A 16 pixel picture in a 24 pixel image is drawn at offset 4 on both axes.
        painter.drawPixmap((ASize - pixmap.width()) / 2, (ASize - pixmap.height()) / 2, pixmap);
        return image;
    }
    return {};
}

} // namespace IconTheme
