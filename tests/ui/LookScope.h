// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that put a skin on the application give the look back afterwards:
// the style, palette and icon theme the application had, no painters, no skin
// colours.
#pragma once

#include "ui/images/IconTheme.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

class TLookScope {
public:
    TLookScope()
        : FStyle(QApplication::style()->name()), FPalette(QApplication::palette()),
          FIconTheme(IconTheme::SelectedTheme())
    {
        Skins::RegisterSkins();
        Skins::InstallSkinHooks();
    }
    ~TLookScope()
    {
        Skins::RemoveSkinHooks();
        Skins::UnregisterSkins();
        LookAndFeel::FreePainterManager();
        SetActiveSkinColors(nullptr);
        QApplication::setStyle(QStyleFactory::create(FStyle));
        QApplication::setPalette(FPalette);
        IconTheme::Select(FIconTheme == QLatin1String(IconTheme::DarkTheme));
    }
    TLookScope(const TLookScope &) = delete;
    TLookScope &operator=(const TLookScope &) = delete;

private:
    QString FStyle;
    QPalette FPalette;
    QString FIconTheme;
};
