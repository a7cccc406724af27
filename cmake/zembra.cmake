# Flags shared by the three shipped programs: small, static (system DLLs
# only), no exceptions, and byte-identical from one build to the next.
set(ZEMBRA_PROGRAM_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -ffunction-sections -fdata-sections
  -Wall -Wextra -Wformat=2 -Wshadow
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
set(ZEMBRA_PROGRAM_LINK_OPTIONS
  -mwindows -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp)

# zembra_program(<target>): applies the shipped-program flags and the shared
# manifest to a Windows GUI executable.
function(zembra_program target)
  target_compile_options(${target} PRIVATE ${ZEMBRA_PROGRAM_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${ZEMBRA_PROGRAM_LINK_OPTIONS})
  target_sources(${target} PRIVATE ${ZEMBRA_MANIFEST_RC})
endfunction()
