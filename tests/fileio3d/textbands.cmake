kiv_add_gtest(test_fileio3d_text_bands SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextBandReadTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)
