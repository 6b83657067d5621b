// SPDX-License-Identifier: GPL-3.0-or-later
// The settings the lower layers read (SQL generation, storage forms, type
// mappings, recent files, code completion) and the stores of remembered texts.
// TTessalySettings adds the user-interface settings; one object of it serves
// every settings interface of the program.
#pragma once

#include "shell/desktop/Tessaly.FileAssociations.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "system/Korrin.Binding.PersistedProperties.Intf.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/Tessaly.BaseSettings.Intf.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

// Settings of the data and SQL layers; owned by whoever made it; main thread.
// Every setter notifies with the property's name when the value changes.
class TTessalyBaseSettings : public TNotifyPropertyChanged,
                             public IKeyValueSettings,
                             public ITessalyBaseSettings,
                             public IPersistedProperties {
    Q_OBJECT
    Q_PROPERTY(QString Language READ Language WRITE SetLanguage)
    Q_PROPERTY(QString GridPageSetup READ GridPageSetup WRITE SetGridPageSetup)
    Q_PROPERTY(QString EditorPageSetup READ EditorPageSetup WRITE SetEditorPageSetup)
    Q_PROPERTY(QStringList StoredProperties READ StoredProperties WRITE SetStoredProperties)
    Q_PROPERTY(QStringList StoredValues READ StoredValues WRITE SetStoredValues)
    Q_PROPERTY(bool RememberOpenDatabases READ RememberOpenDatabases WRITE SetRememberOpenDatabases)
    Q_PROPERTY(bool RememberEncryptionKeys READ RememberEncryptionKeys WRITE SetRememberEncryptionKeys)
    Q_PROPERTY(bool SortDatabases READ SortDatabases WRITE SetSortDatabases)
    Q_PROPERTY(bool OpenExportedFile READ OpenExportedFile WRITE SetOpenExportedFile)
    Q_PROPERTY(bool UseDefaultAlias READ UseDefaultAlias WRITE SetUseDefaultAlias)
    Q_PROPERTY(bool OpenDatabasesAsReadOnly READ OpenDatabasesAsReadOnly WRITE SetOpenDatabasesAsReadOnly)
    Q_PROPERTY(bool AlwaysShowOpenOptionsDialog READ AlwaysShowOpenOptionsDialog WRITE SetAlwaysShowOpenOptionsDialog)
    Q_PROPERTY(TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)
    Q_PROPERTY(TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(bool RestoreQuotingStyle READ RestoreQuotingStyle WRITE SetRestoreQuotingStyle)
    Q_PROPERTY(TTableRestructureMode TableRestructureMode READ TableRestructureMode WRITE SetTableRestructureMode)
    Q_PROPERTY(QString DefaultEncryptionKey READ DefaultEncryptionKey WRITE SetDefaultEncryptionKey)
    Q_PROPERTY(QString SQLiteLibrary READ SQLiteLibrary WRITE SetSQLiteLibrary)
    Q_PROPERTY(TDLTypeMappingsExt *TypeMappings READ TypeMappings WRITE SetTypeMappings)
    Q_PROPERTY(int CheckUpdateDays READ CheckUpdateDays WRITE SetCheckUpdateDays)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRowid READ ShowRowid WRITE SetShowRowid)
    Q_PROPERTY(bool AutoRefreshData READ AutoRefreshData WRITE SetAutoRefreshData)
    Q_PROPERTY(QStringList RecentDatabases READ RecentDatabases WRITE SetRecentDatabases)
    Q_PROPERTY(QStringList RecentSQLScripts READ RecentSQLScripts WRITE SetRecentSQLScripts)
    Q_PROPERTY(QStringList RecentScripts READ RecentScripts WRITE SetRecentScripts)
    Q_PROPERTY(QStringList DefaultDBExtensions READ DefaultDBExtensions WRITE SetDefaultDBExtensions)
    Q_PROPERTY(TFileAssociationList *FileAssociations READ FileAssociations WRITE SetFileAssociations)
    Q_PROPERTY(bool CodeCompletionEnabled READ CodeCompletionEnabled WRITE SetCodeCompletionEnabled)
    Q_PROPERTY(bool CodeCompletionAutoInvoke READ CodeCompletionAutoInvoke WRITE SetCodeCompletionAutoInvoke)
    Q_PROPERTY(int CodeCompletionDelay READ CodeCompletionDelay WRITE SetCodeCompletionDelay)
    Q_PROPERTY(bool CodeTemplateEnabled READ CodeTemplateEnabled WRITE SetCodeTemplateEnabled)
    Q_PROPERTY(QString CodeTemplates READ CodeTemplates WRITE SetCodeTemplates)
    Q_PROPERTY(
        bool AutoInstallGenericCollations READ AutoInstallGenericCollations WRITE SetAutoInstallGenericCollations)
    Q_PROPERTY(StorageSettings::TTimeType TimeType READ TimeType WRITE SetTimeType)
    Q_PROPERTY(StorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(StorageSettings::TGuidType GuidType READ GuidType WRITE SetGuidType)
    Q_PROPERTY(QString BooleanTrueValues READ BooleanTrueValues WRITE SetBooleanTrueValues)
    Q_PROPERTY(QString BooleanFalseValues READ BooleanFalseValues WRITE SetBooleanFalseValues)
public:
    // Q_ENUM below makes the value names known to the meta-object system, so that these properties
    // can be converted to and from text by name. Renaming a value changes that text; the order of
    // the values fixes their numbers.
    enum class TCapitalization { cpUpperCase, cpLowerCase };
    Q_ENUM(TCapitalization)
    enum class TQuoteChars { qcDoubleQuotes, qcBrackets };
    Q_ENUM(TQuoteChars)
    enum class TTableRestructureMode { trmAlterTable, trmRebuild };
    Q_ENUM(TTableRestructureMode)

    Q_INVOKABLE explicit TTessalyBaseSettings(QObject *AParent = nullptr);
    ~TTessalyBaseSettings() override;

    // Every setting that has a default gets it back; lists, caches, markers and
    // remembered texts stay.
    virtual void SetDefaults();

    // The five extensions every database file dialog knows, before associations.
    static const QStringList &BuiltInDBExtensions();

    // The key is matched without regard to letter case. An empty result means that the key is
    // absent or has no value; the two cannot be told apart here.
    QString GetValues(const QString &AKey) const override;
    // Replaces the value of an existing key, appends a new one, and removes the key when AValue is
    // empty. The change goes through SetStoredValues, so listeners get its notice and not one
    // named after the key.
    void SetValues(const QString &AKey, const QString &AValue) override;
    // A remembered moment, written in ISO 8601; a value an earlier version wrote
    // in its locale's form is still read. Invalid when absent or unreadable.
    QDateTime GetDateValue(const QString &AKey) const;
    // An invalid moment removes the key, so that GetDateValue then returns an invalid one again.
    // Milliseconds are kept.
    void SetDateValue(const QString &AKey, const QDateTime &AValue);

    const QString &Language() const { return FLanguage; }
    // Like the other one-line setters this leaves comparing, storing and notifying to Change. The
    // quoted name is what listeners receive, and the compiler does not check it against the
    // Q_PROPERTY declaration, so a renamed property needs both edited.
    void SetLanguage(const QString &AValue) { Change(FLanguage, AValue, "Language"); }
    const QString &GridPageSetup() const { return FGridPageSetup; }
    void SetGridPageSetup(const QString &AValue) { Change(FGridPageSetup, AValue, "GridPageSetup"); }
    const QString &EditorPageSetup() const { return FEditorPageSetup; }
    void SetEditorPageSetup(const QString &AValue) { Change(FEditorPageSetup, AValue, "EditorPageSetup"); }
    // Returned by value, unlike the other string lists, as the overridden method has this
    // signature. QStringList shares its data until one side writes, so the copy costs little.
    QStringList StoredProperties() const override { return FStoredProperties; }
    // The notice carries the name "Properties", not "StoredProperties"; a listener has to compare
    // with that text.
    void SetStoredProperties(const QStringList &AValue) override { Change(FStoredProperties, AValue, "Properties"); }
    // The raw lines in the form name=value that GetValues searches.
    const QStringList &StoredValues() const { return FStoredValues; }
    // Notifies under the name "Values". SetValues ends here too, but a list passed in directly is
    // stored as it is, without a check for the '=' or for repeated names; of repeated names
    // GetValues sees the first.
    void SetStoredValues(const QStringList &AValue) { Change(FStoredValues, AValue, "Values"); }
    bool RememberOpenDatabases() const { return FRememberOpenDatabases; }
    void SetRememberOpenDatabases(bool AValue) { Change(FRememberOpenDatabases, AValue, "RememberOpenDatabases"); }
    bool RememberEncryptionKeys() const { return FRememberEncryptionKeys; }
    void SetRememberEncryptionKeys(bool AValue) { Change(FRememberEncryptionKeys, AValue, "RememberEncryptionKeys"); }
    bool SortDatabases() const { return FSortDatabases; }
    void SetSortDatabases(bool AValue) { Change(FSortDatabases, AValue, "SortDatabases"); }
    bool OpenExportedFile() const { return FOpenExportedFile; }
    void SetOpenExportedFile(bool AValue) { Change(FOpenExportedFile, AValue, "OpenExportedFile"); }
    bool UseDefaultAlias() const { return FUseDefaultAlias; }
    void SetUseDefaultAlias(bool AValue) { Change(FUseDefaultAlias, AValue, "UseDefaultAlias"); }
    bool OpenDatabasesAsReadOnly() const { return FOpenDatabasesAsReadOnly; }
    void SetOpenDatabasesAsReadOnly(bool AValue)
    {
        Change(FOpenDatabasesAsReadOnly, AValue, "OpenDatabasesAsReadOnly");
    }
    bool AlwaysShowOpenOptionsDialog() const { return FAlwaysShowOpenOptionsDialog; }
    void SetAlwaysShowOpenOptionsDialog(bool AValue)
    {
        Change(FAlwaysShowOpenOptionsDialog, AValue, "AlwaysShowOpenOptionsDialog");
    }
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization AValue) { Change(FCapitalization, AValue, "Capitalization"); }
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars AValue) { Change(FQuoteChars, AValue, "QuoteChars"); }
    bool RestoreQuotingStyle() const { return FRestoreQuotingStyle; }
    void SetRestoreQuotingStyle(bool AValue) { Change(FRestoreQuotingStyle, AValue, "RestoreQuotingStyle"); }
    TTableRestructureMode TableRestructureMode() const { return FTableRestructureMode; }
    void SetTableRestructureMode(TTableRestructureMode AValue)
    {
        Change(FTableRestructureMode, AValue, "TableRestructureMode");
    }
    // In memory only: the settings file keeps a reference into the secret store.
    const QString &DefaultEncryptionKey() const { return FDefaultEncryptionKey; }
    // The notice carries only the property's name, so a listener that needs the key has to read it
    // through the getter.
    void SetDefaultEncryptionKey(const QString &AValue)
    {
        Change(FDefaultEncryptionKey, AValue, "DefaultEncryptionKey");
    }
    const QString &SQLiteLibrary() const { return FSQLiteLibrary; }
    void SetSQLiteLibrary(const QString &AValue) { Change(FSQLiteLibrary, AValue, "SQLiteLibrary"); }
    // The settings keep ownership, and callers must not delete the list. SetTypeMappings fills
    // this same object rather than replacing it, so the pointer stays good for the life of the
    // settings. Edits made through it are observed and announced as "TypeMappings".
    TDLTypeMappingsExt *TypeMappings() const { return FTypeMappings.get(); }
    // The caller keeps ownership of AValue, which is only read from. Null changes nothing.
    void SetTypeMappings(TDLTypeMappingsExt *AValue);
    int CheckUpdateDays() const { return FCheckUpdateDays; }
    // Negative numbers become 0 before the comparison: setting -5 stores 0, and when the field is
    // 0 already, no notice follows.
    void SetCheckUpdateDays(int AValue) { Change(FCheckUpdateDays, std::max(AValue, 0), "CheckUpdateDays"); }
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool AValue) { Change(FShowRecordNumbers, AValue, "ShowRecordNumbers"); }
    bool ShowRowid() const { return FShowRowid; }
    void SetShowRowid(bool AValue) { Change(FShowRowid, AValue, "ShowRowid"); }
    bool AutoRefreshData() const { return FAutoRefreshData; }
    void SetAutoRefreshData(bool AValue) { Change(FAutoRefreshData, AValue, "AutoRefreshData"); }
    // A reference to the field itself, so it shows the new list after the next set. Code that may
    // change the setting while walking through the list has to take a copy first.
    const QStringList &RecentDatabases() const { return FRecentDatabases; }
    // Takes the whole list as given, without limiting its length or removing duplicates; that is
    // up to the caller. The same files in another order count as a change and are announced.
    void SetRecentDatabases(const QStringList &AValue) { Change(FRecentDatabases, AValue, "RecentDatabases"); }
    const QStringList &RecentSQLScripts() const { return FRecentSQLScripts; }
    void SetRecentSQLScripts(const QStringList &AValue) { Change(FRecentSQLScripts, AValue, "RecentSQLScripts"); }
    const QStringList &RecentScripts() const { return FRecentScripts; }
    void SetRecentScripts(const QStringList &AValue) { Change(FRecentScripts, AValue, "RecentScripts"); }
    // Sorted and without duplicates, both ignoring letter case.
    const QStringList &DefaultDBExtensions() const { return FDefaultDBExtensions; }
    // Accepts the extensions in any order and with repeats. The comparison with the old list comes
    // after sorting and does regard letter case, so .DB in place of .db is announced as a change.
    void SetDefaultDBExtensions(const QStringList &AValue);
    // The live list, owned by the settings. Changing it while no update is running also rebuilds
    // DefaultDBExtensions from the built-in extensions and the rows, which replaces a list set by
    // hand.
    TFileAssociationList *FileAssociations() const { return FFileAssociations.get(); }
    // Copies from AValue, which stays the caller's. It announces "FileAssociations" on each call,
    // even for null or an unchanged list, and the copying can add notices from the list itself, so
    // listeners have to bear repeats.
    void SetFileAssociations(TFileAssociationList *AValue);
    bool CodeCompletionEnabled() const { return FCodeCompletionEnabled; }
    void SetCodeCompletionEnabled(bool AValue) { Change(FCodeCompletionEnabled, AValue, "CodeCompletionEnabled"); }
    // Whether completion opens by itself while typing; completion on demand stays either way.
    bool CodeCompletionAutoInvoke() const { return FCodeCompletionAutoInvoke; }
    void SetCodeCompletionAutoInvoke(bool AValue)
    {
        Change(FCodeCompletionAutoInvoke, AValue, "CodeCompletionAutoInvoke");
    }
    int CodeCompletionDelay() const { return FCodeCompletionDelay; }
    void SetCodeCompletionDelay(int AValue) { Change(FCodeCompletionDelay, AValue, "CodeCompletionDelay"); }
    bool CodeTemplateEnabled() const { return FCodeTemplateEnabled; }
    void SetCodeTemplateEnabled(bool AValue) { Change(FCodeTemplateEnabled, AValue, "CodeTemplateEnabled"); }
    const QString &CodeTemplates() const { return FCodeTemplates; }
    // The text is stored without being parsed. DefaultCodeTemplates shows the form: a heading in
    // brackets with shortcut and description, then the lines of the body.
    void SetCodeTemplates(const QString &AValue) { Change(FCodeTemplates, AValue, "CodeTemplates"); }
    bool AutoInstallGenericCollations() const { return FAutoInstallGenericCollations; }
    void SetAutoInstallGenericCollations(bool AValue)
    {
        Change(FAutoInstallGenericCollations, AValue, "AutoInstallGenericCollations");
    }
    StorageSettings::TTimeType TimeType() const { return FTimeType; }
    void SetTimeType(StorageSettings::TTimeType AValue) { Change(FTimeType, AValue, "TimeType"); }
    StorageSettings::TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(StorageSettings::TNumTimeType AValue) { Change(FNumTimeType, AValue, "NumTimeType"); }
    StorageSettings::TGuidType GuidType() const { return FGuidType; }
    void SetGuidType(StorageSettings::TGuidType AValue) { Change(FGuidType, AValue, "GuidType"); }
    const QString &BooleanTrueValues() const { return FBooleanTrueValues; }
    // Several words in one string, separated by semicolons, as in the default "1;true;t". The
    // setter does not split or check them.
    void SetBooleanTrueValues(const QString &AValue) { Change(FBooleanTrueValues, AValue, "BooleanTrueValues"); }
    const QString &BooleanFalseValues() const { return FBooleanFalseValues; }
    void SetBooleanFalseValues(const QString &AValue) { Change(FBooleanFalseValues, AValue, "BooleanFalseValues"); }

    // The default code templates of the SQL editor.
    static QString DefaultCodeTemplates();

protected:
    // Stores and notifies (with ANotice) only when the value differs.
    template <class T> void Change(T &AField, const T &AValue, const char *ANotice)
    {
        // An equal value ends the call, which also stops a listener that sets the same value again
        // from starting an endless round of notices. QString compares with regard to letter case
        // here.
        if (AField == AValue) {
            return;
        }
        // Stored before the notice goes out, so a listener that calls the getter already sees the
        // new value.
        AField = AValue;
        NotifyPropertyChanged(QString::fromLatin1(ANotice));
    }

private:
    // Observer of FFileAssociations, added in the constructor and removed in the destructor. It
    // goes by the kind of notice and the list's updating state and ignores sender and item.
    void FileAssociationsNotify(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    // Observer of FTypeMappings. It only passes changes on as a property notice, since no other
    // setting is derived from the mappings.
    void TypeMappingsNotify(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    // Writes the derived list through SetDefaultDBExtensions, so listeners hear of it only when
    // the set of extensions or their spelling really changed.
    void RebuildDefaultDBExtensions();

    // Empty in a new object until SetDefaults or the setter fills it.
    QString FLanguage;
    QString FGridPageSetup;
    QString FEditorPageSetup;
    QStringList FStoredProperties;
    // One remembered text per line. The order is that of first storing, as SetValues replaces in
    // place and appends new names.
    QStringList FStoredValues;
    // Where SetDefaults assigns a member too, its initialiser here has the same value; keep both
    // in step.
    bool FRememberOpenDatabases = true;
    bool FRememberEncryptionKeys = false;
    bool FSortDatabases = false;
    bool FOpenExportedFile = false;
    bool FUseDefaultAlias = true;
    bool FOpenDatabasesAsReadOnly = false;
    bool FAlwaysShowOpenOptionsDialog = false;
    TCapitalization FCapitalization = TCapitalization::cpUpperCase;
    TQuoteChars FQuoteChars = TQuoteChars::qcBrackets;
    bool FRestoreQuotingStyle = false;
    TTableRestructureMode FTableRestructureMode = TTableRestructureMode::trmAlterTable;
    // Left as it is by SetDefaults, as is the library setting below.
    QString FDefaultEncryptionKey;
    QString FSQLiteLibrary;
    // Created in the constructor and not replaced afterwards, so it is never null while the
    // settings exist; the methods use it without a check.
    std::unique_ptr<TDLTypeMappingsExt> FTypeMappings;
    // Never negative, as the setter raises lower values to 0.
    int FCheckUpdateDays = 14;
    bool FShowRecordNumbers = false;
    bool FShowRowid = true;
    bool FAutoRefreshData = true;
    QStringList FRecentDatabases;
    QStringList FRecentSQLScripts;
    QStringList FRecentScripts;
    // Sorted and without duplicates from the start: first the built-in list, later whatever
    // SortedExtensions returned. Code in this class that writes the field directly has to keep
    // that order.
    QStringList FDefaultDBExtensions;
    // Never null while the settings exist, like FTypeMappings. Members are constructed in the
    // order they are declared, which the constructor's initialiser list follows; move them
    // together.
    std::unique_ptr<TFileAssociationList> FFileAssociations;
    bool FCodeCompletionEnabled = true;
    bool FCodeCompletionAutoInvoke = true;
    int FCodeCompletionDelay = 1000;
    bool FCodeTemplateEnabled = true;
    // Empty until set; the built-in text comes in only through SetDefaults.
    QString FCodeTemplates;
    bool FAutoInstallGenericCollations = false;
    StorageSettings::TTimeType FTimeType = StorageSettings::TTimeType::ttText;
    StorageSettings::TNumTimeType FNumTimeType = StorageSettings::TNumTimeType::ntJulianDay;
    StorageSettings::TGuidType FGuidType = StorageSettings::TGuidType::gtBlob;
    // This and the next have no initialiser, so both lists of words are empty until SetDefaults or
    // a setter has run.
    QString FBooleanTrueValues;
    QString FBooleanFalseValues;
};
