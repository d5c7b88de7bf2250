/*
 * Builds the logger under kLoggerName once, on the first call.
 */
#include "WebViewControl/WebViewModuleLog.h"

#include "WebViewControl/helpers/WebViewTexts.h"

namespace korvi {

const Logger& WebViewModuleLog() {
  static const Logger log(webview_text::kLoggerName);
  return log;
}

}  // namespace korvi
