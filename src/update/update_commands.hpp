#pragma once
// Bridge commands of the updater.
#include "bridge/dispatcher.hpp"

namespace qaymora::update {

// check_update → null when this release is current, else {version, currentVersion, notes,
// date, handle, downloadPage}; a failure is the command's failure.
Json checkUpdateCommand(const bridge::Args& args, bridge::CallContext& context);
// install_update {handle} → null once the verified package was handed to the installer and it
// succeeded; emits update-progress events {event: Started|Progress|Finished, contentLength,
// chunkLength}. Refused in the portable run mode.
Json installUpdateCommand(const bridge::Args& args, bridge::CallContext& context);

}  // namespace qaymora::update
