# The pure part shared by the setup and removal programs, a library of its
# own so that the unit tests link it without any Win32 code.
if(NOT TARGET zembra_layout)
  add_library(zembra_layout STATIC ${CMAKE_CURRENT_LIST_DIR}/layout.cpp)
  target_include_directories(zembra_layout PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_options(zembra_layout PRIVATE ${ZEMBRA_PROGRAM_COMPILE_OPTIONS})
endif()
