# The codec drivers are called directly as well as through the front.
kiv_add_gtest(test_fileio3d_jxr SOURCES ${CMAKE_CURRENT_LIST_DIR}/JxrRangeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/JxrInteropTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KernelFilter.cpp
  LIBS Kiv3DFileOperation Kiv3DFormats KivFastLoggerPrivate kiv_fileio_test_util TIFF::TIFF)
add_executable(jxr_decode_stand_in ${CMAKE_CURRENT_LIST_DIR}/JxrDecodeStandIn.cpp)
add_dependencies(test_fileio3d_jxr jxr_decode_stand_in)

# Host programs of the library as developers build their own, without an
# rpath: one linked to it, found through LD_LIBRARY_PATH, and one that
# dlopens it by a relative path and then the checks, a library of their own.
add_library(jxr_host_checks SHARED ${CMAKE_CURRENT_LIST_DIR}/JxrHostChecks.cpp)
target_link_libraries(jxr_host_checks PUBLIC Kiv3DFileOperation KivFastLoggerPrivate)
add_executable(jxr_host_linked ${CMAKE_CURRENT_LIST_DIR}/JxrHostProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/KernelFilter.cpp)
target_link_libraries(jxr_host_linked PRIVATE jxr_host_checks)
add_executable(jxr_host_dlopen ${CMAKE_CURRENT_LIST_DIR}/JxrHostProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/KernelFilter.cpp)
target_compile_definitions(jxr_host_dlopen PRIVATE KIV_HOST_DLOPEN)
target_link_libraries(jxr_host_dlopen PRIVATE ${CMAKE_DL_LIBS})
# Apart from bin/, where the decoder lies, so that only the library's own
# file leads to it.
set_target_properties(jxr_host_linked jxr_host_dlopen PROPERTIES SKIP_BUILD_RPATH ON
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/hosts)
# Each set-up starts the decoder over two hundred times; a sanitised
# program takes a few tenths of a second to start on a busy machine.
kiv_add_gtest(test_fileio3d_jxr_hosts SOURCES ${CMAKE_CURRENT_LIST_DIR}/JxrHostTest.cpp LIBS kiv_fileio_test_util TIMEOUT 900)
add_dependencies(test_fileio3d_jxr_hosts jxr_host_linked jxr_host_dlopen jxr_host_checks kiv-jxr-decode)
