# Compile zbcheck for WebAssembly (WASI preview 1) with Debian's clang and
# its wasm32 libraries, one pinned set: clang-14, lld-14, wasi-libc and
# libc++-14-dev-wasm32 (the numbered libc++ sets exclude each other).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ZEMBRA_WASI TRUE)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# A sysroot of its own: given /usr, clang would search the host's
# /usr/include as well. It holds wasi-libc's headers and libraries, and
# libc++ of the pinned set.
set(zembra_wasi_sysroot ${CMAKE_BINARY_DIR}/wasi-sysroot)
if(NOT EXISTS ${zembra_wasi_sysroot}/include/wasm32-wasi/c++/v1)
  file(MAKE_DIRECTORY ${zembra_wasi_sysroot}/include/wasm32-wasi/c++ ${zembra_wasi_sysroot}/lib/wasm32-wasi)
  file(GLOB headers RELATIVE /usr/include/wasm32-wasi /usr/include/wasm32-wasi/*)
  list(REMOVE_ITEM headers c++)
  foreach(h IN LISTS headers)
    file(CREATE_LINK /usr/include/wasm32-wasi/${h} ${zembra_wasi_sysroot}/include/wasm32-wasi/${h} SYMBOLIC)
  endforeach()
  file(CREATE_LINK /usr/lib/llvm-14/include/wasm32-wasi/c++/v1
       ${zembra_wasi_sysroot}/include/wasm32-wasi/c++/v1 SYMBOLIC)
  file(GLOB libraries RELATIVE /usr/lib/wasm32-wasi /usr/lib/wasm32-wasi/*)
  list(REMOVE_ITEM libraries libc++.a libc++abi.a)
  foreach(l IN LISTS libraries)
    file(CREATE_LINK /usr/lib/wasm32-wasi/${l} ${zembra_wasi_sysroot}/lib/wasm32-wasi/${l} SYMBOLIC)
  endforeach()
  foreach(l libc++.a libc++abi.a)
    file(CREATE_LINK /usr/lib/llvm-14/lib/wasm32-wasi/${l} ${zembra_wasi_sysroot}/lib/wasm32-wasi/${l} SYMBOLIC)
  endforeach()
endif()
set(CMAKE_SYSROOT ${zembra_wasi_sysroot})

set(CMAKE_FIND_ROOT_PATH ${zembra_wasi_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR node)
