// SPDX-License-Identifier: GPL-3.0-or-later
// Lets an object finish a property-by-property copy with what published
// properties cannot carry (object lists copy their items this way).
#pragma once

class QObject;

class ICopyProperties {
public:
    virtual ~ICopyProperties() = default;
    virtual void CopyProperties(const QObject *ASource) = 0;
};
