kiv_add_gtest(test_fileio3d_mtl SOURCES ${CMAKE_CURRENT_LIST_DIR}/MaterialLibraryTest.cpp
  LIBS Kiv3DFormats kiv_tinyobj)
