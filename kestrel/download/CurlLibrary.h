#pragma once

#include <curl/curl.h>

namespace kestrel {

// libcurl, loaded when the first fetch is made rather than with the program: it brings some
// thirty shared libraries whose loading would cost the start-up a fifth of its time, and most
// starts fetch nothing before the window is shown. The functions keep libcurl's names without
// the "curl_" prefix.
struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* easy);
    CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
    CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM* multi);
    CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
    CURLMcode (*multi_perform)(CURLM* multi, int* running);
    CURLMcode (*multi_poll)(CURLM* multi, struct curl_waitfd extra[], unsigned int count,
                            int timeoutMs, int* ready);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
    time_t (*getdate)(const char* text, const time_t* unused);
};

// The loaded library with curl_global_init done, or nullptr when libcurl (libcurl.so.4) is not
// installed or lacks a function. Loaded once; thread-safe.
const CurlLibrary* Curl();

} // namespace kestrel
