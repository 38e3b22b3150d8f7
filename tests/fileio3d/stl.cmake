kiv_add_gtest(test_fileio3d_stl SOURCES ${CMAKE_CURRENT_LIST_DIR}/StlFormatTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)
