// SPDX-License-Identifier: GPL-3.0-or-later
// The error of a binding that cannot be made or undone: a missing property,
// event or method, an event held by someone else, a signature that does not
// fit. Raised by the property and action bindings to the code that binds.
#pragma once

#include "system/Korrin.System.Exceptions.h"

class EBindingException : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EBindingException"; }
};
