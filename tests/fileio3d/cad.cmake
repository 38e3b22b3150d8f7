kiv_add_gtest(test_fileio3d_iges SOURCES ${CMAKE_CURRENT_LIST_DIR}/IgesFormatTest.cpp
  LIBS Kiv3DFileOperation Kiv3DFormats Kiv3DAxisTransform kiv_fileio_test_util)
