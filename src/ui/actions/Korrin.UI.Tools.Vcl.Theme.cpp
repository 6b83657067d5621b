// SPDX-License-Identifier: GPL-3.0-or-later
// Theme modes, the system's light or dark setting and the choice of skin.
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QProcess>

#include <memory>
#include <optional>

namespace {

// Turns a theme mode (the index into this array: 0 light, 1 dark, 2 follow the system) into a skin
// name, and a skin name into a painter. For mode 2 the desktop is asked in turn through the
// settings portal on D-Bus, the gsettings command and the window colour of the native palette. The
// answer is cached until a reset or a new probe clears it. Probes answer on another scale, 1 for
// light and 2 for dark, which EffectiveThemeMode converts back to modes.
const char *const ModeNames[] = {"Light", "Dark", "System"};

struct TThemeCache {
    // When set, it is asked instead of ProbeSystemTheme, and PrefetchSystemTheme starts no
    // process.
    ToolsVcl::TSystemThemeProbe Probe;
    // The probe's raw answer, empty until mode 2 is first resolved. A 0 from a failed probe is
    // kept too, so the probe is not repeated until the cache is reset.
    std::optional<int> SystemMode;
    // The reading PrefetchSystemTheme started; owned by the application until taken.
    QPointer<QProcess> GSettings;
};

TThemeCache &Cache()
{
    static TThemeCache cache;
    return cache;
}

// A variant inside variants, as the portal wraps its values.
QVariant Unwrap(QVariant AValue)
{
    while (AValue.canConvert<QDBusVariant>() && AValue.userType() == qMetaTypeId<QDBusVariant>()) {
        AValue = AValue.value<QDBusVariant>().variant();
    }
    return AValue;
}

// 1 = prefer dark, 2 = prefer light, 0 = no preference.
int PortalColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return 0;
    }
    QDBusInterface settings(QStringLiteral("org.freedesktop.portal.Desktop"),
                            QStringLiteral("/org/freedesktop/portal/desktop"),
                            QStringLiteral("org.freedesktop.portal.Settings"), bus);
    if (!settings.isValid()) {
        return 0;
    }
    // In milliseconds: the call blocks the calling thread, so this bounds the wait for a portal
    // that does not reply.
    settings.setTimeout(500);
    const QDBusMessage reply = settings.call(QStringLiteral("Read"), QStringLiteral("org.freedesktop.appearance"),
                                             QStringLiteral("color-scheme"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return 0;
    }
    bool ok = false;
    // A value that does not convert to a number counts as no preference; numbers other than 1 and
    // 2 are passed on and ignored by ProbeSystemTheme.
    const uint value = Unwrap(reply.arguments().constFirst()).toUInt(&ok);
    return ok ? static_cast<int>(value) : 0;
}

void StartGSettings(QProcess &AProcess)
{
    AProcess.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                                                 QStringLiteral("color-scheme")});
}

// "'prefer-dark'", "'prefer-light'" or "'default'"; read by AProcess when it was started ahead.
int GSettingsColorScheme(std::unique_ptr<QProcess> AProcess)
{
    std::unique_ptr<QProcess> process = std::move(AProcess);
    if (!process) {
        process = std::make_unique<QProcess>();
        StartGSettings(*process);
    }
    if (!process->waitForFinished(1000) || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        process->kill();
        process->waitForFinished(100);
        return 0;
    }
    // The command prints its value in quotes, hence the substring tests: 'prefer-dark' gives 2,
    // while 'default' matches neither test and gives 0, which leaves the decision to the palette.
    const QString answer = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    if (answer.contains(QStringLiteral("prefer-dark"))) {
        return 2;
    }
    if (answer.contains(QStringLiteral("prefer-light"))) {
        return 1;
    }
    return 0;
}

} // namespace

// Returns 1 for light or 2 for dark and not 0, since the palette decides when neither the portal
// nor gsettings states a preference.
int ToolsVcl::ProbeSystemTheme()
{
    // Taken whatever answers: a reading started ahead serves this probe only, never a later one.
    std::unique_ptr<QProcess> prefetched(Cache().GSettings.data());
    // From here the unique_ptr alone frees the process. Deleting a QObject removes it from its
    // parent, so the application does not free it a second time.
    Cache().GSettings = nullptr;
    if (const int portal = PortalColorScheme(); portal == 1 || portal == 2) {
        if (prefetched && prefetched->state() != QProcess::NotRunning) {
            prefetched->kill();
            prefetched->waitForFinished(100);
        }
        // The portal numbers the choices the other way round: its 1 (dark) becomes 2 and its 2
        // (light) becomes 1.
        return portal == 1 ? 2 : 1;
    }
    if (const int mode = GSettingsColorScheme(std::move(prefetched)); mode != 0) {
        return mode;
    }
    // The platform's own palette, not the one a skin put on the application.
    const TLookAndFeelPainter *native = LookAndFeel::NativePainter();
    const QPalette palette = native != nullptr ? native->Palette() : QGuiApplication::palette();
    return Skins::IsDarkContent(palette.color(QPalette::Window)) ? 2 : 1;
}

void ToolsVcl::PrefetchSystemTheme()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (Cache().Probe || Cache().GSettings || application == nullptr) {
        return;
    }
    // The program's setting is not read yet: a reading it does not need ends with the application.
    auto *process = new QProcess(application);
    StartGSettings(*process);
    // A QPointer turns null if the application deletes the process first, so a later probe finds
    // no dangling pointer.
    Cache().GSettings = process;
}

// Returns the replaced probe so that a caller can put it back; an empty AProbe restores
// ProbeSystemTheme. The cached answer came from the old probe and is dropped.
ToolsVcl::TSystemThemeProbe ToolsVcl::SetSystemThemeProbe(TSystemThemeProbe AProbe)
{
    TSystemThemeProbe previous = std::move(Cache().Probe);
    Cache().Probe = std::move(AProbe);
    Cache().SystemMode.reset();
    return previous;
}

QString ThemeModeName(int AMode)
{
    // The range check keeps the index inside ModeNames; a mode such as 3 or -1 gives an empty
    // string.
    return AMode >= 0 && AMode < 3 ? QString::fromLatin1(ModeNames[AMode]) : QString();
}

int ThemeModeFromName(const QString &AName, int ADefault)
{
    for (int mode = 0; mode < 3; ++mode) {
        if (AName.compare(QLatin1String(ModeNames[mode]), Qt::CaseInsensitive) == 0) {
            return mode;
        }
    }
    return ADefault;
}

// An exception becomes 0, which EffectiveThemeMode treats as light.
int ReadSystemThemeMode()
{
    try {
        return Cache().Probe ? Cache().Probe() : ToolsVcl::ProbeSystemTheme();
    } catch (...) {
        // A failing probe tells nothing.
        return 0;
    }
}

int EffectiveThemeMode(int AMode)
{
    // Modes other than 2 come back unchanged, without a probe and without a range check.
    if (AMode != 2) {
        return AMode;
    }
    if (!Cache().SystemMode) {
        Cache().SystemMode = ReadSystemThemeMode();
    }
    // Converts from the probe's scale to a mode: 2 becomes 1 (dark), while 1 and the 0 of a failed
    // probe become 0 (light).
    return *Cache().SystemMode == 2 ? 1 : 0;
}

void ResetSystemThemeCache()
{
    Cache().SystemMode.reset();
}

// For example, mode 2 on a system probed as dark resolves to 1, so an empty ADarkSkin gives
// "DeepBlack".
QString SkinForThemeMode(int AMode, const QString &ALightSkin, const QString &ADarkSkin)
{
    if (EffectiveThemeMode(AMode) == 1) {
        return ADarkSkin.isEmpty() ? QStringLiteral("DeepBlack") : ADarkSkin;
    }
    return ALightSkin.isEmpty() ? QStringLiteral("DeepWhite") : ALightSkin;
}

// Maps one retired name, in whatever case it is written, and returns other names untouched.
QString UpgradeSkinName(const QString &AName)
{
    return AName.compare(QStringLiteral("QuillonBlack"), Qt::CaseInsensitive) == 0 ? QStringLiteral("DeepBlack")
                                                                                   : AName;
}

void ListSkinsForThemeMode(int AMode, QStringList &AList)
{
    QStringList kinds;
    ListLookAndFeelKinds(kinds);
    // Resolved once before the loop, so one answer applies to the whole list.
    const bool dark = EffectiveThemeMode(AMode) == 1;
    AList.clear();
    for (const QString &name : kinds) {
        if (IsDarkSkin(name) == dark) {
            AList.append(name);
        }
    }
}

// A name without a painter, or whose painter is not a skin's, counts as not dark, so
// ListSkinsForThemeMode offers it with the light ones.
bool IsDarkSkin(const QString &AName)
{
    const TLookAndFeelPainter *painter = LookAndFeel::FindPainter(AName);
    return painter != nullptr && painter->IsSkinPainter() && Skins::IsDarkContent(painter->DefaultContentColor());
}

TLookAndFeelPainter *GetSkinPainter(const QString &AName)
{
    if (AName.isEmpty() || !LookAndFeel::PainterManagerExists()) {
        return nullptr;
    }
    // Gets the name as passed in, ahead of the "Office" mapping and the lookup, so it also runs
    // for "Native" and for names that have no painter.
    Skins::ApplySkinColorAdjustments(AName);
    if (AName.compare(QStringLiteral("Native"), Qt::CaseInsensitive) == 0) {
        return LookAndFeel::NativePainter();
    }
    // The kind listed as "Office" is looked up under the painter name "Office11". A name that
    // finds no painter falls through to the standard one.
    const QString name =
        AName.compare(QStringLiteral("Office"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Office11") : AName;
    if (TLookAndFeelPainter *painter = LookAndFeel::FindPainter(name)) {
        return painter;
    }
    return LookAndFeel::StandardPainter();
}
