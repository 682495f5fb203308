// libzip for pkunzip, loaded (dlopen) only when an archive has a member
// the workers' inflate does not take or is a ZIP64 archive: linked in, it
// and the libraries it brings (crypto, bzip2, lzma, zstd) cost every run
// about 2 MB and a millisecond at start. The routines keep libzip's own
// names without the zip_ prefix.
#pragma once

#include <zip.h>

struct LibZip {
    decltype(&::zip_compression_method_supported) compression_method_supported;
    decltype(&::zip_discard) discard;
    decltype(&::zip_error_code_zip) error_code_zip;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_error_init) error_init;
    decltype(&::zip_error_set) error_set;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_to_data) error_to_data;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_file_get_external_attributes) file_get_external_attributes;
    decltype(&::zip_file_strerror) file_strerror;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_get_name) get_name;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_open_from_source) open_from_source;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_source_function_create) source_function_create;
    decltype(&::zip_source_seek_compute_offset) source_seek_compute_offset;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_strerror) strerror;
};

// Loads libzip on the first call. False when it cannot be loaded, with a
// message naming `shown` (the archive) written.
bool LoadLibZip(const char* shown);
// The loaded routines: only after LoadLibZip succeeded.
const LibZip& Zip();
