// SPDX-License-Identifier: GPL-3.0-or-later
// The interfaces through which a class takes over its own JSON form, and the
// JSON value type the serializer builds (key order kept as written). The
// editors' highlighter list writes its own content this way.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

using TJSONObject = nlohmann::ordered_json;

// Writes and reads the "Value" of the object's envelope itself.
class IJSONObjectSerializer {
public:
    virtual ~IJSONObjectSerializer() = default;
    virtual TJSONObject ToJSON() const = 0;
    virtual void FromJSON(const TJSONObject &AValue) = 0;
};

// Supplies the "Value" of the object's envelope as JSON text; used when
// writing only.
class IJSONTextSource {
public:
    virtual ~IJSONTextSource() = default;
    virtual QString ToJSONText() const = 0;
};
