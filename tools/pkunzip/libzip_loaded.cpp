// libzip loaded on first need.
#include "tools/pkunzip/libzip_loaded.h"

#include <dlfcn.h>

#include "tools/shared/tool_common.h"

#ifndef TULVEX_LIBZIP_SONAME
// The build may define another name. The number in it stands for a binary interface, which has to
// match the zip.h that the pointer types come from.
#define TULVEX_LIBZIP_SONAME "libzip.so.4"
#endif

namespace {

// The pointers are null until LoadLibZip fills them, and a failed load can leave some of them set.
LibZip routines;
bool loaded = false;

// The pointer type is taken from the field, and the cast accepts any symbol, so each name must be
// paired with its own field.
template <typename Routine>
bool Take(void* library, const char* name, Routine& routine) {
    routine = reinterpret_cast<Routine>(dlsym(library, name));
    return routine != nullptr;
}

}  // namespace

bool LoadLibZip(const char* shown) {
    if (loaded) return true;
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at some
    // later call. RTLD_LOCAL keeps libzip's symbols from serving libraries loaded afterwards.
    void* library = dlopen(TULVEX_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    LibZip& z = routines;
    // The chain stops at the first failure, so dlerror below speaks of that one.
    bool all = library && Take(library, "zip_compression_method_supported", z.compression_method_supported) &&
               Take(library, "zip_discard", z.discard) && Take(library, "zip_error_code_zip", z.error_code_zip) &&
               Take(library, "zip_error_fini", z.error_fini) && Take(library, "zip_error_init", z.error_init) &&
               Take(library, "zip_error_set", z.error_set) && Take(library, "zip_error_strerror", z.error_strerror) &&
               Take(library, "zip_error_to_data", z.error_to_data) && Take(library, "zip_fclose", z.fclose) &&
               Take(library, "zip_file_get_external_attributes", z.file_get_external_attributes) &&
               Take(library, "zip_file_strerror", z.file_strerror) && Take(library, "zip_fopen_index", z.fopen_index) &&
               Take(library, "zip_fread", z.fread) && Take(library, "zip_get_name", z.get_name) &&
               Take(library, "zip_get_num_entries", z.get_num_entries) &&
               Take(library, "zip_open_from_source", z.open_from_source) &&
               Take(library, "zip_source_free", z.source_free) &&
               Take(library, "zip_source_function_create", z.source_function_create) &&
               Take(library, "zip_source_seek_compute_offset", z.source_seek_compute_offset) &&
               Take(library, "zip_stat_index", z.stat_index) && Take(library, "zip_stat_init", z.stat_init) &&
               Take(library, "zip_strerror", z.strerror);
    if (!all) {
        const char* why = dlerror();
        Say("%s: libzip, which reads its other methods, cannot be loaded (%s)", shown, why ? why : "incomplete");
        return false;
    }
    // Set only with every routine found. A failure is not remembered, so the next call tries
    // again.
    loaded = true;
    return true;
}

const LibZip& Zip() { return routines; }
