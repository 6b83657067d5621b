// SPDX-License-Identifier: GPL-3.0-or-later
// An edited object that knows its default values (the settings): the Reset
// button of a property sheet puts them back into the working copy.
#pragma once

class IResetable {
public:
    virtual ~IResetable() = default;
    virtual void Reset() = 0;
};
