// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own skins, "DeepBlack" and "DeepWhite": skin data (named
// colours, groups and elements) from which a Fusion-based style and palette
// are made, drawn with 4-pixel rounded buttons, scroll bars, progress bars,
// check boxes, group boxes, tabs and menu selections. A few colours of the
// skin data are corrected once per run so content areas are uniform. Window
// frames and captions are the window manager's and are not drawn here.
// Main thread.
#pragma once

#include "ui/skins/LookAndFeel.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QStringList>

#include <array>
#include <optional>

// One element of a skin: its colour, whether an image draws it, its text
// colour and named colour properties.
struct TSkinElement {
    QColor Color;
    bool HasImage = false;
    QColor TextColor;
    QHash<QString, QColor> Properties;
};

struct TSkinGroup {
    QHash<QString, QColor> Properties;
    QMap<QString, TSkinElement> Elements;
};

// The colours a skin is made of.
class TSkinData {
public:
    explicit TSkinData(const QString &AName) : FName(AName) {}
    QString Name() const { return FName; }
    QHash<QString, QColor> Colors;
    QMap<QString, TSkinGroup> Groups;
    // The colour or an invalid colour.
    QColor Color(const QString &AName) const { return Colors.value(AName); }
    // Told when overrides changed the colours; counts the changes.
    void ColorsChanged() { ++FChanges; }
    int Changes() const { return FChanges; }

    // The base data of the two skins the program builds on.
    static std::unique_ptr<TSkinData> Office2019Black();
    static std::unique_ptr<TSkinData> Office2019White();

private:
    QString FName;
    int FChanges = 0;
};

// Palette entries: five groups (scroll-bar thumb, arrow background, arrow
// glyph, button face, button border) of five states (default, normal, hot,
// pressed, disabled); nullopt is "none" (use the face).
using TSkinPalette = std::array<std::optional<QColor>, 25>;

enum class TButtonState { Default, Normal, Hot, Pressed, Disabled };

// The base of the program's painters: the skin data, its palette and the
// drawing rules; each painter makes styles that draw with it.
class TOurSkinPainter : public TLookAndFeelPainter {
public:
    TOurSkinPainter(const QString &AName, std::unique_ptr<TSkinData> AData);
    bool IsSkinPainter() const override { return true; }
    QColor DefaultContentColor() const override;
    std::unique_ptr<QStyle> CreateStyle() const override;
    QPalette Palette() const override;

    virtual const TSkinPalette &SkinPalette() const = 0;
    virtual bool RoundCheckBoxes() const { return true; }
    TSkinData &SkinData() const { return *FData; }

private:
    std::unique_ptr<TSkinData> FData;
};

class TDeepBlackPainter : public TOurSkinPainter {
public:
    explicit TDeepBlackPainter(std::unique_ptr<TSkinData> AData);
    const TSkinPalette &SkinPalette() const override;
};

class TDeepWhitePainter : public TOurSkinPainter {
public:
    explicit TDeepWhitePainter(std::unique_ptr<TSkinData> AData);
    const TSkinPalette &SkinPalette() const override;
    bool RoundCheckBoxes() const override { return false; }
};

// What an adjustment changes: flags and five colours.
struct TSkinColorOverrides {
    enum TFlag { ofContent = 1, ofRows = 2, ofScrollContent = 4, ofFormContent = 8, ofText = 16 };
    int Flags = 0;
    QColor Content;
    QColor EvenRows;
    QColor ScrollContent;
    QColor FormContent;
    QColor Text;
};

namespace Skins {

// The darkness rule: (R * 30 + G * 59 + B * 11) div 100 < 128.
bool IsDarkContent(const QColor &AColor);

// Registers "DeepBlack" and "DeepWhite" with the painter manager (created
// when missing) and starts the adjusted-skins list; UnregisterSkins undoes both.
void RegisterSkins();
void UnregisterSkins();

// The overrides of the table for "DeepBlack" or "DeepWhite" (ignoring case); nothing for others.
void ApplySkinColorAdjustments(const QString &AName);
// False for nil, a painter without skin data or a skin already adjusted; else
// applies the flagged groups, remembers the skin, tells the data and the root.
bool ApplySkinColorOverrides(TLookAndFeelPainter *APainter, const TSkinColorOverrides &AOverrides);
// The sorted names of the skins adjusted in this run.
QStringList AdjustedSkins();

// Whether the root look-and-feel is one of the program's painters.
bool IsProgramPainterActive();

// The hooks into the controls (tab corner radius 4, the tree list's corner
// radius while a program painter is active); removal restores what was there.
void InstallSkinHooks();
void RemoveSkinHooks();

// Makes a painter the application's look, and the editor theme's skin
// colours follow (none for other painters).
void ApplyLookAndFeel(TLookAndFeelPainter *APainter);

// A style drawing with the painter's palette and rules (Tessaly.Skins.Style.cpp).
std::unique_ptr<QStyle> CreateSkinStyle(const TOurSkinPainter &APainter);

} // namespace Skins
