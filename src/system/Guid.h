// SPDX-License-Identifier: GPL-3.0-or-later
// The program's GUID value and its text forms. A GUID is kept as QUuid, whose
// fields match the 16-byte memory layout stored in databases (first three groups
// little-endian); the text form is upper case with braces.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

using TGUID = QUuid;

namespace Guid {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
QString GuidToString(const TGUID &AGuid);
// Parses the braced 38-character form only (either letter case); false otherwise.
bool TryStringToGuid(const QString &AText, TGUID &AGuid);
// The 16 bytes in memory order: Data1, Data2 and Data3 little-endian, then Data4.
QByteArray GuidToBytes(const TGUID &AGuid);
// The GUID of 16 bytes in memory order; any other length gives the all-zero GUID.
TGUID BytesToGuid(const QByteArray &ABytes);

} // namespace Guid
