// SPDX-License-Identifier: GPL-3.0-or-later
// What a loaded SQLite library can list about itself, and the routines it lists.
// A connection probes the capabilities once per loaded library and fills routine
// lists from the listing pragmas; SQL completion, the designers' pick lists, the
// database properties and the extension views read them.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Library capabilities, in probing order. A set holds one bit per capability.
enum class TSQLiteLibraryCapability {
    lcFunctionList,
    lcFunctionListBuiltin,
    lcFunctionListKind,
    lcFunctionListEncoding,
    lcFunctionListArgCount,
    lcFunctionListFlags,
    lcCollationList,
    lcModuleList,
    lcPragmaList,
    lcTableList,
    lcAuthorizer
};

class TSQLiteLibraryCapabilities {
public:
    bool Contains(TSQLiteLibraryCapability ACapability) const { return (FBits & Bit(ACapability)) != 0; }
    void Include(TSQLiteLibraryCapability ACapability) { FBits |= Bit(ACapability); }
    bool IsEmpty() const { return FBits == 0; }
    bool operator==(const TSQLiteLibraryCapabilities &AOther) const = default;

private:
    static unsigned Bit(TSQLiteLibraryCapability ACapability) { return 1u << unsigned(ACapability); }

    unsigned FBits = 0;
};

enum class TSQLiteRoutineKind { rkScalar, rkAggregate, rkWindow, rkCollation, rkModule, rkUnknown };

// One function, collation or module as the library lists it; the rows of one
// name and kind (one per argument count or encoding) merge into one routine.
// Argument counts: n >= 0 exactly n, -1 any number, -(n + 2) at least n (n >= 1).
class TSQLiteRoutine {
public:
    static constexpr int DeterministicFlag = 0x800;
    static constexpr int DirectOnlyFlag = 0x80000;

    // Appends AValue unless it is among the counts already.
    void AddArgCount(int AValue);
    const QList<int> &ArgCounts() const { return FArgCounts; }
    // The counts ascending: "2", "any", "1+"; -2 writes nothing; joined with ", ".
    QString ArgCountText() const;
    bool Deterministic() const { return FlagsKnown && (Flags & DeterministicFlag) != 0; }
    bool DirectOnly() const { return FlagsKnown && (Flags & DirectOnlyFlag) != 0; }

    QString Name;
    TSQLiteRoutineKind Kind = TSQLiteRoutineKind::rkUnknown;
    bool BuiltIn = false;
    QString Encoding;
    int Flags = 0;
    bool FlagsKnown = false;

private:
    QList<int> FArgCounts;
};

// Owns its routines, in the order they were found.
class TSQLiteRoutineList {
public:
    int Count() const { return int(FItems.size()); }
    TSQLiteRoutine *Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    TSQLiteRoutine *Add();
    void Clear() { FItems.clear(); }
    // The first routine of that name (ignoring case) and kind; nullptr when none.
    TSQLiteRoutine *Find(const QString &AName, TSQLiteRoutineKind AKind) const;

private:
    std::vector<std::unique_ptr<TSQLiteRoutine>> FItems;
};
