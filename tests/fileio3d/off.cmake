kiv_add_gtest(test_fileio3d_off SOURCES ${CMAKE_CURRENT_LIST_DIR}/OffFormatTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)
