// SPDX-License-Identifier: GPL-3.0-or-later
// Hints of ordinary controls in the same title-plus-description form as the
// tooltips of actions (ExplainCommands), and reading a control's caption and
// hint by name. A control's hint is its published Hint when it has one, else
// its tool tip. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The title and description of a control's hint, kept as a hidden child
// named "KorrinHintParts" of the control, which owns it.
class TKorrinHintParts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString HintName READ HintName WRITE SetHintName)
    Q_PROPERTY(QString Description READ Description WRITE SetDescription)
public:
    Q_INVOKABLE explicit TKorrinHintParts(QObject *AParent = nullptr);

    QString HintName() const { return FHintName; }
    void SetHintName(const QString &AValue) { FHintName = AValue; }
    QString Description() const { return FDescription; }
    void SetDescription(const QString &AValue) { FDescription = AValue; }

private:
    QString FHintName;
    QString FDescription;
};

// The control's published Caption (a string property) without its
// accelerator ampersands; empty without one or for nil.
QString GetControlCaption(const QWidget *AControl);
QString GetControlHint(const QWidget *AControl);
void SetControlHint(QWidget *AControl, const QString &AText);
// Stores the hint's parts on the control and composes its hint.
void SetControlHintParts(QWidget *AControl, const QString &ATitle, const QString &ADescription);
// Composes the hint from the control's parts, writing the hint (and a
// published ShowHint) only where they change; false when it has no parts.
bool UpdateControlHint(QWidget *AControl);

namespace ToolsVcl {
// The text without accelerator ampersands ("&&" stands for one "&").
QString StripHotkey(const QString &AText);
} // namespace ToolsVcl

// Theme modes and the skin they choose (Korrin.UI.Tools.Vcl.Theme.cpp). The
// modes are 0 "Light", 1 "Dark", 2 "System"; the system's mode is asked once
// through the probe and cached until ResetSystemThemeCache.
namespace ToolsVcl {

// Answers 1 for a light system theme, 2 for a dark one, 0 when it cannot tell.
using TSystemThemeProbe = std::function<int()>;
// The desktop portal's color-scheme setting over D-Bus, then the GNOME
// colour-scheme setting, then the luma of the platform's own palette.
int ProbeSystemTheme();
// Starts the GNOME setting's reading ahead, beside the rest of a start, for the
// next ProbeSystemTheme to take; nothing with a probe set or no application.
void PrefetchSystemTheme();
// Replaces the probe (nil restores ProbeSystemTheme) and forgets the cached mode;
// returns the previous probe.
TSystemThemeProbe SetSystemThemeProbe(TSystemThemeProbe AProbe);

} // namespace ToolsVcl

QString ThemeModeName(int AMode);
// The mode of the name (ignoring case), else ADefault.
int ThemeModeFromName(const QString &AName, int ADefault);
// 1 light, 2 dark, 0 unknown, as the probe answers.
int ReadSystemThemeMode();
// AMode, except that 2 becomes 1 when the system is dark and 0 otherwise.
int EffectiveThemeMode(int AMode);
void ResetSystemThemeCache();
// ADarkSkin for an effective dark mode, else ALightSkin; empty names become
// "DeepBlack" and "DeepWhite".
QString SkinForThemeMode(int AMode, const QString &ALightSkin, const QString &ADarkSkin);
// "DeepBlack" for the earlier name of the dark skin, else the name.
QString UpgradeSkinName(const QString &AName);
// The look-and-feel names whose darkness matches the effective mode.
void ListSkinsForThemeMode(int AMode, QStringList &AList);
// Whether a registered skin painter of that name has a dark content colour.
bool IsDarkSkin(const QString &AName);
class TLookAndFeelPainter;
// Nil for an empty name or without painter manager; otherwise after the
// skin's colour adjustments: "Native" the native painter, "Office" as
// "Office11", other names their painter, else the standard painter.
TLookAndFeelPainter *GetSkinPainter(const QString &AName);
