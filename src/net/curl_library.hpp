#pragma once
// libcurl, opened on first use: the commands that never touch the network (history, show,
// compare, --version…) then start without its long tree of libraries (TLS, LDAP, SSH, Kerberos…).
// Only the types and constants of <curl/curl.h> are used at compile time.
#include <curl/curl.h>

#include <string>

namespace qaymora::net {

struct CurlLibrary {
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easyPerform)(CURL*);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
};

// The library, opened and initialised once for the process; nullptr when it cannot be, with the
// reason (an error chain text) in `error`.
const CurlLibrary* curlLibrary(std::string* error = nullptr);

}  // namespace qaymora::net
