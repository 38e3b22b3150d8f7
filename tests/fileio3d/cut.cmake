# Files cut short by another program while they are read: a reader that
# hung or died on one fails here.
kiv_add_gtest(test_fileio3d_cut_while_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileCutWhileReadTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util TIMEOUT 300)

kiv_add_gtest(test_fileio3d_mapped_file_cut SOURCES ${CMAKE_CURRENT_LIST_DIR}/MappedFileCutTest.cpp
  LIBS Kiv3DFormats KivOs kiv_test_support)

# A program's own bus-error handler, set before the library's, after a load.
kiv_add_gtest(test_fileio3d_host_bus_errors SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostBusErrorTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)

# Files rewritten in place by another program while they are read.
kiv_add_gtest(test_fileio3d_rewrite_while_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileRewriteWhileReadTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)

kiv_add_gtest(test_fileio3d_band_recount SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextBandRecountTest.cpp
  LIBS Kiv3DFormats)

# Paths made to name another file while a load runs.
kiv_add_gtest(test_fileio3d_switch_while_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileSwitchWhileReadTest.cpp
  LIBS Kiv3DFileOperation KivOs kiv_fileio_test_util TIFF::TIFF)
add_dependencies(test_fileio3d_switch_while_read kiv-jxr-decode)

# Text files cut short before a load: refused where the cut shows.
kiv_add_gtest(test_fileio3d_text_cuts SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextCutTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)
