// The process's current set of platform services.
#include "platform/platform.hpp"

#include <mutex>

namespace qaymora::platform {

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Built from systemServices on first use. Every caller holds registryMutex, so reads and
// replacements never overlap.
Services& registry() {
  static Services services = systemServices();
  return services;
}

}  // namespace

Services current() {
  std::lock_guard lock(registryMutex());
  return registry();
}

void install(Services services) {
  std::lock_guard lock(registryMutex());
  registry() = std::move(services);
}

void installDialogs(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(registryMutex());
  registry().dialogs = std::move(dialogs);
}

// The previous set is captured before installing, so nested scopes restore in reverse order.
// Anything installed by others during the scope is overwritten on destruction.
ScopedServices::ScopedServices(Services services) : previous_(current()) {
  install(std::move(services));
}

ScopedServices::~ScopedServices() {
  install(std::move(previous_));
}

}  // namespace qaymora::platform
