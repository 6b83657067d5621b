// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"

#include <vector>

namespace {

// Parses and writes the comma text of property settings, looks up name=value items in it, and
// keeps the two registries of view-model and description classes. A description enters a view
// model through its list, whether Add or FillFromRtti makes it; the list's observer then sets the
// owner and runs PropertyInit. FillFromRtti takes its descriptions from CreatePropertyFromRtti,
// which asks the description registry, so classes must be registered before a view model is
// filled.
constexpr QChar Quote = u'"';
constexpr QChar Comma = u',';

struct TViewModelEntry {
    const QMetaObject *ViewModelClass;
    const QMetaObject *SourceClass;
};

// Built on the first call, so a registration made during static initialisation finds a live list
// whatever the order of the source files.
std::vector<TViewModelEntry> &ViewModelClasses()
{
    static std::vector<TViewModelEntry> classes;
    return classes;
}

std::vector<TPropertyClassInfo> &PropertyClasses()
{
    static std::vector<TPropertyClassInfo> classes;
    return classes;
}

QString SettingName(const QString &AItem)
{
    // Splits at the first equals sign, so a value may hold more of them: "Hint=a=b" is the name
    // "Hint" with the value "a=b". An item without one is all name.
    const qsizetype equals = AItem.indexOf(QLatin1Char('='));
    return equals < 0 ? AItem : AItem.left(equals);
}

} // namespace

namespace PropertySettings {

// Example: Page=Main,"Label=a,b", gives three items: Page=Main, then Label=a,b without its quotes,
// then an empty one for the trailing comma.
QStringList ReadCommaText(const QString &AText)
{
    QStringList items;
    if (AText.isEmpty()) {
        return items;
    }
    qsizetype i = 0;
    const qsizetype size = AText.size();
    while (true) {
        QString item;
        if (i < size && AText[i] == Quote) {
            ++i;
            // An item whose closing quote is missing runs to the end of the text.
            while (i < size) {
                if (AText[i] == Quote) {
                    if (i + 1 < size && AText[i + 1] == Quote) {
                        item.append(Quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(AText[i++]);
            }
            // What follows the closing quote up to the separator is part of the item.
            while (i < size && AText[i] != Comma) {
                item.append(AText[i++]);
            }
        } else {
            // A quote counts only as the first character of an item; further on it is plain text
            // and does not protect a comma.
            const qsizetype end = AText.indexOf(Comma, i);
            item = AText.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? size : end;
        }
        items.append(item);
        if (i >= size) {
            break;
        }
        ++i; // the separator; a text ending in one ends with an empty item
        if (i == size) {
            items.append(QString());
            break;
        }
    }
    return items;
}

QString WriteCommaText(const QStringList &AItems)
{
    QStringList written;
    written.reserve(AItems.size());
    for (const QString &item : AItems) {
        // A quote forces quoting too, since an item starting with one would otherwise be read back
        // as a quoted item. Example: "a"b is written as """a""b".
        if (item.contains(Comma) || item.contains(Quote)) {
            QString quoted = item;
            quoted.replace(QString(Quote), QStringLiteral("\"\""));
            written.append(Quote + quoted + Quote);
        } else {
            written.append(item);
        }
    }
    return written.join(Comma);
}

} // namespace PropertySettings

TProperty::TProperty(QObject *AParent) : QObject(AParent) {}

bool TProperty::HandlesProperty(const QMetaProperty &)
{
    return true;
}

void TProperty::Initialize(const QMetaProperty &AProperty)
{
    FName = QString::fromLatin1(AProperty.name());
    FSettings = QStringList{QStringLiteral("Label=") + FName};
}

// GetValue and SetValue both search here, so a write changes the same item a read returns; later
// items of the same name stay untouched.
int TProperty::IndexOfSetting(const QString &AName) const
{
    for (int i = 0; i < FSettings.size(); ++i) {
        if (SettingName(FSettings[i]).compare(AName, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QString TProperty::GetValue(const QString &AName) const
{
    // A missing setting, an item without an equals sign and an empty value all read as the empty
    // string.
    const int index = IndexOfSetting(AName);
    if (index < 0) {
        return QString();
    }
    const QString &item = FSettings[index];
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : item.mid(equals + 1);
}

void TProperty::SetValue(const QString &AName, const QString &AValue)
{
    const QString item = AName + QLatin1Char('=') + AValue;
    const int index = IndexOfSetting(AName);
    if (index < 0) {
        FSettings.append(item);
    } else {
        // The whole item is replaced in its place, so the name takes the caller's spelling.
        FSettings[index] = item;
    }
}

bool TProperty::IsTrue(const QString &AName) const
{
    return GetValue(AName).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

bool TProperty::IsNotFalse(const QString &AName) const
{
    // A missing setting reads as empty, which differs from "False", so the answer is true; IsTrue
    // answers false for the same setting.
    return GetValue(AName).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

TObjectViewModel::TObjectViewModel(QObject *AParent) : QObject(AParent)
{
    FProperties.AddObserver(TKorrinCollectionNotifyEvent(this, &TObjectViewModel::PropertiesChanged));
}

TObjectViewModel::~TObjectViewModel()
{
    // The list member is destroyed after this body, so the observer must go first or the list
    // could call into a view model being torn down.
    FProperties.RemoveObserver(TKorrinCollectionNotifyEvent(this, &TObjectViewModel::PropertiesChanged));
}

TProperty *TObjectViewModel::Add(const QMetaObject *AClass, const QString &AName, const QString &ASettings)
{
    std::unique_ptr<QObject> made = CreateObjectOfClass(AClass);
    auto *description = qobject_cast<TProperty *>(made.get());
    if (description == nullptr) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    // Name and settings are set before the description joins the list, because joining runs
    // PropertyInit and its handlers may read them.
    description->SetName(AName);
    description->SetProperties(ASettings);
    // Ownership passes to the list here; until this point a throw frees the new object.
    made.release();
    FProperties.Add(description);
    return description;
}

TProperty *TObjectViewModel::GetPropertyByName(const QString &AName) const
{
    for (TProperty *description : FProperties) {
        if (description->Name().compare(AName, Qt::CaseInsensitive) == 0) {
            return description;
        }
    }
    return nullptr;
}

void TObjectViewModel::FillFromRtti()
{
    for (const QMetaProperty &property : Rtti::PublishedProperties(SourceClassType())) {
        // Descriptions added earlier keep their place and settings; a match in any case, such as
        // "caption" for Caption, suppresses the generated one.
        if (GetPropertyByName(QString::fromLatin1(property.name())) == nullptr) {
            FProperties.Add(ObjectViewModels::CreatePropertyFromRtti(property).release());
        }
    }
}

void TObjectViewModel::PropertyInit(TProperty *AProperty)
{
    FOnAttributeInit(this, AProperty);
}

void TObjectViewModel::PropertiesChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    if (AAction != TKorrinCollectionNotification::vnAdded) {
        return;
    }
    if (auto *description = qobject_cast<TProperty *>(AItem)) {
        // The owner is set first so that PropertyInit and its handlers can reach the view model
        // from the description.
        description->SetOwner(this);
        PropertyInit(description);
    }
}

namespace ObjectViewModels {

void RegisterObjectViewModel(const QMetaObject *AViewModelClass)
{
    std::unique_ptr<QObject> sample = CreateObjectOfClass(AViewModelClass);
    const auto *viewModel = qobject_cast<TObjectViewModel *>(sample.get());
    if (viewModel == nullptr) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    // Only class pointers are stored; the sample is freed on return.
    ViewModelClasses().push_back({AViewModelClass, viewModel->SourceClassType()});
}

void RegisterObjectViewModel(const QMetaObject *AViewModelClass, const QMetaObject *ASourceClass)
{
    if (AViewModelClass == nullptr || ASourceClass == nullptr ||
        !AViewModelClass->inherits(&TObjectViewModel::staticMetaObject)) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    ViewModelClasses().push_back({AViewModelClass, ASourceClass});
}

const QMetaObject *FindObjectViewModelClass(const QMetaObject *AEditedClass)
{
    for (const TViewModelEntry &entry : ViewModelClasses()) {
        // Compares for the identical class, so a subclass of a registered edited class finds
        // nothing. With two entries for one class the earlier wins.
        if (entry.SourceClass == AEditedClass) {
            return entry.ViewModelClass;
        }
    }
    return nullptr;
}

void RegisterAttribute(const TPropertyClassInfo &AClass)
{
    PropertyClasses().push_back(AClass);
}

const QMetaObject *FindPropertyClass(const QMetaProperty &AProperty)
{
    const auto &classes = PropertyClasses();
    // Searched from the newest entry, so a later registration overrides an earlier one that
    // handles the same property.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        if (it->HandlesProperty(AProperty)) {
            return it->Class;
        }
    }
    return nullptr;
}

std::unique_ptr<TProperty> CreatePropertyFromRtti(const QMetaProperty &AProperty)
{
    const QMetaObject *found = FindPropertyClass(AProperty);
    std::unique_ptr<QObject> made = CreateObjectOfClass(found != nullptr ? found : &TProperty::staticMetaObject);
    std::unique_ptr<TProperty> description(qobject_cast<TProperty *>(made.get()));
    if (!description) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    // Both pointers hold the same object since the cast; one must let go or it would be deleted
    // twice. After a failed cast the first still owns it and frees it.
    made.release();
    description->Initialize(AProperty);
    return description;
}

void ClearObjectViewModels()
{
    ViewModelClasses().clear();
}

void ClearAttributes()
{
    // From here on CreatePropertyFromRtti makes plain TProperty descriptions until classes are
    // registered again.
    PropertyClasses().clear();
}

} // namespace ObjectViewModels
