kiv_add_gtest(test_fileio3d_range SOURCES ${CMAKE_CURRENT_LIST_DIR}/RangeImageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RangeTiffTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RangeMriEcdSrtTest.cpp
  LIBS Kiv3DFileOperation KivFastLoggerPrivate KivDataCompression kiv_fileio_test_util TIFF::TIFF)

kiv_add_gtest(test_fileio3d_tiff SOURCES ${CMAKE_CURRENT_LIST_DIR}/TiffStripsTest.cpp
  LIBS Kiv3DFormats KivFastLoggerPrivate kiv_test_support TIFF::TIFF)

kiv_add_gtest(test_fileio3d_range_kernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/RangeKernelTest.cpp LIBS Kiv3DFormats)
kiv_add_gtest(test_fileio3d_point_grid_kernels SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointGridKernelTest.cpp LIBS Kiv3DFormats)
kiv_add_gtest(test_fileio3d_range_calibration SOURCES ${CMAKE_CURRENT_LIST_DIR}/RangeCalibrationSaveTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util)

# A writer's case saves and loads a table of images: each JPEG XR load
# starts the decoder's own process, which a busy machine with the
# sanitizers needs more than the usual limit for.
kiv_add_gtest(test_fileio3d_range_round_trip SOURCES ${CMAKE_CURRENT_LIST_DIR}/RangeSaveRoundTripTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util TIMEOUT 900)

kiv_add_gtest(test_fileio3d_point_grid SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointGridTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util TIFF::TIFF)
target_compile_definitions(test_fileio3d_point_grid PRIVATE
  KIV_POINT_GRID_FIXTURES="${CMAKE_SOURCE_DIR}/tests/data/pointgrid")
# Point files of other programs: noise, drift, sparse holes, lossy JPEG XR
# from the reference encoder, and scans of a few lines of a 4096 x 3000
# field, each loaded 41 times, which a busy machine with the sanitizers
# needs more than the usual limit for.
kiv_add_gtest(test_fileio3d_point_grid_noise SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointGridNoiseTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util TIFF::TIFF TBB::tbb TIMEOUT 900)
# Sparse scans among tiny holes, moved over the image: each case loads a
# dozen 640 x 480 files or three 1280 x 1024 ones, which a busy machine with
# the sanitizers needs more than the usual limit for.
kiv_add_gtest(test_fileio3d_point_grid_sparse SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointGridSparseTest.cpp
  LIBS Kiv3DFileOperation kiv_fileio_test_util TIMEOUT 900)
# Whole scans whose holes are tiny values among the grid's points near 0:
# a 640 x 480 file a case.
# Beside it, a sweep of such scans far from 0 that prints the table of the
# file-format page (disabled: a measurement, run by hand).
kiv_add_gtest(test_fileio3d_point_grid_noisy_holes SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointGridNoisyHolesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PointGridHoleSweep.cpp LIBS Kiv3DFileOperation kiv_fileio_test_util)
