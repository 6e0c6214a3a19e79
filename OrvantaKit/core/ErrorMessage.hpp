#pragma once

#include <exception>
#include <string>

namespace orvanta {

// The user-facing message for any failure:
// an OrvantaError gives its own text; another exception its what() trimmed of
// white space and line breaks; when that is empty, its type's name.
std::string userFacingMessage(std::exception_ptr error);
std::string userFacingMessage(const std::exception& error);

} // namespace orvanta
