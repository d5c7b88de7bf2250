// Keyboard layouts: any bytes in a layout file give a keyboard (possibly with
// no keys) or a FormatError, and every key it built can be tapped.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>

#include "app/frontend/keyboard/DataDrivenKeyboardView.h"
#include "app/frontend/keys/KeyStrokeSender.h"
#include "foundation/core/KorviError.h"
#include "platform/ui/MainLoop.h"
#include "platform/ui/Window.h"
#include "remotecontrol/input/InputController.h"
#include "testsupport/TempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static korvi::ui::MainLoop loop;
  static korvi::testing::TempFolder folder;
  static korvi::InputController controller;  // no stream: strokes go nowhere
  static korvi::KeyStrokeSender sender(controller);
  {
    std::ofstream out(folder.Path() / "Layout.plist", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    auto keyboard =
        korvi::DataDrivenKeyboardView::Create("Layout", &sender, size % 2 == 0, korvi::ui::Bundle(folder.Path()));
    auto window = std::make_shared<korvi::ui::Window>(korvi::ui::Rect(0, 0, 375, 667));
    window->AddSubview(keyboard);
    window->LayoutIfNeeded();
    for (const auto& key : keyboard->KeyButtons()) key->Tap();
    (void)keyboard->GetKeys();
  } catch (const korvi::FormatError&) {
  }
  return 0;
}
