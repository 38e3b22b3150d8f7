kiv_add_gtest(test_fileio3d_ply_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlyLibraryTest.cpp LIBS KivPly)

kiv_add_gtest(test_fileio3d_ply SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlyFormatTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util KivPly)
