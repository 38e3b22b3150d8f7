# Plugins a host loads, calls once and unloads at once, one a library, and
# the host once more linking OpenCV itself (ForkUnloadHostProgram.cpp).
function(kiv_add_unload_plugin name source)
  add_library(${name} SHARED ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()
kiv_add_unload_plugin(unload_plugin_resample UnloadPluginResample.cpp KivResample KivData opencv_core)
kiv_add_unload_plugin(unload_plugin_imageops UnloadPluginImageOperation.cpp KivImageOperation KivData opencv_core)
kiv_add_unload_plugin(unload_plugin_fileio UnloadPluginFileOperation.cpp Kiv3DFileOperation Kiv3DData KivData
                      opencv_core)
kiv_add_unload_plugin(unload_plugin_device UnloadPluginDeviceLogic.cpp DeviceLogic)

add_executable(fork_unload_host_opencv ${CMAKE_CURRENT_LIST_DIR}/ForkUnloadHostProgram.cpp)
target_compile_definitions(fork_unload_host_opencv PRIVATE KIV_HOST_LINKS_OPENCV)
target_link_libraries(fork_unload_host_opencv PRIVATE opencv_core ${CMAKE_DL_LIBS})

kiv_add_gtest(test_fileio3d_unload_after_call SOURCES ${CMAKE_CURRENT_LIST_DIR}/UnloadAfterCallTest.cpp
  LIBS kiv_fileio_test_util)
add_dependencies(test_fileio3d_unload_after_call fork_unload_host fork_unload_host_opencv unload_plugin_resample
                 unload_plugin_imageops unload_plugin_fileio unload_plugin_device)
