/*
 * Supplies the refusing default of both notification calls, so a sink class need only implement
 * the five logging methods.
 */
#include "foundation/logging/LogSink.h"

#include "foundation/core/KorviError.h"

namespace korvi {

namespace {
constexpr const char* kNoNotification = "this log sink takes no notification";
}  // namespace

void ILogSink::Notify() { throw NotImplementedError(kNoNotification); }

void ILogSink::Notify(const std::any&) { throw NotImplementedError(kNoNotification); }

}  // namespace korvi
