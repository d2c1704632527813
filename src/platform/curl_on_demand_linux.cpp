// The libcurl entry points the shell calls, forwarding to libcurl.so.4 opened on the first
// call. Linking libcurl directly maps it and the dozen libraries it pulls in before main,
// on every start, although only a request to the update server ever uses it.
//
// The definitions are not exported (the executable exports nothing libcurl asks for), so
// libcurl's own calls never come back here.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>

#include "platform/on_demand_library.hpp"

namespace {

corvane::OnDemandLibrary libcurl("libcurl.so.4");

}  // namespace

#define CORVANE_CURL_ENTRY(name) CORVANE_ON_DEMAND_ENTRY(libcurl, name)

extern "C" {

CURLcode curl_global_init(long flags) {
  CORVANE_CURL_ENTRY(curl_global_init);
  return real(flags);
}

CURL* curl_easy_init(void) {
  CORVANE_CURL_ENTRY(curl_easy_init);
  return real();
}

// Every option takes one argument whose type the option's number range gives (curl.h's
// CURLOPTTYPE_* bases), so it can be read from the list and passed on as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  CORVANE_CURL_ENTRY(curl_easy_setopt);
  va_list arguments;
  va_start(arguments, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(handle, option, va_arg(arguments, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(handle, option, va_arg(arguments, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    result = real(handle, option, va_arg(arguments, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(handle, option, va_arg(arguments, curl_off_t));
  } else {
    result = real(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) {
  CORVANE_CURL_ENTRY(curl_easy_perform);
  return real(handle);
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  CORVANE_CURL_ENTRY(curl_easy_getinfo);
  va_list arguments;
  va_start(arguments, info);
  void* destination = va_arg(arguments, void*);
  va_end(arguments);
  return real(handle, info, destination);
}

void curl_easy_cleanup(CURL* handle) {
  CORVANE_CURL_ENTRY(curl_easy_cleanup);
  real(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  CORVANE_CURL_ENTRY(curl_easy_strerror);
  return real(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  CORVANE_CURL_ENTRY(curl_slist_append);
  return real(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  CORVANE_CURL_ENTRY(curl_slist_free_all);
  real(list);
}

}  // extern "C"
