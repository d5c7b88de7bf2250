/*
 * Gets at a held exception by rethrowing it and choosing the text by type.
 */
#include "foundation/errors/ErrorText.h"

namespace korvi {

std::string ErrorText(const std::exception_ptr& error) {
  if (!error) return "(none)";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace korvi
