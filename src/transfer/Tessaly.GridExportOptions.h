// SPDX-License-Identifier: GPL-3.0-or-later
// The choices of the file exports of grid data (XML, HTML, Excel and ODS
// workbooks), remembered between runs in the key-value settings, and the two
// rows every export sheet starts with. Main thread.
#pragma once

#include "system/Korrin.System.NotifyProperty.h"
#include "system/PropertyTypes.h"

#include <QString>

class IKeyValueSettings;
class TObjectViewModel;

class TExportOptions : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(TFileName FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString Source READ Source WRITE SetSource)
public:
    Q_INVOKABLE explicit TExportOptions(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    TFileName FileName() const { return FFileName; }
    void SetFileName(const TFileName &AValue);
    QString Source() const { return FSource; }
    void SetSource(const QString &AValue);

protected:
    // Stores the value and announces the property, unless nothing changes.
    template <class T> void Change(T &AField, const T &AValue, const char *AName)
    {
        if (AField == AValue) {
            return;
        }
        AField = AValue;
        NotifyPropertyChanged(QString::fromLatin1(AName));
    }

private:
    TFileName FFileName;
    QString FSource;
};

class TSpreadsheetExportOptions : public TExportOptions {
    Q_OBJECT
    Q_PROPERTY(bool IncludeBlobs READ IncludeBlobs WRITE SetIncludeBlobs)
public:
    using TExportOptions::TExportOptions;

    bool IncludeBlobs() const { return FIncludeBlobs; }
    void SetIncludeBlobs(bool AValue) { Change(FIncludeBlobs, AValue, "IncludeBlobs"); }

    // The settings key of IncludeBlobs.
    virtual QString IncludeBlobsKey() const = 0;
    void Load(const IKeyValueSettings &ASettings);
    void Save(IKeyValueSettings &ASettings) const;

private:
    bool FIncludeBlobs = false;
};

class TExcelExportOptions : public TSpreadsheetExportOptions {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExcelExportOptions(QObject *AParent = nullptr) : TSpreadsheetExportOptions(AParent) {}
    QString IncludeBlobsKey() const override { return QStringLiteral("ExcelExportIncludeBlobs"); }
};

class TOdsExportOptions : public TSpreadsheetExportOptions {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOdsExportOptions(QObject *AParent = nullptr) : TSpreadsheetExportOptions(AParent) {}
    QString IncludeBlobsKey() const override { return QStringLiteral("ODSExportIncludeBlobs"); }
};

class TXmlExportOptions : public TExportOptions {
    Q_OBJECT
    Q_PROPERTY(TXmlExportContent Content READ Content WRITE SetContent)
public:
    enum TXmlExportContent { xecData, xecFormatted };
    Q_ENUM(TXmlExportContent)

    Q_INVOKABLE explicit TXmlExportOptions(QObject *AParent = nullptr) : TExportOptions(AParent) {}

    TXmlExportContent Content() const { return FContent; }
    void SetContent(TXmlExportContent AValue) { Change(FContent, AValue, "Content"); }

    void Load(const IKeyValueSettings &ASettings);
    void Save(IKeyValueSettings &ASettings) const;

private:
    TXmlExportContent FContent = xecData;
};

class THtmlExportOptions : public TExportOptions {
    Q_OBJECT
    Q_PROPERTY(THtmlExportContent Content READ Content WRITE SetContent)
public:
    enum THtmlExportContent { hecStyled, hecData };
    Q_ENUM(THtmlExportContent)

    Q_INVOKABLE explicit THtmlExportOptions(QObject *AParent = nullptr) : TExportOptions(AParent) {}

    THtmlExportContent Content() const { return FContent; }
    void SetContent(THtmlExportContent AValue) { Change(FContent, AValue, "Content"); }

    void Load(const IKeyValueSettings &ASettings);
    void Save(IKeyValueSettings &ASettings) const;

private:
    THtmlExportContent FContent = hecStyled;
};

namespace GridExportOptions {

// The stored form of a Boolean: "-1" or "0".
QString BoolToText(bool AValue);
// A stored Boolean ("-1"/"0", "True"/"False" in any case, or any integer); ADefault when it is none.
bool TextToBool(const QString &AText, bool ADefault);

// The row "FileName": a save dialog with the title, default extension,
// filter and initial folder that asks before overwriting.
void AddFileNameProperty(TObjectViewModel &AViewModel, const QString &ATitle, const QString &ADefaultExt,
                         const QString &AFilter, const QString &AInitialDir);
// The read-only row "Source".
void AddSourceProperty(TObjectViewModel &AViewModel);

} // namespace GridExportOptions
