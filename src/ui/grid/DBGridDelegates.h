// SPDX-License-Identifier: GPL-3.0-or-later
// How the data grid paints and edits a cell, chosen per cell from the editor
// kind its model reports: text (word-wrapped when the row is taller than a
// line), centred "(null)" and "(blob)" labels, pictures from a cache of decoded
// thumbnails, links that open on a left click, check boxes, and date, number
// and read-only editors. Owned by its grid's view; main thread.
#pragma once

#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridLinks.h"
#include "ui/images/Korrin.UI.ImageTools.Intf.h"

#include <QCache>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

// The thumbnails of the pictures cells hold, by a key of their bytes; the least
// recently used goes when the cache is full. A picture is decoded once (through
// the bounded decoder) however often it is painted; one that does not decode is
// remembered as a null image.
class TThumbnailCache {
public:
    static constexpr int ThumbnailSize = 128;

    explicit TThumbnailCache(int ACapacity = 64) : FCapacity(ACapacity) {}

    // The thumbnail under AKey; ABytes is asked for the picture's bytes only on a miss.
    QImage Get(std::uint64_t AKey, TImageFormat AFormat, const std::function<QByteArray()> &ABytes);
    int Count() const { return int(FItems.size()); }
    // Pictures decoded so far, for tests.
    int Decodes() const { return FDecodes; }
    void Clear();

private:
    using TItem = std::pair<std::uint64_t, QImage>;
    int FCapacity;
    int FDecodes = 0;
    std::list<TItem> FItems;
    std::unordered_map<std::uint64_t, std::list<TItem>::iterator> FIndex;
};

struct TGridCellLook;

// One line of text laid out as the painter lays out a line it draws in a rectangle.
struct TLaidOutLine {
    TLaidOutLine(const QString &AText, const QFont &AFont, const QPaintDevice *ADevice);
    QTextLayout Layout;
    qreal Width = 0;
    qreal Height = 0;
    qreal Advance = 0;
};

class TKorrinCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TKorrinCellDelegate(QObject *AParent = nullptr);

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override;
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override;
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override;

    TThumbnailCache &Thumbnails() const { return FThumbnails; }
    TLinkOpener &LinkOpener() { return FLinkOpener; }
    // Told of every painted cell with its text (the grid widens columns by it).
    std::function<void(const QModelIndex &, const QString &)> OnCellPainted;
    // A cell's edit button was clicked (the painted one of the current row, or the in-place editor's).
    std::function<void(const QModelIndex &)> OnEditButton;
    // Where a cell of ARect shows its edit button: at its right, as tall as the cell.
    static QRect EditButtonRect(const QRect &ARect, const QFontMetrics &AMetrics);
    // Its width in a cell wide enough.
    static int EditButtonWidth(const QFontMetrics &AMetrics);
    // Lines of text kept laid out (the default), or laid out by the painter at every paint; the same pixels.
    bool KeptLines() const { return FKeptLines; }
    void SetKeptLines(bool AValue);
    // The edit button drawn once and copied (the default), or drawn by the style in every cell; the same pixels.
    bool KeptButton() const { return FKeptButton; }
    void SetKeptButton(bool AValue);
    // The same width, measured once per font (AMetrics are AFont's): every painted button asks for it.
    int CachedEditButtonWidth(const QFont &AFont, const QFontMetrics &AMetrics) const;

protected:
    bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                     const QModelIndex &AIndex) override;

private:
    void PaintText(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex,
                   const TGridCellLook &ALook, const QColor &AColor) const;
    // A picture that does not decode shows as any BLOB, in AColor.
    void PaintPicture(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex,
                      const QColor &AColor) const;
    void PaintCheckBox(QPainter *APainter, const QStyleOptionViewItem &AOption, const QString &AText) const;
    void PaintEditButton(QPainter *APainter, const QStyleOptionViewItem &AOption) const;
    // EditButtonRect of a cell of AOption, its width from the cache.
    QRect ButtonRect(const QStyleOptionViewItem &AOption) const;
    // Eliding shapes the text once more than drawing it: printable ASCII text whose
    // characters' advances add up to no more than the width is drawn as it is.
    bool FitsUnshaped(const QStyleOptionViewItem &AOption, const QString &AText, int AWidth) const;
    // Draws AText on one line in ARect as the painter would, from a layout kept for it; false
    // (nothing drawn) for what only the painter draws alike (spaces at an end, right to left, decorations).
    bool DrawKeptLine(QPainter *APainter, const QRect &ARect, Qt::Alignment AAlignment, const QString &AText) const;

    mutable TThumbnailCache FThumbnails;
    mutable QFont FAdvanceFont;
    mutable std::array<int, 128> FAdvances{};
    mutable bool FAdvancesKnown = false;
    bool FKeptLines = true;
    // The lines last drawn, for the font and resolution they were laid out in.
    mutable QCache<QString, TLaidOutLine> FLines{1024};
    mutable QFont FLinesFont;
    mutable int FLinesDpi = 0;
    // Everything of a button's look the style draws by, but where it stands.
    struct TButtonKey {
        quintptr Style = 0;
        qint64 Palette = 0;
        int ColorGroup = 0;
        qreal Ratio = 1;
        QSize Size;
        QFont Font;
        int PainterDirection = 0;
        int Direction = 0;
        quintptr Widget = 0;
        bool operator==(const TButtonKey &) const = default;
    };
    bool FKeptButton = true;
    mutable TButtonKey FButtonKey;
    mutable QPixmap FButtonPicture;
    mutable QFont FButtonFont;
    mutable int FButtonDpi = 0;
    mutable int FButtonWidth = -1;
    TLinkOpener FLinkOpener;
};
