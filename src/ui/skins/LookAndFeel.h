// SPDX-License-Identifier: GPL-3.0-or-later
// The looks the program can wear and the one it wears. A painter names a
// look: the classic kinds and every Qt style draw with Qt's own styles and
// palettes; skin painters (the program's skins) bring a style and palette of
// their own. The painter manager holds the registered painters; the root
// look-and-feel is the painter applied to the whole application. Main thread.
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

#include <memory>

class QStyle;

class TLookAndFeelPainter {
public:
    // AStyleKey names the Qt style drawn with; internal painters are not listed.
    TLookAndFeelPainter(const QString &AName, const QString &AStyleKey, bool AInternal = false);
    virtual ~TLookAndFeelPainter() = default;

    QString LookAndFeelName() const { return FName; }
    QString StyleKey() const { return FStyleKey; }
    bool Internal() const { return FInternal; }
    virtual bool IsSkinPainter() const { return false; }
    // The colour of content areas (edits, lists, grids).
    virtual QColor DefaultContentColor() const;
    virtual std::unique_ptr<QStyle> CreateStyle() const;
    virtual QPalette Palette() const;

private:
    QString FName;
    QString FStyleKey;
    bool FInternal;
};

namespace LookAndFeel {

// The manager with the classic kinds ("Flat", "Standard", "Ultra Flat",
// "Office11", "Native", all internal) and one painter per Qt style key.
void CreatePainterManager();
// Drops every painter; the root look-and-feel goes back to none.
void FreePainterManager();
bool PainterManagerExists();
// Replaces a painter of the same name.
void RegisterPainter(std::unique_ptr<TLookAndFeelPainter> APainter);
void UnregisterPainter(const QString &AName);
// By name, ignoring case; nil when none.
TLookAndFeelPainter *FindPainter(const QString &AName);
QList<TLookAndFeelPainter *> Painters();
TLookAndFeelPainter *NativePainter();
TLookAndFeelPainter *StandardPainter();

// The painter the application wears; nil before the first ApplyPainter.
TLookAndFeelPainter *RootPainter();
// Puts the painter's style and palette on the application (when there is
// one) and makes it the root look-and-feel; nil leaves the look alone.
void ApplyPainter(TLookAndFeelPainter *APainter);
// Draws the root look-and-feel again after its colours changed.
void RefreshRoot();

} // namespace LookAndFeel
