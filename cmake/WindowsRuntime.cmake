# The Windows module: QLSignCsp.dll with a fixed export table and the module entry point.

# qlsign_windows_dll(target def_file entry_source)
# Adds the module entry point and the export table (names and ordinals) to a shared library
# target and names the file as Windows callers load it: <target>.dll, without a "lib" prefix, in
# the runtime output folder, beside the test programs, so that the loader finds it there.
# The module gets no TLS directory, so that the loader honours DisableThreadLibraryCalls: the
# entry source keeps mingw-w64's TLS support object out of the link (see module_entry.cpp); the
# frame tests check the built modules.
function(qlsign_windows_dll target def_file entry_source)
  target_sources(${target} PRIVATE ${entry_source} ${def_file})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    IMPORT_PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  # Only the table's names are exported; a symbol that would need auto-import is a link error
  # rather than a runtime pseudo-relocation.
  target_link_options(${target} PRIVATE -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc)
endfunction()
