kiv_add_gtest(test_fileio3d_iges SOURCES ${CMAKE_CURRENT_LIST_DIR}/IgesFormatTest.cpp
  LIBS Kiv3DFileOperation Kiv3DFormats Kiv3DAxisTransform kiv_fileio_test_util)

kiv_add_gtest(test_fileio3d_dxf SOURCES ${CMAKE_CURRENT_LIST_DIR}/DxfFormatTest.cpp
  LIBS Kiv3DFileOperation Kiv3DFormats Kiv3DAxisTransform kiv_fileio_test_util)

# Each real-size drawing is a single read of some 18 MB of splines into
# millions of chords, which no smaller drawing can stand for: a busy
# machine with the sanitizers needs more than the usual limit for it.
kiv_add_gtest(test_fileio3d_dxf_spline_budget SOURCES ${CMAKE_CURRENT_LIST_DIR}/DxfSplineBudgetTest.cpp
  LIBS Kiv3DFileOperation Kiv3DFormats Kiv3DAxisTransform kiv_fileio_test_util TIMEOUT 900)

kiv_add_gtest(test_fileio3d_cad_interop SOURCES ${CMAKE_CURRENT_LIST_DIR}/CadInteropDxfTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CadInteropIgesTest.cpp
  LIBS Kiv3DFileOperation Kiv3DAxisTransform kiv_fileio_test_util)
target_link_libraries(test_fileio3d_cad_interop PRIVATE Kiv3DFormats)
target_compile_definitions(test_fileio3d_cad_interop PRIVATE KIV_DXF_FIXTURES="${CMAKE_SOURCE_DIR}/tests/data/dxf")

kiv_add_gtest(test_fileio3d_cad_roundtrip SOURCES ${CMAKE_CURRENT_LIST_DIR}/CadRoundTripTest.cpp
  LIBS Kiv3DFileOperation Kiv3DAxisTransform kiv_fileio_test_util)

kiv_add_gtest(test_fileio3d_spline_surface SOURCES ${CMAKE_CURRENT_LIST_DIR}/SplineSurfaceTest.cpp LIBS Kiv3DFormats)
