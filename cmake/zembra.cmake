# Flags shared by the shipped programs: small, static (system DLLs only), no
# exceptions, and byte-identical from one build to the next.
#
# Hardened as binary scanners expect: a stack cookie in every function with
# an array or an address-taken local, and bounds-checked string and format
# calls where the compiler knows the buffer size (needs the -Os). The link
# step must see -fstack-protector-strong too: it pulls the check routines
# from the toolchain's static libssp. The link map (<program>.map beside the
# program, never shipped) is where the build test sees that the stripped
# program calls them.
set(ZEMBRA_PROGRAM_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -ffunction-sections -fdata-sections
  -fstack-protector-strong -D_FORTIFY_SOURCE=2
  -Wall -Wextra -Wformat=2 -Wshadow
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
set(ZEMBRA_PROGRAM_LINK_OPTIONS
  -mwindows -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
  -fstack-protector-strong "-Wl,-Map=%.map")

# The cookie's seeding, which every program with the flags above needs.
set(ZEMBRA_STACK_GUARD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/stack_guard.cpp)

# zembra_program(<target> [CONSOLE]): applies the shipped-program flags, the
# cookie's seeding and the shared manifest to a Windows executable, a GUI
# program unless CONSOLE is given.
function(zembra_program target)
  set(link_options ${ZEMBRA_PROGRAM_LINK_OPTIONS})
  if(ARGV1 STREQUAL "CONSOLE")
    list(REMOVE_ITEM link_options -mwindows)
    list(APPEND link_options -mconsole)
  endif()
  target_compile_options(${target} PRIVATE ${ZEMBRA_PROGRAM_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${link_options})
  target_sources(${target} PRIVATE ${ZEMBRA_STACK_GUARD_SOURCE} ${ZEMBRA_MANIFEST_RC})
  target_link_libraries(${target} PRIVATE advapi32)
endfunction()
