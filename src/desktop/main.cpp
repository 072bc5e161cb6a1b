// qaymora-desktop: the application in its own window. The context is built on a thread with an
// 8 MiB stack first; then GTK takes the main thread.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "app/desktop_shell.hpp"
#include "app/ui_assets.hpp"
#include "common/product.hpp"
#include "desktop/window.hpp"
#include "engine/standards.hpp"
#include "platform/platform.hpp"

namespace {

void printHelp(std::ostream& out) {
  out << qaymora::kProductNameEn << " " << qaymora::kAppVersion << " — " << qaymora::kMakerEn
      << "\n\nUsage:\n"
         "  qaymora-desktop              open the application's window (needs a display)\n"
         "  qaymora-desktop --version    print the version\n"
         "  qaymora-desktop --help       print this text\n";
}

// The standards data and the screens are part of the program: a defect in either is fatal.
void buildContext() {
  qaymora::engine::loadStandards();
  if (!qaymora::ui_assets::find("index.html")) {
    throw std::runtime_error("the embedded screens have no index.html");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      std::cout << qaymora::kAppVersion << "\n";
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      printHelp(std::cout);
      return 0;
    }
  }
  try {
    if (auto error = qaymora::platform::runOnThreadWithStack(
            qaymora::app::desktop::kContextStackBytes, buildContext)) {
      std::cerr << "qaymora-desktop: fatal: could not start the context thread: " << *error << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "qaymora-desktop: fatal: " << e.what() << "\n";
    return 1;
  }
  return qaymora::desktop::runWindow(argc, argv);
}
