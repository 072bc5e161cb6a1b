#pragma once
// The desktop window: GTK 3 and WebKitGTK stay inside window.cpp and gtk_dialogs.cpp.
namespace qaymora::desktop {

// Opens the window "main" and runs until it is destroyed; the process's exit status.
// The context (standards data, screens) is already built.
int runWindow(int argc, char** argv);

}  // namespace qaymora::desktop
