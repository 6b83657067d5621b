// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.BaseSettings.h"

#include "shell/desktop/Tessaly.FileAssociations.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "system/Korrin.System.Rtti.h"

#include <QLocale>

#include <initializer_list>

namespace {

// One row of the built-in SQL editor templates, which DefaultCodeTemplates turns into a block of
// text. The arrays behind Body live as long as the table because its rows are aggregates
// initialised with braces; a constructor taking the list would leave Body pointing at storage that
// is gone.
struct TCodeTemplate {
    const char *Shortcut;
    const char *Description;
    std::initializer_list<const char *> Body;
};

// The order here is the order of the blocks in the default text. The shortcuts for INSERT and
// INSERT OR REPLACE end in a space, which is written out with them. All texts pass through
// QLatin1String, so they have to stay within Latin-1.
const TCodeTemplate CodeTemplateTable[] = {
    {"atr", "ALTER TABLE RENAME", {"ALTER TABLE | RENAME TO ;"}},
    {"ata", "ALTER TABLE ADD COLUMN", {"ALTER TABLE | ADD COLUMN ;"}},
    {"an", "ANALYZE", {"ANALYZE |"}},
    {"ad", "ATTACH DATABASE", {"ATTACH DATABASE | AS ;"}},
    {"bt", "BEGIN TRANSACTION", {"BEGIN TRANSACTION;"}},
    {"ct", "COMMIT TRANSACTION", {"COMMIT TRANSACTION;"}},
    {"ci", "CREATE INDEX", {"CREATE INDEX | ON ( );"}},
    {"cui", "CREATE UNIQUE INDEX", {"CREATE UNIQUE INDEX | ON ( );"}},
    {"crt", "CREATE TABLE", {"CREATE TABLE | ( );"}},
    {"cta", "CREATE TABLE AS", {"CREATE TABLE | AS SELECT ;"}},
    {"ctt", "CREATE TEMPORARY TABLE", {"CREATE TEMPORARY TABLE | ( );"}},
    {"ctta", "CREATE TEMPORARY TABLE AS", {"CREATE TEMPORARY TABLE | AS SELECT ;"}},
    {"ctbd", "CREATE TRIGGER BEFORE DELETE", {"CREATE TRIGGER | ", "BEFORE DELETE", "ON", "BEGIN", "", "END;"}},
    {"ctbi", "CREATE TRIGGER BEFORE INSERT", {"CREATE TRIGGER | ", "BEFORE INSERT", "ON", "BEGIN", "", "END;"}},
    {"ctbu", "CREATE TRIGGER BEFORE UPDATE OF", {"CREATE TRIGGER | ", "BEFORE UPDATE OF", "ON", "BEGIN", "", "END;"}},
    {"ctad", "CREATE TRIGGER AFTER DELETE", {"CREATE TRIGGER | ", "AFTER DELETE", "ON", "BEGIN", "", "END;"}},
    {"ctai", "CREATE TRIGGER AFTER INSERT", {"CREATE TRIGGER | ", "AFTER INSERT", "ON", "BEGIN", "", "END;"}},
    {"ctau", "CREATE TRIGGER AFTER UPDATE OF", {"CREATE TRIGGER | ", "AFTER UPDATE OF", "ON", "BEGIN", "", "END;"}},
    {"ctid", "CREATE TRIGGER INSTEAD OF DELETE", {"CREATE TRIGGER | ", "INSTEAD OF DELETE", "ON", "BEGIN", "", "END;"}},
    {"ctii", "CREATE TRIGGER INSTEAD OF INSERT", {"CREATE TRIGGER | ", "INSTEAD OF INSERT", "ON", "BEGIN", "", "END;"}},
    {"ctiu",
     "CREATE TRIGGER INSTEAD OF UPDATE OF",
     {"CREATE TRIGGER | ", "INSTEAD OF UPDATE OF", "ON", "BEGIN", "", "END;"}},
    {"fer", "FOR EACH ROW", {"FOR EACH ROW"}},
    {"cv", "CREATE VIEW", {"CREATE VIEW | AS", "SELECT ;"}},
    {"cvt", "CREATE VIRTUAL TABLE", {"CREATE VIRTUAL TABLE |", "USING  ( );"}},
    {"rt", "ROLLBACK TRANSACTION", {"ROLLBACK TRANSACTION;"}},
    {"df", "DELETE FROM", {"DELETE FROM |", "WHERE ;"}},
    {"dd", "DETACH DATABASE", {"DETACH DATABASE | ;"}},
    {"dt", "DROP TABLE", {"DROP TABLE | ;"}},
    {"di", "DROP INDEX", {"DROP INDEX | ;"}},
    {"dtr", "DROP TRIGGER", {"DROP TRIGGER | ;"}},
    {"dv", "DROP VIEW", {"DROP VIEW | ;"}},
    {"et", "END TRANSACTION", {"END TRANSACTION;"}},
    {"ex", "EXPLAIN", {"EXPLAIN | ;"}},
    {"i ", "INSERT", {"INSERT INTO", "  | ( )", "VALUES", "  ( );"}},
    {"ir ", "INSERT OR REPLACE", {"INSERT OR REPLACE INTO", "  | ( )", "VALUES", "  ( );"}},
    {"ie", "IF EXISTS", {"IF EXISTS"}},
    {"ine", "IF NOT EXISTS", {"IF NOT EXISTS"}},
    {"pg", "PRAGMA", {"PRAGMA | ;"}},
    {"re", "REINDEX", {"REINDEX | ;"}},
    {"rs", "RELEASE SAVEPOINT", {"RELEASE SAVEPOINT | ;"}},
    {"rts", "ROLLBACK TO SAVEPOINT", {"ROLLBACK TRANSACTION TO SAVEPOINT | ;"}},
    {"scf", "SELECT COUNT FROM", {"SELECT COUNT(*) FROM | ;"}},
    {"ssf", "SELECT * FROM", {"SELECT * FROM | ;"}},
    {"sv", "SAVEPOINT", {"SAVEPOINT | ;"}},
    {"ut", "UPDATE TABLE", {"UPDATE |", "SET", "WHERE ;"}},
    {"vc", "VACUUM", {"VACUUM;"}},
};

// The form of a name=value store (the first '=' separates).
int IndexOfName(const QStringList &ALines, const QString &AName)
{
    // The '=' belongs to the prefix so that a name cannot match a longer one: "Grid" finds
    // "grid=1" but not "GridFont=2". With duplicate names the first line wins.
    const QString prefix = AName + QLatin1Char('=');
    for (int i = 0; i < ALines.size(); ++i) {
        if (ALines.at(i).startsWith(prefix, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

// Drops duplicates before sorting and keeps the spelling met first: .SQLite, .db, .sqlite becomes
// .db, .SQLite. As no two remaining entries compare equal, it does not matter that std::sort is
// not stable.
QStringList SortedExtensions(const QStringList &AValue)
{
    QStringList out;
    for (const QString &ext : AValue) {
        if (!out.contains(ext, Qt::CaseInsensitive)) {
            out.append(ext);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return out;
}

} // namespace

// Both lists exist before the body adds the observers. SetDefaults is not called here, so settings
// without a member initialiser, such as Language and CodeTemplates, start empty.
TTessalyBaseSettings::TTessalyBaseSettings(QObject *AParent)
    : TNotifyPropertyChanged(AParent), FTypeMappings(std::make_unique<TDLTypeMappingsExt>()),
      FDefaultDBExtensions(BuiltInDBExtensions()), FFileAssociations(std::make_unique<TFileAssociationList>())
{
    FTypeMappings->AddObserver({this, &TTessalyBaseSettings::TypeMappingsNotify});
    FFileAssociations->AddObserver({this, &TTessalyBaseSettings::FileAssociationsNotify});
}

TTessalyBaseSettings::~TTessalyBaseSettings()
{
    // The lists are members and are destroyed after this body, so the observers go first; a notice
    // sent during that destruction would otherwise call into an object already partly gone.
    FTypeMappings->RemoveObserver({this, &TTessalyBaseSettings::TypeMappingsNotify});
    FFileAssociations->RemoveObserver({this, &TTessalyBaseSettings::FileAssociationsNotify});
}

const QStringList &TTessalyBaseSettings::BuiltInDBExtensions()
{
    // Has to stay sorted and free of duplicates, because the constructor puts the list into the
    // field as it is, without SortedExtensions.
    static const QStringList extensions{QStringLiteral(".db"), QStringLiteral(".db3"), QStringLiteral(".dbsqlite"),
                                        QStringLiteral(".sqlite"), QStringLiteral(".sqlite3")};
    return extensions;
}

QString TTessalyBaseSettings::DefaultCodeTemplates()
{
    QStringList templates;
    for (const TCodeTemplate &item : CodeTemplateTable) {
        // The first row gives the heading [atr | ALTER TABLE RENAME], and its body follows on
        // lines of its own.
        QStringList lines{
            QStringLiteral("[%1 | %2]").arg(QLatin1String(item.Shortcut), QLatin1String(item.Description))};
        for (const char *line : item.Body) {
            lines.append(QLatin1String(line));
        }
        templates.append(lines.join(QStringLiteral("\r\n")));
    }
    // A blank line separates the blocks, but the trigger bodies also hold one between BEGIN and
    // END, so a blank line does not by itself mark the end of a template.
    return templates.join(QStringLiteral("\r\n\r\n"));
}

void TTessalyBaseSettings::SetDefaults()
{
    // A default changed in this method has to be changed at the member initialiser in the class
    // too, where there is one, or a new object and a reset one would differ.
    SetLanguage(QStringLiteral("English"));
    SetRememberOpenDatabases(true);
    SetRememberEncryptionKeys(false);
    SetUseDefaultAlias(true);
    SetCapitalization(TCapitalization::cpUpperCase);
    SetQuoteChars(TQuoteChars::qcBrackets);
    SetRestoreQuotingStyle(false);
    SetTableRestructureMode(TTableRestructureMode::trmAlterTable);
    // Prepared apart from the live list, which SetTypeMappings leaves alone when both have the
    // same properties. The setter does not keep the pointer, so a local object will do.
    TDLTypeMappingsExt mappings;
    mappings.Assign(DefaultTypeMappings());
    mappings.Sort();
    SetTypeMappings(&mappings);
    SetCheckUpdateDays(14);
    SetAutoRefreshData(true);
    // Ticked associations stay associated; the extensions fall back to the built-in five.
    SetDefaultDBExtensions(BuiltInDBExtensions());
    SetCodeCompletionEnabled(true);
    SetCodeCompletionAutoInvoke(true);
    SetCodeCompletionDelay(1000);
    SetCodeTemplateEnabled(true);
    SetCodeTemplates(DefaultCodeTemplates());
    // These last six go straight into the fields, so unlike the setter calls above they send no
    // notice.
    FAutoInstallGenericCollations = false;
    FTimeType = StorageSettings::TTimeType::ttText;
    FNumTimeType = StorageSettings::TNumTimeType::ntJulianDay;
    FGuidType = StorageSettings::TGuidType::gtBlob;
    FBooleanTrueValues = QStringLiteral("1;true;t");
    FBooleanFalseValues = QStringLiteral("0;false;f");
}

QString TTessalyBaseSettings::GetValues(const QString &AKey) const
{
    const int index = IndexOfName(FStoredValues, AKey);
    // Skips the name and its '=': for the key "Width" and the line "Width=80", mid(6) gives "80".
    // A further '=' stays part of the value.
    return index < 0 ? QString() : FStoredValues.at(index).mid(AKey.size() + 1);
}

void TTessalyBaseSettings::SetValues(const QString &AKey, const QString &AValue)
{
    // Edited as a copy, because SetStoredValues compares the new list with the field; a change
    // made in the field itself would look like no change and go unannounced.
    QStringList values = FStoredValues;
    const int index = IndexOfName(values, AKey);
    // An empty value removes the line. If there was none, the list stays equal and nobody is
    // notified.
    if (AValue.isEmpty()) {
        if (index >= 0) {
            values.removeAt(index);
        }
    } else if (index >= 0) {
        // The line takes the letter case of AKey as given now and keeps its place in the list.
        values[index] = AKey + QLatin1Char('=') + AValue;
    } else {
        values.append(AKey + QLatin1Char('=') + AValue);
    }
    SetStoredValues(values);
}

QDateTime TTessalyBaseSettings::GetDateValue(const QString &AKey) const
{
    const QString text = GetValues(AKey).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (value.isValid()) {
        return value;
    }
    // The forms earlier versions wrote in the usual locales: day first with dots, month first with
    // slashes, day first with slashes, with or without the time.
    static const char *const formats[] = {
        "d.M.yyyy H:mm:ss", "d.M.yyyy H:mm",    "d.M.yyyy", "M/d/yyyy h:mm:ss AP", "M/d/yyyy H:mm:ss",
        "M/d/yyyy",         "d/M/yyyy H:mm:ss", "d/M/yyyy", "yyyy-MM-dd H:mm:ss",  "yyyy-MM-dd"};
    // The first format that fits wins, so the order decides ambiguous dates: 3/4/2020 is read as 4
    // March, while 25/12/2020 fails as month first and is then read as 25 December. The C locale
    // keeps the result independent of the user's system.
    for (const char *format : formats) {
        value = QLocale::c().toDateTime(text, QLatin1String(format));
        if (value.isValid()) {
            return value;
        }
    }
    return {};
}

void TTessalyBaseSettings::SetDateValue(const QString &AKey, const QDateTime &AValue)
{
    SetValues(AKey, AValue.isValid() ? AValue.toString(Qt::ISODateWithMs) : QString());
}

void TTessalyBaseSettings::SetTypeMappings(TDLTypeMappingsExt *AValue)
{
    // Null, the own list and a list with the same properties are ignored, so the live list sends
    // no notice for them.
    if (AValue == nullptr || AValue == FTypeMappings.get() || SameObjectProperties(AValue, FTypeMappings.get())) {
        return;
    }
    // The list's own notice announces the change.
    FTypeMappings->CopyFrom(*AValue);
}

void TTessalyBaseSettings::SetDefaultDBExtensions(const QStringList &AValue)
{
    Change(FDefaultDBExtensions, SortedExtensions(AValue), "DefaultDBExtensions");
}

void TTessalyBaseSettings::SetFileAssociations(TFileAssociationList *AValue)
{
    // Null and the own list copy nothing but are still announced below, unlike in SetTypeMappings.
    if (AValue != nullptr && AValue != FFileAssociations.get()) {
        FFileAssociations->CopyFrom(*AValue);
    }
    NotifyPropertyChanged(QStringLiteral("FileAssociations"));
}

void TTessalyBaseSettings::RebuildDefaultDBExtensions()
{
    // Takes the extension of each row whether it is ticked or not; SetDefaultDBExtensions then
    // removes those that repeat a built-in one.
    QStringList extensions = BuiltInDBExtensions();
    for (const TFileAssociation *row : *FFileAssociations) {
        extensions.append(row->Extension());
    }
    SetDefaultDBExtensions(extensions);
}

void TTessalyBaseSettings::FileAssociationsNotify(QObject *, QObject *, TKorrinCollectionNotification AAction)
{
    // Other kinds of notice announce nothing here but can still lead to the rebuild below.
    if (AAction == TKorrinCollectionNotification::vnModified ||
        AAction == TKorrinCollectionNotification::vnListModified) {
        NotifyPropertyChanged(QStringLiteral("FileAssociations"));
    }
    // Skipped while the list is in the middle of an update, so the extensions are not rebuilt from
    // a half-filled list. The rebuild only reads the rows and therefore causes no further notice
    // from the list.
    if (!FFileAssociations->IsUpdating()) {
        RebuildDefaultDBExtensions();
    }
}

void TTessalyBaseSettings::TypeMappingsNotify(QObject *, QObject *, TKorrinCollectionNotification AAction)
{
    if (AAction == TKorrinCollectionNotification::vnModified ||
        AAction == TKorrinCollectionNotification::vnListModified) {
        NotifyPropertyChanged(QStringLiteral("TypeMappings"));
    }
}
