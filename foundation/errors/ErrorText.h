// A failure held as an exception_ptr, as one line for a log: the exception's
// own text, "(none)" for no failure, "unknown failure" for a non-standard throw.
#pragma once

#include <exception>
#include <string>

namespace korvi {

std::string ErrorText(const std::exception_ptr& error);

}  // namespace korvi
