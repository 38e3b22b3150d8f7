kiv_add_gtest(test_fileio3d_jpeg SOURCES ${CMAKE_CURRENT_LIST_DIR}/JpegPictureTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util kiv_test_jpeg)
