#pragma once
// The platform's file dialogs for the desktop window: GTK file choosers, always opened on the
// GTK main thread whichever thread asks (commands run them from workers and wait).
#include <memory>

#include "platform/platform.hpp"

namespace qaymora::desktop {

class GtkDialogs;

// `parent` is the GtkWindow* the dialogs are modal for (void* keeps GTK out of this header).
std::shared_ptr<platform::FileDialogs> makeGtkDialogs(void* parent);

// After the main loop has ended: every dialog still waited for, and every later one, answers
// cancelled instead of waiting for a loop that will not run again.
void shutDownGtkDialogs();

// Test builds: called on the main thread with each dialog as it is shown (its GtkWidget*).
using DialogShownHook = void (*)(void* dialog);
void setDialogShownHook(DialogShownHook hook);

}  // namespace qaymora::desktop
