// SPDX-License-Identifier: GPL-3.0-or-later
// The object editor's list paste: any bytes on the clipboard under the format
// of one list of the table designer's sheet (columns, primary-key columns,
// indexes, triggers, foreign keys, UNIQUE and CHECK constraints; the first
// byte picks), pasted as Ctrl+V on the list does. A paste that is refused
// leaves the list as it was; one that goes through adds one item per element
// of the clipboard's JSON array, after the items there were, each of the
// list's item class and keeping the values its element gives it
// (KeptValues.h).
#include "FuzzSupport.h"
#include "KeptValues.h"
#include "SchemaScript.h"

#include "browser/Tessaly.ViewModels.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QApplication>
#include <QHash>

#include <memory>

namespace {

// The constructor of TSheet looks up the table t by name in main, so a renamed table stops the
// harness at start. Constraints are written both on columns and on the table, and t also has an
// index and a trigger, so its lists start with items that a paste must leave alone.
constexpr const char *Schema =
    "CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT UNIQUE);"
    "CREATE TABLE t(id INTEGER, name TEXT NOT NULL COLLATE NOCASE, qty INTEGER DEFAULT 1 CHECK (qty >= 0),"
    " parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE, CONSTRAINT t_pk PRIMARY KEY (id, name),"
    " CONSTRAINT t_name UNIQUE (name, qty), CHECK (length(name) < 100));"
    "CREATE INDEX t_qty ON t(qty DESC) WHERE qty > 0;"
    "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN UPDATE parent SET code = new.name WHERE id = new.parent_id; END;";

// Members are built in the order declared, so the script database and both windows exist before
// the constructor's body runs.
struct TSheet {
    FuzzSchema::TScriptDatabase Script{QString::fromLatin1(Schema)};
    std::unique_ptr<QWidget> MainForm = std::make_unique<QWidget>();
    TScriptedDialogs Dialogs;
    std::unique_ptr<TViewForm> Form = std::make_unique<TViewForm>();
    // Borrowed pointers to helpers found under the editor's controller; nothing here deletes them.
    QList<TListPropertyHelper *> Lists;

    // The main form is set and the dialogs registered before the editor's view is made. The lists
    // are looked for last, once the table is the controller's source and the form is shown.
    TSheet()
    {
        GetUxGuide()->SetMainForm(MainForm.get());
        Dialogs.Register();
        FuzzSupport::Check(Script.Read(), "the designer's table reads");
        QObject *table = Script.Model.FindTable(QStringLiteral("main"), QStringLiteral("t"));
        FuzzSupport::Check(table != nullptr, "the designer has its table");
        TObjectEditorHelper *controller = ObjectEditorClass().MakeObjectView(table->metaObject(), Form.get(),
                                                                             std::make_shared<TObjectEditorContext>());
        controller->SetSource(table);
        Form->resize(800, 500);
        Form->show();
        QCoreApplication::processEvents();
        Lists = controller->findChildren<TListPropertyHelper *>();
        FuzzSupport::Check(!Lists.isEmpty(), "the table's sheet has lists that copy and paste");
    }
};

// Built on the first call and never deleted, so no widget is destroyed during static destruction
// at exit.
TSheet &Sheet()
{
    static TSheet *sheet = new TSheet;
    return *sheet;
}

// The list is fetched through the source's Qt property at each call. It is null when the helper
// has no source or the property holds no such list pointer.
TKorrinObjectListBase *ListOf(TListPropertyHelper &AHelper)
{
    return AHelper.Source()
               ? AHelper.Source()->property(AHelper.PropertyName().toLatin1()).value<TKorrinObjectListBase *>()
               : nullptr;
}

// A snapshot by content, in list order: two snapshots are equal when the items serialize alike,
// even if the objects differ.
QList<TJSONObject> Documents(const TKorrinObjectListBase &AList)
{
    QList<TJSONObject> documents;
    for (int i = 0; i < AList.Count(); ++i) {
        documents << JsonSerialization::ObjectToJSON(AList.Item(i));
    }
    return documents;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    FuzzSchema::Prepare();
    PropertyTypes::RegisterPropertyTypes();
    RegisterStandardPropertyConverters();
    InitPropertyBinding();
    InitActionBinding();
    RegisterVclEventHandlers(ActionBinding());
    RegisterUxGuideService();
    ClipTools::RegisterClipboardFormats();
    InitObjectEditor();
    DesignViewModels::RegisterViewModels();
    // Built last, because making the sheet uses the services and the object editor registered
    // above.
    Sheet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    TSheet &sheet = Sheet();
    // The remainder keeps the index in range for any byte: with 7 lists, byte 9 picks index 2.
    TListPropertyHelper &helper = *sheet.Lists[AData[0] % sheet.Lists.size()];
    TKorrinObjectListBase *list = ListOf(helper);
    FuzzSupport::Check(list != nullptr, "a list row shows a list");
    // Each input meets the list as the designer read it: what earlier inputs pasted goes.
    static QHash<TListPropertyHelper *, int> read;
    // The first time a helper is picked, its present count becomes its baseline; later inputs find
    // that number stored. A list of 3 that grew to 5 is cut back to 3 when next picked. Lists not
    // picked keep their additions until then.
    const int count = read.value(&helper, list->Count());
    read.insert(&helper, count);
    while (list->Count() > count) {
        list->Delete(list->Count() - 1);
    }
    const QByteArray bytes(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
    ClipTools::SetClipboardBytes(ClipTools::RegisterClipboardFormat(helper.ClipboardFormatName()), bytes);
    // Taken after the trimming, so it holds what this paste alone starts from.
    const QList<TJSONObject> before = Documents(*list);
    bool pasted = true;
    try {
        helper.Paste();
    } catch (const ECustomException &) {
        // Only ECustomException counts as a refusal; another exception leaves the function and
        // ends the run.
        pasted = false;
    }
    // Events the paste posted are handled before the second snapshot, after a refusal too.
    QApplication::processEvents();
    const QList<TJSONObject> after = Documents(*list);
    if (!pasted) {
        FuzzSupport::Check(after == before, "a refused paste leaves the list");
        return 0;
    }
    // With exceptions off, malformed text gives a discarded value, which is not an array, so the
    // next check also catches a paste that accepted broken JSON.
    const TJSONObject elements =
        TJSONObject::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    FuzzSupport::Check(elements.is_array(), "only a JSON array pastes");
    // With 3 items before and an array of 2, there must be 5 after, the first 3 unchanged; an
    // empty array adds none.
    FuzzSupport::Check(after.size() == before.size() + qsizetype(elements.size()) &&
                           after.mid(0, before.size()) == before,
                       "a paste adds one item per element after the items there were");
    for (qsizetype i = 0; i < qsizetype(elements.size()); ++i) {
        QObject *item = list->Item(int(before.size() + i));
        // A list without an item class takes any; otherwise the class itself or a descendant
        // passes.
        FuzzSupport::Check(list->ItemClass() == nullptr || item->metaObject()->inherits(list->ItemClass()),
                           "a pasted item is of the list's item class");
        const QMetaObject *meta = item->metaObject();
        // Element i is compared with the item at before.size() + i, so order counts too. The
        // factory makes a new object of the item's actual class, which may be a descendant of the
        // list's class.
        KeptValues::Check(
            elements[std::size_t(i)], after[before.size() + i],
            [meta]() { return std::unique_ptr<QObject>(meta->newInstance()); },
            [](QObject &AObject) { return JsonSerialization::ObjectToJSON(&AObject); });
    }
    return 0;
}
