/*
 * Opens libcurl at run time with dlopen and resolves its easy-interface functions into a
 * CurlLibrary table of function pointers. Loading and curl_global_init run once per process, and
 * every later call gets the same table or the same stored error text.
 */
#include "net/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

#include "common/errors.hpp"

namespace qaymora::net {

namespace {

// The soname of the ABI the headers describe (libcurl 7.x and 8.x share it).
constexpr const char* kSoname = "libcurl.so.4";

// The result of the one load: an empty error means every pointer in api is set.
struct Loaded {
  CurlLibrary api{};
  std::string error;
};

// Writes the missing symbol's name into error. The || chain in load stops at the first missing
// one, so error names only that symbol.
template <typename F>
bool bind(void* handle, const char* name, F& slot, std::string& error) {
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    error = describeErrorChain({std::string(kSoname) + " lacks " + name, "libcurl too old"});
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

Loaded load() {
  Loaded out;
  // Kept open for the life of the process: handles and callbacks may outlive any one user.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = describeErrorChain(
        {"the network library could not be loaded", why ? why : std::string(kSoname)});
    return out;
  }
  CurlLibrary& a = out.api;
  CURLcode (*globalInit)(long) = nullptr;
  std::string& e = out.error;
  if (!bind(handle, "curl_global_init", globalInit, e) ||
      !bind(handle, "curl_easy_init", a.easyInit, e) ||
      !bind(handle, "curl_easy_cleanup", a.easyCleanup, e) ||
      !bind(handle, "curl_easy_setopt", a.easySetopt, e) ||
      !bind(handle, "curl_easy_getinfo", a.easyGetinfo, e) ||
      !bind(handle, "curl_easy_perform", a.easyPerform, e) ||
      !bind(handle, "curl_easy_strerror", a.easyStrerror, e) ||
      !bind(handle, "curl_slist_append", a.slistAppend, e) ||
      !bind(handle, "curl_slist_free_all", a.slistFreeAll, e)) {
    return out;
  }
  // Global init runs once, before any handle exists. If it fails, the table is filled but error is
  // set, so curlLibrary still returns nullptr.
  if (CURLcode rc = globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    out.error = describeErrorChain({"curl_global_init failed", a.easyStrerror(rc)});
  }
  return out;
}

}  // namespace

// The static makes every thread after the first see the same outcome; a failure is never retried.
const CurlLibrary* curlLibrary(std::string* error) {
  static const Loaded loaded = load();  // thread-safe, once
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace qaymora::net
