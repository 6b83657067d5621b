// SPDX-License-Identifier: GPL-3.0-or-later
// What the object editor's tests edit and how they set it up: an object with
// a property of every kind the editors know (owned sub-objects included), a
// resetable one, a fixture that starts the binding engines, the layout
// metrics over a main form and the description classes, and a toolkit that
// records the calls of the editor core instead of building controls.
#pragma once

#include "ui/ObjectEditorFixture.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Resetable.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A sub-object and list item of the edited object.
class TSheetItem : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
public:
    // Q_INVOKABLE lets Qt's meta-object create an instance from the class alone, through
    // newInstance. The default parent makes the argument optional.
    Q_INVOKABLE explicit TSheetItem(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    QString Name() const { return FName; }
    void SetName(const QString &AValue)
    {
        // The field is stored before the notice goes out, so an observer reading Name() gets the
        // new text. Setting an equal text does nothing.
        if (FName != AValue) {
            FName = AValue;
            NotifyPropertyChanged(QStringLiteral("Name"));
        }
    }
    int Size() const { return FSize; }
    void SetSize(int AValue)
    {
        if (FSize != AValue) {
            FSize = AValue;
            NotifyPropertyChanged(QStringLiteral("Size"));
        }
    }

private:
    QString FName;
    int FSize = 0;
};

// A class derived from the item, and one unrelated to it.
class TSheetSpecialItem : public TSheetItem {
    Q_OBJECT
public:
    // With its own Q_OBJECT it has a separate meta-object that inherits the item's, so a
    // qobject_cast to TSheetItem succeeds and Name and Size are found as properties.
    Q_INVOKABLE explicit TSheetSpecialItem(QObject *AParent = nullptr) : TSheetItem(AParent) {}
};

// Has a Name property just like the item but does not descend from it, so only the type tells them
// apart. Its setter sends no notices.
class TSheetStranger : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
public:
    Q_INVOKABLE explicit TSheetStranger(QObject *AParent = nullptr) : QObject(AParent) {}
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }

private:
    QString FName;
};

// The edited object: a property of every kind, an owned sub-object and an
// owned list. Setters notify only on a change.
class TSheetObject : public TNotifyPropertyChanged, public IResetable {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(TKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TFileName File READ File WRITE SetFile)
    Q_PROPERTY(TDirectoryName Folder READ Folder WRITE SetFolder)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
    Q_PROPERTY(QString Sql READ Sql WRITE SetSql)
    Q_PROPERTY(QString Password READ Password WRITE SetPassword)
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString Mode READ Mode WRITE SetMode)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(QString Command READ Command WRITE SetCommand)
    Q_PROPERTY(TSheetItem *Item READ Item)
    Q_PROPERTY(TKorrinObjectListBase *Items READ Items)
public:
    // skAlpha is 0 and the initial value. Q_ENUM puts the names into the meta-object, so code can
    // turn a value into its name and back.
    enum TKind { skAlpha, skBeta, skGamma };
    Q_ENUM(TKind)
    enum TOption { soA = 1, soB = 2, soC = 4 };
    // Each option has a bit of its own, so a set is their OR: soA with soC is 1 | 4 = 5. A new
    // object starts with the empty set.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    Q_INVOKABLE explicit TSheetObject(QObject *AParent = nullptr)
        : TNotifyPropertyChanged(AParent), FItem(new TSheetItem(this)), FItems(new TKorrinObjectList<TSheetItem>(this))
    {
    }

    QString Name() const { return FName; }
    // The name passed to Set must be spelled as in Q_PROPERTY, since it is how observers tell
    // which property changed.
    void SetName(const QString &AValue) { Set(FName, AValue, "Name"); }
    int Count() const { return FCount; }
    void SetCount(int AValue) { Set(FCount, AValue, "Count"); }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 AValue) { Set(FBig, AValue, "Big"); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { Set(FEnabled, AValue, "Enabled"); }
    TKind Kind() const { return FKind; }
    void SetKind(TKind AValue) { Set(FKind, AValue, "Kind"); }
    TOptions Options() const { return FOptions; }
    void SetOptions(TOptions AValue) { Set(FOptions, AValue, "Options"); }
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue) { Set(FColor, AValue, "Color"); }
    TFileName File() const { return FFile; }
    void SetFile(const TFileName &AValue) { Set(FFile, AValue, "File"); }
    TDirectoryName Folder() const { return FFolder; }
    void SetFolder(const TDirectoryName &AValue) { Set(FFolder, AValue, "Folder"); }
    QStringList Lines() const { return FLines; }
    void SetLines(const QStringList &AValue) { Set(FLines, AValue, "Lines"); }
    QString Sql() const { return FSql; }
    void SetSql(const QString &AValue) { Set(FSql, AValue, "Sql"); }
    QString Password() const { return FPassword; }
    void SetPassword(const QString &AValue) { Set(FPassword, AValue, "Password"); }
    QStringList Columns() const { return FColumns; }
    void SetColumns(const QStringList &AValue) { Set(FColumns, AValue, "Columns"); }
    QString Mode() const { return FMode; }
    void SetMode(const QString &AValue) { Set(FMode, AValue, "Mode"); }
    QFont Font() const { return FFont; }
    void SetFont(const QFont &AValue) { Set(FFont, AValue, "Font"); }
    QString Command() const { return FCommand; }
    void SetCommand(const QString &AValue) { Set(FCommand, AValue, "Command"); }
    // The property has no WRITE, so the sub-object can be edited but not replaced. It is a child
    // of this object and is deleted with it.
    TSheetItem *Item() const { return FItem; }
    // Returns the typed list, while the property is declared as TKorrinObjectListBase, so code
    // coming through the meta-object sees the base type.
    TKorrinObjectList<TSheetItem> *Items() const { return FItems; }

    void Reset() override
    {
        // Counted on each call, even when no value changes, so tests can tell that Reset ran.
        ++Resets;
        // Going through the setters means only real changes notify: from "x" and 3 this object
        // announces Name and Count, and a second Reset announces nothing.
        SetName(QStringLiteral("default"));
        SetCount(0);
        // This notice comes from the item, not from this object. The item's Size and the other
        // properties here keep their values.
        FItem->SetName(QString());
    }
    int Resets = 0;

private:
    // V is deduced from both the field and the value, so the two must have exactly the same type.
    template <class V> void Set(V &AField, const V &AValue, const char *AName)
    {
        // Written with == and a negation, so a property type needs to supply only operator==.
        if (!(AField == AValue)) {
            // Stored before notifying: an observer that reads the property back must see the new
            // value, and one that sets the same value again ends here instead of recursing.
            AField = AValue;
            NotifyPropertyChanged(QString::fromLatin1(AName));
        }
    }

    QString FName;
    int FCount = 0;
    qint64 FBig = 0;
    bool FEnabled = false;
    TKind FKind = skAlpha;
    TOptions FOptions;
    TColor FColor{0};
    TFileName FFile;
    TDirectoryName FFolder;
    QStringList FLines;
    QString FSql;
    QString FPassword;
    QStringList FColumns;
    QString FMode;
    QFont FFont;
    QString FCommand;
    // Has no initializer of its own because the constructor sets it. FItem is declared before
    // FItems, the order in which the constructor lists them. Neither pointer is reassigned
    // afterwards.
    TSheetItem *FItem;
    TKorrinObjectList<TSheetItem> *FItems;
};

// Has to stand outside the class, after it. Without it soA | soB would be a plain int, which does
// not convert to TOptions.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSheetObject::TOptions)

// A plain object without IResetable.
class TPlainObject : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
public:
    Q_INVOKABLE explicit TPlainObject(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}
    QString Name() const { return FName; }
    void SetName(const QString &AValue)
    {
        if (FName != AValue) {
            FName = AValue;
            NotifyPropertyChanged(QStringLiteral("Name"));
        }
    }

private:
    QString FName;
};

// Answers OnGetItems and OnExecute of descriptions, and counts what it heard.
class TDescriptionEvents : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE allows these handlers to be called by name through the meta-object. Items is
    // passed by reference and carries the answer back.
    Q_INVOKABLE void GetItems(QObject *Sender, QObject *Source, QStringList &Items)
    {
        ++ItemRequests;
        LastSender = Sender;
        // Only the last request is remembered, and the pointers are not owned; they serve for
        // comparing with the expected objects.
        LastSource = Source;
        // Replaces what the caller had in the list instead of appending; with nothing offered, the
        // list comes back empty.
        Items = Offered;
    }
    Q_INVOKABLE void Execute(QObject *Sender)
    {
        // A sender of another class, or null, is ignored.
        if (auto *sheet = qobject_cast<TSheetObject *>(Sender)) {
            // The text grows on each call, so the setter sees a change every time and notifies.
            // The number of runs can be read from it: two on an empty Command leave "!!".
            sheet->SetCommand(sheet->Command() + QStringLiteral("!"));
        }
    }
    Q_INVOKABLE void Inited(QObject *, QObject *AProperty)
    {
        // The second argument must be a TProperty, as the cast is used unchecked.
        auto *description = qobject_cast<TProperty *>(AProperty);
        // Stored as text at the time of the notice, so the entry keeps the state of that moment
        // even if the description changes later. One named "A" for "Count" without an owner is
        // logged as "A|Count|loose".
        Inits.append(description->Name() + QLatin1Char('|') + description->Properties() + QLatin1Char('|') +
                     (description->Owner() != nullptr ? QStringLiteral("owned") : QStringLiteral("loose")));
    }

    // Filled by the test before a request; GetItems hands out a copy.
    QStringList Offered;
    int ItemRequests = 0;
    QObject *LastSender = nullptr;
    QObject *LastSource = nullptr;
    QStringList Inits;
};
