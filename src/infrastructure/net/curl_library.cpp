/*
 * Opens libcurl at run time, fills a table of function pointers from it and hands that one table
 * to callers. The first call to get() opens the library, looks up the symbols and runs curl's
 * global initialisation, in that order. Later calls reuse the stored outcome, so a failed load is
 * not tried again in the same process.
 */
#include "infrastructure/net/curl_library.h"

#include <dlfcn.h>
#include <mutex>

namespace curl_library {

namespace {

struct Loaded {
  CurlLibrary functions;
  bool ok = false;
  QString problem;
};

// F is deduced from the table member passed in, so the cast takes its signature from curl's own
// header; the name must belong to that member.
template <typename F>
bool find(void* library, const char* name, F& function, QString& problem) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  if (!function) problem = QStringLiteral("the HTTP library libcurl lacks %1").arg(QString::fromLatin1(name));
  return function != nullptr;
}

Loaded load() {
  Loaded out;
  // The name of the library's ABI, the one the package depends on; never unloaded.
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror() clears its message when read, so it is called once and the result kept; it may
    // also be null.
    const char* why = ::dlerror();
    out.problem = QStringLiteral("the HTTP library libcurl could not be loaded (%1)").arg(QString::fromLocal8Bit(why ? why : "not found"));
    return out;
  }
  CurlLibrary& f = out.functions;
  // The chain stops at the first missing symbol, so the problem names that one and the pointers
  // after it stay null. That is why get() hands out the table only when ok is set.
  out.ok = find(library, "curl_global_init", f.global_init, out.problem) && find(library, "curl_easy_init", f.easy_init, out.problem) &&
           find(library, "curl_easy_cleanup", f.easy_cleanup, out.problem) &&
           find(library, "curl_easy_setopt", f.easy_setopt, out.problem) &&
           find(library, "curl_easy_getinfo", f.easy_getinfo, out.problem) &&
           find(library, "curl_easy_strerror", f.easy_strerror, out.problem) &&
           find(library, "curl_multi_init", f.multi_init, out.problem) &&
           find(library, "curl_multi_cleanup", f.multi_cleanup, out.problem) &&
           find(library, "curl_multi_add_handle", f.multi_add_handle, out.problem) &&
           find(library, "curl_multi_remove_handle", f.multi_remove_handle, out.problem) &&
           find(library, "curl_multi_perform", f.multi_perform, out.problem) &&
           find(library, "curl_multi_poll", f.multi_poll, out.problem) &&
           find(library, "curl_multi_info_read", f.multi_info_read, out.problem) &&
           find(library, "curl_slist_append", f.slist_append, out.problem) &&
           find(library, "curl_slist_free_all", f.slist_free_all, out.problem);
  if (out.ok && f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    out.ok = false;
    out.problem = QStringLiteral("the HTTP library libcurl could not be initialised");
  }
  return out;
}

}  // namespace

const CurlLibrary* get(QString* problem) {
  static std::once_flag once;
  static Loaded loaded;
  // Threads that arrive during the first load wait here until it has finished; afterwards the
  // result is only read.
  std::call_once(once, [] { loaded = load(); });
  if (!loaded.ok && problem) *problem = loaded.problem;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace curl_library
