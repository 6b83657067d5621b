// SPDX-License-Identifier: GPL-3.0-or-later
// What a property sheet shows and how: an object view model is an ordered
// list of property descriptions, each naming one published property of the
// edited class and carrying a small text of name=value settings (page, group,
// label, read-only, hints for particular editors). The object editor builds
// its sheets from it and the object dataset its column titles. Also the two
// registries the editor asks: view-model classes by edited class, and
// description classes by property type. Main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include "system/Korrin.System.Collections.h"

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <type_traits>

class TObjectViewModel;
class TPropertyEditor;
using TPropertyEditorClass = const TPropertyEditor *;

// procedure (Sender, Source; Items): fills a list of values on demand (combo
// boxes, the field-list editor); Source is the working copy.
class TGetItemsEvent : public TEvent<QObject *, QObject *, QStringList &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TGetItemsEvent";
};

// procedure (Sender; AProperty): a description was added to a view model.
class TPropertyInitEvent : public TEvent<QObject *, QObject *> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TPropertyInit";
};

Q_DECLARE_METATYPE(TGetItemsEvent)
Q_DECLARE_METATYPE(TPropertyInitEvent)

namespace PropertySettings {

// The items of a comma text: "," alone separates, spaces belong to the item,
// an item that starts with a double quote runs to the closing one (doubled
// quotes inside stand for one). The empty text has no items.
QStringList ReadCommaText(const QString &AText);
// The comma text of the items, quoting those holding a comma or a double quote.
QString WriteCommaText(const QStringList &AItems);

} // namespace PropertySettings

// Describes one published property. The settings are name=value items, names
// compared without regard to case, the first of a repeated name winning.
// Owned by its view model's list.
class TProperty : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TGetItemsEvent OnGetItems READ OnGetItems WRITE SetOnGetItems)
public:
    Q_INVOKABLE explicit TProperty(QObject *AParent = nullptr);

    // Whether this description class suits a published property; the base suits every one.
    static bool HandlesProperty(const QMetaProperty &AProperty);
    // Takes the name from the property and replaces the settings by "Label=" + the name.
    virtual void Initialize(const QMetaProperty &AProperty);

    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    // The settings as comma text, and replacing them all (the empty text clears them).
    QString Properties() const { return PropertySettings::WriteCommaText(FSettings); }
    void SetProperties(const QString &AText) { FSettings = PropertySettings::ReadCommaText(AText); }
    const QStringList &Settings() const { return FSettings; }

    // A setting's value; "" when absent.
    QString GetValue(const QString &AName) const;
    // Writes a setting, adding it when absent.
    void SetValue(const QString &AName, const QString &AValue);
    // On only when the setting reads "True" (any case).
    bool IsTrue(const QString &AName) const;
    // Off only when the setting reads "False" (any case).
    bool IsNotFalse(const QString &AName) const;

    // The settings the editor core reads.
    QString Page() const { return GetValue(QStringLiteral("Page")); }
    QString Group() const { return GetValue(QStringLiteral("Group")); }
    QString Label() const { return GetValue(QStringLiteral("Label")); }
    bool ReadOnly() const { return IsTrue(QStringLiteral("ReadOnly")); }
    bool AlignToClient() const { return IsTrue(QStringLiteral("AlignToClient")); }
    bool ShowInEditor() const { return IsNotFalse(QStringLiteral("ShowInEditor")); }
    // A secret (a key, a password): edited masked and never shown in clear.
    bool Secret() const { return IsTrue(QStringLiteral("Secret")); }

    // The view model the description was added to; nil before.
    TObjectViewModel *Owner() const { return FOwner; }
    void SetOwner(TObjectViewModel *AOwner) { FOwner = AOwner; }
    // The editor that must edit this property whatever the automatic choice; nil for that choice.
    TPropertyEditorClass EditorClass() const { return FEditorClass; }
    void SetEditorClass(TPropertyEditorClass AValue) { FEditorClass = AValue; }

    TGetItemsEvent OnGetItems() const { return FOnGetItems; }
    void SetOnGetItems(const TGetItemsEvent &AValue) { FOnGetItems = AValue; }

private:
    int IndexOfSetting(const QString &AName) const;

    QString FName;
    QStringList FSettings;
    TObjectViewModel *FOwner = nullptr;
    TPropertyEditorClass FEditorClass = nullptr;
    TGetItemsEvent FOnGetItems;
};

// A description class: the class made by Add, the rule FindPropertyClass asks.
struct TPropertyClassInfo {
    const QMetaObject *Class = nullptr;
    bool (*HandlesProperty)(const QMetaProperty &AProperty) = nullptr;
};

template <class T> TPropertyClassInfo PropertyClassOf()
{
    return {&T::staticMetaObject, &T::HandlesProperty};
}

// The described property sheet of one class. Owns its descriptions; owned by
// whoever made it (the sheet controller frees the one it uses).
class TObjectViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool ShowList READ ShowList WRITE SetShowList)
    Q_PROPERTY(bool ShowTabs READ ShowTabs WRITE SetShowTabs)
    Q_PROPERTY(bool ShowOkButton READ ShowOkButton WRITE SetShowOkButton)
    Q_PROPERTY(bool ShowCancelButton READ ShowCancelButton WRITE SetShowCancelButton)
    Q_PROPERTY(bool ShowApplyButton READ ShowApplyButton WRITE SetShowApplyButton)
    Q_PROPERTY(bool ShowResetButton READ ShowResetButton WRITE SetShowResetButton)
    Q_PROPERTY(TPropertyInitEvent OnAttributeInit READ OnAttributeInit WRITE SetOnAttributeInit)
public:
    Q_INVOKABLE explicit TObjectViewModel(QObject *AParent = nullptr);
    ~TObjectViewModel() override;

    // The descriptions in sheet order.
    TKorrinObjectList<TProperty> &Properties() { return FProperties; }
    const TKorrinObjectList<TProperty> &Properties() const { return FProperties; }

    // A new description of the class with that name and settings (no "Label"
    // default), appended; Initialize is not called.
    TProperty *Add(const QMetaObject *AClass, const QString &AName, const QString &ASettings = QString());
    template <class T> T *Add(const QString &AName, const QString &ASettings = QString())
    {
        return static_cast<T *>(Add(&T::staticMetaObject, AName, ASettings));
    }
    // The first description of that name (without regard to case), or nil.
    TProperty *GetPropertyByName(const QString &AName) const;
    void Clear() { FProperties.Clear(); }
    // Appends a description from type information for every published
    // property of SourceClassType not described yet, in property order.
    void FillFromRtti();

    // Called for every description added; fires OnAttributeInit.
    virtual void PropertyInit(TProperty *AProperty);
    // The edited class this view model is written for.
    virtual const QMetaObject *SourceClassType() const { return &QObject::staticMetaObject; }

    QString Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    bool ShowList() const { return FShowList; }
    void SetShowList(bool AValue) { FShowList = AValue; }
    bool ShowTabs() const { return FShowTabs; }
    void SetShowTabs(bool AValue) { FShowTabs = AValue; }
    bool ShowOkButton() const { return FShowOkButton; }
    void SetShowOkButton(bool AValue) { FShowOkButton = AValue; }
    bool ShowCancelButton() const { return FShowCancelButton; }
    void SetShowCancelButton(bool AValue) { FShowCancelButton = AValue; }
    bool ShowApplyButton() const { return FShowApplyButton; }
    void SetShowApplyButton(bool AValue) { FShowApplyButton = AValue; }
    bool ShowResetButton() const { return FShowResetButton; }
    void SetShowResetButton(bool AValue) { FShowResetButton = AValue; }
    TPropertyInitEvent OnAttributeInit() const { return FOnAttributeInit; }
    void SetOnAttributeInit(const TPropertyInitEvent &AValue) { FOnAttributeInit = AValue; }

private:
    void PropertiesChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    TKorrinObjectList<TProperty> FProperties;
    QString FTitle;
    bool FShowList = true;
    bool FShowTabs = true;
    bool FShowOkButton = true;
    bool FShowCancelButton = true;
    bool FShowApplyButton = true;
    bool FShowResetButton = false;
    TPropertyInitEvent FOnAttributeInit;
};

// A view model written for one edited class.
template <class TSource> class TObjectViewModelOf : public TObjectViewModel {
public:
    using SourceClass = TSource;
    using TObjectViewModel::TObjectViewModel;
    const QMetaObject *SourceClassType() const override { return &TSource::staticMetaObject; }
};

namespace ObjectViewModels {

// Appends a view-model class (a TObjectViewModel with an invokable
// constructor or a registered creator); one instance is made to learn its
// SourceClassType. Raises "Invalid class typecast" for another class.
void RegisterObjectViewModel(const QMetaObject *AViewModelClass);
// The same for a class whose edited class is known: no instance is made, so
// that registering at start builds nothing and probes nothing.
void RegisterObjectViewModel(const QMetaObject *AViewModelClass, const QMetaObject *ASourceClass);
template <class T> void RegisterObjectViewModel()
{
    // Only where SourceClassType is still the one of TObjectViewModelOf: a
    // subclass that overrides it edits another class than its inherited alias.
    if constexpr (requires { typename T::SourceClass; } &&
                  std::is_same_v<decltype(&T::SourceClassType),
                                 decltype(&TObjectViewModelOf<typename T::SourceClass>::SourceClassType)>) {
        RegisterObjectViewModel(&T::staticMetaObject, &T::SourceClass::staticMetaObject);
    } else {
        RegisterObjectViewModel(&T::staticMetaObject);
    }
}
// The first registered class written for exactly that class, or nil.
const QMetaObject *FindObjectViewModelClass(const QMetaObject *AEditedClass);

// Appends a description class.
void RegisterAttribute(const TPropertyClassInfo &AClass);
template <class T> void RegisterAttribute()
{
    RegisterAttribute(PropertyClassOf<T>());
}
// The last registered description class that handles the property, or nil.
const QMetaObject *FindPropertyClass(const QMetaProperty &AProperty);
// A description of the found class (TProperty when none answers), initialised from the property.
std::unique_ptr<TProperty> CreatePropertyFromRtti(const QMetaProperty &AProperty);

// Teardown of the program and of test fixtures.
void ClearObjectViewModels();
void ClearAttributes();

} // namespace ObjectViewModels
