// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Korrin.SynHighlighter.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"
#include "system/UpdateScope.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include <QStringList>

#include <memory>

namespace {

// ToJSON writes these keys and FromJSON looks for them. With another TypeKey, stored documents are
// refused; with another ItemsKey, they read as an empty list.
const char *const TypeKey = "Type";
const char *const ItemsKey = "Items";

// The list lives in a function-local static, made when first reached, so it does not depend on the
// start order of other globals.
std::unique_ptr<TKorrinSyntaxHighlighterList> &HighlightersSlot()
{
    static std::unique_ptr<TKorrinSyntaxHighlighterList> slot;
    return slot;
}

} // namespace

TKorrinSyntaxHighlighterList::TKorrinSyntaxHighlighterList(QObject *AParent) : TKorrinObjectList(AParent) {}

TSynCustomHighlighter *TKorrinSyntaxHighlighterList::Find(const QString &ALanguageName, bool AIsDarkSchema) const
{
    for (TSynCustomHighlighter *highlighter : *this) {
        // Darkness is worked out from the set's colours at the time of the call, so recolouring a
        // set can change which search finds it. Of two sets that match, the earlier one wins.
        if (highlighter != nullptr && highlighter->LanguageName().compare(ALanguageName, Qt::CaseInsensitive) == 0 &&
            IsDarkHighlighter(*highlighter) == AIsDarkSchema) {
            return highlighter;
        }
    }
    return nullptr;
}

TSynCustomHighlighter *TKorrinSyntaxHighlighterList::Find(const QString &ADisplayName) const
{
    for (TSynCustomHighlighter *highlighter : *this) {
        if (highlighter != nullptr &&
            GetHighlighterDisplayName(*highlighter).compare(ADisplayName, Qt::CaseInsensitive) == 0) {
            return highlighter;
        }
    }
    return nullptr;
}

void TKorrinSyntaxHighlighterList::Assign(const TKorrinSyntaxHighlighterList &AList)
{
    // Clearing the list would empty the source too, so assigning a list to itself only fires the
    // event.
    if (&AList == this) {
        FOnChange(this);
        return;
    }
    {
        // The inner block closes the batch before OnChange fires, so handlers meet the finished
        // list.
        TUpdateScope<TKorrinObjectListBase> batch(*this);
        Clear();
        for (const TSynCustomHighlighter *source : AList) {
            if (source == nullptr) {
                continue;
            }
            // Made from the source's run-time class, so the copy is of the same highlighter class
            // and not just of the common base.
            std::unique_ptr<QObject> made = CreateObjectOfClass(source->metaObject());
            auto *copy = qobject_cast<TSynCustomHighlighter *>(made.get());
            Assertions::Assert(copy != nullptr, QStringLiteral("Assertion failure"));
            CopyHighlighter(*source, *copy);
            // Until here the unique_ptr owns the copy and frees it when copying its properties
            // throws; from Add on the list owns it.
            made.release();
            Add(copy);
        }
    }
    FOnChange(this);
}

void TKorrinSyntaxHighlighterList::CopyProperties(const QObject *ASource)
{
    if (const auto *list = qobject_cast<const TKorrinSyntaxHighlighterList *>(ASource)) {
        Assign(*list);
    }
    // A list source has already fired OnChange inside Assign, so handlers run twice for it. A
    // source of another class changes nothing but still fires once.
    FOnChange(this);
}

TJSONObject TKorrinSyntaxHighlighterList::ToJSON() const
{
    TJSONObject items = TJSONObject::array();
    for (const TSynCustomHighlighter *highlighter : *this) {
        items.push_back(JsonSerialization::ObjectToJSON(highlighter));
    }
    TJSONObject value = TJSONObject::object();
    // The run-time class name, which FromJSON compares with its own.
    value[TypeKey] = metaObject()->className();
    value[ItemsKey] = std::move(items);
    return value;
}

void TKorrinSyntaxHighlighterList::FromJSON(const TJSONObject &AValue)
{
    // Each test guards the next: the type is read as a string only once it is known to be there
    // and to be one. A document without a type fails like one of another class.
    const bool sameClass = AValue.is_object() && AValue.contains(TypeKey) && AValue[TypeKey].is_string() &&
                           QString::fromStdString(AValue[TypeKey].get<std::string>())
                                   .compare(QString::fromLatin1(metaObject()->className()), Qt::CaseInsensitive) == 0;
    if (!sameClass) {
        throw EAssertionFailed(QStringLiteral("Assertion failure"));
    }
    QStringList errors;
    {
        TUpdateScope<TKorrinObjectListBase> batch(*this);
        Clear();
        // Missing items, or items that are not an array, leave the list empty without an error.
        if (AValue.contains(ItemsKey) && AValue[ItemsKey].is_array()) {
            for (const TJSONObject &element : AValue[ItemsKey]) {
                // The item class is checked before anything is made of the element; one that
                // cannot be made is left out and the others are read.
                try {
                    TKorrinObjectListBase::Add(JSONToObject(element, ItemClass()).release());
                } catch (const ECustomException &e) {
                    errors.append(e.Message());
                }
            }
        }
    }
    // Fired before the errors are raised, so editors take on the sets that could be read.
    FOnChange(this);
    if (!errors.isEmpty()) {
        throw ECustomException(errors.join(QLatin1Char('\n')));
    }
}

// After FreeSyntaxHighlighters the next call makes a new, empty list, so a reference must not be
// kept across that call.
TKorrinSyntaxHighlighterList &SyntaxHighlighters()
{
    std::unique_ptr<TKorrinSyntaxHighlighterList> &slot = HighlightersSlot();
    if (!slot) {
        slot = std::make_unique<TKorrinSyntaxHighlighterList>();
    }
    return *slot;
}

void FreeSyntaxHighlighters()
{
    HighlightersSlot().reset();
}

void CopyHighlighter(const TSynCustomHighlighter &ASource, TSynCustomHighlighter &ATarget)
{
    TUpdateScope<TSynCustomHighlighter> update(ATarget);
    CopyObjectProperties(&ASource, &ATarget);
}

void SetHighlighterColors(TSynCustomHighlighter &AHighlighter, TColor ABackground)
{
    const TColor foreground = IsDarkColor(ABackground) ? clWhite : clBlack;
    TUpdateScope<TSynCustomHighlighter> update(AHighlighter);
    for (int i = 0; i < AHighlighter.AttrCount(); ++i) {
        AHighlighter.Attribute(i)->SetBackground(ABackground);
        AHighlighter.Attribute(i)->SetForeground(foreground);
    }
}

void SetHighlighterBackground(TSynCustomHighlighter &AHighlighter, TColor ABackground)
{
    TUpdateScope<TSynCustomHighlighter> update(AHighlighter);
    for (int i = 0; i < AHighlighter.AttrCount(); ++i) {
        AHighlighter.Attribute(i)->SetBackground(ABackground);
    }
}

QString GetHighlighterDisplayName(const TSynCustomHighlighter &AHighlighter)
{
    return IsDarkHighlighter(AHighlighter) ? AHighlighter.LanguageName() + QStringLiteral(" Dark")
                                           : AHighlighter.LanguageName();
}

bool IsDarkHighlighter(const TSynCustomHighlighter &AHighlighter)
{
    const TSynHighlighterAttributes *space = AHighlighter.GetDefaultAttribute(TSynAttributeRole::Whitespace);
    // A highlighter without a whitespace attribute counts as light.
    return space != nullptr && IsDarkColor(space->Background());
}

void ApplyHighlighterColors(TSynCustomHighlighter &AHighlighter)
{
    ApplyHighlighterColorsFor(AHighlighter, EditorTheme()->GetColor());
}

void ApplyHighlighterColorsFor(TSynCustomHighlighter &AHighlighter, TColor ABackground)
{
    TUpdateScope<TSynCustomHighlighter> update(AHighlighter);
    // The contrast colours come first as the fallback: when no stored set has this language and
    // darkness, the text stays plain white or black but readable.
    SetHighlighterColors(AHighlighter, ABackground);
    const TSynCustomHighlighter *set = SyntaxHighlighters().Find(AHighlighter.LanguageName(), IsDarkColor(ABackground));
    if (set != nullptr) {
        // Colours and styles only: a stored set of another dialect must not
        // switch the editor's own rules.
        AHighlighter.AssignAttributes(*set);
        // The set matches ABackground only in being dark or light, and its own background may be
        // another shade, so the wanted one is put back over the assigned attributes.
        SetHighlighterBackground(AHighlighter, ABackground);
    }
}
