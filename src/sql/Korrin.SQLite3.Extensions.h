// SPDX-License-Identifier: GPL-3.0-or-later
// Loadable SQLite extensions: a library file and its entry point. The parser
// facade collects the load_extension calls of a statement into a list, the
// driver hooks keep the extensions loaded into every connection, and the
// settings store the extensions of each remembered database by class name.
#pragma once

#include "system/Korrin.System.Collections.h"

#include <QObject>
#include <QString>

// One extension; the handle and entry point are filled once it is loaded.
// Owned by its TExtensionList; main thread.
class TSQLiteExtension : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString EntryPoint READ EntryPoint WRITE SetEntryPoint)
    Q_PROPERTY(bool Auto READ Auto WRITE SetAuto)
public:
    Q_INVOKABLE explicit TSQLiteExtension(QObject *AParent = nullptr) : QObject(AParent) {}

    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &AValue) { FFileName = AValue; }
    // Empty: the library's default entry point.
    const QString &EntryPoint() const { return FEntryPoint; }
    void SetEntryPoint(const QString &AValue) { FEntryPoint = AValue; }
    bool Auto() const { return FAuto; }
    void SetAuto(bool AValue) { FAuto = AValue; }

    // The loaded library's handle, 0 when not loaded, and the resolved entry point.
    quintptr ExtensionHandle = 0;
    void *EntryPointAddr = nullptr;

private:
    QString FFileName;
    QString FEntryPoint;
    bool FAuto = false;
};

// An owning list of extensions that keeps each file and entry point once per
// Auto flag. Owned by its creator; main thread.
class TExtensionList : public TKorrinObjectList<TSQLiteExtension> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}

    // Takes the extension over and answers its index, or answers -1 and leaves
    // it with the caller when an item with the same file (compared exactly), entry
    // point (ignoring ASCII case) and Auto is listed already.
    int Add(TSQLiteExtension *AExtension);
    int Add(QObject *AItem) override;
    // The first item with that file name (compared exactly, as the file system
    // does) and entry point (ignoring ASCII case), Auto not compared; nil when none.
    TSQLiteExtension *Find(const QString &AFileName, const QString &AEntryPoint) const;
    TSQLiteExtension *FindByEntryPointAddr(const void *AAddress) const;
    // Replaces the items by new extensions with the source's names and flags
    // (duplicates skipped); handles and addresses are not copied.
    void Assign(const TExtensionList &ASource);
};

namespace SQLiteExtensions {

// Registers the extension classes for creation by class name; called at start-up.
void RegisterClasses();

} // namespace SQLiteExtensions
