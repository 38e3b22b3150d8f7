# The codec drivers are called directly as well as through the front.
kiv_add_gtest(test_fileio3d_jxr SOURCES ${CMAKE_CURRENT_LIST_DIR}/JxrRangeTest.cpp
  LIBS Kiv3DFileOperation Kiv3DFormats KivFastLoggerPrivate kiv_fileio_test_util TIFF::TIFF)
add_executable(jxr_decode_stand_in ${CMAKE_CURRENT_LIST_DIR}/JxrDecodeStandIn.cpp)
add_dependencies(test_fileio3d_jxr jxr_decode_stand_in)
