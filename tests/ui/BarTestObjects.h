// SPDX-License-Identifier: GPL-3.0-or-later
// The settings object as the bars see it: the UI settings service with the
// two toolbar settings, notifying their changes by name.
#pragma once

#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.UI.Settings.Intf.h"

// Keeps two toolbar switches in memory and tells listeners the property's name when a value really
// changes; setting the value already held is silent. One object serves as notifier and as settings
// service, and the factory below hands out that same object, so a change made by a test is what
// users of the service read. The factory does not own it: it has to outlive the factory and the
// references made from it.
class TBarTestSettings : public TNotifyPropertyChanged, public IUISettings {
    Q_OBJECT
    Q_PROPERTY(bool ShowToolbar READ ShowToolbar WRITE SetShowToolbar)
    Q_PROPERTY(bool LargeToolbarIcons READ LargeToolbarIcons WRITE SetLargeToolbarIcons)
public:
    bool ShowToolbar() const { return FShowToolbar; }
    void SetShowToolbar(bool AValue)
    {
        if (FShowToolbar != AValue) {
            FShowToolbar = AValue;
            NotifyPropertyChanged(QStringLiteral("ShowToolbar"));
        }
    }
    bool LargeToolbarIcons() const override { return FLargeToolbarIcons; }
    void SetLargeToolbarIcons(bool AValue) override
    {
        if (FLargeToolbarIcons != AValue) {
            FLargeToolbarIcons = AValue;
            NotifyPropertyChanged(QStringLiteral("LargeToolbarIcons"));
        }
    }

private:
    bool FShowToolbar = true;
    bool FLargeToolbarIcons = false;
};

class TBarTestSettingsFactory : public TServiceFactory {
public:
    explicit TBarTestSettingsFactory(TBarTestSettings *ASettings) : FSettings(ASettings) {}
    // The cast selects the IUISettings base, whose address may differ from the object's own, as
    // the class has two bases.
    TInterfaceRef CreateService() const override { return NonOwningServiceRef(static_cast<IUISettings *>(FSettings)); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TBarTestSettings, IUISettings>(QStringLiteral("TBarTestSettings"));
    }

private:
    TBarTestSettings *FSettings;
};
