/*
 * Serves the update check and install commands, which are linked by an in-memory register of
 * offers. A check that finds an offer stores it under a fresh random handle and returns only
 * display fields and that handle. An install looks the offer up by that handle, so it must follow
 * a check in the same run, and it relays download progress to the screens as events.
 */
#include "update/update_commands.hpp"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/maker_endpoints.hpp"
#include "common/uuid.hpp"
#include "storage/data_location.hpp"
#include "storage/storage_error.hpp"
#include "update/updater.hpp"

namespace qaymora::update {

namespace {

// Offers made in this run, by handle: the screens hold only the handle, so the package and
// signature addresses never come back from outside.
struct OfferRegister {
  std::mutex mutex;
  std::map<std::string, Offer> offers;
};

// A function-local static created on first use; every access to its map is made under its mutex.
OfferRegister& offers() {
  static OfferRegister r;
  return r;
}

}  // namespace

Json checkUpdateCommand(const bridge::Args&, bridge::CallContext&) {
  CheckOutcome outcome = check(defaultConfig());
  if (outcome.failure) throw bridge::CommandFailure(*outcome.failure, outcome.error);
  if (!outcome.offer) return nullptr;
  // The JSON is built before the lock is taken, and the offer is moved into the register only
  // after its fields have been copied out.
  const std::string handle = randomUuidV4();
  Json out = Json::object();
  out["version"] = outcome.offer->version;
  out["currentVersion"] = outcome.offer->currentVersion;
  out["notes"] = outcome.offer->notes;
  out["date"] = outcome.offer->date ? Json(*outcome.offer->date) : Json(nullptr);
  out["handle"] = handle;
  out["downloadPage"] = endpoints::current().downloadPage;
  std::lock_guard lock(offers().mutex);
  offers().offers[handle] = std::move(*outcome.offer);
  return out;
}

Json installUpdateCommand(const bridge::Args& args, bridge::CallContext& context) {
  const std::string& handle = args.string("handle");
  try {
    // Only an installed copy may update itself. A StorageError raised while resolving the data
    // location is rethrown as a command failure that carries its code.
    auto location = storage::resolveDataLocation(*platform::current().paths);
    if (location.mode != storage::RunMode::Installed) {
      throw bridge::CommandFailure(
          "نسخةٌ محمولة لا تُحدَّث من داخل التطبيق — نزّل الملف من موقع الشركة");
    }
  } catch (const storage::StorageError& e) {
    throw bridge::CommandFailure(e.what(), e.error);
  }
  Offer offer;
  {
    std::lock_guard lock(offers().mutex);
    auto it = offers().offers.find(handle);
    if (it == offers().offers.end()) {
      throw bridge::CommandFailure("عرض التحديث «" + handle + "» غير معروف — أعد فحص التحديثات");
    }
    // The offer is copied and the lock is released before downloading, so other commands are not
    // blocked while the download runs. The entry stays registered after use.
    offer = it->second;
  }
  // Turns each progress event into an "update-progress" event; an unknown content length is sent
  // as null.
  auto emit = [&context](const ProgressEvent& e) {
    Json data = Json::object();
    switch (e.kind) {
      case ProgressEvent::Kind::Started:
        data["event"] = "Started";
        data["contentLength"] = e.contentLength ? Json(*e.contentLength) : Json(nullptr);
        break;
      case ProgressEvent::Kind::Progress:
        data["event"] = "Progress";
        data["chunkLength"] = e.chunkLength;
        break;
      case ProgressEvent::Kind::Finished:
        data["event"] = "Finished";
        break;
    }
    context.emit("update-progress", data);
  };
  if (auto failure = downloadAndInstall(offer, defaultConfig(), emit)) {
    throw bridge::CommandFailure(*failure);
  }
  return nullptr;
}

}  // namespace qaymora::update
