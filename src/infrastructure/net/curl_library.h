#pragma once
// libcurl, loaded when the first request that changes state goes out. Linked at start, it and the
// libraries it pulls in (two TLS stacks, Kerberos, LDAP, SSH, ...) cost every start of the
// program some 24 million instructions (about 8 ms) of loading and linking, for a transport that
// most sessions use a few times at most.

#include <QString>
#include <curl/curl.h>

struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

namespace curl_library {

// The library, loaded and initialised once, from any thread; null when it could not be, with
// the reason in `problem`.
const CurlLibrary* get(QString* problem = nullptr);

}  // namespace curl_library
