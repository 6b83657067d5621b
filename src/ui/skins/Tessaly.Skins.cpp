// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Tessaly.Skins.h"

#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/images/IconTheme.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include <QStyle>

#include <algorithm>

namespace {

// Defines the program's two skins, DeepBlack and DeepWhite, and switches the application between
// looks. Each skin is a painter that pairs named colours, filled in by MakeSkinData, with a fixed
// table of colours per state; Palette and CreateStyle turn both into what Qt draws with.
// RegisterSkins has to run before the colour overrides, which need the painters and the shared
// state and change a skin only once. ApplyLookAndFeel updates the editor colours and the icon
// theme before it hands the painter to the manager.
QColor Rgb(unsigned AValue)
{
    return QColor((AValue >> 16) & 0xFF, (AValue >> 8) & 0xFF, AValue & 0xFF);
}

// The two skins fill this by position and the fields share one type, so a field added or moved
// here without the same change there shifts colours with no error from the compiler.
struct TBaseColors {
    unsigned Content, ContentEven, ContentText, Header, HeaderText, GridLine, Selection, SelectionText, Separator,
        FormContent, ScrollContent, ButtonText;
};

// Spreads twelve base colours over the many names the controls look up. The overrides change only
// groups and elements that already exist, so whatever they are to reach has to be created here.
std::unique_ptr<TSkinData> MakeSkinData(const QString &AName, const TBaseColors &AColors)
{
    auto data = std::make_unique<TSkinData>(AName);
    const auto set = [&data](const char *AColor, unsigned AValue) {
        data->Colors[QLatin1String(AColor)] = Rgb(AValue);
    };
    set("ContentColor", AColors.Content);
    set("ContentOddColor", AColors.Content);
    set("ContentEvenColor", AColors.ContentEven);
    set("GridLikeControlContentOddColor", AColors.Content);
    set("GridLikeControlContentEvenColor", AColors.ContentEven);
    set("ContentTextColor", AColors.ContentText);
    set("GridLikeControlContentTextColor", AColors.ContentText);
    set("HeaderColor", AColors.Header);
    set("HeaderBackgroundTextColor", AColors.HeaderText);
    set("GridLineColor", AColors.GridLine);
    set("SelectionColor", AColors.Selection);
    set("SelectionTextColor", AColors.SelectionText);
    set("SeparatorColor", AColors.Separator);

    TSkinGroup &editors = data->Groups[QStringLiteral("Editors")];
    editors.Properties[QStringLiteral("BackgroundColor")] = Rgb(AColors.Content);
    editors.Properties[QStringLiteral("TextColor")] = Rgb(AColors.ContentText);
    TSkinGroup &common = data->Groups[QStringLiteral("Common")];
    for (const char *scroll : {"ScrollContentVert", "ScrollContentHorz"}) {
        common.Elements[QLatin1String(scroll)] = TSkinElement{Rgb(AColors.ScrollContent), true, QColor(), {}};
    }
    common.Elements[QStringLiteral("GroupPanelNoBorder")] = TSkinElement{Rgb(AColors.FormContent), true, QColor(), {}};
    // Carries a text colour only; the button's face and border come from the painter's state
    // table.
    common.Elements[QStringLiteral("Button")] = TSkinElement{QColor(), true, Rgb(AColors.ButtonText), {}};
    data->Groups[QStringLiteral("Form")].Elements[QStringLiteral("FormContent")] =
        TSkinElement{Rgb(AColors.FormContent), true, QColor(), {}};
    TSkinElement tabHeader{QColor(), true, QColor(), {}};
    // All four tab states start with the button's text colour. The text override writes the same
    // four names.
    for (const char *property : {"TextColor", "TextColorSelected", "TextColorHot", "TextColorSelectedHot"}) {
        tabHeader.Properties[QLatin1String(property)] = Rgb(AColors.ButtonText);
    }
    data->Groups[QStringLiteral("PageControl")].Elements[QStringLiteral("TabHeader")] = tabHeader;
    data->Groups[QStringLiteral("Grid")].Elements[QStringLiteral("GridFilterPanel")] =
        TSkinElement{Rgb(AColors.Header), true, Rgb(AColors.ContentText), {}};
    TSkinGroup &bars = data->Groups[QStringLiteral("Bars")];
    // The text override goes through the same seven names. A bar added here but not there would
    // keep its old text colour.
    for (const char *bar : {"Bar", "BarVertical", "MainMenu", "MainMenuVertical", "Dock", "FloatBar", "PopupMenu"}) {
        bars.Elements[QLatin1String(bar)] = TSkinElement{Rgb(AColors.FormContent), true, Rgb(AColors.ContentText), {}};
    }
    return data;
}

// The colours the editor theme takes from a program skin, as they were when it was applied.
class TSkinDataColors : public ISkinColors {
public:
    explicit TSkinDataColors(const TOurSkinPainter &APainter) : FPalette(APainter.Palette()) {}
    TColor ContentColor() const override { return ColorTools::FromQColor(FPalette.color(QPalette::Base)); }
    TColor ContentTextColor() const override { return ColorTools::FromQColor(FPalette.color(QPalette::Text)); }
    // Palette stores the header colour in the tooltip role and the grid line in Mid, so the two
    // are read back from there. Changing those roles in Palette changes the editor as well.
    TColor HeaderColor() const override { return ColorTools::FromQColor(FPalette.color(QPalette::ToolTipBase)); }
    TColor GridLineColor() const override { return ColorTools::FromQColor(FPalette.color(QPalette::Mid)); }

private:
    QPalette FPalette;
};

// What has to outlive a single call: which skins were already adjusted, and what the hooks
// replaced, so that it can be put back.
struct TSkinsState {
    QStringList Adjusted;
    bool HooksInstalled = false;
    int PreviousTabRadius = 0;
    TKorrinTreeList::TCornerRadiusProvider PreviousTreeRadius;
};

// Null until RegisterSkins or InstallSkinHooks creates it, and null again after UnregisterSkins.
// Other functions test it before use.
std::unique_ptr<TSkinsState> &State()
{
    static std::unique_ptr<TSkinsState> state;
    return state;
}

QColor Mix(const QColor &A, const QColor &B)
{
    // The average of each channel, rounded down: 240 and 38 give 139. Alpha isn't carried over, so
    // the result is opaque.
    return QColor((A.red() + B.red()) / 2, (A.green() + B.green()) / 2, (A.blue() + B.blue()) / 2);
}

// The element of a group; nil when either does not exist (overrides skip it).
TSkinElement *FindElement(TSkinData &AData, const QString &AGroup, const QString &AElement)
{
    auto group = AData.Groups.find(AGroup);
    if (group == AData.Groups.end()) {
        return nullptr;
    }
    auto element = group->Elements.find(AElement);
    // Points into the group's own container, so it is for immediate use, before elements are added
    // or removed.
    return element != group->Elements.end() ? &*element : nullptr;
}

void SetElementColor(TSkinData &AData, const QString &AGroup, const QString &AElement, const QColor &AColor)
{
    if (TSkinElement *element = FindElement(AData, AGroup, AElement)) {
        // The flag goes off together with the new colour, so the element counts as a plain fill
        // from here on.
        element->HasImage = false;
        element->Color = AColor;
    }
}

void SetElementTextColor(TSkinData &AData, const QString &AGroup, const QString &AElement, const QColor &AColor)
{
    if (TSkinElement *element = FindElement(AData, AGroup, AElement)) {
        element->TextColor = AColor;
    }
}

void SetGroupProperty(TSkinData &AData, const QString &AGroup, const QString &AProperty, const QColor &AColor)
{
    auto group = AData.Groups.find(AGroup);
    // Looked up with find because the index operator would create a missing group. The property
    // itself is added if the group lacks it.
    if (group != AData.Groups.end()) {
        group->Properties[AProperty] = AColor;
    }
}

} // namespace

std::unique_ptr<TSkinData> TSkinData::Office2019Black()
{
    // Content and form share 0x262626; the DeepBlack adjustments later turn both to pure black.
    return MakeSkinData(QStringLiteral("Office2019Black"),
                        {0x262626, 0x2C2C2C, 0xF0F0F0, 0x363636, 0xE0E0E0, 0x444444, 0x3A5F8F, 0xFFFFFF, 0x505050,
                         0x262626, 0x303030, 0xF0F0F0});
}

std::unique_ptr<TSkinData> TSkinData::Office2019White()
{
    return MakeSkinData(QStringLiteral("Office2019White"),
                        {0xFFFFFF, 0xF7F7F7, 0x262626, 0xF3F3F3, 0x444444, 0xD4D4D4, 0xC5DDF5, 0x000000, 0xC8C8C8,
                         0xF3F3F3, 0xF0F0F0, 0x262626});
}

// Takes ownership of the data, which must not be null, since the methods use it unchecked. The
// Fusion key only names the base style; CreateStyle is overridden and doesn't look it up.
TOurSkinPainter::TOurSkinPainter(const QString &AName, std::unique_ptr<TSkinData> AData)
    : TLookAndFeelPainter(AName, QStringLiteral("Fusion")), FData(std::move(AData))
{
}

QColor TOurSkinPainter::DefaultContentColor() const
{
    return FData->Color(QStringLiteral("ContentColor"));
}

std::unique_ptr<QStyle> TOurSkinPainter::CreateStyle() const
{
    return Skins::CreateSkinStyle(*this);
}

QPalette TOurSkinPainter::Palette() const
{
    const TSkinData &data = *FData;
    // The table is indexed as group * 5 + state. Entries 15 to 19 are the button faces, and both
    // skins fill them, so the dereferences below hold.
    const TSkinPalette &entries = SkinPalette();
    // The editors' own background wins, and the general content colour steps in when the group or
    // property is missing. An override of the content sets both.
    const QColor content =
        data.Groups.value(QStringLiteral("Editors"))
            .Properties.value(QStringLiteral("BackgroundColor"), data.Color(QStringLiteral("ContentColor")));
    const QColor text = data.Color(QStringLiteral("ContentTextColor"));
    const QColor form = data.Groups.value(QStringLiteral("Form")).Elements.value(QStringLiteral("FormContent")).Color;
    const QColor buttonText =
        data.Groups.value(QStringLiteral("Common")).Elements.value(QStringLiteral("Button")).TextColor;
    QPalette palette;
    palette.setColor(QPalette::Window, form);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, content);
    palette.setColor(QPalette::AlternateBase, data.Color(QStringLiteral("ContentEvenColor")));
    palette.setColor(QPalette::Text, text);
    // Entry 16 is the normal face, 17, used for Light, the hovered one, and 19 the disabled one.
    palette.setColor(QPalette::Button, *entries[16]);
    palette.setColor(QPalette::ButtonText, buttonText);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, data.Color(QStringLiteral("SelectionColor")));
    palette.setColor(QPalette::HighlightedText, data.Color(QStringLiteral("SelectionTextColor")));
    palette.setColor(QPalette::Mid, data.Color(QStringLiteral("GridLineColor")));
    palette.setColor(QPalette::Dark, data.Color(QStringLiteral("SeparatorColor")));
    palette.setColor(QPalette::Light, *entries[17]);
    // Halfway between face and grid line: in DeepBlack 0x32 and 0x44 give 0x3B for each channel.
    palette.setColor(QPalette::Midlight, Mix(*entries[16], data.Color(QStringLiteral("GridLineColor"))));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::ToolTipBase, data.Color(QStringLiteral("HeaderColor")));
    palette.setColor(QPalette::ToolTipText, data.Color(QStringLiteral("HeaderBackgroundTextColor")));
    palette.setColor(QPalette::PlaceholderText, Mix(text, content));
    palette.setColor(QPalette::Link, QColor(53, 132, 228));
    // Has to follow the calls above: setColor without a group writes all groups and would
    // overwrite these. Disabled text lies halfway to the content: in the adjusted DeepWhite 14 and
    // 255 give 134.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, Mix(text, content));
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, *entries[19]);
    return palette;
}

TDeepBlackPainter::TDeepBlackPainter(std::unique_ptr<TSkinData> AData)
    : TOurSkinPainter(QStringLiteral("DeepBlack"), std::move(AData))
{
}

const TSkinPalette &TDeepBlackPainter::SkinPalette() const
{
    // Built once and returned by reference, so it stays valid until the program ends. Only the
    // border row may have gaps. Entries 21 and 24 are empty here: such buttons are edged in their
    // face colour, and the outlines of other controls start from entry 20 instead of 21.
    static const TSkinPalette palette = {
        Rgb(0x4A4A4A), Rgb(0x4A4A4A), Rgb(0x606060), Rgb(0x787878), Rgb(0x2A2A2A), // thumb
        Rgb(0x444444), Rgb(0x444444), Rgb(0x5A5A5A), Rgb(0x727272), Rgb(0x2A2A2A), // arrow background
        Rgb(0xB5B5B5), Rgb(0xB5B5B5), Rgb(0xD8D8D8), Rgb(0xF1F1F1), Rgb(0x5A5A5A), // arrow glyph
        Rgb(0x323232), Rgb(0x323232), Rgb(0x444444), Rgb(0x505050), Rgb(0x262626), // button face
        Rgb(0x666666), std::nullopt,  Rgb(0x666666), Rgb(0x666666), std::nullopt,  // button border
    };
    return palette;
}

TDeepWhitePainter::TDeepWhitePainter(std::unique_ptr<TSkinData> AData)
    : TOurSkinPainter(QStringLiteral("DeepWhite"), std::move(AData))
{
}

const TSkinPalette &TDeepWhitePainter::SkinPalette() const
{
    // No gaps in this one, so each button state has a visible border and the outlines start from
    // entry 21, 0xABABAB.
    static const TSkinPalette palette = {
        Rgb(0xBDBDBD), Rgb(0xBDBDBD), Rgb(0xA6A6A6), Rgb(0x8F8F8F), Rgb(0xDCDCDC), // thumb
        Rgb(0xC4C4C4), Rgb(0xC4C4C4), Rgb(0xB0B0B0), Rgb(0x9A9A9A), Rgb(0xE0E0E0), // arrow background
        Rgb(0x4A4A4A), Rgb(0x4A4A4A), Rgb(0x2E2E2E), Rgb(0x141414), Rgb(0xA8A8A8), // arrow glyph
        Rgb(0xFFFFFF), Rgb(0xFFFFFF), Rgb(0xFAF2E6), Rgb(0xF7E6CD), Rgb(0xF4F4F4), // button face
        Rgb(0xCB8B40), Rgb(0xABABAB), Rgb(0xCB8B40), Rgb(0xCB8B40), Rgb(0xDCDCDC), // button border
    };
    return palette;
}

bool Skins::IsDarkContent(const QColor &AColor)
{
    // Weighs the channels by how bright they look to the eye; the weights add up to 100. 0x262626
    // gives 38 and is dark, pure green gives 150 and is light, pure red gives 76 and is dark.
    return (AColor.red() * 30 + AColor.green() * 59 + AColor.blue() * 11) / 100 < 128;
}

void Skins::RegisterSkins()
{
    // Does nothing if the manager is there already. Without one the registrations below would be
    // dropped silently.
    LookAndFeel::CreatePainterManager();
    if (!State()) {
        State() = std::make_unique<TSkinsState>();
    }
    LookAndFeel::RegisterPainter(std::make_unique<TDeepBlackPainter>(TSkinData::Office2019Black()));
    LookAndFeel::RegisterPainter(std::make_unique<TDeepWhitePainter>(TSkinData::Office2019White()));
}

void Skins::UnregisterSkins()
{
    LookAndFeel::UnregisterPainter(QStringLiteral("DeepBlack"));
    LookAndFeel::UnregisterPainter(QStringLiteral("DeepWhite"));
    // Tested after the painters are gone: if one of them was the root, the root is now null and
    // the editor must let go of its colours. The colours stay if another skin painter is still
    // worn.
    if (ActiveSkinColors() != nullptr && !IsProgramPainterActive()) {
        SetActiveSkinColors(nullptr);
    }
    // Also drops the radii saved by InstallSkinHooks, so RemoveSkinHooks has to be called before
    // this to put them back.
    State().reset();
}

QStringList Skins::AdjustedSkins()
{
    return State() ? State()->Adjusted : QStringList();
}

void Skins::ApplySkinColorAdjustments(const QString &AName)
{
    TSkinColorOverrides overrides;
    if (AName.compare(QStringLiteral("DeepBlack"), Qt::CaseInsensitive) == 0) {
        // Only fields whose flag is set are applied. DeepBlack leaves the text alone, while
        // DeepWhite changes nothing but the scroll track and the text.
        overrides.Flags = TSkinColorOverrides::ofContent | TSkinColorOverrides::ofRows |
                          TSkinColorOverrides::ofScrollContent | TSkinColorOverrides::ofFormContent;
        overrides.Content = Rgb(0x000000);
        overrides.EvenRows = Rgb(0x202020);
        overrides.ScrollContent = Rgb(0x1A1A1A);
        overrides.FormContent = Rgb(0x000000);
    } else if (AName.compare(QStringLiteral("DeepWhite"), Qt::CaseInsensitive) == 0) {
        overrides.Flags = TSkinColorOverrides::ofScrollContent | TSkinColorOverrides::ofText;
        overrides.ScrollContent = Rgb(0xE8E8E8);
        overrides.Text = Rgb(0x0E0E0E);
    } else {
        return;
    }
    // If the skin isn't registered, the lookup gives null, which the callee turns down.
    ApplySkinColorOverrides(LookAndFeel::FindPainter(AName), overrides);
}

bool Skins::ApplySkinColorOverrides(TLookAndFeelPainter *APainter, const TSkinColorOverrides &AOverrides)
{
    // The cast gives null for a null pointer as well as for a painter that isn't a program skin;
    // neither has data to change.
    auto *painter = dynamic_cast<TOurSkinPainter *>(APainter);
    if (painter == nullptr || !State()) {
        return false;
    }
    QStringList &adjusted = State()->Adjusted;
    // A skin is adjusted once for as long as the state lives. A second call with other colours
    // changes nothing and returns false.
    if (adjusted.contains(painter->LookAndFeelName(), Qt::CaseInsensitive)) {
        return false;
    }
    TSkinData &data = painter->SkinData();
    if (AOverrides.Flags & TSkinColorOverrides::ofContent) {
        data.Colors[QStringLiteral("ContentColor")] = AOverrides.Content;
        SetGroupProperty(data, QStringLiteral("Editors"), QStringLiteral("BackgroundColor"), AOverrides.Content);
    }
    if (AOverrides.Flags & TSkinColorOverrides::ofRows) {
        // Odd rows take the content colour, so a caller that sets ofRows has to fill Content even
        // without ofContent.
        data.Colors[QStringLiteral("GridLikeControlContentOddColor")] = AOverrides.Content;
        data.Colors[QStringLiteral("ContentOddColor")] = AOverrides.Content;
        data.Colors[QStringLiteral("GridLikeControlContentEvenColor")] = AOverrides.EvenRows;
        data.Colors[QStringLiteral("ContentEvenColor")] = AOverrides.EvenRows;
    }
    if (AOverrides.Flags & TSkinColorOverrides::ofScrollContent) {
        SetElementColor(data, QStringLiteral("Common"), QStringLiteral("ScrollContentVert"), AOverrides.ScrollContent);
        SetElementColor(data, QStringLiteral("Common"), QStringLiteral("ScrollContentHorz"), AOverrides.ScrollContent);
    }
    if (AOverrides.Flags & TSkinColorOverrides::ofFormContent) {
        SetElementColor(data, QStringLiteral("Form"), QStringLiteral("FormContent"), AOverrides.FormContent);
        SetElementColor(data, QStringLiteral("Common"), QStringLiteral("GroupPanelNoBorder"), AOverrides.FormContent);
    }
    if (AOverrides.Flags & TSkinColorOverrides::ofText) {
        // Palette takes its text and tooltip text from the first and last of these, so the
        // override reaches plain Qt widgets too.
        for (const char *color : {"ContentTextColor", "GridLikeControlContentTextColor", "HeaderBackgroundTextColor"}) {
            data.Colors[QLatin1String(color)] = AOverrides.Text;
        }
        SetGroupProperty(data, QStringLiteral("Editors"), QStringLiteral("TextColor"), AOverrides.Text);
        if (TSkinElement *tab = FindElement(data, QStringLiteral("PageControl"), QStringLiteral("TabHeader"))) {
            for (const char *property : {"TextColor", "TextColorSelected", "TextColorHot", "TextColorSelectedHot"}) {
                tab->Properties[QLatin1String(property)] = AOverrides.Text;
            }
        }
        SetElementTextColor(data, QStringLiteral("Common"), QStringLiteral("Button"), AOverrides.Text);
        SetElementTextColor(data, QStringLiteral("Grid"), QStringLiteral("GridFilterPanel"), AOverrides.Text);
        for (const char *bar :
             {"Bar", "BarVertical", "MainMenu", "MainMenuVertical", "Dock", "FloatBar", "PopupMenu"}) {
            SetElementTextColor(data, QStringLiteral("Bars"), QLatin1String(bar), AOverrides.Text);
        }
    }
    adjusted.append(painter->LookAndFeelName());
    // Keeps the list that AdjustedSkins returns in name order, whatever the order of the calls.
    adjusted.sort(Qt::CaseInsensitive);
    data.ColorsChanged();
    // A skin being worn is applied again, because its style, palette and editor colours were built
    // from the old data. One that isn't worn needs nothing: its data is read when it is applied.
    if (LookAndFeel::RootPainter() == painter) {
        ApplyLookAndFeel(painter);
    }
    return true;
}

bool Skins::IsProgramPainterActive()
{
    // Also false when no look has been applied yet, as casting a null root gives null.
    return dynamic_cast<TOurSkinPainter *>(LookAndFeel::RootPainter()) != nullptr;
}

void Skins::InstallSkinHooks()
{
    if (!State()) {
        State() = std::make_unique<TSkinsState>();
    }
    // A second installation would save our own radius of 4 as the previous one, and the original
    // could no longer be restored.
    if (State()->HooksInstalled) {
        return;
    }
    State()->HooksInstalled = true;
    State()->PreviousTabRadius = TKorrinRoundedTabPainter::SetCornerRadius(4);
    // The tree list gets a function and not a number, so the answer follows the current look: 4
    // under a program skin, 0 under any other.
    State()->PreviousTreeRadius =
        TKorrinTreeList::SetCornerRadiusProvider([] { return IsProgramPainterActive() ? 4 : 0; });
}

void Skins::RemoveSkinHooks()
{
    // Without an installation there are no saved values, and restoring would overwrite the radii
    // with the defaults of an empty state.
    if (!State() || !State()->HooksInstalled) {
        return;
    }
    State()->HooksInstalled = false;
    TKorrinRoundedTabPainter::SetCornerRadius(State()->PreviousTabRadius);
    // Moved out, which is fine because the flag is already off and the next installation stores a
    // new one.
    TKorrinTreeList::SetCornerRadiusProvider(std::move(State()->PreviousTreeRadius));
}

void Skins::ApplyLookAndFeel(TLookAndFeelPainter *APainter)
{
    if (APainter == nullptr) {
        return;
    }
    if (const auto *skin = dynamic_cast<const TOurSkinPainter *>(APainter)) {
        // Takes a copy of the palette, so the editor's colours don't depend on the painter living
        // on. An override of the worn skin has to come through here again to reach the editor.
        SetActiveSkinColors(std::make_shared<TSkinDataColors>(*skin));
    } else {
        SetActiveSkinColors(nullptr);
    }
    // Dark icons are lost on a dark skin: icons loaded after this come from the matching theme.
    IconTheme::Select(APainter->IsSkinPainter() && IsDarkContent(APainter->DefaultContentColor()));
    // Comes last because a new style and palette make the widgets repaint, and by then the editor
    // colours and the icon theme must match.
    LookAndFeel::ApplyPainter(APainter);
}
