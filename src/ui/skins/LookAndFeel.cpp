// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/LookAndFeel.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <vector>

namespace {

// Keeps the registered painters in one static manager and puts the chosen one on the application.
// CreatePainterManager fills the manager, the register and find functions work on its list by
// name, and ApplyPainter records the root and hands its style and palette to Qt. The manager owns
// the painters, so Root and the pointers handed out are borrowed and die when their painter is
// replaced, unregistered or freed. Without a manager, lookups give null or an empty list and
// changes do nothing.
struct TManager {
    std::vector<std::unique_ptr<TLookAndFeelPainter>> Painters;
    TLookAndFeelPainter *Root = nullptr;
    QString NativeKey;
};

std::unique_ptr<TManager> &Manager()
{
    static std::unique_ptr<TManager> manager;
    return manager;
}

QString FusionKey()
{
    return QStringLiteral("Fusion");
}

} // namespace

TLookAndFeelPainter::TLookAndFeelPainter(const QString &AName, const QString &AStyleKey, bool AInternal)
    : FName(AName), FStyleKey(AStyleKey), FInternal(AInternal)
{
}

QColor TLookAndFeelPainter::DefaultContentColor() const
{
    return Palette().color(QPalette::Base);
}

std::unique_ptr<QStyle> TLookAndFeelPainter::CreateStyle() const
{
    std::unique_ptr<QStyle> style(QStyleFactory::create(FStyleKey));
    if (!style) {
        // The factory returns null for a key it doesn't know. Fusion is built into Qt Widgets, so
        // Palette can use the result without a check.
        style.reset(QStyleFactory::create(FusionKey()));
    }
    return style;
}

QPalette TLookAndFeelPainter::Palette() const
{
    const std::unique_ptr<QStyle> style = CreateStyle();
    return style->standardPalette();
}

void LookAndFeel::CreatePainterManager()
{
    if (Manager()) {
        return;
    }
    // Must exist before the loops below, because RegisterPainter quietly returns without a
    // manager.
    Manager() = std::make_unique<TManager>();
    // Native is the style the platform gave the application before we touched it.
    Manager()->NativeKey = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr
                               ? QApplication::style()->name()
                               : FusionKey();
    for (const char *classic : {"Flat", "Standard", "Ultra Flat", "Office11"}) {
        RegisterPainter(std::make_unique<TLookAndFeelPainter>(QString::fromLatin1(classic), FusionKey(), true));
    }
    RegisterPainter(std::make_unique<TLookAndFeelPainter>(QStringLiteral("Native"), Manager()->NativeKey, true));
    for (const QString &key : QStyleFactory::keys()) {
        RegisterPainter(std::make_unique<TLookAndFeelPainter>(key, key));
    }
}

void LookAndFeel::FreePainterManager()
{
    Manager().reset();
}

bool LookAndFeel::PainterManagerExists()
{
    return Manager() != nullptr;
}

void LookAndFeel::RegisterPainter(std::unique_ptr<TLookAndFeelPainter> APainter)
{
    if (!Manager()) {
        return;
    }
    // Keeps names unique. A replaced painter is destroyed here, and if it was the root, the root
    // is null until the next ApplyPainter.
    UnregisterPainter(APainter->LookAndFeelName());
    Manager()->Painters.push_back(std::move(APainter));
}

void LookAndFeel::UnregisterPainter(const QString &AName)
{
    if (!Manager()) {
        return;
    }
    auto &painters = Manager()->Painters;
    for (auto it = painters.begin(); it != painters.end(); ++it) {
        if ((*it)->LookAndFeelName().compare(AName, Qt::CaseInsensitive) == 0) {
            // Cleared before the erase destroys the painter, so Root can't dangle.
            if (Manager()->Root == it->get()) {
                Manager()->Root = nullptr;
            }
            painters.erase(it);
            return;
        }
    }
}

TLookAndFeelPainter *LookAndFeel::FindPainter(const QString &AName)
{
    if (!Manager()) {
        return nullptr;
    }
    for (const auto &painter : Manager()->Painters) {
        if (painter->LookAndFeelName().compare(AName, Qt::CaseInsensitive) == 0) {
            return painter.get();
        }
    }
    return nullptr;
}

QList<TLookAndFeelPainter *> LookAndFeel::Painters()
{
    QList<TLookAndFeelPainter *> painters;
    if (Manager()) {
        for (const auto &painter : Manager()->Painters) {
            painters.append(painter.get());
        }
    }
    return painters;
}

TLookAndFeelPainter *LookAndFeel::NativePainter()
{
    return FindPainter(QStringLiteral("Native"));
}

TLookAndFeelPainter *LookAndFeel::StandardPainter()
{
    return FindPainter(QStringLiteral("Standard"));
}

TLookAndFeelPainter *LookAndFeel::RootPainter()
{
    return Manager() ? Manager()->Root : nullptr;
}

void LookAndFeel::ApplyPainter(TLookAndFeelPainter *APainter)
{
    if (APainter == nullptr || !Manager()) {
        return;
    }
    Manager()->Root = APainter;
    // Under a plain QCoreApplication, or none, only the root is recorded.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr) {
        // QApplication takes ownership of the style, hence the release. The palette follows, so
        // that the painter's colours are set last.
        QApplication::setStyle(APainter->CreateStyle().release());
        QApplication::setPalette(APainter->Palette());
    }
}

void LookAndFeel::RefreshRoot()
{
    if (TLookAndFeelPainter *root = RootPainter()) {
        ApplyPainter(root);
    }
}
