#pragma once

#include "templates/ValidationError.h"

#include <vector>

namespace ostrel::templatev
{

/** Every problem found in a template document, in the order found. */
struct ValidationResult
{
    bool ok = true;
    std::vector<ValidationError> errors;
};

} // namespace ostrel::templatev
