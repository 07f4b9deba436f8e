/*
 * Opens libcurl at run time and resolves its functions into one static table of pointers. The
 * first call of Curl runs Load, and later calls get the stored result, so a failure is kept as
 * well and not tried again. The table is handed out only when all names were bound and the global
 * initialisation succeeded.
 */
#include "CurlLibrary.h"

#include <dlfcn.h>

namespace kestrel {

namespace {

// Function is deduced from the table's field, so the cast takes its type from there; the compiler
// cannot check it against the library, and a wrong pairing of name and field would still bind.
template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const CurlLibrary* Load() {
    // The soname: libcurl's ABI has been version 4 since 2006.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    static CurlLibrary curl;
    const bool bound = Bind(library, "curl_global_init", curl.global_init) &&
                       Bind(library, "curl_easy_init", curl.easy_init) &&
                       Bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                       Bind(library, "curl_easy_setopt", curl.easy_setopt) &&
                       Bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                       Bind(library, "curl_easy_strerror", curl.easy_strerror) &&
                       Bind(library, "curl_multi_init", curl.multi_init) &&
                       Bind(library, "curl_multi_cleanup", curl.multi_cleanup) &&
                       Bind(library, "curl_multi_setopt", curl.multi_setopt) &&
                       Bind(library, "curl_multi_add_handle", curl.multi_add_handle) &&
                       Bind(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
                       Bind(library, "curl_multi_perform", curl.multi_perform) &&
                       Bind(library, "curl_multi_poll", curl.multi_poll) &&
                       Bind(library, "curl_multi_info_read", curl.multi_info_read) &&
                       Bind(library, "curl_slist_append", curl.slist_append) &&
                       Bind(library, "curl_slist_free_all", curl.slist_free_all) &&
                       Bind(library, "curl_getdate", curl.getdate);
    // Kept loaded for the program's life, as a linked library would be.
    if (!bound || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return nullptr;
    return &curl;
}

} // namespace

const CurlLibrary* Curl() {
    // A local static is initialised once while other threads wait, so two first fetches cannot
    // both run Load.
    static const CurlLibrary* const loaded = Load();
    return loaded;
}

} // namespace kestrel
