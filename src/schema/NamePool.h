// SPDX-License-Identifier: GPL-3.0-or-later
// One shared copy of each short text that a schema repeats across its tables
// (column names, declared types, collations, sort orders, key columns): the
// schema model stores what Intern answers, so a large schema holds each such
// name once. Texts are immutable values; changing one object's name never
// reaches another object that shares the old one.
#pragma once

#include <QString>
#include <QStringList>

namespace NamePool {

// Texts longer than this are rarely repeated and are kept as given.
constexpr qsizetype MaxInternedLength = 64;

// The pool's copy of AText (equal to it); AText itself when empty or long.
// Any thread.
QString Intern(const QString &AText);
QStringList Intern(const QStringList &ATexts);
// Drops the pool's copies that nothing else holds any more. The pool also does
// it by itself each time it has doubled, so names of models long freed do not
// pile up.
void Prune();
// How many texts the pool holds.
qsizetype Size();

} // namespace NamePool
