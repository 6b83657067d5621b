// SPDX-License-Identifier: GPL-3.0-or-later
// The settings the main view model mirrors for the window and the lower layers:
// the grid's (double click, images, alignment) and the data layer's process-wide
// storage settings. The main view model is one; nothing else derives from it.
#pragma once

#include "shell/settings/Tessaly.Settings.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include <QString>

// Offers grid and storage settings as Qt properties on one view model. The grid values live in the
// fields below, while the storage values have no field here and go straight to the data layer, so
// every instance would show the same ones. Changes to the storage values are announced by property
// name through Notify; the grid setters store silently. The properties declare no NOTIFY signal,
// so a listener has to use the view model's own notification.
class TTessalyMainSettingsMirrors : public TViewModel {
    Q_OBJECT
    Q_PROPERTY(bool DblClickOpensRecordEditor READ DblClickOpensRecordEditor WRITE SetDblClickOpensRecordEditor)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(THorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(TVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(StorageSettings::TTimeType TimeType READ TimeType WRITE SetTimeType)
    Q_PROPERTY(StorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(StorageSettings::TGuidType GuidType READ GuidType WRITE SetGuidType)
    Q_PROPERTY(QString BooleanTrueValues READ BooleanTrueValues WRITE SetBooleanTrueValues)
    Q_PROPERTY(QString BooleanFalseValues READ BooleanFalseValues WRITE SetBooleanFalseValues)
public:
    using THorzAlignment = TTessalySettings::THorzAlignment;
    using TVertAlignment = TTessalySettings::TVertAlignment;

    explicit TTessalyMainSettingsMirrors(QObject *AParent = nullptr) : TViewModel(AParent) {}

    bool DblClickOpensRecordEditor() const { return FDblClickOpensRecordEditor; }
    void SetDblClickOpensRecordEditor(bool AValue);
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool AValue);
    THorzAlignment HorzAlignment() const { return FHorzAlignment; }
    // Stores without comparing or notifying, so whoever sets it must see to any refresh of the
    // grid.
    void SetHorzAlignment(THorzAlignment AValue) { FHorzAlignment = AValue; }
    TVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TVertAlignment AValue) { FVertAlignment = AValue; }
    // Kept in the data layer's process-wide settings; each setter notifies on a change.
    int MaxBlobSize() const;
    // Changes the limit for the whole process, not just for this object.
    void SetMaxBlobSize(int AValue);
    StorageSettings::TTimeType TimeType() const;
    void SetTimeType(StorageSettings::TTimeType AValue);
    StorageSettings::TNumTimeType NumTimeType() const;
    void SetNumTimeType(StorageSettings::TNumTimeType AValue);
    StorageSettings::TGuidType GuidType() const;
    void SetGuidType(StorageSettings::TGuidType AValue);
    QString BooleanTrueValues() const;
    void SetBooleanTrueValues(const QString &AValue);
    QString BooleanFalseValues() const;
    void SetBooleanFalseValues(const QString &AValue);

protected:
    // The grid fields are protected, so a derived class can write them directly; as the setters do
    // nothing but assign, this skips no step.
    bool FDblClickOpensRecordEditor = false;
    bool FShowImages = false;
    THorzAlignment FHorzAlignment = THorzAlignment::taDefault;
    TVertAlignment FVertAlignment = TVertAlignment::taVDefault;

private:
    // AName has to match the Q_PROPERTY name letter for letter, as in "MaxBlobSize". It is a plain
    // string, so the compiler won't catch a property renamed without it.
    void Notify(const char *AName) { NotifyPropertyChanged(QString::fromLatin1(AName)); }
};
