kiv_add_gtest(test_fileio3d_obj SOURCES ${CMAKE_CURRENT_LIST_DIR}/ObjFormatTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util kiv_tinyobj)
